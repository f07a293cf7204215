#include "support/ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace brl::test {

pid_t StartChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::filesystem::path& output) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        int in = open("/dev/null", O_RDONLY);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (env.empty())
            execv(argv[0], argv.data());
        else
            execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

bool PortListening(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

struct WatchedChild::State {
    pid_t pid = -1;
    std::string what;
    std::function<std::string(int)> judge;
    bool ended = false;
    int status = 0;
    std::string bad;
    bool taken = false;
};

namespace {

// What the reaper's threads and the test's share, under one lock. Never destroyed: a
// reaper's thread may outlive main.
struct Reaper {
    std::mutex m;
    std::condition_variable changed;  // a child ended, or a bad end was taken
    bool running = false;             // between the test program's start and end
    std::string test;                 // the test running, "" between tests
    std::vector<std::shared_ptr<WatchedChild::State>> untaken;  // bad ends no one reported yet
    int badEnds = 0;                  // how many there were in the program
    int badEndsBefore = 0;            // ... when the last test ended
    std::string lastBad;              // the last one, named
    std::string ended;                // what ended the program's remaining tests, "" none
};

Reaper& TheReaper() {
    static Reaper* r = new Reaper;
    return *r;
}

void WriteError(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
}

void Reap(const std::shared_ptr<WatchedChild::State>& s) {
    int status = 0;
    pid_t r;
    do r = ::waitpid(s->pid, &status, 0);
    while (r < 0 && errno == EINTR);
    // Judged before anyone hears of the end, so that a wait that sees it sees the verdict.
    // A child that can't be waited for ended in a way nobody knows: never as a clean exit.
    const int error = r == s->pid ? 0 : errno;
    if (r != s->pid) status = W_EXITCODE(127, 0);
    const std::string bad = r != s->pid           ? std::string("could not be waited for: ") + std::strerror(error)
                            : s->judge ? s->judge(status)
                                       : std::string();
    Reaper& reaper = TheReaper();
    std::unique_lock<std::mutex> l(reaper.m);
    s->ended = true;
    s->status = status;
    s->bad = bad;
    if (!bad.empty()) {
        reaper.untaken.push_back(s);
        ++reaper.badEnds;
        reaper.lastBad = s->what + " (pid " + std::to_string(s->pid) + ") " + bad;
    }
    reaper.changed.notify_all();
    if (bad.empty()) return;
    WriteError("brl-test: " + s->what + " (pid " + std::to_string(s->pid) + ") " + bad + "\n");
    const auto grace = WatchedChild::BadEndGrace();
    if (reaper.changed.wait_for(l, grace, [&] { return s->taken; }) || !reaper.running) return;
    // The test's thread is stuck (an endless wait, a lock of the dead child's): its time-out
    // would only delay the failure.
    WriteError("brl-test: the test " + reaper.test + " has not ended " + std::to_string(grace.count()) +
               " s after " + s->what + " (pid " + std::to_string(s->pid) + ") " + bad +
               "\nbrl-test: the test program ends here\n");
    ::_exit(1);
}

// The bad ends that no one took fail the test they happened in, at its end. A test that
// failed with a bad end in it ends the program's remaining tests: each fails at once with
// that end named and does not run (they would only wait on what is gone, a server a suite
// shares among them).
class ReaperListener : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        std::lock_guard<std::mutex> l(TheReaper().m);
        TheReaper().running = true;
    }
    void OnTestStart(const ::testing::TestInfo& t) override {
        std::string ended;
        {
            std::lock_guard<std::mutex> l(TheReaper().m);
            TheReaper().test = std::string(t.test_suite_name()) + "." + t.name();
            ended = TheReaper().ended;
        }
        // A fatal failure before the test's body keeps it from running.
        if (!ended.empty()) FAIL() << "not run: " << ended;
    }
    void OnTestEnd(const ::testing::TestInfo& t) override {
        for (const auto& [what, bad] : Take()) ADD_FAILURE() << what << " " << bad;
        Reaper& reaper = TheReaper();
        std::lock_guard<std::mutex> l(reaper.m);
        if (reaper.ended.empty() && reaper.badEnds > reaper.badEndsBefore && t.result()->Failed()) {
            reaper.ended = reaper.lastBad + " in the test " + reaper.test;
            WriteError("brl-test: " + reaper.ended + "; the program's remaining tests fail without running\n");
        }
        reaper.badEndsBefore = reaper.badEnds;
        reaper.test.clear();
    }
    // What ended badly after the last test fails the program.
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        const auto left = Take();
        {
            std::lock_guard<std::mutex> l(TheReaper().m);
            TheReaper().running = false;
        }
        if (left.empty()) return;
        for (const auto& [what, bad] : left) WriteError("brl-test: after the last test, " + what + " " + bad + "\n");
        std::fflush(nullptr);
        ::_exit(1);
    }
    static std::vector<std::pair<std::string, std::string>> Take() {
        std::vector<std::pair<std::string, std::string>> r;
        Reaper& reaper = TheReaper();
        std::lock_guard<std::mutex> l(reaper.m);
        for (const auto& s : reaper.untaken)
            if (!s->taken) {
                s->taken = true;
                r.emplace_back(s->what + " (pid " + std::to_string(s->pid) + ")", s->bad);
            }
        reaper.untaken.clear();
        reaper.changed.notify_all();
        return r;
    }
};

[[maybe_unused]] const bool kListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReaperListener);
    return true;
}();

}  // namespace

std::chrono::seconds WatchedChild::BadEndGrace() {
    static const std::chrono::seconds grace = [] {
        const char* v = std::getenv("BRL_TEST_BAD_END_GRACE");
        const int s = v ? std::atoi(v) : 0;
        return std::chrono::seconds(s > 0 ? s : 30);
    }();
    return grace;
}

WatchedChild::WatchedChild(pid_t pid, std::string what) : pid_(pid), what_(std::move(what)) {}

WatchedChild::~WatchedChild() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

std::shared_ptr<WatchedChild> WatchChild(pid_t pid, std::string what, std::function<std::string(int)> badEnd) {
    std::shared_ptr<WatchedChild> c(new WatchedChild(pid, what));
    // Unreaped, the id names this child until the reaper takes it; the descriptor names it after.
    c->pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    c->state_ = std::make_shared<WatchedChild::State>();
    c->state_->pid = pid;
    c->state_->what = std::move(what);
    c->state_->judge = std::move(badEnd);
    std::thread([s = c->state_] { Reap(s); }).detach();
    return c;
}

bool WatchedChild::Ended(int* status) const {
    std::lock_guard<std::mutex> l(TheReaper().m);
    if (state_->ended && status) *status = state_->status;
    return state_->ended;
}

bool WatchedChild::WaitEnd(std::chrono::milliseconds timeout, int* status) const {
    std::unique_lock<std::mutex> l(TheReaper().m);
    if (!TheReaper().changed.wait_for(l, timeout, [&] { return state_->ended; })) return false;
    if (status) *status = state_->status;
    return true;
}

bool WatchedChild::Signal(int sig) const {
    if (pidfd_ >= 0) return ::syscall(SYS_pidfd_send_signal, pidfd_, sig, nullptr, 0) == 0;
    std::lock_guard<std::mutex> l(TheReaper().m);
    return !state_->ended && ::kill(pid_, sig) == 0;
}

std::string WatchedChild::BadEnd() const {
    std::lock_guard<std::mutex> l(TheReaper().m);
    return state_->bad;
}

std::string WatchedChild::TakeBadEnd() {
    std::lock_guard<std::mutex> l(TheReaper().m);
    if (state_->bad.empty() || state_->taken) return {};
    state_->taken = true;
    TheReaper().changed.notify_all();
    return state_->bad;
}

std::string DescribeEnd(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        return "was ended by signal " + std::to_string(sig) + " (" + ::strsignal(sig) + ")";
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

std::string CrashEnd(int status) {
    if (!WIFSIGNALED(status)) return {};
    switch (WTERMSIG(status)) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGSYS:
    case SIGTRAP:
        return DescribeEnd(status);
    default:
        return {};
    }
}

}  // namespace brl::test
