/*
 * Converts text between UTF-8, UTF-16, Latin-1 and Windows-1252, and changes case and trims
 * without a locale. Conversions from UTF-8 decode to code points first and then map each one to
 * the target; those toward UTF-8 build code points and share one encoder. Malformed input does not
 * stop a conversion: it becomes U+FFFD, or a substitute byte in the single-byte results, and only
 * IsValidUtf8 reports it. The functions share no changing state.
 */
#include "platform/os/Encoding.h"

#include <array>

namespace brl::os {

namespace {

// Windows-1252 0x80..0x9F; 0 marks an unassigned code.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Picks the shortest form by range and puts six bits in each continuation byte: U+20AC becomes E2
// 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one code point at i; returns false (and advances one byte) on an invalid sequence.
bool DecodeOne(std::string_view s, size_t& i, char32_t& cp) {
    // i must be below s.size(), as the callers' loops ensure. The casts to unsigned keep bytes
    // from 0x80 up from turning negative where char is signed.
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    int len = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        // The smallest code point that needs this length; a lower result is an overlong form, such
        // as C0 80 for 0, and is refused below.
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return false;
    }
    if (i + len > s.size()) {
        ++i;
        return false;
    }
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is read again as
            // a start of its own: in E2 'A' the 'A' survives. cp may hold a partial value here, so
            // callers must test the result before using it.
            ++i;
            return false;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += len;
    return true;
}

// Covers ASCII and the Latin-1 letters, 32 apart from their capitals; other letters stay as they
// are. 0xF7 is the division sign, inside the range but no letter, and 0xFF has its capital outside
// Latin-1, at 0x178.
char32_t UpperCp(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    if (c == 0xFF) return 0x178;
    return c;
}

char32_t LowerCp(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // 0xD7 is the multiplication sign; without the exception it would become the division sign.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c == 0x178) return 0xFF;
    return c;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    char32_t cp;
    while (i < s.size())
        if (!DecodeOne(s, i, cp)) return false;
    return true;
}

std::u32string Utf8ToCodePoints(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        // One U+FFFD for each byte that DecodeOne skips, so a cut-off E2 82 gives two.
        out.push_back(DecodeOne(s, i, cp) ? cp : U'\uFFFD');
    }
    return out;
}

std::string CodePointsToUtf8(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t c : cps) AppendUtf8(out, c);
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char32_t c : Utf8ToCodePoints(s)) {
        if (c >= 0x10000) {
            // Splits the 20 bits left into a surrogate pair: U+1F600 leaves 0xF600, which gives
            // D83D DE00. The decoder refuses surrogates, so the other branch never writes half a
            // pair.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A high surrogate counts only with a low one right after it, and both are consumed; a
        // lone half, also at the end of the text, becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8ToLatin1(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Code points up to 0xFF equal their Latin-1 byte; others, the U+FFFD of malformed input
    // included, become '?'.
    for (char32_t c : Utf8ToCodePoints(s)) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    // Without the unsigned cast a byte such as 0xE9 could widen to a huge code point where char is
    // signed.
    for (char ch : bytes) AppendUtf8(out, static_cast<unsigned char>(ch));
    return out;
}

std::string Utf8ToAnsi(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : Utf8ToCodePoints(s)) {
        // Here Windows-1252 equals Latin-1; 0x80..0x9F differs and is searched in the table, where
        // U+20AC at index 0 gives byte 0x80.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char b = '?';
        for (size_t k = 0; k < kCp1252High.size(); ++k)
            if (kCp1252High[k] != 0 && kCp1252High[k] == c) {
                b = static_cast<char>(0x80 + k);
                break;
            }
        out.push_back(b);
    }
    return out;
}

std::string AnsiToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        char32_t c = b;
        // An unassigned byte passes as the code point of the same number: 0x81 becomes U+0081.
        if (b >= 0x80 && b <= 0x9F) c = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : b;
        AppendUtf8(out, c);
    }
    return out;
}

// Undoes Latin1ToUtf8 for all byte values. Unlike Utf8ToLatin1 it puts no '?' for higher code
// points but keeps their low eight bits: U+20AC gives 0xAC.
std::string RawTextToBytes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : Utf8ToCodePoints(s)) out.push_back(static_cast<char>(c & 0xFF));
    return out;
}

// Touches only a to z, so the bytes of multi-byte UTF-8 characters pass unchanged.
std::string ToUpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

std::string ToLowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    // Equal sizes let one index serve both texts; folding in place avoids building copies.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The result can be longer than the input, since a malformed byte comes back as the three bytes of
// U+FFFD.
std::string ToUpperText(std::string_view s) {
    std::u32string cps = Utf8ToCodePoints(s);
    for (char32_t& c : cps) c = UpperCp(c);
    return CodePointsToUtf8(cps);
}

std::string ToLowerText(std::string_view s) {
    std::u32string cps = Utf8ToCodePoints(s);
    for (char32_t& c : cps) c = LowerCp(c);
    return CodePointsToUtf8(cps);
}

// Accents still count: "É" equals "é" but not "e".
bool SameTextNoCase(std::string_view a, std::string_view b) { return ToUpperText(a) == ToUpperText(b); }

// Drops control characters as well as spaces. The unsigned cast matters: as negative chars, the
// bytes of accented letters would compare below ' ' and be trimmed.
std::string TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
    return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

}  // namespace brl::os
