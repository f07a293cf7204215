/*
 * Fixes the results of the numeric, text, folio and date helpers in UtilBrl.h, mostly through
 * tables of inputs and expected outputs. Real values are handled as long double, and the cases
 * probe decimal fractions that binary cannot hold exactly. Text positions and lengths count
 * characters, not UTF-8 bytes. Folios go from validation to a padded form and back to a short one.
 * The last test changes the numeric locale of the whole process, so it has to restore "C" at its
 * end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "common/UtilBrl.h"
#include "support/test_env.h"

using namespace brl;

namespace {

// Builds a date without a time part, so comparing with it also shows that a helper dropped the
// time.
TDateTime D(int y, int m, int d) { return TDateTime::FromDate(y, m, d); }

}  // namespace

// The result is a multiple of the step, and negative values mirror positive ones. The fraction of
// a step left over rounds up from slightly below one half: 2.675 / 0.01 leaves just under 0.5,
// above the 0.499999 threshold, and gives 2.68. The threshold is looser for small steps, as the
// table shows.
TEST(Redondea, StepsAndThresholds) {
    struct Case {
        long double valor, paso;
        double expected;
    } cases[] = {
        {2.675, 0.01, 2.68},  // 2.675 is 2.67499999999999982... in binary
        {-2.675, 0.01, -2.68},
        {1.005, 0.01, 1.01},
        {2.674, 0.01, 2.67},
        {2.67499, 0.01, 2.67},  // fraction 0.499 stays below 0.499999
        {0.1234995, 0.000001, 0.1235},
        {0.0000014995, 0.000001, 0.000002},  // 0.4995 passes 0.499 for steps below 0.00001
        {0.00012499, 0.00005, 0.0001},       // 0.4998 stays below 0.4999
        {0.000124996, 0.00005, 0.00015},     // 0.49992 passes it
        {1234.5, 1, 1235},
        {-0.5, 1, -1},
        {7, 5, 5},
        {0, 0.01, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(static_cast<double>(Redondea(c.valor, c.paso)), c.expected)
            << static_cast<double>(c.valor) << " / " << static_cast<double>(c.paso);
    // Exactly the nearest double, as stored amounts need.
    EXPECT_EQ(static_cast<double>(Redondea(2.675, 0.01)), 2.68);
    EXPECT_EQ(static_cast<double>(Redondea(-2.675, 0.01)), -2.68);
    // A zero step has no multiples to round to and throws, whereas a NaN value passes through as
    // NaN.
    EXPECT_THROW(Redondea(1, 0), std::invalid_argument);
    EXPECT_TRUE(std::isnan(Redondea(std::numeric_limits<long double>::quiet_NaN(), 0.01)));
}

TEST(Redondea, TruncaAndSign) {
    EXPECT_EQ(static_cast<double>(Trunca(2.689, 0.01)), 2.68);
    // The cut goes toward zero, so a negative value moves up to -2.68, not down to -2.69.
    EXPECT_EQ(static_cast<double>(Trunca(-2.689, 0.01)), -2.68);
    // A value already on a step must stay there, even if the division lands a hair under 268; a
    // bare cut would then lose one step.
    EXPECT_EQ(static_cast<double>(Trunca(2.68, 0.01)), 2.68);
    EXPECT_EQ(static_cast<double>(Trunca(7, 5)), 5);
    EXPECT_THROW(Trunca(1, 0), std::invalid_argument);
    EXPECT_EQ(Signo(-3.5), -1);
    EXPECT_EQ(Signo(0), 0);
    // The sign is taken without tolerance, unlike ComparaReales, so even 1e-300 counts as
    // positive.
    EXPECT_EQ(Signo(1e-300), 1);
}

TEST(Redondea, ComparisonsAndSafeDivision) {
    EXPECT_EQ(ComparaReales(1.0000004, 1, 1e-6), 0);
    // A gap written equal to the tolerance already counts as different, while the 0.0000004 above
    // is treated as equal.
    EXPECT_EQ(ComparaReales(1.000001, 1, 1e-6), 1);
    EXPECT_EQ(ComparaReales(1, 1.000001, 1e-6), -1);
    EXPECT_EQ(ComparaReales(0.1 + 0.2, 0.3, 1e-6), 0);
    EXPECT_EQ(static_cast<double>(DivideSeguro(10, 4)), 2.5);
    EXPECT_EQ(static_cast<double>(DivideSeguro(10, 0)), 0);
    // A divisor this close to zero is handled as zero and gives 0 instead of a huge quotient;
    // 0.000001 still divides normally.
    EXPECT_EQ(static_cast<double>(DivideSeguro(10, 0.0000004)), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(DivideSeguro(1, 0.000001)), 1e6);
    // The arguments are integer digits and decimals: 3 and 2 give 1000 - 0.01 = 999.99.
    EXPECT_DOUBLE_EQ(static_cast<double>(MaximoNumero(3, 2)), 999.99);
    EXPECT_DOUBLE_EQ(static_cast<double>(MaximoNumero(13, 2)), 9999999999999.99);
    EXPECT_EQ(static_cast<double>(MaximoNumero(2, 0)), 99);
    EXPECT_EQ(MinEntero(3, -2), -2);
    EXPECT_EQ(static_cast<double>(MaxReal(1.5, 2.5)), 2.5);
    EXPECT_EQ(static_cast<double>(MinReal(1.5, 2.5)), 1.5);
}

TEST(AcumuladorTexto, KeepsFirst255CharactersAndEmptiesOnTake) {
    TbrlAcumuladorTexto a;
    a.AcumulaTexto(std::string(200, 'a'));
    a.AcumulaTexto(std::string(100, 'b'));
    a.AcumulaTexto("c");
    // The 200 a's leave room for 55 b's; the rest and the later "c" are dropped without an error.
    EXPECT_EQ(a.TomaTextoAcumulado(), std::string(200, 'a') + std::string(55, 'b'));
    EXPECT_EQ(a.TomaTextoAcumulado(), "");
    std::string enes;
    // Two-byte letters tell a character limit from a byte limit: cutting at 255 bytes would leave
    // half a letter at the end.
    for (int i = 0; i < 300; ++i) enes += "ñ";
    a.AcumulaTexto(enes);
    std::string r = a.TomaTextoAcumulado();
    EXPECT_EQ(r.size(), 510u);  // 255 characters of two bytes each
    TbrlAcumuladorTexto otro;
    otro.AcumulaTexto("x");
    // Each accumulator has its own text, so what was added to otro must not appear in a.
    EXPECT_EQ(a.TomaTextoAcumulado(), "");
    EXPECT_EQ(otro.TomaTextoAcumulado(), "x");
}

TEST(Textos, SobreescribeTexto) {
    struct Case {
        std::string s;
        int pos, cuantos;
        std::string fuente, expected;
    } cases[] = {
        {"abcdef", 3, 2, "XYZ", "abXYef"},  {"abcdef", 3, -1, "XYZ", "abXYZf"}, {"abcdef", 5, -1, "XYZ", "abcdXY"},
        {"abcdef", 5, 10, "XYZ", "abcdXY"}, {"abcdef", 1, 10, "XY", "XYcdef"},  {"abcdef", 0, 2, "XY", "abcdef"},
        {"abcdef", 7, 2, "XY", "abcdef"},   {"abcdef", 2, 0, "XY", "abcdef"},   {"abcdef", 2, 2, "", "abcdef"},
        {"ñandú", 2, 1, "Ñ", "ñÑndú"},      {"ñandú", 5, 1, "u", "ñandu"},      {"", 1, 1, "x", ""},
    };
    // Positions start at 1, and one outside the text changes nothing. The number replaced is the
    // smallest of cuantos, the source length and the room left, with -1 meaning no limit of its
    // own: "abcdef" at 5 with "XYZ" has room for two and gives "abcdXY". The text never grows.
    for (const Case& c : cases) {
        std::string s = c.s;
        SobreescribeTexto(s, c.pos, c.cuantos, c.fuente);
        EXPECT_EQ(s, c.expected) << c.s << " " << c.pos << " " << c.cuantos << " " << c.fuente;
    }
}

TEST(Textos, CopiaDerechaRellenaYMascara) {
    EXPECT_EQ(CopiaDerecha("ñandú", 2), "dú");
    EXPECT_EQ(CopiaDerecha("abc", 5), "abc");
    EXPECT_EQ(CopiaDerecha("abc", 0), "");
    EXPECT_EQ(CopiaDerecha("abc", -1), "");
    EXPECT_EQ(CopiaDerecha("", 3), "");

    // The sign of the width picks the side: a negative one fills on the left and keeps the right
    // end, a positive one does the opposite. The width also cuts, so "abc" with 2 gives "ab" and
    // "abcdef" with -3 gives "def".
    EXPECT_EQ(Rellena("abc", '*', -5), "**abc");
    EXPECT_EQ(Rellena("abc", '*', 2), "ab");
    EXPECT_EQ(Rellena("abc", '*', 5), "abc**");
    EXPECT_EQ(Rellena("abcdef", '*', -3), "def");
    EXPECT_EQ(Rellena("abc", '*', 0), "");
    EXPECT_EQ(Rellena("ñandú", u'·', -7), "··ñandú");

    EXPECT_EQ(EnmascaraTarjeta("4111111111111111", '*', 4), "************1111");
    // The result is brought to sixteen characters: four visible digits get twelve mask characters,
    // and the 20-digit number below keeps only its last sixteen.
    EXPECT_EQ(EnmascaraTarjeta("1234", 'X', 4), "XXXXXXXXXXXX1234");
    EXPECT_EQ(EnmascaraTarjeta("12345678901234567890", '*', 20), "5678901234567890");
}

TEST(Textos, CerosIzquierda) {
    struct Case {
        int ancho;
        long double valor;
        std::string expected;
    } cases[] = {
        {9, 12, "000000012"}, {2, 123, "23"}, {5, -42, "-0042"}, {4, 1.5, "01.5"}, {3, 0, "000"}, {0, 5, ""},
    };
    // Zeros go after a minus sign, and the width includes the sign and the decimal point: -42 in 5
    // gives "-0042". A number that is too long silently loses its leading digits, as 123 in 2
    // gives "23".
    for (const Case& c : cases) EXPECT_EQ(CerosIzquierda(c.ancho, c.valor), c.expected) << c.ancho;
}

TEST(Textos, TextoRealGeneralForm) {
    struct Case {
        long double valor;
        std::string expected;
    } cases[] = {
        {123, "123"},     {12.5, "12.5"},     {0.1, "0.1"},         {-3, "-3"},
        {1e20, "1E20"},   {1.5e-7, "1.5E-7"}, {0.00001, "0.00001"}, {1.0L / 3, "0.333333333333333"},
        {2.675, "2.675"}, {0, "0"},
    };
    // Up to 15 significant digits are written, which hides binary noise such as that of 2.675.
    // Trailing zeros are left out, and the exponent has no plus sign or padding. 0.00001 stays in
    // fixed form, while 1.5e-7 takes an exponent.
    for (const Case& c : cases) EXPECT_EQ(TextoReal(c.valor), c.expected);
}

TEST(Textos, SoloDigitos) {
    // Empty text passes, so a caller that needs at least one digit must check for that itself.
    EXPECT_TRUE(SoloDigitos(""));
    EXPECT_TRUE(SoloDigitos("0123"));
    EXPECT_FALSE(SoloDigitos("12a"));
    EXPECT_FALSE(SoloDigitos("-1"));
    // This is an Arabic-Indic digit: only ASCII 0 to 9 count.
    EXPECT_FALSE(SoloDigitos("١"));
}

TEST(Textos, SiguienteToken) {
    int pos = 1;
    EXPECT_EQ(SiguienteToken("uno;dos", ";", pos), "uno");
    // pos is read and updated: "uno" and its delimiter fill positions 1 to 4, so the next search
    // starts at 5. It becomes -1 once the text is used up, which is the signal to stop a loop.
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(SiguienteToken("uno;dos", ";", pos), "dos");
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(SiguienteToken("uno;dos", ";", pos), "");
    EXPECT_EQ(pos, -1);
    pos = 0;
    EXPECT_EQ(SiguienteToken("uno;dos", ";", pos), "");
    // A position of 0 is left as it was, so a loop waiting for -1 must start at 1 or later.
    EXPECT_EQ(pos, 0);
    // One past the seven characters: nothing is left to return, and pos reports the end.
    pos = 8;
    EXPECT_EQ(SiguienteToken("uno;dos", ";", pos), "");
    EXPECT_EQ(pos, -1);

    // Positions count characters, not bytes.
    pos = 1;
    EXPECT_EQ(SiguienteToken("año;dos", ";", pos), "año");
    EXPECT_EQ(pos, 5);

    // A one-character delimiter matches its letter case; a word is searched between blanks in any case.
    pos = 1;
    EXPECT_EQ(SiguienteToken("aXbxc", "x", pos), "aXb");
    pos = 1;
    const std::string cond = "a=1 and b=2 AND c";
    EXPECT_EQ(SiguienteToken(cond, "AND", pos), "a=1");
    // "a=1" ends at 3, the blanks are at 4 and 8 and the word fills 5 to 7, so the next token
    // starts at 9.
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(SiguienteToken(cond, "and", pos), "b=2");
    EXPECT_EQ(pos, 17);
    EXPECT_EQ(SiguienteToken(cond, "AND", pos), "c");
    EXPECT_EQ(pos, -1);
    pos = 1;
    // The "and" inside "candado" has no blanks around it and does not split the word.
    EXPECT_EQ(SiguienteToken("candado", "AND", pos), "candado");
    EXPECT_EQ(pos, -1);
}

TEST(Textos, Separa) {
    struct Case {
        std::string texto, sep;
        std::vector<std::string> expected;
    } cases[] = {
        {"a;;b", ";", {"a", "", "b"}},
        {"", ";", {}},
        {"a;", ";", {"a", ""}},
        {";", ";", {"", ""}},
        {"a", ";", {"a"}},
        {"a, b, c", ", ", {"a", "b", "c"}},
        {"año|niño", "|", {"año", "niño"}},
    };
    // Empty items are kept, so one separator gives two items even in ";" alone. Empty text is the
    // exception: it gives an empty list, not a list with one empty item.
    for (const Case& c : cases) {
        // Starts with an old item to show that the list is replaced, not appended to.
        std::vector<std::string> lista{"viejo"};
        Separa(c.texto, c.sep, lista);
        EXPECT_EQ(lista, c.expected) << c.texto;
    }
}

TEST(FormateaNumero, DisplayAndEditForms) {
    struct Case {
        bool mostrar;
        // ancho limits digits, not characters: 5 with 2 decimals leaves three integer digits, so
        // 999.99 fits although it is six characters long. The check uses the rounded value. In
        // display form a number that does not fit gives "Error", while the edit form can fall back
        // to an exponent, as with 1.2346E5.
        int ancho, decimales;
        long double valor;
        // After rounding to decimales, trailing zeros are removed down to this many decimals: with
        // 4 and 2, 1.5 gives "1.50" but 1.23456 gives "1.2346".
        int minDecimales;
        // In display form N groups thousands and F does not, and J fills with zeros up to ancho. C
        // leaves a zero blank, and this is decided after rounding, so 0.001 with two decimals is
        // blank too.
        std::string formato, expected;
    } cases[] = {
        {true, 15, 2, 1234.5, 2, "N", "1,234.50"},
        {true, 15, 2, 1234.5, 2, "n", "1234.50"},  // no upper-case letter: edit form
        {false, 15, 2, 1234.5, 2, "N", "1234.50"},
        {true, 5, 2, 1234.5, 2, "N", "Error"},
        {true, 5, 2, 999.99, 2, "N", "999.99"},
        {true, 5, 2, 999.995, 2, "N", "Error"},  // rounds to 1000.00
        {true, 15, 2, 0, 2, "C", ""},
        {true, 15, 2, 0.001, 2, "C", ""},
        {false, 15, 2, 0, 2, "c", ""},
        {true, 15, 2, 0, 2, "N", "0.00"},
        {true, 15, 2, 2.675, 2, "N", "2.68"},
        {true, 15, 2, -2.675, 2, "N", "-2.68"},
        {true, 15, 2, -1234567.891, 2, "N", "-1,234,567.89"},
        {true, 15, 2, 1234567.891, 2, "F", "1234567.89"},
        {true, 15, 4, 1.5, 2, "N", "1.50"},
        {true, 15, 4, 1.23456, 2, "N", "1.2346"},
        {true, 15, 4, 1.5, 0, "N", "1.5"},
        {true, 15, 2, 12, 0, "N", "12"},
        {true, 15, 0, 1234.5, 0, "N", "1,235"},
        {true, 6, 0, 42, 0, "J", "000042"},
        {true, 3, 0, 7.6, 0, "J", "008"},
        {true, 15, 2, -0.001, 2, "N", "0.00"},
        {true, 5, 2, -123456, 2, "N", "Error"},  // too wide for fixed notation
        {false, 15, 0, 1234.6, 0, "n", "1235"},
        {false, 5, 2, 123456, 2, "n", "1.2346E5"},
        {true, 15, 2, std::numeric_limits<long double>::quiet_NaN(), 2, "N", "Error"},
        {false, 15, 2, std::numeric_limits<long double>::quiet_NaN(), 2, "N", ""},
        {false, 15, 2, std::numeric_limits<long double>::infinity(), 2, "N", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormateaNumero(c.mostrar, c.ancho, c.decimales, c.valor, c.minDecimales, c.formato), c.expected)
            << c.mostrar << " " << c.ancho << " " << c.decimales << " " << static_cast<double>(c.valor) << " "
            << c.formato;
}

TEST(Validacion, EnterosYReales) {
    // With the flag false the two limits are ignored, or 0 to 0 would reject 12.
    EXPECT_TRUE(ValidaEntero("12", false, 0, 0));
    EXPECT_TRUE(ValidaEntero("-5", false, 0, 0));
    EXPECT_TRUE(ValidaEntero("+7", false, 0, 0));
    EXPECT_TRUE(ValidaEntero("2147483647", false, 0, 0));
    EXPECT_TRUE(ValidaEntero("-2147483648", false, 0, 0));
    // Besides malformed text, this covers values just beyond and far beyond the 32-bit range,
    // which must be rejected rather than wrapped.
    for (const char* bad : {"", "-", "1.0", "2147483648", "99999999999", " 12", "12 ", "1e3", "0x10"})
        EXPECT_FALSE(ValidaEntero(bad, false, 0, 0)) << bad;
    // Both limits belong to the range.
    EXPECT_TRUE(ValidaEntero("10", true, 1, 10));
    EXPECT_FALSE(ValidaEntero("11", true, 1, 10));
    EXPECT_FALSE(ValidaEntero("0", true, 1, 10));

    for (const char* ok : {"1.5", "-0.25", "1e3", "3.", ".5", "+2E-2", "7"}) EXPECT_TRUE(ValidaReal(ok, false, 0, 0)) << ok;
    // C's strtod accepts "inf", "nan" and hexadecimal, so its success alone is not enough to pass
    // a text. Overflow is rejected here, whereas underflow is accepted below as 0.
    for (const char* bad : {"", ".", "abc", "1,5", "1e", "1.5.2", " 1", "inf", "nan", "1e99999", "-1e99999", "+-1", "0x1p3"})
        EXPECT_FALSE(ValidaReal(bad, false, 0, 0)) << bad;
    EXPECT_TRUE(ValidaReal("1e-99999", true, 0, 100));  // reads as 0
    EXPECT_TRUE(ValidaReal("100.0000001", true, 0, 100));  // within the tolerance
    EXPECT_FALSE(ValidaReal("100.00001", true, 0, 100));
    EXPECT_TRUE(ValidaReal("-0.0000001", true, 0, 100));
    EXPECT_FALSE(ValidaReal("-0.001", true, 0, 100));
}

TEST(Folios, ValidaFolio) {
    struct Case {
        std::string folio;
        bool setA, setB;
    } cases[] = {
        {"A0", false, false},       {"A1", true, true},         {"ABC123456", true, true}, {"ABCD12", false, false},
        {"A 12", false, false},     {"z12", true, false},       {"", false, false},        {"1234567890", false, false},
        {"123456789", true, true},  {"000000000", true, true},  {"12A", false, false},     {"AB", false, false},
        {"AB1", true, true},        {"ABC", false, false},      {"ABC0", false, false},    {"A00000000", false, false},
        {"A99999999", true, true},  {"AB9999999", true, true},  {"_1", true, true},        {"Ñ1", false, false},
        {"A-1", false, false},      {"A1-", false, false},      {"a1b", false, false},     {"Az1", true, false},
        {"ABC1234567", false, false}, {"AB+12", false, false},
    };
    // A valid folio has up to three series characters followed by digits, nine characters at most.
    // With a series the number must not be zero, though "000000000" alone passes. The underscore
    // counts as a series character and Ñ does not; lower case is accepted only when the second
    // argument is true.
    for (const Case& c : cases) {
        EXPECT_EQ(ValidaFolio(c.folio, true), c.setA) << c.folio;
        EXPECT_EQ(ValidaFolio(c.folio, false), c.setB) << c.folio;
    }
}

TEST(Folios, JustificaYDesjustifica) {
    struct Case {
        std::string folio;
        bool conjunto;
        std::string expected;
    } just[] = {
        {"ab12", true, "AB0000012"}, {"15", true, "000000015"}, {"a1", true, "A00000001"},
        {"abc123456", true, "ABC123456"}, {"A0", true, ""}, {"z12", true, "Z00000012"}, {"z12", false, ""},
        {"_7", true, "_00000007"},
    };
    // The series is upper-cased and zeros go between it and the number up to nine characters:
    // "ab12" becomes "AB" plus "0000012". An invalid folio gives empty text, which callers must
    // check for.
    for (const Case& c : just) EXPECT_EQ(JustificaFolio(c.folio, c.conjunto), c.expected) << c.folio;

    struct Back {
        std::string folio, expected;
    } back[] = {
        {"AB0000012", "AB12"}, {"000000015", "15"},        {"ABC000123", "ABC123"},
        {"A00000012", "A12"},  {"12345", "12345"},         {"1A0000012", "1A0000012"},
        {"A0000000X", "A0000000X"}, {"_00000007", "_7"},    {"z00000007", "z7"},
        {"0z0000007", "0z0000007"}, {"AB0000000", "AB0"},
    };
    // Only the zeros after the series are removed, and one digit is kept, so "AB0000000" gives
    // "AB0". Text of another shape, such as "1A0000012", comes back unchanged, and the letter case
    // is not touched.
    for (const Back& b : back) EXPECT_EQ(DesjustificaFolio(b.folio), b.expected) << b.folio;

    // Display form of the stored form: series upper-cased, number without leading zeros.
    struct Round {
        std::string folio, expected;
    } rounds[] = {{"A1", "A1"}, {"ab012", "AB12"}, {"ABC123456", "ABC123456"}, {"0123", "123"}, {"q99999999", "Q99999999"}};
    for (const Round& r : rounds) EXPECT_EQ(DesjustificaFolio(JustificaFolio(r.folio, true)), r.expected) << r.folio;
}

TEST(Folios, SerieYNumero) {
    struct Case {
        std::string folio, serie;
        int numero;
    } cases[] = {
        {"AB0000012", "AB", 12}, {"000000015", "@", 15}, {"ab12", "@", 12}, {"", "@", -1},
        {"ABC", "ABC", -1},      {"A99999999999", "A", -1}, {"7", "@", 7},
    };
    // "@" means no series. Lower-case letters are not taken as one, yet the number after them is
    // still read: "ab12" gives "@" and 12. The number is -1 when there are no digits or when they
    // exceed an int.
    for (const Case& c : cases) {
        std::string serie = "x";
        EXPECT_TRUE(SerieFolio(c.folio, serie));
        EXPECT_EQ(serie, c.serie) << c.folio;
        EXPECT_EQ(NumeroFolio(c.folio), c.numero) << c.folio;
    }
}

TEST(Fechas, MonthAndYearBounds) {
    TDateTime conHora = TDateTime::FromDateTime(2024, 2, 10, 15, 30);
    EXPECT_EQ(PrimerDiaMes(conHora), D(2024, 2, 1));
    EXPECT_EQ(UltimoDiaMes(conHora), D(2024, 2, 29));
    EXPECT_EQ(PrimerDiaAno(conHora), D(2024, 1, 1));
    EXPECT_EQ(UltimoDiaAno(conHora), D(2024, 12, 31));
    struct Case {
        int y, m, last;
    } cases[] = {{2023, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {2024, 4, 30}, {2024, 6, 30},
                 {2024, 9, 30}, {2024, 11, 30}, {2024, 12, 31}, {2024, 1, 31}};
    // 1900 is a century year not divisible by 400 and has no February 29, while 2000 has one.
    for (const Case& c : cases) EXPECT_EQ(UltimoDiaMes(D(c.y, c.m, 15)), D(c.y, c.m, c.last)) << c.y << "-" << c.m;
}

TEST(Fechas, FechaAnoAnterior) {
    EXPECT_EQ(FechaAnoAnterior(D(2024, 2, 29)), D(2023, 2, 28));
    // The last day of a month maps to the last day of the same month, so February 28 moves forward
    // to the 29th in a leap year.
    EXPECT_EQ(FechaAnoAnterior(D(2025, 2, 28)), D(2024, 2, 29));
    EXPECT_EQ(FechaAnoAnterior(D(2024, 3, 31)), D(2023, 3, 31));
    EXPECT_EQ(FechaAnoAnterior(D(2024, 2, 28)), D(2023, 2, 28));
    // With a time part the date is not exactly the month's last day: the same day, or
    // the 28th where February 29 has no counterpart.
    EXPECT_EQ(FechaAnoAnterior(TDateTime::FromDateTime(2025, 2, 28, 10, 0)), D(2024, 2, 28));
    EXPECT_EQ(FechaAnoAnterior(TDateTime::FromDateTime(2024, 2, 29, 10, 0)), D(2023, 2, 28));
}

TEST(Fechas, DescPeriodoMeses) {
    EXPECT_EQ(DescPeriodoMeses(D(2024, 1, 1), D(2024, 3, 31)), "Enero a Marzo del 2024");
    EXPECT_EQ(DescPeriodoMeses(D(2024, 5, 1), D(2024, 5, 31)), "Mayo del 2024");
    // Between different months only the year of the end date is written, so nothing shows that
    // November belongs to 2023.
    EXPECT_EQ(DescPeriodoMeses(D(2023, 11, 1), D(2024, 2, 29)), "Noviembre a Febrero del 2024");
    EXPECT_EQ(DescPeriodoMeses(D(2023, 12, 1), D(2024, 12, 31)), "Diciembre del 2023");  // month number only
    EXPECT_EQ(DescPeriodoMeses(D(2024, 9, 1), D(2024, 10, 31)), "Septiembre a Octubre del 2024");
}

// Sets LC_NUMERIC to a locale whose decimal point is a comma: an installed one, or one
// compiled into `dir` from the system's locale sources.
bool SetCommaLocale(const std::filesystem::path& dir) {
    for (const char* name : {"es_ES.UTF-8", "de_DE.UTF-8", "es_ES.utf8", "de_DE.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) return true;
    if (!std::filesystem::exists("/usr/share/i18n/locales/es_ES")) return false;
    std::string cmd = "localedef -i es_ES -f UTF-8 '" + (dir / "es_ES.UTF-8").string() + "' >/dev/null 2>&1";
    // localedef can return a non-zero status for mere warnings, so the existence of its output
    // decides.
    if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(dir / "es_ES.UTF-8")) return false;
    // LOCPATH tells glibc where to look for compiled locales. It is needed only during setlocale,
    // so it is removed right after.
    setenv("LOCPATH", dir.c_str(), 1);
    bool ok = std::setlocale(LC_NUMERIC, "es_ES.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

TEST(FormateaNumero, IgnoresTheProcessLocale) {
    brl::test::TempDir dir;
    if (!SetCommaLocale(dir.path())) GTEST_SKIP() << "no locale with a decimal comma available";
    // Makes sure the comma is really in force; otherwise the checks below would pass without
    // proving anything.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    EXPECT_EQ(FormateaNumero(true, 15, 2, 1234.5, 2, "N"), "1,234.50");
    EXPECT_EQ(FormateaNumero(false, 15, 2, 1234.5, 2, "N"), "1234.50");
    EXPECT_EQ(TextoReal(12.5), "12.5");
    // The range of a single value checks the number read as well: a parser obeying this locale
    // would stop at the point and read 1.
    EXPECT_TRUE(ValidaReal("1.5", true, 1.5, 1.5));
    EXPECT_FALSE(ValidaReal("1,5", false, 0, 0));
    // The locale would otherwise stay changed for later tests in this process. The formatting
    // checks use EXPECT, so their failures still reach this line.
    std::setlocale(LC_NUMERIC, "C");
}
