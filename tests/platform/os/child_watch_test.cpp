// A watch's Terminate ends its child however the child is: one that ignores SIGTERM is
// killed after the grace, a stopped one is continued so that it takes SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/os/ChildProcess.h"
#include "support/processes.h"
#include "support/test_env.h"

using namespace brl::os;
namespace fs = std::filesystem;

namespace {

// The child's process id, once it has written it to `file`; 0 when it never does.
int EsperaPid(const fs::path& file) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < fin) {
        // The file may not exist yet when it is first read; any exception just means another try
        // until the time is up.
        try {
            const std::string t = brl::test::ReadFile(file);
            // The final line feed shows that the number is complete. Without this check a partly
            // written 1234 could be read as 12, another process's id.
            if (!t.empty() && t.back() == '\n') return std::stoi(t);
        } catch (...) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace

// The scripts use exec so that sleep keeps the pid the shell wrote. An ignored signal stays
// ignored across exec, so the sleep ignores SIGTERM as well.
TEST(ChildWatch, TerminateEndsAChildThatIgnoresSigtermOrIsStopped) {
    struct Caso {
        const char* nombre;
        const char* guion;  // $0: the file for the pid
        bool errores;       // standard errors kept
        bool plazo;         // a deadline far off
        // 128 plus the number of the signal that ended the child: 137 for SIGKILL, 143 for
        // SIGTERM.
        int codigo;
    } casos[] = {
        {"ignores SIGTERM", "trap '' TERM; echo $$ > \"$0\"; exec sleep 600", false, false, 128 + SIGKILL},
        {"ignores SIGTERM, errors kept, a deadline", "trap '' TERM; echo $$ > \"$0\"; exec sleep 600", true, true,
         128 + SIGKILL},
        {"stopped", "echo $$ > \"$0\"; kill -STOP $$; exec sleep 600", false, false, 128 + SIGTERM},
        {"stopped, errors kept, a deadline", "echo $$ > \"$0\"; kill -STOP $$; exec sleep 600", true, true,
         128 + SIGTERM},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        brl::test::TempDir dir("watch");
        const fs::path pidFile = dir.path() / "pid";
        ChildWatch watch;
        std::string errores;
        // RunChild returns only when the child has ended, so it needs its own thread. The Scope is
        // made on that thread because a watch covers the children of the thread that holds it.
        auto corrida = std::async(std::launch::async, [&] {
            ChildWatch::Scope scope(watch);
            std::optional<std::chrono::steady_clock::time_point> plazo;
            if (c.plazo) plazo = std::chrono::steady_clock::now() + std::chrono::minutes(10);
            return RunChild("/bin/sh", {"-c", c.guion, pidFile.string()}, {}, c.errores ? &errores : nullptr, plazo);
        });
        const int pid = EsperaPid(pidFile);
        ASSERT_GT(pid, 0);
        // The pid is written before the child stops itself. Without this wait Terminate could
        // reach a child that is still running, and the stopped case would go untested.
        if (std::string(c.nombre).rfind("stopped", 0) == 0) {
            const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (brl::test::ProcessState(pid) != 'T' && std::chrono::steady_clock::now() < fin)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(brl::test::ProcessState(pid), 'T');
        }
        watch.Terminate(std::chrono::milliseconds(200));
        // Leaving the test waits for the async thread, so a surviving child is killed first;
        // otherwise the failure would hang until its sleep ends.
        if (corrida.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ::kill(pid, SIGKILL);
            corrida.wait();
            FAIL() << "the child outlived Terminate";
        }
        const ChildOutcome r = corrida.get();
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.code, c.codigo);
        // The deadline is ten minutes off, so an end brought about by the watch must not be
        // reported as a timeout.
        EXPECT_FALSE(r.timedOut);
        EXPECT_TRUE(watch.Interrupted());
    }
}
