#include "platform/report/Script.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace brl::report {

namespace {

constexpr int kHookStep = 1000;

ScriptHost* HostOf(lua_State* L) { return *static_cast<ScriptHost**>(lua_getextraspace(L)); }

void Hook(lua_State* L, lua_Debug*) { HostOf(L)->CountInstructions(); }

// The host functions (Campo, Parametro, the report functions) follow one rule: a Lua
// call that can raise (anything that may allocate in the state, lua_error, luaL_*) is
// made only while no C++ object with a destructor is alive on the C stack, as a Lua
// error is a longjmp and the memory bound makes any allocation fail. What a call keeps
// across such calls lives in a HostCall, a userdata of the state that the collector
// destroys when an error leaves it behind.
const char* kCallMeta = "brl.Llamada";

struct HostCall {
    std::vector<db::Value> args, original;
    std::vector<std::string> items;  // a list being read or written back
    db::Value result;
    std::string text;  // an error's message, or a picture's bytes being written back
    RunningReport* report = nullptr;
};

int HostCallGc(lua_State* L) {
    static_cast<HostCall*>(lua_touserdata(L, 1))->~HostCall();
    return 0;
}

// Pushes a new HostCall. Everything that can raise comes before the object exists.
HostCall& NewCall(lua_State* L) {
    void* block = lua_newuserdatauv(L, sizeof(HostCall), 0);
    luaL_getmetatable(L, kCallMeta);
    lua_setmetatable(L, -2);
    return *new (block) HostCall;
}

// The message of the exception being handled; valid while its handler runs.
const char* CurrentText() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "no hay memoria suficiente";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "error desconocido";
    }
}

// Runs C++ work that makes no Lua call; false, with the message in c.text, when it throws.
template <class Work>
bool Perform(HostCall& c, Work&& work) {
    try {
        work();
        return true;
    } catch (...) {
        c.text = CurrentText();
    }
    return false;
}

// Every host function runs inside one: a C++ exception that its own work lets out (an
// argument's copy, a list, a warning, a text to push) becomes a Lua error, raised once
// the handler has ended and the function's objects are gone. The message is kept in a
// plain buffer, as memory may be what ran out. Lua is a C library that raises with
// longjmp, so its own errors pass through the try block unseen.
template <lua_CFunction Body>
int Guarded(lua_State* L) {
    char text[1024];
    try {
        return Body(L);
    } catch (...) {
        const char* what = CurrentText();
        std::size_t n = std::strlen(what);
        if (n >= sizeof text) {
            n = sizeof text - 1;
            while (n > 0 && (static_cast<unsigned char>(what[n]) & 0xC0) == 0x80) --n;  // a whole character
        }
        std::memcpy(text, what, n);
        text[n] = '\0';
    }
    return luaL_error(L, "%s", text);
}

// Layout code passes any number; an integer parameter takes one whose whole part fits
// in 64 bits, a date one of the years 1 to 9999.
bool IntegerFits(lua_Number x) { return x >= -0x1p63 && x < 0x1p63; }  // false for NaN

const double kFirstDay = TDateTime::FromDate(1, 1, 1).Serial();
const double kPastLastDay = TDateTime::FromDate(9999, 12, 31).Serial() + 1;

bool ArgumentFits(lua_State* L, int index, ParamKind kind) {
    if (kind == ParamKind::Integer) return lua_isinteger(L, index) || IntegerFits(lua_tonumber(L, index));
    if (kind != ParamKind::Date || lua_type(L, index) == LUA_TSTRING) return true;
    const lua_Number x = lua_tonumber(L, index);
    return x >= kFirstDay && x < kPastLastDay;
}

int RaiseText(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    return lua_error(L);
}

int LuaCampo(lua_State* L) {
    ScriptHost* h = HostOf(L);
    const char* p = lua_tostring(L, 1);
    const char* f = lua_tostring(L, 2);
    if (!p || !f) {
        lua_pushliteral(L, "Campo necesita el nombre del pipeline y del campo");
        return lua_error(L);
    }
    HostCall& c = NewCall(L);
    if (!Perform(c, [&] { c.result = h->fieldReader ? h->fieldReader(p, f) : db::Value(); })) return RaiseText(L, c.text);
    h->Push(c.result);
    return 1;
}

int LuaParametro(lua_State* L) {
    ScriptHost* h = HostOf(L);
    const char* n = lua_tostring(L, 1);
    HostCall& c = NewCall(L);
    if (!Perform(c, [&] { c.result = h->paramReader && n ? h->paramReader(n) : db::Value(); }))
        return RaiseText(L, c.text);
    h->Push(c.result);
    return 1;
}

const char* kPictureMeta = "brl.Imagen";
const char* kReportMeta = "brl.Reporte";

bool HasMeta(lua_State* L, int index, const char* meta) {
    if (!lua_istable(L, index) || !lua_getmetatable(L, index)) return false;
    luaL_getmetatable(L, meta);
    bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

int LuaImagen(lua_State* L) {
    lua_newtable(L);
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "Datos");
    luaL_setmetatable(L, kPictureMeta);
    return 1;
}

// The items of the table at index as texts, 1..#t, into out.
void ReadList(lua_State* L, int index, std::vector<std::string>& out) {
    out.clear();
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, index));
    for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, i);
        if (lua_isnil(L, -1)) {
            out.emplace_back();
            lua_pop(L, 1);
            continue;
        }
        std::size_t len = 0;
        const char* s = luaL_tolstring(L, -1, &len);
        out.emplace_back(s, len);
        lua_pop(L, 2);
    }
}

int LuaFunction(lua_State* L) {
    ScriptHost* h = HostOf(L);
    auto* f = static_cast<const ReportFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
    const FunctionSignature& sig = f->signature;
    const int count = static_cast<int>(sig.params.size());
    lua_settop(L, count);
    // The call, the results (one and one per var parameter) and what reading pushes.
    luaL_checkstack(L, count + 4, "demasiados parámetros");
    for (int idx = 1; idx <= count; ++idx) {
        const FunctionParam& p = sig.params[idx - 1];
        if (!ArgumentFits(L, idx, p.kind))
            return luaL_error(L, "%s: el valor %s del parámetro %s no es %s.", sig.name.c_str(),
                              luaL_tolstring(L, idx, nullptr), p.name.c_str(),
                              p.kind == ParamKind::Date ? "una fecha válida" : "un entero válido");
    }
    HostCall& c = NewCall(L);
    c.args.reserve(sig.params.size());
    for (int idx = 1; idx <= count; ++idx) {
        switch (sig.params[idx - 1].kind) {
            case ParamKind::Picture: {
                const char* d = nullptr;
                std::size_t n = 0;
                if (lua_istable(L, idx)) {
                    lua_getfield(L, idx, "Datos");
                    if (lua_isstring(L, -1)) d = lua_tolstring(L, -1, &n);
                }
                c.args.push_back(db::Value::FromBytes(d ? std::string(d, n) : std::string()));
                if (lua_istable(L, idx)) lua_pop(L, 1);
                break;
            }
            case ParamKind::Strings:
                c.items.clear();
                if (lua_istable(L, idx)) ReadList(L, idx, c.items);
                c.args.push_back(StringListValue(c.items));
                break;
            case ParamKind::Report:
                if (HasMeta(L, idx, kReportMeta) && h->Report()) {
                    c.report = h->Report();
                    c.args.push_back(db::Value(c.report->Name()));
                } else {
                    c.args.push_back(db::Value());
                }
                break;
            default: c.args.push_back(h->ToValue(idx, sig.params[idx - 1].kind));
        }
    }
    c.original = c.args;
    if (!Perform(c, [&] {
            CallReportScope scope(c.report);
            c.result = f->impl(c.args);
        })) {
        if (f->errors == FunctionErrors::Raise) {
            luaL_where(L, 1);
            lua_pushlstring(L, c.text.data(), c.text.size());
            lua_concat(L, 2);
            return lua_error(L);
        }
        h->Warnings().push_back(sig.name + ": " + c.text);
        c.result = EmptyValue(sig.result);
        c.args = c.original;
    }
    // Objects passed by reference take what the function wrote.
    for (int idx = 1; idx <= count; ++idx) {
        if (!lua_istable(L, idx)) continue;
        if (sig.params[idx - 1].kind == ParamKind::Picture) {
            c.text = c.args[idx - 1].ToByteString();
            lua_pushlstring(L, c.text.data(), c.text.size());
            lua_setfield(L, idx, "Datos");
        } else if (sig.params[idx - 1].kind == ParamKind::Strings) {
            c.items = StringList(c.args[idx - 1]);
            lua_Integer old = static_cast<lua_Integer>(lua_rawlen(L, idx));
            for (lua_Integer k = 1; k <= old; ++k) {
                lua_pushnil(L);
                lua_rawseti(L, idx, k);
            }
            for (std::size_t k = 0; k < c.items.size(); ++k) {
                lua_pushlstring(L, c.items[k].data(), c.items[k].size());
                lua_rawseti(L, idx, static_cast<lua_Integer>(k) + 1);
            }
        }
    }
    int n = 0;
    if (sig.isFunction) {
        h->Push(c.result);
        ++n;
    }
    for (int idx = 1; idx <= count; ++idx)
        if (sig.params[idx - 1].isVar) {
            h->Push(c.args[idx - 1]);
            ++n;
        }
    return n;
}

// The chunk's own line from a Lua message "<name>:<line>: text".
int ChunkLine(const std::string& msg, const std::string& chunk, std::string& text) {
    text = msg;
    if (msg.compare(0, chunk.size(), chunk) != 0 || msg.size() <= chunk.size() || msg[chunk.size()] != ':')
        return 0;
    std::size_t p = chunk.size() + 1;
    int line = 0;
    while (p < msg.size() && std::isdigit(static_cast<unsigned char>(msg[p]))) line = line * 10 + (msg[p++] - '0');
    if (p < msg.size() && msg[p] == ':') {
        text = msg.substr(p + 1);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    }
    return line;
}

const char* kChunkName = "codigo";

int Panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", msg ? msg : "?");
    return 0;
}

// The bound holds while the layout's code compiles or runs; what the host pushes
// between events is not refused (an error there would have no handler).
class Bounded {
public:
    explicit Bounded(bool& flag) : flag_(flag) { flag_ = true; }
    ~Bounded() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

void* ScriptHost::Alloc(void* self, void* block, std::size_t oldSize, std::size_t newSize) {
    auto* h = static_cast<ScriptHost*>(self);
    if (!block) oldSize = 0;  // then it tells the kind of object
    if (newSize == 0) {
        std::free(block);
        h->memoryUsed_ -= oldSize;
        return nullptr;
    }
    if (h->bounded_ && h->memoryLimit_ > 0 && newSize > oldSize &&
        newSize - oldSize > h->memoryLimit_ - std::min(h->memoryLimit_, h->memoryUsed_))
        return nullptr;
    void* p = std::realloc(block, newSize);
    if (p) h->memoryUsed_ = h->memoryUsed_ - oldSize + newSize;
    return p;
}

std::string ScriptHost::MemoryText() const {
    const std::size_t mib = memoryLimit_ >> 20;
    return "el código excedió el límite de memoria de " +
           (mib > 0 ? std::to_string(mib) + " MB" : std::to_string(memoryLimit_) + " bytes");
}

ScriptHost::ScriptHost(std::string layoutName, const FunctionRegistry& registry, long instructionLimit,
                       std::size_t memoryLimit)
    : layout_(std::move(layoutName)), memoryLimit_(memoryLimit), limit_(instructionLimit),
      functions_(registry.Functions()) {
    L_ = lua_newstate(&ScriptHost::Alloc, this);
    if (!L_) throw ReportError("No hay memoria para el código de la forma \"" + layout_ + "\".");
    lua_atpanic(L_, Panic);
    *static_cast<ScriptHost**>(lua_getextraspace(L_)) = this;
    // Only libraries without file, OS, module or debug access.
    const luaL_Reg libs[] = {{LUA_GNAME, luaopen_base},        {LUA_TABLIBNAME, luaopen_table},
                             {LUA_STRLIBNAME, luaopen_string}, {LUA_MATHLIBNAME, luaopen_math},
                             {LUA_UTF8LIBNAME, luaopen_utf8}};
    for (const auto& l : libs) {
        luaL_requiref(L_, l.name, l.func, 1);
        lua_pop(L_, 1);
    }
    for (const char* g : {"dofile", "loadfile", "load", "require", "collectgarbage", "print", "rawset", "rawget",
                          "rawequal", "setmetatable", "getmetatable"}) {
        lua_pushnil(L_);
        lua_setglobal(L_, g);
    }
    lua_getglobal(L_, "string");
    lua_pushnil(L_);
    lua_setfield(L_, -2, "dump");
    lua_pop(L_, 1);

    luaL_newmetatable(L_, kPictureMeta);
    lua_pop(L_, 1);
    luaL_newmetatable(L_, kReportMeta);
    lua_pop(L_, 1);
    luaL_newmetatable(L_, kCallMeta);
    lua_pushcfunction(L_, HostCallGc);
    lua_setfield(L_, -2, "__gc");
    lua_pop(L_, 1);
    lua_register(L_, "Imagen", Guarded<LuaImagen>);
    lua_newtable(L_);
    luaL_setmetatable(L_, kReportMeta);
    lua_pushlstring(L_, layout_.data(), layout_.size());
    lua_setfield(L_, -2, "Nombre");
    lua_setglobal(L_, "Reporte");
    lua_register(L_, "Campo", Guarded<LuaCampo>);
    lua_register(L_, "Parametro", Guarded<LuaParametro>);
    for (const auto& f : functions_) {
        lua_pushlightuserdata(L_, const_cast<ReportFunction*>(&f));
        lua_pushcclosure(L_, Guarded<LuaFunction>, 1);
        lua_setglobal(L_, f.signature.name.c_str());
    }
    lua_newtable(L_);
    lua_setglobal(L_, "self");
    lua_sethook(L_, Hook, LUA_MASKCOUNT, kHookStep);
}

ScriptHost::~ScriptHost() {
    if (L_) lua_close(L_);
}

void ScriptHost::CountInstructions() {
    count_ += kHookStep;
    if (limit_ > 0 && count_ > limit_) luaL_error(L_, "el código excedió el límite de %d instrucciones", static_cast<int>(limit_));
}

void ScriptHost::Raise(int line, const std::string& msg) {
    throw ReportError("La forma \"" + layout_ + "\", línea " + std::to_string(line) + ": " + msg);
}

int ScriptHost::Compile(const Code& code, bool asExpression) {
    std::string text = asExpression ? "return " + code.text : code.text;
    std::string chunk = std::string("=") + kChunkName;
    int rc;
    {
        Bounded b(bounded_);
        rc = luaL_loadbufferx(L_, text.data(), text.size(), chunk.c_str(), "t");
    }
    if (rc == LUA_ERRMEM) {
        lua_pop(L_, 1);
        Raise(code.line, MemoryText());
    }
    if (rc != LUA_OK) {
        std::string msg = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "";
        lua_pop(L_, 1);
        std::string detail;
        int line = ChunkLine(msg, kChunkName, detail);
        Raise(code.line + (line > 0 ? line - 1 : 0), "error de sintaxis en el código: " + detail);
    }
    int ref = luaL_ref(L_, LUA_REGISTRYINDEX);
    if (static_cast<int>(lines_.size()) <= ref) lines_.resize(ref + 1, 0);
    lines_[ref] = code.line;
    return ref;
}

void ScriptHost::Call(int handle, int results) {
    count_ = 0;
    lua_rawgeti(L_, LUA_REGISTRYINDEX, handle);
    int rc;
    {
        Bounded b(bounded_);
        rc = lua_pcall(L_, 0, results, 0);
    }
    if (rc != LUA_OK) {
        std::string msg = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "error";
        lua_pop(L_, 1);
        std::string detail;
        int line = ChunkLine(msg, kChunkName, detail);
        // Lua's own text; the memory error carries no line.
        if (rc == LUA_ERRMEM) detail = MemoryText();
        int base = handle < static_cast<int>(lines_.size()) ? lines_[handle] : 0;
        Raise(base + (line > 0 ? line - 1 : 0), "error en el código: " + detail);
    }
}

void ScriptHost::Run(int handle) { Call(handle, 0); }

db::Value ScriptHost::Eval(int handle) {
    Call(handle, 1);
    db::Value v = ToValue(-1, ParamKind::Variant);
    lua_pop(L_, 1);
    return v;
}

void ScriptHost::SetNumber(const char* name, double v) {
    if (v == std::floor(v) && IntegerFits(v))
        lua_pushinteger(L_, static_cast<lua_Integer>(v));
    else
        lua_pushnumber(L_, v);
    lua_setglobal(L_, name);
}

void ScriptHost::SetSelf(bool visible, const std::optional<std::string>& text) {
    lua_newtable(L_);
    lua_pushboolean(L_, visible);
    lua_setfield(L_, -2, "Visible");
    if (text) {
        lua_pushlstring(L_, text->data(), text->size());
        lua_setfield(L_, -2, "Text");
    }
    lua_setglobal(L_, "self");
}

bool ScriptHost::SelfVisible() {
    lua_getglobal(L_, "self");
    bool v = true;
    if (lua_istable(L_, -1)) {
        lua_getfield(L_, -1, "Visible");
        v = lua_isnil(L_, -1) ? true : lua_toboolean(L_, -1);
        lua_pop(L_, 1);
    }
    lua_pop(L_, 1);
    return v;
}

std::optional<std::string> ScriptHost::SelfText() {
    std::optional<std::string> out;
    lua_getglobal(L_, "self");
    if (lua_istable(L_, -1)) {
        lua_getfield(L_, -1, "Text");
        if (!lua_isnil(L_, -1)) {
            std::size_t n = 0;
            const char* s = luaL_tolstring(L_, -1, &n);
            out = std::string(s, n);
            lua_pop(L_, 1);
        }
        lua_pop(L_, 1);
    }
    lua_pop(L_, 1);
    return out;
}

// Called by the host functions: a date's text is made in text_, not on the stack.
void ScriptHost::Push(const db::Value& v) {
    using K = db::Value::Kind;
    switch (v.kind()) {
        case K::Null: lua_pushnil(L_); return;
        case K::Boolean: lua_pushboolean(L_, v.ToBoolean()); return;
        case K::Integer: lua_pushinteger(L_, v.ToInt64()); return;
        case K::Float:
        case K::Decimal: lua_pushnumber(L_, v.ToDouble()); return;
        case K::Text:
        case K::Bytes: {
            const std::string& s = v.TextOrBytes();
            lua_pushlstring(L_, s.data(), s.size());
            return;
        }
        case K::Date: text_ = v.ToDateTime().DateText(); break;
        case K::Time: text_ = v.ToDateTime().TimeText(); break;
        case K::DateTime: {
            TDateTime d = v.ToDateTime();
            text_ = d.TimePart().Serial() == 0 ? d.DateText() : d.DateTimeText();
            break;
        }
    }
    lua_pushlstring(L_, text_.data(), text_.size());
}

// Called by the host functions: every Lua call that can raise comes before the value
// is made (lua_pop does not raise).
db::Value ScriptHost::ToValue(int index, ParamKind kind) {
    int t = lua_type(L_, index);
    switch (kind) {
        case ParamKind::String:
            if (t == LUA_TNIL || t == LUA_TNONE) return db::Value(std::string());
            return TextOf(index);
        case ParamKind::Integer: {
            // A number that does not fit (refused by the host functions before) gives null.
            if (lua_isinteger(L_, index)) return db::Value(static_cast<long long>(lua_tointeger(L_, index)));
            const lua_Number x = std::trunc(lua_tonumber(L_, index));
            return IntegerFits(x) ? db::Value(static_cast<long long>(x)) : db::Value();
        }
        case ParamKind::Double: return db::Value(static_cast<double>(lua_tonumber(L_, index)));
        case ParamKind::Boolean: return db::Value(static_cast<bool>(lua_toboolean(L_, index)));
        case ParamKind::Date: {
            if (t == LUA_TSTRING) {
                auto d = TDateTime::ParseDateTime(lua_tostring(L_, index));
                return db::Value(d ? *d : TDateTime(0));
            }
            return db::Value(TDateTime(lua_tonumber(L_, index)));
        }
        case ParamKind::Variant:
        case ParamKind::Picture:
        case ParamKind::Strings:
        case ParamKind::Report: break;
    }
    switch (t) {
        case LUA_TBOOLEAN: return db::Value(static_cast<bool>(lua_toboolean(L_, index)));
        case LUA_TNUMBER:
            if (lua_isinteger(L_, index)) return db::Value(static_cast<long long>(lua_tointeger(L_, index)));
            return db::Value(static_cast<double>(lua_tonumber(L_, index)));
        case LUA_TSTRING: {
            std::size_t n = 0;
            const char* s = lua_tolstring(L_, index, &n);
            return db::Value(std::string(s, n));
        }
        case LUA_TNIL:
        case LUA_TNONE: return db::Value();
        case LUA_TTABLE:
            if (HasMeta(L_, index, kPictureMeta)) {
                lua_getfield(L_, index, "Datos");
                std::size_t n = 0;
                const char* d = lua_isstring(L_, -1) ? lua_tolstring(L_, -1, &n) : "";
                db::Value v = db::Value::FromBytes(std::string(d, n));
                lua_pop(L_, 1);
                return v;
            }
            [[fallthrough]];
        default: return TextOf(index);
    }
}

db::Value ScriptHost::TextOf(int index) {
    std::size_t n = 0;
    const char* s = luaL_tolstring(L_, index, &n);
    db::Value v(std::string(s, n));
    lua_pop(L_, 1);
    return v;
}

}  // namespace brl::report
