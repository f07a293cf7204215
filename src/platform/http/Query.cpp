/*
 * Decodes request text: percent escapes, query strings, Base64 and Basic credentials. Bytes are
 * gathered first and read as UTF-8 only once complete, because a character may be spread over
 * several escapes or Base64 groups. Bad input is kept, skipped or replaced, with no error
 * reported.
 */
#include "platform/http/Query.h"

#include "platform/os/Encoding.h"

namespace brl::http {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Valid UTF-8 stays as it is; anything else is re-encoded with U+FFFD.
std::string AsUtf8(std::string bytes) {
    if (os::IsValidUtf8(bytes)) return bytes;
    return os::CodePointsToUtf8(os::Utf8ToCodePoints(bytes));
}

}  // namespace

std::string UrlDecode(std::string_view text, bool plusAsBlank) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie within the text, so a trailing "%4" is copied literally.
        if (c == '%' && i + 2 < text.size()) {
            int hi = HexValue(text[i + 1]);
            int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                // Skips the "+" rule below, so "%2B" stays a plus sign while a bare "+" may become
                // a blank.
                continue;
            }
        }
        if (c == '+' && plusAsBlank)
            bytes += ' ';
        else
            bytes += c;
    }
    return AsUtf8(std::move(bytes));
}

QueryFields ParseQueryString(std::string_view query) {
    QueryFields fields;
    std::size_t start = 0;
    // The last field sets start to size + 1, which ends the loop; "a=1&&b" gives (a, 1) and (b,
    // "").
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view raw = query.substr(start, amp - start);
        if (!raw.empty()) {
            // Decoding comes after the cut at "&", so an escaped "%26" stays inside its field.
            std::string field = UrlDecode(raw);
            std::size_t eq = field.find('=');
            if (eq == std::string::npos)
                fields.emplace_back(std::move(field), std::string());
            else
                fields.emplace_back(field.substr(0, eq), field.substr(eq + 1));
        }
        start = amp + 1;
    }
    return fields;
}

std::string Base64DecodeLenient(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') break;
        else continue;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        // Fewer than 8 bits are pending before each character, so at most one byte is ready here,
        // and older bits shifted out of acc no longer matter. "TQ==" collects 12 bits with value
        // 1232; 1232 >> 4 is 77, "M", and the last 4 bits are dropped.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

BasicCredentials ParseBasicAuthorization(std::string_view headerValue) {
    BasicCredentials c;
    // The scheme is matched without case (RFC 7617); any other is no credential.
    const std::string valor = os::Trim(headerValue);
    const std::size_t fin = valor.find_first_of(" \t");
    // The npos test also guards the substr(fin) below, which would throw for a value that is the
    // scheme name alone.
    if (!os::EqualsNoCaseAscii(std::string_view(valor).substr(0, fin), "Basic") || fin == std::string::npos) return c;
    std::string encoded = os::Trim(std::string_view(valor).substr(fin));
    std::string decoded = AsUtf8(Base64DecodeLenient(encoded));
    std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) {
        c.password = decoded;
    } else {
        // Only the first colon separates, so "a:b:c" gives user "a" and password "b:c".
        c.user = os::Trim(decoded.substr(0, colon));
        c.password = os::Trim(decoded.substr(colon + 1));
    }
    return c;
}

}  // namespace brl::http
