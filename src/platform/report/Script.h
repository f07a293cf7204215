#pragma once
// A sandboxed Lua 5.4 state for one pass of one print: the layout's code compiled
// once, events and expressions run with an instruction bound and the state with a
// memory bound, the registered report functions callable by name.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Value.h"
#include "platform/report/Functions.h"
#include "platform/report/Layout.h"

struct lua_State;

namespace brl::report {

class ScriptHost {
public:
    // memoryLimit: bytes the layout's code may hold (0: no bound).
    ScriptHost(std::string layoutName, const FunctionRegistry& registry, long instructionLimit,
               std::size_t memoryLimit = kCodeMemoryLimit);
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // Compiles a chunk (an expression when asExpression) and answers its handle;
    // a syntax error raises ReportError naming the layout and the document's line.
    int Compile(const Code& code, bool asExpression);
    // Runs a compiled chunk; an error (also either bound) raises ReportError.
    void Run(int handle);
    db::Value Eval(int handle);

    void SetNumber(const char* name, double v);
    // What Campo() and Parametro() read.
    std::function<db::Value(const std::string& pipeline, const std::string& field)> fieldReader;
    std::function<db::Value(const std::string& name)> paramReader;

    // The `self` table of the next event.
    void SetSelf(bool visible, const std::optional<std::string>& text);
    bool SelfVisible();
    std::optional<std::string> SelfText();

    // The running report that the global Reporte stands for (not owned).
    void SetReport(RunningReport* report) { report_ = report; }
    RunningReport* Report() const { return report_; }

    // Registered functions that failed during the print (the print goes on).
    std::vector<std::string>& Warnings() { return warnings_; }

    // For the Lua callbacks.
    void Push(const db::Value& v);
    db::Value ToValue(int index, ParamKind kind);
    void CountInstructions();
    const std::string& LayoutName() const { return layout_; }

private:
    static void* Alloc(void* self, void* block, std::size_t oldSize, std::size_t newSize);
    [[noreturn]] void Raise(int line, const std::string& msg);
    std::string MemoryText() const;
    db::Value TextOf(int index);  // luaL_tolstring's text
    void Call(int handle, int results);

    std::string layout_;
    std::size_t memoryLimit_, memoryUsed_ = 0;
    bool bounded_ = false;  // while the layout's code compiles or runs
    lua_State* L_ = nullptr;
    long limit_;
    long count_ = 0;
    std::vector<int> lines_;  // document line of each chunk
    std::vector<ReportFunction> functions_;
    std::vector<std::string> warnings_;
    RunningReport* report_ = nullptr;
    std::string text_;  // a text being pushed
};

}  // namespace brl::report
