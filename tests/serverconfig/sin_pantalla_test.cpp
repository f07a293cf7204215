// sarmesk started where it has no display: one line on its standard error, exit 1.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/test_env.h"

// Runs the BRL_SARMESK program once per case in a copy of the test's environment cleared of
// display settings, then checks its exit and its text. StartChild sends both output streams to one
// file, so the text checks cover standard output too.
extern char** environ;

namespace {

struct SinPantalla {
    const char* caso;
    std::vector<std::string> variables;  // added to the environment, without the display's own
};

void PrintTo(const SinPantalla& c, std::ostream* os) { *os << c.caso; }

class SarmeskSinPantalla : public ::testing::TestWithParam<SinPantalla> {};

TEST_P(SarmeskSinPantalla, SaysSoInOneLineAndExitsOne) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        // A match at position 0 means "starts with", so WAYLAND_DISPLAY= needs its own test.
        if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(v);
    }
    // Added after the filter, which would drop DISPLAY=:197.
    for (const auto& v : GetParam().variables) env.push_back(v);
    brl::test::TempDir dir("sarmesk");
    const auto salida = dir / "salida.txt";
    const pid_t pid = brl::test::StartChild({BRL_SARMESK}, env, salida);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string texto = brl::test::ReadFile(salida);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << texto;
    // A program that can't be executed gives 127 from StartChild's child, not 1.
    EXPECT_EQ(WEXITSTATUS(status), 1) << texto;
    EXPECT_EQ(texto.rfind("sarmesk: no hay pantalla en la que abrir la ventana (", 0), 0u) << texto;
    // On empty text size() - 1 wraps to npos, which find also returns: the next check would pass.
    ASSERT_FALSE(texto.empty());
    // The first newline must be the last character: for "ab\n" both sides are 2.
    EXPECT_EQ(texto.find('\n'), texto.size() - 1) << texto;
    EXPECT_EQ(texto.find("Reinstalling"), std::string::npos) << texto;
}

INSTANTIATE_TEST_SUITE_P(
    Casos, SarmeskSinPantalla,
    ::testing::Values(SinPantalla{"NingunaVariable", {}}, SinPantalla{"X11SinDisplay", {"QT_QPA_PLATFORM=xcb"}},
                      SinPantalla{"WaylandSinDisplay", {"QT_QPA_PLATFORM=wayland"}},
                      // A display named that no server answers.
                      SinPantalla{"DisplaySinServidor", {"DISPLAY=:197"}}),
    [](const auto& info) { return std::string(info.param.caso); });

}  // namespace
