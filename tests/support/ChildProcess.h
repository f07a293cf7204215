#pragma once
// Servers that tests start as child processes: started so that they end with the
// test process even when the test dies without stopping them.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brl::test {

// Starts the program (args[0], a full path) with the environment (the current one
// when empty), standard input from /dev/null and its output and errors appended to
// the file. The child gets SIGTERM when the test process ends.
pid_t StartChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::filesystem::path& output);

// Whether something accepts TCP connections on 127.0.0.1:port.
bool PortListening(int port);

// A child handed to the reaper: a thread of the test process's own that waits for it and
// reaps it the moment it ends, whatever the thread that runs the tests is doing. (A child
// that died and was not reaped, a zombie, still holds to the embedded database engine
// every lock it held: the test's next call into the engine would wait for it for ever.)
//
// An end that the child's judge finds bad (a signal the test did not send, a sanitizer
// report) is written to standard error at once, and fails the running test: where the test
// takes it (TakeBadEnd) or, at the latest, when the test ends. When the test has not taken
// it BadEndGrace() after it (its thread stuck), the test program ends there, with exit code
// 1 and the end named.
class WatchedChild {
public:
    // 30 s, or BRL_TEST_BAD_END_GRACE seconds (the reaper's own tests).
    static std::chrono::seconds BadEndGrace();
    ~WatchedChild();
    WatchedChild(const WatchedChild&) = delete;
    WatchedChild& operator=(const WatchedChild&) = delete;

    pid_t Pid() const { return pid_; }
    const std::string& What() const { return what_; }
    // Whether it has ended; its wait status then.
    bool Ended(int* status = nullptr) const;
    // Waits until it ends or the time is up; true when it ended, with its wait status.
    bool WaitEnd(std::chrono::milliseconds timeout, int* status = nullptr) const;
    // Sends the signal to this process (never to another that took its id since it was
    // reaped); false when it has ended.
    bool Signal(int sig) const;
    // How it ended badly, "" while it runs or when it ended as it may.
    std::string BadEnd() const;
    // The same, the first time only: the caller reports it (the test is not ended for it).
    std::string TakeBadEnd();

    struct State;

private:
    friend std::shared_ptr<WatchedChild> WatchChild(pid_t, std::string, std::function<std::string(int)>);
    WatchedChild(pid_t pid, std::string what);
    pid_t pid_;
    std::string what_;
    int pidfd_ = -1;
    std::shared_ptr<State> state_;
};

// Hands the child `pid`, just started by this process and waited for by nobody else, to
// the reaper; `what` names it in messages ("olvindra (port 4711)"). `badEnd`, called on
// the reaper's thread with the wait status the moment it ends, says how that end is bad,
// "" when the test may have meant it (none: no end is).
std::shared_ptr<WatchedChild> WatchChild(pid_t pid, std::string what,
                                         std::function<std::string(int status)> badEnd = {});

// A wait status in words: "exited with status 3", "was ended by signal 11 (Segmentation fault)".
std::string DescribeEnd(int status);
// "was ended by signal ..." for a signal that only a crash sends (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGSYS, SIGTRAP), else "": a judge for programs whose other ends their
// tests check.
std::string CrashEnd(int status);

}  // namespace brl::test
