#include "platform/service/ServiceHost.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

namespace brl::service {

TService::~TService() = default;

namespace {

void WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void ReportFailure(const TService& service, const std::string& message) {
    WriteAll(2, (service.Name.empty() ? std::string("service") : service.Name) +
                    ": no fue posible iniciar el servicio: " + message + "\n");
}

sigset_t ServiceSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGPWR);
    return set;
}

// Starts the service; "" on success, else the failure's message.
std::string StartService(TService& service) {
    try {
        bool started = true;
        service.ServiceStart(started);
        if (!started) return "el servicio no llegó a iniciarse";
        return {};
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "error desconocido";
    }
}

// The stop deadline's line, ready for the alarm's handler.
char gLineaPlazo[256];
std::size_t gLargoPlazo = 0;

[[noreturn]] void TerminaPorPlazo() {
    ssize_t escrito = ::write(2, gLineaPlazo, gLargoPlazo);
    (void)escrito;
    _exit(1);
}

void AlVencerPlazo(int) { TerminaPorPlazo(); }

// Ends the process once the deadline has passed, whatever its other threads are doing
// then: a thread of its own sleeps until then. (A signal's handler would run on the
// thread the kernel picks, the main one first; a sanitizer's runtime holds the signal
// for a thread blocked in a lock until the lock returns, which may be never.) Without
// that thread, a timer of the process.
void ArmStopDeadline(const TService& service, std::chrono::milliseconds deadline) {
    if (deadline.count() <= 0) return;
    std::string line = (service.Name.empty() ? std::string("service") : service.Name) +
                       ": la detención excedió su plazo; el proceso termina.\n";
    gLargoPlazo = std::min(line.size(), sizeof gLineaPlazo);
    std::memcpy(gLineaPlazo, line.data(), gLargoPlazo);
    const auto fin = std::chrono::steady_clock::now() + deadline;
    try {
        std::thread([fin] {
            while (std::chrono::steady_clock::now() < fin) std::this_thread::sleep_until(fin);
            TerminaPorPlazo();
        }).detach();
        return;
    } catch (const std::system_error&) {
    }
    struct sigaction sa {};
    sa.sa_handler = AlVencerPlazo;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    sigset_t alarma;
    sigemptyset(&alarma);
    sigaddset(&alarma, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarma, nullptr);
    struct itimerval t {};
    const auto ms = deadline.count();
    t.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    t.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    setitimer(ITIMER_REAL, &t, nullptr);
}

// Serves the signals until a stop; the exit code.
int SignalLoop(TService& service, const sigset_t& set, std::chrono::milliseconds stopDeadline) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        try {
            if (sig == SIGHUP) {
                bool paused = true;
                service.ServicePause(paused);
            } else if (sig == SIGPWR) {
                service.ServiceShutdown();
            } else {
                ArmStopDeadline(service, stopDeadline);
                stopDeadline = std::chrono::milliseconds(0);
                bool stopped = true;
                service.ServiceStop(stopped);
                if (stopped) return 0;
            }
        } catch (...) {
            if (sig != SIGHUP && sig != SIGPWR) return 1;
        }
    }
}

}  // namespace

int RunService(TService& service, const TServiceRunOptions& options) {
    // Connection threads and every other thread inherit this mask: the signals are
    // taken only by sigwait below.
    sigset_t set = ServiceSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (options.Foreground) {
        service.ServiceCreate();
        std::string failure = StartService(service);
        if (!failure.empty()) {
            ReportFailure(service, failure);
            return 1;
        }
        return SignalLoop(service, set, options.StopDeadline);
    }

    int pipefd[2];
    if (pipe(pipefd) != 0) {
        ReportFailure(service, "pipe");
        return 1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        ReportFailure(service, "fork");
        return 1;
    }
    if (pid > 0) {
        // Parent: wait for the daemon's start report ("" = started).
        close(pipefd[1]);
        std::string report;
        char buf[512];
        bool gotStatus = false;
        for (;;) {
            ssize_t n = read(pipefd[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            gotStatus = true;
            report.append(buf, static_cast<std::size_t>(n));
        }
        close(pipefd[0]);
        if (gotStatus && report.size() == 1 && report[0] == '\0') return 0;
        if (!report.empty() && report[0] == '\0') report.erase(0, 1);
        ReportFailure(service, report.empty() ? "el proceso del servicio terminó" : report);
        int status = 0;
        waitpid(pid, &status, WNOHANG);
        return 1;
    }

    // Daemon.
    close(pipefd[0]);
    setsid();
    if (chdir("/") != 0) {
    }
    service.ServiceCreate();
    std::string failure = StartService(service);
    if (!failure.empty()) {
        WriteAll(pipefd[1], failure);
        close(pipefd[1]);
        _exit(1);
    }
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        if (devnull > 2) close(devnull);
    }
    WriteAll(pipefd[1], std::string(1, '\0'));
    close(pipefd[1]);
    return SignalLoop(service, set, options.StopDeadline);
}

}  // namespace brl::service
