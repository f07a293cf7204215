/*
 * Turns Pascal-style signature texts into callable registry entries, and packs text lists into
 * byte values and back. Registering a function runs its text through the parser, which maps each
 * type name to a parameter kind and throws ReportError on what it can't read. Entries are keyed by
 * upper-cased name, so lookups ignore case, and one mutex guards the map. Separately, a per-thread
 * pointer holds the report of the current call: a scope object sets it and puts the earlier one
 * back when it ends.
 */
#include "platform/report/Functions.h"

#include <algorithm>
#include <cctype>

#include "platform/report/Layout.h"

namespace brl::report {

namespace {

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// plain char can hold for non-ASCII bytes.
std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    // Blank text returns here, so both positions used below are real indexes.
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool IsIdent(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Matches without regard to case or outer blanks; several type names share one kind, so LongInt
// and Byte both give Integer. The full signature in text serves only the error message.
ParamKind KindOf(const std::string& type, const std::string& text) {
    std::string t = Upper(Trim(type));
    if (t == "STRING" || t == "WIDESTRING" || t == "ANSISTRING" || t == "CHAR") return ParamKind::String;
    if (t == "INTEGER" || t == "LONGINT" || t == "SMALLINT" || t == "INT64" || t == "CARDINAL" || t == "WORD" ||
        t == "BYTE")
        return ParamKind::Integer;
    if (t == "DOUBLE" || t == "EXTENDED" || t == "CURRENCY" || t == "SINGLE" || t == "REAL")
        return ParamKind::Double;
    if (t == "BOOLEAN") return ParamKind::Boolean;
    if (t == "TDATETIME" || t == "TDATE" || t == "TTIME") return ParamKind::Date;
    if (t == "VARIANT") return ParamKind::Variant;
    if (t == "TPICTURE") return ParamKind::Picture;
    if (t == "TSTRINGS" || t == "TSTRINGLIST") return ParamKind::Strings;
    if (t == "TPPREPORT") return ParamKind::Report;
    throw ReportError("Tipo \"" + Trim(type) + "\" desconocido en la firma: " + text);
}

}  // namespace

// Takes the leading keyword first, then the name and parameters, and leaves in tail whatever
// follows them. The tail is judged last: a function needs ": type" there, a procedure needs
// nothing.
FunctionSignature ParseSignature(const std::string& text) {
    FunctionSignature s;
    s.text = text;
    std::string t = Trim(text);
    if (!t.empty() && t.back() == ';') t.pop_back();
    auto bad = [&]() -> ReportError { return ReportError("La firma no es válida: " + text); };
    std::string head = Upper(t.substr(0, t.find_first_of(" \t")));
    if (head == "FUNCTION")
        s.isFunction = true;
    else if (head != "PROCEDURE")
        throw bad();
    std::string rest = Trim(t.substr(head.size()));
    auto open = rest.find('(');
    std::string tail;
    if (open == std::string::npos) {
        auto colon = rest.find(':');
        // Without parentheses the name ends at the colon, or at the end of the text when there is
        // none. "function Hoy: TDateTime" gives the name "Hoy" and the tail ": TDateTime", colon
        // kept for the check below.
        s.name = Trim(rest.substr(0, colon));
        if (colon != std::string::npos) tail = rest.substr(colon);
    } else {
        auto close = rest.find(')', open);
        if (close == std::string::npos) throw bad();
        s.name = Trim(rest.substr(0, open));
        std::string params = rest.substr(open + 1, close - open - 1);
        tail = Trim(rest.substr(close + 1));
        std::size_t pos = 0;
        // A blank list, as in "F()", skips the loop. The test is <= so that a trailing semicolon
        // is refused: in "A: Integer;" pos becomes 11, equal to the size, and the empty group
        // found there throws.
        while (pos <= params.size() && !Trim(params).empty()) {
            auto semi = params.find(';', pos);
            std::string group = Trim(params.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos));
            if (group.empty()) throw bad();
            bool isVar = false;
            std::string ug = Upper(group);
            // The blank in the prefix keeps a parameter named "Variable" from being read as var.
            // const is dropped without being recorded.
            if (ug.rfind("VAR ", 0) == 0) {
                isVar = true;
                group = Trim(group.substr(4));
            } else if (ug.rfind("CONST ", 0) == 0) {
                group = Trim(group.substr(6));
            }
            auto colon = group.find(':');
            std::string names = colon == std::string::npos ? group : group.substr(0, colon);
            // A group without a type is taken as Variant.
            std::string type = colon == std::string::npos ? "Variant" : group.substr(colon + 1);
            auto eq = type.find('=');  // a default value
            if (eq != std::string::npos) type = type.substr(0, eq);
            ParamKind kind = KindOf(type, text);
            std::size_t np = 0;
            // Names separated by commas share the group's kind and var flag: "var A, B: String"
            // adds two var String parameters. An empty name between commas fails IsIdent.
            while (np <= names.size()) {
                auto comma = names.find(',', np);
                std::string n = Trim(names.substr(np, comma == std::string::npos ? std::string::npos : comma - np));
                if (!IsIdent(n)) throw bad();
                s.params.push_back({n, kind, isVar});
                if (comma == std::string::npos) break;
                np = comma + 1;
            }
            if (semi == std::string::npos) break;
            pos = semi + 1;
        }
    }
    if (!IsIdent(s.name)) throw bad();
    tail = Trim(tail);
    if (s.isFunction) {
        if (tail.empty() || tail[0] != ':') throw bad();
        s.result = KindOf(tail.substr(1), text);
    } else if (!tail.empty()) {
        throw bad();
    }
    return s;
}

// Variant and Report have no typed empty value and fall through to a default-constructed Value.
db::Value EmptyValue(ParamKind kind) {
    switch (kind) {
        case ParamKind::String: return db::Value(std::string());
        case ParamKind::Integer: return db::Value(0);
        case ParamKind::Double: return db::Value(0.0);
        case ParamKind::Boolean: return db::Value(false);
        case ParamKind::Date: return db::Value(TDateTime(0));
        case ParamKind::Picture: return db::Value::FromBytes(std::string());
        case ParamKind::Strings: return StringListValue({});
        case ParamKind::Variant:
        case ParamKind::Report: break;
    }
    return db::Value();
}

// Each item followed by a NUL, so an empty list and a list of one empty text differ.
db::Value StringListValue(const std::vector<std::string>& items) {
    // {"a", ""} becomes the three bytes a, NUL, NUL. Items must not contain a NUL themselves,
    // since StringList splits there.
    std::string s;
    for (const auto& i : items) {
        s += i;
        s += '\0';
    }
    return db::Value::FromBytes(std::move(s));
}

// The inverse of StringListValue. A NULL value gives an empty list, and a last item without its
// closing NUL still counts, so "a", NUL, "b" gives two items.
std::vector<std::string> StringList(const db::Value& value) {
    std::vector<std::string> out;
    if (value.IsNull()) return out;
    const std::string s = value.ToByteString();
    std::size_t p = 0;
    while (p < s.size()) {
        auto z = s.find('\0', p);
        if (z == std::string::npos) z = s.size();
        out.push_back(s.substr(p, z - p));
        p = z + 1;
    }
    return out;
}

namespace {
// One pointer per thread, so a call on one thread does not change what CallReport() answers on
// another.
thread_local RunningReport* g_callReport = nullptr;
}

RunningReport* CallReport() { return g_callReport; }

// The old pointer is saved before it is overwritten; this lets calls nest, each inner scope giving
// the outer call its report back.
CallReportScope::CallReportScope(RunningReport* report) : previous_(g_callReport) { g_callReport = report; }

CallReportScope::~CallReportScope() { g_callReport = previous_; }

FunctionRegistry& FunctionRegistry::Global() {
    // Built on first use, so code that registers functions during static initialization finds it
    // ready.
    static FunctionRegistry registry;
    return registry;
}

void FunctionRegistry::Register(const std::string& signature, ReportFunctionImpl impl, FunctionErrors errors) {
    // Parsed before the lock is taken: a bad signature throws with the registry unchanged.
    ReportFunction f{ParseSignature(signature), std::move(impl), errors};
    std::lock_guard lock(mutex_);
    functions_[Upper(f.signature.name)] = std::move(f);
}

bool FunctionRegistry::Unregister(const std::string& name) {
    std::lock_guard lock(mutex_);
    return functions_.erase(Upper(name)) > 0;
}

const ReportFunction* FunctionRegistry::Find(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = functions_.find(Upper(name));
    return it == functions_.end() ? nullptr : &it->second;
}

// Copies the entries under the lock, in order of upper-cased name, so the caller can walk the
// result without holding it.
std::vector<ReportFunction> FunctionRegistry::Functions() const {
    std::lock_guard lock(mutex_);
    std::vector<ReportFunction> out;
    for (const auto& [k, f] : functions_) out.push_back(f);
    return out;
}

std::vector<std::string> FunctionRegistry::Signatures() const {
    std::vector<std::string> out;
    // Functions() takes the mutex itself; locking it here as well would lock a non-recursive mutex
    // twice on the same thread.
    for (const auto& f : Functions()) out.push_back(f.signature.text);
    return out;
}

}  // namespace brl::report
