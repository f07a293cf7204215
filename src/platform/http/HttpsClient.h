#pragma once
// One HTTPS request over TLS 1.2 or later, with the server's certificate checked
// against the trusted roots and the URL's host name (or IP address). Trusted roots:
// the system's, plus the PEM file of HttpsCaFile() when one is set.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/crypto/X509.h"

namespace brl::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpsRequest {
    std::string Method = "GET";
    std::string Url;                  // https://host[:port][/path][?query]
    std::string HttpVersion = "1.1";  // "1.0" or "1.1"
    HeaderList Headers;               // a later header of the same name replaces an earlier one
    bool HasBody = false;
    std::string Body;
    bool ExpectContinue = false;      // send the body after the server's 100 Continue
    // Runs once the connection and its TLS session are up, all of the body but its last byte
    // went and the server's machine has acknowledged every byte of it (the kernel's send
    // queue empty; before the connection, for a request without a body); then the last byte
    // goes. What it raises passes on as it is, the connection dropped without the body's
    // end: the server has no request. The server answering or closing before then, or the
    // wait passing TimeoutMs without progress, fails the request before its end.
    std::function<void()> BeforeBodyEnd;
    int TimeoutMs = 10000;            // connection, each stretch of sending, and the answer
    bool OnlyTls12 = false;           // refuse any TLS version but 1.2
    // Client certificate with its private key (both or neither), and its chain.
    crypto::X509Cert ClientCert;
    crypto::PKey ClientKey;
    std::vector<crypto::X509Cert> ClientChain;
};

struct HttpsResponse {
    int Status = 0;
    std::string Reason;
    HeaderList Headers;
    std::string Body;  // gzip or deflate bodies come back inflated
};

// Any failure to obtain an answer: bad URL, connection, TLS, certificate, time-out.
// EndSent: the request's last byte had gone (the server may have the whole request).
// Transient: it may pass by itself (no connection, a time-out, a reset or a close, a TLS
// failure the path can make); a certificate not trusted, a bad URL or request lasts.
// Status and ErrorCode: of an answer that came but is not what the caller asked for (the
// token endpoint's refusal: its status and its "error" code); 0 and "" when none came.
// Tls: the message is the TLS library's (a handshake or a certificate it refused).
// Loss: how a connection without an answer ended, where the client can tell it.
enum class HttpsLoss {
    Other,
    Reset,       // the server or the path reset it
    Closed,      // closed, or lost, before an answer
    Unreadable,  // what came is not an HTTP answer
};

class HttpsError : public std::runtime_error {
public:
    HttpsError(const std::string& message, bool timedOut, bool transient = false)
        : std::runtime_error(message), Text(message), TimedOut(timedOut), Transient(transient || timedOut) {}
    std::string Text;  // the message, every byte of it (what() ends at a NUL the network's text may hold)
    bool TimedOut;
    bool Transient;
    bool EndSent = false;
    int Status = 0;
    std::string ErrorCode;
    bool Tls = false;
    HttpsLoss Loss = HttpsLoss::Other;
};

// Sends the request and reads the whole answer, which must have come whole within
// TimeoutMs of the request's last byte. Throws HttpsError.
HttpsResponse HttpsSend(const HttpsRequest& request);

// Extra trusted roots for every request of the process (a PEM file); empty: the
// system's roots only. Without a call, the environment variable BRL_HTTPS_CA_FILE.
void SetHttpsCaFile(const std::string& path);
std::string HttpsCaFile();
inline constexpr const char* kVariableHttpsCaFile = "BRL_HTTPS_CA_FILE";

// Percent-encoding of every byte but the unreserved characters A-Z a-z 0-9 - . _ ~.
std::string PercentEncode(std::string_view text);
// name=value pairs joined with "&", both percent-encoded.
std::string FormUrlEncode(const HeaderList& fields);

}  // namespace brl::http
