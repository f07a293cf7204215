#pragma once
// The browser part of the OAuth2 authorisation-code flow: state and PKCE values, and the
// loopback listener that receives the browser's redirect.
#include <functional>
#include <string>

namespace brl::mail {

// Random URL-safe texts for the flow's "state" and PKCE verifier, and the verifier's S256
// challenge (RFC 7636).
std::string NewOAuth2State();
std::string NewCodeVerifier();
std::string CodeChallenge(const std::string& verifier);

// Listens on 127.0.0.1:port for one redirect GET /?code=...&state=... .
class RedirectListener {
public:
    explicit RedirectListener(int port);
    ~RedirectListener();
    RedirectListener(const RedirectListener&) = delete;
    RedirectListener& operator=(const RedirectListener&) = delete;

    std::string RedirectUri() const;  // "http://127.0.0.1:<port>/"
    int Port() const { return port_; }

    enum class Outcome { Code, Denied, Stopped, TimedOut };
    struct Result {
        Outcome outcome = Outcome::TimedOut;
        std::string code;
        std::string error;  // the provider's "error" parameter when denied
    };
    // Waits for a redirect whose "state" equals expectedState (others are answered 400 and
    // ignored); stop() is asked about every 200 ms and ends the wait when true.
    Result Wait(const std::string& expectedState, int timeoutMs, const std::function<bool()>& stop);

private:
    struct Impl;
    Impl* impl_;
    int port_;
};

}  // namespace brl::mail
