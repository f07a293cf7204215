/*
 * Picks a TCP port for a test server, starting at a random place between 10000 and the kernel's
 * outgoing range and walking upward with wrap-around. A port is taken once an abstract socket
 * named after it is bound, which keeps other users of this function away, and a trial TCP bind
 * succeeds. The abstract sockets stay open until the process ends. When too few ports lie below
 * the range, the kernel chooses one, and that one is not reserved.
 */
#include "support/FreePort.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

namespace brl::test {

namespace {

// The first port of the kernel's range for outgoing connections.
int EphemeralLow() {
    std::ifstream f("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0, high = 0;
    if (f >> low >> high && low > 0) return low;
    return 32768;
}

// A socket in the abstract namespace named after the port: -1 when another process holds it.
int Reserve(int port) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The NUL left in sun_path[0] makes the name abstract: no file appears, and the name goes when
    // its socket is closed.
    const int n = std::snprintf(a.sun_path + 1, sizeof a.sun_path - 1, "brl-test-tcp-port-%d", port);
    // Every byte within the length belongs to an abstract name, so the length must end exactly at
    // the last digit.
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool Bindable(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The port the kernel gives a bind to port 0 (when no range below its own is left).
int KernelPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

int FreeTcpPort() {
    static std::mutex m;
    static std::vector<int> held;  // the reservations, kept until the process ends
    static std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::lock_guard<std::mutex> l(m);
    constexpr int kFirst = 10000;
    const int last = EphemeralLow() - 1;
    if (last - kFirst < 1000) return KernelPort();
    const int span = last - kFirst + 1;
    const int start = static_cast<int>(rng() % static_cast<unsigned>(span));
    for (int i = 0; i < span; ++i) {
        // With a range from 32768, span is 22768: a start of 22767 tries port 32767 first and
        // 10000 next.
        const int port = kFirst + (start + i) % span;
        const int fd = Reserve(port);
        if (fd < 0) continue;
        // Reserving comes before the trial bind, so two test programs never probe the same port at
        // once.
        if (!Bindable(port)) {
            close(fd);
            continue;
        }
        held.push_back(fd);
        return port;
    }
    throw std::runtime_error("no free port");
}

}  // namespace brl::test
