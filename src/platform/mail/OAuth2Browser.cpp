#include "platform/mail/OAuth2Client.h"

#include "platform/mail/TlsContext.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sstream>

namespace brl::mail {

namespace {

std::string Base64Url(const unsigned char* data, size_t n) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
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

bool TimeoutText(const std::string& m) {
    std::string l;
    for (char c : m) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l.find("timeout") != std::string::npos || l.find("timed out") != std::string::npos;
}

std::string QueryValue(const std::string& query, const std::string& name) {
    std::istringstream in(query);
    std::string pair;
    while (std::getline(in, pair, '&')) {
        auto eq = pair.find('=');
        std::string k = pair.substr(0, eq);
        if (k != name) continue;
        std::string v, raw = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        for (char& c : raw)
            if (c == '+') c = ' ';
        Poco::URI::decode(raw, v);
        return v;
    }
    return std::string();
}

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

}  // namespace

std::string UrlEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

OAuth2Client::OAuth2Client(OAuth2Config config) : config_(std::move(config)) {}

std::string OAuth2Client::NewState() { return RandomText(24); }
std::string OAuth2Client::NewCodeVerifier() { return RandomText(48); }

std::string OAuth2Client::CodeChallenge(const std::string& verifier) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(verifier.data(), verifier.size(), md, &n, EVP_sha256(), nullptr);
    return Base64Url(md, n);
}

std::string OAuth2Client::AuthorizationUrl(const std::string& redirectUri, const std::string& scope,
                                           const std::string& state, const std::string& codeChallenge) const {
    std::string url = config_.authUrl;
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += "response_type=code&client_id=" + UrlEncode(config_.clientId) + "&redirect_uri=" + UrlEncode(redirectUri) +
           "&scope=" + UrlEncode(scope) + "&state=" + UrlEncode(state) + "&code_challenge=" + UrlEncode(codeChallenge) +
           "&code_challenge_method=S256&access_type=offline&prompt=consent";
    return url;
}

OAuth2Tokens OAuth2Client::Refresh(const std::string& refreshToken) const {
    OAuth2Tokens t = PostForm("grant_type=refresh_token&refresh_token=" + UrlEncode(refreshToken) +
                              "&client_id=" + UrlEncode(config_.clientId) +
                              "&client_secret=" + UrlEncode(config_.clientSecret));
    if (t.refreshToken.empty()) t.refreshToken = refreshToken;
    return t;
}

OAuth2Tokens OAuth2Client::ExchangeCode(const std::string& code, const std::string& redirectUri,
                                        const std::string& codeVerifier) const {
    return PostForm("grant_type=authorization_code&code=" + UrlEncode(code) + "&redirect_uri=" + UrlEncode(redirectUri) +
                    "&client_id=" + UrlEncode(config_.clientId) + "&client_secret=" + UrlEncode(config_.clientSecret) +
                    "&code_verifier=" + UrlEncode(codeVerifier));
}

OAuth2Tokens OAuth2Client::PostForm(const std::string& body) const {
    std::string answer;
    int status = 0;
    try {
        Poco::URI uri(config_.tokenUrl);
        if (uri.getScheme() != "https") throw OAuth2Error("The token endpoint must use HTTPS: " + config_.tokenUrl, 0, "");
        Poco::Net::HTTPSClientSession session(uri.getHost(), uri.getPort(), ClientTlsContext(uri.getHost(), config_.caFile));
        session.setTimeout(Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(config_.timeoutMs) * 1000));
        Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_POST, uri.getPathAndQuery(), Poco::Net::HTTPMessage::HTTP_1_1);
        req.setContentType("application/x-www-form-urlencoded");
        req.setContentLength(static_cast<std::streamsize>(body.size()));
        req.set("Accept", "application/json");
        session.sendRequest(req) << body;
        Poco::Net::HTTPResponse resp;
        std::istream& in = session.receiveResponse(resp);
        answer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        status = resp.getStatus();
    } catch (const OAuth2Error&) {
        throw;
    } catch (const Poco::Exception& e) {
        throw OAuth2Error(e.displayText(), 0, "", TimeoutText(e.displayText()) || dynamic_cast<const Poco::TimeoutException*>(&e));
    }
    nlohmann::json j = nlohmann::json::parse(answer, nullptr, false);
    if (status != 200 || !j.is_object() || !j.contains("access_token") || !j["access_token"].is_string()) {
        std::string error, description;
        if (j.is_object() && j.contains("error")) {
            if (j["error"].is_string()) error = j["error"].get<std::string>();
            else if (j["error"].is_object() && j["error"].contains("status") && j["error"]["status"].is_string())
                error = j["error"]["status"].get<std::string>();
        }
        if (j.is_object() && j.contains("error_description") && j["error_description"].is_string())
            description = j["error_description"].get<std::string>();
        std::string message = "Token request refused (HTTP " + std::to_string(status) + ")";
        if (error == "invalid_grant")
            message += ": Invalid Grant";  // the refresh token is revoked, expired or of another client
        else if (!error.empty())
            message += ": " + error;
        if (!description.empty()) message += " - " + description;
        throw OAuth2Error(message, status, error);
    }
    OAuth2Tokens t;
    t.accessToken = j["access_token"].get<std::string>();
    if (j.contains("refresh_token") && j["refresh_token"].is_string()) t.refreshToken = j["refresh_token"].get<std::string>();
    if (j.contains("id_token") && j["id_token"].is_string()) t.idToken = j["id_token"].get<std::string>();
    if (j.contains("expires_in") && j["expires_in"].is_number()) t.expiresIn = j["expires_in"].get<long>();
    return t;
}

struct RedirectListener::Impl {
    Poco::Net::ServerSocket server;
};

RedirectListener::RedirectListener(int port) : impl_(new Impl), port_(port) {
    try {
        impl_->server.bind(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)), false);
        impl_->server.listen(4);
        port_ = impl_->server.address().port();
    } catch (...) {
        delete impl_;
        throw;
    }
}

RedirectListener::~RedirectListener() { delete impl_; }

std::string RedirectListener::RedirectUri() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

RedirectListener::Result RedirectListener::Wait(const std::string& expectedState, int timeoutMs,
                                                const std::function<bool()>& stop) {
    using clock = std::chrono::steady_clock;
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
        if (!impl_->server.poll(Poco::Timespan(0, 200000), Poco::Net::Socket::SELECT_READ)) continue;
        Poco::Net::StreamSocket s;
        try {
            s = impl_->server.acceptConnection();
            s.setReceiveTimeout(Poco::Timespan(5, 0));
            std::string head;
            char buf[1024];
            while (head.find("\r\n") == std::string::npos && head.size() < 8192) {
                int n = s.receiveBytes(buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            std::string line = head.substr(0, head.find("\r\n"));
            std::string target;
            if (line.rfind("GET ", 0) == 0) target = line.substr(4, line.rfind(' ') > 4 ? line.rfind(' ') - 4 : std::string::npos);
            auto q = target.find('?');
            std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
            std::string state = QueryValue(query, "state");
            bool ours = !state.empty() && SameText(state, expectedState);
            std::string page = ours ? "<html><body>Puede cerrar esta ventana y regresar al programa.</body></html>"
                                    : "<html><body>Solicitud no reconocida.</body></html>";
            std::string resp = std::string(ours ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad Request") +
                               "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(page.size()) + "\r\n\r\n" + page;
            s.sendBytes(resp.data(), static_cast<int>(resp.size()));
            s.close();
            if (!ours) continue;
            std::string code = QueryValue(query, "code");
            if (!code.empty()) {
                r.outcome = Outcome::Code;
                r.code = code;
                return r;
            }
            r.outcome = Outcome::Denied;
            r.error = QueryValue(query, "error");
            return r;
        } catch (const Poco::Exception&) {
            // a broken browser request: keep waiting
        }
    }
}

}  // namespace brl::mail
