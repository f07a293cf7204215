/*
 * Checks the report functions that need no database: their published declarations, the way layout
 * code calls them, how bad arguments are refused, and the results of the text, number and
 * catalogue routines. One registry, filled on first use, serves most tests, which either call an
 * implementation directly through Llama or generate layout code and run it in a ScriptHost. Two of
 * the tests build that code from the registered signatures, so a newly registered function is
 * covered without editing them. The user name, the catalogue folder and the loaded CFDI are global
 * state that outlives a single call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/report/Script.h"
#include "reports/FuncionesRBBrl.h"
#include "reports/StringsRBBrlFuncs.h"
#include "qr_lectura.h"
#include "support/test_env.h"

namespace brl::reports {
namespace {

using db::Value;

// The registry filled once for the whole suite.
report::FunctionRegistry& Registro() {
    static report::FunctionRegistry r;
    // A static local is initialised once, on the first call, so the lambda fills the registry a
    // single time however often Registro is used.
    static bool lleno = [] {
        RegistraFuncionesRB(r);
        return true;
    }();
    (void)lleno;
    return r;
}

// The vector is taken by reference because functions with var parameters write their answers into
// it. An unknown name throws with that name, where using the null result of Find would crash the
// run.
Value Llama(const std::string& nombre, std::vector<Value>& args) {
    const report::ReportFunction* f = Registro().Find(nombre);
    if (!f) throw std::runtime_error("no registrada: " + nombre);
    return f->impl(args);
}

// Accepts a braced list when the caller needs only the return value. Inside, args is a named
// variable and thus an lvalue, so the call picks the overload above and does not recurse.
Value Llama(const std::string& nombre, std::vector<Value>&& args) { return Llama(nombre, args); }

// The list every layout is compiled against: category, name and declaration text.
TEST(FuncionesRB, ListaYFirmasExactas) {
    std::ifstream in(test::SourceDir() / "tests" / "reports" / "data" / "firmas.txt");
    ASSERT_TRUE(in);
    std::vector<std::string> esperadas, nuestras;
    // firmas.txt holds one function per line as category, tab, name, tab, declaration. Whole
    // vectors are compared, so a change of order fails as well as a change of text.
    for (std::string l; std::getline(in, l);) esperadas.push_back(l);
    for (const auto& f : FuncionesRB())
        nuestras.push_back(std::string(f.Categoria) + "\t" + f.Nombre + "\t" + f.Firma);
    EXPECT_EQ(esperadas, nuestras);
    // Fixes the count on its own, so removing a function from both the list and firmas.txt still
    // fails here.
    EXPECT_EQ(FuncionesRB().size(), 100u);

    // A registry of its own, because the names rejected during registration are needed and the
    // shared one discards them.
    report::FunctionRegistry r;
    std::vector<std::string> rechazadas = RegistraFuncionesRB(r);
    // Every declaration compiles, picture, string-list and report parameters too.
    EXPECT_EQ(rechazadas, std::vector<std::string>{});
    std::set<std::string> rech(rechazadas.begin(), rechazadas.end());
    for (const auto& f : FuncionesRB()) {
        if (rech.count(f.Nombre)) continue;
        const report::ReportFunction* rf = r.Find(f.Nombre);
        ASSERT_NE(rf, nullptr) << f.Nombre;
        EXPECT_EQ(rf->signature.text, f.Firma);
        // The declaration's first word decides whether a result is returned, so the parsed flag
        // must agree with the text.
        EXPECT_EQ(rf->signature.isFunction, std::string(f.Firma).rfind("function", 0) == 0);
    }
    EXPECT_EQ(r.Signatures().size(), FuncionesRB().size() - rechazadas.size());
    // Two families share the group of the string functions.
    for (const auto& f : FuncionesRB())
        if (std::string(f.Nombre) == "DesgloseMoneda") { EXPECT_STREQ(f.Categoria, "StringsBrl"); }
}

// Layout code for an argument of each parameter's declared type.
std::vector<std::string> Argumentos(const report::FunctionSignature& firma) {
    // The elements are pieces of layout source, which is why texts carry their own quotes and a
    // date is written as a serial number. Each kind handled adds exactly one element, so out[i]
    // belongs to params[i]; the tests that replace one argument rely on this. A new kind needs a
    // case here, or the list would come out short.
    std::vector<std::string> out;
    for (const auto& p : firma.params) {
        switch (p.kind) {
            case report::ParamKind::String: out.push_back("\"1\""); break;
            case report::ParamKind::Integer: out.push_back("1"); break;
            case report::ParamKind::Double: out.push_back("1.5"); break;
            case report::ParamKind::Boolean: out.push_back("true"); break;
            case report::ParamKind::Date: out.push_back("45000"); break;
            case report::ParamKind::Variant: out.push_back("\"x\""); break;
            case report::ParamKind::Picture: out.push_back("Imagen()"); break;
            case report::ParamKind::Strings: out.push_back("{}"); break;
            case report::ParamKind::Report: out.push_back("Reporte"); break;
        }
    }
    return out;
}

std::string Lista(const std::vector<std::string>& args) {
    std::string out;
    // The separator goes before every element but the first, so a function without parameters
    // gives an empty text and a call with bare parentheses.
    for (const auto& a : args) out += (out.empty() ? "" : ", ") + a;
    return out;
}

// Layout code calling every registered function with arguments of its declared
// types runs to its end; functions that fail leave a warning and their empty values.
TEST(FuncionesRB, UnCodigoQueLlamaATodasCorre) {
    // The counter goes up after each call, so its final value equals the number of functions only
    // if the whole chunk ran.
    std::string codigo = "local n = 0\n";
    for (const auto& rf : Registro().Functions()) {
        // A function whose errors reach the layout would stop the chunk, so it is called through
        // pcall and asserted to fail. pcall takes the function as its first argument, hence the
        // comma that is added only when arguments follow.
        std::string args = Lista(Argumentos(rf.signature));
        // The one whose error reaches the layout fails here (no company database).
        if (rf.errors == report::FunctionErrors::Raise)
            codigo += "assert(not pcall(" + rf.signature.name + (args.empty() ? "" : ", ") + args + "))\nn = n + 1\n";
        else
            codigo += rf.signature.name + "(" + args + ")\nn = n + 1\n";
    }
    // n is local to this chunk and the expression below is compiled as another one, so the count
    // is handed over in a global. If the code stopped earlier, Llamadas would not be set.
    codigo += "Llamadas = n\n";
    report::ScriptHost host("todas", Registro(), 1000000);
    int h = host.Compile(report::Code{codigo, 1}, false);
    host.Run(h);
    int ev = host.Compile(report::Code{"Llamadas", 1}, true);
    EXPECT_EQ(host.Eval(ev).ToInt32(), static_cast<int>(Registro().Functions().size()));
    // Every registered function has its work (one that did not would say so instead of
    // answering a made-up value).
    int faltan = 0;
    // A function without its work must have left exactly this warning when it was called above.
    // The loop reports such functions one by one before the total is required to be zero.
    for (const auto& rf : Registro().Functions()) {
        if (FuncionRBDisponible(rf.signature.name)) continue;
        ++faltan;
        std::string aviso = rf.signature.name + ": La función " + rf.signature.name + " no está disponible.";
        EXPECT_NE(std::find(host.Warnings().begin(), host.Warnings().end(), aviso), host.Warnings().end()) << aviso;
    }
    EXPECT_EQ(faltan, 0);
}

// An integer or date parameter of any function given a number it cannot hold stops
// the call with the layout's argument error before the function runs.
TEST(FuncionesRB, NumerosQueUnParametroNoPuedeTenerSonErrorDeArgumento) {
    // The message names the function, the value and the parameter.
    std::string codigo = "Fallas, Revisadas = {}, 0\n"
                         "local function Revisa(funcion, parametro, ok, m)\n"
                         "  Revisadas = Revisadas + 1\n"
                         "  local a, b = funcion .. ': el valor ', ' del parámetro ' .. parametro .. ' no es '\n"
                         "  if ok or not string.find(m, a, 1, true) or not string.find(m, b, 1, true) then\n"
                         "    Fallas[#Fallas + 1] = funcion .. '(' .. parametro .. '): ' .. tostring(m)\n"
                         "  end\n"
                         "end\n";
    // Counts the generated checks on this side, to be compared later with the count kept by the
    // layout code.
    int llamadas = 0;
    for (const auto& rf : Registro().Functions()) {
        // The arguments are valid for their types, and one at a time is replaced by a bad number,
        // so a refusal can be put down to that parameter.
        const std::vector<std::string> buenos = Argumentos(rf.signature);
        for (std::size_t i = 0; i < buenos.size(); ++i) {
            const auto& p = rf.signature.params[i];
            if (p.kind != report::ParamKind::Integer && p.kind != report::ParamKind::Date) continue;
            // Two numbers far outside the range, then 0/0, which is NaN in the layout language,
            // and 1/0, which is infinity.
            for (const char* malo : {"1e300", "-1e300", "0/0", "1/0"}) {
                std::vector<std::string> args = buenos;
                args[i] = malo;
                // pcall stands last in the argument list, so its two results, the success flag and
                // the message, become ok and m of Revisa. Revisa looks for the fixed parts of the
                // message as plain text and notes the function and parameter when the call
                // succeeded or the message differs.
                codigo += "Revisa('" + rf.signature.name + "', '" + p.name + "', pcall(" + rf.signature.name + ", " +
                          Lista(args) + "))\n";
                ++llamadas;
            }
        }
    }
    report::ScriptHost host("numeros", Registro(), 10000000);
    host.Run(host.Compile(report::Code{codigo, 1}, false));
    // Failures are joined into one text, so a broken function shows up by name in the test's
    // output instead of as a mere count.
    EXPECT_EQ(host.Eval(host.Compile(report::Code{"table.concat(Fallas, '\\n')", 1}, true)).ToString(), "");
    // Equal counts prove that the chunk reached its last check; an empty failure list alone could
    // also come from code that stopped early.
    EXPECT_EQ(host.Eval(host.Compile(report::Code{"Revisadas", 1}, true)).ToInt32(), llamadas);
    // Guards against a test that passes because hardly any parameter was found to check.
    EXPECT_GT(llamadas, 40);
    // Argument errors go to pcall and leave no warning, even for functions whose own failures are
    // recorded as warnings.
    EXPECT_EQ(host.Warnings(), std::vector<std::string>{});
}

TEST(FuncionesRB, VarParametrosVuelvenAlCodigo) {
    report::ScriptHost host("var", Registro(), 100000);
    // Var parameters come back as extra results. The first call splits at the slash into A = PESOS
    // and B = M.N.; the second text has no slash, so C is the whole of it and D comes back empty
    // in place of the "y" passed in. A and B then feed GetCantidadStr, which writes them in lower
    // case.
    int h = host.Compile(report::Code{"A, B = DesglTextoImpteLetra('PESOS/M.N.', '', '')\n"
                                      "C, D = DesglTextoImpteLetra('PESOS', 'x', 'y')\n"
                                      "T = GetCantidadStr(1001, false, false, A, B) .. '|' .. C .. '|' .. D",
                                      1},
                         false);
    host.Run(h);
    int ev = host.Compile(report::Code{"T", 1}, true);
    EXPECT_EQ(host.Eval(ev).ToString(), "Un mil un pesos 00/100 m.n.|PESOS|");
}

// The functions over pictures, lists and the report, called from layout code.
TEST(FuncionesRB, ImagenListaYReporteDesdeElCodigo) {
    report::ScriptHost host("objetos", Registro(), 10000000);
    std::string xml = test::ReadFile(test::TestDataDir() / "cfdi" / "cfdi40-valid.xml");
    // Covers two states of each object: the picture is asked for without a document and then with
    // one, and the lists start with an element that BreakParts has to throw away.
    int h = host.Compile(report::Code{"Img = Imagen()\n"
                                      "CfdLoadFromString('')\n"
                                      "CfdGetQRCode(Img)\n"
                                      "Vacia = #Img.Datos\n"
                                      "CfdLoadFromString(Xml)\n"
                                      "CfdGetQRCode(Img)\n"
                                      "L = {'viejo'}\n"
                                      "BreakParts(',a,,b,', ',', L)\n"
                                      "L2 = {'x'}\n"
                                      "BreakParts('', ',', L2)\n"
                                      "V, T = GetParam(Reporte, 'F_FECHA_INICIAL', 'antes', 'C')\n"
                                      "M = TraversalMove({}, 'First')\n",
                                      1},
                         false);
    // The document text reaches the code as a global of its own chunk.
    host.Run(host.Compile(report::Code{"Xml = [==[" + xml + "]==]", 1}, false));
    // This chunk was compiled before Xml was given a value. Globals are looked up when the code
    // runs, so only the order of the two runs matters.
    host.Run(h);
    auto eval = [&](const std::string& e) { return host.Eval(host.Compile(report::Code{e, 1}, true)); };
    EXPECT_EQ(eval("Vacia").ToInt32(), 0);
    test::TempDir dir("qrrb");
    // The picture's bytes are decoded and compared as QR text, so the test doesn't depend on how
    // the image is encoded.
    std::string qr = Leido(eval("Img").ToByteString(), dir);
    EXPECT_EQ(qr, "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?&id=6F35D3B5-3651-5370-BC2C-"
                  "14CDBE384CD7&re=EKU9003173C9&rr=MCI7306249Y1&tt=3327.01&fe=KklI5Q==");
    // ",a,,b," has four separators and therefore five parts, of which the first, the third and the
    // last are empty. The old element "viejo" is gone.
    EXPECT_EQ(eval("table.concat(L, '|') .. '#' .. #L").ToString(), "|a||b|#5");
    // An empty text gives an empty list, not a list with one empty part.
    EXPECT_EQ(eval("#L2").ToInt32(), 0);
    // No print parser is set here, so GetParam returns the value and type it was given.
    EXPECT_EQ(eval("V .. T").ToString(), "antesC");
    EXPECT_FALSE(eval("M").ToBoolean());
    // The one whose error reaches the layout: without a company database it stops the code.
    int f = host.Compile(report::Code{"x = CfdGetMetodoDePagoFromDocto(1, 'CC', 'DOCTOS_CC')", 1}, false);
    try {
        // In a function with the Raise policy the error ends the run and leaves the host as a
        // ReportError; with the other functions Run would finish and leave a warning.
        host.Run(f);
        ADD_FAILURE() << "no se detuvo";
    } catch (const report::ReportError& e) {
        EXPECT_NE(std::string(e.what()).find("No hay base de datos de la empresa"), std::string::npos) << e.what();
    }
}

// The fields follow the order of GetCantidadStr's parameters, with the expected text last.
struct CasoLetras {
    double cantidad;
    bool ingles, mayusculas;
    const char* moneda;
    const char* alFinal;
    const char* esperado;
};

TEST(FuncionesRB, CantidadEnLetras) {
    // Only the first letter is a capital unless mayusculas is set, and the ending follows suit
    // (M.N. becomes m.n.). Round millions take "de" before the currency, as in "Un millón de
    // pesos", while 1234567.89 does not. Cents are rounded: 0.125 gives 13/100. An empty currency
    // leaves its two surrounding blanks, hence the double space in "Cinco  00/100".
    const CasoLetras casos[] = {
        {0, false, false, "PESOS", "", "Cero pesos 00/100"},
        {0.5, false, false, "PESOS", "M.N.", "Cero pesos 50/100 m.n."},
        {0.5, false, true, "PESOS", "M.N.", "CERO PESOS 50/100 M.N."},
        {1, false, false, "PESOS", "M.N.", "Un pesos 00/100 m.n."},
        {21, false, false, "PESOS", "", "Veintiun pesos 00/100"},
        {20, false, false, "PESOS", "", "Veinte pesos 00/100"},
        {30, false, false, "PESOS", "", "Treinta pesos 00/100"},
        {31, false, false, "PESOS", "", "Treinta y un pesos 00/100"},
        {100, false, false, "PESOS", "", "Cien pesos 00/100"},
        {101, false, false, "PESOS", "", "Ciento un pesos 00/100"},
        {116, false, false, "PESOS", "", "Ciento dieciséis pesos 00/100"},
        {1001, false, false, "PESOS", "M.N.", "Un mil un pesos 00/100 m.n."},
        {1000000, false, false, "PESOS", "", "Un millón de pesos 00/100"},
        {1000000, false, true, "PESOS", "M.N.", "UN MILLÓN DE PESOS 00/100 M.N."},
        {2000000, false, false, "PESOS", "", "Dos millones de pesos 00/100"},
        {5000000000.0, false, false, "PESOS", "", "Cinco mil millones de pesos 00/100"},
        {1000000000000.0, false, false, "PESOS", "", "Un billón de pesos 00/100"},
        {1234567.89, false, false, "PESOS", "M.N.",
         "Un millón doscientos treinta y cuatro mil quinientos sesenta y siete pesos 89/100 m.n."},
        {0.125, false, false, "PESOS", "", "Cero pesos 13/100"},
        {5, false, false, "", "", "Cinco  00/100"},
        {121.5, true, false, "DOLLARS", "", "One hundred twenty one dollars 50/100"},
        {1234567.89, true, true, "DOLLARS", "USD",
         "ONE MILLION TWO HUNDRED THIRTY FOUR THOUSAND FIVE HUNDRED SIXTY SEVEN DOLLARS 89/100 USD"},
        {1000000, true, false, "DOLARES", "", "One million dolares 00/100"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Llama("GetCantidadStr", {Value(c.cantidad), Value(c.ingles), Value(c.mayusculas), Value(c.moneda),
                                           Value(c.alFinal)})
                      .ToString(),
                  c.esperado)
            << c.cantidad;
    // The routine is called directly to see its own exception. Negative amounts are refused, and
    // so is 1e15, while 1e12 in the table above is still written out.
    EXPECT_THROW(CantidadEnLetras(-1, 0, false, "PESOS", ""), std::invalid_argument);
    EXPECT_THROW(CantidadEnLetras(1e15, 0, false, "PESOS", ""), std::invalid_argument);
}

TEST(FuncionesRB, RutinasDeTextoYNumero) {
    struct Caso {
        const char* funcion;
        std::vector<Value> args;
        Value esperado;
    };
    // A 16-digit card with 4 visible digits gets 12 marks, and the short number 5678 still gets 12
    // in front. An RFC is emptied when its date can't exist (010230 is 30 February) or its last
    // three characters are missing. NumStr pads 12 to 00012 with J, gives an empty text for zero
    // with C, and answers "Error" when 123456 doesn't fit a width of 4. In the date format nn
    // stands for minutes.
    std::vector<Caso> casos = {
        {"FolioSinJustificar", {Value("A00000123")}, Value("A123")},
        {"FolioSinJustificar", {Value("A12")}, Value("A12")},
        {"ProtegeNumTarjeta", {Value("4152313412345678"), Value("*"), Value(4)}, Value("************5678")},
        {"ProtegeNumTarjeta", {Value("4152313412345678"), Value("*"), Value(0)}, Value("****************")},
        {"ProtegeNumTarjeta", {Value("5678"), Value("#"), Value(6)}, Value("############5678")},
        {"RfcEstandarizado", {Value("aaa-010101 aa1")}, Value("AAA010101AA1")},
        {"RfcEstandarizado", {Value("AAA010230AA1")}, Value("")},
        {"RfcEstandarizado", {Value("AAA010101")}, Value("")},
        {"RoundMin", {Value(12.34), Value(0.5)}, Value(12.5)},
        {"RoundMin", {Value(-12.2), Value(0.5)}, Value(-12.0)},
        {"NumStr", {Value(true), Value(1234.567), Value(10), Value(2), Value(2), Value("N")}, Value("1,234.57")},
        {"NumStr", {Value(true), Value(12.0), Value(5), Value(0), Value(0), Value("J")}, Value("00012")},
        {"NumStr", {Value(true), Value(0.0), Value(8), Value(2), Value(2), Value("C")}, Value("")},
        {"NumStr", {Value(true), Value(123456.0), Value(4), Value(0), Value(0), Value("N")}, Value("Error")},
        {"FormatDateTime", {Value("dd/mm/yyyy hh:nn"), Value(TDateTime::FromDateTime(2024, 3, 5, 14, 7))},
         Value("05/03/2024 14:07")},
    };
    // Taken by non-const reference because the Llama that accepts a named vector may write into
    // it.
    for (auto& c : casos) {
        Value r = Llama(c.funcion, c.args);
        // The kind of the expected value picks the comparison: floats allow for the last bits of
        // rounding, and the rest are compared as text.
        if (c.esperado.kind() == Value::Kind::Float)
            EXPECT_DOUBLE_EQ(r.ToDouble(), c.esperado.ToDouble()) << c.funcion;
        else
            EXPECT_EQ(r.ToString(), c.esperado.ToString()) << c.funcion << " " << c.args[0].ToString();
    }
    // A blank text must clear both outputs, so they start as "x" and "y".
    std::vector<Value> a = {Value("   "), Value("x"), Value("y")};
    Llama("DesglTextoImpteLetra", a);
    EXPECT_EQ(a[1].ToString(), "");
    EXPECT_EQ(a[2].ToString(), "");
    // The split is at the first slash only: the blank before it stays in "DOLARES " and the second
    // slash stays in "USD/X".
    a = {Value("DOLARES /USD/X"), Value(""), Value("")};
    Llama("DesglTextoImpteLetra", a);
    EXPECT_EQ(a[1].ToString(), "DOLARES ");
    EXPECT_EQ(a[2].ToString(), "USD/X");

    SetUsuarioBrelanto("SYSDBA");
    EXPECT_EQ(Llama("GetUsuarioBrelanto", {}).ToString(), "SYSDBA");
    // Without a print-forms template there is no breakdown.
    EXPECT_EQ(Llama("DesgloseMoneda", {Value(150.0), Value(40)}).ToString(), "");
}

TEST(FuncionesRB, CatalogosExternos) {
    test::TempDir dir("catext");
    {
        // Binary mode keeps the line ends as written. The inner block closes both streams, so
        // their contents are on disk before the functions read them.
        std::ofstream f(dir / "SAT Catalogo Bancos.txt", std::ios::binary);
        // This catalogue ends its lines with CR alone and the other one with CR LF; both have to
        // be read. The columns are separated by a bar, and the second one is the name returned.
        f << "002|BANAMEX|Banco Nacional de México, S.A.\r012|BBVA BANCOMER|BBVA Bancomer, S.A.\r";
        std::ofstream g(dir / "SAT Metodos de Pago.txt", std::ios::binary);
        g << "01|Efectivo\r\n02|Cheque nominativo\r\n";
    }
    SetDirCatalogosExt(dir.path().string());
    EXPECT_EQ(Llama("GetBancoDestinoSAT", {Value("012")}).ToString(), "BBVA BANCOMER");
    // Keys are compared as text: "12" does not match "012", and a key that isn't found comes back
    // as it was given.
    EXPECT_EQ(Llama("GetBancoDestinoSAT", {Value("12")}).ToString(), "12");
    EXPECT_EQ(Llama("GetMetodoPagoSAT", {Value("02")}).ToString(), "Cheque nominativo");
    SetDirCatalogosExt((dir / "no-existe").string());
    // The same key had a description a moment ago, so changing the folder must also drop what was
    // read from the previous one. A folder that doesn't exist falls back to the key, with no
    // error.
    EXPECT_EQ(Llama("GetMetodoPagoSAT", {Value("02")}).ToString(), "02");
    // The folder setting is global and outlives the test, so it must not go on naming a path
    // inside the temporary folder.
    SetDirCatalogosExt("");
}

}  // namespace
}  // namespace brl::reports
