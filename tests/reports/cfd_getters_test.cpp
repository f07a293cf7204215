/*
 * Calls the registered report functions by name, as a report would, and compares their answers
 * with values taken from sample XML documents. A loader function first makes a document current,
 * and the getters called afterwards read that shared state, so the order of the loads inside a
 * test matters. Answers come back as a return value or through the argument vector, which the
 * function fills in place. The last two tests work on dates and versions passed as arguments and
 * load no document.
 */
#include <gtest/gtest.h>

#include "platform/report/Functions.h"
#include "reports/CfdRBBrlFuncs.h"
#include "reports/FuncionesRBBrl.h"
#include "support/test_env.h"

namespace brl::reports {
namespace {

using db::Value;

// The registry is built on first use and shared by the tests, so they all go through one set of
// registered functions.
report::FunctionRegistry& Registro() {
    static report::FunctionRegistry r;
    // The comma expression runs the registration for its side effect and yields true; being a
    // static initializer it runs once, after r exists.
    static bool lleno = (RegistraFuncionesRB(r), true);
    (void)lleno;
    return r;
}

// The arguments are taken by value, so whatever a function writes into them is lost here. Tests
// that check output arguments call impl directly on their own vector. The name must be registered,
// because the result of Find is dereferenced at once.
Value Llama(const std::string& nombre, std::vector<Value> args = {}) { return Registro().Find(nombre)->impl(args); }

void Carga(const std::string& funcion, const std::string& archivo) {
    // An empty file name loads an empty text instead of reading a file, which is how a test
    // reaches the state with nothing loaded.
    Llama(funcion, {Value(archivo.empty() ? std::string() : test::ReadFile(test::TestDataDir() / "cfdi" / archivo))});
}

double Serial(int y, int m, int d, int h, int n, int s) { return TDateTime::FromDateTime(y, m, d, h, n, s).Serial(); }

struct Caso {
    const char* funcion;
    std::vector<Value> args;
    const char* esperado;
};

// Values read by hand from the documents.
TEST(CfdGetters, CfdiTimbrado40) {
    Carga("CfdLoadFromString", "cfdi40-valid.xml");
    // The CfdGet rows also fix how names resolve: an empty node name and "Comprobante" both reach
    // the root, attribute names match whatever their case ("rfc", "version"), and an unknown node
    // or attribute gives an empty text.
    const Caso casos[] = {
        {"CfdGetCfdGetVersion", {}, "4.0"},
        {"CfdGetSerieCert", {}, "30001000000500003416"},
        {"CfdGetLugarExpedicion", {}, "86000"},
        {"CfdGetNombreFiscalEmisor", {}, "ESCUELA KEMPER URGATE"},
        {"CfdGetRegimenFiscalEmisor", {}, "601"},
        {"CfdGetNombreFiscalReceptor", {}, "MUNICIPIO DE CUAUTITLAN IZCALLI"},
        {"CfdGetDomicilioFiscalReceptor", {}, "54700"},
        {"CfdGetRegimenFiscalReceptor", {}, "603"},
        {"CfdGetResidenciaFiscalReceptor", {}, ""},
        {"CfdGetSerieCertSat", {}, "30001000000500003456"},
        {"CfdGetNumAprob", {}, ""},
        {"CfdGetNumCtaPago", {}, ""},
        {"CfdGetNumeroCtaPredial", {}, ""},
        {"CfdGet", {Value("Receptor"), Value("UsoCFDI")}, "G03"},
        {"CfdGet", {Value(""), Value("version")}, "4.0"},
        {"CfdGet", {Value("Comprobante"), Value("Total")}, "3327.01"},
        {"CfdGet", {Value("Emisor"), Value("rfc")}, "EKU9003173C9"},
        {"CfdGet", {Value("Emisor"), Value("NoHay")}, ""},
        {"CfdGet", {Value("NoHay"), Value("Rfc")}, ""},
    };
    for (const auto& c : casos) EXPECT_EQ(Llama(c.funcion, c.args).ToString(), c.esperado) << c.funcion;
    // Seals and original strings are long, so only their beginnings are compared. The two original
    // strings are told apart by the version after the opening bars: 1.1 for the stamp, 4.0 for the
    // CFDI.
    EXPECT_EQ(Llama("CfdGetSello").ToString().substr(0, 12), "CcujSbJvKzVm");
    EXPECT_EQ(Llama("CfdGetSelloSat").ToString().substr(0, 12), "J2cEYYzNx7DN");
    EXPECT_EQ(Llama("CfdGetCadenaOriginalTimbre").ToString().substr(0, 6), "||1.1|");
    EXPECT_EQ(Llama("CfdGetCadenaOriginal").ToString().substr(0, 6), "||4.0|");
    EXPECT_DOUBLE_EQ(Llama("CfdGetFechaHora").ToDateTime().Serial(), Serial(2025, 2, 19, 8, 32, 29));
    EXPECT_DOUBLE_EQ(Llama("CfdGetFechaHoraTimbrado").ToDateTime().Serial(), Serial(2025, 2, 19, 8, 37, 30));
}

TEST(CfdGetters, InformacionGlobalCuentaPredialYDomicilios) {
    Carga("CfdLoadFromString", "samples40/cfdv40-ejemplo-signed-tfd.xml");
    EXPECT_EQ(Llama("CfdGetNumeroCtaPredial").ToString(), "51888");
    EXPECT_EQ(Llama("CfdGetRegimenFiscalEmisor").ToString(), "630");
    // The three outputs start as "x", so one the getter left untouched would show in the joined
    // text. The call bypasses Llama because Llama would fill a copy.
    std::vector<Value> g = {Value("x"), Value("x"), Value("x")};
    Registro().Find("CfdGetInformacionGlobal")->impl(g);
    EXPECT_EQ(g[0].ToString() + "|" + g[1].ToString() + "|" + g[2].ToString(), "05|18|2021");
    // Concept indexes start at 0, and an index with no concept, such as 3 or -1, answers an empty
    // text.
    const Caso casos[] = {
        {"CfdGetConcepto", {Value(0), Value("Descripcion")}, "ACERO"},
        {"CfdGetConcepto", {Value(1), Value("claveUnidad")}, "WEE"},
        {"CfdGetConcepto", {Value(3), Value("Descripcion")}, ""},
        {"CfdGetConcepto", {Value(-1), Value("Descripcion")}, ""},
        {"CfdGetConceptoInformacionAduanera", {Value(0)}, ""},
        {"CfdGetConceptoInformacionAduanera", {Value(1)}, "NumeroPedimento=15  48  4567  6001234"},
    };
    for (const auto& c : casos) EXPECT_EQ(Llama(c.funcion, c.args).ToString(), c.esperado) << c.funcion;
    // The expected text has 41 characters, 5 for "UUID=" and 36 for the identifier. Asking for 42
    // therefore also proves that nothing follows it.
    EXPECT_EQ(Llama("CfdGetCfdisRelacionados").ToString().substr(0, 42), "UUID=ED1752FE-E865-4FF2-BFE1-0F552E770DC9");
    std::vector<Value> d(10, Value("x"));
    Registro().Find("CfdGetExpedidoEn")->impl(d);
    for (const auto& v : d) EXPECT_EQ(v.ToString(), "");  // 4.0 has no issuer addresses
}

// A CFDI is loaded before the certificate on purpose: the certificate must take over as the
// current document. The place of issue, 86000 in that CFDI, must now be empty, and the version
// must be 2.0.
TEST(CfdGetters, ConstanciaDeRetenciones) {
    Carga("CfdLoadFromString", "cfdi40-valid.xml");
    Carga("CfdLoadFromStringConstRet", "retenciones20.xml");
    const Caso casos[] = {
        {"CfdGetCfdGetVersion", {}, "2.0"},
        {"CfdGetSerieCert", {}, "30001000000500003416"},
        {"CfdGetRegimenFiscalEmisor", {}, "601"},
        {"CfdGetNombreFiscalReceptor", {}, ""},  // a foreign receiver
        {"CfdGetNombreFiscalEmisor", {}, ""},    // CFDI only
        {"CfdGetLugarExpedicion", {}, ""},
        {"CfdGetResidenciaFiscalEmisor", {}, ""},
        {"CfdGetSelloSat", {}, ""},  // not stamped
        {"CfdGetCadenaOriginalTimbre", {}, ""},
        {"CfdGet", {Value(""), Value("CveRetenc")}, "14"},
        {"CfdGet", {Value("Emisor"), Value("RfcE")}, ""},
    };
    for (const auto& c : casos) EXPECT_EQ(Llama(c.funcion, c.args).ToString(), c.esperado) << c.funcion;
    EXPECT_DOUBLE_EQ(Llama("CfdGetFechaHora").ToDateTime().Serial(), Serial(2022, 1, 13, 14, 15, 16));
    // A missing stamp date is reported as serial 0, not as an error.
    EXPECT_DOUBLE_EQ(Llama("CfdGetFechaHoraTimbrado").ToDateTime().Serial(), 0);
    // Nothing loaded: the certificate the component still holds answers the receiver-side getters.
    Carga("CfdLoadFromString", "");
    EXPECT_EQ(Llama("CfdGetRegimenFiscalEmisor").ToString(), "601");
    // The certificate series, which both documents answered while loaded, has no such fallback and
    // becomes empty.
    EXPECT_EQ(Llama("CfdGetSerieCert").ToString(), "");
}

TEST(CfdGetters, NadaCargadoYTextosQueNoSonCfdi) {
    for (const char* texto : {"", "<no es xml", "<cfdi:Comprobante xmlns:cfdi=\"x\" Version=\"9.9\"/>"}) {
        // A valid CFDI is loaded again before each bad text, so the empty answers prove that a
        // failed load discards the earlier document. The third text is well-formed XML and is
        // refused for its version.
        Carga("CfdLoadFromString", "cfdi40-valid.xml");
        Llama("CfdLoadFromString", {Value(texto)});
        for (const char* f : {"CfdGetCfdGetVersion", "CfdGetSello", "CfdGetLugarExpedicion", "CfdGetNombreFiscalReceptor",
                              "CfdGetSerieCertSat"})
            EXPECT_EQ(Llama(f).ToString(), "") << f << " " << texto;
        EXPECT_EQ(Llama("CfdGet", {Value(""), Value("Version")}).ToString(), "");
        EXPECT_DOUBLE_EQ(Llama("CfdGetFechaHora").ToDateTime().Serial(), 0);
    }
}

TEST(CfdGetters, ComplementoDePagos20) {
    Carga("CfdLoadFromString", "cfdi40-valid.xml");
    Carga("CfdLoadFromStringComplPagos", "cfdi40-valid.xml");  // no payment complement
    EXPECT_EQ(Llama("CfdGetComplPagosCount").ToInt32(), 0);
    Carga("CfdLoadFromString", "created-cfdi40-pago20-valid.xml");
    Carga("CfdLoadFromStringComplPagos", "created-cfdi40-pago20-valid.xml");
    EXPECT_EQ(Llama("CfdGetComplPagosCount").ToInt32(), 2);  // the totals node and one payment
    // Index 0 is the totals node, so the payment is at 1 and 2 is out of range. Related documents
    // come one per line, joined by CRLF with none after the last.
    const Caso casos[] = {
        {"CfdGetComplPagosPago", {Value(0), Value("FechaPago")}, ""},
        {"CfdGetComplPagosPago", {Value(1), Value("fechaPago")}, "2023-06-12T17:18:19"},
        {"CfdGetComplPagosPago", {Value(2), Value("FechaPago")}, ""},
        {"CfdGetComplPagosPagoDoctosRelacionados", {Value(1)},
         "IdDocumento=00000000-1111-2222-3333-00000000000A,MonedaDR=MXN,EquivalenciaDR=1,NumParcialidad=2,"
         "ImpSaldoAnt=12000.00,ImpPagado=12000.00,ImpSaldoInsoluto=0,ObjetoImpDR=02\r\n"
         "IdDocumento=00000000-1111-2222-3333-00000000000B,MonedaDR=MXN,EquivalenciaDR=1,NumParcialidad=1,"
         "ImpSaldoAnt=10000.00,ImpPagado=3000.00,ImpSaldoInsoluto=7000.00,ObjetoImpDR=02"},
        {"CfdGetTotalesPagos", {},
         "MontoTotalPagos=15000.00,TotalTrasladosBaseIVA16=12931.04,TotalTrasladosImpuestoIVA16=2068.96"},
        {"CfdGetDatosCEP", {Value(1)}, ""},
        {"CfdGetImpuestosPago", {Value(1), Value("RetencionesP")}, ""},
    };
    for (const auto& c : casos) EXPECT_EQ(Llama(c.funcion, c.args).ToString(), c.esperado) << c.funcion;
    // Both outputs start with wrong values, so the getter has to overwrite them: the first
    // receives the currency, the second whether currencies were mixed.
    std::vector<Value> t = {Value("x"), Value(true)};
    EXPECT_DOUBLE_EQ(Registro().Find("CfdGetTotalComplPagos")->impl(t).ToDouble(), 15000.0);
    EXPECT_EQ(t[0].ToString(), "MXN");
    EXPECT_FALSE(t[1].ToBoolean());
    // Wraps the given payments in a minimal document with an empty totals node ahead of them,
    // loads it and returns the total. The vector is passed by reference so the caller can check
    // the currency and the flag.
    auto total = [](const std::string& pagos, std::vector<Value>& t) {
        Llama("CfdLoadFromStringComplPagos",
              {Value("<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" "
                     "xmlns:pago20=\"http://www.sat.gob.mx/Pagos20\"><cfdi:Complemento><pago20:Pagos>"
                     "<pago20:Totales/>" + pagos + "</pago20:Pagos></cfdi:Complemento></cfdi:Comprobante>")});
        return Registro().Find("CfdGetTotalComplPagos")->impl(t).ToDouble();
    };
    // With mixed currencies the total is in pesos: 100.00 + 10.00 × 17.1234 = 271.234, given as
    // 271.23.
    EXPECT_DOUBLE_EQ(total("<pago20:Pago MonedaP=\"MXN\" Monto=\"100.00\"/>"
                           "<pago20:Pago MonedaP=\"USD\" TipoCambioP=\"17.1234\" Monto=\"10.00\"/>",
                           t),
                     271.23);
    EXPECT_EQ(t[0].ToString(), "MXN");
    EXPECT_TRUE(t[1].ToBoolean());
    // When the payments share one currency, amounts are added without conversion, even if a rate
    // is present: 10.00 + 5.50 = 15.50 USD.
    EXPECT_DOUBLE_EQ(total("<pago20:Pago MonedaP=\"USD\" TipoCambioP=\"17\" Monto=\"10.00\"/>"
                           "<pago20:Pago MonedaP=\"USD\" Monto=\"5.50\"/>",
                           t),
                     15.5);
    EXPECT_EQ(t[0].ToString(), "USD");
    EXPECT_FALSE(t[1].ToBoolean());
    // A certificate current: nothing of the payments is ready.
    Carga("CfdLoadFromStringConstRet", "retenciones20.xml");
    EXPECT_EQ(Llama("CfdGetTotalesPagos").ToString(), "");
}

TEST(CfdGetters, FechaHoraDelDocumento) {
    double creado = Serial(2024, 3, 5, 9, 15, 0), modificado = Serial(2024, 3, 8, 17, 40, 0);
    auto f = [&](double docto) {
        return Llama("CfdGetFechaHoraDocto", {Value(TDateTime(docto)), Value(TDateTime(creado)), Value(TDateTime(modificado))})
            .ToDateTime()
            .Serial();
    };
    // The document date has no time of its own. On a day other than the creation day it takes the
    // time of the last modification, here 17:40.
    EXPECT_DOUBLE_EQ(f(TDateTime::FromDate(2024, 3, 7).Serial()), Serial(2024, 3, 7, 17, 40, 0));
    // On the creation day it takes the creation time, 9:15, instead.
    EXPECT_DOUBLE_EQ(f(TDateTime::FromDate(2024, 3, 5).Serial()), Serial(2024, 3, 5, 9, 15, 0));
}

TEST(CfdGetters, FechasSat) {
    struct {
        const char* texto;
        // Zero marks a text that must be refused: the time part is required, and hour 24 or minute
        // 60 does not roll over into the next unit.
        double serial;
    } casos[] = {
        {"2023-05-01T10:20:30", Serial(2023, 5, 1, 10, 20, 30)},
        {"2024-02-29T23:59:59", Serial(2024, 2, 29, 23, 59, 59)},
        {"2023-05-01", 0},
        {"2026-02-30T10:00:00", 0},  // no such day: never a shifted date
        {"2023-13-01T10:00:00", 0},
        {"2023-05-01T24:00:00", 0},
        {"2023-05-01T10:60:00", 0},
        {"20x3-05-01T10:20:30", 0},
        {"", 0},
    };
    for (const auto& c : casos)
        EXPECT_DOUBLE_EQ(Llama("CfdFechaSatToDateTime", {Value(c.texto)}).ToDateTime().Serial(), c.serial) << c.texto;
    // AplicaVersion is called directly, not through the registry.
    EXPECT_TRUE(AplicaVersion("3.3"));
    EXPECT_TRUE(AplicaVersion("4.0"));
    EXPECT_FALSE(AplicaVersion("3.2"));
}

}  // namespace
}  // namespace brl::reports
