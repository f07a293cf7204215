// The reaper: a server a test started that dies is reaped the moment it does, whatever
// the test's thread is doing, and the test fails with its end named.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/FbServer.h"
#include "support/OlvindraServer.h"
#include "support/Watchdog.h"
#include "support/processes.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using brl::test::OlvindraServer;
using brl::test::ReadFile;
using brl::test::TempDir;

extern char** environ;

namespace {

// The options of a server that dies by SIGSEGV when asked for /Muere.
brl::test::OlvindraOptions Crashing() {
    brl::test::OlvindraOptions o;
    o.command = {CRASH_SERVER};
    return o;
}

template <class F>
bool WaitFor(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string Messages(const ::testing::TestPartResultArray& failures) {
    std::string all;
    for (int i = 0; i < failures.size(); ++i) all += std::string(failures.GetTestPartResult(i).message()) + "\n";
    return all;
}

// Runs this program's disabled cases `filter` with a grace of 2 s for a stuck test (its
// default when `grace` is false); its raw wait status and what it wrote. Not waited for
// past five minutes.
int RunCases(const std::string& filter, std::string* output, bool grace = true) {
    TempDir dir("reaper-run");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter};
    std::vector<std::string> env;
    if (grace) env.push_back("BRL_TEST_BAD_END_GRACE=2");
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("BRL_TEST_BAD_END_GRACE=", 0) != 0 && std::string(*e).rfind("GTEST_", 0) != 0)
            env.push_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *output = ReadFile(dir / "out");
    return status;
}

std::unique_ptr<OlvindraServer> kept;

// The disabled suites' server kept from one case to the next, stopped after the last
// (whose body may not run).
class KeptServer : public ::testing::Test {
protected:
    static void TearDownTestSuite() { kept.reset(); }
};
using DISABLED_ReaperUnasked = KeptServer;
using DISABLED_ReaperKilled = KeptServer;

}  // namespace

// The server dies while this thread waits for something else: it is reaped all the same
// (no zombie is left, to which the embedded engine's locks would belong), a wait on the
// server ends at once, and the test fails once, the signal named.
TEST(Reaper, AServerThatDiesIsReapedAtOnceAndFailsItsTestOnce) {
    bool reaped = false, waitedPastTheEnd = true;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter capture(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        OlvindraServer server(Crashing());
        const int pid = server.Pid();
        EXPECT_EQ(server.Get("/Muere").status, 0);
        reaped = WaitFor([&] { return brl::test::ProcessState(pid) == ' '; });
        // A wait that would last ten minutes, cut after one: it must end with the server.
        std::atomic<bool> late{false};
        std::promise<void> ended;
        std::thread bound([&, f = ended.get_future()] {
            if (f.wait_for(std::chrono::minutes(1)) != std::future_status::ready) late = true;
        });
        waitedPastTheEnd = server.WaitUntil([&] { return late.load(); }, std::chrono::minutes(10));
        ended.set_value();
        bound.join();
        server.Stop();
    }
    EXPECT_TRUE(reaped);
    EXPECT_FALSE(waitedPastTheEnd);
    ASSERT_EQ(failures.size(), 1) << Messages(failures);
    EXPECT_NE(Messages(failures).find("was ended by signal 11 (Segmentation fault)"), std::string::npos)
        << Messages(failures);
}

// Run by Reaper.ATestStuckAfterItsServerDiedEndsItsProgram: the server dies and this
// thread never looks at it again.
TEST(DISABLED_ReaperStuck, WaitsForSomethingElse) {
    OlvindraServer server(Crashing());
    server.Get("/Muere");
    std::promise<void> never;
    never.get_future().wait_for(std::chrono::minutes(10));
}

// Run by Reaper.ATestThatNeverLooksAtItsDeadServerFailsAtItsEnd: the server (kept for the
// next case) dies and the test ends without asking it anything.
TEST_F(DISABLED_ReaperUnasked, EndsWithoutAskingItsServer) {
    kept = std::make_unique<OlvindraServer>(Crashing());
    kept->Get("/Muere");
    for (int i = 0; i < 3000 && kept->Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
TEST_F(DISABLED_ReaperUnasked, StopsIt) { kept.reset(); }

// Run by Reaper.AServerKilledInTheMiddleOfAProgramEndsItsRemainingTests: the suite's
// server is killed with SIGSEGV while a test waits on it, and the next tests would wait on
// it for ten minutes each.
TEST_F(DISABLED_ReaperKilled, WaitsOnItsServer) {
    kept = std::make_unique<OlvindraServer>(Crashing());
    ASSERT_EQ(kill(kept->Pid(), SIGSEGV), 0);
    kept->WaitUntil([] { return false; }, std::chrono::minutes(10));
}
TEST_F(DISABLED_ReaperKilled, WaitsAgain) {
    std::printf("the body of WaitsAgain ran\n");
    kept->WaitUntil([] { return false; }, std::chrono::minutes(10));
}
TEST_F(DISABLED_ReaperKilled, WaitsForSomethingElse) {
    std::printf("the body of WaitsForSomethingElse ran\n");
    std::promise<void> never;
    never.get_future().wait_for(std::chrono::minutes(10));
}

// Run by Reaper.AFirebirdServerThatCrashesFailsItsTestNamed: the Firebird server crashes
// while its test goes on, and a later test would use it.
TEST(DISABLED_ReaperFirebird, ItsServerCrashes) {
    brl::test::FbServer server;
    const pid_t pid = server.Pid();
    ASSERT_EQ(kill(pid, SIGSEGV), 0);
    WaitFor([&] { return brl::test::ProcessState(pid) == ' '; });
}
TEST(DISABLED_ReaperFirebird, Later) { std::printf("the body of Later ran\n"); }

// Run by Reaper.AStepThatOutlastsItsWatchdogEndsItsProgram.
TEST(DISABLED_ReaperWatchdog, AStepHangsAfterAFailure) {
    ADD_FAILURE() << "a failure reported before the step";
    brl::test::Watchdog w("The step that hangs", std::chrono::seconds(1));
    std::promise<void> never;
    never.get_future().wait_for(std::chrono::minutes(10));
}

// A step under a Watchdog that does not end (a detach that another process keeps from
// ending): its program ends at the bound with exit code 1, the failure reported before
// it kept and the step named.
TEST(Reaper, AStepThatOutlastsItsWatchdogEndsItsProgram) {
    std::string out;
    const int st = RunCases("DISABLED_ReaperWatchdog.*", &out);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st << "\n" << out;
    EXPECT_NE(out.find("a failure reported before the step"), std::string::npos) << out;
    EXPECT_NE(out.find("The step that hangs did not end within 1 s: the test program ends here."), std::string::npos)
        << out;
}

// A test whose thread is stuck after its server died (an endless wait, a lock of the dead
// server's): its program ends with the end named, not at its time-out.
TEST(Reaper, ATestStuckAfterItsServerDiedEndsItsProgram) {
    std::string out;
    const int st = RunCases("DISABLED_ReaperStuck.*", &out);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st << "\n" << out;
    EXPECT_NE(out.find(") was ended by signal 11 (Segmentation fault)"), std::string::npos) << out;
    EXPECT_NE(out.find("brl-test: the test DISABLED_ReaperStuck.WaitsForSomethingElse has not ended 2 s after olvindra"),
              std::string::npos)
        << out;
}

// A test that never asks its dead server anything fails all the same, at its end; the
// next one fails at once for it, without running.
TEST(Reaper, ATestThatNeverAsksItsDeadServerFailsAtItsEnd) {
    std::string out;
    const int st = RunCases("DISABLED_ReaperUnasked.*", &out);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st << "\n" << out;
    EXPECT_NE(out.find("[  FAILED  ] DISABLED_ReaperUnasked.EndsWithoutAskingItsServer"), std::string::npos) << out;
    EXPECT_NE(out.find("was ended by signal 11 (Segmentation fault)"), std::string::npos) << out;
    EXPECT_NE(out.find("not run: olvindra (port "), std::string::npos) << out;
    EXPECT_NE(out.find("[  FAILED  ] DISABLED_ReaperUnasked.StopsIt"), std::string::npos) << out;
}

// The Firebird server of a test crashes: the reaper names it at once and the test fails for
// it; the program's later tests do not run.
TEST(Reaper, AFirebirdServerThatCrashesFailsItsTestNamed) {
    if (!brl::test::FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
    std::string out;
    const int st = RunCases("DISABLED_ReaperFirebird.*", &out);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st << "\n" << out;
    EXPECT_NE(out.find("brl-test: the Firebird server (port "), std::string::npos) << out;
    EXPECT_NE(out.find(") was ended by signal 11 (Segmentation fault)"), std::string::npos) << out;
    EXPECT_NE(out.find("[  FAILED  ] DISABLED_ReaperFirebird.ItsServerCrashes"), std::string::npos) << out;
    EXPECT_NE(out.find("[  FAILED  ] DISABLED_ReaperFirebird.Later"), std::string::npos) << out;
    EXPECT_EQ(out.find("the body of Later ran"), std::string::npos) << out;
}

// A server killed with SIGSEGV in the middle of a program, under the reaper's own grace:
// the test waiting on it ends at once, and the program's remaining tests fail at once with
// the end named, none of them run, so that the program ends within 30 s, not after their
// waits.
TEST(Reaper, AServerKilledInTheMiddleOfAProgramEndsItsRemainingTests) {
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    const int st = RunCases("DISABLED_ReaperKilled.*", &out, false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << out;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st << "\n" << out;
    EXPECT_NE(out.find(") was ended by signal 11 (Segmentation fault)"), std::string::npos) << out;
    EXPECT_NE(out.find("in the test DISABLED_ReaperKilled.WaitsOnItsServer; the program's remaining tests fail"),
              std::string::npos)
        << out;
    for (const char* later : {"WaitsAgain", "WaitsForSomethingElse"}) {
        EXPECT_NE(out.find(std::string("[  FAILED  ] DISABLED_ReaperKilled.") + later), std::string::npos) << out;
        EXPECT_EQ(out.find(std::string("the body of ") + later + " ran"), std::string::npos) << out;
    }
    EXPECT_NE(out.find("not run: olvindra (port "), std::string::npos) << out;
}
