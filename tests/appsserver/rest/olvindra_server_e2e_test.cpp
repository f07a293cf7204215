// The tests' own olvindra: how it ended is checked when it is stopped, and the ends a
// test means (a signal it sent, a stop, a new start on the same system drive) pass.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <thread>

#include "support/OlvindraServer.h"
#include "support/test_env.h"

using brl::test::OlvindraServer;

namespace {

bool Ends(const OlvindraServer& s) {
    for (int i = 0; i < 1500 && s.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !s.Running();
}

}  // namespace

TEST(TestServer, EndsATestMeansPass) {
    brl::test::TempDir drive("olvindra-fin");
    brl::test::OlvindraOptions o;
    o.systemDrive = drive.path();
    OlvindraServer killed(o);
    killed.Signal(SIGKILL);
    ASSERT_TRUE(Ends(killed));
    // Started again over the same system drive.
    OlvindraServer again(o);
    EXPECT_EQ(again.Get("/Pruebaconexion").status, 200);
    again.Signal(SIGTERM);
    ASSERT_TRUE(Ends(again));
    EXPECT_EQ(again.Stop(), 0);
    EXPECT_EQ(killed.Stop(), 128 + SIGKILL);
}

TEST(TestServer, AnEndTheTestDidNotMeanFailsIt) {
    struct Case {
        const char* name;
        std::function<void(OlvindraServer&)> action;
        int expectedExit;
        const char* failure;
    } cases[] = {
        {"a signal the test did not send", [](OlvindraServer& s) { kill(s.Pid(), SIGKILL); }, 0,
         "it was ended by signal 9"},
        {"a stop with another exit status", [](OlvindraServer&) {}, 3, "it exited with status 0, not 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OlvindraServer s;
        c.action(s);
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter capture(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            s.Stop(std::chrono::seconds(15), c.expectedExit);
            s.Stop();  // checked once
        }
        ASSERT_EQ(failures.size(), 1);
        EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(c.failure), std::string::npos)
            << failures.GetTestPartResult(0).message();
    }
}
