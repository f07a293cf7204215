/*
 * Holds JSON as a tree of values, writes the tree as compact ASCII text and builds it from text
 * through the nlohmann SAX parser. A value owns its object or array through a pointer, so a copy
 * clones the whole subtree while a move only hands the pointer over. Writing recurses down the
 * tree and appends each piece to one string passed by reference. Parsing keeps a stack of open
 * containers, and a container joins its parent only when it closes.
 */
#include "platform/http/Json.h"

#include <nlohmann/json.hpp>

#include "platform/os/Encoding.h"

namespace brl::http {

// ---- values ---------------------------------------------------------------

TJsonValue::TJsonValue(TJsonObject object)
    : kind_(Kind::Object), object_(std::make_unique<TJsonObject>(std::move(object))) {}

TJsonValue::TJsonValue(TJsonArray array)
    : kind_(Kind::Array), array_(std::make_unique<TJsonArray>(std::move(array))) {}

// The text is written out later unquoted and unchecked, so the caller must pass a valid JSON
// number.
TJsonValue TJsonValue::Number(std::string text) {
    TJsonValue v;
    v.kind_ = Kind::Number;
    v.text_ = std::move(text);
    return v;
}

TJsonValue TJsonValue::Boolean(bool value) {
    TJsonValue v;
    v.kind_ = Kind::Boolean;
    v.text_ = value ? "true" : "false";
    return v;
}

TJsonValue::TJsonValue(const TJsonValue& other) : kind_(other.kind_), text_(other.text_) {
    if (other.object_) object_ = std::make_unique<TJsonObject>(*other.object_);
    if (other.array_) array_ = std::make_unique<TJsonArray>(*other.array_);
}

TJsonValue& TJsonValue::operator=(const TJsonValue& other) {
    if (this != &other) {
        // The copy is complete before the old contents go, so a failed allocation leaves this
        // value unchanged, and a value may be assigned from one of its own descendants.
        TJsonValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Kept out of the class body because deleting through the unique_ptr members needs complete types,
// and there both classes are only forward declared.
TJsonValue::~TJsonValue() = default;

const TJsonObject& TJsonValue::AsObject() const {
    // The test is on the pointer, not on kind_: a moved-from value still says Object but owns
    // nothing, and so it throws here.
    if (!object_) throw std::logic_error("El valor JSON no es un objeto.");
    return *object_;
}
TJsonObject& TJsonValue::AsObject() {
    if (!object_) throw std::logic_error("El valor JSON no es un objeto.");
    return *object_;
}
const TJsonArray& TJsonValue::AsArray() const {
    if (!array_) throw std::logic_error("El valor JSON no es un arreglo.");
    return *array_;
}
TJsonArray& TJsonValue::AsArray() {
    if (!array_) throw std::logic_error("El valor JSON no es un arreglo.");
    return *array_;
}

void TJsonValue::WriteTo(std::string& out) const {
    switch (kind_) {
        case Kind::String: WriteJsonString(out, text_); break;
        case Kind::Object: object_->WriteTo(out); break;
        case Kind::Array: array_->WriteTo(out); break;
        case Kind::Number:
        case Kind::Boolean: out += text_; break;
        case Kind::Null: out += "null"; break;
    }
}

std::string TJsonValue::ToJSON() const {
    std::string out;
    WriteTo(out);
    return out;
}

// ---- objects and arrays ---------------------------------------------------

TJsonObject& TJsonObject::AddPair(std::string name, TJsonValue value) {
    // A name already present is not looked for: Find goes on giving the earlier member, while the
    // writer puts out both. The vector may move its elements as it grows, so a pointer taken from
    // Find must not be used after this call.
    members_.emplace_back(std::move(name), std::move(value));
    return *this;
}

const TJsonValue* TJsonObject::Find(std::string_view name) const {
    for (const auto& m : members_)
        if (m.first == name) return &m.second;
    return nullptr;
}

TJsonValue* TJsonObject::Find(std::string_view name) {
    for (auto& m : members_)
        if (m.first == name) return &m.second;
    return nullptr;
}

std::string TJsonObject::GetValue(std::string_view name) const {
    const TJsonValue* v = Find(name);
    return v ? v->Value() : std::string();
}

bool TJsonObject::RemovePair(std::string_view name) {
    auto before = members_.size();
    std::erase_if(members_, [&](const Pair& m) { return m.first == name; });
    return members_.size() != before;
}

void TJsonObject::WriteTo(std::string& out) const {
    out += '{';
    bool first = true;
    for (const auto& m : members_) {
        if (!first) out += ',';
        first = false;
        WriteJsonString(out, m.first);
        out += ':';
        m.second.WriteTo(out);
    }
    out += '}';
}

std::string TJsonObject::ToJSON() const {
    std::string out;
    WriteTo(out);
    return out;
}

TJsonArray& TJsonArray::Add(TJsonValue value) {
    items_.push_back(std::move(value));
    return *this;
}

void TJsonArray::WriteTo(std::string& out) const {
    out += '[';
    bool first = true;
    for (const auto& v : items_) {
        if (!first) out += ',';
        first = false;
        v.WriteTo(out);
    }
    out += ']';
}

std::string TJsonArray::ToJSON() const {
    std::string out;
    WriteTo(out);
    return out;
}

// ---- string escaping ------------------------------------------------------

namespace {

void AppendUnit(std::string& out, unsigned unit) {
    static const char hex[] = "0123456789ABCDEF";
    out += "\\u";
    out += hex[(unit >> 12) & 0xF];
    out += hex[(unit >> 8) & 0xF];
    out += hex[(unit >> 4) & 0xF];
    out += hex[unit & 0xF];
}

void AppendEscaped(std::string& out, char32_t c) {
    switch (c) {
        case U'"': out += "\\\""; return;
        case U'\\': out += "\\\\"; return;
        case U'/': out += "\\/"; return;
        case U'\b': out += "\\b"; return;
        case U'\t': out += "\\t"; return;
        case U'\n': out += "\\n"; return;
        case U'\f': out += "\\f"; return;
        case U'\r': out += "\\r"; return;
        default: break;
    }
    if (c < 32) {
        AppendUnit(out, c);
    } else if (c <= 127) {
        out += static_cast<char>(c);
    } else if (c <= 0xFFFF) {
        AppendUnit(out, c);
    } else {
        char32_t v = c - 0x10000;
        AppendUnit(out, 0xD800 + (v >> 10));
        AppendUnit(out, 0xDC00 + (v & 0x3FF));
    }
}

}  // namespace

void WriteJsonString(std::string& out, std::string_view text) {
    out += '"';
    bool ascii = true;
    // Read as unsigned char, since with a signed char a byte of 128 or more would be negative and
    // never exceed 127.
    for (unsigned char ch : text)
        if (ch > 127) {
            ascii = false;
            break;
        }
    if (ascii) {
        for (char ch : text) AppendEscaped(out, static_cast<unsigned char>(ch));
    } else {
        for (char32_t c : os::Utf8ToCodePoints(text)) AppendEscaped(out, c);
    }
    out += '"';
}

std::string QuoteJson(std::string_view text) {
    std::string out;
    WriteJsonString(out, text);
    return out;
}

// ---- parser ---------------------------------------------------------------

namespace {

using nlohmann::json;

// Builds TJsonValue trees from the SAX events; a repeated member name is skipped
// together with its whole value.
class Builder : public nlohmann::json_sax<json> {
public:
    // Up to 512 containers may be open at once; the next one ends the parse. This also bounds the
    // recursion when the finished tree is written, copied or destroyed.
    static constexpr std::size_t kMaxDepth = 512;

    TJsonValue result;

    bool null() override { return Put(TJsonValue()); }
    bool boolean(bool val) override { return Put(TJsonValue::Boolean(val)); }
    bool number_integer(number_integer_t val) override { return Put(TJsonValue::Number(std::to_string(val))); }
    bool number_unsigned(number_unsigned_t val) override {
        return Put(TJsonValue::Number(std::to_string(val)));
    }
    // The source text is kept instead of the double, so "1.50" stays "1.50". Integers too large
    // for 64 bits also arrive here and keep all their digits.
    bool number_float(number_float_t, const string_t& s) override { return Put(TJsonValue::Number(s)); }
    bool string(string_t& val) override { return Put(TJsonValue(std::move(val))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return Open(TJsonValue(TJsonObject())); }
    bool start_array(std::size_t) override { return Open(TJsonValue(TJsonArray())); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    // Only members already completed in the innermost open object are compared, so the same name
    // at another level is no duplicate. Inside a skipped value the names don't matter.
    bool key(string_t& val) override {
        if (skipDepth_ > 0) return true;
        Frame& f = stack_.back();
        if (f.value.AsObject().Find(val)) {
            skipNext_ = true;
        } else {
            f.key = std::move(val);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        return false;
    }

    std::string error;

private:
    // An open container. The key waits here while the member's value is being read, even through
    // nested containers, and stays unused for an array.
    struct Frame {
        TJsonValue value;
        std::string key;
    };

    // Every finished value passes through here, scalar or closed container. It is dropped if it
    // belongs to a duplicate, becomes the result if nothing is open, and otherwise joins the
    // innermost container.
    bool Put(TJsonValue v) {
        if (skipDepth_ > 0) return true;
        if (skipNext_) {
            skipNext_ = false;
            return true;
        }
        if (stack_.empty()) {
            result = std::move(v);
            return true;
        }
        Frame& f = stack_.back();
        if (f.value.IsObject())
            f.value.AsObject().AddPair(std::move(f.key), std::move(v));
        else
            f.value.AsArray().Add(std::move(v));
        return true;
    }

    bool Open(TJsonValue v) {
        if (stack_.size() + skipDepth_ >= kMaxDepth) {
            error = "JSON anidado en exceso";
            return false;
        }
        // A container that is itself the duplicate's value turns skipNext_ into a depth count, and
        // those within it only raise the count. In {"a":1,"a":[2,{}],"b":3} the count goes 1, 2,
        // 1, 0, after which "b" is stored normally.
        if (skipDepth_ > 0 || skipNext_) {
            skipNext_ = false;
            ++skipDepth_;
            return true;
        }
        stack_.push_back(Frame{std::move(v), {}});
        return true;
    }

    bool Close() {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        // The frame must be popped before Put, which then sees the parent on top, or an empty
        // stack for the outermost container.
        TJsonValue v = std::move(stack_.back().value);
        stack_.pop_back();
        return Put(std::move(v));
    }

    std::vector<Frame> stack_;
    std::size_t skipDepth_ = 0;
    bool skipNext_ = false;
};

}  // namespace

TJsonValue ParseJson(std::string_view text) {
    Builder b;
    bool ok = json::sax_parse(text.begin(), text.end(), &b);
    if (!ok) throw EJsonParseError(b.error.empty() ? "JSON no válido" : b.error);
    // The result is a member of b, so without the move the return would copy the whole tree.
    return std::move(b.result);
}

TJsonObject ParseJsonObject(std::string_view text) {
    TJsonValue v = ParseJson(text);
    if (!v.IsObject()) throw EJsonParseError("El texto JSON no es un objeto.");
    return std::move(v.AsObject());
}

}  // namespace brl::http
