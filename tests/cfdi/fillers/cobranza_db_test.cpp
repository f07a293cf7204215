// Receivables and payment-receipt CFDIs of versions 4.0 and 3.3 from a fixture company:
// the authority's schemas, the seal, the original string against the authority's
// stylesheet; the payments complement's payments, equivalences, taxes and totals; the
// first-line rounding of the document taxes; the relations of credits and advances;
// the factory rows and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../documents/cfdi_test_util.h"
#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/ExportadorCfdBrl.h"
#include "cfdi/fillers/CfdBrl.h"
#include "cfdi/fillers/CfdFillerCcBrl.h"
#include "cfdi/fillers/CfdFillerFactoryBrl.h"
#include "cfdi/fillers/CfdFillerRpBrl.h"
#include "cfdi/fillers/ComplSatPagosFillerBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "payroll/MemTableBrl.h"
#include "support/EsquemasSat.h"
#include "support/FbFixture.h"

namespace brl {
namespace {

using namespace cfditest;
namespace fs = std::filesystem;

// Shared ground of the receivables tests. The databases are built once for the suite, while each
// test opens the company afresh through the base class. What a test commits therefore stays for
// the tests after it, so a test that commits a change must take it back itself.
class Cobranza : public EmpresaCfdiTest {
protected:
    // Runs once before the first test of the suite. The base company script comes first in the
    // list, then the two receivables scripts; the document ids used in the tables below come from
    // these databases.
    static void SetUpTestSuite() {
        const fs::path dir = test::SourceDir() / "tests" / "cfdi" / "fillers" / "fixture";
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{dir / "empresa_cfdi.sql", dir / "empresa_cobranza.sql", dir / "cobranza_complementos.sql"}, "cobranza");
    }
    // Releasing the pointer here, and not at program exit, ends the life of the databases with the
    // suite.
    static void TearDownTestSuite() { dbs_.reset(); }

    // The parent of this class supplies the certificate, database and transaction members that the
    // helpers below use, so this call must come before any of them.
    void SetUp() override { AbreEmpresa(dbs_->Company()); }

    // Produces one finished document. The certificate, version and filler must be in place before
    // the first FillFromDoc. The two calls are the two passes of one document, first with 0, 0 and
    // then with 1, 1, and both are needed for a complete XML. Exceptions from any step reach the
    // caller, which the failure test relies on.
    std::unique_ptr<TbrlCFD> Genera(const std::string& sistema, int id, const std::string& version,
                                    TbrlMemTable* anticipos = nullptr) {
        auto cfd = std::make_unique<TbrlCFD>();
        cfd->SetCertificado(&FCert);
        cfd->SetVersionEsquema(version);
        cfd->SetFillerSis(sistema, &FTr, version);
        // The advances go in before the first pass, which is when the filler may need them. The
        // pointer stays owned by the caller, who keeps the table alive during this call.
        if (anticipos) cfd->SetDatasetAnticipos(anticipos);
        cfd->FillFromDoc(id, 0, 0);
        cfd->FillFromDoc(id, 1, 1);
        return cfd;
    }

    // Inline static, so that the suite-wide setup and teardown can reach it without a test object.
    static inline std::unique_ptr<test::FbDatabases> dbs_;
};

// The values of one attribute in every element of that name, in document order.
std::vector<std::string> Atributos(const std::string& xml, const std::string& elemento, const std::string& atributo) {
    std::vector<std::string> r;
    size_t p = 0;
    while ((p = xml.find("<" + elemento, p)) != std::string::npos) {
        // The character after the name decides whether this is the element or just one with the
        // same beginning. Searching pago20:Pago also hits pago20:Pagos, where the next character
        // is "s", and that hit is skipped by moving one character on.
        const char sig = xml[p + elemento.size() + 1];
        if (sig != ' ' && sig != '\r' && sig != '>' && sig != '/') {
            ++p;
            continue;
        }
        // The tag is taken to end at the first ">", so attribute values must not hold that
        // character unescaped.
        size_t fin = xml.find('>', p);
        std::string tag = xml.substr(p, fin - p);
        // The space before the name keeps a longer attribute with the same ending from matching: a
        // search for Total does not stop at SubTotal.
        size_t a = tag.find(" " + atributo + "=\"");
        if (a == std::string::npos) {
            // An element without the attribute still adds an empty text. Position n of the result
            // thus stays element n of the document, and the expected lists can show which payment
            // lacks a value.
            r.emplace_back();
        } else {
            // Skips the space, the name, the equals sign and the opening quote. For Monto that is
            // 5 + 3 = 8 characters, which lands on the first character of the value.
            a += atributo.size() + 3;
            r.push_back(tag.substr(a, tag.find('"', a) - a));
        }
        p = fin;
    }
    return r;
}

// Value in the first such element. Two kinds of absence stay apart: "-" means that there is no
// such element, an empty text that the element is there without the attribute. The expected tables
// below use both.
std::string Atributo(const std::string& xml, const std::string& elemento, const std::string& atributo) {
    std::vector<std::string> v = Atributos(xml, elemento, atributo);
    return v.empty() ? "-" : v.front();
}

// Builds in memory the table of advances that a user would have picked, with each given id marked
// as selected and of the CFDI kind. The columns have to be defined before Open, and AppendRecord
// takes its values in the order of those definitions.
std::unique_ptr<TbrlMemTable> Anticipos(std::initializer_list<int> ids) {
    auto t = std::make_unique<TbrlMemTable>();
    t->AddFieldDef("SELECCIONADO", memtable::FieldType::Boolean);
    t->AddFieldDef("MODALIDAD_FACTURACION", memtable::FieldType::String, 10);
    t->AddFieldDef("DOCTO_CC_ID_ANT", memtable::FieldType::Integer);
    t->Open();
    for (int id : ids) t->AppendRecord({memtable::Value(true), memtable::Value(std::string("CFDI")), memtable::Value(id)});
    return t;
}

// One document to generate and the voucher type expected of it. The test of payments reuses it as
// a key and does not look at the type.
struct Documento {
    const char* Sistema;
    int Id;
    const char* Version;
    const char* Tipo;
};
// Charges give type "I", the applied advance "E", and collections and payment receipts "P". Ids
// 13, 16 and 25 are generated in 4.0 alone here; the other ids come in both versions. A new row
// needs a document in the test databases.
const Documento kDocumentos[] = {
    {"CC", 11, "4.0", "I"}, {"CC", 12, "4.0", "E"}, {"CC", 13, "4.0", "I"}, {"CC", 14, "4.0", "I"},
    {"CC", 16, "4.0", "I"}, {"CC", 20, "4.0", "P"}, {"CC", 25, "4.0", "P"}, {"RP", 30, "4.0", "P"},
    {"RP", 31, "4.0", "P"}, {"CC", 11, "3.3", "I"}, {"CC", 12, "3.3", "E"}, {"CC", 14, "3.3", "I"},
    {"CC", 20, "3.3", "P"}, {"RP", 30, "3.3", "P"}, {"RP", 31, "3.3", "P"},
};

// Three independent checks on the same bytes: the schemas, the seal as judged by a separate
// program, and the original string as the stylesheet builds it. The last one matters because the
// seal is computed over that string, so a wrong but self-consistent string would pass the seal
// check alone.
TEST_F(Cobranza, ValidatesSealsAndMatchesTheStylesheet) {
    test::TempDir dir("cfdicc");
    for (const Documento& d : kDocumentos) {
        SCOPED_TRACE(std::string(d.Sistema) + " " + std::to_string(d.Id) + " " + d.Version);
        std::unique_ptr<TbrlCFD> cfd;
        // A failure here leaves cfd null, so the test must stop and not go on to use it.
        ASSERT_NO_THROW(cfd = Genera(d.Sistema, d.Id, d.Version));
        const std::string xml = cfd->GetXMLAsString();
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        fs::path archivo = dir / (std::string(d.Sistema) + std::to_string(d.Id) + "-" + d.Version + ".xml");
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the programs below read it. Binary mode keeps the line ends exactly as
        // they were generated.
        std::ofstream(archivo, std::ios::binary) << xml;
        Resultado v = Ejecuta({CfdiProbe(), "--verify", archivo.string()});
        EXPECT_EQ(v.Salida, "valid\n") << v.Errores;
        Resultado x = Ejecuta({"xsltproc", HojaCadena(d.Version).string(), archivo.string()});
        // Without a successful run the output is no original string, so the comparison below would
        // only hide the real error.
        ASSERT_EQ(x.Codigo, 0) << x.Errores;
        EXPECT_EQ(cfd->CompSat()->CadenaOriginal(), x.Salida);
        EXPECT_EQ(cfd->CompSat()->TipoDeComprobante(), d.Tipo);
    }
}

TEST_F(Cobranza, PaymentsTotalsAndTaxes) {
    struct Caso {
        Documento Doc;
        // One entry per payment or related document, in document order, so the lengths are checked
        // together with the values. The single texts after them belong to the totals node, of
        // which a document has one.
        std::vector<std::string> Montos, Monedas, TiposCambio, Equivalencias, Parcialidades, SaldosAnt, Pagados,
            BasesP, ImportesP;
        const char *MontoTotal, *Base16, *Iva16, *RetIva, *RetIsr;
    };
    // In receipt 30 the 58.00 dollars pay 1015.50 pesos, so the equivalence is 1015.50 / 58 =
    // 17.5086206897 and not the rate 17.50. The totals use the rate: 58 × 17.50 + 2030.00 =
    // 3045.00, base 50 × 17.50 + 1750.00 = 2625.00, tax 8 × 17.50 + 280.00 = 420.00. In collection
    // 25 the amount is 1000.00 + 160.00 - 106.67 - 100.00 = 953.33, paid against a balance of
    // 9533.33.
    const Caso casos[] = {
        // One collection in pesos of a charge reduced by the advance applied before.
        {{"CC", 20, "4.0", "P"}, {"1160.00"}, {"MXN"}, {"1"}, {"1"}, {"1"}, {"1160.00"}, {"1160.00"},
         {"1000.00"}, {"160.00"}, "1160.00", "1000.00", "160.00", "", ""},
        // Dollars paying a peso charge (earlier that day), then pesos paying a dollar
        // charge: the dollar payment's equivalence is recomputed from its applied amount
        // and its taxes converted with it; the totals convert each payment at its rate.
        {{"RP", 30, "4.0", "P"},
         {"58.00", "2030.00"},
         {"USD", "MXN"},
         {"17.50", "1"},
         {"17.5086206897", "0.0571428571"},
         {"1", "1"},
         {"1015.50", "116.00"},
         {"1015.50", "116.00"},
         {"50.00", "1750.00"},
         {"8.00", "280.00"},
         "3045.00", "2625.00", "420.00", "", ""},
        // Withholdings; the amount comes from the lines when the collection has none.
        {{"CC", 25, "4.0", "P"}, {"953.33"}, {"MXN"}, {"1"}, {"1"}, {"1"}, {"9533.33"}, {"953.33"},
         {"1000.00"}, {"160.00"}, "953.33", "1000.00", "160.00", "106.67", "100.00"},
        // Payments 1.0: the rate of a foreign payment and of a foreign related document
        // (six decimals), no taxes and no totals.
        {{"RP", 30, "3.3", "P"},
         {"58.00", "2030.00"},
         {"USD", "MXN"},
         {"17.50", ""},
         {"17.508621", "0.057143"},
         {"1", "1"},
         {"1015.50", "116.00"},
         {"1015.50", "116.00"},
         {},
         {},
         "-", "-", "-", "-", "-"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.Doc.Sistema) + " " + std::to_string(c.Doc.Id) + " " + c.Doc.Version);
        const std::string xml = Genera(c.Doc.Sistema, c.Doc.Id, c.Doc.Version)->GetXMLAsString();
        // The version decides both the prefix of the payment nodes and the name of the equivalence
        // attribute. The lists of expected values can then be compared by the same lines for both
        // versions.
        const bool v2 = std::string(c.Doc.Version) == "4.0";
        const std::string p = v2 ? "pago20:" : "pago10:";
        EXPECT_EQ(Atributos(xml, p + "Pago", "Monto"), c.Montos);
        EXPECT_EQ(Atributos(xml, p + "Pago", "MonedaP"), c.Monedas);
        EXPECT_EQ(Atributos(xml, p + "Pago", "TipoCambioP"), c.TiposCambio);
        EXPECT_EQ(Atributos(xml, p + "DoctoRelacionado", v2 ? "EquivalenciaDR" : "TipoCambioDR"),
                  c.Equivalencias);
        EXPECT_EQ(Atributos(xml, p + "DoctoRelacionado", "NumParcialidad"), c.Parcialidades);
        EXPECT_EQ(Atributos(xml, p + "DoctoRelacionado", "ImpSaldoAnt"), c.SaldosAnt);
        EXPECT_EQ(Atributos(xml, p + "DoctoRelacionado", "ImpPagado"), c.Pagados);
        // The prefix is fixed on purpose: the older complement has no such nodes, so its rows
        // expect empty lists here.
        EXPECT_EQ(Atributos(xml, "pago20:TrasladoP", "BaseP"), c.BasesP);
        EXPECT_EQ(Atributos(xml, "pago20:TrasladoP", "ImporteP"), c.ImportesP);
        // For the older complement the totals node is missing, hence "-" in its row. In the 4.0
        // rows an empty text for a withholding means that the node exists and leaves that total
        // out.
        EXPECT_EQ(Atributo(xml, "pago20:Totales", "MontoTotalPagos"), c.MontoTotal);
        EXPECT_EQ(Atributo(xml, "pago20:Totales", "TotalTrasladosBaseIVA16"), c.Base16);
        EXPECT_EQ(Atributo(xml, "pago20:Totales", "TotalTrasladosImpuestoIVA16"), c.Iva16);
        EXPECT_EQ(Atributo(xml, "pago20:Totales", "TotalRetencionesIVA"), c.RetIva);
        EXPECT_EQ(Atributo(xml, "pago20:Totales", "TotalRetencionesISR"), c.RetIsr);
    }
}

TEST_F(Cobranza, DocumentTaxesAddUpWithTheRemainderOnTheFirstLine) {
    struct Caso {
        int Id;
        const char* Version;
        // The expected line values, without the entry of the document as a whole, which is held in
        // the single texts below.
        std::vector<std::string> ImportesLineas, BasesLineas;
        const char *Base, *Trasladados, *Retenidos, *SubTotal, *Total;
    };
    // In charge 16 the total takes off the withholdings: 10000.00 + 1600.00 - 2066.67 = 9533.33. A
    // "-" stands for a value that the version or the document does not have, and the checks below
    // translate it.
    const Caso casos[] = {
        // 53.3328 + 53.3328 + 53.3344 = 160.00: the lines written to the cent give 159.99.
        {14, "4.0", {"53.34", "53.33", "53.33"}, {"333.33", "333.33", "333.34"}, "1000.00", "160.00", "-", "1000.00",
         "1160.00"},
        {14, "3.3", {"53.34", "53.33", "53.33"}, {"333.33", "333.33", "333.34"}, "-", "160.00", "-", "1000.00",
         "1160.00"},
        {16, "4.0", {"1600.00"}, {"10000.00"}, "10000.00", "1600.00", "2066.67", "10000.00", "9533.33"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.Id) + " " + c.Version);
        const std::string xml = Genera("CC", c.Id, c.Version)->GetXMLAsString();
        // The search finds the taxes of the concepts first and the tax of the whole document last,
        // so the last entry is set apart from the others below.
        std::vector<std::string> importes = Atributos(xml, "cfdi:Traslado", "Importe");
        std::vector<std::string> bases = Atributos(xml, "cfdi:Traslado", "Base");
        // The extra one is the tax of the document. The check has to stop the test, since the
        // ranges below end one before the end and need at least one entry.
        ASSERT_EQ(importes.size(), c.ImportesLineas.size() + 1);
        EXPECT_EQ(std::vector<std::string>(importes.begin(), importes.end() - 1), c.ImportesLineas);
        EXPECT_EQ(std::vector<std::string>(bases.begin(), bases.end() - 1), c.BasesLineas);
        // The 3.3 document tax carries no base, which Atributos reports as an empty text; the "-"
        // of the table is turned into that.
        EXPECT_EQ(bases.back(), std::string(c.Base) == "-" ? std::string() : c.Base);
        // The concepts have their own tax nodes of the same name, which come earlier. The node of
        // the document is the last one.
        EXPECT_EQ(Atributos(xml, "cfdi:Impuestos", "TotalImpuestosTrasladados").back(), c.Trasladados);
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "SubTotal"), c.SubTotal);
        EXPECT_EQ(Atributo(xml, "cfdi:Comprobante", "Total"), c.Total);
        std::vector<std::string> ret = Atributos(xml, "cfdi:Impuestos", "TotalImpuestosRetenidos");
        // No tax node at all and a last node without the attribute both count as no withholdings.
        // The order of the two conditions keeps back() from being called on an empty list.
        EXPECT_EQ(ret.empty() || ret.back().empty() ? std::string("-") : ret.back(), c.Retenidos);
    }
}

// Looks at what the filler decides besides amounts: which document is related and how, who
// receives it, and the header values. Most checks read the filled object directly; the advances
// are checked in the XML, since there the schemas are checked too.
TEST_F(Cobranza, RelationsReceiverAndHeader) {
    // The advance applied to charge 11: egress "07" to the charge, payment form "30".
    for (const char* version : {"4.0", "3.3"}) {
        SCOPED_TRACE(version);
        std::unique_ptr<TbrlCFD> cfd = Genera("CC", 12, version);
        // A reference into the object that cfd owns, so it is valid only while cfd lives, here
        // until the end of the loop body.
        const TbrlCompSat& c = *cfd->CompSat();
        // Stops the test before Get(0) is used on an empty list; the same guard is repeated for
        // the inner list.
        ASSERT_EQ(c.CfdiRelacionados().Count(), 1);
        EXPECT_EQ(c.CfdiRelacionados().Get(0).TipoRelacion(), "07");
        ASSERT_EQ(c.CfdiRelacionados().Get(0).Count(), 1);
        EXPECT_EQ(c.CfdiRelacionados().Get(0).Get(0).UUID(), "A1B2C3D4-0011-4000-8000-000000000011");
        EXPECT_EQ(c.FormaDePago(), "30");
        EXPECT_EQ(c.Conceptos().Get(0).Descripcion(), "Aplicación de anticipo");
        EXPECT_EQ(c.Conceptos().Get(0).ClaveProdServ(), "84111506");
        EXPECT_EQ(c.Serie(), "AP");
        EXPECT_EQ(c.Folio(), "12");
    }
    // A charge that takes the advances selected for it.
    std::unique_ptr<TbrlMemTable> anticipos = Anticipos({10});
    for (const char* version : {"4.0", "3.3"}) {
        SCOPED_TRACE(version);
        // The same table serves both versions. The test keeps owning it through the pointer
        // outside the loop and lends it out for each call.
        std::unique_ptr<TbrlCFD> cfd = Genera("CC", 47, version, anticipos.get());
        const std::string xml = cfd->GetXMLAsString();
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        EXPECT_EQ(Atributo(xml, "cfdi:CfdiRelacionados", "TipoRelacion"), "07");
        EXPECT_EQ(Atributo(xml, "cfdi:CfdiRelacionado", "UUID"), "A1B2C3D4-0010-4000-8000-000000000010");
    }
    // Collections: "P", currency "XXX", no method or form, the concept of a payment.
    std::unique_ptr<TbrlCFD> cobro = Genera("CC", 20, "4.0");
    const TbrlCompSat& p = *cobro->CompSat();
    EXPECT_EQ(p.Moneda(), "XXX");
    EXPECT_EQ(p.MetodoDePago(), "");
    EXPECT_EQ(p.FormaDePago(), "");
    // Written as "0" without decimals, unlike the amounts of the charges, because a payment
    // voucher carries its money in the complement and not in its header.
    EXPECT_EQ(p.SubTotal(), "0");
    EXPECT_EQ(p.Conceptos().Get(0).Descripcion(), "Pago");
    EXPECT_EQ(p.Conceptos().Get(0).ValorUnitario(), "0");
    EXPECT_EQ(p.Receptor().Rfc(), "GOMJ800101AB1");
    EXPECT_EQ(p.Receptor().Nombre(), "JUANA GOMEZ MARTINEZ");
    EXPECT_EQ(p.Receptor().RegimenFiscal(), "612");
    // The general public of a receipt: its name with a period, regime "616", the place
    // of issue as fiscal domicile.
    std::unique_ptr<TbrlCFD> publico = Genera("RP", 31, "4.0");
    const TbrlReceptorCompSat& r = publico->CompSat()->Receptor();
    EXPECT_EQ(r.Rfc(), "XAXX010101000");
    EXPECT_EQ(r.Nombre(), "PUBLICO EN GENERAL.");
    EXPECT_EQ(r.RegimenFiscal(), "616");
    EXPECT_EQ(r.DomicilioFiscal(), "86000");
    EXPECT_EQ(r.UsoCFDI(), "CP01");
    // The same receipt in 3.3 keeps the name without the period, so the period belongs to the 4.0
    // filler and not to the stored name.
    EXPECT_EQ(Genera("RP", 31, "3.3")->CompSat()->Receptor().Nombre(), "PUBLICO EN GENERAL");
    // The charge: currency, payment method, conditions trimmed.
    std::unique_ptr<TbrlCFD> cargo = Genera("CC", 13, "4.0");
    EXPECT_EQ(cargo->CompSat()->Moneda(), "MXN");
    EXPECT_EQ(cargo->CompSat()->MetodoDePago(), "PPD");
    EXPECT_EQ(cargo->CompSat()->FormaDePago(), "99");
    EXPECT_EQ(Genera("CC", 11, "4.0")->CompSat()->CondicionesDePago(), "30 días");
}

// The property account of a lease concept (TIPO 'A') on the charge: 4.0 keeps letters
// and digits and always notes the account in the description; 3.3 takes a whole number
// as it is without a note, and otherwise turns letters into "0", drops the rest and
// notes the account as captured. A blank account adds neither node nor note. Every
// charge validates.
TEST_F(Cobranza, PropertyAccountsOfBothVersions) {
    // The captured account, the number expected in the node and whether the description gets a
    // note. These are separate since node and note can differ: in 3.3, "12A45" gives the number
    // "12045" while the note says "12A45".
    struct Cuenta {
        const char *Version, *Cuenta, *Numero;
        bool Nota;
    };
    const Cuenta tabla[] = {
        {"4.0", "12345", "12345", true}, {"4.0", "12A45", "12A45", true}, {"4.0", "12-45", "1245", true},
        {"4.0", "", "-", false},         {"3.3", "12345", "12345", false}, {"3.3", "12A45", "12045", true},
        {"3.3", "12-45", "1245", true},  {"3.3", "", "-", false},
    };
    // The plain description must be read before the first change to the concept below, since it is
    // the text to which each expected note is added.
    const std::string base = Genera("CC", 11, "4.0")->CompSat()->Conceptos().Get(0).Descripcion();
    for (const Cuenta& c : tabla) {
        SCOPED_TRACE(std::string(c.Version) + " '" + c.Cuenta + "'");
        // Sets both columns again for each row, so no row depends on the one before it. The blank
        // accounts keep the type "A", which shows that the type alone adds nothing.
        Cambia(std::string("UPDATE CONCEPTOS_CC SET TIPO = 'A', NUM_CTA_PREDIAL = '") + c.Cuenta +
               "' WHERE CONCEPTO_CC_ID = 1");
        std::unique_ptr<TbrlCFD> cfd = Genera("CC", 11, c.Version);
        const std::string xml = cfd->GetXMLAsString();
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        // The "-" expected for a blank account means that the node is missing, which is stricter
        // than a node with an empty number.
        EXPECT_EQ(Atributo(xml, "cfdi:CuentaPredial", "Numero"), c.Numero);
        EXPECT_EQ(cfd->CompSat()->Conceptos().Get(0).Descripcion(),
                  c.Nota ? base + " No. cuenta predial: " + c.Cuenta : base);
    }
}

// Fixes which pairs of system and version have a filler and of which class. The keys are matched
// exactly: the lower-case "rp" and the version "4.1" give neither of the two classes.
TEST_F(Cobranza, FactoryRows) {
    struct Fila {
        const char *Sistema, *Version;
        bool Cc, Rp;
    };
    const Fila filas[] = {{"CC", "4.0", true, false}, {"CC", "3.3", true, false}, {"RP", "4.0", false, true},
                          {"RP", "3.3", false, true}, {"RP", "3.2", false, true},  {"rp", "4.0", false, false},
                          {"CC", "4.1", false, false}};
    for (const Fila& f : filas) {
        SCOPED_TRACE(std::string(f.Sistema) + " " + f.Version);
        IbrlCfdFillerPtr p = TbrlCfdFillerFactory::CreateInstance(f.Sistema, f.Version);
        // The cast of a null pointer is null as well, so these checks hold whether the factory
        // gives nothing or an object of another class.
        EXPECT_EQ(dynamic_cast<TbrlCfdFillerCc*>(p.get()) != nullptr, f.Cc);
        EXPECT_EQ(dynamic_cast<TbrlCfdFillerRp*>(p.get()) != nullptr, f.Rp);
    }
    // The table cannot tell the 3.3 classes apart, since their objects also pass the cast to the
    // general class. These three lines do, and they show that receipts of version 3.2 do not get
    // the 3.3 class.
    EXPECT_NE(dynamic_cast<TbrlCfd33FillerCc*>(TbrlCfdFillerFactory::CreateInstance("CC", "3.3").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlCfd33FillerRp*>(TbrlCfdFillerFactory::CreateInstance("RP", "3.3").get()), nullptr);
    EXPECT_EQ(dynamic_cast<TbrlCfd33FillerRp*>(TbrlCfdFillerFactory::CreateInstance("RP", "3.2").get()), nullptr);
}

// Covers the static helpers and number texts of the payments filler directly, without a document
// or a database.
TEST_F(Cobranza, NumberTextsAndTaxKeys) {
    TbrlComplSatPagosFiller f("CC");
    // With a unit of 0 nothing is rounded and at least two decimals are written: 17.5 gives
    // "17.50" and 17.123456 keeps its six decimals. With a unit of 0.01 the half cent goes up, so
    // 1234.565 gives "1234.57".
    EXPECT_EQ(f.FormateaImporte(2, 17.5, 0), "17.50");
    EXPECT_EQ(f.FormateaImporte(2, 17.123456, 0), "17.123456");
    EXPECT_EQ(f.FormateaImporte(2, 1234.565, 0.01), "1234.57");
    // The equivalence has ten decimals: 1 / 17.5 = 0.05714285714... is cut to the text
    // "0.0571428571".
    EXPECT_EQ(TbrlComplSatPagosFiller::EquivalenciaTexto(1.0L / 17.5L), "0.0571428571");
    EXPECT_EQ(TbrlComplSatPagosFiller::UnidadDecimales(0), 1.0L);
    EXPECT_EQ(TbrlComplSatPagosFiller::ClaveImpuestoSat("I"), "002");
    // A key without a counterpart gives an empty text and no error.
    EXPECT_EQ(TbrlComplSatPagosFiller::ClaveImpuestoSat("L"), "");
    // A rate stored as 16.00 and one as 16 are the same tax.
    EXPECT_EQ(TbrlComplSatPagosFiller::ClaveLista("V", "P", 16.00L, 0, ""),
              TbrlComplSatPagosFiller::ClaveLista("V", "P", 16.0000001L, 0, ""));
    // The tolerance for stored rates must not go so far as to join two real rates, such as 16 and
    // 8.
    EXPECT_NE(TbrlComplSatPagosFiller::ClaveLista("V", "P", 16, 0, ""),
              TbrlComplSatPagosFiller::ClaveLista("V", "P", 8, 0, ""));
}

// Each row is a document that cannot be generated and the message the user would see. Where the
// message names the class, the two versions have separate rows, because each filler reports under
// its own name.
TEST_F(Cobranza, FailuresNameTheirCause) {
    struct Caso {
        const char* Sistema;
        int Id;
        const char* Version;
        std::string Mensaje;
    };
    const Caso casos[] = {
        {"CC", 999, "4.0", "Error en TbrlCfdFillerCc: No existe el documento de Cuentas por cobrar."},
        {"CC", 999, "3.3", "Error en TbrlCfd33FillerCc: No existe el documento de Cuentas por cobrar."},
        {"RP", 999, "4.0", "Error en TbrlCfdFillerRp: No existe el documento de recibo de pago."},
        {"RP", 999, "3.3", "Error en TbrlCfd33FillerRp: No existe el documento de recibo de pago."},
        {"CC", 40, "4.0", "Error en TbrlCfdFiller, RFC del cliente incorrecto: "},
        {"CC", 40, "3.3", "Error en TbrlCfd33Filler, RFC del cliente incorrecto: "},
        {"CC", 41, "4.0", "Error en TbrlCfdFiller: No existe la moneda."},
        {"CC", 41, "3.3", "Error en TbrlCfd33Filler: No existe la moneda."},
        {"CC", 42, "4.0",
         "Error en TbrlComplSatPagosFiller: El tipo de cambio del cobro es cero; no es posible dividir."},
        {"CC", 43, "4.0",
         "La clave de la forma de cobro no ha sido indicada.\r\nIndíquela en el catálogo de formas de cobro."},
        {"CC", 44, "4.0", "No se permite acreditar cargos con fecha y hora posterior a la fecha y hora del cobro."},
        {"CC", 45, "3.3", "El cargo que está acreditando es un CFDI y aún no está certificado."},
        {"CC", 17, "4.0", "El cargo que está acreditando no está certificado."},
        {"CC", 46, "4.0", "El cargo que está acreditando no es un CFDI."},
        {"CC", 46, "3.3", "El cargo que está acreditando no es un CFDI."},
        {"CC", 48, "4.0", "Error en TbrlComplSatPagosFiller, RFC del banco ordenante incorrecto: "},
        {"XX", 11, "4.0", "Error en TbrlCFD, no existe un llenador de comprobantes para el sistema XX y la versión 4.0."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.Sistema) + " " + std::to_string(c.Id) + " " + c.Version);
        // The whole generation runs inside the call, so an error counts whichever of the steps
        // raises it, choosing the filler included.
        EsperaError([&] { Genera(c.Sistema, c.Id, c.Version); }, c.Mensaje);
    }
}

// The ordering bank and the company's account of a transfer: its CLABE as beneficiary.
TEST_F(Cobranza, BankDataOfCollections) {
    const std::string xml = Genera("CC", 49, "4.0")->GetXMLAsString();
    EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
    EXPECT_EQ(Atributo(xml, "pago20:Pago", "RfcEmisorCtaOrd"), "BNM840515VB1");
    EXPECT_EQ(Atributo(xml, "pago20:Pago", "NomBancoOrdExt"), "Banamex");
    EXPECT_EQ(Atributo(xml, "pago20:Pago", "CtaOrdenante"), "002180012345678901");
    EXPECT_EQ(Atributo(xml, "pago20:Pago", "RfcEmisorCtaBen"), "BBA830831LJ2");
    EXPECT_EQ(Atributo(xml, "pago20:Pago", "CtaBeneficiario"), "012180001987654325");
    EXPECT_EQ(Atributo(xml, "pago20:Pago", "NumOperacion"), "SPEI");
    // A collection without bank data has none of those attributes.
    EXPECT_EQ(Atributo(Genera("CC", 20, "4.0")->GetXMLAsString(), "pago20:Pago", "RfcEmisorCtaOrd"), "");
}

// The export names a receivable's file by its concept's abbreviation.
TEST_F(Cobranza, ExportNamesReceivablesByConcept) {
    // The exporter works with the id of the folio use, not with the id of the charge, so the id is
    // looked up first through the system and the document.
    TbrlDAQuery q;
    q.SetDatabase(&FDb);
    q.SetTransaction(&FTr);
    q.SQL() << "SELECT USO_FOLIO_ID FROM USOS_FOLIOS_FISCALES WHERE SISTEMA = 'CC' AND DOCTO_ID = 11";
    q.Open();
    ASSERT_FALSE(q.Eof());
    const int uso = q.FieldByName("USO_FOLIO_ID").AsInteger();
    // The id has been copied, so the query can be closed before the exporter works on the same
    // transaction.
    q.Close();
    test::TempDir dir("cfdiccexp");
    TbrlExportadorCfd exp;
    exp.SetTransaction(&FTr);
    exp.SetRfcEmpresa("EKU9003173C9");
    std::string msg;
    // Problems come back in msg and not as an exception, so the empty message is checked before
    // the name of the file.
    const std::string ruta = exp.GeneraArch(uso, dir.path().string(), msg);
    EXPECT_EQ(msg, "");
    // The name is made of the company's RFC, the concept's abbreviation, series and folio, and the
    // date, joined by underscores.
    EXPECT_EQ(fs::path(ruta).filename().string(), "EKU9003173C9_Factura_FA11_20260110.xml");
}

// cfdi-fill generates receivables and receipts as the tests do.
TEST_F(Cobranza, CfdiFillGeneratesReceiptsAndCollections) {
    // The tool opens the same company database from another process, so this test first ends its
    // own transaction and then closes its connection, in that order.
    FTr.Rollback();
    FDb.Close();
    test::TempDir dir("cfdiccfill");
    const fs::path clave = dir / "clave.txt";
    std::ofstream(clave) << "12345678a\n";
    for (const Documento& d : {Documento{"RP", 30, "4.0", "P"}, Documento{"CC", 20, "3.3", "P"}}) {
        SCOPED_TRACE(std::string(d.Sistema) + " " + std::to_string(d.Id) + " " + d.Version);
        // The password travels in a file and the rest by position: database, system, document,
        // version, certificate and key. The tool writes the XML to its standard output, which is
        // why the schemas are run on that text.
        Resultado r = Ejecuta({BRL_CFDI_FILL, "--password-file", clave.string(), dbs_->Company().string(), d.Sistema,
                               std::to_string(d.Id), d.Version, Csd("EKU9003173C9.cer").string(),
                               Csd("EKU9003173C9.key").string()});
        ASSERT_EQ(r.Codigo, 0) << r.Errores;
        EXPECT_EQ(test::ValidaEsquemasSat(r.Salida), "");
        EXPECT_EQ(Atributo(r.Salida, "cfdi:Comprobante", "TipoDeComprobante"), "P");
    }
}

// A point-of-sale payment receipt: its payments complement, one payment per ticket,
// from the collection the ticket became in receivables.
TEST_F(Cobranza, PointOfSalePaymentReceipt) {
    test::TempDir dir("cfdipvrp");
    for (const char* version : {"4.0", "3.3"}) {
        SCOPED_TRACE(version);
        std::unique_ptr<TbrlCFD> cfd = Genera("PV", 7002, version);
        const std::string xml = cfd->GetXMLAsString();
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        EXPECT_EQ(cfd->CompSat()->TipoDeComprobante(), "P");
        // The trailing space keeps the search from stopping at the enclosing Pagos node.
        const std::string pago = std::string(version) == "4.0" ? "<pago20:Pago " : "<pago10:Pago ";
        const size_t p = xml.find(pago);
        ASSERT_NE(p, std::string::npos);
        // Cuts out the opening tag of the first payment, so that the amount and the form of
        // payment below are found on that node and not somewhere else in the document.
        const std::string nodo = xml.substr(p, xml.find('>', p) - p);
        EXPECT_NE(nodo.find("Monto=\"1160.00\""), std::string::npos) << nodo;
        EXPECT_NE(nodo.find("FormaDePagoP=\"03\""), std::string::npos) << nodo;
        EXPECT_NE(xml.find("IdDocumento=\""), std::string::npos);
        fs::path archivo = dir / (std::string("pv7002-") + version + ".xml");
        std::ofstream(archivo, std::ios::binary) << xml;
        Resultado v = Ejecuta({CfdiProbe(), "--verify", archivo.string()});
        EXPECT_EQ(v.Salida, "valid\n") << v.Errores;
        Resultado x = Ejecuta({"xsltproc", HojaCadena(version).string(), archivo.string()});
        ASSERT_EQ(x.Codigo, 0) << x.Errores;
        EXPECT_EQ(cfd->CompSat()->CadenaOriginal(), x.Salida);
    }
}

// A charge whose concept carries complements: the local taxes always, the electoral data
// for such a concept, the notaries only with the company's setting "3".
TEST_F(Cobranza, ChargeWithComplements) {
    test::TempDir dir("cfdicccompl");
    struct Caso {
        const char* Version;
        bool Notarios;
    };
    // The setting stays the fixture's (none) whatever happens below.
    struct Restaura {
        // Undoes the committed setting in its destructor, which runs even when a failed ASSERT
        // leaves the test early. It holds a reference, so the database must still be open at that
        // moment; as a local of the test body it is destroyed before the test object is torn down.
        TbrlDADatabase& Db;
        ~Restaura() {
            // Uses a transaction of its own, so the clean-up does not depend on the state in which
            // the test left FTr, and commits it so that the deletion lasts.
            TbrlDATransaction tr;
            tr.SetDefaultDatabase(&Db);
            tr.StartTransaction();
            TbrlDAQuery q;
            q.SetDatabase(&Db);
            q.SetTransaction(&tr);
            q.SQL() << "DELETE FROM REGISTRY WHERE NOMBRE = 'Complemento'";
            q.ExecQuery();
            tr.Commit();
        }
    } restaura{FDb};
    // The row with the setting has to be the last one. Once committed, the setting stays until the
    // destructor above removes it, and a row after it would see it too.
    for (const Caso& c : {Caso{"4.0", false}, Caso{"3.3", false}, Caso{"4.0", true}}) {
        SCOPED_TRACE(std::string(c.Version) + (c.Notarios ? " notarios" : ""));
        if (c.Notarios) {
            TbrlDAQuery q;
            q.SetDatabase(&FDb);
            q.SetTransaction(&FTr);
            q.SQL() << "INSERT INTO REGISTRY (ELEMENTO_ID, NOMBRE, TIPO, PADRE_ID, VALOR) SELECT -1, 'Complemento', 'V', "
                       "ELEMENTO_ID, '3' FROM REGISTRY WHERE NOMBRE = 'DatosEmpresa' AND PADRE_ID = 0";
            q.ExecQuery();
            // The commit makes the setting visible to other transactions as well; the new start
            // leaves FTr active again for the generation that follows.
            FTr.Commit();
            FTr.StartTransaction();
        }
        std::unique_ptr<TbrlCFD> cfd = Genera("CC", 60, c.Version);
        const std::string xml = cfd->GetXMLAsString();
        EXPECT_NE(xml.find("<implocal:ImpuestosLocales"), std::string::npos);
        EXPECT_NE(xml.find("TotaldeTraslados=\"30.00\""), std::string::npos);
        EXPECT_NE(xml.find("<ine:INE"), std::string::npos);
        // Checks both directions at once: the node must be there with the setting and must be
        // missing without it.
        EXPECT_EQ(xml.find("<notariospublicos:NotariosPublicos") != std::string::npos, c.Notarios);
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        // The "n" keeps the two 4.0 files apart in the same folder.
        fs::path archivo = dir / (std::string("cc60-") + c.Version + (c.Notarios ? "n" : "") + ".xml");
        std::ofstream(archivo, std::ios::binary) << xml;
        Resultado v = Ejecuta({CfdiProbe(), "--verify", archivo.string()});
        EXPECT_EQ(v.Salida, "valid\n") << v.Errores;
        Resultado x = Ejecuta({"xsltproc", HojaCadena(c.Version).string(), archivo.string()});
        ASSERT_EQ(x.Codigo, 0) << x.Errores;
        EXPECT_EQ(cfd->CompSat()->CadenaOriginal(), x.Salida);
    }
}

}  // namespace
}  // namespace brl
