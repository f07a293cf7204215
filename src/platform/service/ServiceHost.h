#pragma once
// Daemon host for a service object: runs it in the foreground or detached from the
// terminal, and maps signals onto the service's events: SIGTERM (also SIGINT and
// SIGQUIT) stops it, SIGHUP pauses it, SIGPWR reports the machine's shutdown.
#include <chrono>
#include <string>

namespace brl::service {

class TService {
public:
    virtual ~TService();

    std::string Name;
    std::string DisplayName;

    // When the process creates the service (before it starts).
    virtual void ServiceCreate() {}
    // A failure raised here keeps the service from running.
    virtual void ServiceStart(bool& Started) = 0;
    virtual void ServiceStop(bool& Stopped) {}
    virtual void ServicePause(bool& Paused) {}
    virtual void ServiceShutdown() {}
};

struct TServiceRunOptions {
    // Stay attached to the terminal (tests, containers, systemd's simple units).
    bool Foreground = false;
    // From the stop signal on, the process ends within this time even when the
    // service's stop or the cleanup after RunService does not return (exit code 1,
    // a line on standard error); zero: no limit.
    std::chrono::milliseconds StopDeadline{0};
};

// Runs the service until it is stopped; the process's exit code. When the start
// fails the failure's message goes to standard error (in daemon mode the parent
// process prints it) and the result is 1.
int RunService(TService& service, const TServiceRunOptions& options);

}  // namespace brl::service
