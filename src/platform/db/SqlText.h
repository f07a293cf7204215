#pragma once
// SQL texts: lines as the callers build them, and named parameters (:NAME).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brl::db {

// The statement text as a list of lines. The owner is told before each change.
class SqlLines {
public:
    SqlLines() = default;
    explicit SqlLines(std::function<void()> onChanging) : onChanging_(std::move(onChanging)) {}
    SqlLines(const SqlLines&) = delete;
    SqlLines& operator=(const SqlLines&) = delete;

    void Add(std::string_view line);
    SqlLines& operator<<(std::string_view line) {
        Add(line);
        return *this;
    }
    void Clear();
    // The lines joined with line feeds; SetText splits at line breaks.
    std::string Text() const;
    void SetText(std::string_view text);
    void Assign(const SqlLines& other) { SetText(other.Text()); }
    std::size_t Count() const { return lines_.size(); }
    const std::string& operator[](std::size_t i) const { return lines_.at(i); }
    void SetLine(std::size_t i, std::string_view line);
    // True when the text holds nothing but blanks and line breaks.
    bool IsBlank() const;

private:
    void Changing() {
        if (onChanging_) onChanging_();
    }
    std::vector<std::string> lines_;
    std::function<void()> onChanging_;
};

// A statement with its :NAME parameters replaced by '?'. Names holds one entry per
// '?' in order (a name that occurs twice appears twice; a bare '?' gives an empty
// name). Quoted strings, quoted identifiers and comments are left alone; "::" stands
// for one ':'.
struct ParsedSql {
    std::string sql;
    std::vector<std::string> names;
};
ParsedSql ParseNamedParams(std::string_view sql);

// A name as the engine stores it: unquoted names in upper case, "quoted" ones as written.
std::string NormalizeIdentifier(std::string_view name);
// The name quoted when it is not a plain identifier, for use inside SQL text.
std::string QuoteIdentifier(std::string_view name);

}  // namespace brl::db
