/*
 * Carries out the browser's half of an OAuth 2.0 authorization code flow: it makes the random
 * values of the request and catches the redirect on a loopback port. The listener is built first,
 * since its constructor settles the port that RedirectUri names. Wait then runs on the caller's
 * thread, serving one connection at a time until a request brings the expected state, the time is
 * up or the caller stops it. The state passed to Wait has to be the one sent in the authorization
 * request.
 */
#include "platform/mail/OAuth2Browser.h"

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>
#include <sstream>

namespace brl::mail {

namespace {

// Base64 with the URL alphabet and no "=" padding, so the result needs no escaping in a query.
std::string Base64Url(const unsigned char* data, size_t n) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        // Missing bytes of the last group count as zero, and their characters are left out below:
        // one byte gives two characters, two give three.
        unsigned v = data[i] << 16 | (i + 1 < n ? data[i + 1] << 8 : 0) | (i + 2 < n ? data[i + 2] : 0);
        out += a[(v >> 18) & 63];
        out += a[(v >> 12) & 63];
        if (i + 1 < n) out += a[(v >> 6) & 63];
        if (i + 2 < n) out += a[v & 63];
    }
    return out;
}

std::string RandomText(size_t bytes) {
    std::string buf(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(buf.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no random bytes");
    return Base64Url(reinterpret_cast<const unsigned char*>(buf.data()), bytes);
}

// The first pair of that name wins. A missing name and an empty value both give "".
std::string QueryValue(const std::string& query, const std::string& name) {
    std::istringstream in(query);
    std::string pair;
    while (std::getline(in, pair, '&')) {
        auto eq = pair.find('=');
        std::string k = pair.substr(0, eq);
        if (k != name) continue;
        std::string v, raw = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        // Done before decoding, so that a plus sent as "%2B" stays a plus.
        for (char& c : raw)
            if (c == '+') c = ' ';
        Poco::URI::decode(raw, v);
        return v;
    }
    return std::string();
}

// Collects the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how much of the state matched.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

}  // namespace

std::string NewOAuth2State() { return RandomText(24); }
// 48 bytes become 64 characters, within the 43 to 128 that PKCE allows a verifier.
std::string NewCodeVerifier() { return RandomText(48); }

// Hashes the verifier's text, not the bytes behind it; the 32-byte digest gives 43 characters.
std::string CodeChallenge(const std::string& verifier) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(verifier.data(), verifier.size(), md, &n, EVP_sha256(), nullptr);
    return Base64Url(md, n);
}

struct RedirectListener::Impl {
    Poco::Net::ServerSocket server;
};

RedirectListener::RedirectListener(int port) : impl_(new Impl), port_(port) {
    try {
        // Address reuse lets a new flow listen while the last one's connection is in TIME_WAIT;
        // Linux still refuses a second listener on the port.
        impl_->server.bind(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)), true);
        impl_->server.listen(4);
        // With port 0 the system picks a free one; reading it back makes RedirectUri name the real
        // port.
        port_ = impl_->server.address().port();
    } catch (const Poco::Exception& e) {
        // The destructor does not run for an object whose constructor throws, so the memory is
        // freed here.
        delete impl_;
        throw std::runtime_error("Cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + e.displayText());
    }
}

RedirectListener::~RedirectListener() { delete impl_; }

std::string RedirectListener::RedirectUri() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

RedirectListener::Result RedirectListener::Wait(const std::string& expectedState, int timeoutMs,
                                                const std::function<bool()>& stop) {
    using clock = std::chrono::steady_clock;
    // A steady clock keeps the time-out right when the system's time is changed.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    Result r;
    while (true) {
        if (stop && stop()) {
            r.outcome = Outcome::Stopped;
            return r;
        }
        if (clock::now() >= deadline) {
            r.outcome = Outcome::TimedOut;
            return r;
        }
        // Waits 200 ms at most, so that stop and the deadline are looked at again soon while
        // nobody connects.
        if (!impl_->server.poll(Poco::Timespan(0, 200000), Poco::Net::Socket::SELECT_READ)) continue;
        Poco::Net::StreamSocket s;
        try {
            s = impl_->server.acceptConnection();
            s.setReceiveTimeout(Poco::Timespan(5, 0));
            std::string head;
            char buf[1024];
            // The first line may arrive in pieces, and it is all that is needed; the size limit
            // ends a request that never finishes it.
            while (head.find("\r\n") == std::string::npos && head.size() < 8192) {
                int n = s.receiveBytes(buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            std::string line = head.substr(0, head.find("\r\n"));
            std::string target;
            // "GET /?code=x HTTP/1.1" gives "/?code=x", the text between the first and the last
            // blank. Other methods leave the target empty and get the 400 answer.
            if (line.rfind("GET ", 0) == 0) target = line.substr(4, line.rfind(' ') > 4 ? line.rfind(' ') - 4 : std::string::npos);
            auto q = target.find('?');
            std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
            std::string state = QueryValue(query, "state");
            // An empty state never matches, even if the expected one is empty.
            bool ours = !state.empty() && SameText(state, expectedState);
            std::string page = ours ? "<html><body>Puede cerrar esta ventana y regresar al programa.</body></html>"
                                    : "<html><body>Solicitud no reconocida.</body></html>";
            std::string resp = std::string(ours ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad Request") +
                               "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(page.size()) + "\r\n\r\n" + page;
            s.sendBytes(resp.data(), static_cast<int>(resp.size()));
            s.close();
            // Browsers also ask for things such as an icon; those requests are answered and the
            // wait goes on.
            if (!ours) continue;
            std::string code = QueryValue(query, "code");
            if (!code.empty()) {
                r.outcome = Outcome::Code;
                r.code = code;
                return r;
            }
            // The right state without a code means the authorization failed; the error text may be
            // empty.
            r.outcome = Outcome::Denied;
            r.error = QueryValue(query, "error");
            return r;
        } catch (const Poco::Exception&) {
            // a broken browser request: keep waiting
        }
    }
}

}  // namespace brl::mail
