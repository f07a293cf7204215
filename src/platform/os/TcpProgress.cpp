/*
 * Measures what a TCP connection still has to deliver and waits for it to reach zero. The wait
 * polls in short rounds, since an emptied send queue is not among the events it can sleep on; each
 * round asks the caller's callback, then the kernel, then sleeps.
 */
#include "platform/os/TcpProgress.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>

namespace brl::os {

bool TcpSendQueue(int fd, std::uint64_t& pending) {
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued >= 0) {
        pending = static_cast<std::uint64_t>(queued);
        return true;
    }
    // Without the ioctl: nothing unacknowledged and nothing not yet sent.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
    // The kernel sets size to what it filled in, and an older one may stop before this field.
    if (size < offsetof(tcp_info, tcpi_notsent_bytes) + sizeof info.tcpi_notsent_bytes) return false;
    pending = info.tcpi_unacked + static_cast<std::uint64_t>(info.tcpi_notsent_bytes);
    return true;
}

SendQueueWait WaitSendQueueEmpty(int fd, int timeoutMs, short wakeOn, const std::function<bool()>& peerSpoke,
                                 int& error) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // No real queue has this length, so the first round counts as progress and starts a full
    // stretch.
    std::uint64_t last = UINT64_MAX;
    int pause = 1;
    for (;;) {
        if (peerSpoke && peerSpoke()) return SendQueueWait::PeerSpoke;
        std::uint64_t pending = 0;
        if (!TcpSendQueue(fd, pending) || pending == 0) return SendQueueWait::Empty;
        // A change in either direction renews the deadline, so timeoutMs does not bound the whole
        // wait.
        if (pending != last) {
            last = pending;
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return SendQueueWait::Timeout;
        pollfd pfd{fd, wakeOn, 0};
        if (::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, pause))) < 0 && errno != EINTR) {
            error = errno;
            return SendQueueWait::Error;
        }
        // The rounds last at most 1, 2, 4, 8, 16 and then 20 ms.
        pause = std::min(pause * 2, 20);
    }
}

}  // namespace brl::os
