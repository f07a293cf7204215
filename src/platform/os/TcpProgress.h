#pragma once
// What the kernel knows of a TCP connection's sending, apart from the socket library's headers.
#include <cstdint>
#include <functional>

namespace brl::os {

// How much written to the connection the peer's machine has not acknowledged yet, sent or
// still to be sent: the bytes, or where the kernel counts no bytes a number that is 0 exactly
// when nothing is left (false when the kernel can't tell).
bool TcpSendQueue(int fd, std::uint64_t& pending);

enum class SendQueueWait {
    Empty,      // the peer's machine has acknowledged every byte written (or the kernel can't tell)
    PeerSpoke,  // peerSpoke said the peer sent something meanwhile
    Timeout,    // a stretch of timeoutMs without progress
    Error,      // the wait failed: error holds errno
};
// Waits until the peer's machine has acknowledged every byte written to fd (the kernel's send
// queue empty), each stretch without progress at most timeoutMs. peerSpoke is asked first at
// each round (what came meanwhile: a reset empties the send queue too) and ends the wait when
// it answers true; it may read from fd. Between rounds the wait wakes at once on the poll
// events wakeOn of fd (POLLIN: what the peer sends; POLLRDHUP: its close or reset alone).
SendQueueWait WaitSendQueueEmpty(int fd, int timeoutMs, short wakeOn, const std::function<bool()>& peerSpoke,
                                 int& error);

}  // namespace brl::os
