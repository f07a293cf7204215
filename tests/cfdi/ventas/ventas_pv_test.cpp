// Sales and point-of-sale CFDIs 4.0 and 3.3 generated from a fixture company: the
// authority's schemas, the seal, the original string against the authority's
// stylesheet, the totals with the rounding differences put on first lines, the related
// CFDIs, the errors, the discount walk of a global invoice and the factory's rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../documents/cfdi_test_util.h"
#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/fillers/CfdBrl.h"
#include "cfdi/fillers/CfdFillerFactoryBrl.h"
#include "cfdi/fillers/CfdFillerImpuestosBrl.h"
#include "cfdi/fillers/CfdFillerPvBrl.h"
#include "cfdi/fillers/CfdFillerVeBrl.h"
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

// Generates sales (VE) and point-of-sale (PV) CFDIs in both versions and compares them with tables
// of expected values, mostly by reading attributes out of the XML text. Genera passes the
// certificate, the version and the transaction FTr to a TbrlCFD and fills it in two calls, so a
// document reflects the rows that Cambia altered earlier in the same test. The databases are built
// once for the suite, so such changes must stay uncommitted; a test that needs the original rows
// midway rolls FTr back and starts it again. The discount walk, the factory and the tax keys are
// tested outside the fixture, without a database.
class VentasCfdi : public EmpresaCfdiTest {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "cfdi" / "fillers" / "fixture" / "empresa_cfdi.sql",
                        test::SourceDir() / "tests" / "cfdi" / "ventas" / "fixture" / "ventas_pv.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }

    // Changes made through Cambia are never committed: rolled back after each test.
    void SetUp() override { AbreEmpresa(dbs_->Company()); }

    // The version is given both to the document and to the choice of filler, from one argument, so
    // the two cannot disagree. A refused document leaves as an exception from here, before any XML
    // is asked for.
    std::unique_ptr<TbrlCFD> Genera(const std::string& sistema, int id, const std::string& version) {
        auto cfd = std::make_unique<TbrlCFD>();
        cfd->SetCertificado(&FCert);
        cfd->SetVersionEsquema(version);
        cfd->SetFillerSis(sistema, &FTr, version);
        cfd->FillFromDoc(id, 0, 0);
        cfd->FillFromDoc(id, 1, 1);
        return cfd;
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
};

// The system key and the number together name a document; the tables of several tests below share
// this type.
struct Caso {
    const char* Sistema;
    int Id;
};
// For each system there is at least one invoice and one return; 1003 adds a foreign currency and
// 2006 the global invoice of several tickets.
const Caso kDocumentos[] = {{"VE", 1001}, {"VE", 1002}, {"VE", 1003}, {"PV", 2001}, {"PV", 2005}, {"PV", 2006}};

TEST_F(VentasCfdi, EveryKindValidatesSealsAndMatchesTheStylesheet) {
    test::TempDir dir("cfdive");
    // The order matters: the change made for 3.3 stays in FTr until the test ends, so with 3.3
    // first the 4.0 document would no longer be tried with "S01".
    for (const char* version : {"4.0", "3.3"}) {
        // The use "S01" of the general public exists only in 4.0.
        if (std::string(version) == "3.3") Cambia("UPDATE DOCTOS_PV SET USO_CFDI = 'P01' WHERE DOCTO_PV_ID = 2006");
        for (const Caso& c : kDocumentos) {
            SCOPED_TRACE(std::string(version) + " " + c.Sistema + " " + std::to_string(c.Id));
            std::unique_ptr<TbrlCFD> cfd = Genera(c.Sistema, c.Id, version);
            std::string xml = cfd->GetXMLAsString();
            EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
            // Version, system and number are all in the name, so no document of the two rounds
            // overwrites another.
            fs::path archivo = dir / (std::string(version) + c.Sistema + std::to_string(c.Id) + ".xml");
            // Binary mode keeps the sealed bytes unchanged, and the temporary stream closes here,
            // before the programs read the file.
            std::ofstream(archivo, std::ios::binary) << xml;
            Resultado v = Ejecuta({CfdiProbe(), "--verify", archivo.string()});
            EXPECT_EQ(v.Salida, "valid\n") << v.Errores;
            Resultado x = Ejecuta({"xsltproc", HojaCadena(version).string(), archivo.string()});
            // Unlike an EXPECT, this ends the whole test at the first document the stylesheet
            // cannot process, since there is nothing to compare the original string with.
            ASSERT_EQ(x.Codigo, 0) << x.Errores;
            EXPECT_EQ(cfd->CompSat()->CadenaOriginal(), x.Salida);
        }
    }
}

TEST_F(VentasCfdi, TotalsAndRoundingDifferencesOnFirstLines) {
    // In these fields an empty text means that the element is there without that attribute, as the
    // exchange rate of a document in MXN or the tax base at document level in 3.3.
    struct Totales {
        Caso Doc;
        const char* Version;
        const char *Tipo, *SubTotal, *Descuento, *Total, *Trasladados, *Retenidos, *Moneda, *TipoCambio;
        // First concept: unit value, amount, first transfer's amount and base.
        const char *Valor1, *Importe1, *Traslado1, *Base1;
        // Document's first transfer: base and amount.
        const char *BaseDocto, *ImporteDocto;
    };
    // The totals of a row must agree: for 1001, 723.45 - 50.00 + 107.76 - 93.00 = 688.21. Its
    // first line shows the rounding: 123.45 x 0.16 is 19.752, the difference of 0.008 makes it
    // 19.76, and the base becomes 123.50 so that 123.50 x 0.16 still gives that tax, while the
    // concept's amount stays at 123.45.
    const Totales tabla[] = {
        // 0.008 of VAT above the lines' sum goes to the first line (19.752 -> 19.76);
        // freight is a concept of its own and in the subtotal.
        {{"VE", 1001}, "4.0", "I", "723.45", "50.00", "688.21", "107.76", "93.00", "MXN", "",
         "12.345", "123.45", "19.76", "123.50", "673.50", "107.76"},
        {{"VE", 1001}, "3.3", "I", "723.45", "50.00", "688.21", "107.76", "93.00", "MXN", "",
         "12.345", "123.45", "19.76", "123.50", "", "107.76"},
        // The line of quantity 0 is left out.
        {{"VE", 1002}, "4.0", "E", "24.69", "", "28.64", "3.95", "", "MXN", "",
         "12.345", "24.69", "3.9504", "24.69", "24.69", "3.95"},
        // IEPS folded into the price; the document's extra 0.01 goes to the line's price
        // and amount; a 3-decimal currency is written with 2.
        {{"VE", 1003}, "4.0", "I", "32.41", "", "37.59", "5.18", "", "USD", "17.25",
         "10.803333", "32.41", "5.184", "32.40", "32.40", "5.18"},
        // The gift line gets price 0.01 and a discount of its amount.
        {{"PV", 2001}, "4.0", "I", "100.01", "0.01", "116.00", "16.00", "", "MXN", "",
         "20.00", "100.00", "16.00", "100.00", "100.00", "16.00"},
        {{"PV", 2005}, "4.0", "E", "60.00", "", "69.60", "9.60", "", "MXN", "",
         "20.00", "60.00", "9.60", "60.00", "60.00", "9.60"},
        // One concept per ticket; the exempt ticket has no rate nor amount.
        {{"PV", 2006}, "4.0", "I", "96.50", "", "106.34", "9.84", "", "MXN", "",
         "35.00", "35.00", "", "35.00", "35.00", ""},
        // 3.3 leaves the exempt transfers out of the tickets and the document: the
        // first transfer is the second ticket's.
        {{"PV", 2006}, "3.3", "I", "96.50", "", "106.34", "9.84", "", "MXN", "",
         "35.00", "35.00", "9.84", "61.50", "", "9.84"},
    };
    // Both rows of 2006, the 4.0 one too, run with this use. That is enough here because the test
    // reads amounts and does not validate against the schemas.
    Cambia("UPDATE DOCTOS_PV SET USO_CFDI = 'P01' WHERE DOCTO_PV_ID = 2006");
    for (const Totales& t : tabla) {
        SCOPED_TRACE(std::string(t.Version) + " " + t.Doc.Sistema + " " + std::to_string(t.Doc.Id));
        std::string xml = Genera(t.Doc.Sistema, t.Doc.Id, t.Version)->GetXMLAsString();
        EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "TipoDeComprobante"), t.Tipo);
        EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "SubTotal"), t.SubTotal);
        EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "Descuento"), t.Descuento);
        EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "Total"), t.Total);
        EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "Moneda"), t.Moneda);
        EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "TipoCambio"), t.TipoCambio);
        // Concepts have cfdi:Impuestos nodes as well, so the document's own is looked for from the
        // end. The space after the name asks for a tag with attributes.
        size_t docImp = xml.rfind("<cfdi:Impuestos ");
        // With no match the substr below would throw, so the test stops here with a clear failure.
        ASSERT_NE(docImp, std::string::npos);
        std::string docto = xml.substr(docImp);
        // The sum of the lines as adjusted: for 1001, 19.76 + 72.00 + 16.00 = 107.76, the last
        // being the tax of the freight.
        EXPECT_EQ(AtributoXml(docto, "cfdi:Impuestos", "TotalImpuestosTrasladados"), t.Trasladados);
        EXPECT_EQ(AtributoXml(docto, "cfdi:Impuestos", "TotalImpuestosRetenidos"), t.Retenidos);
        // Read from the cut text, this is the document's first transfer; the same lookup on the
        // whole text further down gives the first concept's. For 1001 the base is 123.50 + 450.00
        // + 100.00 = 673.50, so it includes the adjusted base of the first line.
        EXPECT_EQ(AtributoXml(docto, "cfdi:Traslado", "Base"), t.BaseDocto);
        EXPECT_EQ(AtributoXml(docto, "cfdi:Traslado", "Importe"), t.ImporteDocto);
        // For 1003 the price is derived from the corrected amount: 32.41 / 3 = 10.803333, with six
        // decimals, so that price times quantity gives the amount again.
        EXPECT_EQ(AtributoXml(xml, "cfdi:Concepto", "ValorUnitario"), t.Valor1);
        EXPECT_EQ(AtributoXml(xml, "cfdi:Concepto", "Importe"), t.Importe1);
        // A line may keep four decimals where the document has two: the return 1002 has 24.69 x
        // 0.16 = 3.9504 on its line and 3.95 in the total.
        EXPECT_EQ(AtributoXml(xml, "cfdi:Traslado", "Importe"), t.Traslado1);
        EXPECT_EQ(AtributoXml(xml, "cfdi:Traslado", "Base"), t.Base1);
    }
}

TEST_F(VentasCfdi, LinesReceiversAndRelations) {
    std::string f = Genera("VE", 1001, "4.0")->GetXMLAsString();
    // Later lines keep their amounts; the freight concept comes last with its own tax.
    EXPECT_EQ(AtributoXml(f, "cfdi:Traslado", "Importe", 1), "72.00");
    // The empty text says that the freight concept exists but has no article key; a missing third
    // concept would give "-".
    EXPECT_EQ(AtributoXml(f, "cfdi:Concepto", "NoIdentificacion", 2), "");
    EXPECT_EQ(AtributoXml(f, "cfdi:Concepto", "ClaveProdServ", 2), "78101800");
    EXPECT_EQ(AtributoXml(f, "cfdi:Concepto", "Importe", 2), "100.00");
    // The attribute is compared as it is written in the XML. The line break has to be there as
    // character references, because a parser turns a raw one inside an attribute into spaces.
    EXPECT_EQ(AtributoXml(f, "cfdi:Concepto", "Descripcion", 0), "Tornillo 1/4&#xD;&#xA;Caja azul");
    EXPECT_EQ(AtributoXml(f, "cfdi:Concepto", "Descripcion", 1), "Instalación&#xD;&#xA;Incluye mano de obra");
    EXPECT_EQ(AtributoXml(f, "cfdi:Concepto", "ObjetoImp", 0), "02");
    EXPECT_EQ(AtributoXml(f, "cfdi:Retencion", "Importe", 0), "48.00");
    EXPECT_EQ(AtributoXml(f, "cfdi:Comprobante", "CondicionesDePago"), "Contado");
    EXPECT_EQ(AtributoXml(f, "cfdi:Comprobante", "FormaPago"), "03");
    EXPECT_EQ(AtributoXml(f, "cfdi:Comprobante", "Serie"), "FA");
    EXPECT_EQ(AtributoXml(f, "cfdi:Comprobante", "Folio"), "101");
    EXPECT_EQ(AtributoXml(f, "cfdi:Comprobante", "Fecha"), "2026-01-20T10:15:00");
    EXPECT_EQ(AtributoXml(f, "cfdi:Receptor", "Nombre"), "CARLOS ORTIZ SUAREZ");
    EXPECT_EQ(AtributoXml(f, "cfdi:Receptor", "RegimenFiscalReceptor"), "612");
    EXPECT_EQ(AtributoXml(f, "cfdi:Receptor", "DomicilioFiscalReceptor"), "86035");

    struct Relacion {
        Caso Doc;
        const char *Version, *Tipo, *Uuid;
    };
    // Each return points to the UUID of the invoice it returns, with the same type in both
    // versions. Invoice 1001 returns nothing and so has no relation node, which gives "-" twice.
    const Relacion tabla[] = {
        {{"VE", 1002}, "4.0", "03", "6F1D2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B"},
        {{"VE", 1002}, "3.3", "03", "6F1D2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B"},
        {{"PV", 2005}, "4.0", "03", "7A1B2C3D-4E5F-4A6B-9C8D-1E2F3A4B5C6D"},
        {{"PV", 2005}, "3.3", "03", "7A1B2C3D-4E5F-4A6B-9C8D-1E2F3A4B5C6D"},
        {{"VE", 1001}, "4.0", "-", "-"},
    };
    for (const Relacion& r : tabla) {
        SCOPED_TRACE(std::string(r.Version) + " " + r.Doc.Sistema + " " + std::to_string(r.Doc.Id));
        std::string xml = Genera(r.Doc.Sistema, r.Doc.Id, r.Version)->GetXMLAsString();
        EXPECT_EQ(AtributoXml(xml, "cfdi:CfdiRelacionados", "TipoRelacion"), r.Tipo);
        EXPECT_EQ(AtributoXml(xml, "cfdi:CfdiRelacionado", "UUID"), r.Uuid);
    }

    // A return of services only relates with type "01".
    Cambia("UPDATE ARTICULOS SET ES_ALMACENABLE = 'N' WHERE ARTICULO_ID = 1");
    // The same returns gave "03" in the table above, so the article's flag alone moves them to
    // "01".
    for (const char* version : {"4.0", "3.3"}) {
        EXPECT_EQ(AtributoXml(Genera("VE", 1002, version)->GetXMLAsString(), "cfdi:CfdiRelacionados", "TipoRelacion"),
                  "01");
        EXPECT_EQ(AtributoXml(Genera("PV", 2005, version)->GetXMLAsString(), "cfdi:CfdiRelacionados", "TipoRelacion"),
                  "01");
    }

    std::string g = Genera("PV", 2006, "4.0")->GetXMLAsString();
    EXPECT_EQ(AtributoXml(g, "cfdi:InformacionGlobal", "Periodicidad"), "04");
    EXPECT_EQ(AtributoXml(g, "cfdi:InformacionGlobal", "Meses"), "01");
    EXPECT_EQ(AtributoXml(g, "cfdi:InformacionGlobal", "Año"), "2026");
    EXPECT_EQ(AtributoXml(g, "cfdi:Receptor", "Nombre"), "PUBLICO EN GENERAL");
    EXPECT_EQ(AtributoXml(g, "cfdi:Receptor", "DomicilioFiscalReceptor"), "86000");
    EXPECT_EQ(AtributoXml(g, "cfdi:Concepto", "ClaveProdServ", 1), "01010101");
    // Each ticket is one concept, so index 1 is the second ticket and its key is the ticket's
    // folio, not an article's.
    EXPECT_EQ(AtributoXml(g, "cfdi:Concepto", "NoIdentificacion", 1), "T41");
    // The first ticket is the exempt one, which is why the totals test finds no amount on its
    // transfer.
    EXPECT_EQ(AtributoXml(g, "cfdi:Traslado", "TipoFactor", 0), "Exento");
    // A global credit note: name with the full stop, no global information.
    Cambia("UPDATE DOCTOS_PV SET TIPO_DOCTO = 'C' WHERE DOCTO_PV_ID = 2006");
    // Still the same document 2006: the type changed in FTr is enough to turn the global invoice
    // into a credit note.
    std::string n = Genera("PV", 2006, "4.0")->GetXMLAsString();
    EXPECT_EQ(AtributoXml(n, "cfdi:Receptor", "Nombre"), "PUBLICO EN GENERAL.");
    EXPECT_EQ(AtributoXml(n, "cfdi:InformacionGlobal", "Periodicidad"), "-");
    EXPECT_EQ(AtributoXml(n, "cfdi:Concepto", "Descripcion"), "Devolución de mercancías");
}

// The article's property account (free field CUENTA_PREDIAL) on its concept: 4.0 keeps
// letters and digits, 3.3 only digits (a letter becomes "0"); a sales concept gets no
// note; a blank account gives no node. Every document validates.
TEST_F(VentasCfdi, PropertyAccountsOfBothVersions) {
    struct Cuenta {
        const char *Version, *Cuenta, *Numero;
    };
    // A hyphen is dropped in both versions, while a letter is kept or replaced: "12-45" becomes
    // "1245" everywhere, but "12A45" becomes "12045" only in 3.3.
    const Cuenta tabla[] = {
        {"4.0", "12345", "12345"}, {"4.0", "12A45", "12A45"}, {"4.0", "12-45", "1245"}, {"4.0", "", "-"},
        {"3.3", "12345", "12345"}, {"3.3", "12A45", "12045"}, {"3.3", "12-45", "1245"}, {"3.3", "", "-"},
    };
    for (const Cuenta& c : tabla) {
        SCOPED_TRACE(std::string(c.Version) + " '" + c.Cuenta + "'");
        // Matching on the article makes each case overwrite the account of the one before, so no
        // rollback is needed between them. The account is put into the statement as text, so a
        // value with a quote in it would break the SQL.
        Cambia(std::string("UPDATE OR INSERT INTO LIBRES_ARTICULOS (ARTICULO_ID, CUENTA_PREDIAL) VALUES (2, '") +
               c.Cuenta + "') MATCHING (ARTICULO_ID)");
        const std::string xml = Genera("VE", 1001, c.Version)->GetXMLAsString();
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        EXPECT_EQ(AtributoXml(xml, "cfdi:CuentaPredial", "Numero"), c.Numero);
        // Only article 2, the second concept, has an account, so the whole document must have one
        // node at most.
        EXPECT_EQ(AtributoXml(xml, "cfdi:CuentaPredial", "Numero", 1), "-");
        // The description is the one this concept has without an account, which shows that the
        // number is not added to it as a note.
        EXPECT_EQ(AtributoXml(xml, "cfdi:Concepto", "Descripcion", 1), "Instalación&#xD;&#xA;Incluye mano de obra");
    }
}

TEST_F(VentasCfdi, CustomsSubstitutionAndPaymentReceipt) {
    // An imported article: a recent customs document goes into InformacionAduanera and
    // the description, one more than ten years old only into the description.
    Cambia("UPDATE ARTICULOS SET ES_IMPORTADO = 'S' WHERE ARTICULO_ID = 1");
    Cambia("INSERT INTO PEDIMENTOS_RENGLONES VALUES (1, 'VE', 10011, '253931735000123', '2025-03-01', 'Veracruz')");
    Cambia("INSERT INTO PEDIMENTOS_RENGLONES VALUES (2, 'VE', 10011, '104731735000456', '2010-05-02', 'Altamira')");
    // A substituted CFDI of the repository.
    Cambia("INSERT INTO REPOSITORIO_CFDI (CFDI_ID, UUID, RFC) VALUES (77, '11111111-2222-4333-8444-555555555555', "
           "'COSC8001137NA')");
    // This row ties sale 1001 to the substituted CFDI: ELEM_ID is the sale and CLAVE holds the
    // CFDI_ID 77 as text.
    Cambia("INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, CLAVE) "
           "VALUES (3100, 'DOCTOS_VE', 1001, '5', '77')");
    for (const char* version : {"4.0", "3.3"}) {
        SCOPED_TRACE(version);
        std::string xml = Genera("VE", 1001, version)->GetXMLAsString();
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        EXPECT_EQ(AtributoXml(xml, "cfdi:InformacionAduanera", "NumeroPedimento"), "25  39  3173  5000123");
        // There is one node for two customs documents, since the one of 2010 stays out of the
        // nodes.
        EXPECT_EQ(AtributoXml(xml, "cfdi:InformacionAduanera", "NumeroPedimento", 1), "-");
        // Both documents are in the note, separated by ";" and each with its stored date and
        // customs office. The one of 2010 comes first although its row was inserted second.
        EXPECT_EQ(AtributoXml(xml, "cfdi:Concepto", "Descripcion"),
                  "Tornillo 1/4&#xD;&#xA;Caja azul&#xD;&#xA;10  47  3173  5000456/2010-05-02/Altamira;"
                  "25  39  3173  5000123/2025-03-01/Veracruz");
        // Without the row of additional data this invoice has no relation, so "04" and the UUID
        // come from the substitution alone.
        EXPECT_EQ(AtributoXml(xml, "cfdi:CfdiRelacionados", "TipoRelacion"), "04");
        EXPECT_EQ(AtributoXml(xml, "cfdi:CfdiRelacionado", "UUID"), "11111111-2222-4333-8444-555555555555");
    }

    // The payment receipt's own values; its complement is added by the payments filler.
    std::unique_ptr<TbrlCFD> p = Genera("PV", 2009, "4.0");
    // Reads the filled object and not the XML, as the receipt is not complete without its
    // complement. The reference is valid only while p lives.
    const TbrlCompSat& c = *p->CompSat();
    EXPECT_EQ(c.TipoDeComprobante(), "P");
    EXPECT_EQ(c.Moneda(), "XXX");
    EXPECT_EQ(c.SubTotal(), "0");
    EXPECT_EQ(c.Total(), "0");
    EXPECT_EQ(c.Descuento(), "");
    EXPECT_EQ(c.FormaDePago(), "");
    EXPECT_EQ(c.MetodoDePago(), "");
    // Must stop the test on failure, because the next step takes the first concept.
    ASSERT_EQ(c.Conceptos().Count(), 1);
    const TbrlConceptoCompSat& k = c.Conceptos().Get(0);
    // The six fields are joined so that one comparison covers them all and a failure shows the
    // whole concept.
    EXPECT_EQ(k.ClaveProdServ() + "|" + k.ClaveUnidad() + "|" + k.Descripcion() + "|" + k.ValorUnitario() + "|" +
                  k.Importe() + "|" + k.ObjetoImp(),
              "84111506|ACT|Pago|0|0|01");
    EXPECT_EQ(c.Serie() + c.Folio(), "RP5");
}

TEST_F(VentasCfdi, BilledRemissionsRelateToTheirTransfers) {
    // Remission 1006, billed by 1001, travelled under the stamped transfer 5.
    Cambia("INSERT INTO DOCTOS_VE (DOCTO_VE_ID, TIPO_DOCTO, FOLIO, CLIENTE_ID, DIR_CLI_ID) VALUES (1006, 'R', 'R1', 1, 1)");
    // A link row names the source before the result: remission 1006 became invoice 1001.
    Cambia("INSERT INTO DOCTOS_VE_LIGAS VALUES (2, 1006, 1001)");
    // The transfer names the remission as its origin, which closes the chain followed here:
    // invoice 1001, remission 1006, transfer 5, and from there the UUID of its fiscal folio row.
    Cambia("INSERT INTO DOCTOS_TR (DOCTO_TR_ID, FOLIO, FECHA, CLAVE_SIS, DOCTO_ORIGEN_ID) VALUES (5, 'T00000005', '2024-03-01', 'VE', 1006)");
    Cambia("INSERT INTO USOS_FOLIOS_FISCALES (USO_FOLIO_ID, FOLIOS_FISCALES_ID, FOLIO, FECHA, SISTEMA, DOCTO_ID, UUID) "
           "VALUES (9103, 9001, 3, '2026-01-19 10:00:00', 'TR', 5, 'AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE')");
    for (const char* version : {"4.0", "3.3"}) {
        SCOPED_TRACE(version);
        std::string xml = Genera("VE", 1001, version)->GetXMLAsString();
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        EXPECT_EQ(AtributoXml(xml, "cfdi:CfdiRelacionados", "TipoRelacion"), "06");
        EXPECT_EQ(AtributoXml(xml, "cfdi:CfdiRelacionado", "UUID"), "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
        // The relation to a transfer leaves the receiver alone: it is still the customer.
        EXPECT_EQ(AtributoXml(xml, "cfdi:Receptor", "Rfc"), "COSC8001137NA");
    }
    // With its folio row still there but no UUID, the transfer counts as not stamped, and the
    // invoice is refused instead of being issued without the relation.
    Cambia("UPDATE USOS_FOLIOS_FISCALES SET UUID = NULL WHERE USO_FOLIO_ID = 9103");
    EsperaError([&] { Genera("VE", 1001, "4.0"); },
                "El traslado de la remisón que se está facturando aún no está certificado.");
}

TEST_F(VentasCfdi, ErrorMessages) {
    struct Error {
        const char *Sistema, *Version;
        int Id;
        const char* Cambio;
        const char* Mensaje;
    };
    // The class name in a message tells which filler raised it: a missing document is reported by
    // the system's own class, a missing currency or a wrong RFC by the common one, each in its 4.0
    // or 3.3 form. Messages about data the user can correct have no class name.
    const Error tabla[] = {
        {"VE", "4.0", 9999, "", "Error en TbrlCfdFillerVe: No existe el documento de ventas."},
        {"VE", "3.3", 9999, "", "Error en TbrlCfd33FillerVe: No existe el documento de ventas."},
        {"PV", "4.0", 9999, "", "Error en TbrlCfdFillerPv: No existe el documento de punto de venta."},
        {"PV", "3.3", 9999, "", "Error en TbrlCfd33FillerPv: No existe el documento de punto de venta."},
        {"VE", "4.0", 1005, "", "Error en TbrlCfdFiller: No existe la moneda."},
        {"VE", "3.3", 1005, "", "Error en TbrlCfd33Filler: No existe la moneda."},
        {"VE", "4.0", 1004, "", "Error en TbrlCfdFiller, RFC del cliente incorrecto: NO-ES-RFC"},
        {"VE", "3.3", 1004, "", "Error en TbrlCfd33Filler, RFC del cliente incorrecto: NO-ES-RFC"},
        {"VE", "4.0", 1002, "UPDATE USOS_FOLIOS_FISCALES SET UUID = NULL WHERE USO_FOLIO_ID = 9101",
         "La factura que está devolviendo aún no está certificada."},
        {"VE", "4.0", 1002, "UPDATE DOCTOS_VE SET MODALIDAD_FACTURACION = 'CFD' WHERE DOCTO_VE_ID = 1001",
         "La factura que está devolviendo no es un CFDI."},
        {"PV", "4.0", 2005, "DELETE FROM DOCTOS_PV_LIGAS WHERE DOCTO_PV_LIGA_ID = 1",
         "La factura que está devolviendo no es un CFDI."},
        {"VE", "4.0", 1001, "UPDATE LUGARES_EXPEDICION SET ES_PPAL = 'N', CODIGO_POSTAL = NULL WHERE LUGAR_EXPEDICION_ID = 1",
         "El código postal del lugar de expedición no ha sido indicado.\r\nIndíquela en el catálogo de lugares de "
         "expedición."},
        {"VE", "4.0", 1001, "UPDATE ARTICULOS SET UNIDAD_VENTA = NULL WHERE ARTICULO_ID = 1",
         "La unidad de medida del artículo no ha sido indicada.\r\nArtículo: Tornillo 1/4\r\nIndíquela en el catálogo de "
         "artículos."},
        // The IEPS difference cannot be divided over a quantity of zero.
        {"VE", "4.0", 1003, "UPDATE DOCTOS_VE_DET SET UNIDADES = 0 WHERE DOCTO_VE_DET_ID = 10031",
         "Error en TbrlCfdFillerVe: No se puede repartir la diferencia del IEPS en una partida de cantidad cero "
         "(artículo REF)."},
    };
    for (const Error& e : tabla) {
        SCOPED_TRACE(std::string(e.Version) + " " + e.Sistema + " " + std::to_string(e.Id) + " " + e.Cambio);
        // An empty change means that the stored rows already cause the error; there is no
        // statement to run.
        if (*e.Cambio) Cambia(e.Cambio);
        EsperaError([&] { Genera(e.Sistema, e.Id, e.Version); }, e.Mensaje);
        // Each row needs the original data: both changes for return 1002 act on its invoice, and
        // with the UUID still NULL the second could meet the message of the first. The transaction
        // is started again because Cambia and the fillers work in it.
        FTr.Rollback();
        FTr.StartTransaction();
    }
    // A returned ticket that was never invoiced is passed over in 3.3.
    Cambia("DELETE FROM DOCTOS_PV_LIGAS WHERE DOCTO_PV_LIGA_ID = 1");
    // The same missing link makes the 4.0 filler refuse the document, as in the table above; in
    // 3.3 the return is valid and simply has no relation.
    std::string xml = Genera("PV", 2005, "3.3")->GetXMLAsString();
    EXPECT_EQ(AtributoXml(xml, "cfdi:CfdiRelacionados", "TipoRelacion"), "-");
    EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
}

TEST(VentasPvDescuento, WalkStopsAfterAPassThatPlacesNothing) {
    // R is the amount to spread over the discounts, negative to take some away; Descuentos holds
    // the discounts expected afterwards and Resto the part that found no place.
    struct Paso {
        std::vector<std::pair<const char*, const char*>> Conceptos;  // Importe, Descuento
        double R;
        std::vector<const char*> Descuentos;
        double Resto;
    };
    // A discount stays between zero and its concept's amount. With 15 to place, the first concept
    // goes from 10.00 to its limit of 20.00 and the remaining 5 raise the second from 5.00 to
    // 10.00. With -12 the first gives up its 10.00 and the second 2 more, which leaves 3.00.
    const Paso tabla[] = {
        {{{"100.00", "10.00"}, {"50.00", "5.00"}}, 3, {"13.00", "5.00"}, 0},
        // The first concept fills up; the rest goes to the next one.
        {{{"20.00", "10.00"}, {"50.00", "5.00"}}, 15, {"20.00", "10.00"}, 0},
        {{{"20.00", "10.00"}, {"50.00", "5.00"}}, -12, {"0.00", "3.00"}, 0},
        // Concepts without a discount take nothing; every discount at its amount stops
        // the walk with what is left.
        {{{"20.00", ""}, {"50.00", "50.00"}}, 7, {"", "50.00"}, 7},
        {{{"20.00", ""}}, -2, {""}, -2},
    };
    for (const Paso& p : tabla) {
        TbrlConceptosCompSat conceptos;
        for (const auto& c : p.Conceptos) {
            TbrlConceptoCompSat& k = conceptos.Add();
            k.SetImporte(c.first);
            k.SetDescuento(c.second);
        }
        // The walk changes the concepts in place and returns what is left, so it runs once, before
        // the discounts are read.
        EXPECT_DOUBLE_EQ(TbrlCfdFillerPv::RepartirDescuento(conceptos, p.R), p.Resto);
        for (size_t i = 0; i < p.Descuentos.size(); ++i)
            EXPECT_EQ(conceptos.Get(static_cast<int>(i)).Descuento(), p.Descuentos[i]) << "R " << p.R << " concepto " << i;
    }
}

TEST(VentasPvFactory, RowsOfSalesAndPointOfSale) {
    EXPECT_NE(dynamic_cast<TbrlCfdFillerVe*>(TbrlCfdFillerFactory::CreateInstance("VE", "4.0").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlCfd33FillerVe*>(TbrlCfdFillerFactory::CreateInstance("VE", "3.3").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlCfdFillerPv*>(TbrlCfdFillerFactory::CreateInstance("PV", "4.0").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlCfd33FillerPv*>(TbrlCfdFillerFactory::CreateInstance("PV", "3.3").get()), nullptr);
    // Checks the other direction: the 4.0 key must not give the 3.3 class.
    EXPECT_EQ(dynamic_cast<TbrlCfd33FillerPv*>(TbrlCfdFillerFactory::CreateInstance("PV", "4.0").get()), nullptr);
    // Both parts of the key must match exactly: lower case, a version that is not listed and an
    // empty one all give a null pointer.
    for (auto [s, v] : {std::pair{"ve", "4.0"}, {"VE", "4.1"}, {"pv", "3.3"}, {"PV", ""}})
        EXPECT_EQ(TbrlCfdFillerFactory::CreateInstance(s, v), nullptr) << s << " " << v;
}

TEST(VentasPvClaves, TaxGroupKeysReadRatesAsNumbers) {
    // A rate is written without trailing zeros, so a whole number has no decimal point.
    EXPECT_EQ(TextoReal(16.0), "16");
    EXPECT_EQ(TextoReal(16.000000), TextoReal(16));
    EXPECT_EQ(TextoReal(0.16), "0.16");
    EXPECT_EQ(TextoReal(10.666667), "10.666667");
    // The key must not depend on how a rate was written, or lines with the same tax would fall
    // into different groups.
    EXPECT_EQ(ClaveGrupoImpuesto("V", "P", 16.0, 0, "1"), ClaveGrupoImpuesto("V", "P", 16, 0.0, "1"));
    // The five parts are joined with commas, and an empty last part still leaves its comma, so the
    // number of parts is always the same.
    EXPECT_EQ(ClaveGrupoImpuesto("P", "I", 8, 0.5, ""), "P,I,8,0.5,");
}

TEST_F(VentasCfdi, CfdiFillToolTakesSalesAndPointOfSale) {
    test::TempDir dir("cfdifillve");
    fs::path pw = dir / "pw";
    std::ofstream(pw) << "12345678a\n";
    // Ends the test's transaction before another process works on the same database; nothing after
    // this uses FTr.
    FTr.Rollback();
    for (auto [s, id] : {std::pair{"VE", "1001"}, {"PV", "2001"}}) {
        Resultado r = Ejecuta({BRL_CFDI_FILL, "--password-file", pw.string(), dbs_->Company().string(), s, id, "4.0",
                               Csd("EKU9003173C9.cer").string(), Csd("EKU9003173C9.key").string()});
        // Stops at the first failure, as the output of a failed run is no CFDI to validate.
        ASSERT_EQ(r.Codigo, 0) << r.Errores;
        EXPECT_EQ(test::ValidaEsquemasSat(r.Salida), "") << s;
    }
}

}  // namespace
}  // namespace brl
