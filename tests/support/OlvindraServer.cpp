/*
 * Runs the olvindra executable as a child process for tests, speaks raw HTTP to it over loopback,
 * and fails the current test when the child ends badly or leaves a sanitizer report. Construction
 * spawns the child, hands it to a watcher with the shared EndRules, and polls until it listens and
 * answers. From then on pid_ above zero means no end has been noticed yet; Running and Stop set it
 * to -1. Waits notice a bad end early, and Stop leads to CheckEnd, which judges the end once per
 * server. The HTTP helpers go through Exchange, which owns the socket and the time limit.
 */
#include "support/OlvindraServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_env.h"

extern char** environ;

namespace brl::test {

namespace {

using Clock = std::chrono::steady_clock;

// Folds ASCII letters alone, so the result does not depend on the locale; enough for header names.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Returns a connected IPv4 socket that the caller must close, or -1 with nothing left open.
int ConnectLoopback(int port) {
    // Close-on-exec keeps a server spawned meanwhile by another thread from inheriting this
    // connection and holding it open after the test closes its end.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Parses what was received; true when a whole answer is there.
bool ParseAnswer(const std::string& data, bool closed, HttpAnswer& out) {
    // Until the blank line after the headers has arrived there is nothing to judge, so the caller
    // goes on receiving.
    auto end = data.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    HttpAnswer a;
    std::istringstream head(data.substr(0, end));
    std::string line;
    std::getline(head, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    a.statusLine = line;
    auto sp = line.find(' ');
    // The status is the number after the first space: "HTTP/1.1 200 OK" has it at index 8, and
    // atoi reads 200 from "200 OK".
    if (sp != std::string::npos) a.status = std::atoi(line.c_str() + sp + 1);
    // -1 stands for no Content-Length seen, which differs from a length of 0: that one completes
    // the answer as soon as the headers are in.
    long length = -1;
    while (std::getline(head, line)) {
        // getline splits at the line feed alone, so the carriage return has to be taken off or it
        // would end up in the header values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon), value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (Lower(name) == "content-length") length = std::atol(value.c_str());
        a.headers.emplace_back(name, value);
    }
    std::string body = data.substr(end + 4);
    // With a length, the body is complete at that many bytes: for Content-Length 5, three received
    // bytes mean wait, and seven are cut to five. Without one, only the close of the connection
    // ends the body. Transfer-Encoding is not looked at, so a chunked body would keep its chunk
    // framing.
    if (length >= 0) {
        if (static_cast<long>(body.size()) < length) return false;
        body.resize(static_cast<std::size_t>(length));
    } else if (!closed) {
        return false;
    }
    a.body = body;
    // out is written on success alone, so a caller that parses again after each received piece
    // never sees half an answer.
    out = a;
    return true;
}

// Builds the KEY=value strings for execve. Going through a map gives one entry per name, and extra
// is applied last, so it replaces an inherited variable of the same name. With inherit false the
// child gets extra and nothing else.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra, bool inherit = true) {
    std::map<std::string, std::string> env;
    for (char** e = environ; inherit && *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// Starts args[0] with its standard input from /dev/null and its standard error in stderrFile, and
// returns the pid, which the caller has to reap. There is no PATH search, so args[0] must be a
// path. A failed exec does not throw here: it shows up as exit status 127.
int Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::filesystem::path& stderrFile, bool inheritEnvironment = true,
          const std::filesystem::path& stdoutFile = {}) {
    // The strings and pointer arrays are built before fork, because the child of a process with
    // several threads should not allocate: another thread may have held the allocator's lock.
    // envStrings and args own the bytes the pointers refer to, so both must live until execve.
    std::vector<std::string> envStrings = ChildEnvironment(env, inheritEnvironment);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Ends with the test (a daemon it forks does not).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test process ended between fork and prctl, the death signal would never come; a
        // changed parent pid reveals that, and the child gives up. The kernel ties that signal to
        // the thread that called fork, so a server spawned from a short-lived thread ends with
        // that thread.
        if (getppid() != parent) _exit(127);
        int devnull = open("/dev/null", O_RDWR);
        int err = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int out = stdoutFile.empty() ? devnull : open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (devnull >= 0) dup2(devnull, 0);
        if (out >= 0) dup2(out, 1);
        if (err >= 0) dup2(err, 2);
        if (!stdoutFile.empty()) {
            const int out = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) dup2(out, 1);
        }
        // Tests may block signals in their threads; the server must start clean.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Maps a wait status to one number as shells do: exit 3 gives 3, an end by SIGKILL (9) gives 137.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Polls every 10 ms and reaps the child when it has ended. On timeout it returns -1 with exited
// false, and the child is still there for the caller to kill and wait for again.
int WaitExit(int pid, std::chrono::milliseconds timeout, bool& exited, int* rawStatus = nullptr) {
    auto deadline = Clock::now() + timeout;
    int status = 0;
    while (Clock::now() < deadline) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            exited = true;
            if (rawStatus) *rawStatus = status;
            return ExitCode(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    exited = false;
    return -1;
}

// A file that does not exist reads as an empty string, so callers need not check whether the child
// has written anything yet.
std::string ReadIfAny(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// At most the last `n` bytes.
std::string Tail(const std::string& text, std::size_t n) {
    return text.size() <= n ? text : "..." + text.substr(text.size() - n);
}

// Sends the request and receives until `enough` says so, the server closes or the
// time is up; what was received.
template <class Enough>
std::string Exchange(int port, const std::string& rawRequest, std::chrono::milliseconds timeout, Enough enough) {
    std::string data;
    int fd = ConnectLoopback(port);
    if (fd < 0) return data;
    std::size_t sent = 0;
    while (sent < rawRequest.size()) {
        // MSG_NOSIGNAL turns a write to a connection the server has closed into an error;
        // otherwise SIGPIPE could end the test process.
        ssize_t n = send(fd, rawRequest.data() + sent, rawRequest.size() - sent, MSG_NOSIGNAL);
        // A failed send ends the sending but not the exchange: the server may have answered before
        // it had read the whole request, and that answer is still received.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    // The time limit starts here and covers the receiving, not the connecting and sending above.
    auto deadline = Clock::now() + timeout;
    bool closed = false;
    // After a close, enough is asked once more with closed true before the loop ends; this is how
    // an answer without Content-Length gets accepted.
    while (!enough(data, closed) && !closed) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // The wait is given what is left of the total time, so a server that trickles bytes cannot
        // stretch the limit.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[8192];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            closed = true;
        else
            data.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return data;
}

}  // namespace

std::string HttpAnswer::Header(const std::string& name) const {
    // Gives the first match in the order received. A missing header and an empty one both come
    // back as an empty string.
    for (const auto& h : headers)
        if (Lower(h.first) == Lower(name)) return h.second;
    return {};
}

HttpAnswer HttpExchange(int port, const std::string& rawRequest, std::chrono::milliseconds timeout) {
    HttpAnswer answer;
    std::string data = Exchange(port, rawRequest, timeout,
                                [&](const std::string& d, bool closed) { return ParseAnswer(d, closed, answer); });
    // When time ran out on an answer without Content-Length, parsing again as if the connection
    // had closed yields what did arrive. An answer shorter than its stated length is still
    // refused, and answer stays as it was constructed.
    if (answer.status == 0) ParseAnswer(data, true, answer);
    return answer;
}

// Its condition is never met, so it receives until the server closes or the time is up. Use it
// where the raw bytes matter, such as several answers on one connection; against a connection kept
// open it takes the whole timeout.
std::string HttpExchangeAll(int port, const std::string& rawRequest, std::chrono::milliseconds timeout) {
    return Exchange(port, rawRequest, timeout, [](const std::string&, bool) { return false; });
}

HttpAnswer HttpRequest(int port, const std::string& method, const std::string& target,
                       const std::vector<std::string>& extraHeaders, const std::string& body) {
    // Connection: close asks the server to close after answering, which also ends a body sent
    // without a length.
    std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n";
    for (const auto& h : extraHeaders) raw += h + "\r\n";
    // An empty body sends no Content-Length at all; a test that needs "Content-Length: 0" has to
    // pass it in extraHeaders.
    if (!body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "\r\n" + body;
    return HttpExchange(port, raw);
}

std::string Base64(const std::string& bytes) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each three bytes form 24 bits, written as four groups of six: "Man" is 0x4D616E, giving 19,
    // 22, 5, 46 and so "TWFu". The test is i + 2 < size rather than i < size - 2, which would wrap
    // around for inputs under two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += t[v & 63];
    }
    // One or two bytes are left, padded with zero bits and then "=": "M" becomes "TQ==", "Ma"
    // becomes "TWE=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? t[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Encodes byte by byte, leaving just the unreserved characters of URLs: a space becomes "%20", the
// UTF-8 bytes C3 B1 become "%C3%B1". As "/", "?" and "&" are encoded too, pass it single
// components, not a whole URL.
std::string UrlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // unsigned char matters: with a signed char, bytes from 0x80 up would give a negative index
    // into hex.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Returns the text from the first sign of a sanitizer report on, or an empty string when there is
// none; callers use emptiness as the verdict.
std::string SanitizerReport(const std::string& text) {
    static const std::regex first(
        R"((ERROR|WARNING): [A-Za-z]*Sanitizer|Sanitizer has encountered a fatal error|: runtime error: |SUMMARY: [A-Za-z]*Sanitizer|ThreadSanitizer: [A-Za-z])");
    std::smatch m;
    if (!std::regex_search(text, m, first)) return {};
    const std::size_t at = static_cast<std::size_t>(m.position(0));
    // Goes back to the start of the matched line, so that "a.cpp:3:5: runtime error: ..." keeps
    // its file and position.
    const std::size_t line = text.rfind('\n', at);
    std::string report = text.substr(line == std::string::npos ? 0 : line + 1);
    if (report.size() > 30000) report = report.substr(0, 30000) + "\n...";
    return report;
}

// Tells whether this very process, not just any, listens on the port. It collects the inodes of
// sockets listening on the port from the kernel's tables, then looks for one of them among the
// process's open descriptors.
bool ListensOn(int pid, int port) {
    std::set<std::string> inodes;
    // A socket listening on IPv6 is listed in the second table alone, even when it also takes IPv4
    // connections.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream f(table);
        std::string line;
        std::getline(f, line);  // the titles
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
                continue;
            // The last colon separates address and port, and the port is hexadecimal:
            // "0100007F:1F90" is port 8080. State 0A is LISTEN.
            const auto colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos &&
                std::stoi(local.substr(colon + 1), nullptr, 16) == port)
                inodes.insert(inode);
        }
    }
    if (inodes.empty()) return false;
    try {
        for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
            std::error_code ec;
            const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
            // A socket's link reads "socket:[12345]": skipping 8 characters and taking 14 - 9 = 5
            // leaves the inode "12345". A descriptor closed meanwhile gives an empty target, which
            // does not match.
            if (target.rfind("socket:[", 0) == 0 && inodes.count(target.substr(8, target.size() - 9))) return true;
        }
    } catch (const std::filesystem::filesystem_error&) {
        // The process has ended.
    }
    return false;
}

std::filesystem::path OlvindraServer::Executable() { return BinaryDir() / "src" / "appsserver" / "olvindra"; }

// What the reaper judges the server's end by, shared with its thread (which may outlive
// the server's object).
struct OlvindraServer::EndRules {
    std::filesystem::path stderrFile;
    std::atomic<std::uint64_t> sent{0};  // the signals sent with Signal, one bit each
    std::atomic<bool> stopping{false};   // Stop waits for it and judges its end itself

    // SIGTERM (15) gives 0x8000. Numbers outside 1 to 63 give 0, so they do not count as sent.
    static std::uint64_t Bit(int sig) { return sig > 0 && sig < 64 ? std::uint64_t{1} << sig : 0; }
    // A signal the test did not send, or a sanitizer report on its standard error.
    std::string BadEnd(int status) const {
        // An empty result means nothing to complain about. Exit statuses are not judged here,
        // since the expected one is known only to Stop, which passes it to CheckEnd.
        if (stopping) return {};
        if (WIFSIGNALED(status) && !(sent & Bit(WTERMSIG(status)))) {
            const std::string err = ReadIfAny(stderrFile);
            return DescribeEnd(status) + (err.empty() ? "" : ". Its standard error:\n" + Tail(err, 4000));
        }
        const std::string report = SanitizerReport(ReadIfAny(stderrFile));
        if (!report.empty()) return DescribeEnd(status) + " with a sanitizer report:\n" + report;
        return {};
    }
};

OlvindraServer::OlvindraServer(OlvindraOptions options) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "olvindra-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in tmpl, so the directory's path is read from
    // tmpl afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    ownedDrive_ = tmpl;
    systemDrive_ = options.systemDrive.empty() ? ownedDrive_ / "drive" : options.systemDrive;
    std::filesystem::create_directories(systemDrive_);
    stderrFile_ = ownedDrive_ / "stderr.txt";

    std::map<std::string, std::string> env = options.env;
    // Environment names are case-sensitive here, so both spellings are set. Coming after
    // options.env, they replace values a test gave there; options.systemDrive is the way to choose
    // the directory.
    env["SystemDrive"] = systemDrive_.string();
    env["SYSTEMDRIVE"] = systemDrive_.string();

    // A port found free can be taken before the child binds it, so up to five ports are tried,
    // each for up to 20 seconds.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeTcpPort();
        std::vector<std::string> args = options.command;
        if (args.empty()) args = {Executable().string(), "--foreground"};
        args.push_back("--test-port=" + std::to_string(port_));
        args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
        pid_ = Spawn(args, env, stderrFile_, options.inheritEnvironment);
        // Each attempt gets fresh rules: the stopping flag that Stop set for the previous child
        // would otherwise silence a crash of this one. They are filled in before WatchChild, as
        // the child may end at once.
        rules_ = std::make_shared<EndRules>();
        rules_->stderrFile = stderrFile_;
        child_ = WatchChild(pid_, "olvindra (port " + std::to_string(port_) + ")",
                            [rules = rules_](int status) { return rules->BadEnd(status); });
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (!Running()) break;
            // Asked only once it listens on the port: another process may have taken it
            // (and would answer, or count the request as its own).
            if (ListensOn(pid_, port_) && HttpRequest(port_, "GET", "/Pruebaconexion").status == 200) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Another process may have taken the port: try another, but a report or a crash counts.
        checked_ = true;
        Stop(std::chrono::seconds(5));
        const std::string bad = child_->TakeBadEnd();
        const std::string report = SanitizerReport(Stderr());
        if (!bad.empty())
            ADD_FAILURE() << "olvindra, which did not start, " << bad;
        else if (!report.empty())
            ADD_FAILURE() << "olvindra, which did not start, reported:\n" << report;
        // Lets the next attempt's child be judged normally by its own Stop.
        checked_ = killed_ = false;
    }
    // A constructor that throws gets no destructor call, so the directory is removed here, after
    // the standard error has been read from it. Spawn truncates that file, so the text is from the
    // last attempt.
    std::string err = Stderr();
    std::error_code ec;
    std::filesystem::remove_all(ownedDrive_, ec);
    throw std::runtime_error("olvindra did not start: " + err);
}

OlvindraServer::~OlvindraServer() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(ownedDrive_, ec);
}

// Also records the end: the first call that sees it stores the wait status and clears pid_, after
// which Signal does nothing and Stop goes straight to CheckEnd.
bool OlvindraServer::Running() const {
    if (pid_ <= 0) return false;
    int status = 0;
    if (child_->Ended(&status)) {
        waitStatus_ = status;
        exitStatus_ = ExitCode(status);
        pid_ = -1;
        return false;
    }
    return true;
}

void OlvindraServer::Signal(int sig) const {
    if (pid_ > 0) {
        // The bit must be set before the signal goes out: the child may die and be judged at once,
        // and its end would then count as a crash.
        rules_->sent |= EndRules::Bit(sig);
        child_->Signal(sig);
    }
}

// Returns the exit status, 128 plus the signal number, or -1 when the child had to be killed. A
// second call sends nothing and returns the same value, and its expectedExit is ignored because
// the end is checked once.
int OlvindraServer::Stop(std::chrono::milliseconds timeout, int expectedExit) {
    if (pid_ > 0) {
        // Set before SIGTERM, so that the watcher's verdict on this end stays empty and CheckEnd
        // alone reports it.
        rules_->stopping = true;
        child_->Signal(SIGTERM);
        int status = 0;
        if (child_->WaitEnd(timeout, &status)) {
            waitStatus_ = status;
            exitStatus_ = ExitCode(status);
        } else {
            child_->Signal(SIGKILL);
            child_->WaitEnd(std::chrono::seconds(5));
            exitStatus_ = -1;
            killed_ = true;
        }
        pid_ = -1;
    }
    CheckEnd(expectedExit);
    return exitStatus_;
}

// Returns true whenever there was a bad end, even if its text was already taken elsewhere; the
// test failure is added just by the call that takes the text.
bool OlvindraServer::FailOnBadEnd() const {
    if (!child_ || child_->BadEnd().empty()) return false;
    const std::string bad = child_->TakeBadEnd();
    if (!bad.empty()) ADD_FAILURE() << "olvindra (port " << port_ << ") " << bad;
    return true;
}

namespace {
// Counts ends found bad by CheckEnd, at most one per server; failed start attempts are not
// included.
std::atomic<int> gBadEnds{0};
}  // namespace

int OlvindraBadEnds() { return gBadEnds; }

void OlvindraServer::CheckEnd(int expectedExit) {
    if (checked_) return;
    checked_ = true;
    // A bad end its reaper saw has failed the test it happened in already.
    const bool reported = child_ && !child_->BadEnd().empty() && child_->TakeBadEnd().empty();
    std::string how;
    // The cases go from strongest to weakest, and waitStatus_ is looked at only when the child was
    // not killed here, since Stop stores no status in that case.
    if (killed_) {
        how = "it did not end after SIGTERM and was killed";
    } else if (WIFSIGNALED(waitStatus_)) {
        // A test that sent SIGKILL accepts an end by signal 9, whatever expectedExit says. An end
        // by SIGTERM is still a failure, because the server is expected to handle it and exit.
        const int sig = WTERMSIG(waitStatus_);
        // A signal the test sent to end it; SIGTERM is a stop and must end it cleanly.
        if (!((rules_->sent & EndRules::Bit(sig)) && sig != SIGTERM))
            how = "it was ended by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
    } else if (WEXITSTATUS(waitStatus_) != expectedExit) {
        how = "it exited with status " + std::to_string(WEXITSTATUS(waitStatus_)) + ", not " +
              std::to_string(expectedExit);
    }
    const std::string err = Stderr();
    const std::string report = Report();
    // Counted before the return below, so an end whose failure was already added elsewhere still
    // shows in OlvindraBadEnds.
    if (!report.empty() || !how.empty()) ++gBadEnds;
    if (reported) return;
    if (!report.empty())
        ADD_FAILURE() << "olvindra (port " << port_ << ") left a sanitizer report" << (how.empty() ? "" : "; ") << how
                      << ":\n" << report;
    else if (!how.empty())
        ADD_FAILURE() << "olvindra (port " << port_ << ") did not end as expected: " << how
                      << ". Its standard error:\n" << Tail(err, 4000) << "\nThe end of its server log:\n"
                      << Tail(ReadServerLog(), 3000);
}

std::string OlvindraServer::ReadServerLog() const {
    std::ifstream in(ServerLog(), std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Waits until text occurs at least count times in the whole log, including what was there before
// the call; to wait for a new line, pass the earlier count plus one. Occurrences are counted, not
// lines, and without overlap. The search advances by the length of text, so text must not be
// empty.
bool OlvindraServer::WaitForLogLines(const std::string& text, int count, std::chrono::milliseconds timeout) const {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Its end is seen before the log is read, so that what it wrote before it is counted.
        const bool ended = child_ && !child_->BadEnd().empty();
        std::string log = ReadServerLog();
        int found = 0;
        for (std::size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + text.size())) ++found;
        if (found >= count) return true;
        if (ended) {
            FailOnBadEnd();
            return false;
        }
        // Checked after the log was read, so even a timeout of zero looks once.
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string OlvindraServer::Stderr() const { return ReadIfAny(stderrFile_); }

std::string OlvindraServer::Report() const { return Report(nullptr, nullptr); }

// Looks for a report in what was added since the last one WaitUntil reported, first on standard
// error, then in the error log. The sizes handed back belong to the very text searched, so
// anything written meanwhile is left for the next call.
std::string OlvindraServer::Report(std::size_t* errSize, std::size_t* logSize) const {
    const std::string err = Stderr();
    const std::string log = ReadIfAny(systemDrive_ / "ServidorBrelanto" / "LogErrores.txt");
    if (errSize) *errSize = err.size();
    if (logSize) *logSize = log.size();
    // The min keeps substr from throwing if the file is now shorter than the position already
    // seen.
    std::string report = SanitizerReport(err.substr(std::min(stderrSeen_, err.size())));
    if (report.empty()) report = SanitizerReport(log.substr(std::min(errorLogSeen_, log.size())));
    return report;
}

bool OlvindraServer::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Taken before done() runs: if the server achieved the condition and then ended, done()
        // still gets a look at the final state and success wins over the bad end.
        const bool ended = child_ && !child_->BadEnd().empty();
        if (done()) return true;
        if (ended) {
            FailOnBadEnd();
            return false;
        }
        std::size_t errSize = 0, logSize = 0;
        const std::string report = Report(&errSize, &logSize);
        if (!report.empty()) {
            ADD_FAILURE() << "olvindra (port " << port_ << ") or a program it ran left a sanitizer report:\n" << report;
            // Each report fails one wait.
            stderrSeen_ = errSize;
            errorLogSeen_ = logSize;
            return false;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Runs the program to its end without a watcher and returns its exit code as ExitCode maps it, or
// -1 on timeout. The variables in env are added to the inherited ones. A sanitizer report fails
// the test whatever the exit code is.
int RunOlvindraToEnd(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                     std::string* stderrText, std::chrono::milliseconds timeout, std::string* stdoutText) {
    TempDir dir("olvindra-run");
    std::vector<std::string> argv = {OlvindraServer::Executable().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    int pid = Spawn(argv, env, dir / "stderr.txt", true, stdoutText ? dir / "stdout.txt" : std::filesystem::path());
    bool exited = false;
    int rc = WaitExit(pid, timeout, exited);
    if (!exited) {
        kill(pid, SIGKILL);
        // Reaps the killed child so that no zombie stays behind; its code, 137 for SIGKILL, is
        // dropped in favour of -1.
        WaitExit(pid, std::chrono::seconds(5), exited);
        rc = -1;
    }
    const std::string err = ReadIfAny(dir / "stderr.txt");
    const std::string report = SanitizerReport(err);
    if (!report.empty()) {
        std::string line;
        for (const auto& a : args) line += " " + a;
        ADD_FAILURE() << "olvindra" << line << " left a sanitizer report:\n" << report;
    }
    // Filled in after a timeout too, so the caller can see how far the program got.
    if (stderrText) *stderrText = err;
    if (stdoutText) *stdoutText = ReadIfAny(dir / "stdout.txt");
    return rc;
}

}  // namespace brl::test
