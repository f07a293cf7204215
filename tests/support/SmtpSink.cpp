/*
 * Runs a Python SMTP server as a child process and lets a test watch and steer it through files in
 * one shared folder. The constructor turns the options into command-line arguments, starts the
 * child and polls until the "ready" file gives the port. The query methods then read other files
 * there afresh on each call, while Release writes one. A byte count of the defects file, shared by
 * the reading and stopping paths, makes each defect count once. Stop ends the child first, then
 * checks for defects, and removes the folder last. The free functions at the end check, build and
 * decode mails without a sink.
 */
#include "support/SmtpSink.h"

#include "support/test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace brl::test {

namespace fs = std::filesystem;

namespace {

// A missing file and an empty one both give "", so the polling callers treat "not there yet" and
// "nothing written yet" alike.
std::string ReadIfExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) ? ReadFile(p) : std::string();
}

// Starts argv[0] with the given descriptors as its output and error; -1 leaves that stream shared
// with the test. No PATH search is done, so argv[0] must be a path, and argv must not be empty.
// The caller has to reap the returned pid.
int Spawn(const std::vector<std::string>& argv, int outFd, int errFd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    std::vector<char*> args;
    // These pointers borrow the strings of argv, which outlives the posix_spawn call; the list
    // must end in a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

}  // namespace

// Standard error is not captured and there is no time limit. A program ended by a signal gives -1,
// so callers that test for non-zero catch that too.
int RunProgram(const std::vector<std::string>& argv, std::string* output) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    int pid = Spawn(argv, fds[1], -1);
    // The parent's copy of the write end has to go, or the read loop would never see the end of
    // the output.
    close(fds[1]);
    std::string out;
    char buf[8192];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waited for only after the pipe is drained: a child with more output than the pipe holds
    // would block in its write and never end.
    waitpid(pid, &status, 0);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SmtpSink::SmtpSink(SmtpSinkOptions o) {
    if (o.folder.empty()) {
        // mkdtemp writes the final name over the XXXXXX in place, hence a modifiable string that
        // is then taken as the folder.
        std::string tmpl = (fs::temp_directory_path() / "smtpsink-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = tmpl;
    } else {
        folder_ = o.folder;
        ownFolder_ = false;
        fs::create_directories(folder_);
        // Left in place, it would end the wait below at once with the old port.
        fs::remove(folder_ / "ready");  // an earlier run's port
    }
    defectsSeen_ = ReadIfExists(folder_ / "defects").size();  // an earlier run's, told then
    caFile_ = o.caCert.empty() ? folder_ / "ca.pem" : o.caCert;
    // setpriv: the sink gets SIGTERM when the thread that started it ends, as the other helpers do.
    std::vector<std::string> argv = {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--",
                                     "/usr/bin/python3", (SourceDir() / "tests/support/smtp_sink.py").string(),
                                     "--dir", folder_.string(), "--tls",
                                     o.tls == SmtpSinkOptions::Tls::Implicit ? "implicit"
                                     : o.tls == SmtpSinkOptions::Tls::None   ? "none"
                                                                             : "starttls",
                                     "--san", o.san};
    // An empty value drops the flag together with its argument, so options a test did not set
    // never reach the script.
    auto opt = [&](const char* name, const std::string& v) {
        if (!v.empty()) {
            argv.push_back(name);
            argv.push_back(v);
        }
    };
    opt("--user", o.user);
    opt("--password", o.password);
    opt("--token", o.token);
    opt("--reject-sender", o.rejectSender);
    opt("--close-at", o.closeAt);
    if (o.closeWithReset) argv.push_back("--close-with-reset");
    if (o.closeAfterSeconds > 0) opt("--close-after", std::to_string(o.closeAfterSeconds));
    if (o.faultTimes > 0) opt("--fault-times", std::to_string(o.faultTimes));
    opt("--reply-at", o.replyAt);
    opt("--reply", o.reply);
    // An argument ends at its first NUL, so arbitrary bytes travel as hex: CR NUL becomes "0d00".
    // The unsigned char keeps bytes from 0x80 up from giving a negative index.
    if (!o.replyBytes.empty()) {
        std::string hex;
        for (unsigned char c : o.replyBytes) {
            static const char* const d = "0123456789abcdef";
            hex += d[c >> 4];
            hex += d[c & 15];
        }
        opt("--reply-hex", hex);
    }
    opt("--stall-at", o.stallAt);
    if (!o.stallAt.empty() && !o.stallUntilReleased) opt("--stall-seconds", std::to_string(o.stallSeconds));
    if (o.stallUntilReleased) argv.push_back("--stall-until-release");
    if (o.refuseAfterCloseSeconds > 0) opt("--refuse-after-close", std::to_string(o.refuseAfterCloseSeconds));
    if (o.resetInMessageBytes > 0) opt("--reset-in-message", std::to_string(o.resetInMessageBytes));
    // The default of 1 is left out, but 0 is passed on, unlike the counts around it where 0 means
    // unset.
    if (o.resetTimes != 1) opt("--reset-times", std::to_string(o.resetTimes));
    if (o.stopReadingInMessageBytes > 0) opt("--stop-reading-in-message", std::to_string(o.stopReadingInMessageBytes));
    if (o.stopReadingTimes > 0) opt("--stop-reading-times", std::to_string(o.stopReadingTimes));
    if (o.receiveBuffer > 0) opt("--receive-buffer", std::to_string(o.receiveBuffer));
    if (o.injectAfterStartTls) argv.push_back("--inject-after-starttls");
    if (o.halfClose) argv.push_back("--half-close");
    if (o.silentTls) argv.push_back("--silent-tls");
    if (o.garbleAfterMessage) argv.push_back("--garble-after-message");
    opt("--garble-at", o.garbleAt);
    if (o.longReplyBytes > 0) opt("--long-reply", std::to_string(o.longReplyBytes));
    if (o.rejectNonFqdnHelo) argv.push_back("--reject-non-fqdn-helo");
    if (o.size > 0) opt("--size", std::to_string(o.size));
    opt("--ca-cert", o.caCert.string());
    opt("--ca-key", o.caKey.string());
    for (const auto& r : o.rejectRecipients) opt("--reject-rcpt", r);
    if (o.port > 0) opt("--port", std::to_string(o.port));

    // Truncated, so that in a reused folder the log quoted on a failed start is this run's alone.
    int logFd = open((folder_ / "sink.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_ = Spawn(argv, logFd, logFd);
    close(logFd);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
        std::string ready = ReadIfExists(folder_ / "ready");
        // An empty "ready" file may just have been created, so only content ends the wait.
        if (!ready.empty()) {
            port_ = std::atoi(ready.c_str());
            break;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // That waitpid has reaped the child, and its pid may be reused, so it must not be
            // signalled again.
            pid_ = -1;
            std::string log = ReadIfExists(folder_ / "sink.log");
            // The destructor does not run when a constructor throws, so the folder is removed
            // here, after the log was read from it.
            if (ownFolder_) {
                std::error_code ec;
                fs::remove_all(folder_, ec);
            }
            throw std::runtime_error("the SMTP sink ended before it was ready:\n" + log);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // Called by hand for the same reason: no destructor would end the child after this
            // throw.
            Stop();
            throw std::runtime_error("the SMTP sink was not ready in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SmtpSink::~SmtpSink() { Stop(); }

// Reaps the child and clears pid_, so a later Stop sends no signal but still checks the defects
// and removes an owned folder.
void SmtpSink::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

void SmtpSink::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        bool ended = false;
        // Up to 250 polls 20 ms apart give the child about 5 seconds to act on SIGTERM before
        // SIGKILL.
        for (int i = 0; i < 250 && !ended; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                ended = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (!folder_.empty()) ExpectNoDefects();  // what the sink took up to its end
    // The variable keeps the folder whatever its value, even an empty one. Clearing folder_ after
    // the removal makes a second Stop do nothing.
    if (ownFolder_ && !folder_.empty() && !std::getenv("BRL_KEEP_SMTP_SINK")) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
        folder_.clear();
    }
}

fs::path SmtpSink::CaFile() const { return caFile_; }

bool SmtpSink::Stalled() const {
    std::error_code ec;
    return fs::exists(folder_ / "stalled", ec);
}

bool SmtpSink::WaitStalled(int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Stalled()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Counts line ends, so a last line still being written is not counted yet.
int SmtpSink::Stalls() const {
    const std::string lines = ReadIfExists(folder_ / "stalled");
    return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
}

// The file's presence is the signal; it has no content.
void SmtpSink::Release() const { WriteFile(folder_ / "release", ""); }

std::vector<SmtpSinkMessage> SmtpSink::Messages() const {
    ExpectNoDefects();
    std::vector<SmtpSinkMessage> r;
    // Numbers run from 0001 without gaps, and the first missing one ends the list. Past 9999 the
    // name simply grows: 12345 gives "12345.eml".
    for (int i = 1;; ++i) {
        char name[16];
        snprintf(name, sizeof name, "%04d", i);
        fs::path eml = folder_ / "messages" / (std::string(name) + ".eml");
        if (!fs::exists(eml)) break;
        r.push_back({eml, ReadIfExists(folder_ / "messages" / (std::string(name) + ".json"))});
    }
    return r;
}

// Each non-empty line must be a JSON object with a message_id key; a null there gives "", and a
// line that does not parse throws.
std::vector<std::string> SmtpSink::ReceivedMessageIds() const {
    std::vector<std::string> ids;
    std::istringstream in(ReadIfExists(folder_ / "received.jsonl"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const auto j = nlohmann::json::parse(line);
        ids.push_back(j["message_id"].is_string() ? j["message_id"].get<std::string>() : std::string());
    }
    return ids;
}

// With 120 bytes already seen and 200 in the file, it returns the last 80 and moves the mark to
// 200, so ExpectNoDefects stays silent about them.
std::string SmtpSink::TakeDefects() {
    const std::string all = ReadIfExists(folder_ / "defects");
    const std::string fresh = all.size() > defectsSeen_ ? all.substr(defectsSeen_) : std::string();
    defectsSeen_ = all.size();
    return fresh;
}

// ADD_FAILURE records the failure without leaving the function, so the mark below still moves and
// the same defects are not reported again at Stop.
void SmtpSink::ExpectNoDefects() const {
    const std::string all = ReadIfExists(folder_ / "defects");
    if (all.size() <= defectsSeen_) return;
    ADD_FAILURE() << "the SMTP sink in " << folder_.string() << " took messages that break RFC 5322 or 2045:\n"
                  << all.substr(defectsSeen_);
    defectsSeen_ = all.size();
}

// With -c, Python's sys.argv[0] is "-c" itself, so the folder to import from is argv[1] and the
// mail argv[2]. A script that fails throws here rather than passing for a mail without defects.
std::string MailDefects(const fs::path& eml) {
    static const char* script =
        "import sys\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import smtp_rfc\n"
        "with open(sys.argv[2], 'rb') as f:\n"
        "    print(''.join(d + '\\n' for d in smtp_rfc.check(f.read())[1]), end='')\n";
    std::string out;
    int rc = RunProgram({"/usr/bin/python3", "-c", script, (SourceDir() / "tests/support").string(), eml.string()}, &out);
    if (rc != 0) throw std::runtime_error("smtp_rfc.py failed for " + eml.string());
    return out;
}

// The subject goes in as it is, so it must hold no line break. The Message-ID comes from the
// process id, so mails made by one process share it.
std::string WellFormedMail(const std::string& subject) {
    return "From: a@x.test\r\nTo: b@x.test\r\nSubject: " + subject +
           "\r\nDate: Mon, 5 Jan 2026 10:00:00 +0000\r\nMessage-ID: <" + std::to_string(::getpid()) +
           ".prueba@x.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nx\r\n";
}

std::string SmtpSink::AuthLog() const { return ReadIfExists(folder_ / "auth.log"); }

std::string SmtpSink::CommandLog() const { return ReadIfExists(folder_ / "commands.log"); }

bool SmtpSink::Relistened() const {
    std::error_code ec;
    return fs::exists(folder_ / "relistened", ec);
}

// Collects 6 bits per character and emits a byte once 8 are there. "TWE=" gives 19, 22, 4: after
// 12 bits comes 77 ('M') with 4 left over, after 10 comes 97 ('a') with 2 left, which are dropped;
// "=" is skipped like other foreign characters.
std::string FromBase64(const std::string& text) {
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : text) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+' ? 62 : c == '/' ? 63 : -1;
        if (v < 0) continue;
        value = (value << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

std::string ParseMailWithPython(const fs::path& eml) {
    std::string out;
    int rc = RunProgram({"/usr/bin/python3", (SourceDir() / "tests/support/mail_dump.py").string(), eml.string()}, &out);
    if (rc != 0) throw std::runtime_error("mail_dump.py failed for " + eml.string());
    return out;
}

}  // namespace brl::test
