// brl-test-launcher, which every test program runs through: its program gets folders of
// its own, nothing it started outlives it, it ends as its program ended, and what the
// program changed of the machine's system drive and home is named at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace fs = std::filesystem;
using brl::test::ReadFile;
using brl::test::TempDir;
using brl::test::WriteFile;

extern char** environ;

namespace {

fs::path Launcher() { return brl::test::BinaryDir() / "tests" / "support" / "brl-test-launcher"; }

// A machine of the test's own: the system drive and home the launcher watches.
struct Machine {
    TempDir dir{"launcher-machine"};
    fs::path Drive() const { return dir / "drive"; }
    fs::path Home() const { return dir / "home"; }
    fs::path State() const { return dir / "state"; }
    Machine() {
        fs::create_directories(Drive() / "ProgramData" / "Brelanto");
        WriteFile(Drive() / "ProgramData" / "Brelanto" / "ProgramData.xml", "<Configuracion/>\n");
        fs::create_directories(Home() / ".config");
    }
    // Runs the launcher with `args` on this machine; the raw wait status, its errors in `err`.
    int Run(const std::vector<std::string>& args, std::string* err = nullptr) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            if (kv.rfind("SystemDrive=", 0) && kv.rfind("SYSTEMDRIVE=", 0) && kv.rfind("HOME=", 0)) env.push_back(kv);
        }
        env.push_back("SystemDrive=" + Drive().string());
        env.push_back("HOME=" + Home().string());
        env.push_back("MACHINE=" + dir.path().string());
        const std::string program = Launcher().string();
        std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const fs::path errFile = dir / "launcher.err";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        int status = 0;
        waitpid(pid, &status, 0);
        if (err) *err = ReadFile(errFile);
        return status;
    }
    int RunShell(const std::string& name, const std::string& script, std::string* err = nullptr) const {
        return Run({"--run", State().string(), name, "/bin/sh", "-c", script}, err);
    }
};

}  // namespace

TEST(Launcher, ItsProgramWritesInFoldersOfItsOwnThatGoWithIt) {
    Machine m;
    ASSERT_EQ(m.Run({"--before", m.State().string()}), 0);
    const fs::path seen = m.dir / "seen.txt";
    const int st = m.RunShell("own_folders",
                              "for v in SystemDrive SYSTEMDRIVE HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME "
                              "XDG_STATE_HOME XDG_RUNTIME_DIR TMPDIR; do eval echo \\$$v; done > " + seen.string() +
                                  " && mkdir -p \"$SystemDrive/ProgramData/Brelanto\" && echo x > "
                                  "\"$SystemDrive/ProgramData/Brelanto/ProgramData.xml\" && echo y > \"$HOME/.config/a\"");
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    std::ifstream in(seen);
    int n = 0;
    for (std::string line; std::getline(in, line); ++n) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.rfind(m.dir.path().string(), 0), std::string::npos);  // not the machine's
        EXPECT_FALSE(fs::exists(line));                                      // removed with the run
    }
    EXPECT_EQ(n, 9);
    EXPECT_EQ(ReadFile(m.Drive() / "ProgramData" / "Brelanto" / "ProgramData.xml"), "<Configuracion/>\n");
    EXPECT_FALSE(fs::exists(m.State() / "changes" / "own_folders.txt"));
    std::string err;
    EXPECT_EQ(WEXITSTATUS(m.Run({"--after", m.State().string()}, &err)), 0) << err;
}

// What a program changes of the machine, created, rewritten or removed, is named with the
// program at the end, and so is what it changed and put back.
TEST(Launcher, TheEndCheckNamesWhatAProgramChangedOfTheMachine) {
    Machine m;
    WriteFile(m.Home() / ".config" / "b", "b");
    ASSERT_EQ(m.Run({"--before", m.State().string()}), 0);
    m.RunShell("writes_drive", "echo x >> \"$MACHINE/drive/ProgramData/Brelanto/ProgramData.xml\"");
    m.RunShell("writes_home", "echo y > \"$MACHINE/home/.config/nuevo\"; rm \"$MACHINE/home/.config/b\"");
    m.RunShell("makes", "echo t > \"$MACHINE/drive/t\"");
    m.RunShell("unmakes", "rm \"$MACHINE/drive/t\"");
    m.RunShell("harmless", "true");
    std::string err;
    const int st = m.Run({"--after", m.State().string()}, &err);
    EXPECT_EQ(WEXITSTATUS(st), 1);
    const std::string drive = (m.Drive() / "ProgramData" / "Brelanto" / "ProgramData.xml").string();
    for (const std::string& line :
         {"changed: " + drive + " (while writes_drive ran)",
          "changed and put back: " + (m.Drive() / "t").string() + " (while makes, unmakes ran)",
          "created: " + (m.Home() / ".config" / "nuevo").string() + " (while writes_home ran)",
          "removed: " + (m.Home() / ".config" / "b").string() + " (while writes_home ran)"})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    EXPECT_EQ(err.find("harmless"), std::string::npos) << err;
}

TEST(Launcher, EndsAsItsProgramEndedAndLeavesNothingOfItRunning) {
    Machine m;
    const fs::path pidFile = m.dir / "pid";
    const std::string pid = pidFile.string();
    struct Case {
        std::string script;
        bool signaled;
        int code;
    } cases[] = {
        {"exit 7", false, 7},
        {"sleep 300 & echo $! > " + pid + "; exit 0", false, 0},
        {"sleep 300 & echo $! > " + pid + "; kill -9 $$", true, SIGKILL},
        {"(setsid sleep 300 & echo $! > " + pid + "); kill -SEGV $$", true, SIGSEGV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        fs::remove(pidFile);
        const std::string script = c.script;
        const int st = m.RunShell("ends", script);
        EXPECT_EQ(WIFSIGNALED(st), c.signaled);
        EXPECT_EQ(c.signaled ? WTERMSIG(st) : WEXITSTATUS(st), c.code);
        if (fs::exists(pidFile)) {
            const std::string left = ReadFile(pidFile).substr(0, ReadFile(pidFile).find('\n'));
            EXPECT_FALSE(fs::exists("/proc/" + left)) << "process " << left << " still runs";
        }
    }
}
