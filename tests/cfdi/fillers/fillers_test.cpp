// The CFDI document component (load, fixed-layout writing, display text), the filler
// factory and the shared number, folio and postal-code rules of the fillers.
#include <gtest/gtest.h>

#include "../documents/cfdi_test_util.h"
#include "cfdi/fillers/AddendaFillerBrl.h"
#include "cfdi/fillers/CfdBrl.h"
#include "cfdi/fillers/CfdFillerFactoryBrl.h"
#include "cfdi/fillers/CfdFillerNoBrl.h"
#include "cfdi/fillers/ComplSatNominaFillerBrlV12.h"
#include "cfdi/documents/ReceptorCfdBrl.h"
#include "support/EsquemasSat.h"

namespace brl {
namespace {

using namespace cfditest;

// Checks the CFDI document component by loading sample files, writing them out and reading the
// result back, and then the smaller rules the fillers rest on: which filler a system and version
// get, exchange rates, number texts, folio splitting and postal codes. Most tests run tables of
// input and expected output against one object, so they also show that one call leaves nothing
// behind for the next. Lineas supports the layout tests by cutting text at CR LF; a bare CR stays
// inside its line, because the writer uses it to break up the root's attributes. Text after the
// last CR LF is reported as a failure and dropped.
std::vector<std::string> Lineas(const std::string& s) {
    std::vector<std::string> r;
    size_t i = 0;
    while (i < s.size()) {
        size_t f = s.find("\r\n", i);
        EXPECT_NE(f, std::string::npos) << "every line ends with CR LF";
        if (f == std::string::npos) break;
        r.push_back(s.substr(i, f - i));
        i = f + 2;
    }
    return r;
}

TEST(DocumentoCfd, LoadsEveryVersionAndWritesItBack) {
    const char* muestras[] = {"cfdi40-valid.xml", "created-cfdi40-pago20-valid.xml", "created-with-discounts-33.xml",
                              "created-with-discounts-40.xml", "created-pago-with-ns-at-root-33.xml"};
    // One object takes all the samples in turn, so each load must fully replace a document of
    // possibly another version.
    TbrlCFD cfd;
    for (const char* m : muestras) {
        SCOPED_TRACE(m);
        std::string texto = Lee(Muestra(m));
        cfd.LoadFromString(texto);
        // Described before writing, so a writer that altered the loaded document would show up in
        // the comparison below.
        std::string antes = Describe(*cfd.CompSat());
        std::string escrito = cfd.GetXMLAsString();
        std::vector<std::string> l = Lineas(escrito);
        ASSERT_GE(l.size(), 3u);
        EXPECT_EQ(l[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        EXPECT_EQ(l[1].rfind("<cfdi:Comprobante\r   xmlns:xsi=", 0), 0u) << l[1];
        EXPECT_NE(l[1].find("\r   xsi:schemaLocation=\""), std::string::npos);
        EXPECT_NE(l[1].find("\r   xmlns:cfdi=\"http://www.sat.gob.mx/cfd/"), std::string::npos);
        // Children of the root are indented by two blanks unless SetEspaciosIndent says otherwise.
        EXPECT_EQ(l[2].rfind("  <cfdi:", 0), 0u);
        EXPECT_EQ(test::ValidaEsquemasSat(escrito), "");
        // What was written reads back into the same document (complements without a
        // mapper are not written).
        if (!cfd.CompSat()->Complemento().NoSoportados().empty()) continue;
        TbrlCFD otro;
        otro.LoadFromString(escrito);
        EXPECT_EQ(Describe(*otro.CompSat()), antes);
        // Describe compares the contents; the original string is compared as well because it is
        // the text that gets sealed.
        EXPECT_EQ(otro.CompSat()->CadenaOriginal(), cfd.CompSat()->CadenaOriginal());
    }
}

TEST(DocumentoCfd, VersionSwitchAndErrors) {
    TbrlCFD cfd;
    // The root has no Version attribute, so the load cannot choose a schema version, and the write
    // after it still finds none.
    EsperaError([&] { cfd.LoadFromString("<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\"/>"); },
                "Error en TbrlCFD, no se ha asignado VersionEsquema.");
    EsperaError([&] { cfd.GetXMLAsString(); }, "Error en TbrlCFD, no se ha asignado VersionEsquema.");
    EsperaError([&] { cfd.SetVersionEsquema("4.1"); },
                "Error en TbrlCompSatMapperFactory, versión de esquema desconocida: 4.1");
    cfd.LoadFromString(Lee(Muestra("cfdi40-valid.xml")));
    EXPECT_EQ(cfd.VersionEsquema(), "4.0");
    // Loading a 3.3 text into an object that holds a 4.0 document switches the version without a
    // call to SetVersionEsquema.
    cfd.LoadFromString(Lee(Muestra("created-with-discounts-33.xml")));
    EXPECT_EQ(cfd.VersionEsquema(), "3.3");
    EXPECT_EQ(cfd.CompSat()->Version(), "3.3");
    // A failed load keeps the previous document.
    TbrlCompSat* previo = cfd.CompSat();
    EXPECT_ANY_THROW(cfd.LoadFromString("<cfdi:Comprobante Version=\"3.3\" xmlns:cfdi=\"x\"><"));
    // Compares addresses, not contents: after the failed load the very same document object must
    // still be in place, so pointers held by callers stay good.
    EXPECT_EQ(cfd.CompSat(), previo);
}

TEST(DocumentoCfd, LayoutRules) {
    TbrlCFD cfd;
    cfd.LoadFromString(Lee(Muestra("created-with-discounts-40.xml")));
    cfd.CompSat()->Receptor().SetNombre("O'Brien & Hijos");
    TbrlReceptorCfd receptor;
    receptor.AddNameSpace("ext", "http://example.com/ext", "http://example.com/ext.xsd");
    // Assigned after the load, when the version is known; the receiver takes over 4.0 from the
    // document.
    cfd.SetReceptorCfd(&receptor);
    EXPECT_EQ(receptor.VersionEsquema(), "4.0");
    std::string dos = cfd.GetXMLAsString();
    EXPECT_NE(dos.find("Nombre=\"O&apos;Brien &amp; Hijos\""), std::string::npos);
    EXPECT_NE(dos.find("\r   xmlns:ext=\"http://example.com/ext\""), std::string::npos);
    EXPECT_NE(dos.find(" http://example.com/ext http://example.com/ext.xsd\""), std::string::npos);
    // Writing twice must give the same text, so the receiver's namespace may not pile up with each
    // call.
    EXPECT_EQ(cfd.GetXMLAsString(), dos);
    cfd.SetEspaciosIndent(4);
    std::vector<std::string> l2 = Lineas(dos), l4 = Lineas(cfd.GetXMLAsString());
    ASSERT_EQ(l2.size(), l4.size());
    // Starts at 1 to skip the XML declaration. Doubling the indent from 2 to 4 doubles the leading
    // blanks of each line: 2 become 4, and 4 become 8.
    for (size_t i = 1; i < l2.size(); ++i) {
        size_t b2 = l2[i].find_first_not_of(' '), b4 = l4[i].find_first_not_of(' ');
        EXPECT_EQ(b4, 2 * b2) << l4[i];
    }
    // The doubling rule alone would also accept a root that is indented in both texts.
    EXPECT_EQ(l4[1][0], '<');
    EXPECT_NE(TbrlCFD::XmlTextParaMostrar(dos).find("Nombre=\"O'Brien & Hijos\""), std::string::npos);
}

TEST(DocumentoCfd, DisplayTextDecodesInOnePass) {
    // "&amp;lt;" must stop at "&lt;". Replacing &amp; first and &lt; afterwards would go on to "<"
    // and show something the document does not say. Character references such as &#xD; and a lone
    // ampersand pass through unchanged.
    const std::pair<const char*, const char*> casos[] = {
        {"&quot;a&quot;", "\"a\""}, {"&lt;b&gt;", "<b>"}, {"O&apos;B", "O'B"}, {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},     {"& sola", "& sola"}, {"&#xD;", "&#xD;"},  {"", ""}};
    for (const auto& [texto, esperado] : casos) EXPECT_EQ(TbrlCFD::XmlTextParaMostrar(texto), esperado) << texto;
}

TEST(FabricaLlenadores, Pairs) {
    // Keys are matched with their case, and an unknown pair gives a null pointer instead of an
    // exception, so callers have to test the result.
    const std::tuple<const char*, const char*, bool> casos[] = {
        {"NO", "4.0", true},  {"NOV", "4.0", true}, {"no", "4.0", false},
        {"NO", "4.1", false}, {"VE", "4.0", true},  {"ve", "4.0", false}, {"NO", "", false}, {"NO", "3.3", true}, {"NOV", "3.3", true}, {"NO", "3.2", true}, {"NOV", "3.2", true}};
    for (const auto& [sis, ver, hay] : casos) EXPECT_EQ(TbrlCfdFillerFactory::CreateInstance(sis, ver) != nullptr, hay) << sis << ver;
    // The instance is a temporary that lives until the end of the full expression, long enough for
    // the cast to look at it.
    EXPECT_NE(dynamic_cast<TbrlCfdFillerNo*>(TbrlCfdFillerFactory::CreateInstance("NO", "4.0").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlCfdFillerNoViaticos*>(TbrlCfdFillerFactory::CreateInstance("NOV", "4.0").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlCfd33FillerNo*>(TbrlCfdFillerFactory::CreateInstance("NO", "3.3").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlCfd33FillerNoViaticos*>(TbrlCfdFillerFactory::CreateInstance("NOV", "3.3").get()), nullptr);
}

// Lets a test set the exchange rate directly, which otherwise keeps its initial value; the addenda
// itself adds nothing.
class AddendaPrueba : public TbrlAddendaFiller {
public:
    void AgregaAddenda(int) override {}
    void Tipo(double t) { FTipoCambio = t; }
};

TEST(Addendas, FactoryAndExchangeRate) {
    TbrlAddendaFillerFactory f;
    ASSERT_EQ(f.ListaAddendas().size(), 12u);
    // Entries have the form key=description, and their order is part of what is checked.
    EXPECT_EQ(f.ListaAddendas()[0], "NINGUNA=Ninguna");
    EXPECT_EQ(f.ListaAddendas()[8], "CompDetLiverpool=Liverpool\u2013Complemento detallista");
    // NINGUNA is offered in the list, yet the factory refuses to create it. Whoever calls
    // CreateInstance has to filter that key out first, as the document filler does below.
    for (const char* clave : {"AMECE", "NINGUNA"})
        EsperaError([&] { TbrlAddendaFillerFactory::CreateInstance(clave, "VE"); },
                    std::string("Error en TbrlAddendaFillerFactory, clave de addendadesconocida: ") + clave);
    AddendaPrueba a;
    EXPECT_EQ(a.ProcesoId(), -1);
    // Before a rate is assigned it acts as 0, so an amount comes out as 0 rather than unconverted.
    EXPECT_DOUBLE_EQ(a.AplicaTipoCambio(100), 0);
    a.Tipo(1);
    EXPECT_DOUBLE_EQ(a.AplicaTipoCambio(100), 100);
    a.Tipo(17.123);
    EXPECT_DOUBLE_EQ(a.AplicaTipoCambio(100), 1712.3);
    // A document filler asks for the receiver's keys: "NINGUNA" and empty ask for nothing.
    TbrlCfdFillerNo filler;
    TbrlCompSat c;
    filler.SetComp(&c);
    TbrlReceptorCfd receptor;
    receptor.SetClaveAddenda("NINGUNA");
    filler.SetReceptorCfd(&receptor);
    filler.AgregaAddenda(1, "NO");
    filler.FinalizaAddenda();
    // The complement key goes to the same factory as the addenda key. The addenda key is still
    // NINGUNA here, so the error can only come from the complement.
    receptor.SetClaveComplemento("AMECE");
    EsperaError([&] { filler.AgregaAddenda(1, "NO"); },
                "Error en TbrlAddendaFillerFactory, clave de addendadesconocida: AMECE");
}

TEST(LlenadorCfd, NumberTexts) {
    TbrlCfdFillerNo f;
    // Columns are minimum decimals, rounding unit, value and text. With unit 0.01, 849.499 rounds
    // to 849.50. With unit 0 nothing is rounded, and 1.123456 keeps its six decimals although the
    // minimum is 2. A value of 3 with minimum 5 is padded to 3.00000.
    const std::tuple<int, double, double, const char*> importes[] = {
        {2, 0.01, 1234.5, "1234.50"}, {2, 0, 1.123456, "1.123456"}, {5, 0.000001, 3, "3.00000"},
        {2, 0.01, 849.499, "849.50"}, {2, 0.01, 0, "0.00"},         {6, 0.000001, 0.16, "0.160000"}};
    for (const auto& [min, factor, valor, texto] : importes) EXPECT_EQ(f.ImporteATexto(min, factor, valor), texto) << valor;
    EXPECT_EQ(f.CantidadATexto(0, 2), "2");
    EXPECT_EQ(f.CantidadATexto(0, 1.5), "1.5");
    // The limit is 1000 characters including the dots: 1001 are cut to 997 plus "...", while
    // exactly 1000 stay whole.
    EXPECT_EQ(TbrlCfdFiller::LimitaTexto(std::string(1001, 'a')), std::string(997, 'a') + "...");
    EXPECT_EQ(TbrlCfdFiller::LimitaTexto(std::string(1000, 'a')), std::string(1000, 'a'));
}

TEST(LlenadorCfd, SerieYFolio) {
    TbrlCfdFillerNo f;
    TbrlCompSat c;
    f.SetComp(&c);
    // Letters form the series and digits the folio wherever they stand, so A1B2 gives AB and 12.
    // Leading zeros go: FA00123 gives 123. The second case expects an empty series right after AB,
    // so an old series must be overwritten.
    const std::tuple<const char*, const char*, const char*> casos[] = {
        {"A1B2", "AB", "12"}, {"0042", "", "42"}, {"FA00123", "FA", "123"}, {"123", "", "123"}};
    for (const auto& [folio, serie, numero] : casos) {
        f.AsignaSerieFolio(folio);
        EXPECT_EQ(c.Serie(), serie);
        EXPECT_EQ(c.Folio(), numero);
    }
    // Lower-case letters are refused rather than converted.
    EXPECT_ANY_THROW(f.AsignaSerieFolio("a12"));
    EXPECT_EQ(f.FormateaFechaHora(TDateTime::FromDateTime(2024, 3, 1, 9, 5, 0)), "2024-03-01T09:05:00");
}

TEST(LlenadorCfd, CodigoPostalYHoras) {
    // Exactly five digits are required; a leading blank is not trimmed away but makes the code
    // invalid.
    const std::pair<const char*, bool> cps[] = {{"01000", true}, {"12345", true}, {"1234", false}, {"123456", false},
                                                {"12a45", false}, {" 12345", false}, {"", false}};
    TbrlCfd33FillerNo f33;
    for (const auto& [cp, ok] : cps) {
        EXPECT_EQ(TbrlCfdFillerNoBase::CodigoPostalValido(cp), ok) << cp;
        EXPECT_EQ(f33.CodigoPostalEsValido(cp), ok) << cp;
    }
    // 3.3 takes the decimal digits of other scripts too.
    EXPECT_TRUE(f33.CodigoPostalEsValido("\u0660\u0661\u0662\u0663\u0664"));
    // The 4.0 rule accepts only the ASCII digits 0 to 9.
    EXPECT_FALSE(TbrlCfdFillerNoBase::CodigoPostalValido("\u0660\u0661\u0662\u0663\u0664"));
    // Minutes become a fraction of an hour rounded to two decimals: 10:20 is 10 + 20/60, or 10.33.
    const std::pair<const char*, double> horas[] = {{"01:30", 1.5}, {"00:15", 0.25}, {"03:30", 3.5}, {"10:20", 10.33}};
    for (const auto& [t, h] : horas) EXPECT_DOUBLE_EQ(TbrlComplSatNominaFiller::HorasDecimales(t), h) << t;
}

}  // namespace
}  // namespace brl
