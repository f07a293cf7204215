#include "platform/os/ChildProcess.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

extern char** environ;

namespace brl::os {

namespace {

// Blocks SIGPIPE on this thread while it lives; a pending one, raised by writing to a
// reader that went away, is taken back at the end.
class NoSigPipe {
public:
    NoSigPipe() {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_);
    }
    ~NoSigPipe() {
        if (broken) {
            timespec zero{0, 0};
            while (sigtimedwait(&pipeSet_, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    NoSigPipe(const NoSigPipe&) = delete;
    NoSigPipe& operator=(const NoSigPipe&) = delete;

    bool broken = false;

private:
    sigset_t pipeSet_, old_;
};

// Writes what it can of text to fd; false when the writing ended (all written, or a
// reader that went away). On a non-blocking fd a full pipe leaves the rest in text.
bool WriteSome(int fd, std::string_view& text, NoSigPipe& guard) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return true;
            guard.broken = errno == EPIPE;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return false;
}

// Reads what fd has; the first bytes up to kChildErrorsKept in total go to out. False
// at its end.
bool ReadSome(int fd, std::string& out, std::size_t& kept, bool& cut) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        std::size_t take = std::min(static_cast<std::size_t>(n), kChildErrorsKept - kept);
        out.append(buf, take);
        kept += take;
        if (take < static_cast<std::size_t>(n)) cut = true;
        return true;
    }
}

thread_local ChildWatch* currentWatch = nullptr;

std::atomic<int> gEndedBySignal{0};

using Clock = std::chrono::steady_clock;

// The child has ended (it is not reaped).
bool Exited(pid_t pid) {
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid != 0;
        if (errno != EINTR) return true;
    }
}

// Ends a child at its deadline: SIGTERM then, SIGKILL kChildKillGrace later; and with
// SIGKILL at the time its watch's Terminate set, when that comes first.
class Deadline {
public:
    Deadline(pid_t pid, std::optional<Clock::time_point> at) : pid_(pid), at_(at), next_(at) {}
    // Milliseconds until the next step for poll (-1: none); at most a short slice when sliced.
    int TimeoutMs(bool sliced) const {
        constexpr long long kSlice = 50;
        long long ms = -1;
        if (auto n = Next())
            ms = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(*n - Clock::now()).count());
        if (sliced && (ms < 0 || ms > kSlice)) ms = kSlice;
        return static_cast<int>(std::min<long long>(ms, INT_MAX));
    }
    bool Passed() const { return (at_ && Clock::now() >= *at_) || killAt_; }
    // The watch ends the child: SIGKILL at `at` unless it has ended.
    void KillAt(std::optional<Clock::time_point> at) {
        if (at && !killAt_) killAt_ = at;
    }
    // Takes the step whose time has come.
    void Check() {
        const auto now = Clock::now();
        if (killAt_ && !killed_ && now >= *killAt_) {
            killed_ = true;
            ::kill(pid_, SIGKILL);
        }
        if (!next_ || now < *next_) return;
        if (!timedOut_) {
            timedOut_ = true;
            ::kill(pid_, SIGTERM);
            next_ = now + kChildKillGrace;
        } else {
            ::kill(pid_, SIGKILL);
            next_.reset();
        }
    }
    bool TimedOut() const { return timedOut_; }

private:
    std::optional<Clock::time_point> Next() const {
        if (killAt_ && !killed_ && (!next_ || *killAt_ < *next_)) return killAt_;
        return next_;
    }
    pid_t pid_;
    std::optional<Clock::time_point> at_, next_, killAt_;
    bool timedOut_ = false;
    bool killed_ = false;
};

// SIGTERM, and SIGCONT so that a stopped child takes it.
void EndChild(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
}

}  // namespace

// RunChild's side of the watch.
struct ChildWatchAccess {
    // False when the watch refuses children.
    static bool MayStart(ChildWatch* w) {
        if (!w) return true;
        std::lock_guard<std::mutex> l(w->mutex_);
        if (w->terminated_) w->interrupted_ = true;
        return !w->terminated_;
    }
    // `wake` is told when Terminate is called.
    static void Started(ChildWatch* w, pid_t pid, int wake) {
        if (!w) return;
        std::lock_guard<std::mutex> l(w->mutex_);
        w->pid_ = pid;
        w->wake_ = wake;
        if (w->terminated_) {
            w->interrupted_ = true;
            EndChild(pid);
        }
    }
    // When the child gets SIGKILL (none while Terminate was not called).
    static std::optional<Clock::time_point> KillAt(ChildWatch* w) {
        if (!w) return std::nullopt;
        std::lock_guard<std::mutex> l(w->mutex_);
        return w->killAt_;
    }
    // Before the child is reaped, so that its number is never taken for another's.
    static void Ended(ChildWatch* w) {
        if (!w) return;
        std::lock_guard<std::mutex> l(w->mutex_);
        w->pid_ = -1;
        w->wake_ = -1;
    }
};

void ChildWatch::Terminate(std::chrono::milliseconds AGrace) {
    std::lock_guard<std::mutex> l(mutex_);
    terminated_ = true;
    if (!killAt_) killAt_ = Clock::now() + std::max(AGrace, std::chrono::milliseconds(0));
    if (pid_ > 0) {
        interrupted_ = true;
        EndChild(pid_);
        if (wake_ >= 0) {
            const std::uint64_t one = 1;
            ssize_t n = ::write(wake_, &one, sizeof one);
            (void)n;
        }
    }
}

bool ChildWatch::Interrupted() const {
    std::lock_guard<std::mutex> l(mutex_);
    return interrupted_;
}

ChildWatch::Scope::Scope(ChildWatch& AWatch) : previous_(currentWatch) { currentWatch = &AWatch; }
ChildWatch::Scope::~Scope() { currentWatch = previous_; }
ChildWatch* ChildWatch::Current() { return currentWatch; }

ChildOutcome RunChild(const std::string& AProgram, const std::vector<std::string>& AArgs, std::string_view AStdin,
                      std::string* AStderr, std::optional<std::chrono::steady_clock::time_point> ADeadline) {
    ChildOutcome outcome;
    ChildWatch* watch = currentWatch;
    if (!ChildWatchAccess::MayStart(watch)) {
        outcome.code = ECANCELED;
        return outcome;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        outcome.code = errno;
        return outcome;
    }
    int errFds[2] = {-1, -1};
    if (AStderr && ::pipe2(errFds, O_CLOEXEC) != 0) {
        outcome.code = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return outcome;
    }
    std::vector<std::string> storage;
    storage.reserve(AArgs.size() + 1);
    storage.push_back(AProgram);
    storage.insert(storage.end(), AArgs.begin(), AArgs.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    if (AStderr) posix_spawn_file_actions_adddup2(&actions, errFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with no signal blocked and the usual dispositions, whatever this
    // process blocks or ignores (a service blocks its stop signals on every thread).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGCHLD, SIGPWR})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, AProgram.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (AStderr) ::close(errFds[1]);
    if (rc != 0) {
        ::close(fds[1]);
        if (AStderr) ::close(errFds[0]);
        outcome.code = rc;
        return outcome;
    }
    // Told when the watch ends the child, so that its SIGKILL comes in time.
    const int wake = watch ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    ChildWatchAccess::Started(watch, pid, wake);
    Deadline deadline(pid, ADeadline);
    deadline.KillAt(ChildWatchAccess::KillAt(watch));
    // Waited for with steps to take: at a deadline, or when a watch may end it.
    const bool timed = ADeadline || watch;
    // Readable once the child has ended (a kernel without it: short slices instead).
    const int pidfd = timed ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
    const bool sliced = timed && (pidfd < 0 || (watch && wake < 0));
    auto heed = [&](const pollfd& w) {
        if (w.revents != 0) {
            std::uint64_t n = 0;
            ssize_t r = ::read(wake, &n, sizeof n);
            (void)r;
        }
        deadline.KillAt(ChildWatchAccess::KillAt(watch));
    };
    {
        NoSigPipe guard;
        int in = fds[1];
        if (!AStderr && !timed) {
            WriteSome(in, AStdin, guard);
        } else {
            // Both at once: a child that writes errors before it reads must not wait on us.
            ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
            if (AStderr) ::fcntl(errFds[0], F_SETFL, ::fcntl(errFds[0], F_GETFL) | O_NONBLOCK);
            bool writing = !AStdin.empty(), reading = AStderr != nullptr, ended = false;
            std::size_t kept = 0;
            if (!writing) {
                ::close(in);
                in = -1;
            }
            while (writing || reading) {
                pollfd p[4] = {{writing ? in : -1, POLLOUT, 0},
                               {reading ? errFds[0] : -1, POLLIN, 0},
                               {ended ? -1 : pidfd, POLLIN, 0},
                               {wake, POLLIN, 0}};
                if (::poll(p, 4, deadline.TimeoutMs(sliced)) < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                heed(p[3]);
                if (writing && p[0].revents != 0 && !WriteSome(in, AStdin, guard)) {
                    writing = false;
                    ::close(in);
                    in = -1;
                }
                if (reading && p[1].revents != 0) reading = ReadSome(errFds[0], *AStderr, kept, outcome.errorsCut);
                if (timed && !ended) ended = Exited(pid);
                // Past the deadline (or once the watch ended it), an ended child's leftovers
                // holding its pipes are not waited for.
                if (ended && deadline.Passed()) break;
                if (!ended) deadline.Check();
            }
            if (AStderr) ::close(errFds[0]);
        }
        if (in >= 0) ::close(in);
    }

    // Waited for without reaping it, so a Terminate meanwhile finds the child itself.
    if (timed) {
        while (!Exited(pid)) {
            pollfd p[2] = {{pidfd, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(p, 2, deadline.TimeoutMs(sliced)) < 0 && errno == EINTR) continue;
            heed(p[1]);
            deadline.Check();
        }
    } else {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    outcome.timedOut = deadline.TimedOut();
    ChildWatchAccess::Ended(watch);
    if (wake >= 0) ::close(wake);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.started = true;
            outcome.code = errno;
            return outcome;
        }
    }
    outcome.started = true;
    if (WIFEXITED(status))
        outcome.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
        outcome.code = 128 + outcome.signal;
        ++gEndedBySignal;
    }
    return outcome;
}

int ChildrenEndedBySignal() { return gEndedBySignal.load(); }

}  // namespace brl::os
