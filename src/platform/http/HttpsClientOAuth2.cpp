/*
 * Asks an OAuth2 token endpoint for tokens and turns its answer into an OAuth2Token or an
 * HttpsError. OAuth2TokenRequest posts the fields as a form through HttpsSend and passes any
 * status that comes back to OAuth2TokenAnswer, which works on status and body alone. OAuth2Refresh
 * only fills in the fields of one kind of request. A failure without an answer keeps the flags of
 * the transport's error, while a refusal carries Status and ErrorCode instead.
 */
#include "platform/http/HttpsClientOAuth2.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace brl::http {

namespace {

// "invalid_grant" -> "Invalid Grant"
std::string CodeInWords(const std::string& code) {
    std::string out;
    bool start = true;
    for (char c : code) {
        if (c == '_' || c == '-' || c == ' ') {
            out += ' ';
            start = true;
        } else {
            // The cast keeps bytes above 7F from reaching toupper as negative values, for which it
            // is not defined.
            out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            start = false;
        }
    }
    return out;
}

// In seconds: 366 * 86400 = 31622400.
constexpr long long kLongestLifetime = 366LL * 86400;
constexpr std::size_t kAnswerShown = 500;  // bytes of an answer that is no JSON a message holds

// A missing or null member reads as empty. Other values that are not strings come back as their
// JSON text, so an error code sent as the number 400 gives "400" and does not throw.
std::string Text(const nlohmann::json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

}  // namespace

OAuth2Token OAuth2TokenRequest(const std::string& tokenUrl, const HeaderList& fields, int timeoutMs) {
    HttpsRequest req;
    req.Method = "POST";
    req.Url = tokenUrl;
    req.TimeoutMs = timeoutMs;
    req.Headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    req.HasBody = true;
    req.Body = FormUrlEncode(fields);
    HttpsResponse resp;
    try {
        resp = HttpsSend(req);
    } catch (const HttpsError& e) {
        // The message is fixed when an error is made, so the prefix needs a new object and the
        // flags are carried over one by one; a flag added to HttpsError must be copied here too.
        // Text is used because what() would stop at a NUL.
        HttpsError failure("OAuth2 token request failed: " + e.Text, e.TimedOut, e.Transient);
        failure.EndSent = e.EndSent;
        failure.Tls = e.Tls;
        failure.Loss = e.Loss;
        throw failure;
    }
    return OAuth2TokenAnswer(resp.Status, resp.Body);
}

OAuth2Token OAuth2TokenAnswer(int status, const std::string& body) {
    // The last argument turns exceptions off: text that is no JSON gives a discarded value, which
    // is no object. It is then replaced by an empty object, as an array or a bare string is, so
    // the lookups below find nothing.
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    const bool json = j.is_object();
    if (!json) j = nlohmann::json::object();
    // The order matters: contains comes first because [] would insert a missing member, and
    // is_string comes before get, which throws on another type.
    if (status == 200 && j.contains("access_token") && j["access_token"].is_string() &&
        !j["access_token"].get<std::string>().empty()) {
        OAuth2Token t;
        t.AccessToken = j["access_token"].get<std::string>();
        t.RefreshToken = Text(j, "refresh_token");
        t.TokenType = Text(j, "token_type");
        t.IdToken = Text(j, "id_token");
        t.Scope = Text(j, "scope");
        // The lifetime may come as an integer, a fraction or a string such as "3600"; one that
        // cannot be read leaves the field as it was. The limits then turn -5 into -1 and 99999999
        // into 31622400.
        if (auto it = j.find("expires_in"); it != j.end()) {
            if (it->is_number_integer()) {
                t.ExpiresIn = it->get<long long>();
            } else if (it->is_number()) {
                const double v = it->get<double>();
                // Converting a double that long long cannot hold is undefined, so values beyond
                // these bounds are passed over.
                if (v > -1e15 && v < 1e15) t.ExpiresIn = static_cast<long long>(v);
            } else if (it->is_string()) {
                try {
                    t.ExpiresIn = std::stoll(it->get<std::string>());
                } catch (...) {
                }
            }
            // A lifetime the clock can add: none below zero, a year at most.
            t.ExpiresIn = t.ExpiresIn < 0 ? -1 : std::min(t.ExpiresIn, kLongestLifetime);
        }
        return t;
    }
    std::string message = "OAuth2 token request failed with status " + std::to_string(status);
    std::string code, description;
    // Two shapes are understood: an "error" object with "status" and "message" inside, or a flat
    // "error" with "error_description" beside it.
    if (auto it = j.find("error"); it != j.end() && it->is_object()) {
        code = Text(*it, "status");
        description = Text(*it, "message");
    } else {
        code = Text(j, "error");
        description = Text(j, "error_description");
    }
    if (!code.empty()) {
        // Status 400 with "invalid_grant" ends the message in "status 400: Invalid Grant
        // (invalid_grant)", followed by the description if there is one.
        message += ": " + CodeInWords(code) + " (" + code + ")";
        if (!description.empty()) message += ": " + description;
    } else if (status == 200) {
        message += ": the answer holds no access token";
    } else if (!json && !body.empty()) {
        // An answer that is no JSON (a proxy's page, bytes that are not UTF-8): its own words.
        message += ": " + body.substr(0, kAnswerShown);
    }
    // Transient stays false whatever the status, so a caller deciding whether to try again has to
    // look at Status.
    HttpsError failure(message, false);
    failure.Status = status;
    failure.ErrorCode = code;
    throw failure;
}

// The client's id and secret travel in the form body, percent-encoded, so signs such as "&" in
// them do no harm. If the answer brings no refresh token, the result's is empty: the one passed in
// is not copied over.
OAuth2Token OAuth2Refresh(const std::string& tokenUrl, const std::string& clientId, const std::string& clientSecret,
                          const std::string& refreshToken, int timeoutMs) {
    return OAuth2TokenRequest(tokenUrl,
                              {{"grant_type", "refresh_token"},
                               {"refresh_token", refreshToken},
                               {"client_id", clientId},
                               {"client_secret", clientSecret}},
                              timeoutMs);
}

}  // namespace brl::http
