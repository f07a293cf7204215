/*
 * Runs a Firebird server process for tests out of a temporary folder. The constructor prepares a
 * root, a configuration and a security database with a random SYSDBA password, then calls Start().
 * Start() and Stop() both go by child_: the first does nothing while it is set, the second nothing
 * while it is empty. Port, environment and folder outlive a stop, so strings from Location() hold
 * after a restart.
 */
#include "support/FbServer.h"

#include "support/ChildProcess.h"
#include "support/FbFixture.h"
#include "support/FreePort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brl::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kServer = "/usr/sbin/firebird";

std::string MakePassword() {
    static const char kChars[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device rd;
    std::string p;
    // sizeof counts the terminating NUL, hence the minus 1. The set has no quote, so the password
    // fits into an SQL literal unescaped.
    for (int i = 0; i < 16; ++i) p += kChars[rd() % (sizeof kChars - 1)];
    return p;
}

}  // namespace

bool FbServer::Available() { return access(kServer, X_OK) == 0; }

FbServer::FbServer() : dir_("fbserver"), password_(MakePassword()) {
    fs::path root = dir_.path() / "root";
    fs::path lock = dir_.path() / "lock";
    fs::path security = dir_.path() / "security3.fdb";
    fs::create_directories(lock);
    fs::create_directories(DataDir());
    if (WaitProgram(StartProgram({(SourceDir() / "scripts" / "fbroot").string(), root.string()}, {}, dir_.path() / "fbroot.log")) != 0)
        throw std::runtime_error("fbroot failed:\n" + ReadFile(dir_.path() / "fbroot.log"));
    // The configuration below names a security database one folder up, so one in the root, if
    // present, is dropped.
    fs::remove(root / "security3.fdb");
    port_ = FreeTcpPort();
    WriteFile(root / "firebird.conf", "ServerMode = Super\n"
                                      "RemoteServicePort = " + std::to_string(port_) + "\n"
                                      "RemoteBindAddress = 127.0.0.1\n"
                                      "SecurityDatabase = " + security.string() + "\n"
                                      "AuthServer = Srp\nAuthClient = Srp\nUserManager = Srp\nWireCrypt = Enabled\n");
    // Being non-empty, this replaces the inherited environment. FIREBIRD leads both isql-fb and
    // the server to the configuration just written, so it must be set before either starts.
    env_ = {"FIREBIRD=" + root.string(), "FIREBIRD_LOCK=" + lock.string(), "PATH=/usr/sbin:/usr/bin:/bin",
            "TMPDIR=" + dir_.path().string()};
    // The security database with the made-up SYSDBA password, through the embedded engine.
    fs::path sql = dir_.path() / "security.sql";
    WriteFile(sql, "CREATE DATABASE '" + security.string() + "' USER 'SYSDBA';\nCOMMIT;\n"
                   "CREATE USER SYSDBA PASSWORD '" + password_ + "';\nCOMMIT;\n");
    fs::path log = dir_.path() / "security.log";
    if (WaitProgram(StartProgram({"/usr/bin/isql-fb", "-q", "-b", "-i", sql.string()}, env_, log)) != 0)
        throw std::runtime_error("cannot create the security database:\n" + ReadFile(log));
    fs::remove(sql);
    Start();
}

void FbServer::Start() {
    // child_ stays set when the server ends by itself, so starting again after a crash takes a
    // Stop() first.
    if (child_) return;
    const pid_t pid = StartChild({kServer}, env_, dir_.path() / "server.log");
    // Reaped the moment it ends: a crash fails the running test at once, named.
    child_ = WatchChild(pid, "the Firebird server (port " + std::to_string(port_) + ")", CrashEnd);
    // Up to 200 rounds of 50 ms, about 10 s. WaitEnd is both the pause and the check for a server
    // that ended early.
    for (int i = 0; i < 200 && !PortListening(port_); ++i) {
        if (child_->WaitEnd(std::chrono::milliseconds(50))) {
            child_.reset();
            throw std::runtime_error("the Firebird server ended at start:\n" + ReadFile(dir_.path() / "server.log"));
        }
    }
    if (!PortListening(port_)) {
        // A throw out of the constructor means the destructor never runs, so the process has to be
        // ended here.
        Stop(End::Kill);
        throw std::runtime_error("the Firebird server does not answer on port " + std::to_string(port_));
    }
}

void FbServer::Stop(End end) {
    if (!child_) return;
    child_->Signal(end == End::Kill ? SIGKILL : SIGTERM);
    // For End::Kill the condition is true at once, without the 5 s wait that a clean stop gets.
    if (end == End::Kill || !child_->WaitEnd(std::chrono::seconds(5))) {
        child_->Signal(SIGKILL);
        child_->WaitEnd(std::chrono::minutes(1));
    }
    child_.reset();
}

bool FbServer::CutConnections() {
    // A connection of its own tells whether the kernel destroyed them.
    const int testigo = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    if (testigo < 0 || ::connect(testigo, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (testigo >= 0) ::close(testigo);
        return false;
    }
    const std::string p = ":" + std::to_string(port_);
    // On loopback both ends are sockets of this machine: sport matches the server's and dport the
    // clients'. No shell is involved, so the parentheses need no escaping.
    const int rc = WaitProgram(StartProgram(
        {"/usr/bin/ss", "-K", "-t", "(", "sport", "=", p, "or", "dport", "=", p, ")"}, {}, dir_.path() / "ss.txt"));
    pollfd w{testigo, POLLIN, 0};
    char c = 0;
    // An exit code of 0 alone proves nothing. The test connection must also become readable within
    // 2 s and then yield end of stream or an error, not a byte.
    const bool cortada = rc == 0 && ::poll(&w, 1, 2000) == 1 && ::recv(testigo, &c, 1, MSG_DONTWAIT) <= 0;
    ::close(testigo);
    return cortada;
}

FbServer::~FbServer() { Stop(); }

// An absolute path brings its own slash, so port 12345 and /tmp/a.fdb end in :12345//tmp/a.fdb.
std::string FbServer::Location(const fs::path& database) const {
    return "inet://127.0.0.1:" + std::to_string(port_) + "/" + fs::absolute(database).string();
}

}  // namespace brl::test
