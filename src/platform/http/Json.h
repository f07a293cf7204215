#pragma once
// JSON values for the REST answers: objects keep their members in insertion order,
// the writer is compact and escapes so that the text is plain ASCII (\/, upper-case
// \uXXXX for every character outside 32..127, surrogate pairs beyond the BMP).
// The parser keeps the first of duplicate member names.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brl::http {

class TJsonObject;
class TJsonArray;

class TJsonValue {
public:
    enum class Kind { String, Object, Array, Number, Boolean, Null };

    TJsonValue() : kind_(Kind::Null) {}
    TJsonValue(std::string text) : kind_(Kind::String), text_(std::move(text)) {}
    TJsonValue(const char* text) : kind_(Kind::String), text_(text) {}
    TJsonValue(TJsonObject object);
    TJsonValue(TJsonArray array);
    // Parsed numbers keep their text; booleans are "true"/"false".
    static TJsonValue Number(std::string text);
    static TJsonValue Boolean(bool value);

    TJsonValue(const TJsonValue& other);
    TJsonValue(TJsonValue&& other) noexcept = default;
    TJsonValue& operator=(const TJsonValue& other);
    TJsonValue& operator=(TJsonValue&& other) noexcept = default;
    ~TJsonValue();

    Kind GetKind() const { return kind_; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsObject() const { return kind_ == Kind::Object; }
    bool IsArray() const { return kind_ == Kind::Array; }
    bool IsNull() const { return kind_ == Kind::Null; }

    // String, number and boolean values as text; objects, arrays and null give "".
    const std::string& Value() const { return text_; }
    // Throws std::logic_error when the value is not of that kind.
    const TJsonObject& AsObject() const;
    TJsonObject& AsObject();
    const TJsonArray& AsArray() const;
    TJsonArray& AsArray();

    void WriteTo(std::string& out) const;
    std::string ToJSON() const;

private:
    Kind kind_;
    std::string text_;
    std::unique_ptr<TJsonObject> object_;
    std::unique_ptr<TJsonArray> array_;
};

class TJsonObject {
public:
    using Pair = std::pair<std::string, TJsonValue>;

    TJsonObject& AddPair(std::string name, TJsonValue value);
    // The first member of that name, or nullptr.
    const TJsonValue* Find(std::string_view name) const;
    TJsonValue* Find(std::string_view name);
    // The text of the first member of that name ("" when absent or not a scalar).
    std::string GetValue(std::string_view name) const;
    // Removes every member of that name; true when one was removed.
    bool RemovePair(std::string_view name);

    std::size_t Count() const { return members_.size(); }
    bool Empty() const { return members_.empty(); }
    const std::vector<Pair>& Members() const { return members_; }
    std::vector<Pair>& Members() { return members_; }

    void WriteTo(std::string& out) const;
    std::string ToJSON() const;

private:
    std::vector<Pair> members_;
};

class TJsonArray {
public:
    TJsonArray& Add(TJsonValue value);
    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    const TJsonValue& operator[](std::size_t i) const { return items_.at(i); }
    const std::vector<TJsonValue>& Items() const { return items_; }
    std::vector<TJsonValue>& Items() { return items_; }

    void WriteTo(std::string& out) const;
    std::string ToJSON() const;

private:
    std::vector<TJsonValue> items_;
};

// Appends the quoted, escaped form of a UTF-8 text (invalid bytes become U+FFFD).
void WriteJsonString(std::string& out, std::string_view text);
std::string QuoteJson(std::string_view text);

class EJsonParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses one JSON text (UTF-8). Duplicate member names keep the first value.
// Raises EJsonParseError on malformed text.
TJsonValue ParseJson(std::string_view text);
// As ParseJson, but the text must be an object.
TJsonObject ParseJsonObject(std::string_view text);

}  // namespace brl::http
