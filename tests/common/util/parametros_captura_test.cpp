/*
 * Pins down the parameter bag TbrlParametrosCaptura, an ordered list of name=value lines that can
 * each hold a shared object. Values enter through setters, a whole text or a file, and are read
 * back by name or by zero-based index. A precedence is itself a line of the same list, named
 * "@Pre:" plus the parameter name, so it is counted and saved with the rest. Many checks compare
 * the complete text form, because it shows the order and the encoding at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "common/ParametrosCapturaBrl.h"
#include "support/test_env.h"

using brl::TbrlParametrosCaptura;

namespace {

// Takes the place of one line break inside a name or value, since a raw break would split the
// entry in two. The literal is cut into pieces because a hex escape swallows every hex digit after
// it, and the "b" of "brl" is one.
const std::string kSep = "\x1E"
                         "brl"
                         "\x1F";

// Returns the message of a std::runtime_error thrown by f, or a marker when nothing is thrown, so
// a single comparison checks both the failure and its wording. Exceptions of other types pass
// through.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(ParametrosCaptura, StartsEmptyCaseInsensitiveWithDefaultU) {
    TbrlParametrosCaptura p;
    EXPECT_EQ(p.Count(), 0);
    EXPECT_FALSE(p.CaseSensitive());
    EXPECT_EQ(p.PrecedenciaDefault(), "U");
    EXPECT_EQ(p.GetParamsText(), "");
    EXPECT_EQ(p.GetParamValue("NADA"), "");
    EXPECT_EQ(p.GetParamObject("NADA"), nullptr);
}

TEST(ParametrosCaptura, LineBreaksInValuesAreEncodedAndReadBackAsCrLf) {
    struct Case {
        std::string value, stored, readBack;
    } cases[] = {
        {"x\r\ny", "x" + kSep + "y", "x\r\ny"},
        {"x\ny", "x" + kSep + "y", "x\r\ny"},
        {"x\ry", "x" + kSep + "y", "x\r\ny"},
        {"\n\r\r\n", kSep + kSep + kSep, "\r\n\r\n\r\n"},
        {"a=b", "a=b", "a=b"},
    };
    // A CR LF pair, a lone CR and a lone LF each become one separator, so "\n\r\r\n" gives three:
    // LF, CR, then the pair. Reading yields CR LF, so the original kind of break is lost.
    for (const Case& c : cases) {
        TbrlParametrosCaptura p;
        p.SetParamValue("A", c.value);
        EXPECT_EQ(p.GetParamsText(), "A=" + c.stored + "\r\n") << c.stored;
        EXPECT_EQ(p.GetParamValue("a"), c.readBack);
        EXPECT_EQ(p.GetParamValue(0), c.readBack);
    }
}

TEST(ParametrosCaptura, NameWithCrLfIsEncodedAndStillFound) {
    TbrlParametrosCaptura p;
    p.SetParamValue("X\r\nY", "1", "P");
    EXPECT_EQ(p.GetParamsText(), "X" + kSep + "Y=1\r\n@Pre:X" + kSep + "Y=P\r\n");
    // The name asked for has to be encoded like the stored one before comparing, or it would not
    // match.
    EXPECT_EQ(p.GetParamValue("x\r\ny"), "1");
    EXPECT_EQ(p.GetParamPrecedencia("X\r\nY"), "P");
}

TEST(ParametrosCaptura, TextFormIsOneLinePerEntryWithCrLf) {
    TbrlParametrosCaptura p;
    p.SetParamValue("SERVIDOR", "smtp.ejemplo.mx");
    p.SetParamValue("PUERTO", "587");
    p.SetParamValue("ASUNTO", "Recibo de nómina");
    EXPECT_EQ(p.ParamsText(), "SERVIDOR=smtp.ejemplo.mx\r\nPUERTO=587\r\nASUNTO=Recibo de nómina\r\n");
    EXPECT_EQ(p.GetParamName(2), "ASUNTO");

    TbrlParametrosCaptura q;
    // Gives six lines: A=1, B=2, C=3, D, an empty one and E=x=y. Only the first "=" splits a line,
    // so E keeps "x=y".
    q.SetParamsText("A=1\nB=2\r\nC=3\rD\r\n\r\nE=x=y");
    ASSERT_EQ(q.Count(), 6);
    EXPECT_EQ(q.GetParamName(3), "");  // a line without "=" has no name
    EXPECT_EQ(q.GetParamName(4), "");
    EXPECT_EQ(q.GetParamValue("E"), "x=y");
    EXPECT_EQ(q.GetParamValue("C"), "3");
    EXPECT_FALSE(q.ParamExists("D"));
    EXPECT_EQ(q.ParamsText(), "A=1\r\nB=2\r\nC=3\r\nD\r\n\r\nE=x=y\r\n");

    q.SetParamsText("A=1\r\n");
    EXPECT_EQ(q.Count(), 1);  // a trailing break adds no empty line
    q.SetParamsText("");
    EXPECT_EQ(q.Count(), 0);
}

TEST(ParametrosCaptura, StoringKeepsPositionAndObjectAndNeverRemovesTheLine) {
    TbrlParametrosCaptura p;
    auto obj = std::make_shared<int>(42);
    p.SetParamValue("A", "1");
    p.SetParamValue("B", "2");
    p.SetParamObject("A", obj);
    // Lower-case "a" matches "A", so the existing line is rewritten where it stands and keeps its
    // object.
    p.SetParamValue("a", "3");
    EXPECT_EQ(p.ParamsText(), "A=3\r\nB=2\r\n");
    EXPECT_EQ(p.GetParamObject("A"), obj);
    p.SetParamValue("A", "");
    EXPECT_EQ(p.ParamsText(), "A=\r\nB=2\r\n");
    EXPECT_TRUE(p.ParamExists("A"));
    EXPECT_EQ(p.GetParamObject(0), obj);
}

TEST(ParametrosCaptura, CaseSensitiveMatching) {
    TbrlParametrosCaptura p;
    p.SetParamValue("Nómina", "1");
    // Ignoring case must cover accented letters too; folding only ASCII would leave ó and Ó
    // different.
    EXPECT_EQ(p.GetParamValue("NÓMINA"), "1");
    p.SetCaseSensitive(true);
    EXPECT_EQ(p.GetParamValue("NÓMINA"), "");
    // With case now significant this name matches no line, so a second one is added instead of
    // overwriting the first.
    p.SetParamValue("NÓMINA", "2");
    EXPECT_EQ(p.Count(), 2);
    EXPECT_EQ(p.GetParamValue("Nómina"), "1");
    EXPECT_EQ(p.GetParamValue("NÓMINA"), "2");
}

TEST(ParametrosCaptura, PrecedenceLines) {
    TbrlParametrosCaptura p;
    p.SetParamValue("FECHA", "01/01/2024", "P");
    EXPECT_EQ(p.Count(), 2);
    EXPECT_EQ(p.ParamsText(), "FECHA=01/01/2024\r\n@Pre:FECHA=P\r\n");
    EXPECT_EQ(p.GetParamPrecedencia("fecha"), "P");
    EXPECT_EQ(p.GetParamPrecedencia(0), "P");
    EXPECT_EQ(p.GetParamPrecedencia(1), "P");  // a precedence line gives its own value

    p.SetParamPrecedencia("FECHA", "Usuario");  // updated in place, first letter kept
    EXPECT_EQ(p.ParamsText(), "FECHA=01/01/2024\r\n@Pre:FECHA=U\r\n");

    p.SetParamValue("OTRO", "x");
    EXPECT_EQ(p.GetParamPrecedencia("OTRO"), "U");
    p.SetPrecedenciaDefault("P");
    // OTRO has no precedence line, so the default is consulted at reading time and a later change
    // of it applies at once.
    EXPECT_EQ(p.GetParamPrecedencia("OTRO"), "P");

    p.DeleteParam("FECHA");  // the precedence line stays
    EXPECT_EQ(p.ParamsText(), "@Pre:FECHA=U\r\nOTRO=x\r\n");
}

TEST(ParametrosCaptura, ErrorMessages) {
    TbrlParametrosCaptura p;
    p.SetParamValue("A", "1");
    EXPECT_EQ(ErrorOf([&] { p.SetParamPrecedencia("B", "P"); }),
              "Error en TbrlParametrosCaptura.SetParamPrecedencia, el parámetro B no existe.");
    // The first character must match in its exact case: " P" fails on the blank and "p" on its
    // case, though "Usuario" is accepted as U.
    for (const char* bad : {"", "X", "p", " P"})
        EXPECT_EQ(ErrorOf([&] { p.SetParamPrecedencia("A", bad); }),
                  "Error en TbrlParametrosCaptura.SetParamPrecedencia, la precedencia es incorrecta.")
            << bad;
    EXPECT_EQ(ErrorOf([&] { p.SetParamValue("NUEVO", "v", "Q"); }),
              "Error en TbrlParametrosCaptura.SetParamPrecedencia, la precedencia es incorrecta.");
    EXPECT_EQ(p.GetParamValue("NUEVO"), "v");  // the value itself was stored first
    const std::string range = "Error en TbrlParametrosCaptura. Indice fuera de rango.";
    // The bag holds A and NUEVO, so index 2 is the first one past the end.
    EXPECT_EQ(ErrorOf([&] { p.GetParamName(2); }), range);
    EXPECT_EQ(ErrorOf([&] { p.GetParamValue(-1); }), range);
    EXPECT_EQ(ErrorOf([&] { p.GetParamPrecedencia(5); }), range);
    EXPECT_EQ(ErrorOf([&] { p.GetParamObject(2); }), range);
}

TEST(ParametrosCaptura, CalcParamDefault) {
    struct Case {
        std::string stored, precedence, captured, expected;
    } cases[] = {
        {"@null", "P", "7", ""},  {"@NULL", "U", "7", ""}, {"5", "P", "7", "5"}, {"5", "U", "7", "7"},
        {"", "P", "7", "7"},      {"5", "U", "", "5"},     {"5", "", "7", "7"},  {"", "", "", ""},
    };
    // "@null" in either case forces an empty result. Otherwise P prefers the stored value and U
    // the captured one, and an empty choice gives way to the other: "5", U, "" gives 5. An empty
    // precedence falls back to the default U.
    for (const Case& c : cases) {
        TbrlParametrosCaptura p;
        p.SetParamValue("V", c.stored, c.precedence);
        EXPECT_EQ(p.CalcParamDefault("V", c.captured), c.expected)
            << c.stored << "/" << c.precedence << "/" << c.captured;
    }
    TbrlParametrosCaptura p;
    EXPECT_EQ(p.CalcParamDefault("AUSENTE", "9"), "9");
}

TEST(ParametrosCaptura, ObjectsAreSharedAndDroppedOnClear) {
    auto a = std::make_shared<std::string>("uno");
    auto b = std::make_shared<std::string>("dos");
    {
        TbrlParametrosCaptura p;
        p.SetParamObject("OBJ", a);  // adds "OBJ="
        EXPECT_EQ(p.ParamsText(), "OBJ=\r\n");
        p.SetParamObject("OBJ", b);  // replaced, the bag keeps only b
        EXPECT_EQ(a.use_count(), 1);
        EXPECT_EQ(std::static_pointer_cast<std::string>(p.GetParamObject("obj"))->c_str(), std::string("dos"));
        p.DeleteParam("OBJ");
        EXPECT_EQ(b.use_count(), 1);
        p.SetParamObject("OBJ", b);
        TbrlParametrosCaptura copia = p;
        // The owners are b, p and copia: copying a bag shares its objects instead of cloning them.
        EXPECT_EQ(b.use_count(), 3);
        copia.Clear(false);
        p.SetParamsText("X=1");
        EXPECT_EQ(b.use_count(), 1);
        p.SetParamObject("X", a);
    }
    EXPECT_EQ(a.use_count(), 1);  // the bag's destruction dropped its reference
}

TEST(ParametrosCaptura, SaveToFileOnEmptyBagWritesNothing) {
    brl::test::TempDir dir;
    TbrlParametrosCaptura p;
    std::string msg;
    // An empty bag is reported through the return value and msg, not by an exception.
    EXPECT_FALSE(p.SaveToFile((dir / "p.txt").string(), msg));
    EXPECT_EQ(msg, "No fue posible guardar el archivo, debido a que la lista de parámetros se encuentra vacía");
    EXPECT_FALSE(std::filesystem::exists(dir / "p.txt"));
}

TEST(ParametrosCaptura, SaveAndLoadFileInAnsi) {
    brl::test::TempDir dir;
    const std::string file = (dir / "p.txt").string();
    TbrlParametrosCaptura p;
    p.SetParamValue("DESCRIPCIÓN", "Año\r\nsiguiente €", "P");
    std::string msg;
    ASSERT_TRUE(p.SaveToFile(file, msg));
    EXPECT_EQ(msg, "");
    // The file holds one byte per character: Ó is D3, ñ is F1 and the euro sign is 80. The break
    // inside the value stays encoded, so it does not end the line.
    EXPECT_EQ(brl::test::ReadFile(file),
              "DESCRIPCI\xD3N=A\xF1o" + kSep + "siguiente \x80\r\n@Pre:DESCRIPCI\xD3N=P\r\n");

    TbrlParametrosCaptura q;
    q.SetParamValue("VIEJO", "1");
    ASSERT_TRUE(q.LoadFromFile(file));
    // Two lines are the parameter and its precedence; VIEJO is gone because loading replaces the
    // contents.
    EXPECT_EQ(q.Count(), 2);
    EXPECT_EQ(q.GetParamValue("descripción"), "Año\r\nsiguiente €");
    // The stored value wins over "otro" only because the P line came back from the file.
    EXPECT_EQ(q.CalcParamDefault("DESCRIPCIÓN", "otro"), "Año\r\nsiguiente €");

    // EF BB BF is the UTF-8 byte order mark. It selects UTF-8 for the rest and must not end up in
    // the name N.
    brl::test::WriteFile(dir / "utf8.txt", "\xEF\xBB\xBFN=ñ\r\n");
    ASSERT_TRUE(q.LoadFromFile((dir / "utf8.txt").string()));
    EXPECT_EQ(q.GetParamValue("N"), "ñ");

    // A missing file is an error and the bag keeps its lines.
    EXPECT_THROW(q.LoadFromFile((dir / "no-existe.txt").string()), std::runtime_error);
    EXPECT_EQ(q.GetParamValue("N"), "ñ");
}
