/*
 * Asks the kernel how much written to a TCP socket is still unacknowledged, as bytes through
 * SIOCOUTQ or else from the counters of TCP_INFO.
 */
#include "platform/mail/TcpProgress.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace brl::mail {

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
    // A kernel may fill less of the struct, so the returned size must reach past
    // tcpi_notsent_bytes.
    if (size < offsetof(tcp_info, tcpi_notsent_bytes) + sizeof info.tcpi_notsent_bytes) return false;
    pending = info.tcpi_unacked + static_cast<std::uint64_t>(info.tcpi_notsent_bytes);
    return true;
}

}  // namespace brl::mail
