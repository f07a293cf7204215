#include "platform/os/ChildProcess.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

using Clock = std::chrono::steady_clock;

// The child has ended (it is not reaped).
bool Exited(pid_t pid) {
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid != 0;
        if (errno != EINTR) return true;
    }
}

// Ends a child at its deadline: SIGTERM then, SIGKILL kChildKillGrace later.
class Deadline {
public:
    Deadline(pid_t pid, std::optional<Clock::time_point> at) : pid_(pid), at_(at), next_(at) {}
    // Milliseconds until the next step for poll (-1: none); at most a short slice when sliced.
    int TimeoutMs(bool sliced) const {
        constexpr long long kSlice = 50;
        long long ms = -1;
        if (next_) ms = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(*next_ - Clock::now()).count());
        if (sliced && (ms < 0 || ms > kSlice)) ms = kSlice;
        return static_cast<int>(std::min<long long>(ms, INT_MAX));
    }
    bool Passed() const { return at_ && Clock::now() >= *at_; }
    // Takes the step whose time has come.
    void Check() {
        if (!next_ || Clock::now() < *next_) return;
        if (!timedOut_) {
            timedOut_ = true;
            ::kill(pid_, SIGTERM);
            next_ = Clock::now() + kChildKillGrace;
        } else {
            ::kill(pid_, SIGKILL);
            next_.reset();
        }
    }
    bool TimedOut() const { return timedOut_; }

private:
    pid_t pid_;
    std::optional<Clock::time_point> at_, next_;
    bool timedOut_ = false;
};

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
    static void Started(ChildWatch* w, pid_t pid) {
        if (!w) return;
        std::lock_guard<std::mutex> l(w->mutex_);
        w->pid_ = pid;
        if (w->terminated_) {
            w->interrupted_ = true;
            ::kill(pid, SIGTERM);
        }
    }
    // Before the child is reaped, so that its number is never taken for another's.
    static void Ended(ChildWatch* w) {
        if (!w) return;
        std::lock_guard<std::mutex> l(w->mutex_);
        w->pid_ = -1;
    }
};

void ChildWatch::Terminate() {
    std::lock_guard<std::mutex> l(mutex_);
    terminated_ = true;
    if (pid_ > 0) {
        interrupted_ = true;
        ::kill(pid_, SIGTERM);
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
    ChildWatchAccess::Started(watch, pid);
    Deadline deadline(pid, ADeadline);
    // Readable once the child has ended (a kernel without it: short slices instead).
    const int pidfd = ADeadline ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
    {
        NoSigPipe guard;
        int in = fds[1];
        if (!AStderr && !ADeadline) {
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
                pollfd p[3] = {{writing ? in : -1, POLLOUT, 0},
                               {reading ? errFds[0] : -1, POLLIN, 0},
                               {ended ? -1 : pidfd, POLLIN, 0}};
                if (::poll(p, 3, deadline.TimeoutMs(pidfd < 0 && ADeadline)) < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                if (writing && p[0].revents != 0 && !WriteSome(in, AStdin, guard)) {
                    writing = false;
                    ::close(in);
                    in = -1;
                }
                if (reading && p[1].revents != 0) reading = ReadSome(errFds[0], *AStderr, kept, outcome.errorsCut);
                if (ADeadline && !ended) ended = Exited(pid);
                // Past the deadline, an ended child's leftovers holding its pipes are not waited for.
                if (ended && deadline.Passed()) break;
                if (!ended) deadline.Check();
            }
            if (AStderr) ::close(errFds[0]);
        }
        if (in >= 0) ::close(in);
    }

    // Waited for without reaping it, so a Terminate meanwhile finds the child itself.
    if (ADeadline) {
        while (!Exited(pid)) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, pidfd >= 0 ? 1 : 0, deadline.TimeoutMs(pidfd < 0));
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
    else if (WIFSIGNALED(status))
        outcome.code = 128 + WTERMSIG(status);
    return outcome;
}

}  // namespace brl::os
