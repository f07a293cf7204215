// brl-test-launcher, which every test program runs through: its program gets folders of
// its own, nothing it started outlives it, it ends as its program ended, and what the
// program changed of the machine's system drive and home is named at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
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
    // The embedded engine's lock files of the runs: those the tests kill with SIGKILL share
    // none with the build's other test programs.
    fs::path EngineLocks() const { return dir / "fblock"; }
    Machine() {
        fs::create_directories(EngineLocks());
        fs::create_directories(Drive() / "ProgramData" / "Brelanto");
        WriteFile(Drive() / "ProgramData" / "Brelanto" / "ProgramData.xml", "<Configuracion/>\n");
        fs::create_directories(Home() / ".config");
    }
    // Runs the launcher with `args` on this machine; the raw wait status, its errors in `err`.
    int Run(const std::vector<std::string>& args, std::string* err = nullptr, bool ownPidNamespace = false,
            const std::string& errName = "launcher.err") const {
        int status = 0;
        waitpid(Start(args, ownPidNamespace, errName), &status, 0);
        if (err) *err = ReadFile(dir / errName);
        return status;
    }
    // Starts the launcher with `args` on this machine, its errors to `errName`; with
    // `ownPidNamespace` in a PID namespace of its own (unshare -p, as root).
    pid_t Start(const std::vector<std::string>& args, bool ownPidNamespace = false,
                const std::string& errName = "launcher.err") const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            if (kv.rfind("SystemDrive=", 0) && kv.rfind("SYSTEMDRIVE=", 0) && kv.rfind("HOME=", 0) &&
                kv.rfind("FIREBIRD_LOCK=", 0))
                env.push_back(kv);
        }
        env.push_back("FIREBIRD_LOCK=" + EngineLocks().string());
        env.push_back("SystemDrive=" + Drive().string());
        env.push_back("HOME=" + Home().string());
        env.push_back("MACHINE=" + dir.path().string());
        const std::string program = Launcher().string();
        std::vector<std::string> unshare = {"/usr/bin/unshare", "-p", "-f", "--mount-proc", program};
        std::vector<char*> argv, envp;
        if (ownPidNamespace)
            for (const auto& a : unshare) argv.push_back(const_cast<char*>(a.c_str()));
        else
            argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const fs::path errFile = dir / errName;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, (dir / (errName + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        return pid;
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

// A program that ends well but leaves a process running fails, the process named; one that
// failed keeps its own end. Nothing of it runs afterwards either way.
TEST(Launcher, EndsAsItsProgramEndedAndLeavesNothingOfItRunning) {
    Machine m;
    const fs::path pidFile = m.dir / "pid";
    const std::string pid = pidFile.string();
    struct Case {
        std::string script;
        bool signaled;
        int code;
        bool leaves;  // a process outlives the program
    } cases[] = {
        {"exit 7", false, 7, false},
        {"sleep 300 & echo $! > " + pid + "; exit 0", false, 1, true},
        {"sleep 300 & echo $! > " + pid + "; exit 3", false, 3, true},
        {"sleep 300 & echo $! > " + pid + "; kill -9 $$", true, SIGKILL, true},
        {"(setsid sleep 300 & echo $! > " + pid + "); kill -SEGV $$", true, SIGSEGV, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        fs::remove(pidFile);
        std::string err;
        const int st = m.RunShell("ends", c.script, &err);
        EXPECT_EQ(WIFSIGNALED(st), c.signaled);
        EXPECT_EQ(c.signaled ? WTERMSIG(st) : WEXITSTATUS(st), c.code);
        if (!c.leaves) {
            EXPECT_EQ(err.find("left"), std::string::npos) << err;
            continue;
        }
        ASSERT_TRUE(fs::exists(pidFile));
        const std::string left = ReadFile(pidFile).substr(0, ReadFile(pidFile).find('\n'));
        EXPECT_FALSE(fs::exists("/proc/" + left)) << "process " << left << " still runs";
        EXPECT_NE(err.find("brl-test-launcher: ends left process " + left + " running (sleep 300 ); killed\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("brl-test-launcher: ends failed: it left 1 process running\n"), std::string::npos) << err;
    }
}

namespace {

std::string Raw(const fs::path& p) {
    try {
        return ReadFile(p);
    } catch (...) {
        return "";
    }
}

// The processes that work in `folder` (their environment names it), or the Firebird
// servers among them.
int WorkingIn(const fs::path& folder, bool serversOnly) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        if (e.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
        if (serversOnly && Raw(e.path() / "cmdline").rfind("/usr/sbin/firebird", 0) != 0) continue;
        if (Raw(e.path() / "environ").find(folder.string() + "/") != std::string::npos) ++n;
    }
    return n;
}

std::set<fs::path> RunFolders(const std::string& name) {
    std::set<fs::path> r;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        if (e.path().filename().string().rfind("brl-" + name + "-", 0) == 0) r.insert(e.path());
    return r;
}

// The folder of a new run `name` under the temporary folder (not one of `earlier`), once
// its launcher and guardian have written their lines; empty when none comes within 20 s.
fs::path RunFolder(const std::string& name, const std::set<fs::path>& earlier, std::vector<pid_t>* owners) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& e : RunFolders(name)) {
            if (earlier.count(e)) continue;
            std::istringstream in(Raw(e / ".brl-launcher"));
            owners->clear();
            for (std::string pid, start; in >> pid >> start;) owners->push_back(std::atoi(pid.c_str()));
            if (owners->size() == 2) return e;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// When the process started (clock ticks since the machine's start), as the launcher's file
// names it.
std::string StartTime(pid_t pid) {
    const std::string stat = Raw("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) rest >> field;
    return field;
}

template <class F>
bool WaitFor(F done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

// The launcher or its guardian killed with SIGKILL at moments spread over a case that
// starts the Firebird server and stops it again, over and over: none of the servers its
// program started runs a moment later, and its folder is gone.
TEST(Launcher, KilledWithSigkillLeavesNoServerOfItsProgramRunning) {
    if (access("/usr/sbin/firebird", X_OK) != 0) GTEST_SKIP() << "the Firebird server is not installed";
    Machine m;
    const std::string program = (brl::test::BinaryDir() / "tests" / "platform" / "db" / "platform_db_test").string();
    struct Kill {
        bool guardian;  // else the launcher itself
        int afterMs;    // after the run's folder is made; -1: once a server of it runs
    };
    std::vector<Kill> kills;
    for (int ms = 0; ms < 3200; ms += 400) kills.push_back({false, ms});
    for (int ms : {300, 1300, 2300}) kills.push_back({true, ms});
    // On a loaded machine no fixed moment may meet a server: these two wait for one.
    kills.push_back({false, -1});
    kills.push_back({true, -1});
    // One whole run first: the database it copies is built once per build folder, and a
    // run killed while building it would leave it to the next, so that no moment met a server.
    std::string err;
    const int first = m.Run({"--run", m.State().string(), "fbfirst", program, "--gtest_filter=FbServerLogin.*"}, &err);
    ASSERT_TRUE(WIFEXITED(first) && WEXITSTATUS(first) == 0) << err;
    int withServer = 0;
    for (const auto& k : kills) {
        SCOPED_TRACE((k.guardian ? "guardian " : "launcher ") +
                     (k.afterMs < 0 ? std::string("once a server runs") : "after " + std::to_string(k.afterMs) + " ms"));
        const auto earlier = RunFolders("fbkill");
        const pid_t launcher = m.Start({"--run", m.State().string(), "fbkill", program,
                                        "--gtest_filter=FbServerLogin.*", "--gtest_repeat=-1"});
        std::vector<pid_t> owners;
        const fs::path folder = RunFolder("fbkill", earlier, &owners);
        if (folder.empty()) {
            kill(launcher, SIGTERM);
            waitpid(launcher, nullptr, 0);
        }
        ASSERT_FALSE(folder.empty());
        if (k.afterMs >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(k.afterMs));
        else
            EXPECT_TRUE(WaitFor([&] { return WorkingIn(folder, true) > 0; }, std::chrono::seconds(60)));
        if (WorkingIn(folder, true) > 0) ++withServer;
        ASSERT_EQ(kill(k.guardian ? owners[1] : launcher, SIGKILL), 0);
        int st = 0;
        ASSERT_EQ(waitpid(launcher, &st, 0), launcher);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;
        // Every process of the run ends: servers, the programs that make their databases, and
        // the test program that starts them again.
        EXPECT_TRUE(WaitFor([&] { return WorkingIn(folder, false) == 0; }))
            << WorkingIn(folder, false) << " processes run, " << WorkingIn(folder, true) << " servers";
        EXPECT_TRUE(WaitFor([&] { return !fs::exists(folder); })) << folder;
    }
    // Some of the moments found a server running (the others its start or its stop).
    EXPECT_GT(withServer, 0);
}

// A run whose launcher and guardian were both killed: the next run's start kills what
// that launcher started (its environment names the folder) and removes the folder; a
// process that merely works in it and reads from it is left; a folder whose launcher
// lives (it holds the folder's lock, whatever process ids its file names) stays, and so
// does one whose file names a live process (a launcher that takes no lock).
TEST(Launcher, TheNextStartEndsWhatAKilledRunLeft) {
    Machine m;
    auto folder = [](const std::string& name) {
        std::string tmpl = (fs::temp_directory_path() / ("brl-" + name + "-XXXXXX")).string();
        EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
        return fs::path(tmpl);
    };
    const fs::path stale = folder("stale"), live = folder("live"), unlocked = folder("unlocked");
    // A process id that names no process: one that ended and was reaped. Nobody holds the
    // killed run's lock.
    const pid_t ended = brl::test::StartChild({"/bin/true"}, {}, m.dir / "true.log");
    waitpid(ended, nullptr, 0);
    WriteFile(stale / ".brl-launcher", std::to_string(ended) + " 1\n");
    // The live one names a process that is not the one with that id now; this process
    // holds its lock.
    WriteFile(live / ".brl-launcher", "1 1\n");
    const int lock = open((live / ".brl-launcher").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    WriteFile(unlocked / ".brl-launcher", std::to_string(getpid()) + " " + StartTime(getpid()) + "\n");
    // Left as they are: a folder others may write in, one of another user, and one whose
    // launcher (of a build that takes no lock) is still writing its line.
    const fs::path shared = folder("shared"), foreign = folder("foreign"), writing = folder("writing");
    for (const auto& f : {shared, foreign}) WriteFile(f / ".brl-launcher", std::to_string(ended) + " 1\n");
    WriteFile(writing / ".brl-launcher", "");
    chmod(shared.c_str(), 0777);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    }
    fs::create_directories(stale / "tmp");
    WriteFile(stale / "tmp" / "log", "what the killed run wrote\n");
    const pid_t left = brl::test::StartChild({"/bin/sleep", "300"}, {"TMPDIR=" + (stale / "tmp").string()},
                                             m.dir / "sleep.log");
    // Someone looking at what the run left: a shell gone into the folder, reading a file
    // there (its working folder, its command line and its PWD name the folder).
    const pid_t looker = brl::test::StartChild({"/bin/sh", "-c", "cd \"$0\" && exec tail -f tmp/log", stale.string()},
                                               {}, m.dir / "tail.log");
    ASSERT_TRUE(WaitFor([&] { return Raw("/proc/" + std::to_string(looker) + "/cmdline").rfind("tail", 0) == 0; }));
    std::string err;
    const int st = m.RunShell("next", "true", &err);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live / ".brl-launcher"));
    EXPECT_TRUE(fs::exists(unlocked / ".brl-launcher"));
    EXPECT_TRUE(fs::exists(shared / ".brl-launcher"));
    if (root) {
        EXPECT_TRUE(fs::exists(foreign / ".brl-launcher"));
    }
    EXPECT_TRUE(fs::exists(writing / ".brl-launcher"));
    int leftSt = 0;
    EXPECT_TRUE(WaitFor([&] { return waitpid(left, &leftSt, WNOHANG) == left; })) << err;
    EXPECT_TRUE(WIFSIGNALED(leftSt) && WTERMSIG(leftSt) == SIGKILL) << leftSt;
    EXPECT_NE(err.find("process " + std::to_string(left) + " (/bin/sleep 300 ) of an earlier run in " + stale.string()),
              std::string::npos)
        << err;
    EXPECT_EQ(waitpid(looker, nullptr, WNOHANG), 0) << "the process reading from the folder was ended\n" << err;
    EXPECT_EQ(err.find("tail"), std::string::npos) << err;
    for (const pid_t p : {left, looker})
        if (waitpid(p, nullptr, WNOHANG) == 0) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
    close(lock);
    for (const auto& f : {unlocked, live, stale, shared, foreign, writing}) fs::remove_all(f);
}

// Two runs sharing the temporary folder, one of them in a PID namespace of its own, where
// the process ids of the other mean nothing (and the other sees other ids for it): the
// run that starts second finds the first one's folder live and leaves it and its
// processes alone, whichever of the two is inside.
TEST(Launcher, ARunInAnotherPidNamespaceIsLeftAlone) {
    Machine m;
    std::string err;
    const int can = m.Run({"--run", m.State().string(), "nsprobe", "/bin/true"}, &err, true);
    if (geteuid() != 0 || !WIFEXITED(can) || WEXITSTATUS(can) != 0)
        GTEST_SKIP() << "no PID namespace of its own here (it needs root and unshare): " << err;
    for (const bool insideFirst : {true, false}) {
        SCOPED_TRACE(insideFirst ? "the waiting run inside the namespace" : "the waiting run outside it");
        const fs::path go = m.dir / "go";
        fs::remove(go);
        const auto earlier = RunFolders("nswait");
        const pid_t waiting =
            m.Start({"--run", m.State().string(), "nswait", "/bin/sh", "-c",
                     "echo running > \"$MACHINE/nswait.mark\"; while [ ! -e \"$MACHINE/go\" ]; do sleep 0.05; done"},
                    insideFirst, "nswait.err");
        std::vector<pid_t> owners;
        const fs::path folder = RunFolder("nswait", earlier, &owners);
        const bool started = !folder.empty() && WaitFor([&] { return fs::exists(m.dir / "nswait.mark"); });
        if (started) {
            const int st = m.Run({"--run", m.State().string(), "nsnext", "/bin/true"}, &err, !insideFirst);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st << "\n" << err;
            EXPECT_EQ(err.find("earlier run"), std::string::npos) << err;
            EXPECT_TRUE(fs::exists(folder / ".brl-launcher")) << folder;
        }
        WriteFile(go, "");
        int st = 0;
        ASSERT_EQ(waitpid(waiting, &st, 0), waiting);
        EXPECT_TRUE(started);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st << "\n" << ReadFile(m.dir / "nswait.err");
        fs::remove(m.dir / "nswait.mark");
    }
}

// The whole home is compared, not only its settings folders: a rewrite anywhere is named,
// with the program that ran when it was made; the compiler cache is left out.
TEST(Launcher, TheEndCheckSeesTheWholeHome) {
    Machine m;
    WriteFile(m.Home() / ".profile", "PATH=$PATH\n");
    fs::create_directories(m.Home() / ".ssh");
    WriteFile(m.Home() / ".ssh" / "known_hosts", "a ssh-ed25519 AAAA\n");
    fs::create_directories(m.Home() / ".cache" / "ccache");
    WriteFile(m.Home() / ".cache" / "ccache" / "stats", "1\n");
    ASSERT_EQ(m.Run({"--before", m.State().string()}), 0);
    m.RunShell("writes_profile", "echo 'PATH=/x' > \"$MACHINE/home/.profile\"");
    m.RunShell("writes_ssh", "echo 'b ssh-ed25519 BBBB' > \"$MACHINE/home/.ssh/known_hosts\"");
    WriteFile(m.Home() / ".cache" / "ccache" / "stats", "22\n");
    std::string err;
    EXPECT_EQ(WEXITSTATUS(m.Run({"--after", m.State().string()}, &err)), 1) << err;
    EXPECT_NE(err.find("changed: " + (m.Home() / ".profile").string() + " (while writes_profile ran)"),
              std::string::npos)
        << err;
    // Named with the programs that ran when its time was set (the one before may end within
    // the clock tick of the files' times).
    const std::string ssh = "changed: " + (m.Home() / ".ssh" / "known_hosts").string() + " (while ";
    const auto at = err.find(ssh);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_NE(err.substr(at, err.find('\n', at) - at).find("writes_ssh"), std::string::npos) << err;
    EXPECT_EQ(err.find("ccache"), std::string::npos) << err;
}
