/*
 * Starts and waits for child programs, and on top of that builds Firebird test databases with
 * isql-fb and gfix. A database is a copy of a template file named after a hash of its scripts; the
 * first request builds the template under a file lock and later ones only copy it. StartProgram
 * enters each pid with its output file and watcher in a table guarded by a mutex, and WaitProgram
 * takes the entry out to get the exit status and to report crashes and sanitizer output.
 */
#include "support/FbFixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/OlvindraServer.h"

extern char** environ;

namespace brl::test {

namespace fs = std::filesystem;

namespace {

// The programs StartProgram started and not waited for yet.
struct StartedProgram {
    std::string name;
    fs::path output;
    std::shared_ptr<WatchedChild> child;
};
// Hold StartedMutex() while using the returned map; the reference itself gives no protection.
std::map<pid_t, StartedProgram>& Started() {
    static std::map<pid_t, StartedProgram> started;
    return started;
}
std::mutex& StartedMutex() {
    static std::mutex m;
    return m;
}

// FNV-1a over the bytes, then 0xFF as an end mark, so that "ab" followed by "c" hashes differently
// from "a" followed by "bc". The unsigned product wraps by design of the hash.
std::uint64_t Fnv(std::uint64_t h, const std::string& s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    return (h ^ 0xFF) * 1099511628211ULL;
}

// Makes a single-quoted isql literal with inner quotes doubled: it's.fdb becomes 'it''s.fdb'.
std::string Quoted(const fs::path& p) {
    std::string q = "'";
    for (char c : p.string()) {
        q += c;
        if (c == '\'') q += '\'';
    }
    return q + "'";
}

int Run(const std::vector<std::string>& args, const fs::path& output) { return WaitProgram(StartProgram(args, {}, output)); }

void RunIsql(const fs::path& script, const fs::path& log) {
    int rc = Run({"isql-fb", "-q", "-b", "-ch", "UTF8", "-i", script.string()}, log);
    std::string out = ReadFile(log);
    // Either sign is enough to fail: a non-zero exit code, or the error text in the log even when
    // isql exits with 0.
    if (rc != 0 || out.find("Statement failed") != std::string::npos)
        throw std::runtime_error("isql failed on " + script.string() + ":\n" + out);
}

// Holds an exclusive flock for the object's lifetime; the constructor blocks until the holder lets
// go. Each object opens the file itself, so it also excludes other threads of this process. The
// lock file stays on disk afterwards.
class FileLock {
public:
    explicit FileLock(const fs::path& p) : fd_(open(p.c_str(), O_RDWR | O_CREAT, 0644)) {
        if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + p.string());
    }
    ~FileLock() {
        flock(fd_, LOCK_UN);
        close(fd_);
    }

private:
    int fd_;
};

// Builds (once) the template for a script set and returns its path.
fs::path Template(const std::string& kind, const std::vector<fs::path>& scripts) {
    std::uint64_t h = 1469598103934665603ULL;
    h = Fnv(h, kind);
    // File names and contents enter the hash in order, so editing, renaming or reordering a script
    // leads to a new template. The folder a script lies in does not count.
    for (const auto& s : scripts) h = Fnv(Fnv(h, s.filename().string()), ReadFile(s));
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    fs::path dir = BinaryDir() / "fbtemplates";
    fs::create_directories(dir);
    fs::path templ = dir / (kind + "-" + hex + ".fdb");
    // This check can go without the lock because the final name appears only through the rename at
    // the end, when the template is complete.
    if (fs::exists(templ)) return templ;
    // One lock per template: the suites that need other templates build theirs meanwhile.
    FileLock lock(dir / (kind + "-" + hex + ".lock"));
    // Another process may have finished the same template while this one waited for the lock.
    if (fs::exists(templ)) return templ;
    fs::path tmp = dir / (kind + "-" + hex + ".tmp.fdb");
    // An interrupted build can leave this file behind, and CREATE DATABASE fails when its target
    // exists.
    fs::remove(tmp);
    TempDir work("fbtemplate");
    // Creation has a script of its own because gfix needs an existing database and must run before
    // the build scripts.
    WriteFile(work / "create.sql", "SET SQL DIALECT 3;\nCREATE DATABASE " + Quoted(tmp) +
                                       " USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;\nCOMMIT;\n");
    std::string sql = "SET SQL DIALECT 3;\nCONNECT " + Quoted(tmp) + " USER 'SYSDBA';\n";
    for (const auto& s : scripts) sql += "INPUT " + Quoted(s) + ";\nCOMMIT;\n";
    WriteFile(work / "build.sql", sql);
    try {
        RunIsql(work / "create.sql", work / "create.log");
        // Tests need no synchronous writes; without them from the start the scripts run
        // several times faster (each commit waits for no disk).
        if (Run({"gfix", "-write", "async", "-user", "SYSDBA", tmp.string()}, work / "gfix.log") != 0)
            throw std::runtime_error("gfix failed:\n" + ReadFile(work / "gfix.log"));
        RunIsql(work / "build.sql", work / "isql.log");
    } catch (...) {
        fs::remove(tmp);
        throw;
    }
    // Both names are in the same folder, so the rename is atomic and no reader sees a half-built
    // template.
    fs::rename(tmp, templ);
    return templ;
}

}  // namespace

pid_t StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& output) {
    std::vector<char*> argv, envp;
    // The pointers borrow from args, env and sanitizers, which must stay unchanged until
    // posix_spawnp returns. args needs at least the program name.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A program built with the sanitizers runs with this run's settings of theirs
    // (suppressions, leak checking) whatever environment it is given.
    std::vector<std::string> sanitizers;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        const std::string prefix = std::string(name) + "=";
        // A setting the caller gives wins: with ASAN_OPTIONS=x in env, this process's own value is
        // not added.
        const bool given = std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        if (value && !given) sanitizers.push_back(prefix + value);
    }
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (const auto& e : sanitizers) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order, so descriptor 1 is already the output file here. Sharing one open
    // file gives both streams a common offset, and neither overwrites the other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    // With an empty env the child inherits environ, which already holds the sanitizer settings;
    // envp is passed only otherwise.
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    std::lock_guard<std::mutex> l(StartedMutex());
    Started()[pid] = {args[0], output, WatchChild(pid, args[0], CrashEnd)};
    return pid;
}

int WaitProgram(pid_t pid) {
    StartedProgram started;
    {
        // The entry is taken out under the lock and waited for after its release, so other threads
        // can start and wait for programs meanwhile.
        std::lock_guard<std::mutex> l(StartedMutex());
        auto it = Started().find(pid);
        if (it != Started().end()) {
            started = it->second;
            Started().erase(it);
        }
    }
    int status = 0;
    if (started.child) {
        while (!started.child->WaitEnd(std::chrono::hours(1), &status)) {
        }
        const std::string crash = started.child->TakeBadEnd();
        // ADD_FAILURE marks the test failed without leaving this function, so the output is still
        // searched for a report and the exit code still returned.
        if (!crash.empty()) ADD_FAILURE() << started.name << " " << crash;
    } else {
        while (waitpid(pid, &status, 0) < 0) {
        }
    }
    std::error_code ec;
    if (!started.output.empty() && fs::exists(started.output, ec)) {
        const std::string report = SanitizerReport(ReadFile(started.output));
        if (!report.empty()) ADD_FAILURE() << started.name << " left a sanitizer report:\n" << report;
    }
    // A program that exits with 3 gives 3; one ended by SIGKILL gives 128, whatever the signal
    // number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::vector<fs::path> FbScripts(const std::string& kind) {
    std::vector<fs::path> out;
    fs::path dir = SourceDir() / "db" / kind;
    if (!fs::is_directory(dir)) throw std::runtime_error("no scripts folder " + dir.string());
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".sql") out.push_back(e.path());
    // Names compare as text: 10.sql comes before 2.sql, so numbered scripts need equal widths.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return out;
}

void CreateFbDatabase(const fs::path& target, const std::string& kind, const std::vector<fs::path>& extraScripts) {
    std::vector<fs::path> scripts = FbScripts(kind);
    // Extra scripts become part of the template's hash, so each different set of them gets a
    // template of its own. Their paths are made absolute because they are written into a generated
    // script.
    for (const auto& e : extraScripts) scripts.push_back(fs::absolute(e));
    fs::path templ = Template(kind, scripts);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    fs::copy_file(templ, target, fs::copy_options::overwrite_existing);
}

// Changes the given database in place and leaves the templates alone.
void RunIsqlScript(const fs::path& database, const fs::path& script) {
    TempDir work("fbscript");
    WriteFile(work / "run.sql", "CONNECT " + Quoted(database) + " USER 'SYSDBA';\nINPUT " + Quoted(fs::absolute(script)) +
                                    ";\nCOMMIT;\n");
    RunIsql(work / "run.sql", work / "isql.log");
}

FbDatabases::FbDatabases(const std::vector<fs::path>& extraCompanyScripts, const std::string& companyName)
    : dir_("fbdb"), extra_(extraCompanyScripts), company_(dir_.path() / (companyName + ".fdb")) {
    // company_ is built from dir_, so dir_ must stay declared before it in the class.
    // CreateFbDatabase makes the System folder that the next two files need.
    CreateFbDatabase(company_, "company", extra_);
    CreateFbDatabase(Config(), "config");
    CreateFbDatabase(Metadatos(), "metadatos");
}

// Giving the first company's name here would overwrite that database with a fresh copy.
fs::path FbDatabases::CompanyCopy(const std::string& name) const {
    fs::path p = dir_.path() / (name + ".fdb");
    CreateFbDatabase(p, "company", extra_);
    return p;
}

}  // namespace brl::test
