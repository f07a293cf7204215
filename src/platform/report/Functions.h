#pragma once
// The report functions that layout code may call, registered by their exact
// signature texts, e.g.
//   "function DesgloseMoneda(Importe: Double; LongMaxLineas: Integer): String"
//   "procedure SeparaNombre(Nombre: String; var Paterno: String; var Materno: String)"
// Layout code calls them by name; a `var` parameter's new value comes back as an
// extra result after the function's own (DesgloseMoneda(x, 40) -> text;
// SeparaNombre(n, "", "") -> paterno, materno). A function that fails gives the empty
// value of its result type ("", 0, false) and leaves its var parameters as they came,
// unless it was registered with FunctionErrors::Raise: then its error stops the code
// that called it, as any other error of the layout's code.
//
// Object parameters are passed by reference, as objects of the layout's code:
//   TPicture  a picture made with Imagen(); the function receives its bytes (PNG,
//             JPEG or BMP; empty when none) and the bytes it writes are the picture's
//             new contents. <picture code="img"/> draws it.
//   TStrings  a Lua table used as a list of texts; the function receives the list
//             (StringList) and the list it writes replaces the table's contents.
//   TppReport the running report, the global Reporte; the function reaches it through
//             CallReport().
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db/Value.h"

namespace brl::report {

enum class ParamKind { String, Integer, Double, Boolean, Date, Variant, Picture, Strings, Report };

// What a function's error does: a warning of the print, or an error of the layout's code.
enum class FunctionErrors { Warn, Raise };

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
    FunctionErrors errors = FunctionErrors::Warn;
};

// A list of texts as a TStrings parameter carries it.
db::Value StringListValue(const std::vector<std::string>& items);
std::vector<std::string> StringList(const db::Value& value);

// The report being printed, as a TppReport parameter reaches a function.
class RunningReport {
public:
    virtual ~RunningReport() = default;
    virtual const std::string& Name() const = 0;
    // A print parameter (null when the print has none of that name).
    virtual db::Value Param(const std::string& name) const = 0;
    // Moves the main data pipeline: "First", "Next", "Prior" or "Last". The record it
    // reaches is the one the layout's code reads until the band being printed ends; the
    // bands keep their own order. Raises ReportError when the report has no main data.
    virtual void MoveMain(const std::string& operation) = 0;
    // Adds a warning to the print.
    virtual void Warn(const std::string& message) = 0;
};

// During a call, the report passed in its TppReport parameter; null when the layout
// passed something else or outside a call.
RunningReport* CallReport();

// Sets what CallReport() answers for the duration of a call.
class CallReportScope {
public:
    explicit CallReportScope(RunningReport* report);
    ~CallReportScope();
    CallReportScope(const CallReportScope&) = delete;
    CallReportScope& operator=(const CallReportScope&) = delete;

private:
    RunningReport* previous_;
};

class FunctionRegistry {
public:
    // The program's registry, filled at start-up.
    static FunctionRegistry& Global();

    // Registers (or replaces, by name without regard to case) a function.
    void Register(const std::string& signature, ReportFunctionImpl impl,
                  FunctionErrors errors = FunctionErrors::Warn);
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
