// Runs one test program with a machine of its own, and keeps the real one as it was.
//
//   brl-test-launcher --run STATE NAME PROGRAM [ARG...]
//     Gives PROGRAM a fresh folder for the system drive (SystemDrive, SYSTEMDRIVE), the
//     home and its settings folders (HOME, XDG_*) and temporary files (TMPDIR), removed
//     afterwards; ends every process PROGRAM left behind, however it ended; and records
//     in STATE/changes/NAME.txt what of the machine's system drive and home changed
//     while it ran. Ends as PROGRAM ended, or with 1 when PROGRAM ended with 0 but left a
//     process running.
//   brl-test-launcher --before STATE    records the machine's state in STATE
//   brl-test-launcher --after STATE     fails, naming what changed and the programs that
//                                       ran while it did, when the state is not as recorded
// The system drive is compared by content, the home by every file's size and time (what
// a folder holds: created and removed), but the compiler cache and the checkout itself.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// What the tests must leave alone: the system drive the programs fall back on and the
// user's home, as this process (ctest's environment) sees them.
struct Watched {
    fs::path drive, home;
    std::set<std::string> skip;  // what of the home is not compared
};

fs::path Clean(const fs::path& p) {
    fs::path c = p.lexically_normal();
    if (c.has_relative_path() && !c.has_filename()) c = c.parent_path();  // no trailing "/"
    return c;
}

// The build folder is STATE's grandparent (build/Testing/machine).
Watched MachineFolders(const fs::path& stateDir) {
    Watched w;
    std::string d = Env("SystemDrive");
    if (d.empty()) d = Env("SYSTEMDRIVE");
    w.drive = d.empty() ? "/var/lib/brelanto" : d;
    w.home = Env("HOME");
    if (w.home.empty() || w.home == "/") return w;
    w.home = Clean(w.home);
    // The compiler cache (its folder and its settings, by ccache's old and new layouts),
    // which the builds running beside the tests keep writing, and the checkout and build
    // folder when they are inside the home.
    for (const char* c : {".cache/ccache", ".config/ccache", ".ccache"}) w.skip.insert(Clean(w.home / c).string());
    w.skip.insert(Clean(BRL_SOURCE_DIR).string());
    w.skip.insert(Clean(stateDir / ".." / "..").string());
    return w;
}

std::string ContentDigest(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return "unreadable";
    // FNV-1a 64: enough to tell a rewritten file from the same bytes.
    unsigned long long h = 1469598103934665603ull;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            h ^= static_cast<unsigned char>(buf[i]);
            h *= 1099511628211ull;
        }
        if (!in) break;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", h);
    return out;
}

using State = std::map<std::string, std::string>;  // path -> what it is

// One entry: type, mode and, for a file, size and time; with `deep` a file's content too and
// a folder's time (a home's folders change with the user's own work, and its caches may be
// large).
void Note(State& s, const fs::path& p, bool deep) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return;
    std::ostringstream d;
    d << std::oct << (st.st_mode & 07777) << std::dec << ' ' << st.st_uid << ':' << st.st_gid;
    if (S_ISREG(st.st_mode)) {
        d << " file " << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
        if (deep) d << ' ' << ContentDigest(p);
    } else if (S_ISDIR(st.st_mode)) {
        d << " folder";
        if (deep) d << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
    } else if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        d << " link " << fs::read_symlink(p, ec).string();
    } else {
        d << " other";
    }
    s[p.string()] = d.str();
}

// Everything under `root`, but the folders in `skip` (full paths) and what they hold.
void NoteTree(State& s, const fs::path& root, bool deep, const std::set<std::string>& skip = {}) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return;
    Note(s, root, deep);
    if (!fs::is_directory(fs::symlink_status(root, ec))) return;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!skip.empty() && it->is_directory(ec) && !it->is_symlink(ec) && skip.count(it->path().string())) {
            it.disable_recursion_pending();
            continue;
        }
        Note(s, it->path(), deep);
    }
}

// `whole`: every file of the home; else (each test program's own record, which runs
// often) the home's own entries and what its settings folders hold.
State Snapshot(const Watched& w, bool whole) {
    State s;
    NoteTree(s, w.drive, true);
    if (w.home.empty() || w.home == "/") return s;
    if (whole) {
        NoteTree(s, w.home, false, w.skip);
        return s;
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(w.home, fs::directory_options::skip_permission_denied, ec))
        if (!w.skip.count(e.path().string())) Note(s, e.path(), false);
    for (const char* sub : {".config", ".cache", ".local"})
        if (!w.skip.count((w.home / sub).string())) NoteTree(s, w.home / sub, false, w.skip);
    return s;
}

void Save(const State& s, const fs::path& file) {
    std::ofstream out(file, std::ios::trunc);
    for (const auto& [p, d] : s) out << p << '\t' << d << '\n';
}

State Load(const fs::path& file) {
    State s;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        auto tab = line.find('\t');
        if (tab != std::string::npos) s[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return s;
}

// "created", "removed" or "changed" per path that differs.
std::map<std::string, std::string> Differences(const State& before, const State& after) {
    std::map<std::string, std::string> r;
    for (const auto& [p, d] : before) {
        auto it = after.find(p);
        if (it == after.end())
            r[p] = "removed";
        else if (it->second != d)
            r[p] = "changed";
    }
    for (const auto& [p, d] : after)
        if (!before.count(p)) r[p] = "created";
    return r;
}

volatile sig_atomic_t child = 0;

void Forward(int sig) {
    if (child > 0) kill(child, sig);
}

// The processes whose parent is this one (the test program's orphans come here).
std::vector<pid_t> Children() {
    std::vector<pid_t> r;
    const std::string self = std::to_string(getpid());
    DIR* d = opendir("/proc");
    if (!d) return r;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string stat;
        std::getline(f, stat);
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (parent == self) r.push_back(std::atoi(e->d_name));
    }
    closedir(d);
    return r;
}

std::string ReadAll(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string CommandLine(pid_t pid) {
    std::string c = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& ch : c)
        if (ch == '\0') ch = ' ';
    return c;
}

// When the process started (in clock ticks since the machine's start), "" when there is none:
// with its id, it names one process even after the id is reused.
std::string StartTime(pid_t pid) {
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return "";
    std::istringstream rest(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
    }
    return field;
}

void Reap() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// The guardian learns that the launcher is gone by SIGUSR1, kept blocked and so pending.
bool LauncherGone() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGUSR1) == 1;
}

// Kills at once every process left under this one; those they started come here as they die.
void KillAll() {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        Reap();
        const auto left = Children();
        if (left.empty()) return;
        for (pid_t p : left) kill(p, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Ends what the test program left running (and what those leave in turn): a few seconds
// for those a parent-death signal is ending, then SIGKILL. How many were still running
// then, each named on the standard error.
int EndLeftovers(const std::string& name) {
    const auto start = std::chrono::steady_clock::now();
    std::set<std::pair<pid_t, std::string>> named;  // id and start: one process even after its id is reused
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        Reap();
        if (LauncherGone()) {
            KillAll();
            break;
        }
        const auto left = Children();
        if (left.empty()) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) {
            for (pid_t p : left) {
                const std::string command = CommandLine(p);
                if (named.insert({p, StartTime(p)}).second)
                    std::cerr << "brl-test-launcher: " << name << " left process " << p << " running (" << command
                              << "); killed\n";
                kill(p, SIGKILL);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return static_cast<int>(named.size());
}

fs::path TempBase() {
    const std::string base = Env("TMPDIR");
    return base.empty() ? "/tmp" : base;
}

// In each launcher's folder: a file that the launcher holds locked (flock) while it or its
// guardian lives, which share the open file; it also names them, one line "pid start"
// each. A folder whose file nobody holds locked, and none of whose named processes lives,
// is stale. Unlike a process id, a lock means the same in every PID namespace: a launcher
// started in one of its own (unshare -p) shares the temporary folder with those outside
// it, which see other ids. (The names keep the folders of a launcher that takes no lock,
// an older build's, while it lives.)
constexpr const char* kOwners = ".brl-launcher";
// Where the file is made and locked before it takes its name, so that no launcher ever
// finds it unlocked.
constexpr const char* kOwnersNew = ".brl-launcher.new";

void AddOwner(const fs::path& own) {
    std::ofstream(own / kOwners, std::ios::app) << getpid() << ' ' << StartTime(getpid()) << '\n';
}

// Locks the folder's file for this launcher (and its guardian, which inherits it); not
// passed to the program.
void LockFolder(const fs::path& own) {
    const fs::path made = own / kOwnersNew;
    const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || rename(made.c_str(), (own / kOwners).c_str()) != 0) {
        std::perror("brl-test-launcher: the lock of its folder");
        std::exit(2);
    }
    // Kept open (never closed) for as long as the process lives.
}

// Whether nobody holds the folder's lock; then the caller holds it, in `fd`, until it closes it.
bool Unlocked(const fs::path& file, int* fd) {
    struct stat st {};
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (*fd < 0) return false;
    if (flock(*fd, LOCK_EX | LOCK_NB) == 0) return true;
    close(*fd);
    *fd = -1;
    return false;
}

// Whether a process named in the file lives (its id with the same start).
bool NamesALiveProcess(const fs::path& owners) {
    std::ifstream in(owners);
    for (std::string pid, start; in >> pid >> start;)
        if (StartTime(std::atoi(pid.c_str())) == start) return true;
    return false;
}

// A folder of a launcher none of whose processes lives any more (its lock is free), or
// one that was killed before its lock took its name a minute ago or more. `fd` holds the
// lock for the sweep.
bool Stale(const fs::path& folder, int* fd) {
    *fd = -1;
    struct stat st {};
    // Only a folder of this user's own that nobody else may change is swept.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022))
        return false;
    if (Unlocked(folder / kOwners, fd)) {
        // An empty file of a minute or less: a launcher that takes no lock still writing its line.
        const bool escribiendo = lstat((folder / kOwners).c_str(), &st) == 0 && st.st_size == 0 &&
                                 time(nullptr) - st.st_mtime <= 60;
        if (!escribiendo && !NamesALiveProcess(folder / kOwners)) return true;
        close(*fd);
        *fd = -1;
        return false;
    }
    if (lstat((folder / kOwners).c_str(), &st) == 0) return false;
    if (lstat((folder / kOwnersNew).c_str(), &st) != 0 || time(nullptr) - st.st_mtime <= 60) return false;
    return Unlocked(folder / kOwnersNew, fd);
}

// The variables a launcher points into its folder: a process whose environment has one of
// them in `folder` was started by a launcher of that folder, or by what it started.
constexpr const char* kOwnVariables[] = {"SystemDrive", "SYSTEMDRIVE", "HOME", "TMPDIR", "TEMP", "TMP",
                                         "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                         "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

// Whether the process was started by the launcher of `folder`. One that merely works there
// or reads from it (a shell, `less`, `tail -f` of someone looking at what a killed run left)
// is none of its own.
bool StartedFor(pid_t pid, const std::string& folder) {
    std::string text = ReadAll("/proc/" + std::to_string(pid) + "/environ");
    std::istringstream vars(text);
    for (std::string kv; std::getline(vars, kv, '\0');) {
        const auto eq = kv.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = kv.substr(0, eq), value = kv.substr(eq + 1);
        for (const char* own : kOwnVariables)
            if (name == own && (value == folder || value.rfind(folder + "/", 0) == 0)) return true;
    }
    return false;
}

// The folders of launchers killed together with their guardian: the processes they
// started are killed, and once those are gone the folders are removed.
void SweepStale(const fs::path& base) {
    std::error_code ec;
    std::vector<fs::path> stale;
    std::vector<int> locks;  // held until the folders are gone: no other launcher sweeps them meanwhile
    for (const auto& e : fs::directory_iterator(base, ec)) {
        std::error_code ec2;
        int fd = -1;
        if (e.path().filename().string().rfind("brl-", 0) == 0 && e.is_directory(ec2) && !e.is_symlink(ec2) &&
            Stale(e.path(), &fd)) {
            stale.push_back(e.path());
            locks.push_back(fd);
        }
    }
    if (stale.empty()) return;
    // Rounds until none is found: what a dying process started may appear meanwhile.
    std::set<std::pair<pid_t, std::string>> killed;
    const auto start = std::chrono::steady_clock::now();
    for (bool found = true; found && std::chrono::steady_clock::now() - start < std::chrono::seconds(10);) {
        found = false;
        DIR* d = opendir("/proc");
        if (!d) break;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            const pid_t pid = std::atoi(e->d_name);
            if (pid == getpid()) continue;
            for (const auto& f : stale)
                if (StartedFor(pid, f.string())) {
                    found = true;
                    if (killed.insert({pid, StartTime(pid)}).second)
                        std::cerr << "brl-test-launcher: process " << pid << " (" << CommandLine(pid)
                                  << ") of an earlier run in " << f.string() << " still ran; killed\n";
                    kill(pid, SIGKILL);
                    break;
                }
        }
        closedir(d);
        if (found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const auto& f : stale) fs::remove_all(f, ec);
    for (const int fd : locks) close(fd);
}

fs::path MakeOwnFolder(const std::string& name) {
    std::string tmpl = (TempBase() / ("brl-" + name + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("brl-test-launcher: mkdtemp");
        std::exit(2);
    }
    LockFolder(tmpl);
    AddOwner(tmpl);
    return tmpl;
}

void PointAt(const char* var, const fs::path& p, mode_t mode = 0755) {
    fs::create_directories(p);
    chmod(p.c_str(), mode);
    setenv(var, p.c_str(), 1);
}

// Ends as a process that ended with `status`.
int EndAs(int status) {
    if (WIFSIGNALED(status)) {
        // End the same way, so that ctest names the signal; no core file of this one.
        const int sig = WTERMSIG(status);
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        signal(sig, SIG_DFL);
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, sig);
        sigprocmask(SIG_UNBLOCK, &s, nullptr);
        kill(getpid(), sig);
        return 128 + sig;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The guardian: runs the program in the folder and ends what it left. SIGUSR1 (blocked)
// comes when the launcher is gone: then it kills them all at once and removes the folder.
int Guard(const fs::path& stateDir, const std::string& name, const fs::path& own, char** argv, const sigset_t& mask) {
    const Watched w = MachineFolders(stateDir);
    const State before = Snapshot(w, false);
    const double started = Now();

    // Open to the other users, as /tmp is: tests run programs as another user.
    chmod(own.c_str(), 0755);
    PointAt("SystemDrive", own / "drive");
    PointAt("SYSTEMDRIVE", own / "drive");
    PointAt("HOME", own / "home");
    PointAt("XDG_CONFIG_HOME", own / "home/.config");
    PointAt("XDG_CACHE_HOME", own / "home/.cache");
    PointAt("XDG_DATA_HOME", own / "home/.local/share");
    PointAt("XDG_STATE_HOME", own / "home/.local/state");
    PointAt("XDG_RUNTIME_DIR", own / "run", 0700);
    PointAt("TMPDIR", own / "tmp", 01777);
    if (!Env("TEMP").empty()) setenv("TEMP", (own / "tmp").c_str(), 1);
    if (!Env("TMP").empty()) setenv("TMP", (own / "tmp").c_str(), 1);

    // Orphans of the test program become this process's children, so none outlives it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t self = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("brl-test-launcher: fork");
        return 2;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != self) _exit(127);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    child = pid;
    // Reaps the orphans too as they end: a dead process left a zombie still counts as
    // alive to whoever checks it (the database engine's lock owners, for one).
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGCHLD);
    sigaddset(&wake, SIGUSR1);
    int status = 0;
    bool gone = false;
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(-1, &st, WNOHANG);
        if (r == pid) {
            status = st;
            break;
        }
        if (r > 0) continue;
        if (r < 0 && errno != EINTR) break;
        if ((gone = LauncherGone())) break;
        siginfo_t info{};
        if (sigwaitinfo(&wake, &info) == SIGUSR1) {
            gone = true;
            break;
        }
    }
    child = 0;
    std::error_code ec;
    if (gone || LauncherGone()) {
        signal(SIGPIPE, SIG_IGN);  // whoever read the launcher's output may be gone too
        KillAll();
        fs::remove_all(own, ec);
        return 1;
    }
    const int left = EndLeftovers(name);
    fs::remove_all(own, ec);

    const auto changed = Differences(before, Snapshot(w, false));
    fs::create_directories(stateDir / "changes", ec);
    if (!changed.empty()) {
        std::ofstream out(stateDir / "changes" / (name + ".txt"), std::ios::app);
        for (const auto& [p, how] : changed) out << how << '\t' << p << '\n';
    }
    // When it ran, for the end check to name it with what changed meanwhile.
    std::ofstream(stateDir / "changes" / (name + ".when"), std::ios::app)
        << std::fixed << started << ' ' << Now() << '\n';
    // A program that left processes running fails, whatever it said of itself.
    if (left > 0) {
        std::cerr << "brl-test-launcher: " << name << " failed: it left " << left
                  << (left == 1 ? " process" : " processes") << " running\n";
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;
    }
    return EndAs(status);
}

// The launcher runs the program under a guardian, both subreapers: whichever of the two
// is killed, the other kills what the program left and removes the folder; when both
// are, the next launcher's start does.
int Run(const fs::path& stateDir, const std::string& name, char** argv) {
    SweepStale(TempBase());
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const fs::path own = MakeOwnFolder(name);

    struct sigaction sa {};
    sa.sa_handler = Forward;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);

    sigset_t mask, guarded;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    guarded = mask;
    sigaddset(&guarded, SIGUSR1);
    sigaddset(&guarded, SIGCHLD);
    const pid_t self = getpid();
    const pid_t guardian = fork();
    if (guardian < 0) {
        std::perror("brl-test-launcher: fork");
        return 2;
    }
    if (guardian == 0) {
        sigprocmask(SIG_SETMASK, &guarded, nullptr);
        prctl(PR_SET_PDEATHSIG, SIGUSR1);
        if (getppid() != self) kill(getpid(), SIGUSR1);
        AddOwner(own);
        std::exit(Guard(stateDir, name, own, argv, mask));
    }
    child = guardian;
    int status = 0;
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(-1, &st, 0);
        if (r == guardian) {
            status = st;
            break;
        }
        if (r < 0 && errno != EINTR) break;
    }
    child = 0;
    // The guardian was killed: what it left came here.
    if (!Children().empty()) {
        std::cerr << "brl-test-launcher: " << name << " ended without its guardian; what it left is killed\n";
        KillAll();
    }
    std::error_code ec;
    fs::remove_all(own, ec);
    return EndAs(status);
}

int Before(const fs::path& stateDir) {
    std::error_code ec;
    fs::remove_all(stateDir, ec);
    fs::create_directories(stateDir / "changes");
    const Watched w = MachineFolders(stateDir);
    Save(Snapshot(w, true), stateDir / "before.txt");
    std::cout << "the tests must leave " << w.drive.string() << " and " << w.home.string() << " as they are now\n";
    return 0;
}

// When a path last changed: its time, or for one removed its folder's.
double ChangedAt(const fs::path& p, const std::string& how) {
    struct stat st {};
    const fs::path at = how == "removed" ? p.parent_path() : p;
    if (lstat(at.c_str(), &st) != 0) return -1;
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

int After(const fs::path& stateDir) {
    if (!fs::exists(stateDir / "before.txt")) {
        std::cerr << "no state recorded before the tests in " << stateDir << "\n";
        return 1;
    }
    const auto changed = Differences(Load(stateDir / "before.txt"), Snapshot(MachineFolders(stateDir), true));
    // Who saw each path change while it ran, and when each ran.
    std::map<std::string, std::set<std::string>> seenBy;
    std::vector<std::tuple<double, double, std::string>> ran;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(stateDir / "changes", ec)) {
        std::ifstream in(e.path());
        const std::string program = e.path().stem().string();
        if (e.path().extension() == ".when") {
            for (double from, to; in >> from >> to;) ran.emplace_back(from, to, program);
            continue;
        }
        std::string line;
        while (std::getline(in, line)) {
            auto tab = line.find('\t');
            if (tab != std::string::npos) seenBy[line.substr(tab + 1)].insert(program);
        }
    }
    // What each program's own record does not watch: the programs that ran when it changed.
    for (const auto& [p, how] : changed) {
        if (seenBy.count(p)) continue;
        const double t = ChangedAt(p, how);
        for (const auto& [from, to, program] : ran)
            if (t >= from - 0.02 && t <= to) seenBy[p].insert(program);  // files' times lag a clock tick
    }
    if (changed.empty() && seenBy.empty()) {
        std::cout << "the machine's system drive and home are as they were before the tests\n";
        return 0;
    }
    auto programs = [&](const std::string& p) {
        auto it = seenBy.find(p);
        if (it == seenBy.end()) return std::string(" (by none of the test programs while it ran)");
        std::string r = " (while ";
        bool first = true;
        for (const auto& n : it->second) {
            r += (first ? "" : ", ") + n;
            first = false;
        }
        return r + " ran)";
    };
    std::cerr << "the tests changed the machine's system drive or home:\n";
    for (const auto& [p, how] : changed) std::cerr << "  " << how << ": " << p << programs(p) << "\n";
    for (const auto& [p, names] : seenBy)
        if (!changed.count(p)) std::cerr << "  changed and put back: " << p << programs(p) << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "--run" && argc > 4) return Run(argv[2], argv[3], argv + 4);
    if (mode == "--before" && argc == 3) return Before(argv[2]);
    if (mode == "--after" && argc == 3) return After(argv[2]);
    std::cerr << "usage: brl-test-launcher --run STATE NAME PROGRAM [ARG...] | --before STATE | --after STATE\n";
    return 2;
}
