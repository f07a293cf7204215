#pragma once

namespace brl::test {

// A port on 127.0.0.1 for a server a test starts, kept for this process while it lives:
// taken below the kernel's range for outgoing connections, so no connection of any
// program on the machine takes it while the server is away between a stop and its start
// again, and reserved by a socket of the abstract namespace, so no other test program
// picks it. Free to bind when it is given.
int FreeTcpPort();

}  // namespace brl::test
