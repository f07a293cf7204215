// Withholding certificates filled from a company database in two passes, sealed with
// the company's certificate and written: the filler's table of cases, its messages,
// and the written XML checked by xmllint, xsltproc and openssl.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/fillers/CfdiConstRetBrl.h"
#include "cfdi/fillers/CfdiConstRetFiller.h"
#include "cfdi/fillers/ComplSatDividendosFillerBrl.h"
#include "cfdi/fillers/ComplSatPagosExtranjerosFillerBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "platform/crypto/CryptoBase.h"
#include "support/FbFixture.h"
#include "withholding_util.h"

namespace brl {
namespace {

using namespace cfditest;
using namespace rettest;

// Path of the program that the last test runs: given a database file and a document id, it prints
// the filled certificate on standard output.
std::string CfdiFillRet() { return BRL_CFDI_FILL_RET; }

// One database serves the whole suite, while each test opens its own connection, reads the
// company's data and key back from the registry and starts its own transaction. The members are
// wired together by pointer, so their order counts: C++ destroys them in reverse, which means FDoc
// goes before FTr, FCert and FDatos, and FDb, on which the others rest, goes last.
class LlenadoRetenciones : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to come first, because Abre takes the path of the company database from dbs_.
        dbs_ = std::make_unique<test::FbDatabases>(std::vector{DatosRet("empresa_retenciones.sql")});
        // The company's data and its key, kept in the company's own registry.
        TbrlDADatabase db;
        Abre(db);
        TbrlRegistry reg;
        reg.SetDataBase(&db);
        TbrlDatosEmpresa datos;
        datos.SetRegistry(&reg);
        datos.SetRfc("EKU9003173C9");
        datos.SetNombre("ESCUELA KEMPER URGATE");
        datos.SetCodigoPostal("42501");
        datos.SetClaveRegimenFiscal("601");
        TbrlCertificado cert;
        std::string msg;
        ASSERT_TRUE(cert.ImportCert(Csd("EKU9003173C9.cer").string()));
        ASSERT_TRUE(cert.ImportPrivateKey(Csd("EKU9003173C9.key").string(), "12345678a", msg)) << msg;
        cert.SetRegistryConfig(&reg);
        // The certificate goes into a stream owned by datos, so it must be there before
        // EscribeDatos writes the company's data.
        cert.SaveCertToStream(datos.CertificadoSellos());
        datos.EscribeDatos();
        // The name given here is the one SetUp passes to LoadKeys; change both together.
        cert.SavePrivateKey("EMPRESA");
    }
    static void TearDownTestSuite() { dbs_.reset(); }
    // Static, so that SetUpTestSuite can use it on a local connection before a fixture object
    // exists, and SetUp on FDb.
    static void Abre(TbrlDADatabase& db) {
        db.SetDatabase(dbs_->Company().string());
        db.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        db.Open();
    }

    void SetUp() override {
        Abre(FDb);
        FReg.SetDataBase(&FDb);
        FDatos.SetRegistry(&FReg);
        // The data must be read after the registry is set and before FCert is used with them,
        // since FCert gets only a pointer to this object.
        FDatos.LeeDatos();
        FCert.SetRegistryConfig(&FReg);
        FCert.SetDatosEmpresa(&FDatos);
        // LoadKeys returns 0 on success. On failure the assertion leaves SetUp before the
        // transaction starts, a case TearDown allows for.
        ASSERT_EQ(FCert.LoadKeys("EMPRESA"), 0);
        // The parameters must be in place before StartTransaction. With read_committed the fillers
        // see rows that other transactions commit meanwhile, and nowait turns a lock conflict into
        // an immediate error instead of a test that hangs.
        FTr.TRParams() = {"read_committed", "rec_version", "nowait"};
        FTr.SetDefaultDatabase(&FDb);
        FTr.StartTransaction();
        FDoc.SetCertificado(&FCert);
        FDoc.SetFillerSis("", &FTr);
    }
    void TearDown() override {
        // The transaction may be closed already: the last test rolls it back itself, and a failed
        // SetUp never starts it.
        if (FTr.InTransaction()) FTr.Rollback();
    }

    // Runs the two passes in their required order, true and then false, after the version is set,
    // because the version decides how amounts are written. The reference points into FDoc, which
    // the next call fills again, so read what you need from it first.
    TbrlConstRetSat& Llena(int id, const std::string& version = "2.0") {
        FDoc.SetVersionEsquema(version);
        FDoc.FillFromDoc(id, true);
        FDoc.FillFromDoc(id, false);
        return *FDoc.ConstRetSat();
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    TbrlDADatabase FDb;
    TbrlRegistry FReg;
    TbrlDatosEmpresa FDatos;
    TbrlCertificado FCert;
    TbrlDATransaction FTr;
    TbrlCfdiConstRet FDoc;
};

// Each row gives a document id and what both passes must produce from it. Row 3 expects the place
// of issue 42501, the company's own postal code from SetUpTestSuite, where the others expect
// 44100. Withheld totals are the sum of the taxes: 106.67 + 100.00 = 206.67 in row 3 and 197.52 +
// 123.45 = 320.97 in row 6. Row 4 has neither key nor taxes, yet must still be filled and sealed
// with a total of 0.00.
TEST_F(LlenadoRetenciones, FillsEachKindOfRecord) {
    struct Caso {
        int Id;
        const char* Clave;
        const char* Lugar;
        const char* FechaExp;
        const char* Nacionalidad;
        const char* Receptor;  // national RFC or foreign tax id
        const char* Nombre;
        const char* Postal;
        const char* Periodo;   // MesIni MesFin Ejerc
        const char* Totales;   // operation, taxed, exempt, withheld
        const char* Impuestos; // Impuesto/TipoPagoRet/MontoRet of each, in order
        const char* Complemento;
    } casos[] = {
        {1, "14", "44100", "2022-06-02T10:11:12", "Nacional", "URE180429TM6", "UNIVERSIDAD ROBOTICA ESPANOLA", "86991",
         "03 05 2022", "1000.00 1000.00 0.00 150.00", "001/04/150.00 ", "dividendos:Dividendos"},
        {2, "18", "44100", "2022-02-01T13:14:15", "Extranjero", "998877665544332211", "WORLD WIDE COMPANY INC", "",
         "01 01 2022", "5000.00 5000.00 0.00 1250.50", "001/03/1250.50 ",
         "pagosaextranjeros:Pagosaextranjeros"},
        {3, "01", "42501", "2022-08-03T16:17:18", "Nacional", "XAXX010101000", "PUBLICO EN GENERAL", "06000",
         "07 07 2022", "1000.00 1000.00 0.00 206.67", "002/01/106.67 001/04/100.00 ", ""},
        {4, "", "44100", "2022-08-03T16:17:18", "Nacional", "URE180429TM6", "UNIVERSIDAD ROBOTICA ESPANOLA", "86991",
         "07 07 2022", "1000.00 1000.00 0.00 0.00", "", ""},
        {5, "15", "44100", "2022-10-03T06:07:08", "Nacional", "URE180429TM6", "UNIVERSIDAD ROBOTICA ESPANOLA", "86991",
         "07 09 2022", "2000.00 2000.00 0.00 80.00", "001/04/80.00 ", "dividendos:Dividendos"},
        {6, "05", "44100", "2022-08-03T16:17:18", "Nacional", "URE180429TM6", "UNIVERSIDAD ROBOTICA ESPANOLA", "86991",
         "07 07 2022", "1234.50 1234.50 0.00 320.97", "002/01/197.52 001/04/123.45 ", ""},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.Id);
        TbrlConstRetSat& c = Llena(k.Id);
        EXPECT_EQ(c.CveRetenc(), k.Clave);
        EXPECT_EQ(c.LugarExpRetenc(), k.Lugar);
        EXPECT_EQ(c.FechaExp(), k.FechaExp);
        EXPECT_EQ(c.Emisor().RfcEmisor(), "EKU9003173C9");
        EXPECT_EQ(c.Emisor().NomDenRazSocE(), "ESCUELA KEMPER URGATE");
        EXPECT_EQ(c.Emisor().RegimenFiscalE(), "601");
        EXPECT_EQ(c.NumCert(), "30001000000500003416");
        const TbrlReceptorConstRetSat& r = c.Receptor();
        EXPECT_EQ(r.Nacionalidad(), k.Nacionalidad);
        bool nacional = std::string(k.Nacionalidad) == "Nacional";
        // The receiver object has a national and a foreign part, and the nationality tells which
        // one holds the id and the name.
        EXPECT_EQ(nacional ? r.Nacional().RfcRecep() : r.Extranjero().NumRegIdTrib(), k.Receptor);
        EXPECT_EQ(nacional ? r.Nacional().NomDenRazSocR() : r.Extranjero().NomDenRazSocR(), k.Nombre);
        // Checked for foreign receivers too: row 2 expects an empty postal code, so nothing may
        // leak in from the national receiver of row 1, filled into the same FDoc.
        EXPECT_EQ(r.Nacional().DomicilioFiscalR(), k.Postal);
        if (!nacional) {
            EXPECT_EQ(r.Nacional().RfcRecep(), "");
        }
        EXPECT_EQ(c.Periodo().MesIni() + " " + c.Periodo().MesFin() + " " + c.Periodo().Ejerc(), k.Periodo);
        const TbrlTotalesConstRetSat& t = c.Totales();
        EXPECT_EQ(t.MontoTotOperacion() + " " + t.MontoTotGrav() + " " + t.MontoTotExent() + " " + t.MontoTotRet(),
                  k.Totales);
        // Each tax ends with a space, which is why the expected texts do too, and a certificate
        // without taxes gives an empty text.
        std::string imps;
        for (const TbrlImpRetConstRetSat& i : t.ImpRetenidos())
            imps += i.Impuesto() + "/" + i.TipoPagoRet() + "/" + i.MontoRet() + " ";
        EXPECT_EQ(imps, k.Impuestos);
        // Names are joined with no separator, so an extra complement shows up as a mismatch just
        // as a missing one does.
        std::string complementos;
        for (const auto& e : c.Complemento().Nodos()) complementos += e.first;
        EXPECT_EQ(complementos, k.Complemento);
        EXPECT_FALSE(c.Sello().empty());
        // The marker text must not survive as the folio once both passes are done.
        EXPECT_NE(c.FolioInt(), "@LlenadoFinal");
    }
    // A 1.0 certificate takes amounts with six decimals.
    TbrlConstRetSat& v1 = Llena(1, "1.0");
    // The same document 1 that gave 150.00 under version 2.0, now filled by an FDoc that has
    // already produced six 2.0 certificates.
    EXPECT_EQ(v1.Totales().MontoTotRet(), "150.000000");
    EXPECT_EQ(v1.Totales().ImpRetenidos().GetImpRetenido(0).BaseRet(), "1000.000000");
}

TEST_F(LlenadoRetenciones, FolioFromTheGenerator) {
    // A Firebird generator is not undone by a rollback, and other tests draw from it as well, so
    // the test sets its own starting point. From 122 the first fill must give 123 and the next
    // 124, which also shows that the two passes of one fill use up a single number.
    FDb.ExecSQL("SET GENERATOR GEN_CFDI_CONST_RET_FOLIO TO 122");
    EXPECT_EQ(Llena(3).FolioInt(), "123");
    EXPECT_EQ(Llena(3).FolioInt(), "124");
}

// Every case must fail in the first pass, the only one called here. FDoc is shared by the cases,
// so the check on the seal also makes sure that a failed fill leaves none behind.
TEST_F(LlenadoRetenciones, FailuresNameTheirCause) {
    struct Caso {
        int Id;
        std::string Mensaje;
    } casos[] = {
        {99, "Error en TbrlCfdiConstRetFiller: No existe el documento de la constancia de retenciones."},
        {10, "Error en TbrlCfdFiller: No existe la dirección del cliente."},
        {11, "Error en TbrlCfdConstRetFiller, RFC del proveedor incorrecto: ABC"},
        {12, "Los datos fiscales del receptor deben ser indicados. "},
        {13, "El código postal del proveedor no ha sido indicado."},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.Id);
        FDoc.SetVersionEsquema("2.0");
        EsperaError([&] { FDoc.FillFromDoc(k.Id, true); }, k.Mensaje);
        EXPECT_TRUE(FDoc.ConstRetSat()->Sello().empty());
    }
    // A name with "|" would break the original string.
    EXPECT_THROW(FDoc.FillFromDoc(14, true), std::runtime_error);
    // A transaction without a database.
    TbrlDATransaction sinBase;
    TbrlCfdiConstRetFiller filler;
    // The error has to come from SetTransaction itself, before any document is asked for.
    EsperaError([&] { filler.SetTransaction(&sinBase); },
                "Error: La base de datos no se ha asignado a la transacción del objeto de CfdConstRetFiller.");
    // An issuer RFC that is not valid.
    FDatos.SetRfc("EKU90031");
    EsperaError([&] { FDoc.FillFromDoc(3, true); }, "Error en TbrlCfdConstRet, RFC de la empresa incorrecto: EKU90031");
}

// name=value lines joined by CR LF, as an SQL text.
std::string Lineas(const std::vector<std::string>& l) {
    // Two entries A=1 and B=2 become 'A=1' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'B=2', and an
    // empty list becomes ''. Entries are inserted as they are, so they must not contain a single
    // quote.
    std::string r = "'";
    for (size_t i = 0; i < l.size(); ++i) r += (i ? "' || ASCII_CHAR(13) || ASCII_CHAR(10) || '" : "") + l[i];
    return r + "'";
}

// "name=value ..." of the attributes of the complement's child element, in order.
std::string Atributos(const TbrlConstRetSat& c, int Indice, const std::string& Hijo) {
    TbrlXmlData x;
    // The index must exist, as at() throws otherwise.
    xml::NodePtr n = x.FindChildNode(c.Complemento().Nodos().at(static_cast<size_t>(Indice)).second->Nodo(), Hijo);
    // A dash means that the child is absent, which differs from the empty text of a child without
    // attributes.
    if (!n) return "-";
    std::string r;
    xml::TXMLNodeList a = n->AttributeNodes();
    for (int i = 0; i < a.Count(); ++i) r += a.Get(i)->NodeName() + "=" + a.Get(i)->Text() + " ";
    return r;
}

// Row 101 leaves out the foreign tax credit and expects 0.00; row 102 has an empty proportion and
// expects no Remanente at all. In 104, SI takes the beneficiary from the REPRESENTANTE lines and
// ignores PAIS_RESID; in 105, NO takes the country and concept and ignores the representative's
// RFC. Row 107 lacks ES_BENEF_EFECT, still yields Beneficiario, and its missing values become
// empty attributes.
TEST_F(LlenadoRetenciones, ComplementFillersReadTheirLines) {
    struct Caso {
        int Id;
        char Tipo;  // '1' dividends, '2' payments abroad
        std::vector<std::string> Datos;
        const char* Hijo;
        const char* Atributos;
    } casos[] = {
        {101, '1', {"TIPO_DIVIDENDO=01", "ISR_ACRED_RET_MEX=5.00", "TIPO_SOCIEDAD=Sociedad Nacional"},
         "dividendos:DividOUtil",
         "CveTipDivOUtil=01 MontISRAcredRetMexico=5.00 MontISRAcredRetExtranjero=0.00 "
         "TipoSocDistrDiv=Sociedad Nacional "},
        {102, '1', {"TIPO_DIVIDENDO=02", "PROPORCION_REM="}, "dividendos:Remanente", "-"},
        {103, '1', {"TIPO_DIVIDENDO=02", "PROPORCION_REM=0.25"}, "dividendos:Remanente", "ProporcionRem=0.25 "},
        {104, '2', {"ES_BENEF_EFECT=SI", "RFC_REPRESENTANTE=URE180429TM6", "CURP_REPRESENTANTE=VADA800927HSRSRL05",
                    "NOMBRE_REPRESENTANTE=URE", "CONCEPTO_PAGO_REPRESENTANTE=2", "DESCRIPCION_CONCEPTO_REPRESENTANTE=D",
                    "PAIS_RESID=US"},
         "pagosaextranjeros:Beneficiario",
         "RFC=URE180429TM6 CURP=VADA800927HSRSRL05 NomDenRazSocB=URE ConceptoPago=2 DescripcionConcepto=D "},
        {105, '2', {"ES_BENEF_EFECT=NO", "PAIS_RESID=US", "CONCEPTO_PAGO=1", "DESCRIPCION_CONCEPTO=D",
                    "RFC_REPRESENTANTE=URE180429TM6"},
         "pagosaextranjeros:NoBeneficiario", "PaisDeResidParaEfecFisc=US ConceptoPago=1 DescripcionConcepto=D "},
        {106, '2', {"ES_BENEF_EFECT=no", "NOMBRE_REPRESENTANTE=X"}, "pagosaextranjeros:NoBeneficiario", "-"},
        {107, '2', {"NOMBRE_REPRESENTANTE=X"}, "pagosaextranjeros:Beneficiario",
         "RFC= CURP= NomDenRazSocB=X ConceptoPago= DescripcionConcepto= "},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.Id);
        // Tipo goes into TIPO_REG and later selects the filler. Ids 101 to 107 keep clear of the
        // document ids used by the other tests.
        FDb.ExecSQL("INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, DATOS) "
                    "VALUES (-1, 'CONSTANCIAS_RET', " +
                    std::to_string(k.Id) + ", '" + k.Tipo + "', " + Lineas(k.Datos) + ")");
    }
    // Ends the transaction begun in SetUp and opens a new one, so that the fillers receive a
    // running transaction.
    FTr.Commit();
    FTr.StartTransaction();
    TbrlComplSatDividendosFiller dividendos;
    TbrlComplSatPagosExtranjerosFiller pagos;
    dividendos.SetTransaction(&FTr);
    pagos.SetTransaction(&FTr);
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.Id);
        TbrlConstRetSat c;
        if (k.Tipo == '1')
            dividendos.AgregaComplemento(c, k.Id);
        else
            pagos.AgregaComplemento(c, k.Id);
        // An assertion rather than an expectation, because the next line reads element 0.
        ASSERT_EQ(c.Complemento().Nodos().size(), 1u);
        EXPECT_EQ(Atributos(c, 0, k.Hijo), k.Atributos);
    }
    // No row: no complement. Twice: two complements. The first tax "01" becomes a
    // definitive payment, "001" keeps its kind.
    TbrlConstRetSat c;
    pagos.AgregaComplemento(c, 999);
    EXPECT_TRUE(c.Complemento().Nodos().empty());
    for (const char* impuesto : {"01", "001"}) {
        TbrlImpRetConstRetSat& t = c.Totales().ImpRetenidos().Add();
        t.SetImpuesto(impuesto);
        t.SetTipoPagoRet("Pago provisional");
    }
    dividendos.AgregaComplemento(c, 101);
    // Rewrites the first tax after the first call, so the check for "04" concerns the second call
    // alone: with "001" the filler must leave the kind untouched.
    c.Totales().ImpRetenidos().GetImpRetenido(0).SetImpuesto("001");
    c.Totales().ImpRetenidos().GetImpRetenido(0).SetTipoPagoRet("04");
    dividendos.AgregaComplemento(c, 101);
    EXPECT_EQ(c.Complemento().Nodos().size(), 2u);
    EXPECT_EQ(c.Totales().ImpRetenidos().GetImpRetenido(0).TipoPagoRet(), "04");
    // A fresh certificate whose only tax is "01" with no kind set, to see the change to a
    // definitive payment by itself.
    TbrlConstRetSat d;
    d.Totales().ImpRetenidos().Add().SetImpuesto("01");
    dividendos.AgregaComplemento(d, 101);
    EXPECT_EQ(d.Totales().ImpRetenidos().GetImpRetenido(0).TipoPagoRet(), "Pago definitivo");
    // A transaction without a database.
    TbrlDATransaction sinBase;
    EsperaError([&] { TbrlComplSatDividendosFiller().SetTransaction(&sinBase); },
                "Error: La base de datos no se ha asignado a la transacción del objeto de ComplSatDividendosFiller.");
    EsperaError([&] { TbrlComplSatPagosExtranjerosFiller().SetTransaction(&sinBase); },
                "Error: La base de datos no se ha asignado a la transacción del objeto de "
                "TbrlComplSatPagosExtranjerosFiller.");
}

TEST_F(LlenadoRetenciones, FilledCertificatesValidateAndVerify) {
    // The command opens the database itself.
    FTr.Rollback();
    FDb.Close();
    test::TempDir dir("retfill");
    // Takes the public key out of the certificate, so that openssl can check the seals without the
    // company's private key.
    Resultado pub = Ejecuta({"openssl", "x509", "-in", Csd("EKU9003173C9.cer.pem").string(), "-pubkey", "-noout"});
    std::filesystem::path llave = Escribe(dir.path(), "pub.pem", pub.Salida);
    struct Caso {
        int Id;
        const char* Version;
        // Against the schema: the filler writes the 2.0 catalogue keys and dates without
        // time zone, which a 1.0 certificate does not take.
        bool Valida;
    } casos[] = {{1, "2.0", true}, {2, "2.0", true}, {3, "2.0", true}, {5, "1.0", false}, {3, "1.0", false}};
    // Rows marked as not valid skip only the schema; their original string and seal are checked
    // like the others.
    for (const Caso& k : casos) {
        std::string nombre = std::to_string(k.Id) + "-" + k.Version;
        SCOPED_TRACE(nombre);
        Resultado r = Ejecuta({CfdiFillRet(), "--version", k.Version, dbs_->Company().string(), std::to_string(k.Id)});
        ASSERT_EQ(r.Codigo, 0) << r.Errores;
        std::filesystem::path xml = Escribe(dir.path(), nombre + ".xml", r.Salida);
        if (k.Valida) {
            Resultado v = Ejecuta({"xmllint", "--noout", "--nonet", "--schema", EsquemaCompleto(k.Version).string(),
                                   xml.string()});
            EXPECT_EQ(v.Codigo, 0) << v.Errores;
        }
        // Two independent routes to the original string, the stylesheet and the probe program,
        // must agree to the byte, since the seal is a signature over exactly this text.
        std::string cadena = CadenaXslt(k.Version, xml);
        Resultado probe = Ejecuta({CfdiProbe(), xml.string()});
        EXPECT_EQ(probe.Salida, cadena) << probe.Errores;
        EXPECT_EQ(Ejecuta({CfdiProbe(), "--verify", xml.string()}).Salida, "valid\n");
        // The seal, checked by openssl with the version's digest.
        TbrlCfdiConstRet doc;
        // The XML is loaded again only to read the seal from it.
        doc.LoadFromString(r.Salida);
        // The seal is Base64 in the XML, while openssl expects the raw signature bytes in a file.
        crypto::Bytes firma = crypto::Base64Decode(doc.ConstRetSat()->Sello());
        Escribe(dir.path(), "firma.bin", std::string(firma.begin(), firma.end()));
        Escribe(dir.path(), "cadena.txt", cadena);
        // Version 2.0 is signed with SHA-256 and 1.0 with SHA-1; the wrong digest would make a
        // good seal fail. openssl exits with 0 only when the signature matches.
        Resultado ok = Ejecuta({"openssl", "dgst", std::string(k.Version) == "2.0" ? "-sha256" : "-sha1", "-verify",
                                llave.string(), "-signature", (dir / "firma.bin").string(),
                                (dir / "cadena.txt").string()});
        EXPECT_EQ(ok.Codigo, 0) << ok.Salida << ok.Errores;
    }
    // Document 99 does not exist. The program must return 1 and print nothing on standard output,
    // so a caller that saves the output gets no partial XML.
    Resultado malo = Ejecuta({CfdiFillRet(), dbs_->Company().string(), "99"});
    EXPECT_EQ(malo.Codigo, 1);
    EXPECT_EQ(malo.Salida, "");
}

}  // namespace
}  // namespace brl
