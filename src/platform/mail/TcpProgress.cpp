#include "platform/mail/TcpProgress.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace brl::mail {

bool TcpBytesAcknowledged(int fd, std::uint64_t& acknowledged) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
    if (size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return false;
    acknowledged = info.tcpi_bytes_acked;
    return true;
}

}  // namespace brl::mail
