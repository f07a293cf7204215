// Electronic-document helpers: rules by date and mode, complement versions, escaping
// and the field conversions of the fillers.
#include <gtest/gtest.h>

#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "cfdi/documents/FactElectFuncsBrl.h"

namespace brl {
namespace {

// Without a time the result is midnight, the first instant of the day, which is what the boundary
// cases below depend on.
TDateTime Fecha(int a, int m, int d, int h = 0, int n = 0) { return TDateTime::FromDateTime(a, m, d, h, n); }

// Each version is tested on both sides of a limit. A start day counts from midnight and an end day
// counts whole: 3.0 still applies on 2012-06-30 at 23:59 and no longer on July 1. The version text
// must match exactly, so "4.00" is not in force.
TEST(FactElectFuncs, SchemaInForceByDate) {
    struct Caso {
        const char* version;
        TDateTime fecha;
        bool vigente;
    } casos[] = {
        {"3.2", Fecha(2011, 12, 31), false}, {"3.2", Fecha(2012, 1, 1), true},
        {"3.0", Fecha(2012, 6, 30, 23, 59), true}, {"3.0", Fecha(2012, 7, 1), false},
        {"2.0", Fecha(2012, 6, 30), true},   {"2.2", Fecha(2012, 1, 1), true},
        {"3.3", Fecha(2017, 6, 30, 23, 59), false}, {"3.3", Fecha(2017, 7, 1), true},
        {"4.0", Fecha(2021, 12, 31), false}, {"4.0", Fecha(2022, 1, 1), true},
        {"4.00", Fecha(2023, 1, 1), false},
    };
    for (const Caso& c : casos) EXPECT_EQ(TbrlFactElectFuncs::EsquemaVigente(c.version, c.fecha), c.vigente) << c.version;
    EXPECT_EQ(TbrlFactElectFuncs::GetVersionEsquema("CFDI", Fecha(2011, 12, 31)), "3.0");
    // From January to June 2012 both 3.0 and 3.2 are in force; the newer one is chosen.
    EXPECT_EQ(TbrlFactElectFuncs::GetVersionEsquema("CFDI", Fecha(2012, 1, 1)), "3.2");
    EXPECT_EQ(TbrlFactElectFuncs::GetVersionEsquema("CFD", Fecha(2011, 1, 1)), "2.0");
    EXPECT_EQ(TbrlFactElectFuncs::GetVersionEsquema("CFD", Fecha(2013, 1, 1)), "2.2");
    // The mode is compared with its exact case, and one that is not recognised gives an empty
    // version and no error.
    EXPECT_EQ(TbrlFactElectFuncs::GetVersionEsquema("cfdi", Fecha(2013, 1, 1)), "");
    EXPECT_TRUE(TbrlFactElectFuncs::EsquemaVigenteConstSat("1.0", Fecha(2030, 1, 1)));
    EXPECT_FALSE(TbrlFactElectFuncs::EsquemaVigenteConstSat("2.0", Fecha(2030, 1, 1)));
    EXPECT_EQ(TbrlFactElectFuncs::GetVersionEsquemaConstRet(Fecha(2000, 1, 1)), "2.0");
}

// Four separate questions about each mode. IMPCBB shows that they do not go together: it has no
// XML but needs an authorised folio. Modes in lower case or empty answer no to all four.
TEST(FactElectFuncs, InvoicingModes) {
    struct Caso {
        const char* modo;
        bool xml, folio, fiscal, certificado;
    } casos[] = {{"CFD", true, true, true, false},
                 {"CFDI", true, false, true, true},
                 {"IMPCBB", false, true, true, false},
                 {"cfdi", false, false, false, false},
                 {"", false, false, false, false}};
    for (const Caso& c : casos) {
        EXPECT_EQ(TbrlFactElectFuncs::GeneraXml(c.modo), c.xml) << c.modo;
        EXPECT_EQ(TbrlFactElectFuncs::ReqFolioAutSAT(c.modo), c.folio) << c.modo;
        EXPECT_EQ(TbrlFactElectFuncs::ReqManejoFiscal(c.modo), c.fiscal) << c.modo;
        EXPECT_EQ(TbrlFactElectFuncs::ReqSerCeriticado(c.modo), c.certificado) << c.modo;
    }
}

TEST(FactElectFuncs, ComplementVersionsHaveMappersWhereTheyExist) {
    EXPECT_EQ(TbrlFactElectFuncs::GetVersionComplemento("ine:INE", Fecha(2015, 1, 1), "3.2"), "1.1");
    EXPECT_EQ(TbrlFactElectFuncs::GetVersionComplemento("ine:INE", Fecha(2024, 1, 1), "4.0"), "1.1");
    // An empty version means that there is no complement to use for this date and CFDI version; it
    // is not reported as an error.
    EXPECT_EQ(TbrlFactElectFuncs::GetVersionComplemento("cce:ComercioExterior", Fecha(2024, 1, 1), "4.0"), "");
    EXPECT_EQ(TbrlFactElectFuncs::GetVersionComplemento("detallista:detallista", Fecha(2024, 1, 1), "4.0"), "");
    std::string v = TbrlFactElectFuncs::GetVersionComplemento("nomina12:Nomina", Fecha(2024, 1, 1), "4.0");
    EXPECT_EQ(v, "1.2");
    // The version returned is also the key for finding the mapper class, so the two tables must be
    // changed together.
    EXPECT_NE(TbrlComplSatMapperFactory::GetClass("nomina12:Nomina", v), nullptr);
}

TEST(FactElectFuncs, XmlEscaping) {
    // The ampersand of the input must be replaced without touching those that the other
    // replacements add. Text that looks already escaped is escaped again: "&lt;" becomes
    // "&amp;lt;".
    EXPECT_EQ(TbrlFactElectFuncs::StrXmlEncode("a&lt;b<c>\"d'"), "a&amp;lt;b&lt;c&gt;&quot;d&apos;");
    // Only one level is undone: "&amp;lt;" gives "&lt;" and not "<". This keeps decoding the exact
    // reverse of encoding.
    EXPECT_EQ(TbrlFactElectFuncs::StrXmlDecode("a&amp;lt;b&lt;c&gt;&quot;d&apos;"), "a&lt;b<c>\"d'");
    EXPECT_EQ(TbrlFactElectFuncs::StrXmlDecode(TbrlFactElectFuncs::StrXmlEncode("&&amp;")), "&&amp;");
}

TEST(FactElectFuncs, FiltraCaracteres) {
    EXPECT_EQ(FiltraCaracteres("", true, true, true, u"", 0), "");
    // With 0 as the last argument, characters that are not accepted are dropped: here the hyphen
    // and the "ñ", which does not count as a letter unless it is in the list.
    EXPECT_EQ(FiltraCaracteres("Dpto. Ventas-1ñ", true, true, true, u" .", 0), "Dpto. Ventas1");
    EXPECT_EQ(FiltraCaracteres("Dpto. Ventas-1ñ", true, true, true, u" .ñ", 0), "Dpto. Ventas1ñ");
    // With a replacement character the length is kept: the hyphen and both digits each become "_".
    // Of the three flags, the last is the one that lets lower-case letters through.
    EXPECT_EQ(FiltraCaracteres("ab-12", false, false, true, u"", u'_'), "ab___");
    // Characters above U+00FF are never taken from the accepted list.
    EXPECT_EQ(FiltraCaracteres("a€b", false, false, true, u"€", 0), "ab");
}

// The pipe separates the values in the original string of a CFDI, so a value may not contain it.
// The text is refused with the field's name and value, not corrected.
TEST(CompSatFuncs, EditaStringRefusesPipes) {
    EXPECT_EQ(TbrlCompSatFuncs::EditaString("sin barra", "campo"), "sin barra");
    try {
        TbrlCompSatFuncs::EditaString("a|b", "nombre del impuesto");
        // Reached only if no exception was raised.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "No es posible crear el comprobante fiscal digital.\r\nEl campo \"nombre del impuesto\" contiene "
                     "los caracteres inválidos \"|\".\r\nValor del campo: a|b");
    }
}

// A valid number has 15 digits in groups of 2, 2, 4 and 7, and is rewritten with two blanks
// between the groups. The second case has 14 digits and the third 16; both come back unchanged
// with ok set to false.
TEST(CompSatFuncs, EditaPedimento) {
    bool ok = true;
    EXPECT_EQ(TbrlCompSatFuncs::EditaPedimento("15-48-3009-0001234", ok), "15  48  3009  0001234");
    EXPECT_TRUE(ok);
    EXPECT_EQ(TbrlCompSatFuncs::EditaPedimento("15 48 3009 000123", ok), "15 48 3009 000123");
    EXPECT_FALSE(ok);
    EXPECT_EQ(TbrlCompSatFuncs::EditaPedimento("1548300900012345", ok), "1548300900012345");
    EXPECT_FALSE(ok);
}

TEST(CompSatFuncs, DatesMonthsAndBimesters) {
    TDateTime docto = Fecha(2024, 3, 10);
    TDateTime creacion = Fecha(2024, 3, 10, 9, 30), modif = Fecha(2024, 3, 12, 17, 45);
    // The day always comes from the document. The time is that of creation when the document has
    // the creation day, here 9:30; for March 11 it is that of the last change, 17:45, though that
    // change was made on the 12th.
    EXPECT_EQ(TbrlCompSatFuncs::GetFechaHoraComp(docto, creacion, modif).Serial(), Fecha(2024, 3, 10, 9, 30).Serial());
    EXPECT_EQ(TbrlCompSatFuncs::GetFechaHoraComp(Fecha(2024, 3, 11), creacion, modif).Serial(),
              Fecha(2024, 3, 11, 17, 45).Serial());
    EXPECT_EQ(TbrlCompSatFuncs::ObtieneNumMesCad(Fecha(2024, 4, 1)), "04");
    EXPECT_EQ(TbrlCompSatFuncs::ObtieneNumMesCad(Fecha(2024, 11, 1)), "11");
    // The number is 12 plus the bimester of the year: January gives 12 + 1, April 12 + 2 and
    // December 12 + 6. The values therefore never coincide with the month numbers 01 to 12.
    EXPECT_EQ(TbrlCompSatFuncs::ObtieneNumBimestreCad(Fecha(2024, 1, 31)), "13");
    EXPECT_EQ(TbrlCompSatFuncs::ObtieneNumBimestreCad(Fecha(2024, 4, 1)), "14");
    EXPECT_EQ(TbrlCompSatFuncs::ObtieneNumBimestreCad(Fecha(2024, 12, 31)), "18");
}

}  // namespace
}  // namespace brl
