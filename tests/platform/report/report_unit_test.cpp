// Layout reading, display formats, signatures and layout code, without a database.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/db/Transaction.h"
#include "platform/report/Format.h"
#include "platform/report/Functions.h"
#include "platform/report/Layout.h"
#include "platform/report/Render.h"
#include "TestHeap.h"

using namespace brl;
using namespace brl::report;
using brl::reporttest::HeapBytes;

namespace {

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ReportError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("not a ReportError: ") + e.what();
    }
    return "";
}

TEST(ReportFormat, NumbersAndDates) {
    struct {
        db::Value v;
        const char* format;
        const char* expected;
    } cases[] = {
        {db::Value(1234.5), "#,##0.00", "1,234.50"},
        {db::Value(1234567.891), "$#,##0.00", "$1,234,567.89"},
        {db::Value(-20000.0), "#,##0.00", "-20,000.00"},
        {db::Value(0.5), "#,##0.##", "0.5"},
        {db::Value(7), "000", "007"},
        {db::Value(db::Decimal(123450, 2)), "", "1234.50"},
        {db::Value(2.5), "", "2.5"},
        {db::Value(), "#,##0.00", ""},
        {db::Value::Date(TDateTime::FromDate(2024, 3, 5)), "d 'de' mmmm 'de' yyyy", "5 de marzo de 2024"},
        {db::Value::Date(TDateTime::FromDate(2024, 12, 31)), "", "31/12/2024"},
        {db::Value("05/01/2025"), "dd-mmm-yyyy", "05-ene-2025"},
        {db::Value("1500.5"), "#,##0.00", "1,500.50"},
        {db::Value("texto"), "#,##0.00", "texto"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatValue(c.v, c.format), c.expected) << c.format;
}

TEST(ReportSignature, ParsesVarParametersAndResult) {
    auto s = ParseSignature("function NumeroALetra(Numero: Double; var Moneda: String; Mayusculas: Boolean): String");
    EXPECT_TRUE(s.isFunction);
    EXPECT_EQ(s.name, "NumeroALetra");
    ASSERT_EQ(s.params.size(), 3u);
    EXPECT_EQ(s.params[1].name, "Moneda");
    EXPECT_TRUE(s.params[1].isVar);
    EXPECT_EQ(s.params[2].kind, ParamKind::Boolean);
    EXPECT_EQ(s.result, ParamKind::String);
    auto p = ParseSignature("procedure SeparaNombre(const Nombre: String; var A, B: String);");
    EXPECT_FALSE(p.isFunction);
    ASSERT_EQ(p.params.size(), 3u);
    EXPECT_TRUE(p.params[2].isVar);
    EXPECT_EQ(ParseSignature("function Hoy: TDateTime").result, ParamKind::Date);
    for (const char* bad : {"NumeroALetra(x: Double)", "function F(x: Double)", "function F(x: Cosa): String",
                            "procedure P(1x: Integer)", "function (x: Integer): String"})
        EXPECT_THROW(ParseSignature(bad), ReportError) << bad;
}

TEST(ReportLayout, ReadErrorsNameTheLayoutAndLine) {
    struct {
        const char* xml;
        const char* expected;
    } cases[] = {
        {"<report name=\"R\">\n<page paper=\"Tabloide\"/></report>", "La forma \"R\", línea 2: papel \"Tabloide\" desconocido."},
        {"<report name=\"R\">\n\n<title heigth=\"3\"/></report>", "línea 3: el atributo \"heigth\" no se admite en <title>."},
        {"<report name=\"R\"><title height=\"x\"/></report>", "el valor \"x\" de height no es un número."},
        {"<report name=\"R\"><title height=\"inf\"/></report>", "el valor \"inf\" de height no es un número."},
        {"<report name=\"R\"><page copies=\"nan\"/></report>", "el valor \"nan\" de copies no es un número."},
        {"<report name=\"R\"><page copies=\"1e300\"/></report>", "el número de copias debe ser un entero de 1 a 999."},
        {"<report name=\"R\"><data pipeline=\"P\"/></report>", "el pipeline \"P\" no está definido."},
        {"<report name=\"R\"><title height=\"3\"><boton/></title></report>", "componente <boton> desconocido."},
        {"<report><title>", "La forma \"archivo\", línea"},
        {"<!DOCTYPE report [<!ENTITY x \"y\">]><report name=\"R\"/>", "no puede tener DTD"},
    };
    for (const auto& c : cases) {
        std::string e = ErrorOf([&] { ParseLayout(c.xml, "archivo"); });
        EXPECT_NE(e.find(c.expected), std::string::npos) << "got: " << e;
    }
    auto l = ParseLayout("<report name=\"R\"><page paper=\"Oficio\" orientation=\"landscape\" left=\"5\"/></report>");
    EXPECT_DOUBLE_EQ(l->page.width, 355.6);
    EXPECT_DOUBLE_EQ(l->page.height, 215.9);
    EXPECT_DOUBLE_EQ(l->page.left, 5);
}

class LayoutCode : public ::testing::Test {
protected:
    void SetUp() override {
        registry_.Register("function Duplica(Valor: Double): Double",
                           [](std::vector<db::Value>& a) { return db::Value(a[0].ToDouble() * 2); });
        registry_.Register("function Falla(Texto: String): String",
                           [](std::vector<db::Value>&) -> db::Value { throw std::runtime_error("sin datos"); });
        registry_.Register("procedure SeparaNombre(Nombre: String; var Paterno: String; var Materno: String)",
                           [](std::vector<db::Value>& a) {
                               std::string n = a[0].ToString();
                               auto sp = n.find(' ');
                               a[1] = db::Value(n.substr(0, sp));
                               a[2] = db::Value(n.substr(sp + 1));
                               return db::Value();
                           });
        registry_.Register("procedure Pinta(Imagen: TPicture; Falla: Boolean)", [](std::vector<db::Value>& a) {
            std::string antes = a[0].ToByteString();
            a[0] = db::Value::FromBytes(antes + "PNG");
            if (a[1].ToBoolean()) throw std::runtime_error("sin imagen");
            return db::Value();
        });
        registry_.Register("procedure Parte(Texto: string; Partes: TStrings)", [](std::vector<db::Value>& a) {
            std::vector<std::string> antes = StringList(a[1]), p;
            std::string t = a[0].ToString();
            for (std::size_t i = 0, j; i <= t.size(); i = j + 1) {
                j = t.find(',', i);
                if (j == std::string::npos) j = t.size();
                p.push_back(t.substr(i, j - i));
            }
            p.push_back("antes:" + std::to_string(antes.size()));
            a[1] = StringListValue(p);
            return db::Value();
        });
        registry_.Register("function NombreDe(R: TppReport): string", [](std::vector<db::Value>& a) {
            RunningReport* r = CallReport();
            return db::Value(r ? r->Name() + "|" + a[0].ToString() : std::string("ninguno"));
        });
        registry_.Register(
            "function Detiene(Texto: string): string",
            [](std::vector<db::Value>& a) -> db::Value { throw std::runtime_error("No se pudo: " + a[0].ToString()); },
            FunctionErrors::Raise);
        registry_.Register("function Cuenta(var N: Integer): Integer", [](std::vector<db::Value>& a) {
            a[0] = db::Value(a[0].ToInt64() + 1);
            return db::Value(a[0].ToInt64() * 10);
        });
        registry_.Register("function Texto(Largo: Integer): String",
                           [](std::vector<db::Value>& a) { return db::Value(std::string(a[0].ToInt64(), 't')); });
        registry_.Register("procedure Rellena(Largo: Integer; var Salida: String)", [](std::vector<db::Value>& a) {
            a[1] = db::Value(std::string(a[0].ToInt64(), 'r'));
            return db::Value();
        });
        registry_.Register(
            "function Grita(Largo: Integer): String",
            [](std::vector<db::Value>& a) -> db::Value { throw std::runtime_error(std::string(a[0].ToInt64(), 'g')); },
            FunctionErrors::Raise);
        registry_.Register("function Igual(N: Integer): Integer", [](std::vector<db::Value>& a) { return a[0]; });
        registry_.Register("function Dia(Fecha: TDateTime): String",
                           [](std::vector<db::Value>& a) { return db::Value(a[0].ToDateTime().Format("yyyy-mm-dd")); });
        // Makes the next C++ allocation of that many bytes or more fail.
        registry_.Register("procedure Rehusa(Bytes: Integer)", [](std::vector<db::Value>& a) {
            reporttest::RefuseNextBlock(static_cast<std::size_t>(a[0].ToInt64()));
            return db::Value();
        });
        // Each makes an object or message of Largo bytes, then refuses what copies it.
        registry_.Register("procedure Agranda(Imagen: TPicture; Largo: Integer)", [](std::vector<db::Value>& a) {
            a[0] = db::Value::FromBytes(std::string(a[1].ToInt64(), 'i'));
            reporttest::RefuseNextBlock(a[1].ToInt64());
            return db::Value();
        });
        registry_.Register("procedure Alarga(Lista: TStrings; Largo: Integer)", [](std::vector<db::Value>& a) {
            a[0] = StringListValue({std::string(a[1].ToInt64(), 'l')});
            reporttest::RefuseNextBlock(a[1].ToInt64());
            return db::Value();
        });
        registry_.Register("function Reclama(Largo: Integer): String", [](std::vector<db::Value>& a) -> db::Value {
            std::runtime_error e(std::string(a[0].ToInt64(), 'r'));
            reporttest::RefuseNextBlock(a[0].ToInt64());
            throw e;
        });
    }
    // The texts of a title band of one expression per line.
    std::vector<std::string> Texts(const std::string& exprs, const std::string& script = "") {
        std::string xml = "<report name=\"Código\">\n<script>" + script + "</script>\n<title height=\"10\">" + exprs +
                          "</title></report>";
        auto l = ParseLayout(xml);
        RenderOptions o = options_;
        o.registry = &registry_;
        o.instructionLimit = 2'000'000;
        o.params["EJERCICIO"] = db::Value(2025);
        db::Transaction none;
        Document d = Render(*l, none, o);
        warnings_ = d.warnings;
        std::vector<std::string> out;
        for (const auto& it : d.pages.at(0).items) out.push_back(it.text);
        return out;
    }
    static std::string E(const std::string& code) { return "<expr x=\"0\" y=\"0\" w=\"50\" h=\"5\">" + code + "</expr>"; }

    FunctionRegistry registry_;
    RenderOptions options_;
    std::vector<std::string> warnings_;
};

TEST_F(LayoutCode, CallsRegisteredFunctionsWithVarResults) {
    auto t = Texts(E("Duplica(21.5)") + E("select(2, SeparaNombre('Ana Pérez', '', ''))") +
                   E("table.concat({Cuenta(4)}, ',')") + E("Parametro('ejercicio')") + E("Saluda('Eva')"),
                   "function Saluda(n) return 'Hola ' .. n end");
    EXPECT_EQ(t, (std::vector<std::string>{"43", "Pérez", "50,5", "2025", "Hola Eva"}));
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(LayoutCode, AFailingFunctionGivesItsEmptyValueAndThePrintGoesOn) {
    auto t = Texts(E("'[' .. Falla('x') .. ']'") + E("'sigue'"));
    EXPECT_EQ(t, (std::vector<std::string>{"[]", "sigue"}));
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("Falla: sin datos"), std::string::npos);
}

// Pictures, lists and the report are objects: the function changes them in place;
// one that fails leaves them as they were.
TEST_F(LayoutCode, ObjectParametersChangeInPlace) {
    auto t = Texts(E("(function() local i = Imagen() Pinta(i, false) Pinta(i, false) return i.Datos end)()") +
                       E("(function() local i = Imagen() Pinta(i, false) Pinta(i, true) return i.Datos end)()") +
                       E("(function() local l = {'a', 'b', 'c'} Parte('x,,y', l) return table.concat(l, '|') end)()") +
                       E("(function() local l = {} Parte('', l) return #l .. ':' .. l[1] end)()") +
                       E("NombreDe(Reporte)") + E("NombreDe({})") + E("NombreDe('Código')") + E("Reporte.Nombre") +
                       E("type(Imagen().Datos)"));
    EXPECT_EQ(t, (std::vector<std::string>{"PNGPNG", "PNG", "x||y|antes:3", "2:", "Código|Código", "ninguno",
                                           "ninguno", "Código", "string"}));
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("Pinta: sin imagen"), std::string::npos);
    for (const char* sig : {"procedure P(Imagen: TPicture)", "procedure P(L: TStrings)", "function F(R: TppReport): Boolean"})
        EXPECT_NO_THROW(ParseSignature(sig)) << sig;
    EXPECT_EQ(ParseSignature("procedure P(a: TPicture; b: TStrings; c: TppReport)").params[2].kind, ParamKind::Report);
    EXPECT_EQ(StringList(StringListValue({})).size(), 0u);
    EXPECT_EQ(StringList(StringListValue({""})), std::vector<std::string>{""});
}

// A function registered to raise stops the code, naming the line of the call.
TEST_F(LayoutCode, ARaisingFunctionStopsThePrint) {
    std::string e = ErrorOf([&] { Texts(E("'a'") + E("Detiene('la base')")); });
    EXPECT_NE(e.find("La forma \"Código\", línea 3: error en el código: No se pudo: la base"),
              std::string::npos)
        << e;
    // Layout code may still catch it.
    auto t = Texts(E("select(2, pcall(Detiene, 'x'))"));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NE(t[0].find("No se pudo: x"), std::string::npos) << t[0];
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(LayoutCode, SandboxHasNoFileOsOrModuleAccess) {
    auto t = Texts(E("type(os)") + E("type(io)") + E("type(require)") + E("type(dofile)") + E("type(load)") +
                   E("type(debug)") + E("type(string.dump)") + E("type(math.floor)"));
    EXPECT_EQ(t, (std::vector<std::string>{"nil", "nil", "nil", "nil", "nil", "nil", "nil", "function"}));
}

TEST_F(LayoutCode, ErrorsNameTheLayoutAndLine) {
    std::string syntax = ErrorOf([&] { Texts(E("1"), "x = 1\ny = = 2"); });
    EXPECT_NE(syntax.find("La forma \"Código\", línea 3: error de sintaxis"), std::string::npos) << syntax;
    std::string runtime = ErrorOf([&] { Texts(E("nil .. 'x'")); });
    EXPECT_NE(runtime.find("La forma \"Código\", línea 3: error en el código"), std::string::npos) << runtime;
    std::string loop = ErrorOf([&] { Texts(E("1"), "while true do end"); });
    EXPECT_NE(loop.find("límite de"), std::string::npos) << loop;
    // Events may hide a component and replace its text.
    auto t = Texts(
        "<label x=\"0\" y=\"0\" w=\"9\" h=\"5\" before-print=\"self.Visible = false\">oculto</label>"
        "<label x=\"0\" y=\"5\" w=\"9\" h=\"5\" before-print=\"self.Text = self.Text .. '!'\">visible</label>");
    EXPECT_EQ(t, (std::vector<std::string>{"visible!"}));
}

// Code that wants more memory than its bound ends its layout with the message; the
// process never holds what the code asked for, and the next layout renders.
TEST_F(LayoutCode, CodeThatExhaustsItsMemoryBoundEndsItsLayoutAndTheNextOneRenders) {
    auto pico = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss / 1024;  // MiB
    };
    const long antes = pico();
    struct Caso {
        const char* nombre;
        std::string exprs, script;
        int linea;
    } casos[] = {
        {"one huge string", E("#string.rep('x', 2^31 - 1)"), "", 3},
        {"a table that grows forever", E("1"), "t = {}\nwhile true do t[#t + 1] = string.rep('x', 1048576) end", 2},
        {"caught and asked again", E("(function() local n = 0 while true do n = n + 1 "
                                     "local ok = pcall(string.rep, 'x', 2^30) if n > 3 then return #string.rep('y', 2^31 - 1) "
                                     "end end end)()"), "", 3},
    };
    for (const auto& c : casos) {
        std::string e = ErrorOf([&] { Texts(c.exprs, c.script); });
        EXPECT_NE(e.find("La forma \"Código\", línea " + std::to_string(c.linea) +
                         ": error en el código: el código excedió el límite de memoria de 64 MB"),
                  std::string::npos)
            << c.nombre << ": " << e;
        EXPECT_EQ(Texts(E("'sigue'")), std::vector<std::string>{"sigue"}) << c.nombre;
    }
    // ThreadSanitizer keeps shadow memory beside every byte the process touches.
#if defined(__SANITIZE_THREAD__)
    constexpr long kHolgura = 1024;
#else
    constexpr long kHolgura = 256;
#endif
    EXPECT_LT(pico() - antes, kHolgura) << "MiB more at the peak";
}

// The bound also refuses what a host function pushes (a result, a var parameter, an
// object written back, a message): the layout ends with the bound's message and the C++
// side of the call (1 MiB each time) is not lost: the heap holds no more than before.
TEST_F(LayoutCode, HostFunctionsAtTheMemoryBoundEndTheLayoutAndLoseNothing) {
    options_.memoryLimit = 8 << 20;
    options_.params["TEXTO"] = db::Value(std::string(1 << 20, 'p'));
    // Fills the state to within about a kilobyte of its bound.
    const std::string llena =
        "function Llena() lleno = nil pcall(function() while true do lleno = {string.rep('x', 1000), lleno} end end) "
        "end function Repite(f, ...) for i = 1, 20 do pcall(f, ...) end return f(...) end";
    struct Caso {
        const char* nombre;
        std::string codigo;  // made before Llena(), then Repite() of the call
    } casos[] = {
        {"a function's result", "Llena() return Repite(Texto, 2^20)"},
        {"a var parameter", "Llena() return Repite(Rellena, 2^20, '')"},
        {"a picture written back", "local i = Imagen() i.Datos = string.rep('i', 2^20) Llena() Repite(Pinta, i, false)"},
        {"a list written back", "local l, s = {}, string.rep('a,', 2^16) Llena() Repite(Parte, s, l)"},
        {"a print parameter", "Llena() return Repite(Parametro, 'TEXTO')"},
        {"a function's error", "Llena() return Repite(Grita, 2^20)"},
        {"a field's error", "local p = string.rep('p', 2^20) Llena() return Repite(Campo, p, 'X')"},
    };
    EXPECT_EQ(Texts(E("'sigue'")), std::vector<std::string>{"sigue"});
    for (const auto& c : casos) {
        const std::ptrdiff_t antes = HeapBytes();
        std::string e = ErrorOf([&] { Texts(E("(function() " + c.codigo + " end)()"), llena); });
        EXPECT_NE(e.find("La forma \"Código\", línea 3: error en el código: el código excedió el límite de memoria de 8 MB"),
                  std::string::npos)
            << c.nombre << ": " << e.substr(0, 300);
        EXPECT_EQ(Texts(E("'sigue'")), std::vector<std::string>{"sigue"}) << c.nombre;
        EXPECT_LT(HeapBytes() - antes, 64 << 10) << c.nombre << ": bytes kept on the heap";
    }
    // Below the bound the same calls work.
    auto t = Texts(E("#Texto(1000)") + E("#Rellena(10, '')") + E("#Parametro('TEXTO')") +
                   E("select(2, pcall(Grita, 3))"));
    EXPECT_EQ(t, (std::vector<std::string>{"1000", "10", "1048576", "ggg"}));
}

// An integer or date parameter takes only a number it can hold: any other is the
// layout's argument error, which layout code may catch, and never a warning.
TEST_F(LayoutCode, NumbersAParameterCannotHoldAreArgumentErrors) {
    struct Caso {
        const char* llamada;
        const char* valor;  // as the message shows it; empty: the call works
        const char* resultado;
    } casos[] = {
        {"Igual(1e300)", "1e+300", ""},
        {"Igual(-1e300)", "-1e+300", ""},
        {"Igual(0/0)", "nan", ""},
        {"Igual(1/0)", "inf", ""},
        {"Igual(-1/0)", "-inf", ""},
        {"Igual(2^63)", "9.2233720368548e+18", ""},
        {"Igual('1e300')", "1e300", ""},
        {"Igual(-2^63)", "", "-9223372036854775808"},
        {"Igual(2^63 - 1024)", "", "9223372036854774784"},
        {"Igual(math.maxinteger)", "", "9223372036854775807"},
        {"Igual(-9.9)", "", "-9"},
        {"Igual('12')", "", "12"},
        {"Dia(1e300)", "1e+300", ""},
        {"Dia(0/0)", "nan", ""},
        {"Dia(1/0)", "inf", ""},
        {"Dia(-693594)", "-693594", ""},
        {"Dia(2958466)", "2958466", ""},
        {"Dia(-693593)", "", "0001-01-01"},
        {"Dia(2958465.9)", "", "9999-12-31"},
        {"Dia(45000)", "", "2023-03-15"},
        {"Dia('05/01/2025')", "", "2025-01-05"},
    };
    for (const auto& c : casos) {
        const std::string llamada = c.llamada;
        const bool fecha = llamada.rfind("Dia", 0) == 0;
        if (*c.valor == 0) {
            EXPECT_EQ(Texts(E("tostring(" + llamada + ")")), std::vector<std::string>{c.resultado}) << llamada;
            continue;
        }
        const std::string mensaje = fecha ? "Dia: el valor %s del parámetro Fecha no es una fecha válida."
                                          : "Igual: el valor %s del parámetro N no es un entero válido.";
        // 0/0 may show as "-nan".
        auto nombra = [&](const std::string& e) {
            for (std::string valor : {std::string(c.valor), "-" + std::string(c.valor)}) {
                std::string m = mensaje;
                if (e.find(m.replace(m.find("%s"), 2, valor)) != std::string::npos) return true;
            }
            return false;
        };
        std::string e = ErrorOf([&] { Texts(E("'a'") + E(llamada)); });
        EXPECT_TRUE(e.find("La forma \"Código\", línea 3: error en el código: ") != std::string::npos && nombra(e))
            << llamada << ": " << e;
        // select(2, pcall(Igual, 1e300))
        std::string protegida = llamada;
        auto t = Texts(E("select(2, pcall(" + protegida.replace(protegida.find('('), 1, ", ") + ")"));
        ASSERT_EQ(t.size(), 1u);
        EXPECT_TRUE(nombra(t[0])) << llamada << ": " << t[0];
        EXPECT_TRUE(warnings_.empty()) << llamada;
    }
}

// What a host function copies or makes in C++ outside the registered function (its
// arguments, a list it reads, an object or message it writes back) may fail for want
// of memory: the layout ends with a message of its own, the next one renders, and
// nothing of the call stays on the heap.
TEST_F(LayoutCode, HostFunctionsThatRunOutOfMemoryEndTheLayoutAndLoseNothing) {
    EXPECT_EQ(Texts(E("'sigue'")), std::vector<std::string>{"sigue"});
    struct Caso {
        const char* nombre;
        std::string codigo;  // 3 MiB made in Lua, 2 MiB or more refused
    } casos[] = {
        {"a picture read", "local i = Imagen() i.Datos = string.rep('i', 3 * 2^20) Rehusa(2^21) Pinta(i, false)"},
        {"a list read", "local l = {'a', string.rep('l', 3 * 2^20)} Rehusa(2^21) Parte('x', l)"},
        {"a text argument", "local s = string.rep('s', 3 * 2^20) Rehusa(2^21) return Falla(s)"},
        {"a picture written back", "local i = Imagen() Agranda(i, 3 * 2^20)"},
        {"a list written back", "Alarga({}, 3 * 2^20)"},
        {"a function's message", "return Reclama(3 * 2^20)"},
    };
    for (const auto& c : casos) {
        const std::ptrdiff_t antes = HeapBytes();
        std::string e = ErrorOf([&] { Texts(E("(function() " + c.codigo + " end)()")); });
        EXPECT_NE(e.find("La forma \"Código\", línea 3: error en el código: no hay memoria suficiente"),
                  std::string::npos)
            << c.nombre << ": " << e.substr(0, 300);
        EXPECT_FALSE(reporttest::RefusalPending()) << c.nombre;
        reporttest::RefuseNextBlock(0);
        EXPECT_EQ(Texts(E("'sigue'")), std::vector<std::string>{"sigue"}) << c.nombre;
        EXPECT_LT(HeapBytes() - antes, 64 << 10) << c.nombre << ": bytes kept on the heap";
    }
}

}  // namespace
