// CFDI 3.2 sales, point-of-sale and receivables documents generated from the fixture
// companies: the authority's 3.2 schema, the seal, the original string against the 3.2
// stylesheet; totals, taxes, addresses and the partial-collection fields; advances;
// the failures; the factory rows and the fill command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../documents/cfdi_test_util.h"
#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/fillers/Cfd32FillerCcBrl.h"
#include "cfdi/fillers/Cfd32FillerVeBrl.h"
#include "cfdi/fillers/CfdBrl.h"
#include "cfdi/fillers/CfdFillerFactoryBrl.h"
#include "cfdi/fillers/CfdFillerTrBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "payroll/MemTableBrl.h"
#include "support/EsquemasSat.h"
#include "support/FbFixture.h"

namespace brl {
namespace {

using namespace cfditest;
namespace fs = std::filesystem;

// Builds the path of a setup script, so Fixture("ventas", "ventas_pv.sql") gives
// tests/cfdi/ventas/fixture/ventas_pv.sql under the source directory. Scripts of neighbouring test
// folders are reused this way instead of being copied.
fs::path Fixture(const char* carpeta, const char* archivo) {
    return test::SourceDir() / "tests" / "cfdi" / carpeta / "fixture" / archivo;
}

// One company database per suite: the sales one or the receivables one.
class Cfdi32 : public EmpresaCfdiTest {
protected:
    // Changes made through Cambia are never committed: rolled back after each test.
    void Abre(const test::FbDatabases& dbs) { AbreEmpresa(dbs.Company()); }

    // Builds one document the way the application is expected to: certificate, schema version,
    // filler and advances first, then the two filling passes. The filler works inside FTr, so it
    // sees rows changed through Cambia although they are not committed. An error raised in either
    // pass leaves through here, which the ErrorMessages tests rely on.
    std::unique_ptr<TbrlCFD> Genera(const std::string& sistema, int id, TbrlMemTable* anticipos = nullptr) {
        auto cfd = std::make_unique<TbrlCFD>();
        cfd->SetCertificado(&FCert);
        cfd->SetVersionEsquema("3.2");
        cfd->SetFillerSis(sistema, &FTr, "3.2");
        // The advances have to be in place before the first pass, since that pass already works
        // out concepts and totals.
        if (anticipos) cfd->SetDatasetAnticipos(anticipos);
        // First pass: the totals are there afterwards, but series and customs data are not.
        // AdvancesCustomsAndPasses checks this state between the two calls.
        cfd->FillFromDoc(id, 0, 0);
        // Final pass over the same object: it adds the series and customs data and must leave the
        // amounts of the first pass as they were.
        cfd->FillFromDoc(id, 1, 1);
        return cfd;
    }
    // Throws away what Cambia changed and opens a new transaction, because the next row of an
    // error table needs one for its own change and its own document. Used between table rows,
    // where SetUp does not run again.
    void Reinicia() {
        FTr.Rollback();
        FTr.StartTransaction();
    }
    // Schema, seal and original string of one document.
    void Verifica(TbrlCFD& cfd, const fs::path& archivo) {
        // The same text goes through three checks: the schema in memory, then the seal and the
        // original string from a file, because both commands read their input from disk.
        const std::string xml = cfd.GetXMLAsString();
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the commands below open the file. Binary mode keeps the bytes equal to the ones
        // that were sealed.
        std::ofstream(archivo, std::ios::binary) << xml;
        // The probe reports its verdict as text on standard output. The whole text is compared, so
        // an "invalid" or an empty output with an error both fail here, the latter showing what
        // the probe said.
        Resultado v = Ejecuta({CfdiProbe(), "--verify", archivo.string()});
        EXPECT_EQ(v.Salida, "valid\n") << v.Errores;
        Resultado x = Ejecuta({"xsltproc", HojaCadena("3.2").string(), archivo.string()});
        // Stops this helper when the stylesheet could not run, since comparing with an empty
        // output would only add a misleading failure. The calling test goes on with its next
        // document.
        ASSERT_EQ(x.Codigo, 0) << x.Errores;
        // Compares the string kept in the document with the stylesheet's output exactly, without
        // trimming.
        EXPECT_EQ(cfd.CompSat()->CadenaOriginal(), x.Salida);
    }

};

// Sales and point-of-sale documents on one database, built from the base company plus the scripts
// that add the sales rows. The tests share it and count on finding the fixture unchanged, so
// changes must stay uncommitted.
class Ventas32 : public Cfdi32 {
protected:
    // Building a database is slow next to a test, so it is done once per suite. The last argument
    // gives this suite's database a name different from the one of Cobranza32.
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(std::vector{Fixture("fillers", "empresa_cfdi.sql"),
                                                               Fixture("ventas", "ventas_pv.sql"),
                                                               Fixture("cfdi32", "ventas32.sql")},
                                                   "ventas32");
    }
    static void TearDownTestSuite() { dbs_.reset(); }
    void SetUp() override { Abre(*dbs_); }
    // Declared here and not in Cfdi32: a static member of the base class would be one object for
    // both suites, and the sales and receivables databases would replace each other.
    static inline std::unique_ptr<test::FbDatabases> dbs_;
};

// Same arrangement as Ventas32 with the receivables scripts. It keeps its own static database, so
// either suite can run alone or in any order.
class Cobranza32 : public Cfdi32 {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(std::vector{Fixture("fillers", "empresa_cfdi.sql"),
                                                               Fixture("fillers", "empresa_cobranza.sql"),
                                                               Fixture("cfdi32", "cobranza32.sql")},
                                                   "cobranza32");
    }
    static void TearDownTestSuite() { dbs_.reset(); }
    void SetUp() override { Abre(*dbs_); }
    static inline std::unique_ptr<test::FbDatabases> dbs_;
};

// Names a document by its system key, "VE", "PV" or "CC", and its id. The id alone is not enough,
// because each system is looked up with a filler of its own.
struct Caso {
    const char* Sistema;
    int Id;
};

// Runs the full check on sales and point-of-sale documents, among them the returns 1002 and 2005
// and the foreign-currency document 1003. The amounts are left to TotalsTaxesAndPaymentTexts.
TEST_F(Ventas32, EveryKindValidatesSealsAndMatchesTheStylesheet) {
    test::TempDir dir("cfdi32ve");
    for (const Caso& c : {Caso{"VE", 1001}, Caso{"VE", 1002}, Caso{"VE", 1003}, Caso{"PV", 2001}, Caso{"PV", 2005},
                          Caso{"PV", 2006}}) {
        SCOPED_TRACE(std::string(c.Sistema) + " " + std::to_string(c.Id));
        // Declared before the macro so that the document outlives the assertion's own block. If
        // Genera throws, the assertion ends the test and the null pointer is never dereferenced
        // below.
        std::unique_ptr<TbrlCFD> cfd;
        ASSERT_NO_THROW(cfd = Genera(c.Sistema, c.Id));
        Verifica(*cfd, dir / (std::string(c.Sistema) + std::to_string(c.Id) + ".xml"));
    }
}

// The receivables counterpart, with charges, credits and collections. Documents 13 and 17 are
// checked only here; the totals table below has no row for them.
TEST_F(Cobranza32, EveryKindValidatesSealsAndMatchesTheStylesheet) {
    test::TempDir dir("cfdi32cc");
    for (int id : {11, 12, 13, 16, 17, 140, 141}) {
        SCOPED_TRACE(id);
        std::unique_ptr<TbrlCFD> cfd;
        ASSERT_NO_THROW(cfd = Genera("CC", id));
        Verifica(*cfd, dir / ("cc" + std::to_string(id) + ".xml"));
    }
}

// Expected texts exactly as they stand in the XML, so "50.00" and "50" differ. An empty string is
// expected where the document has no discount or no withheld tax. Importe1 is the amount of the
// first concept.
struct Totales {
    Caso Doc;
    const char *Tipo, *SubTotal, *Descuento, *Total, *FormaDePago, *MetodoDePago, *Trasladados, *Retenidos;
    int Conceptos;
    const char* Importe1;
};

// Compares a generated document with one row of a table. It reads the XML and not the objects
// behind it, so the formatting of the amounts is tested too.
void RevisaTotales(const std::string& xml, const Totales& t) {
    EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "tipoDeComprobante"), t.Tipo);
    EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "subTotal"), t.SubTotal);
    EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "descuento"), t.Descuento);
    EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "total"), t.Total);
    EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "formaDePago"), t.FormaDePago);
    EXPECT_EQ(AtributoXml(xml, "cfdi:Comprobante", "metodoDePago"), t.MetodoDePago);
    EXPECT_EQ(AtributoXml(xml, "cfdi:Impuestos", "totalImpuestosTrasladados"), t.Trasladados);
    EXPECT_EQ(AtributoXml(xml, "cfdi:Impuestos", "totalImpuestosRetenidos"), t.Retenidos);
    // AtributoXml answers "-" when there is no such occurrence of the element, which ends the
    // count. With three concepts, indexes 0, 1 and 2 answer an amount and index 3 stops the loop
    // with n at 3.
    int n = 0;
    while (AtributoXml(xml, "cfdi:Concepto", "importe", n) != "-") ++n;
    EXPECT_EQ(n, t.Conceptos);
    EXPECT_EQ(AtributoXml(xml, "cfdi:Concepto", "importe"), t.Importe1);
}

TEST_F(Ventas32, TotalsTaxesAndPaymentTexts) {
    // In these rows the total is the subtotal less the discount, plus transferred and less
    // withheld taxes. For sale 1001: 723.45 - 50.00 + 107.76 - 93.00 = 688.21. In 2006 the tax of
    // 9.84 is 16% of 61.50, which is 96.50 without the first concept of 35.00. A new row should
    // add up in the same way.
    const Totales tabla[] = {
        // Three due dates; freight is a concept of its own; the discount stays apart.
        {{"VE", 1001}, "ingreso", "723.45", "50.00", "688.21", "Pago en parcialidades", "03", "107.76", "93.00", 3,
         "123.45"},
        // A return leaves out the line of quantity 0.
        {{"VE", 1002}, "egreso", "24.69", "", "28.64", "Pago en una sola exhibición", "No aplica", "3.95", "", 1,
         "24.69"},
        // IEPS folded into the price of a customer not subject to it: no IEPS transfer.
        {{"VE", 1003}, "ingreso", "32.41", "", "37.59", "Pago en una sola exhibición", "No aplica", "5.18", "", 1,
         "32.41"},
        {{"PV", 2006}, "ingreso", "96.50", "", "106.34", "Pago en una sola exhibición", "01", "9.84", "", 2, "35.00"},
        {{"PV", 2005}, "egreso", "60.00", "", "69.60", "Pago en una sola exhibición", "No aplica", "9.60", "", 1,
         "60.00"},
    };
    for (const Totales& t : tabla) {
        SCOPED_TRACE(std::string(t.Doc.Sistema) + " " + std::to_string(t.Doc.Id));
        RevisaTotales(Genera(t.Doc.Sistema, t.Doc.Id)->GetXMLAsString(), t);
    }
    std::unique_ptr<TbrlCFD> f = Genera("VE", 1001);
    // A reference into the document held by f, so f has to stay alive for as long as c is used.
    const TbrlCompSat& c = *f->CompSat();
    EXPECT_EQ(c.Serie() + "|" + c.Folio() + "|" + c.Fecha(), "FA|101|2026-01-20T10:15:00");
    EXPECT_EQ(c.CondicionesDePago(), "Contado");
    EXPECT_EQ(c.Moneda() + " " + c.TipoCambio(), "MXN 1.00");
    EXPECT_EQ(c.LugarExpedicion(), "Villahermosa, Tabasco");
    EXPECT_EQ(c.Receptor().Nombre(), "Carlos Ortiz");
    EXPECT_EQ(c.Receptor().Domicilio().Calle() + "|" + c.Receptor().Domicilio().Municipio() + "|" +
                  c.Receptor().Domicilio().CodigoPostal(),
              "Av. Gregorio Méndez|Villahermosa|86035");
    // The main place of issue leaves ExpedidoEn empty; the branch of return 1002 fills it.
    EXPECT_EQ(c.Emisor().ExpedidoEn().Calle(), "");
    EXPECT_EQ(Genera("VE", 1002)->CompSat()->Emisor().ExpedidoEn().Calle(), "Calle Zaragoza");
    // A document in foreign currency carries its own exchange rate, unlike the "1.00" of the peso
    // document above.
    EXPECT_EQ(Genera("VE", 1003)->CompSat()->Moneda() + " " + Genera("VE", 1003)->CompSat()->TipoCambio(), "USD 17.25");
    // Every recorded payment form: its fiscal key, or its name when it has none.
    Cambia("INSERT INTO FORMAS_COBRO_CC (FORMA_COBRO_CC_ID, NOMBRE, CLAVE_FISCAL) VALUES (7, 'Vales', NULL)");
    // This form has a fiscal key, unlike the one before it, so the two rows cover both ways of
    // naming a form.
    Cambia("INSERT INTO FORMAS_COBRO_CC (FORMA_COBRO_CC_ID, NOMBRE, CLAVE_FISCAL) VALUES (8, 'Cheque', '02')");
    Cambia("INSERT INTO FORMAS_COBRO_DOCTOS (NOM_TABLA_DOCTOS, DOCTO_ID, FORMA_COBRO_ID, CLAVE_SIS_FORMA_COB, IMPORTE) "
           "VALUES ('DOCTOS_VE', 1001, 7, 'CC', 100)");
    Cambia("INSERT INTO FORMAS_COBRO_DOCTOS (NOM_TABLA_DOCTOS, DOCTO_ID, FORMA_COBRO_ID, CLAVE_SIS_FORMA_COB, IMPORTE) "
           "VALUES ('DOCTOS_VE', 1001, 8, 'CC', 100)");
    // Generated again because f was filled before the inserts and does not follow the database.
    // The fixture's own form gives "03", form 7 has no key and gives its name, and form 8 gives
    // "02", joined by commas.
    std::unique_ptr<TbrlCFD> formas = Genera("VE", 1001);
    EXPECT_EQ(formas->CompSat()->MetodoDePago(), "03,Vales,02");
    // None of the three forms brings an account number into the document.
    EXPECT_EQ(formas->CompSat()->NumCtaPago(), "");
    // A consignee address names its consignee.
    Cambia("UPDATE DIRS_CLIENTES SET ES_DIR_PPAL = 'N', NOMBRE_CONSIG = 'Bodega Norte' WHERE DIR_CLI_ID = 1");
    // The change made above is seen because Genera reads through the same transaction. The
    // receiver was "Carlos Ortiz" before it.
    EXPECT_EQ(Genera("VE", 1001)->CompSat()->Receptor().Nombre(), "Bodega Norte");
}

TEST_F(Ventas32, AdvancesCustomsAndPasses) {
    // The name of this concept opens the description of the advance's line, checked further down.
    // Document 77 links the two: the advance rows refer to it in DOCTO_CC_ID_ANT.
    Cambia("INSERT INTO CONCEPTOS_CC (CONCEPTO_CC_ID, NOMBRE, NOMBRE_ABREV) VALUES (9, 'Anticipo de clientes', 'Anticipo')");
    Cambia("INSERT INTO DOCTOS_CC (DOCTO_CC_ID, CONCEPTO_CC_ID) VALUES (77, 9)");
    TbrlMemTable t;
    // The records below are positional, so their values must follow the order of these
    // definitions. A field added in the middle means changing both AppendRecord calls.
    t.AddFieldDef("SELECCIONADO", memtable::FieldType::Boolean);
    t.AddFieldDef("TIENE_IMPUESTO", memtable::FieldType::Boolean);
    t.AddFieldDef("DOCTO_CC_ID_ANT", memtable::FieldType::Integer);
    t.AddFieldDef("REFERENCIA", memtable::FieldType::String, 20);
    t.AddFieldDef("FOLIO", memtable::FieldType::String, 9);
    t.AddFieldDef("FECHA", memtable::FieldType::DateTime);
    t.AddFieldDef("IMPORTE_APLICADO", memtable::FieldType::Float);
    t.AddFieldDef("PCTJE_IMPUESTO", memtable::FieldType::String, 20);
    t.AddFieldDef("IMPUESTO_APLICADO", memtable::FieldType::Float);
    t.Open();
    const TDateTime fecha = *TDateTime::ParseDate("15/01/2026");
    using memtable::Value;
    // The rate "16.00" is the document's rate 16; the row without tax is left out.
    t.AppendRecord({Value(true), Value(true), Value(77), Value(std::string("A-1")), Value(std::string("AN0000077")),
                    Value(fecha), Value(100.0), Value(std::string("16.00")), Value(16.0)});
    // Selected like the first row but with no tax. If it were taken, the subtotal would fall by
    // another 50.00 and there would be a fifth concept.
    t.AppendRecord({Value(true), Value(false), Value(77), Value(std::string("A-2")), Value(std::string("AN0000078")),
                    Value(fecha), Value(50.0), Value(std::string("0")), Value(0.0)});
    std::unique_ptr<TbrlCFD> cfd = Genera("VE", 1001, &t);
    const std::string xml = cfd->GetXMLAsString();
    EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
    // The advance of 100.00 with tax 16.00 lowers both bases: the subtotal goes from 723.45 to
    // 623.45 and the transferred tax from 107.76 to 91.76. Discount and withheld tax stay, so the
    // total is 623.45 - 50.00 + 91.76 - 93.00 = 572.21.
    RevisaTotales(xml, {{"VE", 1001}, "ingreso", "623.45", "50.00", "572.21", "Pago en parcialidades", "03", "91.76",
                        "93.00", 4, "123.45"});
    // Index 3 is the fourth concept: the advance comes after the three of the sale, as a line with
    // a negative amount.
    EXPECT_EQ(AtributoXml(xml, "cfdi:Concepto", "importe", 3), "-100.00");
    EXPECT_EQ(AtributoXml(xml, "cfdi:Concepto", "unidad", 3), "No aplica");
    // Concept name, reference, folio and date. The folio loses its padding zeros: "AN0000077"
    // becomes "AN77".
    EXPECT_EQ(AtributoXml(xml, "cfdi:Concepto", "descripcion", 3), "Anticipo de clientes A-1 AN77 15/01/2026");
    // The tax line itself is lowered, not just the sum in cfdi:Impuestos.
    EXPECT_EQ(AtributoXml(xml, "cfdi:Traslado", "importe"), "91.76");
    // A return ignores the advances.
    RevisaTotales(Genera("VE", 1002, &t)->GetXMLAsString(),
                  {{"VE", 1002}, "egreso", "24.69", "", "28.64", "Pago en una sola exhibición", "No aplica", "3.95", "",
                   1, "24.69"});

    // Customs data of an imported article come in the final pass.
    Cambia("UPDATE ARTICULOS SET ES_IMPORTADO = 'S' WHERE ARTICULO_ID = 1");
    Cambia("INSERT INTO PEDIMENTOS_RENGLONES VALUES (1, 'VE', 10011, '253931735000123', '2025-03-01', 'Veracruz')");
    // Built by hand because Genera runs both passes in a row, and the state between them is what
    // matters here.
    auto dos = std::make_unique<TbrlCFD>();
    dos->SetCertificado(&FCert);
    dos->SetVersionEsquema("3.2");
    dos->SetFillerSis("VE", &FTr, "3.2");
    dos->FillFromDoc(1001, 0, 0);
    // The first pass sets neither series nor customs data.
    EXPECT_EQ(dos->CompSat()->Serie(), "");
    EXPECT_EQ(dos->CompSat()->Conceptos().Get(0).InformacionAduanera().Count(), 0);
    // Kept to show that the second pass does not add the lines again: a filler that appended
    // concepts twice would change the subtotal.
    const std::string subtotal = dos->CompSat()->SubTotal();
    dos->FillFromDoc(1001, 1, 1);
    EXPECT_EQ(dos->CompSat()->Serie(), "FA");
    EXPECT_EQ(dos->CompSat()->SubTotal(), subtotal);
    const std::string conAduana = dos->GetXMLAsString();
    EXPECT_EQ(test::ValidaEsquemasSat(conAduana), "");
    EXPECT_EQ(AtributoXml(conAduana, "cfdi:InformacionAduanera", "numero"), "253931735000123");
    EXPECT_EQ(AtributoXml(conAduana, "cfdi:InformacionAduanera", "fecha"), "2025-03-01");
    EXPECT_EQ(AtributoXml(conAduana, "cfdi:InformacionAduanera", "aduana"), "Veracruz");
}

// A local tax of the document goes into the local-taxes complement, which the 3.2
// stylesheet takes into the original string.
TEST_F(Ventas32, LocalTaxesComplement) {
    // The tax needs its type, its own row and an amount per document. Type 9 is the one created
    // here for local taxes, and tax 9 belongs to it.
    Cambia("INSERT INTO TIPOS_IMPUESTOS VALUES (9, 'Impuestos locales', 'I', NULL)");
    Cambia("INSERT INTO IMPUESTOS (IMPUESTO_ID, NOMBRE, TIPO_IMPTO_ID, PCTJE_IMPUESTO, TIPO_CALC) VALUES (9, 'ISH', 9, 3, 'P')");
    // The base is the subtotal less the discount, 723.45 - 50.00 = 673.45, and 3% of it is
    // 20.2035. The document must show it rounded to two decimals, "20.20". The point-of-sale row
    // is 3% of 100, which shows that "3.00" keeps its decimals.
    Cambia("INSERT INTO IMPUESTOS_DOCTOS_VE VALUES (99, 1001, 9, 673.45, 0, 3, 20.2035, 0, 0)");
    Cambia("INSERT INTO IMPUESTOS_DOCTOS_PV VALUES (99, 2001, 9, 100, 0, 3, 3, 0, 0)");
    test::TempDir dir("cfdi32loc");
    for (const Caso& c : {Caso{"VE", 1001}, Caso{"PV", 2001}}) {
        SCOPED_TRACE(c.Sistema);
        std::unique_ptr<TbrlCFD> cfd = Genera(c.Sistema, c.Id);
        const std::string xml = cfd->GetXMLAsString();
        EXPECT_EQ(AtributoXml(xml, "implocal:TrasladosLocales", "ImpLocTrasladado"), "ISH");
        EXPECT_EQ(AtributoXml(xml, "implocal:TrasladosLocales", "Importe"), c.Id == 1001 ? "20.20" : "3.00");
        // The local tax is not a federal transfer.
        EXPECT_EQ(AtributoXml(xml, "cfdi:Traslado", "impuesto", 1), "-");
        // The complement has to pass the schema and be part of the sealed string, so the complete
        // check is repeated with it in place.
        Verifica(*cfd, dir / (std::string(c.Sistema) + ".xml"));
    }
}

TEST_F(Cobranza32, TotalsPartialCollectionsAndTaxesInTheName) {
    // The same sum holds here. For charge 16: 10000.00 + 1600.00 - 2066.67 = 9533.33. Collection
    // 140 is worked backwards: the 1160.00 received splits into 1000.00 for the concept and 160.00
    // of tax at 16%. In 141 the whole 80.00 is tax, so the concept stays at 0.00 and the total
    // equals the tax.
    const Totales tabla[] = {
        {{"CC", 11}, "ingreso", "2000.00", "", "2320.00", "Pago en parcialidades", "No aplica", "320.00", "", 1,
         "2000.00"},
        // A credit names the charge it settles.
        {{"CC", 12}, "egreso", "1000.00", "", "1160.00", "Pago en una sola exhibición", "No aplica", "160.00", "", 1,
         "1000.00"},
        {{"CC", 16}, "ingreso", "10000.00", "", "9533.33", "Pago en una sola exhibición", "No aplica", "1600.00",
         "2066.67", 1, "10000.00"},
        // The second instalment of charge 11: the concept is the collection net of its tax.
        {{"CC", 140}, "ingreso", "1000.00", "", "1160.00", "Parcialidad No. 2", "No aplica", "160.00", "", 1,
         "1000.00"},
        // "&IVA 16%" in the concept's name: a concept of 0 and the line as IVA.
        {{"CC", 141}, "ingreso", "0.00", "", "80.00", "Pago en una sola exhibición", "No aplica", "80.00", "", 1,
         "0.00"},
    };
    for (const Totales& t : tabla) {
        SCOPED_TRACE(t.Doc.Id);
        RevisaTotales(Genera("CC", t.Doc.Id)->GetXMLAsString(), t);
    }
    const std::string credito = Genera("CC", 12)->GetXMLAsString();
    EXPECT_EQ(AtributoXml(credito, "cfdi:Concepto", "descripcion"), "Aplicación de Factura FA11 10/ene/2026");
    std::unique_ptr<TbrlCFD> p = Genera("CC", 140);
    const TbrlCompSat& c = *p->CompSat();
    // The four fields that follow tie an instalment to the document it pays, charge 11. This first
    // one is the charge's fiscal identifier; without it the collection is refused, as
    // ErrorMessages shows.
    EXPECT_EQ(c.FolioFiscalOrig(), "A1B2C3D4-0011-4000-8000-000000000011");
    EXPECT_EQ(c.SerieFolioFiscalOrig(), "");
    // The total of charge 11, tax included, and not the 1160.00 of this instalment.
    EXPECT_EQ(c.MontoFolioFiscalOrig(), "2320.00");
    // The charge's date, the same day that the description below writes as "10/ene/2026".
    EXPECT_EQ(c.FechaFolioFiscalOrig(), "2026-01-10T00:00:00");
    EXPECT_EQ(c.Conceptos().Get(0).Descripcion(), "Cobro de Factura FA11 10/ene/2026 Parcialidad No. 2: $1,160.00");
    EXPECT_EQ(c.Receptor().Rfc(), "GOMJ800101AB1");
    const std::string renta = Genera("CC", 141)->GetXMLAsString();
    EXPECT_EQ(AtributoXml(renta, "cfdi:Traslado", "tasa"), "16.00");
    // The description is free of the "&IVA 16%" mark, which serves to find the tax and its rate
    // and is not meant for the customer.
    EXPECT_EQ(AtributoXml(renta, "cfdi:Concepto", "descripcion"), "IVA de la renta de enero");
}

// Checks the parser of the tax mark without a database. ImpuestoEnNombre returns the tax in
// capitals and gives the rate through its second argument.
TEST(Cfdi32Nombre, TaxStatedInTheConceptName) {
    struct Caso {
        const char* Nombre;
        const char* Impuesto;
        double Tasa;
        const char* Error;
    };
    const char* kSinTasa = "La tasa del impuesto no ha sido indicada en el nombre del concepto o está incorrecta.";
    // The mark is known as "&IVA" or "&Iva", and likewise for IEPS, but "&iva" counts as plain
    // text and gives no tax. Text after the percent sign is allowed, as in "8.5% mensual". Once
    // the mark is recognised, a missing or unreadable rate is an error and not a rate of 0.
    const Caso tabla[] = {
        {"Renta &IVA 16%", "IVA", 16, ""},
        {"Renta &Iva 8.5% mensual", "IVA", 8.5, ""},
        {"Tabaco &IEPS 160%", "IEPS", 160, ""},
        {"Tabaco &Ieps 30%", "IEPS", 30, ""},
        {"Servicios", "", 0, ""},
        {"Renta &iva 16%", "", 0, ""},
        {"Renta &IVA %", "", 0, kSinTasa},
        {"Renta &IVA", "", 0, kSinTasa},
        {"Renta &IVA dieciseis%", "", 0, kSinTasa},
        {"Renta &IVA 100000000000000%", "", 0,
         "La tasa del impuesto indicada en el nombre del concepto está fuera del rango permitido."},
    };
    for (const Caso& c : tabla) {
        SCOPED_TRACE(c.Nombre);
        // Starts at a value that no row expects, so the rows without a tax prove that the function
        // sets the rate to 0 itself.
        double tasa = -1;
        if (*c.Error) {
            // In the failing rows just the message matters; the tax and the rate are not looked
            // at.
            EsperaError([&] { TbrlCfd32FillerCc::ImpuestoEnNombre(c.Nombre, tasa); }, c.Error);
            continue;
        }
        EXPECT_EQ(TbrlCfd32FillerCc::ImpuestoEnNombre(c.Nombre, tasa), c.Impuesto);
        EXPECT_DOUBLE_EQ(tasa, c.Tasa);
    }
}

// A document that must fail, the SQL that spoils it and the message it must give. An empty Cambio
// means that the fixture's document fails as it stands.
struct Error {
    const char* Sistema;
    int Id;
    const char* Cambio;
    const char* Mensaje;
};
// Shared by both ErrorMessages tests: a missing city, street or postal code gives the same text in
// sales, point of sale and receivables.
const char* kDomicilio =
    "El domicilio del cliente no ha sido indicado o está incompleto.\r\nIndíquelo en el catálogo de clientes.";

// Covers missing documents, bad master data and the line-level checks. The two blanks used as a
// postal code show that a blank value counts as missing.
TEST_F(Ventas32, ErrorMessages) {
    const Error tabla[] = {
        {"VE", 9999, "", "Error en TbrlCfdFillerVe: No existe el documento de ventas."},
        {"PV", 9999, "", "Error en TbrlCfdFillerPv: No existe el documento de punto de venta."},
        {"VE", 1005, "", "Error en TbrlCfdFiller: No existe la moneda."},
        {"VE", 1004, "", "Error en TbrlCfdFiller, RFC del cliente incorrecto: NO-ES-RFC"},
        {"VE", 1001, "UPDATE DIRS_CLIENTES SET CIUDAD_ID = NULL WHERE DIR_CLI_ID = 1", kDomicilio},
        {"VE", 1001, "UPDATE DIRS_CLIENTES SET CODIGO_POSTAL = '  ' WHERE DIR_CLI_ID = 1", kDomicilio},
        {"PV", 2001, "UPDATE DIRS_CLIENTES SET NOMBRE_CALLE = NULL WHERE DIR_CLI_ID = 1", kDomicilio},
        {"VE", 1001, "UPDATE ARTICULOS SET UNIDAD_VENTA = NULL WHERE ARTICULO_ID = 1",
         "La unidad de medida del artículo no ha sido indicada.\r\nArtículo: Tornillo 1/4\r\nIndíquela en el catálogo de "
         "artículos."},
        {"VE", 1001, "DELETE FROM ARTICULOS WHERE ARTICULO_ID = 4", "Error en TbrlCfdFiller: No existe el artículo."},
        // The IEPS difference cannot be spread over a quantity of zero.
        {"VE", 1003, "UPDATE DOCTOS_VE_DET SET UNIDADES = 0 WHERE DOCTO_VE_DET_ID = 10031",
         "Error en TbrlCfdFillerVe: No se puede repartir la diferencia del IEPS en una partida de cantidad cero "
         "(artículo REF)."},
    };
    for (const Error& e : tabla) {
        SCOPED_TRACE(std::string(e.Sistema) + " " + std::to_string(e.Id) + " " + e.Cambio);
        if (*e.Cambio) Cambia(e.Cambio);
        EsperaError([&] { Genera(e.Sistema, e.Id); }, e.Mensaje);
        // Without this the changes would pile up. The row that clears the city would still be in
        // force for the postal-code row, which would then get the expected message for the wrong
        // reason.
        Reinicia();
    }
}

TEST_F(Cobranza32, ErrorMessages) {
    // Collection 140 depends on charge 11, so clearing the identifier of 11 makes 140 fail. The
    // row for 141 takes the rate out of its concept's name, which reaches the parser error through
    // a whole document.
    const Error tabla[] = {
        {"CC", 9999, "", "Error en TbrlCfdFillerCc: No existe el documento de Cuentas por cobrar."},
        {"CC", 140, "UPDATE USOS_FOLIOS_FISCALES SET UUID = NULL WHERE SISTEMA = 'CC' AND DOCTO_ID = 11",
         "El cargo que está acreditando es un CFDI y aún no está certificado."},
        {"CC", 141, "UPDATE CONCEPTOS_CC SET NOMBRE = 'Renta &IVA %' WHERE CONCEPTO_CC_ID = 60",
         "La tasa del impuesto no ha sido indicada en el nombre del concepto o está incorrecta."},
        {"CC", 11, "UPDATE DIRS_CLIENTES SET CIUDAD_ID = NULL WHERE DIR_CLI_ID = 1", kDomicilio},
        {"CC", 11, "UPDATE CLIENTES SET MONEDA_ID = 99 WHERE CLIENTE_ID = 1", "Error en TbrlCfdFiller: No existe la moneda."},
        {"CC", 11, "UPDATE DIRS_CLIENTES SET RFC_CURP = 'NO-ES-RFC' WHERE DIR_CLI_ID = 1",
         "Error en TbrlCfdFiller, RFC del cliente incorrecto: NO-ES-RFC"},
    };
    for (const Error& e : tabla) {
        SCOPED_TRACE(std::to_string(e.Id) + " " + e.Cambio);
        if (*e.Cambio) Cambia(e.Cambio);
        EsperaError([&] { Genera(e.Sistema, e.Id); }, e.Mensaje);
        Reinicia();
    }
}

TEST(Cfdi32Fabrica, RowsOfSalesPointOfSaleAndReceivables) {
    EXPECT_NE(dynamic_cast<TbrlCfd32FillerVe*>(TbrlCfdFillerFactory::CreateInstance("VE", "3.2").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlCfd32FillerPv*>(TbrlCfdFillerFactory::CreateInstance("PV", "3.2").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlCfd32FillerCc*>(TbrlCfdFillerFactory::CreateInstance("CC", "3.2").get()), nullptr);
    EXPECT_EQ(dynamic_cast<TbrlCfd32Filler*>(TbrlCfdFillerFactory::CreateInstance("VE", "4.0").get()), nullptr);
    // The system keys are case sensitive, and an unknown key gives a null pointer instead of an
    // exception, so callers have to check the result.
    for (const char* s : {"ve", "pv", "cc"}) EXPECT_EQ(TbrlCfdFillerFactory::CreateInstance(s, "3.2"), nullptr) << s;
    // Transfers have no 3.2 filler of their own: the 4.0 one serves.
    EXPECT_NE(dynamic_cast<TbrlCfdFillerTr*>(TbrlCfdFillerFactory::CreateInstance("TR", "3.2").get()), nullptr);
}

// Runs the command as a separate process with database, system, id, version, certificate and key
// as arguments, so the version has to make its way from the command line to the filler.
TEST_F(Ventas32, CfdiFillToolTakesVersion32) {
    test::TempDir dir("cfdifill32");
    fs::path pw = dir / "pw";
    std::ofstream(pw) << "12345678a\n";
    // Ends the transaction that SetUp left the test with, as from here on the command opens the
    // database by itself and FTr is not used again.
    FTr.Rollback();
    for (auto [s, id] : {std::pair{"VE", "1001"}, {"PV", "2006"}}) {
        Resultado r = Ejecuta({BRL_CFDI_FILL, "--password-file", pw.string(), dbs_->Company().string(), s, id, "3.2",
                               Csd("EKU9003173C9.cer").string(), Csd("EKU9003173C9.key").string()});
        // Standard output is the document itself, so the checks below make sense only after an
        // exit code of 0.
        ASSERT_EQ(r.Codigo, 0) << r.Errores;
        EXPECT_EQ(AtributoXml(r.Salida, "cfdi:Comprobante", "version"), "3.2") << s;
        EXPECT_EQ(test::ValidaEsquemasSat(r.Salida), "") << s;
    }
}

// Repeats the run for receivables with the second instalment, because its "Parcialidad No. 2" is
// worked out from the collection and shows that the command goes through the receivables filler.
TEST_F(Cobranza32, CfdiFillToolTakesVersion32) {
    test::TempDir dir("cfdifill32cc");
    fs::path pw = dir / "pw";
    std::ofstream(pw) << "12345678a\n";
    FTr.Rollback();
    Resultado r = Ejecuta({BRL_CFDI_FILL, "--password-file", pw.string(), dbs_->Company().string(), "CC", "140", "3.2",
                           Csd("EKU9003173C9.cer").string(), Csd("EKU9003173C9.key").string()});
    ASSERT_EQ(r.Codigo, 0) << r.Errores;
    EXPECT_EQ(AtributoXml(r.Salida, "cfdi:Comprobante", "formaDePago"), "Parcialidad No. 2");
    EXPECT_EQ(test::ValidaEsquemasSat(r.Salida), "");
}

}  // namespace
}  // namespace brl
