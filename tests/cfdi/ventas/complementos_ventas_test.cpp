// Sales invoices with their complements and transfers, generated through the filler
// factory from a fixture company: each whole CFDI against the authority's schemas, its
// seal, and its original string against the authority's stylesheet; the company's
// complement setting choosing the complements; the transfer's receiver, relation,
// customs notes and refusals, from a sale and from a purchase.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../documents/cfdi_test_util.h"
#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/fillers/CfdBrl.h"
#include "cfdi/fillers/CfdFillerFactoryBrl.h"
#include "cfdi/fillers/CfdFillerTrBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "support/EsquemasSat.h"
#include "support/FbFixture.h"

namespace brl {
namespace {

using namespace cfditest;
namespace fs = std::filesystem;

// Fills sales and transfer CFDIs from database rows and checks the XML, both as text and with
// outside programs. The databases are built once for the suite from three scripts, so the tests
// see the same stored rows. A test generates documents with Genera, which reads through the
// transaction FTr and so sees what Cambia changed before, and hands a whole document to Verifica.
// The complement setting is the exception: PonComplemento commits it, so TearDown has to put "6"
// back for the test that follows.
class ComplementosVentas : public EmpresaCfdiTest {
protected:
    static void SetUpTestSuite() {
        const fs::path fx = test::SourceDir() / "tests" / "cfdi";
        dbs_ = std::make_unique<test::FbDatabases>(std::vector{fx / "fillers" / "fixture" / "empresa_cfdi.sql",
                                                               fx / "ventas" / "fixture" / "ventas_pv.sql",
                                                               fx / "ventas" / "fixture" / "ventas_complementos.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }

    void SetUp() override { AbreEmpresa(dbs_->Company()); }
    void TearDown() override {
        EmpresaCfdiTest::TearDown();
        PonComplemento("6");
    }

    // The company's complement setting, committed (the fillers read it on their own).
    void PonComplemento(const std::string& valor) {
        // A transaction of its own, apart from FTr: committing the setting must not commit what a
        // test changed through Cambia.
        TbrlDATransaction tr;
        tr.SetDefaultDatabase(&FDb);
        tr.StartTransaction();
        TbrlDAQuery q;
        q.SetDatabase(&FDb);
        q.SetTransaction(&tr);
        // The subquery finds the DatosEmpresa entry at the root, so an entry of the same name
        // elsewhere is not touched. If no such entry exists the comparison is with NULL and the
        // update changes no row, without an error.
        q.SQL() << "UPDATE REGISTRY SET VALOR = :VALOR WHERE NOMBRE = 'Complemento' AND PADRE_ID = "
                   "(SELECT ELEMENTO_ID FROM REGISTRY WHERE NOMBRE = 'DatosEmpresa' AND PADRE_ID = 0)";
        q.ParamByName("VALOR").SetAsString(valor);
        q.ExecQuery();
        tr.Commit();
    }
    // Fills one object in two calls, with 0, 0 and then 1, 1; the tests look at it only after
    // both. An error thrown by either call leaves through here, which the refusal tests count on,
    // and the unique_ptr frees the half-filled document.
    std::unique_ptr<TbrlCFD> Genera(const std::string& sistema, int id, const std::string& version) {
        auto cfd = std::make_unique<TbrlCFD>();
        cfd->SetCertificado(&FCert);
        cfd->SetVersionEsquema(version);
        cfd->SetFillerSis(sistema, &FTr, version);
        cfd->FillFromDoc(id, 0, 0);
        cfd->FillFromDoc(id, 1, 1);
        return cfd;
    }
    // Schemas, seal and the stylesheet's original string of one generated CFDI.
    void Verifica(TbrlCFD& cfd, const std::string& version, const std::string& nombre) {
        const std::string xml = cfd.GetXMLAsString();
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        fs::path archivo = FDir / (nombre + ".xml");
        // Binary mode keeps the bytes as they were sealed, with no newline translation. The
        // temporary stream closes at the end of the statement, so the programs run below find the
        // file complete.
        std::ofstream(archivo, std::ios::binary) << xml;
        Resultado v = Ejecuta({CfdiProbe(), "--verify", archivo.string()});
        EXPECT_EQ(v.Salida, "valid\n") << v.Errores;
        Resultado x = Ejecuta({"xsltproc", HojaCadena(version).string(), archivo.string()});
        // Without a successful run there is no string to compare. ASSERT returns from this helper
        // only, so the calling test goes on with its next case.
        ASSERT_EQ(x.Codigo, 0) << x.Errores;
        // Compares the string the document object holds with the one the version's stylesheet
        // derives from the saved file.
        EXPECT_EQ(cfd.CompSat()->CadenaOriginal(), x.Salida);
    }

    // Static, so the suite's set-up and all its tests share it, while FDir belongs to the fixture
    // object and is new for each test.
    static inline std::unique_ptr<test::FbDatabases> dbs_;
    test::TempDir FDir{"cfdicomplve"};
};

// Searches the text for the opening tag: "<ine:INE" finds neither the closing tag nor a namespace
// declaration. It matches by prefix, so an element whose name merely starts the same would count
// too.
bool Tiene(const std::string& xml, const std::string& elemento) { return xml.find("<" + elemento) != std::string::npos; }

TEST_F(ComplementosVentas, InvoicesWithComplementsValidateSealAndMatchTheStylesheet) {
    // Con lists elements that must appear and Sin those that must not; an empty list checks
    // nothing.
    struct Caso {
        int Id;
        const char* Complemento;
        std::vector<const char*> Con, Sin;
    };
    // The same document under two settings shows what the setting decides: 1014 gives the notary
    // complement with "3" and the partial construction services with "4", with the INE one in
    // both. Likewise 1012 carries foreign trade with "6" and not with "3".
    const Caso casos[] = {
        {1011, "6", {"implocal:ImpuestosLocales"}, {"cce11:ComercioExterior"}},
        {1012, "6", {"cce11:ComercioExterior"}, {"implocal:ImpuestosLocales"}},
        {1013, "6", {"cartaporte20:CartaPorte", "leyendasFisc:LeyendasFiscales"}, {"ine:INE"}},
        {1014, "3", {"notariospublicos:NotariosPublicos", "ine:INE"}, {"servicioparcial:parcialesconstruccion"}},
        {1014, "4", {"servicioparcial:parcialesconstruccion", "ine:INE"}, {"notariospublicos:NotariosPublicos"}},
        {1011, "1", {"donat:Donatarias", "implocal:ImpuestosLocales"}, {}},
        {1015, "2", {"iedu:instEducativas"}, {"donat:Donatarias"}},
        // Without the foreign-trade setting the stored complement is left out.
        {1012, "3", {}, {"cce11:ComercioExterior"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.Id) + " " + c.Complemento);
        PonComplemento(c.Complemento);
        std::unique_ptr<TbrlCFD> cfd = Genera("VE", c.Id, "4.0");
        const std::string xml = cfd->GetXMLAsString();
        for (const char* e : c.Con) EXPECT_TRUE(Tiene(xml, e)) << e;
        for (const char* e : c.Sin) EXPECT_FALSE(Tiene(xml, e)) << e;
        // The setting is part of the name, so 1014-3 and 1014-4 are separate files.
        Verifica(*cfd, "4.0", std::to_string(c.Id) + "-" + c.Complemento);
    }
}

// Sets no complement of its own: document 1012 carries foreign trade here only because the stored
// setting is "6", the value TearDown leaves behind.
TEST_F(ComplementosVentas, WhatTheComplementsCarry) {
    std::string l = Genera("VE", 1011, "4.0")->GetXMLAsString();
    EXPECT_EQ(AtributoXml(l, "implocal:ImpuestosLocales", "TotaldeTraslados"), "30.00");
    EXPECT_EQ(AtributoXml(l, "implocal:ImpuestosLocales", "TotaldeRetenciones"), "5.00");
    EXPECT_EQ(AtributoXml(l, "implocal:TrasladosLocales", "ImpLocTrasladado"), "ISH");
    // Local taxes stay out of the federal ones.
    EXPECT_EQ(AtributoXml(l.substr(l.rfind("<cfdi:Impuestos ")), "cfdi:Impuestos", "TotalImpuestosTrasladados"),
              "160.00");

    // Foreign trade: export key and the customer's foreign data.
    std::string f = Genera("VE", 1012, "4.0")->GetXMLAsString();
    EXPECT_EQ(AtributoXml(f, "cfdi:Comprobante", "Exportacion"), "02");
    EXPECT_EQ(AtributoXml(f, "cfdi:Receptor", "ResidenciaFiscal"), "USA");
    EXPECT_EQ(AtributoXml(f, "cfdi:Receptor", "NumRegIdTrib"), "123456789");
    // The addressee's number differs from the customer's 123456789, so taking one for the other
    // would show.
    EXPECT_EQ(AtributoXml(f, "cce11:Destinatario", "NumRegIdTrib"), "987654321");
    // A return carries no foreign trade even with the setting.
    Cambia("UPDATE DOCTOS_VE SET TIPO_DOCTO = 'D' WHERE DOCTO_VE_ID = 1012");
    // The link runs from invoice 1001 to 1012, which gives the return the sale it returns.
    Cambia("INSERT INTO DOCTOS_VE_LIGAS VALUES (9, 1001, 1012)");
    std::string d = Genera("VE", 1012, "4.0")->GetXMLAsString();
    EXPECT_FALSE(Tiene(d, "cce11:ComercioExterior"));
    EXPECT_EQ(AtributoXml(d, "cfdi:Comprobante", "Exportacion"), "01");

    // Legends in the database's order, and the bill of lading in 3.3 too.
    std::string c = Genera("VE", 1013, "3.3")->GetXMLAsString();
    // The last argument picks the occurrence of the element, counted from 0 over the whole text.
    EXPECT_EQ(AtributoXml(c, "leyendasFisc:Leyenda", "disposicionFiscal", 0), "LISR");
    EXPECT_EQ(AtributoXml(c, "leyendasFisc:Leyenda", "disposicionFiscal", 1), "RMF");
    EXPECT_TRUE(Tiene(c, "cartaporte20:CartaPorte"));
    EXPECT_EQ(test::ValidaEsquemasSat(c), "");
}

TEST_F(ComplementosVentas, TransfersValidateSealAndMatchTheStylesheet) {
    struct Caso {
        int Id;
        const char* Version;
        const char *Receptor, *Uso, *Relacion;
        bool CartaPorte;
    };
    // The receiver follows the document and the use follows the version: 601 names the issuer and
    // 602 the customer in both versions, while the use is "S01" in 4.0 and "P01" in 3.3.
    const Caso casos[] = {
        // With a bill of lading the issuer is the receiver.
        {601, "4.0", "EKU9003173C9", "S01", "05", true},
        {602, "4.0", "COSC8001137NA", "S01", "05", false},
        {601, "3.3", "EKU9003173C9", "P01", "05", true},
        {602, "3.3", "COSC8001137NA", "P01", "05", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.Id) + " " + c.Version);
        std::unique_ptr<TbrlCFD> cfd = Genera("TR", c.Id, c.Version);
        const std::string xml = cfd->GetXMLAsString();
        EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "TipoDeComprobante"), "T");
        // A transfer charges nothing, so the document has the currency "XXX" and totals of a plain
        // "0"; its concepts may still carry a price, as the 450.00 checked below.
        EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "Moneda"), "XXX");
        EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "SubTotal"), "0");
        EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "Total"), "0");
        EXPECT_EQ(AtributoXml(xml, "cfdi:Receptor", "Rfc"), c.Receptor);
        EXPECT_EQ(AtributoXml(xml, "cfdi:Receptor", "UsoCFDI"), c.Uso);
        EXPECT_EQ(AtributoXml(xml, "cfdi:CfdiRelacionados", "TipoRelacion"), c.Relacion);
        EXPECT_EQ(AtributoXml(xml, "cfdi:CfdiRelacionado", "UUID"), "6F1D2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B");
        EXPECT_EQ(Tiene(xml, "cartaporte20:CartaPorte"), c.CartaPorte);
        Verifica(*cfd, c.Version, "tr" + std::to_string(c.Id) + c.Version);
    }
    std::string t = Genera("TR", 602, "4.0")->GetXMLAsString();
    EXPECT_EQ(AtributoXml(t, "cfdi:Concepto", "NoIdentificacion", 1), "INST");
    EXPECT_EQ(AtributoXml(t, "cfdi:Concepto", "ValorUnitario", 1), "450.00");
    EXPECT_EQ(AtributoXml(t, "cfdi:Comprobante", "Serie"), "TR");
    EXPECT_EQ(AtributoXml(t, "cfdi:Comprobante", "Folio"), "602");
}

TEST_F(ComplementosVentas, TransferCustomsRelationsAndRefusals) {
    // Customs of the origin line: each concept's notes start on a line of their own.
    Cambia("UPDATE ARTICULOS SET ES_IMPORTADO = 'S' WHERE ARTICULO_ID IN (1, 2)");
    // The stored number is split into groups of 2, 2, 4 and 7 digits with two spaces between them:
    // 253931735000123 becomes "25  39  3173  5000123".
    Cambia("INSERT INTO PEDIMENTOS_RENGLONES VALUES (11, 'VE', 10011, '253931735000123', '2025-03-01', 'Veracruz')");
    Cambia("INSERT INTO PEDIMENTOS_RENGLONES VALUES (12, 'VE', 10011, '104731735000456', '2010-05-02', 'Altamira')");
    Cambia("INSERT INTO PEDIMENTOS_RENGLONES VALUES (13, 'VE', 10012, '253931735000789', '2025-04-01', 'Manzanillo')");
    std::string xml = Genera("TR", 602, "4.0")->GetXMLAsString();
    EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
    EXPECT_EQ(AtributoXml(xml, "cfdi:Concepto", "Descripcion", 0),
              "Tornillo 1/4&#xD;&#xA;10  47  3173  5000456/2026-03-11/Altamira;25  39  3173  5000123/2026-03-11/Veracruz");
    EXPECT_EQ(AtributoXml(xml, "cfdi:Concepto", "Descripcion", 1),
              "Instalación&#xD;&#xA;Incluye mano de obra&#xD;&#xA;25  39  3173  5000789/2026-03-11/Manzanillo");
    // Nodes are counted across concepts: 0 belongs to the first line and 1 to the second. The
    // number of 2010, "10  47  3173  5000456", appears in the description only, so there is no
    // third node and the lookup gives "-".
    EXPECT_EQ(AtributoXml(xml, "cfdi:InformacionAduanera", "NumeroPedimento", 0), "25  39  3173  5000123");
    EXPECT_EQ(AtributoXml(xml, "cfdi:InformacionAduanera", "NumeroPedimento", 1), "25  39  3173  5000789");
    EXPECT_EQ(AtributoXml(xml, "cfdi:InformacionAduanera", "NumeroPedimento", 2), "-");

    // Inventory transfers and returned goods relate to nothing.
    struct SinRelacion {
        const char* Cambio;
        const char* Version;
    };
    // The first two rows change the transfer's own system key, the last one turns its source sale
    // 1001 into a return.
    const SinRelacion sin[] = {
        {"UPDATE DOCTOS_TR SET CLAVE_SIS = 'IN' WHERE DOCTO_TR_ID = 602", "4.0"},
        {"UPDATE DOCTOS_TR SET CLAVE_SIS = 'IN' WHERE DOCTO_TR_ID = 602", "3.3"},
        {"UPDATE DOCTOS_VE SET TIPO_DOCTO = 'D' WHERE DOCTO_VE_ID = 1001", "4.0"},
    };
    for (const SinRelacion& s : sin) {
        SCOPED_TRACE(std::string(s.Cambio) + " " + s.Version);
        Cambia(s.Cambio);
        std::string r = Genera("TR", 602, s.Version)->GetXMLAsString();
        EXPECT_EQ(AtributoXml(r, "cfdi:CfdiRelacionados", "TipoRelacion"), "-");
        EXPECT_EQ(test::ValidaEsquemasSat(r), "");
        // Undoes the row's change before the next one. The first rollback also discards the
        // customs rows inserted above, so only the first case runs with them.
        FTr.Rollback();
        FTr.StartTransaction();
    }

    struct Error {
        const char *Version, *Cambio, *Mensaje;
        int Id;
    };
    // An empty Cambio means the stored rows are used as they are. The missing document is reported
    // with the class name of the version's filler, while the unstamped invoice gives the same text
    // in both.
    const Error errores[] = {
        {"4.0", "", "Error en TbrlCfdFillerTr: No existe el documento de traslados.", 699},
        {"3.3", "", "Error en TbrlCfd33FillerTr: No existe el documento de traslados.", 699},
        {"4.0", "UPDATE USOS_FOLIOS_FISCALES SET UUID = NULL WHERE USO_FOLIO_ID = 9101",
         "La factura que está trasladando aún no está certificada.", 602},
        {"3.3", "UPDATE USOS_FOLIOS_FISCALES SET UUID = NULL WHERE USO_FOLIO_ID = 9101",
         "La factura que está trasladando aún no está certificada.", 602},
        // A stored key outside the known systems never names a table or a procedure.
        {"4.0", "UPDATE DOCTOS_TR SET CLAVE_SIS = 'X;' WHERE DOCTO_TR_ID = 602",
         "Error en TbrlCfdFillerTr: clave de sistema desconocida: X;", 602},
    };
    for (const Error& e : errores) {
        SCOPED_TRACE(std::string(e.Version) + " " + e.Cambio);
        if (*e.Cambio) Cambia(e.Cambio);
        EsperaError([&] { Genera("TR", e.Id, e.Version); }, e.Mensaje);
        // Without this the NULL UUID of the third and fourth rows would still be in force for the
        // last one.
        FTr.Rollback();
        FTr.StartTransaction();
    }
}

// Transfer 603 of imported goods bought with purchase 701: both versions validate, seal
// and match the stylesheet, and carry the customs entries of the purchase's line (the
// node of each and one note, "SIN PEDIMENTO" left out). Under 3.3 the customer receives
// the goods and the transfer relates ("05") to the supplier's CFDI of the purchase;
// under 4.0 a purchase's goods go to the issuer and relate to nothing.
TEST_F(ComplementosVentas, TransferFromAPurchase) {
    Cambia("UPDATE ARTICULOS SET ES_IMPORTADO = 'S' WHERE ARTICULO_ID = 1");
    struct Caso {
        const char *Version, *Receptor, *Uso, *Relacion, *Uuid;
    };
    // The "-" pair for 4.0 stands for no relation node at all, not for an empty one.
    const Caso casos[] = {
        {"3.3", "COSC8001137NA", "P01", "05", "3C2B1A09-8F7E-4D6C-9B5A-4F3E2D1C0B9A"},
        {"4.0", "EKU9003173C9", "S01", "-", "-"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.Version);
        std::unique_ptr<TbrlCFD> cfd = Genera("TR", 603, c.Version);
        const std::string xml = cfd->GetXMLAsString();
        Verifica(*cfd, c.Version, std::string("tr603-") + c.Version);
        EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "TipoDeComprobante"), "T");
        EXPECT_EQ(AtributoXml(xml, "cfdi:Receptor", "Rfc"), c.Receptor);
        EXPECT_EQ(AtributoXml(xml, "cfdi:Receptor", "UsoCFDI"), c.Uso);
        EXPECT_EQ(AtributoXml(xml, "cfdi:CfdiRelacionados", "TipoRelacion"), c.Relacion);
        EXPECT_EQ(AtributoXml(xml, "cfdi:CfdiRelacionado", "UUID"), c.Uuid);
        EXPECT_EQ(AtributoXml(xml, "cfdi:Concepto", "Cantidad"), "6");
        EXPECT_EQ(AtributoXml(xml, "cfdi:InformacionAduanera", "NumeroPedimento", 0), "25  39  4732  6000111");
        EXPECT_EQ(AtributoXml(xml, "cfdi:InformacionAduanera", "NumeroPedimento", 1), "26  40  4732  6000222");
        EXPECT_EQ(AtributoXml(xml, "cfdi:InformacionAduanera", "NumeroPedimento", 2), "-");
        EXPECT_EQ(AtributoXml(xml, "cfdi:Concepto", "Descripcion"),
                  "Tornillo 1/4&#xD;&#xA;25  39  4732  6000111/2026-03-12/Lázaro Cárdenas;"
                  "26  40  4732  6000222/2026-03-12/Manzanillo");
    }
    // A purchase not yet stamped by its supplier stops a 3.3 transfer.
    Cambia("UPDATE USOS_FOLIOS_FISCALES SET UUID = '' WHERE USO_FOLIO_ID = 9104");
    // Here the UUID is an empty string, where the sale's case above uses NULL; both count as not
    // stamped and give the same message.
    EsperaError([&] { Genera("TR", 603, "3.3"); }, "La factura que está trasladando aún no está certificada.");
}

TEST_F(ComplementosVentas, CfdiFillToolTakesTransfers) {
    fs::path pw = FDir / "pw";
    std::ofstream(pw) << "12345678a\n";
    // The tool is a separate process on the same database, so the test first ends its own
    // transaction. It is not started again: nothing after this may use FTr.
    FTr.Rollback();
    Resultado r = Ejecuta({BRL_CFDI_FILL, "--password-file", pw.string(), dbs_->Company().string(), "TR", "601", "4.0",
                           Csd("EKU9003173C9.cer").string(), Csd("EKU9003173C9.key").string()});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    // The tool's standard output must be the CFDI alone, since any other text there would fail the
    // schemas.
    EXPECT_EQ(test::ValidaEsquemasSat(r.Salida), "");
}

TEST(ComplementosVentasFactory, TransferRows) {
    EXPECT_NE(dynamic_cast<TbrlCfdFillerTr*>(TbrlCfdFillerFactory::CreateInstance("TR", "4.0").get()), nullptr);
    // The key "3.2" gives the same class as "4.0"; only "3.3" has a filler of its own.
    EXPECT_NE(dynamic_cast<TbrlCfdFillerTr*>(TbrlCfdFillerFactory::CreateInstance("TR", "3.2").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlCfd33FillerTr*>(TbrlCfdFillerFactory::CreateInstance("TR", "3.3").get()), nullptr);
    EXPECT_EQ(dynamic_cast<TbrlCfd33FillerTr*>(TbrlCfdFillerFactory::CreateInstance("TR", "4.0").get()), nullptr);
    // Keys are case-sensitive, and an unknown one gives a null pointer instead of an exception.
    EXPECT_EQ(TbrlCfdFillerFactory::CreateInstance("tr", "4.0"), nullptr);
}

}  // namespace
}  // namespace brl
