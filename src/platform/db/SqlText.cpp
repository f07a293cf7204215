/*
 * Holds SQL text as a list of lines, rewrites named parameters to positional ones, and converts
 * identifiers between their written and bare forms. Edits to the list call Changing() before the
 * lines are touched, so whatever it does still finds the old text. The parser works on one joined
 * string in a single left-to-right pass and keeps no state between calls. The two identifier
 * functions are inverses in one direction: normalizing a quoted name gives the name back.
 */
#include "platform/db/SqlText.h"

#include "platform/os/Encoding.h"

namespace brl::db {

namespace {

// Bytes from 0x80 up count, so a multi-byte letter doesn't cut a name short; the cast is needed
// because char may be signed.
bool IsIdentChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// A delimiter outside the four bracket pairs closes itself, as in q'!text!'.
char ClosingDelimiter(char c) {
    switch (c) {
        case '(': return ')';
        case '[': return ']';
        case '{': return '}';
        case '<': return '>';
        default: return c;
    }
}

}  // namespace

// --- SqlLines ----------------------------------------------------------------------------

void SqlLines::Add(std::string_view line) {
    Changing();
    // A line with breaks becomes several lines, as a text list would keep it.
    std::size_t start = 0;
    // Running i up to and including size() flushes the last piece, so an empty line still adds one
    // entry and "a\r\nb" gives "a" and "b".
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == '\n' || line[i] == '\r') {
            lines_.emplace_back(line.substr(start, i - start));
            if (i < line.size() && line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
}

void SqlLines::Clear() {
    if (lines_.empty()) return;
    Changing();
    lines_.clear();
}

// Each line, the last one too, ends with a line feed.
std::string SqlLines::Text() const {
    std::string s;
    for (const auto& l : lines_) {
        s += l;
        s += '\n';
    }
    return s;
}

void SqlLines::SetText(std::string_view text) {
    Changing();
    lines_.clear();
    // One trailing break is dropped so that text from Text() doesn't gain an empty line when set
    // again.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!text.empty()) Add(text);
}

void SqlLines::SetLine(std::size_t i, std::string_view line) {
    Changing();
    // An index out of range throws from at(), after Changing() has already run. Breaks inside the
    // line are kept, not split as in Add.
    lines_.at(i) = std::string(line);
}

bool SqlLines::IsBlank() const {
    for (const auto& l : lines_)
        if (!os::Trim(l).empty()) return false;
    return true;
}

// --- parameters --------------------------------------------------------------------------

ParsedSql ParseNamedParams(std::string_view sql) {
    ParsedSql out;
    out.sql.reserve(sql.size());
    const std::size_t n = sql.size();
    std::size_t i = 0;
    while (i < n) {
        char c = sql[i];
        // String literal, or quoted identifier: copied as they are.
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    // A doubled quote is an escaped one and doesn't end the literal, so the :b in
                    // 'a'':b' stays text.
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unterminated literal runs to the end of the text.
            j = j < n ? j + 1 : n;
            out.sql.append(sql.substr(i, j - i));
            i = j;
            continue;
        }
        // Alternative string literal q'{...}'.
        if ((c == 'q' || c == 'Q') && i + 2 < n && sql[i + 1] == '\'' && (i == 0 || !IsIdentChar(sql[i - 1]))) {
            char close = ClosingDelimiter(sql[i + 2]);
            std::size_t j = i + 3;
            while (j + 1 < n && !(sql[j] == close && sql[j + 1] == '\'')) ++j;
            j = j + 1 < n ? j + 2 : n;
            out.sql.append(sql.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The line feed is left for the main loop to copy, so the comment still ends where it
            // did.
            std::size_t j = sql.find('\n', i);
            j = j == std::string_view::npos ? n : j;
            out.sql.append(sql.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            std::size_t j = sql.find("*/", i + 2);
            j = j == std::string_view::npos ? n : j + 2;
            out.sql.append(sql.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == '?') {
            // An empty name holds the place of an unnamed marker, keeping names in step with the ?
            // positions.
            out.names.emplace_back();
            out.sql += '?';
            ++i;
            continue;
        }
        if (c == ':') {
            // A doubled colon is the escape for a single literal one.
            if (i + 1 < n && sql[i + 1] == ':') {
                out.sql += ':';
                i += 2;
                continue;
            }
            if (i + 1 < n && sql[i + 1] == '"') {
                std::size_t j = sql.find('"', i + 2);
                if (j != std::string_view::npos) {
                    out.names.emplace_back(sql.substr(i + 2, j - i - 2));
                    out.sql += '?';
                    i = j + 1;
                    continue;
                }
            }
            std::size_t j = i + 1;
            while (j < n && IsIdentChar(sql[j])) ++j;
            if (j > i + 1) {
                out.names.emplace_back(sql.substr(i + 1, j - i - 1));
                out.sql += '?';
                i = j;
                continue;
            }
        }
        // A colon with no name after it also ends up here and is copied unchanged.
        out.sql += c;
        ++i;
    }
    return out;
}

// Unquoted names are upper-cased, quoted ones keep their case and lose the quotes: abc gives ABC,
// "a""b" gives a"b.
std::string NormalizeIdentifier(std::string_view name) {
    std::string t = os::Trim(name);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
        std::string inner;
        for (std::size_t i = 1; i + 1 < t.size(); ++i) {
            inner += t[i];
            // The bound i + 2 keeps the closing quote from being taken as the second half of a
            // pair.
            if (t[i] == '"' && i + 2 < t.size() && t[i + 1] == '"') ++i;
        }
        return inner;
    }
    return os::ToUpperAscii(t);
}

// Only names that start with A-Z and continue with A-Z, digits, _ or $ go out bare; others, the
// empty name included, are quoted with inner quotes doubled, so Abc becomes "Abc".
std::string QuoteIdentifier(std::string_view name) {
    bool plain = !name.empty() && ((name[0] >= 'A' && name[0] <= 'Z'));
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$')) plain = false;
    if (plain) return std::string(name);
    std::string q = "\"";
    for (char c : name) {
        q += c;
        if (c == '"') q += '"';
    }
    return q + "\"";
}

}  // namespace brl::db
