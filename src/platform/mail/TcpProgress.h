#pragma once
// What the kernel knows of a TCP connection's sending, apart from the socket library's headers.
#include <cstdint>

namespace brl::mail {

// How much written to the connection the peer's machine has not acknowledged yet, sent or
// still to be sent: the bytes, or where the kernel counts no bytes a number that is 0 exactly
// when nothing is left (false when the kernel can't tell).
bool TcpSendQueue(int fd, std::uint64_t& pending);

}  // namespace brl::mail
