// A request's value, and any text from outside, as data of one log line.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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

// Text from outside a message carries, as data of the line it is written in: escaped and
// bounded where the line is written, whatever path carried it, its bytes whole till then.
TEST(TextoAjeno, IsEscapedWhereTheLineIsWrittenAndTheOwnTextStandsAsItIs) {
    using brl::CitaAjena;
    using brl::TextoAjeno;
    using brl::TextoEnLinea;
    const struct {
        std::string mensaje, latin1, utf8;
    } cases[] = {
        // The system's own text stands; its line breaks, a lone CR too, are the file's line end.
        {"No se enviaron los pagos: tras 1 intento: Sin acceso.", "No se enviaron los pagos: tras 1 intento: Sin acceso.",
         "No se enviaron los pagos: tras 1 intento: Sin acceso."},
        {"Las credenciales utilizadas han expirado.\rContacte a su distribuidor Brelanto.\nFin\r\n.",
         "Las credenciales utilizadas han expirado.\r\nContacte a su distribuidor Brelanto.\r\nFin\r\n.",
         "Las credenciales utilizadas han expirado.\r\nContacte a su distribuidor Brelanto.\r\nFin\r\n."},
        // A quote: every control, the quote's own quote and backslash escaped.
        {"dijo: " + CitaAjena("454 4.7.0 x \x1b[1A\x1b[2K\r25-12-2026: Se entregaron\x07"),
         "dijo: \"454 4.7.0 x \\x1B[1A\\x1B[2K\\r25-12-2026: Se entregaron\\x07\"",
         "dijo: \"454 4.7.0 x \\x1B[1A\\x1B[2K\\r25-12-2026: Se entregaron\\x07\""},
        {"dijo: " + CitaAjena("a\"b\\c\nd"), "dijo: \"a\\\"b\\\\c\\nd\"", "dijo: \"a\\\"b\\\\c\\nd\""},
        {CitaAjena(std::string("\0x\0", 3)), "\"\\x00x\\x00\"", "\"\\x00x\\x00\""},
        // Unquoted: the quote stands; what the file's encoding can't hold is escaped.
        {TextoAjeno("ñ \"€\" \xc2\x9b \xff\x7f\x08 \xf0\x9f\x98\x80"), "ñ \"\\u20AC\" \\u009B \\xFF\\x7F\\x08 \\U0001F600",
         "ñ \"€\" \\u009B \\xFF\\x7F\\x08 \xf0\x9f\x98\x80"},
        // A program's lines keep their ends; a lone CR does not end one.
        {"pelvaro: " + TextoAjeno("uno\r\ndos\ntres\rcuatro\x1b", brl::TbrlFormaAjena::Lineas),
         "pelvaro: uno\r\ndos\r\ntres\\rcuatro\\x1B", "pelvaro: uno\r\ndos\r\ntres\\rcuatro\\x1B"},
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
    // For an answer: the own text as it stands, the outside text escaped.
    EXPECT_EQ(brl::TextoLegible("a\rb " + CitaAjena("\x1b\"")), "a\rb \"\\x1B\\\"\"");
}

TEST(TextoAjeno, KeepsEveryByteThroughAnExceptionsText) {
    const std::string bytes("\0x\x0e\x0f\x10\xff", 6);
    try {
        throw std::runtime_error("El servidor de correo respondió: " + brl::CitaAjena(bytes));
    } catch (const std::exception& e) {
        EXPECT_EQ(brl::TextoEnLinea(e.what(), false), "El servidor de correo respondió: \"\\x00x\\x0E\\x0F\\x10\\xFF\"");
    }
}
