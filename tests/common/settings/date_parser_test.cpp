#include <gtest/gtest.h>

#include "common/DateParserBrl.h"
#include "common/ExceptionBrl.h"

using namespace brl;

namespace {

class ParserConAno : public TbrlDateParser {
public:
    ParserConAno(int ano, const char* mascara) : FAno(ano) { SetFormatoFecha(mascara); }

protected:
    int AnoActual() const override { return FAno; }

private:
    int FAno;
};

}  // namespace

TEST(DateParser, MasksThatAreUsable) {
    struct Caso {
        const char* mascara;
        bool valida;
    } casos[] = {{"AAAAMMDD", true}, {"DD-MMM-AAAA", true}, {"ddmmaa", true}, {"DD/MM", true},
                 {"DMMAAAA", false},  {"DDMMAAA", false},   {"DDMAAAA", false}, {"DDMMMMAAAA", false},
                 {"", false},         {"DD-MM-AAAA DD", true}};
    for (const auto& c : casos) {
        TbrlDateParser p(c.mascara);
        EXPECT_EQ(p.FormatoValido(), c.valida) << c.mascara;
        if (!c.valida) {
            TDateTime d;
            EXPECT_THROW(p.DateToStr(TDateTime::FromDate(2024, 1, 1)), TbrlException) << c.mascara;
            EXPECT_THROW(p.StrToDate("20240101", d), TbrlException) << c.mascara;
        }
    }
    try {
        TbrlDateParser("DAAAA").DateToStr(TDateTime::FromDate(2024, 1, 1));
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Error en brlDateParser: formato declarado no válido");
    }
}

TEST(DateParser, WritesAndReadsMasks) {
    struct Caso {
        const char* mascara;
        int a, m, d;
        const char* texto;
    } casos[] = {
        {"AAAAMMDD", 2024, 3, 15, "20240315"},
        {"DD-MMM-AAAA", 2024, 1, 5, "05-Ene-2024"},
        {"DD-MMM-AAAA", 2023, 12, 31, "31-Dic-2023"},
        {"DD/MM/AAAA", 1905, 7, 9, "09/07/1905"},
        {"AAAAMMDD", 999, 2, 3, "09990203"},
        {"MMM DD, AAAA", 2024, 8, 1, "Ago 01, 2024"},
        // characters outside the runs stay as they are, second D run included
        {"DD.MM.AAAA DD", 2024, 3, 15, "15.03.2024 DD"},
    };
    for (const auto& c : casos) {
        TbrlDateParser p(c.mascara);
        TDateTime f = TDateTime::FromDate(c.a, c.m, c.d);
        EXPECT_EQ(p.DateToStr(f), c.texto) << c.mascara;
        TDateTime leido;
        ASSERT_TRUE(p.StrToDate(c.texto, leido)) << c.texto;
        EXPECT_EQ(leido, f) << c.texto;
    }
}

TEST(DateParser, ReadsMonthNamesInSpanishAndEnglish) {
    TbrlDateParser p("DD-MMM-AAAA");
    TDateTime esperado = TDateTime::FromDate(2024, 1, 5);
    for (const char* t : {"05-ENE-2024", "05-Jan-2024", "05-ene-2024", "05-JAN-2024"}) {
        TDateTime d;
        ASSERT_TRUE(p.StrToDate(t, d)) << t;
        EXPECT_EQ(d, esperado) << t;
    }
    TDateTime d;
    EXPECT_TRUE(p.StrToDate("05-Aug-2024", d));
    EXPECT_EQ(d, TDateTime::FromDate(2024, 8, 5));
    EXPECT_TRUE(p.StrToDate("05-dic-2024", d));
    EXPECT_EQ(d, TDateTime::FromDate(2024, 12, 5));
}

TEST(DateParser, TextsThatDoNotFitLeaveTheDateAlone) {
    TbrlDateParser p("AAAAMMDD");
    TDateTime original = TDateTime::FromDate(2000, 1, 1);
    for (const char* t : {"2024031", "202403155", "2024AB15", "20241315", "20240230", "00000101", "-0240315",
                          "20240300"}) {
        TDateTime d = original;
        EXPECT_FALSE(p.StrToDate(t, d)) << t;
        EXPECT_EQ(d, original) << t;
    }
    TbrlDateParser q("DD-MMM-AAAA");
    TDateTime d = original;
    EXPECT_FALSE(q.StrToDate("05-XYZ-2024", d));
    EXPECT_FALSE(q.StrToDate("05-B,M-2024", d));
    EXPECT_EQ(d, original);
}

TEST(DateParser, TwoDigitYearsPivotOnTheCurrentYear) {
    struct Caso {
        int anoActual;
        const char* texto;
        int ano;
    } casos[] = {{2026, "010180", 1980}, {2026, "010150", 2050}, {2026, "010176", 2076},
                 {2026, "010177", 1977}, {2026, "010100", 2000}, {2024, "010174", 2074},
                 {2024, "010175", 1975}, {2024, "010173", 2073}};
    for (const auto& c : casos) {
        ParserConAno p(c.anoActual, "DDMMAA");
        TDateTime d;
        ASSERT_TRUE(p.StrToDate(c.texto, d)) << c.texto;
        EXPECT_EQ(d.Year(), c.ano) << c.anoActual << " " << c.texto;
    }
    ParserConAno p(2026, "DD/MM/AA");
    EXPECT_EQ(p.DateToStr(TDateTime::FromDate(1980, 2, 3)), "03/02/80");
    // No year run: the current year.
    ParserConAno sinAno(2031, "DDMM");
    TDateTime d;
    ASSERT_TRUE(sinAno.StrToDate("0203", d));
    EXPECT_EQ(d, TDateTime::FromDate(2031, 3, 2));
}
