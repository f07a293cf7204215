#pragma once
// The real olvindra process on loopback for one test or suite: a temporary system
// drive (settings, connection list and logs go there), a free port given with
// --test-port, started in the foreground and stopped with SIGTERM. How it ended is
// checked when it is stopped: a sanitizer report on its standard error, an exit status
// other than the one expected or a signal the test did not send fails the running test,
// and so does a sanitizer report that a program it runs left in its error log.
// And a small HTTP client over a raw socket, so tests can send malformed requests as
// they are.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/FreePort.h"

namespace brl::test {

struct HttpAnswer {
    int status = 0;  // 0: no answer (connection closed or timed out)
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string Header(const std::string& name) const;  // first of that name, case ignored
};

// Sends the bytes as they are to 127.0.0.1:port and reads one answer.
HttpAnswer HttpExchange(int port, const std::string& rawRequest,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Sends the bytes and returns everything received until the server closes.
std::string HttpExchangeAll(int port, const std::string& rawRequest,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20));
// A request with the usual headers (Host, Connection: close, extra header lines).
HttpAnswer HttpRequest(int port, const std::string& method, const std::string& target,
                       const std::vector<std::string>& extraHeaders = {}, const std::string& body = {});
std::string Base64(const std::string& bytes);
// "%XX" for every byte but unreserved characters.
std::string UrlEncode(const std::string& text);

// Whether process `pid` holds a socket listening on TCP port `port` (as /proc shows it).
bool ListensOn(int pid, int port);

// The sanitizer reports (AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer,
// ThreadSanitizer and its own failures) in
// a process's standard error: the text from the first report's line on, "" when none.
std::string SanitizerReport(const std::string& text);

struct OlvindraOptions {
    std::filesystem::path systemDrive;          // empty: a fresh temporary folder
    std::map<std::string, std::string> env = {};  // extra environment variables
    std::vector<std::string> extraArgs = {};
    // The program and its arguments instead of the build's olvindra --foreground
    // (--test-port and extraArgs follow).
    std::vector<std::string> command = {};
    // false: the process gets `env` (and the system drive) alone, none of the test's.
    bool inheritEnvironment = true;
};

// Started from the thread that runs the tests (it gets SIGTERM when the thread that
// started it ends, so that a test process that dies takes its servers along). It is
// reaped the moment it ends (WatchChild): an end by a signal the test did not send, or
// with a sanitizer report on its standard error, fails the running test at once, ends
// the waits below and is named on standard error.
class OlvindraServer {
public:
    explicit OlvindraServer(OlvindraOptions options = {});
    ~OlvindraServer();  // stops the server (expecting exit status 0)
    OlvindraServer(const OlvindraServer&) = delete;
    OlvindraServer& operator=(const OlvindraServer&) = delete;

    static std::filesystem::path Executable();

    int Port() const { return port_; }
    int Pid() const { return pid_; }
    const std::filesystem::path& SystemDrive() const { return systemDrive_; }
    std::filesystem::path ServerLog() const { return systemDrive_ / "ServidorBrelanto" / "LogOlvindra.txt"; }
    // The server log's text ("" when it does not exist yet).
    std::string ReadServerLog() const;
    // Waits until the server log holds `count` lines containing `text`; false at once when
    // the server ended badly, which fails the running test.
    bool WaitForLogLines(const std::string& text, int count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // What the process wrote to standard error so far.
    std::string Stderr() const;
    // A sanitizer report of the server or of a program it ran, on its standard error or
    // in the error log of its system drive, that no wait has failed on yet ("" when none).
    std::string Report() const;
    // Waits until `done` says so; false when the time is up, or at once when a report
    // appears or the server ends badly, which fails the running test with it.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

    HttpAnswer Get(const std::string& target, const std::vector<std::string>& headers = {}) const {
        return HttpRequest(port_, "GET", target, headers);
    }
    HttpAnswer Request(const std::string& method, const std::string& target,
                       const std::vector<std::string>& headers = {}) const {
        return HttpRequest(port_, method, target, headers);
    }

    bool Running() const;
    // Sends the signal; a server that this signal ends (SIGKILL, ...) ended as the test
    // meant. SIGTERM is a stop like Stop's: it must still end with the expected status.
    void Signal(int sig) const;
    // SIGTERM (unless it has ended already) and wait; the exit status, 128 + the signal
    // that ended it, or -1 when it had to be killed. Fails the running test when it
    // ended otherwise than with `expectedExit` (or by a signal sent with Signal), or
    // left a sanitizer report.
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(15), int expectedExit = 0);

    struct EndRules;

private:
    void CheckEnd(int expectedExit);
    // Fails the running test when the server ended badly and no one reported it yet; whether it did.
    bool FailOnBadEnd() const;
    std::string Report(std::size_t* errSize, std::size_t* logSize) const;
    std::filesystem::path ownedDrive_;
    std::filesystem::path systemDrive_;
    std::filesystem::path stderrFile_;
    int port_ = 0;
    mutable int pid_ = -1;
    mutable int exitStatus_ = -1;
    mutable int waitStatus_ = 0;      // as waitpid gave it
    bool killed_ = false;             // Stop had to kill it
    bool checked_ = false;
    mutable std::size_t stderrSeen_ = 0, errorLogSeen_ = 0;  // reports before these failed a wait already
    std::shared_ptr<WatchedChild> child_;  // the process started last
    std::shared_ptr<EndRules> rules_;       // what its reaper judges its end by
};

// How many olvindra servers of this process ended otherwise than expected or left a
// sanitizer report (a bench, which has no test to fail, exits non-zero on it).
int OlvindraBadEnds();

// Runs olvindra with the arguments and environment and waits for it (it must end by
// itself); exit status, standard error and (when asked) standard output. A sanitizer
// report fails the running test.
int RunOlvindraToEnd(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                     std::string* stderrText, std::chrono::milliseconds timeout = std::chrono::seconds(15),
                     std::string* stdoutText = nullptr);

}  // namespace brl::test
