#pragma once
// OAuth2 token endpoint requests (RFC 6749) over HttpsSend: the refresh-token grant and
// any other grant given as form fields.
#include <chrono>
#include <string>

#include "platform/http/HttpsClient.h"

namespace brl::http {

// How long before its stated expiry an access token is refreshed, by every sender that uses one.
inline constexpr std::chrono::seconds kOAuth2RefreshMargin{60};

struct OAuth2Token {
    std::string AccessToken;
    std::string RefreshToken;  // empty when the answer carried none
    std::string TokenType;
    std::string IdToken;
    std::string Scope;
    long long ExpiresIn = -1;  // seconds, at most a year; -1 when the answer did not say
};

// POSTs the form fields to the token endpoint and reads its answer (OAuth2TokenAnswer).
// No answer throws the HttpsError of the request. The fields (which hold secrets) never
// appear in a message.
OAuth2Token OAuth2TokenRequest(const std::string& tokenUrl, const HeaderList& fields, int timeoutMs);

// The token endpoint's answer. One other than 200 with an "access_token" throws HttpsError
// with its status and error code, whose message names the code in words ("invalid_grant"
// gives "Invalid Grant") and its description; of a refusal that is no JSON, its first 500
// bytes as they came.
OAuth2Token OAuth2TokenAnswer(int status, const std::string& body);

// grant_type=refresh_token with the client's credentials in the form.
OAuth2Token OAuth2Refresh(const std::string& tokenUrl, const std::string& clientId, const std::string& clientSecret,
                          const std::string& refreshToken, int timeoutMs);

}  // namespace brl::http
