#pragma once
// The report functions that layout code may call, registered by their exact
// signature texts, e.g.
//   "function DesgloseMoneda(Importe: Double; LongMaxLineas: Integer): String"
//   "procedure SeparaNombre(Nombre: String; var Paterno: String; var Materno: String)"
// Layout code calls them by name; a `var` parameter's new value comes back as an
// extra result after the function's own (DesgloseMoneda(x, 40) -> text;
// SeparaNombre(n, "", "") -> paterno, materno). A function that fails gives the empty
// value of its result type ("", 0, false) and leaves its var parameters as they came.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db/Value.h"

namespace brl::report {

enum class ParamKind { String, Integer, Double, Boolean, Date, Variant };

struct FunctionParam {
    std::string name;
    ParamKind kind = ParamKind::Variant;
    bool isVar = false;
};

struct FunctionSignature {
    std::string text;  // as registered
    std::string name;
    bool isFunction = false;
    std::vector<FunctionParam> params;
    ParamKind result = ParamKind::Variant;
};

// Parses a signature text; ReportError when it is not one.
FunctionSignature ParseSignature(const std::string& text);
// The value a failed function gives.
db::Value EmptyValue(ParamKind kind);

// args holds one value per parameter, already of the declared kind; the function
// writes the new values of its var parameters into args.
using ReportFunctionImpl = std::function<db::Value(std::vector<db::Value>& args)>;

struct ReportFunction {
    FunctionSignature signature;
    ReportFunctionImpl impl;
};

class FunctionRegistry {
public:
    // The program's registry, filled at start-up.
    static FunctionRegistry& Global();

    // Registers (or replaces, by name without regard to case) a function.
    void Register(const std::string& signature, ReportFunctionImpl impl);
    bool Unregister(const std::string& name);
    // A copy of the entry, or nullptr.
    const ReportFunction* Find(const std::string& name) const;
    std::vector<ReportFunction> Functions() const;
    std::vector<std::string> Signatures() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, ReportFunction> functions_;  // by upper-cased name
};

}  // namespace brl::report
