// The complement fillers of sales, point-of-sale, receivables and transfer documents:
// a 4.0 invoice filled by a small sales filler of the test (on the 4.0 root filler)
// with each complement, validated against the authority's schemas, its seal checked
// with openssl and its original string compared with the authority's stylesheet; then
// what each filler reads, completes, refuses and leaves out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "../documents/cfdi_test_util.h"
#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/ComplSatComercioExtMapperBrl.h"
#include "cfdi/fillers/CfdBrl.h"
#include "cfdi/fillers/CfdFillerBrl.h"
#include "cfdi/fillers/ComplSatAcreditamientoIepsFillerBrl.h"
#include "cfdi/fillers/ComplSatCartaPorteFillerBrl.h"
#include "cfdi/fillers/ComplSatComercioExtFillerBrl.h"
#include "cfdi/fillers/ComplSatDonatFillerBrl.h"
#include "cfdi/fillers/ComplSatIeduFillerBrl.h"
#include "cfdi/fillers/ComplSatImpLocalFillerBrl.h"
#include "cfdi/fillers/ComplSatIneFillerBrl.h"
#include "cfdi/fillers/ComplSatLeyendasFiscFillerBrl.h"
#include "cfdi/fillers/ComplSatNotariosFillerBrl.h"
#include "cfdi/fillers/ComplSatServParcialesConstFillerBrl.h"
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

// A line of the test invoice. The text goes into the XML, while the article id is what the school
// and IEPS fillers use to look up the article's own fields.
struct Concepto {
    const char* NoIdentificacion;
    int ArticuloId;
    double Valor;
};

// What the test's sales filler puts in a document and which complements it asks for.
struct Pedido {
    // The system key and the table name are set separately, because the local taxes filler is
    // built with the key while the stored complements are looked up by table. A test of
    // receivables may have to change one or both.
    std::string Sistema = "VE";
    std::string NomTabla = "DOCTOS_VE";
    bool Extranjero = false;
    int ClienteId = 1;
    std::string Fecha = "2026-03-10T12:00:00";
    // By default one line of 1000, which gives a tax of 160.00 and a total of 1160.00. These
    // amounts do not come from the database; the document id matters just to the complement
    // fillers and the folio.
    std::vector<Concepto> Conceptos = {{"A1", 1, 1000}};
    bool ImpLocal = false, Donat = false, Notarios = false, ServParciales = false, Ine = false, Leyendas = false,
         CartaPorte = false, ComercioExt = false, Iedu = false, Ieps = false;
};

// A sales invoice of fixed values on the 4.0 root filler, with the complement fillers
// a document filler calls: document complements once, concept complements per concept,
// and the foreign-trade final pass after the final date is set.
class TFillerVentaPrueba : public TbrlCfdFiller {
public:
    // FImpLocal reads the system key from the member and not from the parameter, which has been
    // moved from by then. This works because FPedido is declared before it and so is built first.
    // An unknown key makes this constructor throw.
    TFillerVentaPrueba(Pedido p, const TbrlDatosEmpresa& Empresa)
        : FPedido(std::move(p)), FEmpresa(Empresa), FImpLocal(FPedido.Sistema), FIedu("VE"), FIeps("VE"),
          FComercioExt("VE") {}

    // Passes the transaction on to each complement filler that reads the database. FDonat is not
    // in the list, since it works from the company data alone. The list type is spelled out
    // because the addresses have different types and could not be deduced.
    void SetTransaction(TbrlDATransaction* Value) override {
        TbrlCfdFiller::SetTransaction(Value);
        for (TbrlComplSatFillerBase* f : std::initializer_list<TbrlComplSatFillerBase*>{
                 &FImpLocal, &FNotarios, &FServParciales, &FIne, &FLeyendas, &FCartaPorte, &FIedu, &FIeps,
                 &FComercioExt})
            f->SetTransaction(Value);
    }

    // Runs twice for a document. The first pass writes the whole invoice and its complements; the
    // second, recognised by the marker in the folio, sets series, folio and date and lets the
    // foreign-trade filler finish.
    void FillFromDoc(int DoctoId) override {
        TbrlCompSat& c = Comp();
        const Pedido& p = FPedido;
        if (c.Folio() == "@LlenadoFinal") {
            AsignaSerieFolio("F" + std::to_string(DoctoId));
            c.SetFecha(p.Fecha);
            // Needs the complement that the first pass added, so it has no place earlier. It works
            // on the same invoice object.
            if (p.ComercioExt) FComercioExt.CompletaDatosComplemento(c, DoctoId, p.NomTabla, FEmpresa);
            // Leaving here keeps the final pass from adding the concepts, taxes and complements a
            // second time.
            return;
        }
        c.SetFecha(p.Fecha);
        c.SetTipoDeComprobante("I");
        c.SetExportacion("01");
        c.SetMoneda(p.Extranjero ? "USD" : "MXN");
        // The rate goes with the dollars of the foreign invoice; in pesos it is left out.
        if (p.Extranjero) c.SetTipoCambio("17.5");
        c.SetFormaDePago("01");
        c.SetMetodoDePago("PUE");
        c.SetLugarExpedicion("86000");
        c.Emisor().SetNombre("ESCUELA KEMPER URGATE");
        c.Emisor().RegimenFiscal().assign(1, "601");
        TbrlReceptorCompSat& r = c.Receptor();
        if (p.Extranjero) {
            // The generic RFC for foreigners is required by the foreign-trade filler, which
            // refuses any other, as the test of refusals shows.
            r.SetRfc("XEXX010101000");
            r.SetNombre("HOUSTON IMPORTS LLC");
            // The same postal code as the place of issue above, because a foreign receiver has no
            // fiscal domicile of its own in the country.
            r.SetDomicilioFiscal("86000");
            r.SetRegimenFiscal("616");
            r.SetUsoCFDI("S01");
        } else {
            r.SetRfc("URE180429TM6");
            r.SetNombre("UNIVERSIDAD ROBOTICA ESPAÑOLA");
            r.SetDomicilioFiscal("86115");
            r.SetRegimenFiscal("601");
            r.SetUsoCFDI("G03");
        }
        double suma = 0;
        for (const Concepto& k : p.Conceptos) {
            TbrlConceptoCompSat& co = AgregaConcepto("43211500", k.NoIdentificacion, 0, k.Valor, "Artículo", "", "H87", 1);
            AgregaTrasladoConcepto(co, "002", k.Valor * 0.16, 0.16, "Tasa", k.Valor);
            // The concept complements are added while the line is being built, since they hang on
            // the concept itself. Each filler decides by the article whether the line gets one.
            if (p.Iedu) FIedu.AgregaComplemento(co, c, k.ArticuloId, p.ClienteId, FEmpresa);
            if (p.Ieps) FIeps.AgregaComplemento(co, c, k.ArticuloId);
            // Adds up the unrounded values; rounding to the cent takes place just once, when the
            // totals below are turned into text.
            suma += k.Valor;
        }
        // One tax entry for the whole document, as each line has the same rate. With lines of 2500
        // and 100 the base is 2600, the tax 416.00 and the total 3016.00.
        AgregaTraslado("002", "Tasa", 0.16, suma * 0.16, suma);
        c.Impuestos().SetTotalImpuestosTrasladados(ImporteATexto(2, 0.01, suma * 0.16));
        c.SetSubTotal(ImporteATexto(2, 0.01, suma));
        c.SetTotal(ImporteATexto(2, 0.01, suma * 1.16));
        // The document complements come after the concepts and totals. The foreign-trade filler in
        // particular reads and changes concepts that must already exist.
        if (p.ImpLocal) FImpLocal.AgregaComplemento(c, DoctoId);
        if (p.Donat) FDonat.AgregaComplemento(c, FEmpresa);
        if (p.Notarios) FNotarios.AgregaComplemento(c, DoctoId, p.NomTabla);
        if (p.ServParciales) FServParciales.AgregaComplemento(c, DoctoId, p.NomTabla);
        if (p.Ine) FIne.AgregaComplemento(c, DoctoId, p.NomTabla);
        if (p.Leyendas) FLeyendas.AgregaComplemento(c, DoctoId, p.NomTabla);
        if (p.CartaPorte) FCartaPorte.AgregaComplemento(c, DoctoId, p.NomTabla);
        if (p.ComercioExt) FComercioExt.AgregaComplemento(c, DoctoId, p.NomTabla, FEmpresa);
    }

private:
    // Must stay the first member, because the constructor takes the system key from it for
    // FImpLocal.
    Pedido FPedido;
    // A reference, not a copy: a change the test makes to the company data before generating is
    // seen by the fillers. The company object must outlive the filler.
    const TbrlDatosEmpresa& FEmpresa;
    TbrlComplSatImpLocalFiller FImpLocal;
    TbrlComplSatDonatFiller FDonat;
    TbrlComplSatNotariosFiller FNotarios;
    TbrlComplSatServParcialesConstFiller FServParciales;
    TbrlComplSatIneFiller FIne;
    TbrlComplSatLeyendasFiscFiller FLeyendas;
    TbrlComplSatCartaPorteFiller FCartaPorte;
    TbrlComplSatIeduFiller FIedu;
    TbrlComplSatAcreditamientoIepsFiller FIeps;
    TbrlComplSatComercioExtFiller FComercioExt;
};

// Counts the opening tags of exactly this name. The next character rules out longer names, so
// leyendasFisc:Leyenda does not count leyendasFisc:LeyendasFiscales, and closing tags do not match
// because of their slash.
size_t Cuenta(const std::string& xml, const std::string& elemento) {
    size_t n = 0;
    for (size_t p = xml.find("<" + elemento); p != std::string::npos; p = xml.find("<" + elemento, p + 1))
        if (xml[p + 1 + elemento.size()] == ' ' || xml[p + 1 + elemento.size()] == '\r' ||
            xml[p + 1 + elemento.size()] == '/' || xml[p + 1 + elemento.size()] == '>')
            ++n;
    return n;
}

// Opens the company with the complement scripts loaded and generates invoices through the small
// filler above. Tests change the data in the open transaction and roll it back to start over, so
// such changes need no clean-up in the shared databases.
class Complementos : public EmpresaCfdiTest {
protected:
    static void SetUpTestSuite() {
        const fs::path fx = test::SourceDir() / "tests" / "cfdi" / "fillers" / "fixture";
        dbs_ = std::make_unique<test::FbDatabases>(std::vector{fx / "empresa_cfdi.sql", fx / "complementos.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }

    // Completes the company data that the complements need. The odd spaces and the tab in the
    // legend are deliberate, since the donation test expects them to be tidied. Just the primary
    // level gets an authorisation, so that another level can be refused.
    void SetUp() override {
        AbreEmpresa(dbs_->Company(), [](TbrlDatosEmpresa& e) {
            e.SetNumAutDonat("12345");
            e.SetFechaOficioDonat(TDateTime::FromDate(2024, 5, 17));
            e.LeyendaFiscalDonat() = {"El donativo no será reintegrable  ni", "\tdeducible dos veces. "};
            e.SetRvoe("Primaria", "RVOE-1234");
            e.SetEstadoClaveFiscal("TAB");
            e.SetCiudadClaveFiscal("004");
            e.SetColoniaClaveFiscal("0001");
            e.SetNumExportadorConfiable("EXP-77");
        });
    }

    // Pre-fill and final pass of one document.
    std::unique_ptr<TbrlCFD> Genera(const Pedido& p, int id) {
        auto cfd = std::make_unique<TbrlCFD>();
        cfd->SetCertificado(&FCert);
        cfd->SetVersionEsquema("4.0");
        // The filler is made anew for each document and given the live company object, so changes
        // to FEmpresa between two calls take effect.
        cfd->SetFiller(std::make_shared<TFillerVentaPrueba>(p, FEmpresa), &FTr);
        cfd->FillFromDoc(id, 0, 0);
        cfd->FillFromDoc(id, 1, 1);
        return cfd;
    }
    std::string Xml(const Pedido& p, int id) { return Genera(p, id)->GetXMLAsString(); }
    // Runs a statement in the test's own transaction without committing. The fillers read through
    // the same transaction and see the change, and a rollback takes it back.
    void Sql(const std::string& s) {
        TbrlDAQuery q;
        q.SetDatabase(&FDb);
        q.SetTransaction(&FTr);
        q.SQL() << s;
        q.ExecQuery();
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
};

// Starts from the default order and lets the caller change just what the case is about, so a case
// names its flags and nothing else.
Pedido Con(std::function<void(Pedido&)> f) {
    Pedido p;
    f(p);
    return p;
}

// Takes each complement through the same chain as a real document: generation, schemas, seal and,
// where possible, the stylesheet. Some cases carry several complements at once, which also shows
// that they can stand together in one document.
TEST_F(Complementos, EachComplementValidatesSealsAndMatchesTheStylesheet) {
    struct Caso {
        const char* Nombre;
        int Id;
        Pedido P;
        // Just this element is looked for in cases with several complements; the counts of the
        // others are checked in the test of stored complements.
        const char* Elemento;
        // The 4.0 stylesheet has no template for the complements of older versions
        // (bill of lading 1.0, IEPS credit): there the seal is checked against our own string.
        bool Hoja = true;
    };
    // The id picks the stored complement data, while customer and articles are set in the order
    // itself. The school case therefore names customer 3 and article 5, and the foreign case
    // customer 2 with two articles to match the goods of document 303.
    const Caso casos[] = {
        {"locales", 301, Con([](Pedido& p) { p.ImpLocal = true; }), "implocal:ImpuestosLocales"},
        {"donatarias", 302, Con([](Pedido& p) { p.Donat = true; }), "donat:Donatarias"},
        {"notarios, obra y electoral", 304,
         Con([](Pedido& p) { p.Notarios = p.ServParciales = p.Ine = true; }), "ine:INE"},
        {"leyendas y carta porte 2.0", 305, Con([](Pedido& p) { p.Leyendas = p.CartaPorte = true; }),
         "cartaporte20:CartaPorte"},
        {"carta porte 1.0", 306, Con([](Pedido& p) { p.CartaPorte = true; }), "cartaporte:CartaPorte", false},
        {"escuelas", 307,
         Con([](Pedido& p) {
             p.Iedu = true;
             p.ClienteId = 3;
             p.Conceptos = {{"COL", 5, 2500}, {"A1", 1, 100}};
         }),
         "iedu:instEducativas"},
        {"IEPS", 302, Con([](Pedido& p) { p.Ieps = true; p.Conceptos = {{"DSL", 6, 500}}; }),
         "aieps:acreditamientoIEPS", false},
        {"comercio exterior", 303,
         Con([](Pedido& p) {
             p.ComercioExt = true;
             p.Extranjero = true;
             p.ClienteId = 2;
             p.Conceptos = {{"A1", 1, 500}, {"A2", 2, 500}};
         }),
         "cce11:ComercioExterior"},
    };
    test::TempDir dir("cfdicompl");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.Nombre);
        std::unique_ptr<TbrlCFD> cfd = Genera(c.P, c.Id);
        std::string xml = cfd->GetXMLAsString();
        EXPECT_NE(xml.find("<" + std::string(c.Elemento)), std::string::npos);
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        // Two cases share the id 302 and so the file name. That does no harm, because each file is
        // written and read within its own round.
        fs::path archivo = dir / (std::to_string(c.Id) + ".xml");
        std::ofstream(archivo, std::ios::binary) << xml;
        Resultado v = Ejecuta({CfdiProbe(), "--verify", archivo.string()});
        EXPECT_EQ(v.Salida, "valid\n") << v.Errores;
        // Schemas and seal have been checked by now; just the comparison of the original string is
        // left out.
        if (!c.Hoja) continue;
        Resultado x = Ejecuta({"xsltproc", HojaCadena("4.0").string(), archivo.string()});
        ASSERT_EQ(x.Codigo, 0) << x.Errores;
        EXPECT_EQ(cfd->CompSat()->CadenaOriginal(), x.Salida);
    }
}


// The local taxes are read from the tables of the system given to the filler, so one test covers
// sales, point of sale and receivables. The invoice around them is the same fixed one each time.
TEST_F(Complementos, LocalTaxesBySystem) {
    struct Caso {
        const char* Sistema;
        int Id;
        // Amount and rate of the first local tax charged, the same for the first one withheld, and
        // then both totals. A "-" stands for something that is not in the XML.
        const char *Traslado, *TasaTraslado, *Retencion, *TasaRetencion, *TotalTraslados, *TotalRetenciones;
    };
    // When just one kind of local tax exists, the total of the other kind is still written as
    // "0.00", as in document 501. With no local tax of either kind the whole node is missing and
    // both totals are "-".
    const Caso casos[] = {
        {"VE", 301, "30.00", "3.00", "5.00", "0.50", "30.00", "5.00"},
        {"PV", 501, "-", "-", "30.00", "0.50", "0.00", "30.00"},
        {"CC", 401, "30.00", "3.00", "-", "-", "30.00", "0.00"},
        // Federal taxes only (VAT and withheld income tax): no complement.
        {"VE", 302, "-", "-", "-", "-", "-", "-"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.Sistema) + " " + std::to_string(c.Id));
        std::string xml = Xml(Con([&](Pedido& p) {
                                  p.Sistema = c.Sistema;
                                  p.ImpLocal = true;
                              }),
                              c.Id);
        EXPECT_EQ(AtributoXml(xml, "implocal:TrasladosLocales", "Importe"), c.Traslado);
        EXPECT_EQ(AtributoXml(xml, "implocal:TrasladosLocales", "TasadeTraslado"), c.TasaTraslado);
        EXPECT_EQ(AtributoXml(xml, "implocal:RetencionesLocales", "Importe"), c.Retencion);
        EXPECT_EQ(AtributoXml(xml, "implocal:RetencionesLocales", "TasadeRetencion"), c.TasaRetencion);
        EXPECT_EQ(AtributoXml(xml, "implocal:ImpuestosLocales", "TotaldeTraslados"), c.TotalTraslados);
        EXPECT_EQ(AtributoXml(xml, "implocal:ImpuestosLocales", "TotaldeRetenciones"), c.TotalRetenciones);
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
    }
    EXPECT_EQ(AtributoXml(Xml(Con([](Pedido& p) { p.ImpLocal = true; }), 301), "implocal:RetencionesLocales",
                          "ImpLocRetenido"),
              "Cinco al millar");
    // Keys become table names: only the known systems.
    EsperaError([] { TbrlComplSatImpLocalFiller f("VE_ID; DROP"); },
                "Error en TbrlComplSatImpLocalFiller: clave de sistema desconocida: VE_ID; DROP");
    // The school filler checks its system key in the same way and also does so in the constructor,
    // before any transaction is set.
    EsperaError([] { TbrlComplSatIeduFiller f("NO"); }, "Error en TbrlComplSatIeduFiller: clave de sistema desconocida: NO");
    // A tax name with a vertical bar would break the original string.
    Sql("UPDATE IMPUESTOS SET NOMBRE = 'ISH | local' WHERE IMPUESTO_ID = 2");
    // Written as try and catch because just a part of the message is compared: that it tells the
    // user which value is wrong.
    try {
        Xml(Con([](Pedido& p) { p.ImpLocal = true; }), 301);
        // Reached only when nothing was thrown, which makes the missing error a failure and not a
        // silent pass.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nombre del impuesto"), std::string::npos) << e.what();
    }
}

// Fixes how an amount becomes text with and without a rounding unit.
TEST_F(Complementos, AmountTexts) {
    struct Caso {
        double Valor, Unidad;
        const char* Texto;
    };
    // With a unit of 0.01 the value is rounded, and a half goes up: 0.125 gives "0.13". With a
    // unit of 0 the decimals stay, so 1234.5678 is unchanged, but at least two are written, as in
    // "5.00" and "-2.50". Large amounts keep their digits and do not turn into exponents.
    const Caso casos[] = {{1234.5678, 0.01, "1234.57"}, {1234.5678, 0, "1234.5678"}, {5, 0, "5.00"},
                          {0.125, 0.01, "0.13"},         {-2.5, 0, "-2.50"},          {1234567890123.25, 0, "1234567890123.25"}};
    TbrlComplSatImpLocalFiller f("VE");
    for (const Caso& c : casos) EXPECT_EQ(f.FormateaImporte(c.Valor, c.Unidad), c.Texto) << c.Valor;
}

// Everything in this complement comes from the company, so the document could be any sale; 302 is
// one without other data.
TEST_F(Complementos, DonationsFromTheCompanyData) {
    std::string xml = Xml(Con([](Pedido& p) { p.Donat = true; }), 302);
    EXPECT_EQ(AtributoXml(xml, "donat:Donatarias", "noAutorizacion"), "12345");
    EXPECT_EQ(AtributoXml(xml, "donat:Donatarias", "fechaAutorizacion"), "2024-05-17");
    // The two legend lines are joined by one space, each run of blanks and tabs becomes a single
    // space and the ends are trimmed, so the text reads as one sentence.
    EXPECT_EQ(AtributoXml(xml, "donat:Donatarias", "leyenda"),
              "El donativo no será reintegrable ni deducible dos veces.");
    EXPECT_EQ(AtributoXml(xml, "donat:Donatarias", "version"), "1.1");
    // Replaces the legend in the live company object, which the next filler reads. The vertical
    // bar separates the fields of the original string, so the value has to be refused.
    FEmpresa.LeyendaFiscalDonat() = {"Donativo | deducible"};
    try {
        Xml(Con([](Pedido& p) { p.Donat = true; }), 302);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("leyenda fiscal de la empresa donataria"), std::string::npos) << e.what();
    }
}

// Covers the complements kept as text with the document. They are found by table, document id and
// record kind together, and the same kind can mean different things in two tables. The test first
// counts what comes out, then checks details, and then the refusals.
TEST_F(Complementos, StoredDocumentComplements) {
    // Asks for every stored complement at once, so a count of 0 shows that the filler found
    // nothing, not that it was not called.
    const Pedido todos = Con([](Pedido& p) { p.Notarios = p.ServParciales = p.Ine = p.Leyendas = p.CartaPorte = true; });
    struct Caso {
        const char* Nombre;
        int Id;
        const char* Tabla;
        // Number of elements expected of each complement. The legends count the single legends,
        // three in document 305, and not the node around them.
        size_t Notarios, Obra, Ine, Leyendas, CartaPorte20, CartaPorte10;
        const char* VersionIne;
    };
    const Caso casos[] = {
        // Partial construction (type 2) and electoral data (type 3) side by side.
        {"venta con notarios, obra y electoral", 304, "DOCTOS_VE", 1, 1, 1, 0, 0, 0, "1.1"},
        {"venta con leyendas y carta porte 2.0", 305, "DOCTOS_VE", 0, 0, 0, 3, 1, 0, "-"},
        {"venta con carta porte 1.0", 306, "DOCTOS_VE", 0, 0, 0, 0, 0, 1, "-"},
        {"venta sin datos", 302, "DOCTOS_VE", 0, 0, 0, 0, 0, 0, "-"},
        // Receivables: notaries type 1, electoral type 2 (not partial construction).
        {"cargo con notarios y electoral", 401, "DOCTOS_CC", 1, 0, 1, 0, 0, 0, "1.1"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.Nombre);
        // A copy, because the table and two of the flags change from case to case.
        Pedido p = todos;
        p.NomTabla = c.Tabla;
        // Partial construction and bills of lading come with sales documents only.
        p.CartaPorte = p.ServParciales = std::string(c.Tabla) == "DOCTOS_VE";
        std::string xml = Xml(p, c.Id);
        EXPECT_EQ(Cuenta(xml, "notariospublicos:NotariosPublicos"), c.Notarios);
        EXPECT_EQ(Cuenta(xml, "servicioparcial:parcialesconstruccion"), c.Obra);
        EXPECT_EQ(Cuenta(xml, "ine:INE"), c.Ine);
        EXPECT_EQ(Cuenta(xml, "leyendasFisc:Leyenda"), c.Leyendas);
        EXPECT_EQ(Cuenta(xml, "cartaporte20:CartaPorte"), c.CartaPorte20);
        EXPECT_EQ(Cuenta(xml, "cartaporte:CartaPorte"), c.CartaPorte10);
        // For documents without electoral data the expected "-" confirms the count of 0 above.
        EXPECT_EQ(AtributoXml(xml, "ine:INE", "Version"), c.VersionIne);
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
    }
    std::string xml = Xml(Con([](Pedido& p) { p.Leyendas = p.CartaPorte = true; }), 305);
    EXPECT_EQ(AtributoXml(xml, "cartaporte20:CartaPorte", "Version"), "2.0");
    EXPECT_EQ(AtributoXml(xml, "leyendasFisc:LeyendasFiscales", "version"), "1.0");
    // Index 2 is the third legend, so this also shows that the stored order is kept. That legend
    // has no rule, which comes back as an empty text.
    EXPECT_EQ(AtributoXml(xml, "leyendasFisc:Leyenda", "textoLeyenda", 2), "Leyenda tres");
    EXPECT_EQ(AtributoXml(xml, "leyendasFisc:Leyenda", "norma", 2), "");
    EXPECT_EQ(AtributoXml(Xml(Con([](Pedido& p) { p.CartaPorte = true; }), 306), "cartaporte:CartaPorte", "Version"),
              "1.0");

    // A transfer reads its bill of lading with record kind 1.
    TbrlComplSatCartaPorteFiller cp;
    cp.SetTransaction(&FTr);
    // A bare document with just a version is enough here, since the filler adds its node to it
    // without needing concepts or totals.
    TbrlCompSat tr;
    tr.SetVersion("4.0");
    cp.AgregaComplemento(tr, 601, "DOCTOS_TR");
    ASSERT_EQ(tr.Complemento().Nodos().size(), 1u);
    EXPECT_EQ(tr.Complemento().Nodos()[0].first, "cartaporte20:CartaPorte");
    // Document 305 does have a bill of lading, but as a sale. Looked up under the transfer table
    // it finds nothing and adds no second node, so the id alone is not enough to match.
    cp.AgregaComplemento(tr, 305, "DOCTOS_TR");
    EXPECT_EQ(tr.Complemento().Nodos().size(), 1u);
    EsperaError([&] { cp.AgregaComplemento(tr, 305, "DOCTOS_PV"); },
                "Error en TbrlComplSatCartaPorteFiller: tabla de documentos desconocida: DOCTOS_PV");

    // A stored text of a version without mapper is refused, not dropped.
    Sql("UPDATE DATOS_ADICIONALES SET DATOS = '<ine:INE xmlns:ine=\"http://www.sat.gob.mx/ine\" Version=\"9.9\" "
        "TipoProceso=\"Ordinario\"/>' WHERE NOM_TABLA = 'DOCTOS_VE' AND ELEM_ID = 304 AND TIPO_REG = '3'");
    // The stored text has no version at all. The message must say so, and not report an empty
    // version number.
    Sql("UPDATE DATOS_ADICIONALES SET DATOS = '<cartaporte20:CartaPorte xmlns:cartaporte20=\"x\" TranspInternac=\"No\"/>'"
        " WHERE NOM_TABLA = 'DOCTOS_VE' AND ELEM_ID = 305 AND TIPO_REG = '7'");
    // Both messages tell the user which complement and which version is stored, so the cause can
    // be found in the document.
    const struct {
        Pedido P;
        int Id;
        const char* Mensaje;
    } errores[] = {
        {Con([](Pedido& p) { p.Ine = true; }), 304,
         "El complemento ine:INE versión 9.9 guardado en el documento no está soportado."},
        {Con([](Pedido& p) { p.CartaPorte = true; }), 305,
         "El complemento cartaporte:CartaPorte sin versión guardado en el documento no está soportado."},
    };
    for (const auto& e : errores) EsperaError([&] { Xml(e.P, e.Id); }, e.Mensaje);

    // A transaction that has no database is refused as soon as it is set, and not later by the
    // first query. The message names the filler, so each one is tested separately.
    EsperaError([] {
        TbrlComplSatLeyendasFiscFiller f;
        TbrlDATransaction sinBase;
        f.SetTransaction(&sinBase);
    }, "Error: La base de datos no se ha asignado a la transacción del objeto de TbrlComplSatLeyendasFiscFiller.");
    EsperaError([] {
        TbrlComplSatServParcialesConstFiller f;
        TbrlDATransaction sinBase;
        f.SetTransaction(&sinBase);
    }, "Error: La base de datos no se ha asignado a la transacción del objeto de ComplSatServParcialesConstFiller.");
}

// Two concept complements that depend on custom fields of articles and customers. The test first
// checks a good case of each and then changes single fields to reach each refusal.
TEST_F(Complementos, SchoolsAndIepsCredit) {
    // The first line is the school service, the second an ordinary article, so the same invoice
    // shows that the complement goes to the one and not to the other.
    const Pedido escuela = Con([](Pedido& p) {
        p.Iedu = true;
        p.ClienteId = 3;
        p.Conceptos = {{"COL", 5, 2500}, {"A1", 1, 100}};
    });
    std::string xml = Xml(escuela, 307);
    // Only the school service (an empty field) gets it; "N" switches it off.
    EXPECT_EQ(Cuenta(xml, "iedu:instEducativas"), 1u);
    EXPECT_EQ(AtributoXml(xml, "iedu:instEducativas", "CURP"), "PEDC100101HTCRZR09");
    EXPECT_EQ(AtributoXml(xml, "iedu:instEducativas", "nombreAlumno"), "Carlos Pérez Díaz");
    EXPECT_EQ(AtributoXml(xml, "iedu:instEducativas", "nivelEducativo"), "Primaria");
    EXPECT_EQ(AtributoXml(xml, "iedu:instEducativas", "autRVOE"), "RVOE-1234");
    // The RFC of who pays is the one the small filler set as receiver of the invoice.
    EXPECT_EQ(AtributoXml(xml, "iedu:instEducativas", "rfcPago"), "URE180429TM6");

    // A change to the data and the message it leads to. A null message marks the case in which
    // just a part of the text is compared.
    struct Error {
        const char* Sql;
        const char* Mensaje;
    };
    // The length of the CURP counts without the outer blanks: the second row has 17 characters
    // between its blanks and the third has 19, and both are refused. Level 52 is not one the
    // complement permits. Level 53 is permitted, but the company has no authorisation for it yet.
    const Error errores[] = {
        {"UPDATE LIBRES_CLIENTES SET CURP_ALUMNO_IEDU = '  ' WHERE CLIENTE_ID = 3",
         "La CURP del alumno no ha sido indicada.\r\nIndíquela en los \"Datos particulares\" del cliente."},
        {"UPDATE LIBRES_CLIENTES SET CURP_ALUMNO_IEDU = ' PEDC100101HTCRZR0 ' WHERE CLIENTE_ID = 3",
         "La CURP del alumno está incorrecta.\r\nDebe ser de 18 caracteres.\r\nCorríjala en los \"Datos particulares\" "
         "del cliente."},
        {"UPDATE LIBRES_CLIENTES SET CURP_ALUMNO_IEDU = 'PEDC100101HTCRZR091' WHERE CLIENTE_ID = 3",
         "La CURP del alumno está incorrecta.\r\nDebe ser de 18 caracteres.\r\nCorríjala en los \"Datos particulares\" "
         "del cliente."},
        {"UPDATE LIBRES_CLIENTES SET NIVEL_EDUCATIVO_ALUMNO_IEDU = NULL WHERE CLIENTE_ID = 3",
         "El nivel educativo del alumno no ha sido indicado.\r\nIndíquelo en los \"Datos particulares\" del cliente."},
        {"UPDATE LIBRES_CLIENTES SET NIVEL_EDUCATIVO_ALUMNO_IEDU = 52 WHERE CLIENTE_ID = 3",
         "El nivel educativo del alumno está incorrecto.\r\nNo corresponde a los permitidos por el complemento de "
         "Instituciones educativas del SAT.\r\nCorríjalo en los \"Datos particulares\" del cliente."},
        {"UPDATE LIBRES_CLIENTES SET NIVEL_EDUCATIVO_ALUMNO_IEDU = 53 WHERE CLIENTE_ID = 3",
         "La autorización/RVOE de \"Bachillerato o su equivalente\" de la institución educativa no ha sido "
         "indicada.\r\nIndíquela en la empresa en la Administración del sistema."},
        {"UPDATE CLIENTES SET NOMBRE = 'Carlos | Pérez' WHERE CLIENTE_ID = 3", nullptr},
    };
    for (const Error& e : errores) {
        SCOPED_TRACE(e.Sql);
        // Takes back the change of the row before, so each error has a single cause, and opens a
        // new transaction for the next statement.
        FTr.Rollback();
        FTr.StartTransaction();
        Sql(e.Sql);
        if (e.Mensaje) {
            EsperaError([&] { Xml(escuela, 307); }, e.Mensaje);
            // The rest of the loop body is just for the row without a full message.
            continue;
        }
        try {
            Xml(escuela, 307);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& x) {
            EXPECT_NE(std::string(x.what()).find("nombre del alumno"), std::string::npos) << x.what();
        }
    }
    // Returns to the good data after the last error row; otherwise its name with a vertical bar
    // would spoil the checks below.
    FTr.Rollback();
    FTr.StartTransaction();
    // "Bachillerato o su equivalente" with its authorisation is accepted.
    Sql("UPDATE LIBRES_CLIENTES SET NIVEL_EDUCATIVO_ALUMNO_IEDU = 53 WHERE CLIENTE_ID = 3");
    // With this authorisation the level refused above is accepted, which shows that the lookup
    // goes by the name of the level.
    FEmpresa.SetRvoe("Bachillerato o su equivalente", "RVOE-BACH");
    EXPECT_EQ(AtributoXml(Xml(escuela, 307), "iedu:instEducativas", "autRVOE"), "RVOE-BACH");

    // One diesel article and one ordinary article, for the same reason as in the school order.
    const Pedido diesel = Con([](Pedido& p) {
        p.Ieps = true;
        p.Conceptos = {{"DSL", 6, 500}, {"A1", 1, 100}};
    });
    xml = Xml(diesel, 302);
    EXPECT_EQ(Cuenta(xml, "aieps:acreditamientoIEPS"), 1u);
    EXPECT_EQ(AtributoXml(xml, "aieps:acreditamientoIEPS", "TAR"), "602");
    // Four characters with the blanks but two without them, so the error shows that the length is
    // taken after trimming.
    Sql("UPDATE LIBRES_ARTICULOS SET CLAVE_TAR_DIESEL = ' 02 ' WHERE ARTICULO_ID = 6");
    EsperaError([&] { Xml(diesel, 302); },
                "La clave TAR del artículo 'Diesel marino' está incorrecta.\r\nDebe ser de 3 caracteres.\r\nCorríjala "
                "en los \"Datos particulares\" del artículo.");
}

// A company whose custom fields were never registered.
TEST(ComplementosSinCampos, CustomFieldsAreCheckedOnTheFirstCall) {
    // Built without the complement scripts, so the tables of custom fields lack the columns the
    // two fillers need.
    test::FbDatabases dbs;
    TbrlDADatabase db;
    db.SetDatabase(dbs.Company().string());
    db.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    db.Open();
    TbrlDATransaction tr;
    // Each transaction sees what others have committed, and a lock conflict fails at once instead
    // of waiting, so a mistake in the order of the steps below cannot hang the test.
    tr.TRParams() = {"read_committed", "rec_version", "nowait"};
    tr.SetDefaultDatabase(&db);
    tr.StartTransaction();
    TbrlDatosEmpresa empresa;
    TbrlCompSat c;
    // A reference to a concept owned by the document. It stays in use to the end of the test, so
    // no further concept is added to the list.
    TbrlConceptoCompSat& co = c.Conceptos().Add();

    TbrlComplSatIeduFiller iedu("VE");
    iedu.SetTransaction(&tr);
    // Setting the transaction above succeeded; the missing field is reported when a complement is
    // asked for. The article and customer ids do not matter, since the check comes before any
    // data.
    EsperaError([&] { iedu.AgregaComplemento(co, c, 1, 1, empresa); },
                "El campo \"Servicio deducible – IEDU\" no está registrado en los campos particulares del artículo.");
    TbrlComplSatAcreditamientoIepsFiller ieps("VE");
    ieps.SetTransaction(&tr);
    EsperaError([&] { ieps.AgregaComplemento(co, c, 1); },
                "El campo \"Clave TAR Diesel\" no está registrado en los campos particulares del artículo.");

    // Runs one change of structure in a transaction of its own. Firebird carries out such changes
    // when they are committed, so the columns exist for others after the commit and not before.
    auto ddl = [&](const std::string& s) {
        TbrlDATransaction t;
        t.TRParams() = {"read_committed", "rec_version", "nowait"};
        t.SetDefaultDatabase(&db);
        t.StartTransaction();
        TbrlDAQuery q;
        q.SetDatabase(&db);
        q.SetTransaction(&t);
        q.SQL() << s;
        q.ExecQuery();
        t.Commit();
    };
    // Ends the transaction that has been reading these tables, so that it does not stand in the
    // way of changing them.
    tr.Commit();
    ddl("ALTER TABLE LIBRES_ARTICULOS ADD SERVICIO_DEDUCIBLE_IEDU CHAR(1)");
    // Adds the student's CURP but on purpose not the level, so the next error must name the level.
    // This shows that each field is checked, those of the article before those of the customer.
    ddl("ALTER TABLE LIBRES_CLIENTES ADD CURP_ALUMNO_IEDU VARCHAR(30)");
    tr.StartTransaction();
    // A new filler, so that no result of the earlier check can play a part in this one.
    TbrlComplSatIeduFiller nuevo("VE");
    nuevo.SetTransaction(&tr);
    EsperaError([&] { nuevo.AgregaComplemento(co, c, 1, 1, empresa); },
                "El campo \"Nivel educativo alumno – IEDU\" no está registrado en los campos particulares del cliente.");
    // The checks come before anything is written: after the failed calls the concept has no
    // complement at all.
    EXPECT_EQ(co.ComplementoConcepto().Nodos().size(), 0u);
}

// A foreign-trade invoice built by hand, for the checks of the filler alone.
class ComercioExterior : public Complementos {
protected:
    void SetUp() override {
        // Comes first because it opens the company and starts the transaction that the filler is
        // given on the next line.
        Complementos::SetUp();
        FFiller.SetTransaction(&FTr);
        FComp.SetVersion("4.0");
        FComp.SetFecha("2026-03-10T12:00:00");
        FComp.SetMoneda("USD");
        FComp.SetTipoCambio("17.5");
        FComp.Emisor().SetRfc("EKU9003173C9");
        FComp.Receptor().SetRfc("XEXX010101000");
        // The two identifiers match the two articles of document 303. Each concept also gets a
        // customs number, so that the tests can see whether the filler blanks it, as in 4.0, or
        // leaves it, as in 3.2.
        for (const char* n : {"A1", "A2"}) {
            TbrlConceptoCompSat& c = FComp.Conceptos().Add();
            c.SetNoIdentificacion(n);
            c.InformacionAduanera().Add().SetNumero("21  47  3807  8003832");
        }
    }
    // The model the filler handed over, read back from its element.
    std::unique_ptr<TbrlComplSatComercioExt> Modelo() {
        auto& nodos = FComp.Complemento().Nodos();
        // Null means that no complement was added. Callers stop on it with an ASSERT before
        // reading the model.
        if (nodos.empty()) return nullptr;
        // Takes the last node and parses its XML again, so the tests look at what would really be
        // written and not at an object inside the filler.
        return TbrlComplSatComercioExtMapperV11().XmlToComplSat(nodos.back().second->Nodo()->XML());
    }
    // Runs just the first pass on the hand-made invoice. Document 303 is the one with a stored
    // foreign-trade complement; another id is passed to test its absence.
    void Agrega(int id = 303) { FFiller.AgregaComplemento(FComp, id, "DOCTOS_VE", FEmpresa); }

    // Both members are new for each test, because the test framework builds a new object for each
    // one. Within one test they keep their state, so loops have to reset what they change.
    TbrlComplSatComercioExtFiller FFiller{"VE"};
    TbrlCompSat FComp;
};

// Follows one good document through both passes. The stored complement is a start; the rest is
// completed from the company, the customer, the consignee and the charges of the sale, and some
// values of the invoice itself are changed as well.
TEST_F(ComercioExterior, CompletesTheComplementAndTheInvoice) {
    Agrega();
    std::unique_ptr<TbrlComplSatComercioExt> m = Modelo();
    ASSERT_TRUE(m);
    // The date comes out as it went in, so the zone stored for this place of issue calls for no
    // shift. The variants below change the zone to see one.
    EXPECT_EQ(FComp.Fecha(), "2026-03-10T12:00:00");
    EXPECT_EQ(FComp.TipoCambio(), "17.5");
    EXPECT_EQ(FComp.Receptor().ResidenciaFiscal(), "USA");
    EXPECT_EQ(FComp.Receptor().NumRegIdTrib(), "123456789");
    // The number given in SetUp has been blanked by the first pass, since this invoice is of
    // version 4.0.
    EXPECT_EQ(FComp.Conceptos().GetConcepto(0).InformacionAduanera().GetPedimento(0).Numero(), "");
    EXPECT_EQ(m->ClaveDePedimento(), "A1");
    EXPECT_EQ(m->NumeroExportadorConfiable(), "EXP-77");
    // The issuer here is a company, which has no CURP. A variant below uses a person, for whom it
    // is filled in.
    EXPECT_EQ(m->Emisor().Curp(), "");
    EXPECT_EQ(m->Emisor().Domicilio().Calle(), "Av. Paseo Tabasco");
    EXPECT_EQ(m->Emisor().Domicilio().Estado(), "TAB");
    EXPECT_EQ(m->Emisor().Domicilio().Municipio(), "004");
    EXPECT_EQ(m->Emisor().Domicilio().Pais(), "MEX");
    EXPECT_EQ(m->Receptor().NumRegIdTrib(), "123456789");
    EXPECT_EQ(m->Receptor().Domicilio().Calle(), "Main Street");
    EXPECT_EQ(m->Receptor().Domicilio().Municipio(), "Houston");
    EXPECT_EQ(m->Receptor().Domicilio().Estado(), "TX");
    EXPECT_EQ(m->Receptor().Domicilio().Pais(), "USA");
    EXPECT_EQ(m->Receptor().Domicilio().CodigoPostal(), "77001");
    // The consignee: its foreign id (no RFC of its own) and its city's state and country.
    ASSERT_EQ(m->Destinatarios().Count(), 1);
    EXPECT_EQ(m->Destinatarios().GetDestinatario(0).NumRegIdTrib(), "987654321");
    EXPECT_EQ(m->Destinatarios().GetDestinatario(0).Nombre(), "HOUSTON WAREHOUSE");
    EXPECT_EQ(m->Destinatarios().GetDestinatario(0).Domicilios().GetDomicilio(0).Municipio(), "Houston");
    EXPECT_EQ(m->Destinatarios().GetDestinatario(0).Domicilios().GetDomicilio(0).Estado(), "TX");
    // Freight as a third goods item; the goods take the concepts' identifiers.
    ASSERT_EQ(m->Mercancias().Count(), 3);
    EXPECT_EQ(m->Mercancias().GetMercancia(0).NoIdentificacion(), "A1");
    EXPECT_EQ(m->Mercancias().GetMercancia(1).NoIdentificacion(), "A2");
    // The freight has no concept of its own in the invoice. It takes the next number, 3, as its
    // identifier, with a quantity of 1 and the whole charge as unit price.
    const TbrlMercanciaComplSatComercioExt& flete = m->Mercancias().GetMercancia(2);
    EXPECT_EQ(flete.NoIdentificacion(), "3");
    EXPECT_EQ(flete.CantidadAduana(), "1");
    EXPECT_EQ(flete.UnidadAduana(), "99");
    EXPECT_EQ(flete.ValorUnitarioAduana(), "100.00");
    EXPECT_EQ(flete.ValorDolares(), "100.00");
    // The freight is 100.00 of this sum, which leaves 57.14 for the two goods. The variant with
    // 0.50 of freight and 20.00 of other charges agrees: 57.14 + 0.50 + 20.00 = 77.64.
    EXPECT_EQ(m->TotalUSD(), "157.14");

    // The final pass: export key and customs numbers of the invoice only.
    FComp.SetFecha("2026-03-10T13:30:00");
    // Puts a number back, to show that the final pass blanks it again by itself and does not
    // depend on the first pass having done so.
    FComp.Conceptos().GetConcepto(1).InformacionAduanera().GetPedimento(0).SetNumero("x");
    FFiller.CompletaDatosComplemento(FComp, 303, "DOCTOS_VE", FEmpresa);
    EXPECT_EQ(FComp.Exportacion(), "02");
    // The final date is taken as given. The shift between time zones belongs to the first pass and
    // must not be applied twice.
    EXPECT_EQ(FComp.Fecha(), "2026-03-10T13:30:00");
    EXPECT_EQ(FComp.Conceptos().GetConcepto(1).InformacionAduanera().GetPedimento(0).Numero(), "");
    // The final pass completes the invoice and does not add a second complement.
    EXPECT_EQ(FComp.Complemento().Nodos().size(), 1u);
}

// Each row changes one thing against the good document and checks its effect. The checks get both
// the invoice and the complement read back, because some effects show in one and some in the
// other.
TEST_F(ComercioExterior, Variants) {
    struct Caso {
        const char* Nombre;
        std::vector<std::string> Sql;
        std::function<void(TbrlCompSat&)> Prepara;
        std::function<void(const TbrlCompSat&, const TbrlComplSatComercioExt&)> Verifica;
    };
    // The shift of the date is -6 hours minus the zone used. From 12:00, the zone -05:00 gives -6
    // + 5 = -1 and so 11:00; the company's -08:00 gives +2 and 14:00; +07:00 gives -13 and 23:00
    // of the day before. The company's zone counts only when the place of issue has none.
    const Caso casos[] = {
        {"zona -05:00 una hora antes", {"UPDATE LUGARES_EXPEDICION SET ZONA_HORARIA = '-05:00' WHERE LUGAR_EXPEDICION_ID = 71"},
         nullptr, [](const TbrlCompSat& c, const TbrlComplSatComercioExt&) { EXPECT_EQ(c.Fecha(), "2026-03-10T11:00:00"); }},
        {"zona de la empresa -08:00, dos horas después",
         {"UPDATE LUGARES_EXPEDICION SET ZONA_HORARIA = ' ' WHERE LUGAR_EXPEDICION_ID = 71"}, nullptr,
         [](const TbrlCompSat& c, const TbrlComplSatComercioExt&) { EXPECT_EQ(c.Fecha(), "2026-03-10T14:00:00"); }},
        {"cambio de día", {"UPDATE LUGARES_EXPEDICION SET ZONA_HORARIA = '+07:00' WHERE LUGAR_EXPEDICION_ID = 71"},
         nullptr, [](const TbrlCompSat& c, const TbrlComplSatComercioExt&) { EXPECT_EQ(c.Fecha(), "2026-03-09T23:00:00"); }},
        {"moneda XXX", {}, [](TbrlCompSat& c) { c.SetMoneda("XXX"); },
         [](const TbrlCompSat& c, const TbrlComplSatComercioExt&) { EXPECT_EQ(c.TipoCambio(), ""); }},
        {"persona física con CURP", {}, [](TbrlCompSat& c) { c.Emisor().SetRfc("GOMJ800101AB1"); },
         [](const TbrlCompSat&, const TbrlComplSatComercioExt& m) { EXPECT_EQ(m.Emisor().Curp(), "GOMJ800101MTCMRN09"); }},
        {"consignatario en la dirección del cliente", {"UPDATE DOCTOS_VE SET DIR_CONSIG_ID = 21 WHERE DOCTO_VE_ID = 303"},
         nullptr, [](const TbrlCompSat&, const TbrlComplSatComercioExt& m) { EXPECT_EQ(m.Destinatarios().Count(), 0); }},
        {"RFC del consignatario", {"UPDATE DIRS_CLIENTES SET RFC_CURP = 'URE180429TM6' WHERE DIR_CLI_ID = 22"}, nullptr,
         [](const TbrlCompSat&, const TbrlComplSatComercioExt& m) {
             // An RFC of the consignee takes the place of its foreign id, which the test above
             // shows when there is no RFC.
             EXPECT_EQ(m.Destinatarios().GetDestinatario(0).NumRegIdTrib(), "URE180429TM6");
         }},
        {"fletes y otros cargos", {"UPDATE DOCTOS_VE SET FLETES = 0.5, OTROS_CARGOS = 20 WHERE DOCTO_VE_ID = 303"}, nullptr,
         [](const TbrlCompSat&, const TbrlComplSatComercioExt& m) {
             // Two goods, the freight and the other charges, each of the two charges as an item of
             // its own, numbered 3 and 4.
             ASSERT_EQ(m.Mercancias().Count(), 4);
             EXPECT_EQ(m.Mercancias().GetMercancia(3).NoIdentificacion(), "4");
             EXPECT_EQ(m.Mercancias().GetMercancia(3).ValorDolares(), "20.00");
             EXPECT_EQ(m.TotalUSD(), "77.64");
         }},
        {"artículos repetidos", {"UPDATE DOCTOS_VE_DET SET CLAVE_ARTICULO = 'A1'"}, nullptr,
         [](const TbrlCompSat& c, const TbrlComplSatComercioExt& m) {
             // Goods and concepts are matched by identifier, which would be ambiguous with the
             // same article twice. Both concepts are therefore renamed, and the goods take the
             // same new names.
             EXPECT_EQ(c.Conceptos().GetConcepto(0).NoIdentificacion(), "M1");
             EXPECT_EQ(c.Conceptos().GetConcepto(1).NoIdentificacion(), "M2");
             EXPECT_EQ(m.Mercancias().GetMercancia(0).NoIdentificacion(), "M1");
         }},
        {"operación A", {"UPDATE DATOS_ADICIONALES SET DATOS = '<cce11:ComercioExterior "
                         "xmlns:cce11=\"http://www.sat.gob.mx/ComercioExterior11\" Version=\"1.1\" TipoOperacion=\"A\" "
                         "CertificadoOrigen=\"0\" Subdivision=\"0\"/>' WHERE ELEM_ID = 303 AND TIPO_REG = '4'"},
         nullptr, [](const TbrlCompSat&, const TbrlComplSatComercioExt& m) {
             // For this type of operation the stored certificate of origin and subdivision are
             // dropped and no customs key is filled in, although the stored text has the first
             // two.
             EXPECT_EQ(m.TipoOperacion(), "A");
             EXPECT_EQ(m.CertificadoOrigen(), "");
             EXPECT_EQ(m.Subdivision(), "");
             EXPECT_EQ(m.ClaveDePedimento(), "");
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.Nombre);
        // Undoes the statements of the row before, as each row assumes the original data.
        FTr.Rollback();
        FTr.StartTransaction();
        // Without this, nodes of earlier rows would pile up in the same invoice.
        FComp.Complemento().Nodos().clear();
        // The first pass writes to the invoice, the date and the identifiers among others, so
        // these values are set again for each row. A row that changes another value needs it added
        // here.
        FComp.SetFecha("2026-03-10T12:00:00");
        FComp.SetMoneda("USD");
        FComp.SetTipoCambio("17.5");
        FComp.Emisor().SetRfc("EKU9003173C9");
        FComp.Conceptos().GetConcepto(0).SetNoIdentificacion("A1");
        FComp.Conceptos().GetConcepto(1).SetNoIdentificacion("A2");
        // Differs on purpose from the zone the dates are moved to, so that a row falling back on
        // the company's zone shows a shift.
        FEmpresa.SetZonaHoraria("-08:00");
        FEmpresa.SetCurpEmpresa("GOMJ800101MTCMRN09");
        for (const std::string& s : c.Sql) Sql(s);
        // A row without preparation has an empty function, which must not be called. It comes
        // after the reset, so its change is the last one before the filler runs.
        if (c.Prepara) c.Prepara(FComp);
        Agrega();
        std::unique_ptr<TbrlComplSatComercioExt> m = Modelo();
        ASSERT_TRUE(m);
        c.Verifica(FComp, *m);
    }
}

// A 3.2 invoice carries the addresses itself: they get the fiscal keys, the complement
// only the receiver's foreign id, and the customs numbers stay.
TEST_F(ComercioExterior, Version32Addresses) {
    // The version alone switches the filler to the old rules; document and transaction are the
    // same as in the other tests.
    FComp.SetVersion("3.2");
    // Two regimes as free text. The filler replaces the whole list with the single fiscal key of
    // the company, as checked below.
    FComp.Emisor().RegimenFiscal() = {"Régimen general", "Otro"};
    // Gives the place of issue an address, to which the filler then adds the keys of district,
    // town, municipality, state and country.
    FComp.Emisor().ExpedidoEn().SetCalle("Sucursal");
    Agrega();
    const TbrlEmisorCompSat& e = FComp.Emisor();
    EXPECT_EQ(e.DomicilioFiscal().Colonia(), "0001");
    EXPECT_EQ(e.DomicilioFiscal().Municipio(), "004");
    EXPECT_EQ(e.DomicilioFiscal().Estado(), "TAB");
    EXPECT_EQ(e.DomicilioFiscal().Pais(), "MEX");
    EXPECT_EQ(e.RegimenFiscal(), std::vector<std::string>{"601"});
    EXPECT_EQ(FComp.LugarExpedicion(), "86000");
    EXPECT_EQ(e.ExpedidoEn().Colonia(), "0001");
    EXPECT_EQ(e.ExpedidoEn().Localidad(), "01");
    EXPECT_EQ(e.ExpedidoEn().Municipio(), "004");
    EXPECT_EQ(e.ExpedidoEn().Estado(), "TAB");
    EXPECT_EQ(e.ExpedidoEn().Pais(), "MEX");
    EXPECT_EQ(FComp.Receptor().Domicilio().Estado(), "TX");
    EXPECT_EQ(FComp.Receptor().Domicilio().Pais(), "USA");
    // In this version the foreign residence is not set on the invoice, in contrast to the 4.0
    // test.
    EXPECT_EQ(FComp.Receptor().ResidenciaFiscal(), "");
    EXPECT_EQ(FComp.Conceptos().GetConcepto(0).InformacionAduanera().GetPedimento(0).Numero(), "21  47  3807  8003832");
    std::unique_ptr<TbrlComplSatComercioExt> m = Modelo();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Receptor().NumRegIdTrib(), "123456789");
    // The issuer's address stands in the invoice itself, so the complement does not repeat it.
    EXPECT_EQ(m->Emisor().Domicilio().Calle(), "");
    // The final pass must respect the old version too: the customs number is still there after it.
    FFiller.CompletaDatosComplemento(FComp, 303, "DOCTOS_VE", FEmpresa);
    EXPECT_EQ(FComp.Conceptos().GetConcepto(0).InformacionAduanera().GetPedimento(0).Numero(), "21  47  3807  8003832");
}

// Each row breaks one condition and expects its message with no complement added. After the rows
// come a value with a vertical bar, a document without a stored complement, and the checks made
// when the filler is built and given its transaction.
TEST_F(ComercioExterior, Refusals) {
    struct Caso {
        const char* Sql;
        // Changes the invoice or the company when the fault lies there and not in the database. A
        // row may use a statement, a preparation or both.
        std::function<void(TbrlCompSat&, TbrlDatosEmpresa&)> Prepara;
        const char* Mensaje;
    };
    // Shared by two rows: no zone anywhere, and a zone that holds a word instead of hours.
    const char* const sinZona =
        "La zona horaria del servidor de datos no ha sido indicada.\r\nIndíquela en los datos de la empresa en la "
        "Administración del sistema.";
    // An impossible day and a date in another format give the same error. The country key "mex" is
    // refused like "MEX", so case does not matter. In the last row the sale gets another id while
    // the stored complement keeps pointing to 303, so the complement is found and its document is
    // not.
    const Caso casos[] = {
        {"UPDATE LUGARES_EXPEDICION SET ZONA_HORARIA = NULL WHERE LUGAR_EXPEDICION_ID = 71",
         [](TbrlCompSat&, TbrlDatosEmpresa& e) { e.SetZonaHoraria(" "); }, sinZona},
        // A zone that is not a number of hours moves nothing.
        {"UPDATE LUGARES_EXPEDICION SET ZONA_HORARIA = 'Centro' WHERE LUGAR_EXPEDICION_ID = 71", nullptr, sinZona},
        {nullptr, [](TbrlCompSat& c, TbrlDatosEmpresa&) { c.SetFecha("2026-02-30T12:00:00"); },
         "Error en TbrlComplSatComercioExtFiller.GetStrToDateTime, Fecha/Hora incorrecta."},
        {nullptr, [](TbrlCompSat& c, TbrlDatosEmpresa&) { c.SetFecha("10/03/2026"); },
         "Error en TbrlComplSatComercioExtFiller.GetStrToDateTime, Fecha/Hora incorrecta."},
        {nullptr, [](TbrlCompSat& c, TbrlDatosEmpresa&) { c.Receptor().SetRfc("URE180429TM6"); },
         "El Rfc del cliente debe ser el genérico XEXX010101000."},
        {"UPDATE PAISES SET CLAVE_FISCAL = 'mex' WHERE PAIS_ID = 2", nullptr,
         "El complemento de Comercio exterior solo se permite para clientes con clave fiscal del país diferente a "
         "\"MEX\"."},
        {"UPDATE DIRS_CLIENTES SET TAX_ID = ' ' WHERE DIR_CLI_ID = 21", nullptr,
         "El ID extranjero del cliente o del consignatario no ha sido indicado.\r\nIndiquelo antes de continuar."},
        {nullptr,
         [](TbrlCompSat& c, TbrlDatosEmpresa& e) {
             c.Emisor().SetRfc("GOMJ800101AB1");
             e.SetCurpEmpresa("");
         },
         "La CURP del emisor no ha sido indicada.\r\nIndíquela en los datos de la empresa en la Administración del "
         "sistema."},
        {"UPDATE DIRS_CLIENTES SET TAX_ID = NULL WHERE DIR_CLI_ID = 22", nullptr,
         "El ID extranjero o el RFC del lugar de entrega no ha sido indicado.\r\nIndiquelo antes de continuar."},
        {"UPDATE DOCTOS_VE SET DOCTO_VE_ID = 3039 WHERE DOCTO_VE_ID = 303", nullptr,
         "Error en TbrlComplSatComercioExtFiller: No existe el documento de ventas 303."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.Mensaje);
        FTr.Rollback();
        FTr.StartTransaction();
        // Starts from an invoice without complements, so the count of 0 below speaks for this row
        // alone.
        FComp.Complemento().Nodos().clear();
        FComp.SetFecha("2026-03-10T12:00:00");
        FComp.Emisor().SetRfc("EKU9003173C9");
        FComp.Receptor().SetRfc("XEXX010101000");
        // The good zone is set again here because the first row blanks it.
        FEmpresa.SetZonaHoraria("-06:00");
        if (c.Sql) Sql(c.Sql);
        if (c.Prepara) c.Prepara(FComp, FEmpresa);
        EsperaError([&] { Agrega(); }, c.Mensaje);
        // A refused document must not be left with a half-built complement.
        EXPECT_EQ(FComp.Complemento().Nodos().size(), 0u);
    }
    // A consignee address value with a vertical bar names the field.
    FTr.Rollback();
    FTr.StartTransaction();
    Sql("UPDATE DIRS_CLIENTES SET NOMBRE_CALLE = 'Harbor | Road' WHERE DIR_CLI_ID = 22");
    // Compares just the part of the message that names the field and whose address it is, since an
    // invoice has several addresses with a street.
    try {
        Agrega();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("calle del domicilio del destinatario"), std::string::npos) << e.what();
    }
    // Without its stored complement the invoice is left as it was.
    FComp.Complemento().Nodos().clear();
    FComp.SetFecha("2026-03-10T12:00:00");
    FComp.SetTipoCambio("17.5");
    // Earlier rows may have blanked the number. It is set again to prove that the calls below
    // leave it alone.
    FComp.Conceptos().GetConcepto(0).InformacionAduanera().GetPedimento(0).SetNumero("21  47  3807  8003832");
    // With this zone a filler that did its work would move the date to 11:00, so an unchanged date
    // below really means that nothing was done.
    Sql("UPDATE LUGARES_EXPEDICION SET ZONA_HORARIA = '-05:00'");
    // Document 302 has no foreign-trade complement stored. Both passes must then do nothing, so
    // that a document filler can call them for any sale.
    Agrega(302);
    FFiller.CompletaDatosComplemento(FComp, 302, "DOCTOS_VE", FEmpresa);
    EXPECT_EQ(FComp.Complemento().Nodos().size(), 0u);
    EXPECT_EQ(FComp.Fecha(), "2026-03-10T12:00:00");
    EXPECT_EQ(FComp.TipoCambio(), "17.5");
    // The export key stays empty, whereas the final pass of a foreign-trade document sets it to
    // "02".
    EXPECT_EQ(FComp.Exportacion(), "");
    EXPECT_EQ(FComp.Conceptos().GetConcepto(0).InformacionAduanera().GetPedimento(0).Numero(), "21  47  3807  8003832");
    // Sales is the system used with this filler; the key of the point of sale is refused in the
    // constructor.
    EsperaError([] { TbrlComplSatComercioExtFiller f("PV"); },
                "Error en TbrlComplSatComercioExtFiller: clave de sistema desconocida: PV");
    // The constructor accepts the key, so the error comes from the transaction without a database
    // and at the moment it is set.
    EsperaError([] {
        TbrlComplSatComercioExtFiller f("VE");
        TbrlDATransaction sinBase;
        f.SetTransaction(&sinBase);
    }, "Error: La base de datos no se ha asignado a la transacción del objeto de TbrlComplSatComercioExtFiller.");
}

// Tests the reading of the invoice date by itself, as a static function without a database.
TEST(ComercioExteriorFechas, DateTexts) {
    using F = TbrlComplSatComercioExtFiller;
    EXPECT_EQ(F::GetStrToDateTime("2026-03-10T23:59:58").Format("yyyy-mm-dd hh:nn:ss"), "2026-03-10 23:59:58");
    // Time parts that are not numbers count as 0.
    EXPECT_EQ(F::GetStrToDateTime("2026-03-10").Format("yyyy-mm-dd hh:nn:ss"), "2026-03-10 00:00:00");
    // Each part of the time is read separately: hour and seconds are not numbers and count as 0,
    // while the 15 minutes between them are kept.
    EXPECT_EQ(F::GetStrToDateTime("2026-03-10Txx:15:yy").Format("hh:nn:ss"), "00:15:00");
    // Parts that are numbers but out of range are refused, such as month 13 or hour 24, and so is
    // a date part that is no number. The leniency above is for the time alone.
    for (const char* malo : {"", "2026-13-01T00:00:00", "2026-03-10T24:00:00", "abcd-03-10"})
        EsperaError([&] { F::GetStrToDateTime(malo); },
                    "Error en TbrlComplSatComercioExtFiller.GetStrToDateTime, Fecha/Hora incorrecta.");
}

}  // namespace
}  // namespace brl
