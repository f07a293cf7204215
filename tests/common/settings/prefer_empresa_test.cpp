/*
 * Tests the company preferences in memory, without a registry: the defaults derived from a date,
 * the declared list with its look-ups, and the conversions of a single field between text and
 * typed values.
 */
#include <gtest/gtest.h>

#include "common/ExceptionBrl.h"
#include "common/PreferEmpresaBrl.h"

using namespace brl;

namespace {

// One date with the four defaults expected for it.
struct Derivados {
    int ano, mes, dia;
    int topeIvcm;
    double fija, especiePatron, especieAseg;
};

}  // namespace

TEST(PreferEmpresa, DerivedDefaultsFollowTheServerDate) {
    // TOPE_IVCM starts at 15 and rises by one on each 1 July from 1998 until it reaches 25, so 30
    // June and 1 July 2007 give 24 and 25. The other three change with the calendar year: July
    // 2007 still has 19.75, 1 January 2008 has 20.4.
    const Derivados casos[] = {
        {2024, 6, 1, 25, 20.4, 1.1, 0.4},     {2003, 3, 15, 20, 17.15, 3.55, 1.2},
        {2003, 7, 1, 21, 17.15, 3.55, 1.2},   {1998, 6, 30, 15, 13.9, 6, 2},
        {1998, 7, 1, 16, 13.9, 6, 2},         {1997, 12, 31, 15, 13.9, 6, 2},
        {2007, 6, 30, 24, 19.75, 1.59, 0.56}, {2007, 7, 1, 25, 19.75, 1.59, 0.56},
        {2008, 1, 1, 25, 20.4, 1.1, 0.4},     {2009, 1, 1, 25, 20.4, 1.1, 0.4},
    };
    for (const auto& c : casos) {
        TbrlPreferEmpresaNO p(TDateTime::FromDate(c.ano, c.mes, c.dia));
        // Before reading, the default is the declared one.
        EXPECT_EQ(p.FieldByName("TOPE_IVCM")->DefaultValue().ToInt32(), c.topeIvcm) << c.ano << "-" << c.mes;
        EXPECT_NEAR(p.FieldByName("EYM_FIJA_PATRON")->DefaultValue().ToDouble(), c.fija, 1e-9) << c.ano;
        EXPECT_NEAR(p.FieldByName("EYM_ESPECIE_PATRON")->DefaultValue().ToDouble(), c.especiePatron, 1e-9) << c.ano;
        EXPECT_NEAR(p.FieldByName("EYM_ESPECIE_ASEG")->DefaultValue().ToDouble(), c.especieAseg, 1e-9) << c.ano;
    }
}

TEST(PreferEmpresa, DeclaredPreferencesInOrder) {
    TbrlPreferEmpresaNO p(TDateTime::FromDate(2024, 1, 1));
    EXPECT_EQ(p.Llave(), "\\PreferenciasEmpresa");
    ASSERT_EQ(p.FieldCount(), 76);
    EXPECT_EQ(p.GetFields(0).Nombre(), "NUM_EMP_AUTOM");
    EXPECT_EQ(p.GetFields(20).Nombre(), "TOPE_IVCM");
    EXPECT_EQ(p.GetFields(56).Nombre(), "HABILITAR_CAPTURA_ASISTENCIAS");
    EXPECT_EQ(p.GetFields(75).Nombre(), "DIOT_CO");
    for (int i = 0; i < p.FieldCount(); ++i) EXPECT_FALSE(p.GetFields(i).EsBlob());
    // The nearest invalid index on either side of 0 to 75.
    for (int i : {-1, 76}) {
        try {
            p.GetFields(i);
            ADD_FAILURE() << i;
        } catch (const TbrlException& e) {
            EXPECT_STREQ(e.what(), "Error en TbrlPreferEmpresa, Indice fuera de rango.");
        }
    }
    // An unknown name gives a null pointer, while a bad index throws, so callers must check the
    // name look-up.
    EXPECT_EQ(p.FieldByName("no_existe"), nullptr);
    EXPECT_EQ(p.FieldByName("tope_imss"), p.FieldByName("TOPE_IMSS"));
    // Without registry.
    for (auto op : {&TbrlPreferEmpresa::LeeDatos, &TbrlPreferEmpresa::EscribeDatos}) {
        try {
            (p.*op)();
            ADD_FAILURE();
        } catch (const TbrlException& e) {
            EXPECT_STREQ(e.what(), "Error en TbrlPreferEmpresa, No esta asignado el Registry.");
        }
    }
    EXPECT_THROW(p.ExistenDatos(), TbrlException);
}

// Goes through one field, whose text form must not depend on the setter used.
TEST(PreferEmpresa, ValueConversions) {
    // The declared default 0.01 is not the value; the field stays empty until something is read or
    // set.
    TbrlCampoPrefer c("X", db::Value(db::Decimal::FromDouble(0.01, 4)), false);
    // Empty until read.
    EXPECT_EQ(c.GetAsString(), "");
    EXPECT_EQ(c.GetAsInteger(), 0);
    c.SetAsCurrency(0.375);
    EXPECT_EQ(c.GetAsString(), "0.375");
    EXPECT_DOUBLE_EQ(c.GetAsCurrency(), 0.375);
    c.SetAsCurrency(400000);
    EXPECT_EQ(c.GetAsString(), "400000");
    c.SetAsFloat(17.15);
    EXPECT_EQ(c.GetAsString(), "17.15");
    c.SetAsInteger(25);
    EXPECT_EQ(c.GetAsString(), "25");
    EXPECT_DOUBLE_EQ(c.GetAsFloat(), 25.0);
    // Stored values are texts, parsed with "." as decimal point.
    c.SetAsString(" 2.3 ");
    EXPECT_DOUBLE_EQ(c.GetAsFloat(), 2.3);
    EXPECT_DOUBLE_EQ(c.GetAsCurrency(), 2.3);
    c.SetAsString("1.23456");
    // Currency keeps four decimals, so 1.23456 is rounded to 1.2346.
    EXPECT_DOUBLE_EQ(c.GetAsCurrency(), 1.2346);
    c.SetAsString("12");
    EXPECT_EQ(c.GetAsInteger(), 12);
    c.SetAsString("S");
    // Text that is no number throws, whereas an empty field counts as 0.
    EXPECT_THROW(c.GetAsFloat(), TbrlException);
    EXPECT_THROW(c.GetAsInteger(), TbrlException);
    c.SetAsString("2,5");
    EXPECT_THROW(c.GetAsFloat(), TbrlException);
    c.SetAsDateTime(TDateTime::FromDate(2024, 3, 15));
    EXPECT_EQ(c.GetAsString(), "15/03/2024");
    c.SetAsString("15/03/2024");
    EXPECT_EQ(c.GetAsDateTime(), TDateTime::FromDate(2024, 3, 15));
}
