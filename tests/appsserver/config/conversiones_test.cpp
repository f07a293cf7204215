/*
 * Checks the conversions of request texts into dates and whole numbers, and the mapping of certain
 * database error numbers to an exception. StrToFechaApp answers a bad date with the zero value,
 * while FechaApp raises error 400 and StrToFechaFormato raises std::invalid_argument. The tables
 * therefore pin both what is accepted and how each function fails.
 */
#include <gtest/gtest.h>

#include "appsserver/config/ConversionesBrl.h"
#include "common/ExceptionBrl.h"

using brl::TDateTime;

// The first order that gives a real date wins: "05/06/2023" is 5 June, and "06/13/2023" is read
// month first only because there is no month 13.
TEST(StrToFechaApp, OrdersTriedDayMonthYearThenMonthDayThenYearMonthDay) {
    // The current year completes "05/06" and lends its century to a two-digit year: in 2026, 2026
    // / 100 * 100 + 23 is 2023.
    const int year = TDateTime::Now().Year();
    struct Case {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"05/06/2023", TDateTime::FromDate(2023, 6, 5)},
        {"13/06/2023", TDateTime::FromDate(2023, 6, 13)},
        {"06/13/2023", TDateTime::FromDate(2023, 6, 13)},
        {"2023/06/13", TDateTime::FromDate(2023, 6, 13)},
        {"2023-06-13", TDateTime(0.0)},
        {"05/06", TDateTime::FromDate(year, 6, 5)},
        {"05/06/2023 14:30", TDateTime::FromDateTime(2023, 6, 5, 14, 30)},
        {"05/06/2023 14:30:15", TDateTime::FromDateTime(2023, 6, 5, 14, 30, 15)},
        {"  5/6/2023  ", TDateTime::FromDate(2023, 6, 5)},
        {"5/6/23", TDateTime::FromDate(year / 100 * 100 + 23, 6, 5)},
        {"31/02/2023", TDateTime(0.0)},
        {"13/13/2023", TDateTime(0.0)},
        {"05/06/2023 25:00", TDateTime(0.0)},
        {"05/06/2023x", TDateTime(0.0)},
        {"", TDateTime(0.0)},
        {"abc", TDateTime(0.0)},
        {"1/2/3/4", TDateTime(0.0)},
    };
    for (const auto& c : cases) EXPECT_EQ(brl::StrToFechaApp(c.text).Serial(), c.expected.Serial()) << c.text;
}

TEST(FechaApp, ATextThatGivesNoDayIsRefusedWith400) {
    // "30/12/1899" is a real day, but its serial number is 0, the same value that marks a failed
    // conversion, so it is refused. The day before has serial -1 and is accepted below.
    for (const char* text : {"32/01/2026", "29/02/2026", "2026-01-01", "hoy", "", "10:30", "30/12/1899"}) {
        try {
            brl::FechaApp(text);
            ADD_FAILURE() << text;
        } catch (const brl::TbrlException& e) {
            EXPECT_EQ(e.Message(), "La fecha indicada no es válida.") << text;
            EXPECT_EQ(e.CodigoError(), 400) << text;
            // The refused text travels with the error, unchanged.
            EXPECT_EQ(e.Referencia(), text);
        }
    }
    // The orders the routes allow stay, a time included.
    for (const char* text : {"13/01/2026", "01/13/2026", "2026/01/13"})
        EXPECT_EQ(brl::FechaApp(text), TDateTime::FromDate(2026, 1, 13)) << text;
    EXPECT_EQ(brl::FechaApp("28/02/2026 10:30"), TDateTime::FromDateTime(2026, 2, 28, 10, 30));
    EXPECT_EQ(brl::FechaApp("29/12/1899"), TDateTime::FromDate(1899, 12, 29));
}

// The separators in the format are ignored, but the text itself must use "/".
TEST(StrToFechaFormato, OnlyTheOrderOfTheFormatCountsAndFailuresRaise) {
    EXPECT_EQ(brl::StrToFechaFormato("05/06/2023", "MM-dd-yyyy"), TDateTime::FromDate(2023, 5, 6));
    EXPECT_EQ(brl::StrToFechaFormato("2023/05/06", "yyyy.MM.dd"), TDateTime::FromDate(2023, 5, 6));
    EXPECT_THROW(brl::StrToFechaFormato("05-06-2023", "dd-MM-yyyy"), std::invalid_argument);
    EXPECT_THROW(brl::StrToFechaFormato("13/13/2023", "dd-MM-yyyy"), std::invalid_argument);
}

TEST(ValidaErrorCompatibilidad, OnlyTheThreeSchemaNumbersRaise440) {
    for (long long n : {335544569LL, 335544578LL, 335544580LL}) {
        try {
            brl::ValidaErrorCompatibilidad(n);
            ADD_FAILURE() << n;
        } catch (const brl::TbrlException& e) {
            EXPECT_EQ(e.CodigoError(), 440);
            EXPECT_EQ(e.Message(), "Problema de compatibilidad en el servidor.");
            EXPECT_EQ(e.Referencia(), "");
        }
    }
    // Other numbers, zero and negatives included, return quietly.
    for (long long n : {335544345LL, 335544517LL, 0LL, -1LL}) EXPECT_NO_THROW(brl::ValidaErrorCompatibilidad(n));
}

TEST(StrToInt, DecimalIntegersOnly) {
    EXPECT_EQ(brl::StrToInt("42"), 42);
    EXPECT_EQ(brl::StrToInt("  -7"), -7);
    EXPECT_EQ(brl::StrToInt("+3"), 3);
    EXPECT_EQ(brl::StrToInt("2147483647"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(brl::StrToInt("-2147483648"), -2147483647 - 1);
    // Blanks are allowed before the number but not after it, and 2147483648 is one past the
    // largest int.
    for (const char* bad : {"", " ", "abc", "4x", "1 ", "2147483648", "99999999999999999999", "-", "1.5"}) {
        try {
            brl::StrToInt(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' no es un valor entero válido");
        }
    }
}
