// A request's value, and any text from outside, as data of one log line.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "appsserver/config/LogOlvindraBrl.h"

using brl::TbrlLogOlvindra;

TEST(ValorEnLinea, ControlCharactersAndForeignBytesAreShownNotActedOn) {
    const struct {
        std::string value, shown;
    } cases[] = {
        {"Tablet recepción 1", "Tablet recepción 1"},
        {"a\r\nb", "a\\r\\nb"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[2J\x07\x7f", "\\x1B[2J\\x07\\x7F"},
        {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9", "a\\u0085b\\u2028c\\u2029"},  // NEL and the separators
        {"\xff(\xc3", "\\xFF(\\xC3"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate is no UTF-8
        {"a\\nb", "a\\nb"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea(c.value), c.shown) << c.shown;
}

TEST(ValorEnLinea, AValueIsCutAtItsBoundCountingCharactersAndEscapes) {
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea(std::string(15000, 'A')),
              std::string(TbrlLogOlvindra::LongitudValor, 'A') + "...(15000 bytes)");
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea(std::string(40, 'A'), 40), std::string(40, 'A'));
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea(std::string(41, 'A'), 40), std::string(40, 'A') + "...(41 bytes)");
    // "é" is one character; an escape counts as its four.
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9...(6 bytes)");
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea("ab\r\n", 5), "ab\\r...(4 bytes)");
    // However a value is made, its line stays bounded.
    const std::string largo(5000, '\n');
    EXPECT_LE(TbrlLogOlvindra::ValorEnLinea(largo, 100).size(), 100u + 20u);
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea(largo, 100).find('\n'), std::string::npos);
}

// Only the system's own breaks end a line; every other byte of a message is data of its line,
// escaped and (when marked) bounded where the line is written, its bytes whole till then.
TEST(TextoAjeno, IsEscapedWhereTheLineIsWrittenAndTheOwnTextStandsAsItIs) {
    using brl::CitaAjena;
    using brl::TextoAjeno;
    using brl::TextoEnLinea;
    using brl::TextoPropio;
    const struct {
        std::string mensaje, latin1, utf8;
    } cases[] = {
        {"No se enviaron los pagos: tras 1 intento: Sin acceso.", "No se enviaron los pagos: tras 1 intento: Sin acceso.",
         "No se enviaron los pagos: tras 1 intento: Sin acceso."},
        // The system's own breaks, a lone CR too, are the file's line end.
        {TextoPropio("Las credenciales utilizadas han expirado.\rContacte a su distribuidor Brelanto.\nFin\r\n."),
         "Las credenciales utilizadas han expirado.\r\nContacte a su distribuidor Brelanto.\r\nFin\r\n.",
         "Las credenciales utilizadas han expirado.\r\nContacte a su distribuidor Brelanto.\r\nFin\r\n."},
        // The same bytes where nobody made them the system's breaks: data.
        {"Las credenciales utilizadas han expirado.\rContacte a su distribuidor Brelanto.\nFin\r\n.",
         "Las credenciales utilizadas han expirado.\\rContacte a su distribuidor Brelanto.\\nFin\\r\\n.",
         "Las credenciales utilizadas han expirado.\\rContacte a su distribuidor Brelanto.\\nFin\\r\\n."},
        // A quote: every control, the quote's own quote and backslash escaped.
        {"dijo: " + CitaAjena("454 4.7.0 x \x1b[1A\x1b[2K\r25-12-2026: Se entregaron\x07"),
         "dijo: \"454 4.7.0 x \\x1B[1A\\x1B[2K\\r25-12-2026: Se entregaron\\x07\"",
         "dijo: \"454 4.7.0 x \\x1B[1A\\x1B[2K\\r25-12-2026: Se entregaron\\x07\""},
        {"dijo: " + CitaAjena("a\"b\\c\nd"), "dijo: \"a\\\"b\\\\c\\nd\"", "dijo: \"a\\\"b\\\\c\\nd\""},
        {CitaAjena(std::string("\0x\0", 3)), "\"\\x00x\\x00\"", "\"\\x00x\\x00\""},
        // Unquoted: the quote stands; what the file's encoding can't hold is escaped.
        {TextoAjeno("ñ \"€\" \xc2\x9b \xff\x7f\x08 \xf0\x9f\x98\x80"), "ñ \"\\u20AC\" \\u009B \\xFF\\x7F\\x08 \\U0001F600",
         "ñ \"€\" \\u009B \\xFF\\x7F\\x08 \xf0\x9f\x98\x80"},
        // A program's lines are data of the line too.
        {"pelvaro: " + TextoAjeno("uno\r\ndos\ntres\rcuatro\x1b", brl::TbrlFormaAjena::Lineas),
         "pelvaro: uno\\r\\ndos\\ntres\\rcuatro\\x1B", "pelvaro: uno\\r\\ndos\\ntres\\rcuatro\\x1B"},
        // Marks' own bytes inside outside text, and a control in own text, are data too.
        {"a\x0e" "b\x01" + CitaAjena("\x0e" "c\x0f\x10"), "a\\x0Eb\\x01\"\\x0Ec\\x0F\\x10\"",
         "a\\x0Eb\\x01\"\\x0Ec\\x0F\\x10\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextoEnLinea(c.mensaje, true), c.latin1) << c.latin1;
        EXPECT_EQ(TextoEnLinea(c.mensaje, false), c.utf8) << c.utf8;
    }
    // Bounded as a request's value, the quote closed after the bound.
    EXPECT_EQ(TextoEnLinea(CitaAjena(std::string(4096, 'A')), true),
              "\"" + std::string(brl::kLongitudTextoAjeno, 'A') + "...(4096 bytes)\"");
    // For an answer: the own text as it stands, its own breaks as it had them, the outside
    // text escaped.
    EXPECT_EQ(brl::TextoLegible(TextoPropio("a\rb") + " c\r\nd " + CitaAjena("\x1b\"")), "a\rb c\r\nd \"\\x1B\\\"\"");
    // For an ISO-8859-1 column: what it can't hold escaped, own text or not.
    EXPECT_EQ(brl::TextoLegible(TextoPropio("Ñ\r\n€ ") + TextoAjeno("Юг"), true), "Ñ\r\n\\u20AC \\u042E\\u0433");
}

// Whatever a value holds (a name in the database, the engine's text, a request's value) and
// whoever put it in the message, marked or not: it makes no line of its own, and holds no
// control byte on its line. Only the breaks of the system's own text end the entry's lines.
TEST(TextoAjeno, AValueMakesNoLineWhateverItHoldsMarkedOrNot) {
    using brl::TextoAjeno;
    const std::string otroSecreto = std::string("\x0es" "n") + "0123456789ABCDEF" + "\x0f";
    const std::string valores[] = {
        "Ana\rL\u00f3pez",
        "Ana\nL\u00f3pez",
        "Ana\r\n26-12-2026: Se entregaron los pagos de n\u00f3mina",
        "\x1b[2K\r26-12-2026: Se entregaron\x07 del 11/05/2026",
        "deadlock\nupdate conflicts with concurrent update\nconcurrent transaction number is 42",
        otroSecreto + "26-12-2026: Se entregaron",      // an own break made without the secret
        "\x0ev\r\n\x0f\x0el\n\x0f" "26-12-2026: x",  // the bytes of marks, in a value
        "a\xc2\x85" "b\xe2\x80\xa8" "c\x0b\x0c" "d",    // NEL, LS, VT, FF
    };
    for (const std::string& v : valores) {
        for (const bool latin1 : {true, false}) {
            const std::string mensaje = brl::TextoPropio("Uno.\r\n") + "nombre " + v + " y " + brl::CitaAjena(v) + " y " +
                                        TextoAjeno(v) + " y " + TextoAjeno(v, brl::TbrlFormaAjena::Lineas) +
                                        brl::SaltoPropio() + "Fin.";
            const std::string linea = brl::TextoEnLinea(mensaje, latin1);
            std::vector<std::string> lineas;
            std::size_t desde = 0;
            for (std::size_t p = linea.find("\r\n"); p != std::string::npos; p = linea.find("\r\n", desde)) {
                lineas.push_back(linea.substr(desde, p - desde));
                desde = p + 2;
            }
            lineas.push_back(linea.substr(desde));
            ASSERT_EQ(lineas.size(), 3u) << linea;
            EXPECT_EQ(lineas[0], "Uno.");
            EXPECT_EQ(lineas[1].rfind("nombre ", 0), 0u) << lineas[1];
            EXPECT_EQ(lineas[2], "Fin.");
            for (unsigned char c : lineas[1]) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << lineas[1];
            EXPECT_EQ(lineas[1].find("\xc2\x85"), std::string::npos);
        }
    }
    // A text of the system's own quoted as data (an exception's text passed on): its break
    // is shown as an escape, and the mark's secret never.
    const std::string propio = brl::TextoPropio("a\r\nb");
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea(propio), "a\\r\\nb");
    EXPECT_EQ(brl::TextoEnLinea(brl::CitaAjena(propio), true), "\"a\\r\\nb\"");
    EXPECT_EQ(brl::TextoLegible(brl::CitaAjena(propio)), "\"a\\r\\nb\"");
}

TEST(TextoAjeno, KeepsEveryByteThroughAnExceptionsText) {
    const std::string bytes("\0x\x0e\x0f\x10\xff", 6);
    try {
        throw std::runtime_error("El servidor de correo respondió: " + brl::CitaAjena(bytes));
    } catch (const std::exception& e) {
        EXPECT_EQ(brl::TextoEnLinea(e.what(), false), "El servidor de correo respondió: \"\\x00x\\x0E\\x0F\\x10\\xFF\"");
    }
}
