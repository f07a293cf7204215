#include "support/SmtpSink.h"

#include "support/test_env.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace brl::test {

namespace fs = std::filesystem;

namespace {

std::string ReadIfExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) ? ReadFile(p) : std::string();
}

int Spawn(const std::vector<std::string>& argv, int outFd, int errFd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    int pid = Spawn(argv, fds[1], -1);
    close(fds[1]);
    std::string out;
    char buf[8192];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SmtpSink::SmtpSink(SmtpSinkOptions o) {
    if (o.folder.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "smtpsink-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = tmpl;
    } else {
        folder_ = o.folder;
        ownFolder_ = false;
        fs::create_directories(folder_);
        fs::remove(folder_ / "ready");  // an earlier run's port
    }
    caFile_ = o.caCert.empty() ? folder_ / "ca.pem" : o.caCert;
    std::vector<std::string> argv = {"/usr/bin/python3", (SourceDir() / "tests/support/smtp_sink.py").string(),
                                     "--dir", folder_.string(), "--tls",
                                     o.tls == SmtpSinkOptions::Tls::Implicit ? "implicit"
                                     : o.tls == SmtpSinkOptions::Tls::None   ? "none"
                                                                             : "starttls",
                                     "--san", o.san};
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
    opt("--reply-at", o.replyAt);
    opt("--reply", o.reply);
    opt("--stall-at", o.stallAt);
    if (!o.stallAt.empty() && !o.stallUntilReleased) opt("--stall-seconds", std::to_string(o.stallSeconds));
    if (o.stallUntilReleased) argv.push_back("--stall-until-release");
    if (o.refuseAfterCloseSeconds > 0) opt("--refuse-after-close", std::to_string(o.refuseAfterCloseSeconds));
    if (o.resetInMessageBytes > 0) opt("--reset-in-message", std::to_string(o.resetInMessageBytes));
    if (o.silentTls) argv.push_back("--silent-tls");
    if (o.rejectNonFqdnHelo) argv.push_back("--reject-non-fqdn-helo");
    if (o.size > 0) opt("--size", std::to_string(o.size));
    opt("--ca-cert", o.caCert.string());
    opt("--ca-key", o.caKey.string());
    for (const auto& r : o.rejectRecipients) opt("--reject-rcpt", r);
    if (o.port > 0) opt("--port", std::to_string(o.port));

    int logFd = open((folder_ / "sink.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_ = Spawn(argv, logFd, logFd);
    close(logFd);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
        std::string ready = ReadIfExists(folder_ / "ready");
        if (!ready.empty()) {
            port_ = std::atoi(ready.c_str());
            break;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::string log = ReadIfExists(folder_ / "sink.log");
            if (ownFolder_) {
                std::error_code ec;
                fs::remove_all(folder_, ec);
            }
            throw std::runtime_error("the SMTP sink ended before it was ready:\n" + log);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            throw std::runtime_error("the SMTP sink was not ready in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SmtpSink::~SmtpSink() { Stop(); }

void SmtpSink::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        bool ended = false;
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

void SmtpSink::Release() const { WriteFile(folder_ / "release", ""); }

std::vector<SmtpSinkMessage> SmtpSink::Messages() const {
    std::vector<SmtpSinkMessage> r;
    for (int i = 1;; ++i) {
        char name[16];
        snprintf(name, sizeof name, "%04d", i);
        fs::path eml = folder_ / "messages" / (std::string(name) + ".eml");
        if (!fs::exists(eml)) break;
        r.push_back({eml, ReadIfExists(folder_ / "messages" / (std::string(name) + ".json"))});
    }
    return r;
}

std::string SmtpSink::AuthLog() const { return ReadIfExists(folder_ / "auth.log"); }

std::string SmtpSink::CommandLog() const { return ReadIfExists(folder_ / "commands.log"); }

bool SmtpSink::Relistened() const {
    std::error_code ec;
    return fs::exists(folder_ / "relistened", ec);
}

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
