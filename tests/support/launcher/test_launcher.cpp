// Runs one test program with a machine of its own, and keeps the real one as it was.
//
//   brl-test-launcher --run STATE NAME PROGRAM [ARG...]
//     Gives PROGRAM a fresh folder for the system drive (SystemDrive, SYSTEMDRIVE), the
//     home and its settings folders (HOME, XDG_*) and temporary files (TMPDIR), removed
//     afterwards; ends every process PROGRAM left behind, however it ended; and records
//     in STATE/changes/NAME.txt what of the machine's system drive and home changed
//     while it ran. Ends as PROGRAM ended.
//   brl-test-launcher --before STATE    records the machine's state in STATE
//   brl-test-launcher --after STATE     fails, naming what changed and the programs that
//                                       ran while it did, when the state is not as recorded
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
};

Watched MachineFolders() {
    Watched w;
    std::string d = Env("SystemDrive");
    if (d.empty()) d = Env("SYSTEMDRIVE");
    w.drive = d.empty() ? "/var/lib/brelanto" : d;
    w.home = Env("HOME");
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

// Everything under `root`, but folders named in `skip` (by name) and what they hold.
void NoteTree(State& s, const fs::path& root, bool deep, const std::set<std::string>& skip = {}) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return;
    Note(s, root, deep);
    if (!fs::is_directory(fs::symlink_status(root, ec))) return;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec) && skip.count(it->path().filename().string())) {
            it.disable_recursion_pending();
            continue;
        }
        Note(s, it->path(), deep);
    }
}

State Snapshot(const Watched& w) {
    State s;
    NoteTree(s, w.drive, true);
    if (!w.home.empty() && w.home != "/") {
        // The home's own entries (by name), and whatever its settings folders hold but
        // the compiler cache, which the builds running beside the tests keep writing.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(w.home, fs::directory_options::skip_permission_denied, ec)) {
            std::error_code ec2;
            s[e.path().string()] = e.is_directory(ec2) && !e.is_symlink(ec2) ? "folder" : "entry";
        }
        for (const char* sub : {".config", ".cache", ".local"}) NoteTree(s, w.home / sub, false, {"ccache"});
    }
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

std::string CommandLine(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string c((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    for (char& ch : c)
        if (ch == '\0') ch = ' ';
    return c;
}

// Ends what the test program left running (and what those leave in turn): a few seconds
// for those a parent-death signal is ending, then SIGKILL.
void EndLeftovers(const std::string& name) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const auto left = Children();
        if (left.empty()) return;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) {
            for (pid_t p : left) {
                std::cerr << "brl-test-launcher: " << name << " left process " << p << " running (" << CommandLine(p)
                          << "); killed\n";
                kill(p, SIGKILL);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

fs::path MakeOwnFolder(const std::string& name) {
    std::string base = Env("TMPDIR");
    if (base.empty()) base = "/tmp";
    std::string tmpl = (fs::path(base) / ("brl-" + name + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("brl-test-launcher: mkdtemp");
        std::exit(2);
    }
    return tmpl;
}

void PointAt(const char* var, const fs::path& p, mode_t mode = 0755) {
    fs::create_directories(p);
    chmod(p.c_str(), mode);
    setenv(var, p.c_str(), 1);
}

int Run(const fs::path& stateDir, const std::string& name, char** argv) {
    const Watched w = MachineFolders();
    const State before = Snapshot(w);

    // Open to the other users, as /tmp is: tests run programs as another user.
    const fs::path own = MakeOwnFolder(name);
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
    struct sigaction sa {};
    sa.sa_handler = Forward;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);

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
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    child = pid;
    // Reaps the orphans too as they end: a dead process left a zombie still counts as
    // alive to whoever checks it (the database engine's lock owners, for one).
    int status = 0;
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(-1, &st, 0);
        if (r == pid) {
            status = st;
            break;
        }
        if (r < 0 && errno != EINTR) break;
    }
    child = 0;
    EndLeftovers(name);

    std::error_code ec;
    fs::remove_all(own, ec);

    const auto changed = Differences(before, Snapshot(w));
    if (!changed.empty()) {
        fs::create_directories(stateDir / "changes", ec);
        std::ofstream out(stateDir / "changes" / (name + ".txt"), std::ios::app);
        for (const auto& [p, how] : changed) out << how << '\t' << p << '\n';
    }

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

int Before(const fs::path& stateDir) {
    std::error_code ec;
    fs::remove_all(stateDir, ec);
    fs::create_directories(stateDir / "changes");
    const Watched w = MachineFolders();
    Save(Snapshot(w), stateDir / "before.txt");
    std::cout << "the tests must leave " << w.drive.string() << " and " << w.home.string() << " as they are now\n";
    return 0;
}

int After(const fs::path& stateDir) {
    if (!fs::exists(stateDir / "before.txt")) {
        std::cerr << "no state recorded before the tests in " << stateDir << "\n";
        return 1;
    }
    const auto changed = Differences(Load(stateDir / "before.txt"), Snapshot(MachineFolders()));
    // Who saw each path change while it ran.
    std::map<std::string, std::set<std::string>> seenBy;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(stateDir / "changes", ec)) {
        std::ifstream in(e.path());
        std::string line;
        while (std::getline(in, line)) {
            auto tab = line.find('\t');
            if (tab != std::string::npos) seenBy[line.substr(tab + 1)].insert(e.path().stem().string());
        }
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
