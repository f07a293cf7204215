#pragma once
// Text encodings at the program's boundaries. Inside the program text is UTF-8;
// "ANSI" is Windows-1252; the databases speak ISO8859_1.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brl::os {

bool IsValidUtf8(std::string_view s);

// Code points of a UTF-8 text; invalid bytes become U+FFFD.
std::u32string Utf8ToCodePoints(std::string_view s);
std::string CodePointsToUtf8(std::u32string_view cps);

// 16-bit characters (UTF-16 code units), for routines that work character by character.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// ISO-8859-1: one byte per character U+0000..U+00FF; others become '?'.
std::string Utf8ToLatin1(std::string_view s);
std::string Latin1ToUtf8(std::string_view bytes);

// Windows-1252 ("ANSI"); characters it cannot hold become '?'.
std::string Utf8ToAnsi(std::string_view s);
std::string AnsiToUtf8(std::string_view bytes);

// Bytes as text with one character per byte of the same code (0x00..0xFF).
inline std::string BytesToRawText(std::string_view bytes) { return Latin1ToUtf8(bytes); }
// The low 8 bits of each character, one byte each.
std::string RawTextToBytes(std::string_view s);

std::string ToUpperAscii(std::string_view s);
std::string ToLowerAscii(std::string_view s);
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);
// Upper/lower case of Latin letters including the accented ones of Spanish (UTF-8 in and out).
std::string ToUpperText(std::string_view s);
std::string ToLowerText(std::string_view s);
bool SameTextNoCase(std::string_view a, std::string_view b);

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

}  // namespace brl::os
