// The document model: lists, complement holders, stamp, QR text and the factories.
#include <gtest/gtest.h>

#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "cfdi/documents/ComplSatNominaMapperV12Brl.h"
#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/CompSatMapperFactoryBrl.h"
#include "cfdi/documents/SitioSatBrl.h"
#include "cfdi_test_util.h"
#include "platform/xml/XmlDom.h"

namespace brl {
namespace {

using namespace cfditest;

xml::NodePtr Elemento(const std::string& texto) { return xml::LoadXMLData(texto)->DocumentElement(); }

// Every accessor checks its index against the list it belongs to, so the test covers an empty
// list, the first index past the end, a negative index and a replacement. The exact message
// matters as much as the error, since it tells which list was asked.
TEST(CompSatModelo, ListsCheckTheirRangeAndReleaseReplacedItems) {
    TbrlCompSat m;
    EsperaError([&] { m.Conceptos().GetConcepto(0); }, "Error en TbrlConceptosCompSat: Index fuera de rango.");
    m.Conceptos().Add().SetDescripcion("uno");
    m.Conceptos().Add().SetDescripcion("dos");
    // With two items the valid indexes are 0 and 1, so 2 is the first one past the end and -1
    // tests the lower bound.
    EsperaError([&] { m.Conceptos().GetConcepto(2); }, "Error en TbrlConceptosCompSat: Index fuera de rango.");
    EsperaError([&] { m.Conceptos().GetConcepto(-1); }, "Error en TbrlConceptosCompSat: Index fuera de rango.");
    auto nuevo = std::make_unique<TbrlConceptoCompSat>();
    nuevo->SetDescripcion("tres");
    // The replaced item comes back as a unique_ptr, so the caller owns it and decides when it
    // dies. The list keeps its length: "tres" takes the place of "dos" and Count stays 2.
    std::unique_ptr<TbrlConceptoCompSat> anterior = m.Conceptos().SetConcepto(1, std::move(nuevo));
    EXPECT_EQ(anterior->Descripcion(), "dos");
    EXPECT_EQ(m.Conceptos().GetConcepto(1).Descripcion(), "tres");
    EXPECT_EQ(m.Conceptos().Count(), 2);
    // An index equal to Count is refused here too: SetConcepto replaces and never appends.
    EsperaError([&] { m.Conceptos().SetConcepto(2, std::make_unique<TbrlConceptoCompSat>()); },
                "Error en TbrlConceptosCompSat: Index fuera de rango.");

    // Each list names itself in its message (the related-CFDI list as the system spells it).
    EsperaError([&] { m.CfdiRelacionados().Add().GetCfdiRelacionado(0); },
                "Error en TbrlCfdiRelacioandosCompSat: Index fuera de rango.");
    EsperaError([&] { m.CfdiRelacionados().GetNodoCfdiRelacionados(5); },
                "Error en TbrlNodoCfdiRelacionadosCompSat: Index fuera de rango.");
    EsperaError([&] { m.Impuestos().Traslados().GetImpuesto(0); },
                "Error en TbrlListaImpuestosCompSat: Index fuera de rango.");
    TbrlConceptoCompSat& c = m.Conceptos().GetConcepto(0);
    EsperaError([&] { c.InformacionAduanera().GetPedimento(0); }, "Error en TbrlPedimentosCompSat: Index fuera de rango.");
    EsperaError([&] { c.CuentasPredial().GetCuentaPredialCompSat(0); },
                "Error en TbrlListaCuentasPredialCompSat: Index fuera de rango.");
    EsperaError([&] { c.Parte().GetParte(0); }, "Error en TbrlPartesCompSat: Index fuera de rango.");
}

// Support depends on the level. The iedu complement is refused on the document and pago20 on a
// concept, though each test element is well formed and carries a version.
TEST(CompSatModelo, SupportedComplementNamesPerLevel) {
    TbrlCompSat m;
    EXPECT_EQ(m.Complemento().Soportados().size(), 20u);
    TbrlConceptoCompSat& c = m.Conceptos().Add();
    EXPECT_EQ(c.ComplementoConcepto().Soportados().size(), 5u);
    m.Complemento().AddNodo(Elemento("<iedu:instEducativas xmlns:iedu=\"u\" version=\"1.0\"/>"));
    c.ComplementoConcepto().AddNodo(Elemento("<pago20:Pagos xmlns:pago20=\"u\" Version=\"2.0\"/>"));
    EXPECT_EQ(m.Complemento().NoSoportados(), std::vector<std::string>{"iedu:instEducativas"});
    EXPECT_EQ(c.ComplementoConcepto().NoSoportados(), std::vector<std::string>{"pago20:Pagos"});
    std::string nombre = "sin tocar";
    // Both levels hold a refused complement at this point, and the document's own is the one
    // written over the previous text of nombre.
    EXPECT_TRUE(m.GetComplementoNoSoportado(nombre));
    EXPECT_EQ(nombre, "iedu:instEducativas");
}

TEST(CompSatModelo, ComplementVersionLookUp) {
    // A supported name with no mapper for its version is reported as the name, a V and the
    // version, so Nomina 1.1 gives nomina12:NominaV1.1. A name off the list, such as
    // otro:Complemento, is reported bare, without the version it carried.
    struct Caso {
        const char* xml;
        const char* noSoportado;  // "" when a mapper takes it
    } casos[] = {
        // "version", then "Version", then 1.0.
        {"<nomina12:Nomina xmlns:nomina12=\"u\" Version=\"1.2\"/>", ""},
        {"<nomina12:Nomina xmlns:nomina12=\"u\" Version=\"1.1\"/>", "nomina12:NominaV1.1"},
        {"<divisas:Divisas xmlns:divisas=\"u\" version=\"1.0\"/>", "divisas:DivisasV1.0"},
        {"<ecc:EstadoDeCuentaCombustible xmlns:ecc=\"u\" Version=\"1.2\"/>", "ecc:EstadoDeCuentaCombustibleV1.2"},
        {"<aerolineas:Aerolineas xmlns:aerolineas=\"u\"/>", "aerolineas:AerolineasV1.0"},
        {"<implocal:ImpuestosLocales xmlns:implocal=\"u\"/>", ""},
        // The retail complement's version is its contentVersion.
        {"<detallista:detallista xmlns:detallista=\"u\" version=\"1.3.1\"/>", "detallista:detallistaV1.0"},
        {"<detallista:detallista xmlns:detallista=\"u\" contentVersion=\"1.3.1\"/>", ""},
        // Names are supported without regard to case, mappers are picked by the exact name.
        {"<Nomina12:Nomina xmlns:Nomina12=\"u\" Version=\"1.2\"/>", "Nomina12:NominaV1.2"},
        {"<otro:Complemento xmlns:otro=\"u\" Version=\"1.0\"/>", "otro:Complemento"},
    };
    for (const Caso& c : casos) {
        // A fresh model for each row keeps the refused names and accepted nodes of earlier rows
        // out of the comparisons.
        TbrlCompSat m;
        m.Complemento().AddNodo(Elemento(c.xml));
        if (*c.noSoportado) {
            EXPECT_EQ(m.Complemento().NoSoportados(), std::vector<std::string>{c.noSoportado}) << c.xml;
            EXPECT_TRUE(m.Complemento().Nodos().empty());
        } else {
            EXPECT_TRUE(m.Complemento().NoSoportados().empty()) << c.xml;
            ASSERT_EQ(m.Complemento().Nodos().size(), 1u);
            // An accepted element is stored under its node name, prefix included, paired with a
            // mapper that already holds the node.
            EXPECT_EQ(m.Complemento().Nodos()[0].first, Elemento(c.xml)->NodeName());
            EXPECT_NE(m.Complemento().Nodos()[0].second->Nodo(), nullptr);
        }
    }
}

// A mapper with a chosen name and made-up namespace, so the complement holders can be tested
// without an XML node or the factory. It adds nothing to the original string.
class MapperDePrueba : public TbrlComplSatMapper {
public:
    MapperDePrueba(const std::string& nombre, const std::string& prefijo) {
        SetNombreComplemento(nombre);
        AsignaNameSpace(prefijo, "http://ejemplo/" + prefijo, "http://ejemplo/" + prefijo + ".xsd");
    }
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder&) override {}
};

TEST(CompSatModelo, AddMapperKeepsOnlySupportedComplements) {
    TbrlCompSat m;
    auto ajeno = std::make_unique<MapperDePrueba>("ajeno:Cosa", "ajeno");
    // std::move only casts, so ownership would pass inside AddMapper. The name is checked first
    // and the error leaves the pointer untouched, which is why ajeno can still be read below.
    EsperaError([&] { m.Complemento().AddMapper(std::move(ajeno)); },
                "Error en TbrlComplementoCompSat: Complemento inexistente.");
    ASSERT_NE(ajeno, nullptr);  // still the caller's
    EXPECT_EQ(ajeno->NameSpace(), "xmlns:ajeno=\"http://ejemplo/ajeno\"");
    EXPECT_EQ(ajeno->SchemaLocation(), "http://ejemplo/ajeno http://ejemplo/ajeno.xsd");
    // The mapper has neither node nor version, so the name alone gets it in. The count of 1 also
    // shows that the refused mapper left no entry behind.
    m.Complemento().AddMapper(std::make_unique<MapperDePrueba>("DONAT:donatarias", "donat"));
    EXPECT_EQ(m.Complemento().Nodos().size(), 1u);
}

TEST(CompSatModelo, NamespacesOncePerDeclarationDocumentFirst) {
    TbrlCompSat m;
    m.Complemento().AddMapper(std::make_unique<MapperDePrueba>("implocal:ImpuestosLocales", "implocal"));
    m.Complemento().AddMapper(std::make_unique<MapperDePrueba>("implocal:ImpuestosLocales", "implocal"));
    m.Conceptos().Add().ComplementoConcepto().AddMapper(std::make_unique<MapperDePrueba>("iedu:instEducativas", "iedu"));
    m.Conceptos().Add().ComplementoConcepto().AddMapper(std::make_unique<MapperDePrueba>("iedu:instEducativas", "iedu"));
    // Both vectors start with an old entry to show that GetNamespaces replaces their content
    // instead of appending to it.
    std::vector<std::string> ns = {"viejo"}, sl = {"viejo"};
    m.GetNamespaces(ns, sl);
    // Four mappers give two entries: the repeated implocal and the iedu of two different concepts
    // each collapse to one. The document's complement comes before those of the concepts, and both
    // vectors follow the same order.
    EXPECT_EQ(ns, (std::vector<std::string>{"xmlns:implocal=\"http://ejemplo/implocal\"",
                                            "xmlns:iedu=\"http://ejemplo/iedu\""}));
    EXPECT_EQ(sl, (std::vector<std::string>{"http://ejemplo/implocal http://ejemplo/implocal.xsd",
                                            "http://ejemplo/iedu http://ejemplo/iedu.xsd"}));
}

TEST(CompSatModelo, StampReadsBothAttributeSpellings) {
    TbrlCompSat m;
    m.Complemento().SetNodoTimbreFiscalDigital(
        Elemento("<tfd:TimbreFiscalDigital xmlns:tfd=\"t\" version=\"1.0\" UUID=\"U\" FechaTimbrado=\"F\" "
                 "selloCFD=\"S\" noCertificadoSAT=\"N\" selloSAT=\"X\"/>"));
    const TbrlTimbreFiscalDigitalCompSat& t10 = m.Complemento().TimbreFiscalDigital();
    EXPECT_EQ(t10.Version(), "1.0");
    EXPECT_EQ(t10.SelloSat(), "X");
    // The stamp's 1.0 string takes version, UUID, date, SelloCFD and certificate number in that
    // order. The authority's seal X was read from the node but stays out of the string.
    EXPECT_EQ(t10.GetCadenaOriginal(), "||1.0|U|F|S|N||");

    TbrlTimbreFiscalDigitalCompSat t11;
    t11.SetVersion("1.1");
    t11.SetUuid("U");
    t11.SetFechaTimbrado("F");
    t11.SetRfcProvCertif("R");
    t11.SetSelloCfd("S");
    t11.SetNoCertificadoSat("N");
    // Version 1.1 puts the provider's RFC after the date. With no Leyenda set, its field is left
    // out entirely, not written as an empty one between two bars.
    EXPECT_EQ(t11.GetCadenaOriginal(), "||1.1|U|F|R|S|N||");
    // Outer spaces are dropped and inner runs shrink to one, so the text enters as "una leyenda",
    // between the RFC and the SelloCFD.
    t11.SetLeyenda("  una   leyenda ");
    EXPECT_EQ(t11.GetCadenaOriginal(), "||1.1|U|F|R|una leyenda|S|N||");

    // An empty node keeps the stamp's texts.
    m.Complemento().SetNodoTimbreFiscalDigital(nullptr);
    EXPECT_EQ(m.Complemento().TimbreFiscalDigital().Uuid(), "U");
}

TEST(CompSatModelo, QrTextPerVersion) {
    TbrlCompSat m;
    m.Emisor().SetRfc("EKU9003173C9");
    m.Receptor().SetRfc("MCI7306249Y1");
    m.Complemento().TimbreFiscalDigital().SetUuid("6F35D3B5");
    m.SetTotal("3327.01");
    m.SetSello("abcde");
    m.SetVersion("4.0");
    // The verification address is kept outside the model and outlives it, so it must be put back
    // before the test ends or later tests would see this one.
    SetUrlVerificacionCfdi("https://verifica/default.aspx");
    // A seal shorter than eight characters goes into fe whole, as abcde does here.
    EXPECT_EQ(m.GetCadenaQRCode(),
              "https://verifica/default.aspx?&id=6F35D3B5&re=EKU9003173C9&rr=MCI7306249Y1&tt=3327.01&fe=abcde");
    m.SetSello("0123456789ABCDEF==");
    m.SetVersion("3.3");
    // The last 12 characters are the four of "&fe=" and the final eight of the seal, so
    // 0123456789ABCDEF== gives ABCDEF==.
    EXPECT_EQ(m.GetCadenaQRCode().substr(m.GetCadenaQRCode().size() - 12), "&fe=ABCDEF==");
    RestableceUrlVerificacionCfdi();
    EXPECT_EQ(UrlVerificacionCfdi(), UrlVerificacionCfdiPredeterminada());

    m.SetVersion("3.2");
    // The 3.2 text has no address and no fe, and puts id last. The total takes a fixed 17
    // characters: ten integer digits padded with zeros, the point and six decimals, so 3327.01
    // becomes 0000003327.010000.
    EXPECT_EQ(m.GetCadenaQRCode(), "?re=EKU9003173C9&rr=MCI7306249Y1&tt=0000003327.010000&id=6F35D3B5");
    m.SetTotal("123456789012.1234567");
    // A total too long for the field is cut, not rounded. Of the twelve integer digits the last
    // ten stay, and .1234567 loses its 7 to give .123456 where rounding would give .123457.
    EXPECT_EQ(m.GetCadenaQRCode(), "?re=EKU9003173C9&rr=MCI7306249Y1&tt=3456789012.123456&id=6F35D3B5");
    m.SetTotal("15");
    EXPECT_EQ(m.GetCadenaQRCode(), "?re=EKU9003173C9&rr=MCI7306249Y1&tt=0000000015.000000&id=6F35D3B5");
}

TEST(ComplSatMapperFactory, ExactNameAndVersion) {
    EXPECT_NE(TbrlComplSatMapperFactory::GetClass("nomina12:Nomina", "1.2"), nullptr);
    auto m = TbrlComplSatMapperFactory::CreateInstance("nomina12:Nomina", "1.2");
    // The cast proves which concrete class was built. ASSERT stops the test here because the lines
    // below dereference m.
    ASSERT_NE(dynamic_cast<TbrlComplSatNominaMapperV12*>(m.get()), nullptr);
    EXPECT_EQ(m->NombreComplemento(), "nomina12:Nomina");
    EXPECT_EQ(m->NameSpace(), "xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\"");
    EXPECT_EQ(m->SchemaLocation(),
              "http://www.sat.gob.mx/nomina12 http://www.sat.gob.mx/sitio_internet/cfd/nomina/nomina12.xsd");
    // The factory only builds the mapper; its node is still to be assigned.
    EXPECT_EQ(m->Nodo(), nullptr);
    // Versions are compared as text, so 1.20 is not 1.2, and an empty version gets no default
    // here. Only the first entry spells out std::pair, which fixes the type of the others.
    for (auto [n, v] : {std::pair{"Nomina12:Nomina", "1.2"}, {"nomina12:Nomina", "1.20"}, {"nomina12:Nomina", ""},
                        {"detallista:detallista", "1.0"}, {"cce:ComercioExterior", "1.1"}}) {
        EXPECT_EQ(TbrlComplSatMapperFactory::GetClass(n, v), nullptr) << n << " " << v;
        // An unknown pair gives null here, while the document factory tested below throws.
        EXPECT_EQ(TbrlComplSatMapperFactory::CreateInstance(n, v), nullptr);
    }
}

TEST(CompSatMapperFactory, ExactVersionText) {
    for (const char* v : {"4.0", "3.3", "3.2", "3.0", "2.2", "2.0"}) {
        auto a = TbrlCompSatMapperFactory::CreateInstance(v);
        auto b = TbrlCompSatMapperFactory::CreateInstance(v);
        EXPECT_EQ(a->VersionEsquema(), v);
        // Each call builds a new mapper, so two documents of one version share no object.
        EXPECT_NE(a.get(), b.get());
    }
    // 4.00 and 4 equal 4.0 as numbers but not as text, and the leading space is not trimmed.
    // GetClass answers null where CreateInstance throws, with the version appended exactly as it
    // was given.
    for (const char* v : {"4.00", " 4.0", "4", "1.0", "3.1", ""}) {
        EXPECT_EQ(TbrlCompSatMapperFactory::GetClass(v), nullptr);
        EsperaError([&] { TbrlCompSatMapperFactory::CreateInstance(v); },
                    std::string("Error en TbrlCompSatMapperFactory, versión de esquema desconocida: ") + v);
    }
}

}  // namespace
}  // namespace brl
