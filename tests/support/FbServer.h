#pragma once
// The real Firebird server on 127.0.0.1, for tests that need a login to be checked.
// It runs from a Firebird root of its own (own lock folder and security database with
// a SYSDBA password made up for the run) and is reaped the moment it ends (a crash fails
// the running test, named); a test may stop it (cleanly or with kill -9) and start it
// again on the same port.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/test_env.h"

namespace brl::test {

class FbServer {
public:
    FbServer();
    ~FbServer();
    FbServer(const FbServer&) = delete;
    FbServer& operator=(const FbServer&) = delete;

    // Whether the server program is installed.
    static bool Available();

    // How the server goes: SIGTERM and its own shutdown, or kill -9.
    enum class End { Clean, Kill };
    // Stops the server and waits until the process is gone (a clean stop that takes
    // more than 5 s is killed).
    void Stop(End end = End::Clean);
    // Starts it again on the same port, once it answers there.
    void Start();
    // Cuts every TCP connection to the server with the server left running, as a network
    // blip does (ss -K: both ends reset); false where the kernel or the rights don't allow it.
    bool CutConnections();

    int Port() const { return port_; }
    // The server's process id while it runs, -1 when stopped.
    pid_t Pid() const { return child_ ? child_->Pid() : -1; }
    const std::string& SysdbaPassword() const { return password_; }
    // A folder the server can keep databases in.
    std::filesystem::path DataDir() const { return dir_.path() / "data"; }
    // The connection string of a database file for the server: inet://127.0.0.1:port//path
    std::string Location(const std::filesystem::path& database) const;

private:
    TempDir dir_;
    std::vector<std::string> env_;
    int port_ = 0;
    std::shared_ptr<WatchedChild> child_;  // the server while it runs
    std::string password_;
};

}  // namespace brl::test
