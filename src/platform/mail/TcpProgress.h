#pragma once
// What the kernel knows of a TCP connection's sending, apart from the socket library's headers.
#include <cstdint>

namespace brl::mail {

// The bytes the peer has acknowledged on the connection so far (false when the kernel can't
// tell). The count outlives a reset of the connection.
bool TcpBytesAcknowledged(int fd, std::uint64_t& acknowledged);

}  // namespace brl::mail
