#pragma once
// OAuth2 client of the mail provider: refresh-token grant, authorisation-code grant with
// PKCE, and the loopback listener that receives the browser's redirect.
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace brl::mail {

struct OAuth2Config {
    std::string authUrl;
    std::string tokenUrl;
    std::string clientId;
    std::string clientSecret;
    std::string caFile;       // trusted roots of the token endpoint (empty: system store)
    int timeoutMs = 30000;
};

struct OAuth2Tokens {
    std::string accessToken;
    std::string refreshToken;  // empty when the answer carried none
    std::string idToken;
    long expiresIn = 0;        // seconds, 0 when not given
};

// A refused or failed token request. Error() is the endpoint's "error" member
// ("invalid_grant", ...) or empty for transport failures; Status() the HTTP status or 0.
class OAuth2Error : public std::runtime_error {
public:
    OAuth2Error(const std::string& message, int status, std::string error, bool timeout = false)
        : std::runtime_error(message), status_(status), error_(std::move(error)), timeout_(timeout) {}
    int Status() const { return status_; }
    const std::string& Error() const { return error_; }
    bool TimedOut() const { return timeout_; }

private:
    int status_;
    std::string error_;
    bool timeout_;
};

class OAuth2Client {
public:
    explicit OAuth2Client(OAuth2Config config);

    OAuth2Tokens Refresh(const std::string& refreshToken) const;
    OAuth2Tokens ExchangeCode(const std::string& code, const std::string& redirectUri,
                              const std::string& codeVerifier) const;

    // The browser's address for the consent page.
    std::string AuthorizationUrl(const std::string& redirectUri, const std::string& scope, const std::string& state,
                                 const std::string& codeChallenge) const;

    const OAuth2Config& Config() const { return config_; }

    // Random URL-safe texts and the S256 challenge of a verifier.
    static std::string NewState();
    static std::string NewCodeVerifier();
    static std::string CodeChallenge(const std::string& verifier);

private:
    OAuth2Tokens PostForm(const std::string& body) const;
    OAuth2Config config_;
};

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

// Percent-encoding of a form or query value (RFC 3986 unreserved characters stay).
std::string UrlEncode(const std::string& s);

}  // namespace brl::mail
