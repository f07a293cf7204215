#pragma once
// Client TLS contexts of the mail layer: TLS 1.2 or later, the peer's chain checked against
// the given roots (or the system's), and its name checked by OpenSSL during the handshake.
#include <Poco/Net/Context.h>

#include <string>

namespace brl::mail {

// Once per process: the TLS library, and SIGPIPE ignored (a write to a closed connection
// must fail with EPIPE instead of ending the process).
void InitNetwork();

bool IsIpAddress(const std::string& host);

Poco::Net::Context::Ptr ClientTlsContext(const std::string& host, const std::string& caFile);

}  // namespace brl::mail
