// Payslip jobs of the real olvindra and the real pelvaro whose notices account is the mail
// provider's ("G": its REST API, on an HTTPS stand-in) when the provider answers late, reads
// part of the request and stops, answers 503 or 400.
#include "appsserver/nomina/trabajos_fallas.h"
#include "support/HttpsStandIn.h"
#include "support/TestCa.h"

using namespace trabajos_fallas;

namespace {

const std::string kEnvio = "/gmail/v1/users/me/messages/send";

brl::test::StandInResponse Responde(int estado, const std::string& cuerpo, int demoraMs = 0) {
    brl::test::StandInResponse r;
    r.Status = estado;
    r.Body = cuerpo;
    r.DelayMs = demoraMs;
    return r;
}

// The provider on a stand-in (its token and token-information endpoints answering) and the
// service with the demo's notices account on it; `tiempo`: the send request's time-out
// (BRL_GOOGLE_TIMEOUT_MS), 0 for the default.
struct Proveedor {
    explicit Proveedor(int tiempo, int buffer = 0)
        : dir("trabajos-rest"), ca(dir / "ca"), https(ca.MakeServerCert("server"), Opciones(buffer)),
          s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n", brl::test::FreeTcpPort(),
            {"UPDATE SERVIDORES_CORREO SET PROVEEDOR_AUTENTICACION = 'G'",
             "UPDATE CUENTAS_CORREO SET REFRESH_TOKEN = '1//rt-demo'"}) {
        https.Script("POST", "/oauth2/v4/token", Responde(200, R"({"access_token":"t1","expires_in":3600})"));
        https.Script("POST", "/tokeninfo", Responde(200, "{}"));
        s.Entorno("BRL_HTTPS_CA_FILE", ca.CertFile().string());
        s.Entorno("BRL_GOOGLE_TOKEN_URL", https.BaseUrl() + "/oauth2/v4/token");
        s.Entorno("BRL_GOOGLE_TOKENINFO_URL", https.BaseUrl() + "/tokeninfo");
        s.Entorno("BRL_GOOGLE_SEND_URL", https.BaseUrl() + kEnvio);
        if (tiempo > 0) s.Entorno("BRL_GOOGLE_TIMEOUT_MS", std::to_string(tiempo));
        s.Reinicia();
    }
    static brl::test::HttpsStandInOptions Opciones(int buffer) {
        brl::test::HttpsStandInOptions o;
        o.receiveBuffer = buffer;
        return o;
    }
    std::size_t Envios() const { return https.RequestsTo(kEnvio).size(); }

    brl::test::TempDir dir;
    brl::test::TestCa ca;
    brl::test::HttpsStandIn https;
    Servicio s;
};

}  // namespace

// The provider reads the whole request and answers late, 30 s or 1.5 times the client's
// time-out (2 s here), which gives the answer up then: the request may have been taken, so
// it is sent once more at most; that one is answered, and the one entry says the payslips may
// have arrived twice, never "No se enviaron".
TEST(TrabajosRest, ALateAnswerIsAPossibleDeliverySentOnceMore) {
    for (int demora : {30000, 3000}) {
        SCOPED_TRACE(demora);
        Proveedor p(2000);
        p.https.Script("POST", kEnvio, Responde(200, R"({"id":"m1"})", demora));
        p.https.Script("POST", kEnvio, Responde(200, R"({"id":"m2"})"));
        ASSERT_EQ(p.s.EnviaPagos().status, 200);
        ASSERT_TRUE(p.s.SinTrabajos()) << p.s.ErrorLog();
        EXPECT_EQ(p.Envios(), 2u);
        const std::string log = p.s.ErrorLog();
        EXPECT_EQ(Cuenta(log, "\r\n"), 1) << log;
        EXPECT_EQ(Cuenta(log, ": Pueden haberse entregado dos veces " + kTrabajo +
                                  ", aunque el servidor de correo no confirmó su recepción en un intento anterior; este "
                                  "intento se entregó."),
                  1)
            << log;
        EXPECT_EQ(log.find("No se enviaron"), std::string::npos) << log;
    }
}

// The provider reads 10 KB of the request and no more, its receive buffer small (most of the
// request stays unacknowledged in olvindra's kernel), and olvindra killed there twice: a
// request that never reached its end is an ordinary interrupted try (nothing noted in the
// row); once the provider reads on, one request, and no entry.
TEST(TrabajosRest, KillsWhileTheRequestIsStillGoingAreOrdinaryInterruptedTries) {
    Proveedor p(0, 4096);
    p.https.Script("POST", kEnvio, Responde(200, R"({"id":"m1"})"));
    p.https.StallBodies(kEnvio, 10 * 1024, 2);
    ASSERT_EQ(p.s.EnviaPagos().status, 200);
    for (int muertes = 1; muertes <= 2; ++muertes) {
        ASSERT_TRUE(p.s.Espera([&] { return p.https.Stalls() == muertes; })) << p.s.ErrorLog();
        p.s.Mata();
        EXPECT_EQ(p.s.Sql("SELECT ENTREGA_INCIERTA || ' ' || INTENTOS_CORREO FROM TRABAJOS_OLVINDRA"), "N 0");
        p.s.Arranca();
    }
    ASSERT_TRUE(p.s.SinTrabajos()) << p.s.ErrorLog();
    EXPECT_EQ(p.Envios(), 1u);
    EXPECT_EQ(p.s.ErrorLog(), "");
}

// The provider stops reading once in the middle of the request: nothing could have arrived,
// so the try fails for now (its time-out named in the row) and the next one is mailed, with
// no entry.
TEST(TrabajosRest, AStallInTheMiddleOfTheRequestIsTriedAgain) {
    Proveedor p(2000, 4096);
    p.https.Script("POST", kEnvio, Responde(200, R"({"id":"m1"})"));
    p.https.StallBodies(kEnvio, 10 * 1024, 1);
    ASSERT_EQ(p.s.EnviaPagos().status, 200);
    ASSERT_TRUE(p.s.SinTrabajos()) << p.s.ErrorLog();
    EXPECT_EQ(p.https.Stalls(), 1);
    EXPECT_EQ(p.Envios(), 1u);
    EXPECT_EQ(p.s.ErrorLog(), "");
}

// The provider's answers: a 503 is a failure for now, tried again and then sent once; a 400
// ends the job at once with one entry naming the provider's text.
TEST(TrabajosRest, TheProvidersAnswersDecideTheRetry) {
    {
        SCOPED_TRACE("503 then 200");
        Proveedor p(0);
        p.https.Script("POST", kEnvio, Responde(503, R"({"error":{"code":503,"message":"Backend Error"}})"));
        p.https.Script("POST", kEnvio, Responde(200, R"({"id":"m1"})"));
        ASSERT_EQ(p.s.EnviaPagos().status, 200);
        ASSERT_TRUE(p.s.SinTrabajos()) << p.s.ErrorLog();
        EXPECT_EQ(p.Envios(), 2u);
        EXPECT_EQ(p.s.ErrorLog(), "");
    }
    {
        SCOPED_TRACE("400");
        Proveedor p(0);
        p.https.Script("POST", kEnvio, Responde(400, R"({"error":{"code":400,"message":"Invalid To header"}})"));
        ASSERT_EQ(p.s.EnviaPagos().status, 200);
        ASSERT_TRUE(p.s.SinTrabajos()) << p.s.ErrorLog();
        EXPECT_EQ(p.Envios(), 1u);
        const std::string log = p.s.ErrorLog();
        EXPECT_EQ(Cuenta(log, ": No se enviaron " + kTrabajo + ": "), 1) << log;
        EXPECT_EQ(Cuenta(log, "\r\nEl servicio de correo respondió con el estado 400: \"Invalid To header\""), 1) << log;
        EXPECT_EQ(log.find("Pueden haberse entregado"), std::string::npos) << log;
    }
}

namespace {

// A failure of the connection step: the token endpoint's or the token-information endpoint's
// answers, in turn (the last one keeps answering), or the token-information endpoint out of
// reach for the first try.
struct Conexion {
    const char* nombre;
    std::vector<brl::test::StandInResponse> token, info;
    bool infoFuera;
    bool dura;              // a failure for good: one entry at once
    std::string entrada;    // what the entry names
};
void PrintTo(const Conexion& c, std::ostream* os) { *os << c.nombre; }

class ConexionRest : public ::testing::TestWithParam<Conexion> {};

}  // namespace

// Passing failures of the connection step are tried again after the pause and mailed once,
// with no entry; lasting ones end the job at once with one entry naming the cause, and
// nothing is sent.
TEST_P(ConexionRest, TheConnectionStepsFailuresAreDecidedAsTheSendsAre) {
    const Conexion& c = GetParam();
    Proveedor p(0);
    p.https.Clear();
    for (const auto& r : c.token) p.https.Script("POST", "/oauth2/v4/token", r);
    for (const auto& r : c.info) p.https.Script("POST", "/tokeninfo", r);
    p.https.Script("POST", kEnvio, Responde(200, R"({"id":"m1"})"));
    const int puerto = brl::test::FreeTcpPort();
    std::unique_ptr<brl::test::HttpsStandIn> info;
    if (c.infoFuera) {
        p.s.Entorno("BRL_GOOGLE_TOKENINFO_URL", "https://127.0.0.1:" + std::to_string(puerto) + "/tokeninfo");
        p.s.Reinicia();
    }
    ASSERT_EQ(p.s.EnviaPagos().status, 200);
    if (c.infoFuera) {
        // Out of reach for the first try: then it answers.
        ASSERT_TRUE(p.s.FallaAnotada(1, "refused")) << p.s.ErrorLog();
        brl::test::HttpsStandInOptions o;
        o.port = puerto;
        info = std::make_unique<brl::test::HttpsStandIn>(p.ca.MakeServerCert("info"), o);
        info->Script("POST", "/tokeninfo", Responde(200, "{}"));
    }
    ASSERT_TRUE(p.s.SinTrabajos()) << p.s.ErrorLog();
    const std::string log = p.s.ErrorLog();
    if (!c.dura) {
        EXPECT_EQ(p.Envios(), 1u);
        EXPECT_EQ(log, "");
        return;
    }
    EXPECT_EQ(p.Envios(), 0u);
    EXPECT_EQ(Entradas(log), 1) << log;
    // At once: no try counted before it.
    EXPECT_EQ(Cuenta(log, ": No se enviaron " + kTrabajo + ": "), 1) << log;
    EXPECT_EQ(log.find("intento"), std::string::npos) << log;
    EXPECT_NE(log.find(c.entrada), std::string::npos) << log;
    EXPECT_EQ(p.https.RequestsTo("/oauth2/v4/token").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    TrabajosRest, ConexionRest,
    ::testing::Values(
        Conexion{"TokenInfo503Once", {Responde(200, R"({"access_token":"t1","expires_in":3600})")},
                 {Responde(503, R"({"error":"backendError"})"), Responde(200, "{}")}, false, false, ""},
        Conexion{"TokenInfo429Once", {Responde(200, R"({"access_token":"t1","expires_in":3600})")},
                 {Responde(429, R"({"error":"rateLimitExceeded"})"), Responde(200, "{}")}, false, false, ""},
        Conexion{"TokenInfoOutOfReachOnce", {Responde(200, R"({"access_token":"t1","expires_in":3600})")}, {}, true,
                 false, ""},
        Conexion{"TokenInfo401", {Responde(200, R"({"access_token":"t1","expires_in":3600})")},
                 {Responde(401, R"({"error":"unauthorized"})")}, false, true,
                 "El servicio de correo respondió con el estado 401: \"unauthorized\""},
        Conexion{"Token500Once",
                 {Responde(500, R"({"error":"internal_failure"})"),
                  Responde(200, R"({"access_token":"t1","expires_in":3600})")},
                 {Responde(200, "{}")}, false, false, ""},
        Conexion{"TokenInvalidGrant",
                 {Responde(400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})")},
                 {Responde(200, "{}")}, false, true, "invalid_grant"}),
    [](const ::testing::TestParamInfo<Conexion>& i) { return std::string(i.param.nombre); });

namespace {

// The refresh at the send of a token that lives 10 s, less than the sender's margin: what the
// token endpoint answers it, and whether that lasts (with what the one entry holds).
struct RefrescoEnvio {
    const char* nombre;
    brl::test::StandInResponse token;
    bool dura;
    std::vector<std::string> entrada;
};
void PrintTo(const RefrescoEnvio& c, std::ostream* os) { *os << c.nombre; }

class RefrescoRest : public ::testing::TestWithParam<RefrescoEnvio> {};

}  // namespace

// Each try refreshes such a token three times (for the connection, inside the check, inside
// the send): a failure of the one inside the send is the token endpoint's, decided by its row.
// 503, 429 and an answer later than the provider's wait are tried again after the pause and
// mailed once, with no entry; a refused credential ends the job at once with one entry that
// quotes the HTTPS client's text, and nothing is sent.
TEST_P(RefrescoRest, TheRefreshInsideTheSendIsDecidedByTheTokensRow) {
    const RefrescoEnvio& c = GetParam();
    Proveedor p(2000);
    p.https.Clear();
    const auto corto = Responde(200, R"({"access_token":"t1","expires_in":10})");
    p.https.Script("POST", "/oauth2/v4/token", corto);
    p.https.Script("POST", "/oauth2/v4/token", corto);
    p.https.Script("POST", "/oauth2/v4/token", c.token);
    p.https.Script("POST", "/oauth2/v4/token", corto);
    p.https.Script("POST", "/tokeninfo", Responde(200, "{}"));
    p.https.Script("POST", kEnvio, Responde(200, R"({"id":"m1"})"));
    ASSERT_EQ(p.s.EnviaPagos().status, 200);
    ASSERT_TRUE(p.s.SinTrabajos()) << p.s.ErrorLog();
    const std::string log = p.s.ErrorLog();
    EXPECT_EQ(p.https.RequestsTo("/tokeninfo").size(), c.dura ? 1u : 2u);
    if (!c.dura) {
        EXPECT_EQ(p.Envios(), 1u);
        EXPECT_EQ(log, "");
        EXPECT_EQ(p.https.RequestsTo("/oauth2/v4/token").size(), 6u);
        return;
    }
    EXPECT_EQ(p.Envios(), 0u);
    EXPECT_EQ(Entradas(log), 1) << log;
    // At once: no try counted before it.
    EXPECT_EQ(Cuenta(log, ": No se enviaron " + kTrabajo + ": No fue posible enviar el correo.\r\n"), 1) << log;
    EXPECT_EQ(log.find("intento"), std::string::npos) << log;
    for (const auto& parte : c.entrada) EXPECT_NE(log.find(parte), std::string::npos) << parte << "\n" << log;
    EXPECT_EQ(p.https.RequestsTo("/oauth2/v4/token").size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    TrabajosRest, RefrescoRest,
    ::testing::Values(
        RefrescoEnvio{"Token503", Responde(503, R"({"error":"backend_error","error_description":"Backend Error"})"),
                      false, {}},
        RefrescoEnvio{"Token429", Responde(429, R"({"error":"rate_limit_exceeded"})"), false, {}},
        RefrescoEnvio{"TokenLate", Responde(200, R"({"access_token":"t2","expires_in":10})", 6000), false, {}},
        RefrescoEnvio{"Token401",
                      Responde(401, R"({"error":"invalid_client"})"),
                      true,
                      {"Las credenciales utilizadas han expirado.",
                       "El cliente HTTPS dijo: \"OAuth2 token request failed with status 401: Invalid Client "
                       "(invalid_client)\""}},
        RefrescoEnvio{"TokenInvalidGrant",
                      Responde(400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"),
                      true,
                      {"Las credenciales utilizadas han expirado.",
                       "El cliente HTTPS dijo: \"OAuth2 token request failed with status 400: Invalid Grant "
                       "(invalid_grant): Token has been expired or revoked.\""}}),
    [](const ::testing::TestParamInfo<RefrescoEnvio>& i) { return std::string(i.param.nombre); });
