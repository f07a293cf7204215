#pragma once
// A child program run to its end: started from an argument vector (no shell), with the
// process's environment and current folder and no descriptors but the three standard
// ones; a text written to its standard input, which is then closed; waited for
// until its end or until a deadline.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brl::os {

// What is kept of a child's standard errors; the rest is read and dropped.
inline constexpr std::size_t kChildErrorsKept = 16 << 10;

struct ChildOutcome {
    bool started = false;
    // Started: the exit status, or 128 + the signal that ended it. Not started: the
    // system's error number (2 for a missing program).
    int code = 0;
    // Started: the signal that ended it, 0 when it exited.
    int signal = 0;
    // The child wrote more standard errors than AStderr kept.
    bool errorsCut = false;
    // The deadline passed while the child ran: it was ended.
    bool timedOut = false;
};

// How long a child ended at its deadline has, after SIGTERM, before SIGKILL.
inline constexpr std::chrono::milliseconds kChildKillGrace{3000};

// Lets another thread end the children that one thread runs: while a ChildWatch::Scope
// is alive on a thread, RunChild on that thread reports its child to the watch, and
// Terminate sends that child SIGTERM (and SIGCONT, so that a stopped one takes it), then
// SIGKILL AGrace later if it has not ended; after Terminate no child of the watch starts.
class ChildWatch {
public:
    // Thread-safe. Ends the child running now, if any, and refuses later ones.
    void Terminate(std::chrono::milliseconds AGrace = kChildKillGrace);
    // Terminate was called while a child ran, or a child was refused after it.
    bool Interrupted() const;

    // Makes the watch the thread's own until the scope ends.
    class Scope {
    public:
        explicit Scope(ChildWatch& AWatch);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ChildWatch* previous_;
    };
    // The calling thread's watch, or nullptr.
    static ChildWatch* Current();

private:
    friend struct ChildWatchAccess;
    mutable std::mutex mutex_;
    pid_t pid_ = -1;
    int wake_ = -1;  // wakes the thread that waits for the child
    bool terminated_ = false;
    bool interrupted_ = false;
    std::optional<std::chrono::steady_clock::time_point> killAt_;
};

// AArgs are the arguments after the program (argv[0] is the program path). Standard
// output is the caller's; so are errors, unless AStderr is given: then the first
// kChildErrorsKept bytes of the child's standard errors are appended to it, while its
// input is written, so that the child never waits on a full pipe. A child that ends
// before reading its input does not disturb the caller. A child the thread's watch
// refuses is not started (code ECANCELED). With ADeadline, a child still running then
// gets SIGTERM, and SIGKILL kChildKillGrace later if it has not ended; once it has
// ended, what it left holding its standard errors open is not waited for.
ChildOutcome RunChild(const std::string& AProgram, const std::vector<std::string>& AArgs, std::string_view AStdin = {},
                      std::string* AStderr = nullptr,
                      std::optional<std::chrono::steady_clock::time_point> ADeadline = std::nullopt);

// How many children of RunChild this process has seen end by a signal, whoever sent it
// (a deadline's, a watch's, a crash's): such a child ended wherever it was.
int ChildrenEndedBySignal();

}  // namespace brl::os
