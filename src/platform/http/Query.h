#pragma once
// Query strings and the Basic authorisation header, read the way the REST routes
// expect; malformed input is decoded as far as it goes and never raises.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brl::http {

// Percent escapes read as bytes ("%" not followed by two hexadecimal digits stays
// as it is); with plusAsBlank "+" becomes a blank. The bytes are then read as UTF-8,
// invalid sequences becoming U+FFFD, so the result is always valid UTF-8.
std::string UrlDecode(std::string_view text, bool plusAsBlank = true);

// Fields of a query string: cut at every "&", each field URL-decoded and split at
// its first "=" (no "=" gives an empty value). Empty fields are dropped.
using QueryFields = std::vector<std::pair<std::string, std::string>>;
QueryFields ParseQueryString(std::string_view query);

// Base64 ("+/" alphabet, "=" padding); characters outside the alphabet are skipped,
// decoding stops at the first "=". Never raises.
std::string Base64DecodeLenient(std::string_view text);

// The user and password of an "Authorization" header value of the Basic scheme
// (its name in any case; another scheme gives two empty texts): what follows the
// scheme trimmed, Base64-decoded, read
// as UTF-8 and split at the first ":" (both parts trimmed). Without a ":" the user
// is empty and the password the whole decoded text. A missing header gives two
// empty texts.
struct BasicCredentials {
    std::string user;
    std::string password;
};
BasicCredentials ParseBasicAuthorization(std::string_view headerValue);

}  // namespace brl::http
