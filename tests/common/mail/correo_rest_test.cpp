/*
 * Sends mail through the REST and SMTP senders against local servers that play the provider, and
 * checks what is sent and how failures are told. A refresh token is exchanged for an access token;
 * the REST sender then has it checked at the token-information endpoint and posts the message,
 * while the SMTP sender logs in with it. Tests script the answers for a path, run a sender
 * directly or through TbrlCorreo, and then read the requests that arrived. Addresses, waits and
 * the trusted CA file come from process-wide settings, which have to be set before a sender
 * connects.
 */
#include "common/AjustesCorreoBrl.h"
#include "common/SecretosBrl.h"
#include "common/CorreoBrl.h"
#include "common/CuentaCorreoBrl.h"
#include "common/EmailHttpsGmailBrl.h"
#include "common/EmailSmtpBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/http/HttpsClient.h"
#include "support/HttpsStandIn.h"
#include "support/ProveedorStandIn.h"
#include "support/SmtpSink.h"
#include "support/FreePort.h"
#include "support/TestCa.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


#include <sstream>

using namespace brl;
using brl::test::HttpsStandIn;
using brl::test::StandInResponse;
using nlohmann::json;

namespace {

// The life of 3600 seconds is long enough for the token not to be refreshed again during a test.
// The text goes into the JSON without escaping, so it must not hold quotes or backslashes.
std::string Token(const std::string& t) { return R"({"access_token":")" + t + R"(","expires_in":3600,"token_type":"Bearer"})"; }

}  // namespace

// The provider's endpoints on an HTTPS stand-in with a test CA.
class ProveedorSimulado : public ::testing::Test {
protected:
    // A new provider for each test, so no scripted answer or recorded request passes from one to
    // the next.
    void SetUp() override {
        proveedor_ = std::make_unique<brl::test::ProveedorStandIn>(dir_.path());
        // A plain pointer into the provider, which owns the server. It is valid as long as
        // proveedor_ is.
        server_ = &proveedor_->Server();
    }

    // A complete set for a send that succeeds through REST. The recipient is written as
    // name|address. Tests start from it and change or add a single value.
    TbrlParametrosCaptura Params() const {
        TbrlParametrosCaptura p;
        p.SetParamValue("PROVEEDOR", "G");
        p.SetParamValue("PUERTO", "465");
        p.SetParamValue("USUARIO", "cuenta@gmail.test");
        p.SetParamValue("REFRESH_TOKEN", "1//rt-guardado");
        p.SetParamValue("REMITENTE", "cuenta@gmail.test");
        p.SetParamValue("DESTINATARIO", "Ana Peña|ana@example.test");
        p.SetParamValue("ASUNTO", "Código de verificación");
        p.SetParamValue("CUERPO_MENSAJE", "<html><body>Su código es 123456</body></html>");
        return p;
    }

    // With no argument the check answers that the token belongs to the configured client, which is
    // what the sender accepts. Only the two token steps are scripted; the test adds the answer to
    // the send.
    void ScriptTokens(const std::string& issuedTo = "") {
        server_->Script("POST", "/oauth2/v4/token", {200, Token("at-1")});
        server_->Script("POST", "/tokeninfo",
                        {200, json({{"issued_to", issuedTo.empty() ? SecretosConfig().OAuth2GoogleClientID : issuedTo},
                                    {"expires_in", 3599}})
                                  .dump()});
    }

    // The provider's SMTP account on the sink, with OAUTHBEARER.
    static std::shared_ptr<TbrlCuentaEnvioCorreo> CuentaSmtp(const brl::test::SmtpSink& sink) {
        // The refresh token together with the provider's key makes the SMTP sender use OAuth2. No
        // password is set, so the login depends on the token.
        auto cuenta = std::make_shared<TbrlCuentaEnvioCorreo>();
        cuenta->SetHost(sink.Host());
        cuenta->SetPort(sink.Port());
        cuenta->SetUserName("cuenta@gmail.test");
        cuenta->SetRefreshToken("1//rt");
        cuenta->SetClaveProveedor("G");
        return cuenta;
    }

    // What one send leaves behind: desc is the general description, texto the detail, and falla
    // says whether the failure passes, lasts or leaves the delivery in doubt.
    struct Resultado {
        bool ok;
        std::string desc, texto;
        TbrlFallaEnvioCorreo falla;  // what the send told of its failure
    };
    // The parameters are taken by value because TbrlCorreo gets a pointer to them: the copy lives
    // until the send is over. The failure is read before the sender object is destroyed.
    Resultado Envia(TbrlParametrosCaptura p) {
        TbrlCorreo c;
        c.SetParams(&p);
        Resultado r;
        r.ok = c.Enviar(r.desc, r.texto);
        r.falla = c.UltimaFalla();
        return r;
    }

    // Declared before the provider that is given its path, so the directory is removed after the
    // provider has gone.
    brl::test::TempDir dir_;
    std::unique_ptr<brl::test::ProveedorStandIn> proveedor_;
    HttpsStandIn* server_ = nullptr;
};

TEST_F(ProveedorSimulado, RestSendRefreshesTheTokenAndPostsTheMessage) {
    ScriptTokens();
    server_->Script("POST", "/gmail/v1/users/me/messages/send", {200, R"({"id":"18c","threadId":"18c"})"});
    TbrlParametrosCaptura p = Params();
    // The length is given because the content has a zero byte, at which a plain literal would end.
    // That byte and FF show whether the attachment is treated as binary.
    brl::test::WriteFile(dir_ / "recibo.zip", std::string("PK\x03\x04\x00\xff", 6));
    p.SetParamValue("ARCHIVO_ADJUNTO", (dir_ / "recibo.zip").string());
    Resultado r = Envia(p);
    ASSERT_TRUE(r.ok) << r.desc << " / " << r.texto;

    auto token = server_->RequestsTo("/oauth2/v4/token");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_NE(token[0].Body.find("grant_type=refresh_token"), std::string::npos);
    // The refresh token is form-encoded: the two slashes of 1//rt-guardado become %2F%2F.
    EXPECT_NE(token[0].Body.find("refresh_token=1%2F%2Frt-guardado"), std::string::npos);
    auto info = server_->RequestsTo("/tokeninfo");
    ASSERT_EQ(info.size(), 1u);
    // The access token just received goes in the query of the check, and the same one authorises
    // the send below.
    EXPECT_EQ(info[0].Query, "id_token=at-1");
    auto send = server_->RequestsTo("/gmail/v1/users/me/messages/send");
    ASSERT_EQ(send.size(), 1u);
    EXPECT_EQ(send[0].Header("Authorization"), "Bearer at-1");
    EXPECT_NE(send[0].Header("Content-Type").find("message/rfc822"), std::string::npos);
    json body = json::parse(send[0].Body);
    // The JSON has the raw member and nothing else, and the next check shows that it is written
    // without blanks.
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(send[0].Body.find(' '), std::string::npos);
    // The raw member is the whole message in Base64. It is decoded and given to Python's mail
    // parser, so the message is judged by a reader independent of the code that wrote it.
    brl::test::WriteFile(dir_ / "m.eml", brl::test::FromBase64(body["raw"].get<std::string>()));
    json m = json::parse(brl::test::ParseMailWithPython(dir_ / "m.eml"));
    EXPECT_EQ(m["headers"]["From"], "cuenta@gmail.test");
    // The parameter's "name|address" has become a normal address with its name, and the accent has
    // survived the header's encoding.
    EXPECT_EQ(m["headers"]["To"], "Ana Peña <ana@example.test>");
    EXPECT_EQ(m["headers"]["Subject"], "Código de verificación");
    // The HTML body comes first and the attachment second.
    ASSERT_EQ(m["parts"].size(), 2u);
    EXPECT_EQ(m["parts"][1]["filename"], "recibo.zip");
    EXPECT_EQ(brl::test::FromBase64(m["parts"][1]["data_b64"].get<std::string>()), std::string("PK\x03\x04\x00\xff", 6));
}

// Goes through the ways in which a token is turned down before any mail is sent. Code 4 is for a
// credential that was refused or belongs to another client, code 5 for a service that failed to
// give a usable answer.
TEST_F(ProveedorSimulado, TokenCheckFailures) {
    const std::string kExpiradas = "Las credenciales utilizadas han expirado.\rContacte a su distribuidor Brelanto.";
    struct Case {
        const char* name;
        int tokenStatus;
        std::string tokenBody;
        int infoStatus;
        std::string infoBody;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {"refresh refused", 400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", 200,
         "{}", 4, kExpiradas},
        {"tokeninfo 401", 200, Token("at-1"), 401, R"({"error":"unauthorized"})", 4, kExpiradas},
        {"invalid token", 200, Token("at-1"), 400, R"({"error":"invalid_token","error_description":"Invalid Value"})", 4,
         "La llave de acceso ha expirado."},
        {"other client", 200, Token("at-1"), 200, R"({"issued_to":"otro-cliente.apps.test","expires_in":100})", 4,
         "La llave de acceso no corresponde a una otorgada a Brelanto."},
        {"server error without error member", 200, Token("at-1"), 500, "<html>fallo</html>", 5,
         "El servicio de correo respondió con el estado 500."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the answers and requests of the previous case. Without it the count of sends and
        // the order of the answers would mix cases.
        server_->Clear();
        // One scripted answer for each path serves both the direct connection and the send through
        // TbrlCorreo further down.
        server_->Script("POST", "/oauth2/v4/token", {c.tokenStatus, c.tokenBody});
        server_->Script("POST", "/tokeninfo", {c.infoStatus, c.infoBody});
        auto cuenta = std::make_shared<TbrlCuentaEnvioCorreo>();
        cuenta->SetUserName("cuenta@gmail.test");
        cuenta->SetRefreshToken("rt");
        cuenta->SetClaveProveedor("G");
        TbrlEmailHttpsGmail rest;
        rest.ConfigFromInterface(cuenta);
        std::string msg;
        EXPECT_EQ(rest.Conectar(msg, false), c.code);
        EXPECT_EQ(brl::TextoLegible(msg), c.text);
        EXPECT_FALSE(rest.GetConectado());
        // TbrlCorreo reports the same as a failed connection and sends nothing.
        Resultado r = Envia(Params());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(brl::TextoLegible(r.desc), c.text);
        EXPECT_TRUE(server_->RequestsTo("/gmail/v1/users/me/messages/send").empty());
    }
}

// Every step of the REST sender's connection (the token's refresh, its check at the
// token-information endpoint) tells its outcome as the send does, each call its own: no
// answer, 429 and 5xx pass by themselves; a refused credential, a certificate not trusted and
// the provider's other answers last. Nothing is sent.
TEST_F(ProveedorSimulado, TheConnectionStepsTellTheirOutcomeAsTheSendDoes) {
    using F = TbrlFinEnvioCorreo;
    const std::string kExpiradas = "Las credenciales utilizadas han expirado.\rContacte a su distribuidor Brelanto.";
    // A second authority signs the certificate of this server, so the connection fails although
    // the address answers.
    brl::test::TestCa otra(dir_.path() / "otra-ca");
    HttpsStandIn ajeno(otra.MakeServerCert("ajeno"));  // a certificate this client does not trust
    // These are good answers. If the client did accept the certificate, the case would succeed and
    // the test would fail, so the certificate is the only reason left for the failure.
    ajeno.Script("POST", "/tokeninfo", {200, "{}"});
    ajeno.Script("POST", "/oauth2/v4/token", {200, Token("at-1")});
    // A port that was free a moment ago and on which nothing listens, so a connection is refused
    // at once and no wait is needed.
    const std::string nadie = "https://127.0.0.1:" + std::to_string(brl::test::FreeTcpPort());
    // Each case breaks one of the two steps. When the token step fails, the answer for the check
    // stays empty because the check is not reached.
    struct Caso {
        const char* nombre;
        std::string tokenUrl, infoUrl;  // "" the stand-in's
        StandInResponse token, info;
        F fin;
        int codigo;
        std::string texto;  // what the failure's text holds
    } casos[] = {
        {"token endpoint out of reach", nadie, "", {}, {}, F::FallaPasajera, 5, "Connection refused"},
        {"token 500", "", "", {500, R"({"error":"internal_failure"})"}, {}, F::FallaPasajera, 5, "status 500"},
        {"token 429", "", "", {429, R"({"error":"rate_limit_exceeded"})"}, {}, F::FallaPasajera, 5, "status 429"},
        {"token invalid_grant", "", "", {400, R"({"error":"invalid_grant","error_description":"Token has been revoked."})"},
         {}, F::FallaDefinitiva, 4, kExpiradas},
        {"token 401", "", "", {401, R"({"error":"invalid_client"})"}, {}, F::FallaDefinitiva, 4, kExpiradas},
        {"token 403", "", "", {403, R"({"error":"access_denied"})"}, {}, F::FallaDefinitiva, 5, "status 403"},
        {"token endpoint not trusted", ajeno.BaseUrl() + "/oauth2/v4/token", "", {}, {}, F::FallaDefinitiva, 5,
         "certificate"},
        {"tokeninfo 503", "", "", {200, Token("at-1")}, {503, R"({"error":"backendError"})"}, F::FallaPasajera, 5,
         "Error 503: backendError"},
        {"tokeninfo 429", "", "", {200, Token("at-1")}, {429, R"({"error":"rateLimitExceeded"})"}, F::FallaPasajera, 5,
         "Error 429: rateLimitExceeded"},
        {"tokeninfo 502 without a body", "", "", {200, Token("at-1")}, {502, ""}, F::FallaPasajera, 5,
         "El servicio de correo respondió con el estado 502."},
        {"tokeninfo out of reach", "", nadie + "/tokeninfo", {200, Token("at-1")}, {}, F::FallaPasajera, 5,
         "Connection refused"},
        {"tokeninfo not trusted", "", ajeno.BaseUrl() + "/tokeninfo", {200, Token("at-1")}, {}, F::FallaDefinitiva, 5,
         "certificate"},
        {"tokeninfo 401", "", "", {200, Token("at-1")}, {401, R"({"error":"unauthorized"})"}, F::FallaDefinitiva, 4,
         kExpiradas},
        {"tokeninfo invalid_token", "", "", {200, Token("at-1")}, {400, R"({"error":"invalid_token"})"},
         F::FallaDefinitiva, 4, "La llave de acceso ha expirado."},
        {"tokeninfo 404", "", "", {200, Token("at-1")}, {404, "<html>no</html>"}, F::FallaDefinitiva, 5,
         "El servicio de correo respondió con el estado 404."},
        {"tokeninfo of another client", "", "", {200, Token("at-1")}, {200, R"({"issued_to":"otro.apps.test"})"},
         F::FallaDefinitiva, 4, "La llave de acceso no corresponde a una otorgada a Brelanto."},
    };
    const TbrlAjustesCorreo base = AjustesCorreo();
    auto cuenta = std::make_shared<TbrlCuentaEnvioCorreo>();
    cuenta->SetUserName("cuenta@gmail.test");
    cuenta->SetRefreshToken("rt");
    cuenta->SetClaveProveedor("G");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        server_->Clear();
        server_->Script("POST", "/oauth2/v4/token", c.token);
        server_->Script("POST", "/tokeninfo", c.info);
        TbrlAjustesCorreo a = base;
        if (!c.tokenUrl.empty()) a.TokenURL = c.tokenUrl;
        if (!c.infoUrl.empty()) a.TokenInfoURL = c.infoUrl;
        // The settings are in place before the sender is configured and connected, and
        // TbrlCorreo's send below uses the same ones.
        SetAjustesCorreo(a);
        TbrlEmailHttpsGmail rest;
        rest.ConfigFromInterface(cuenta);
        std::string msg;
        // The code and the outcome are separate answers: a 403 from the token endpoint gives code
        // 5, as a 503 does, but lasts, while the 503 passes. A caller that decides on a new
        // attempt has to look at Fin.
        EXPECT_EQ(rest.Conectar(msg, false), c.codigo);
        EXPECT_EQ(rest.UltimaFallaConexion().Fin, c.fin) << msg;
        EXPECT_NE(brl::TextoLegible(msg).find(c.texto), std::string::npos) << msg;
        // TbrlCorreo tells the same failure of its send, and sends nothing.
        const Resultado r = Envia(Params());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.falla.Fin, c.fin) << r.desc;
        EXPECT_NE(brl::TextoLegible(r.desc).find(c.texto), std::string::npos) << r.desc;
        // A failed connection must end the attempt before the message is posted, whichever of the
        // two steps failed.
        EXPECT_TRUE(server_->RequestsTo("/gmail/v1/users/me/messages/send").empty());
    }
    SetAjustesCorreo(base);
    // One sender whose calls meet a lasting failure, then a passing one, then none: each
    // call tells its own.
    server_->Clear();
    server_->Script("POST", "/oauth2/v4/token", {200, Token("at-1")});
    // The three answers are used in this order, one for each Conectar below: 401 gives code 4, 503
    // gives code 5, and the last one succeeds.
    server_->Script("POST", "/tokeninfo", {401, R"({"error":"unauthorized"})"});
    server_->Script("POST", "/tokeninfo", {503, R"({"error":"backendError"})"});
    // An answer that names no client at all is accepted. Only an issued_to of another client is
    // turned down.
    server_->Script("POST", "/tokeninfo", {200, "{}"});
    TbrlEmailHttpsGmail rest;
    rest.ConfigFromInterface(cuenta);
    std::string msg;
    EXPECT_EQ(rest.Conectar(msg, false), 4) << msg;
    EXPECT_EQ(rest.UltimaFallaConexion().Fin, F::FallaDefinitiva);
    EXPECT_EQ(rest.Conectar(msg, false), 5) << msg;
    // The lasting failure of the first call must not remain: a caller would otherwise give up on a
    // message that could go later.
    EXPECT_EQ(rest.UltimaFallaConexion().Fin, F::FallaPasajera);
    EXPECT_EQ(rest.Conectar(msg, false), 0) << msg;
    EXPECT_TRUE(rest.GetConectado());
}

// A token that lives no longer than the client's margin before its end is refreshed again
// inside each request: at the token-information check and at the send. Such a refresh is
// told by the token endpoint's row wherever it happens: 503, 429 and a late answer pass by
// themselves, a refused credential lasts; its request never goes, and nothing is sent.
TEST_F(ProveedorSimulado, ARefreshInsideARequestIsToldByTheTokensRow) {
    using F = TbrlFinEnvioCorreo;
    const std::string kExpiradas = "Las credenciales utilizadas han expirado.\rContacte a su distribuidor Brelanto.";
    // Ten seconds is less than the margin, so this token counts as ended as soon as it arrives and
    // the next request asks for another.
    const StandInResponse corto{200, R"({"access_token":"at-1","expires_in":10})"};
    struct Caso {
        const char* nombre;
        StandInResponse token;  // the refresh inside the request
        F fin;
        std::string texto;  // what the failure's quoted text holds
    } casos[] = {
        {"503", {503, R"({"error":"backend_error","error_description":"Backend Error"})"}, F::FallaPasajera,
         "status 503"},
        {"429", {429, R"({"error":"rate_limit_exceeded"})"}, F::FallaPasajera, "status 429"},
        {"late", {200, R"({"access_token":"at-2","expires_in":10})", "application/json", {}, 3000},
         F::FallaPasajera, "Timeout"},
        {"401", {401, R"({"error":"invalid_client"})"}, F::FallaDefinitiva, "status 401"},
        {"invalid_grant", {400, R"({"error":"invalid_grant","error_description":"Token has been revoked."})"},
         F::FallaDefinitiva, "Invalid Grant"},
    };
    const TbrlAjustesCorreo base = AjustesCorreo();
    TbrlAjustesCorreo a = base;
    // The wait for the provider is one second, and the late case answers after three. The other
    // answers come without delay and are not affected.
    a.GoogleTimeoutMs = 1000;
    SetAjustesCorreo(a);
    // The same failures are placed at the check and then at the send, which needs one more
    // successful refresh before the one that fails.
    for (const bool alEnviar : {false, true}) {
        for (const auto& c : casos) {
            SCOPED_TRACE(std::string(c.nombre) + (alEnviar ? " at the send" : " at the check"));
            server_->Clear();
            // The connection's refresh, the check's (at the send), then the one that fails.
            server_->Script("POST", "/oauth2/v4/token", corto);
            if (alEnviar) server_->Script("POST", "/oauth2/v4/token", corto);
            // The failing refresh is the second token request when the check is tried and the
            // third when the send is tried.
            server_->Script("POST", "/oauth2/v4/token", c.token);
            server_->Script("POST", "/tokeninfo", {200, "{}"});
            server_->Script("POST", "/gmail/v1/users/me/messages/send", {200, R"({"id":"1"})"});
            const Resultado r = Envia(Params());
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.falla.Fin, c.fin) << r.desc << " / " << r.texto;
            if (alEnviar) {
                // Once connected, the description is the general one for a failed send, and the
                // provider's reason is in the detail and in falla.
                EXPECT_EQ(r.desc, "No fue posible enviar el correo.");
            } else if (c.fin == F::FallaDefinitiva) {
                EXPECT_EQ(brl::TextoLegible(r.desc), kExpiradas);
            }
            // Joins description, detail and outcome into the text of the entry. It has to quote
            // what the HTTPS client said, whichever part of the result carried it.
            const std::string entrada = TextoLegible(TextoFallaCorreo(r.desc, r.texto, r.falla));
            EXPECT_NE(entrada.find("El cliente HTTPS dijo: \"OAuth2 token request failed"), std::string::npos)
                << entrada;
            EXPECT_NE(entrada.find(c.texto), std::string::npos) << entrada;
            // At the check: the connection's refresh and the failed one make 2. At the send: the
            // connection's, the check's and the failed one make 3.
            EXPECT_EQ(server_->RequestsTo("/oauth2/v4/token").size(), alEnviar ? 3u : 2u);
            // A request whose refresh fails is not sent, so the check arrives 0 times when it is
            // the one that fails, and once when the failure waits until the send.
            EXPECT_EQ(server_->RequestsTo("/tokeninfo").size(), alEnviar ? 1u : 0u);
            EXPECT_TRUE(server_->RequestsTo("/gmail/v1/users/me/messages/send").empty());
        }
    }
    // The settings belong to the process, so the short wait would otherwise stay in force after
    // this test.
    SetAjustesCorreo(base);
}

// The SMTP sender's OAuth2 token, refreshed before it connects, tells its failure as the
// REST sender does: no answer and 5xx pass by themselves, a refused refresh token lasts;
// nothing reaches the mail server.
TEST_F(ProveedorSimulado, TheSmtpSendersTokenRefreshTellsItsOutcome) {
    using F = TbrlFinEnvioCorreo;
    brl::test::SmtpSinkOptions o;
    o.tls = brl::test::SmtpSinkOptions::Tls::StartTls;
    // The mail server would accept this token, so the refresh is what stops the connection.
    o.token = "at-1";
    brl::test::SmtpSink sink(o);
    const TbrlAjustesCorreo base = AjustesCorreo();
    // The path is included because this address replaces the complete TokenURL and not just the
    // host.
    const std::string nadie = "https://127.0.0.1:" + std::to_string(brl::test::FreeTcpPort()) + "/token";
    struct Caso {
        const char* nombre;
        std::string tokenUrl;
        StandInResponse token;
        F fin;
        int codigo;
    } casos[] = {
        {"out of reach", nadie, {}, F::FallaPasajera, 5},
        {"503", "", {503, R"({"error":"backend_error"})"}, F::FallaPasajera, 5},
        {"invalid_grant", "", {400, R"({"error":"invalid_grant"})"}, F::FallaDefinitiva, 4},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        server_->Clear();
        server_->Script("POST", "/oauth2/v4/token", c.token);
        TbrlAjustesCorreo a = base;
        // The mail server has its own CA. With its file set, TLS would succeed, and a failure
        // cannot be blamed on the certificate.
        a.SmtpCaFile = sink.CaFile().string();
        if (!c.tokenUrl.empty()) a.TokenURL = c.tokenUrl;
        SetAjustesCorreo(a);
        TbrlEmailSmtp smtp;
        smtp.ConfigFromInterface(CuentaSmtp(sink));
        std::string msg;
        // The codes are those of the REST sender: 5 when the endpoint gives no usable answer, 4
        // when it refuses the credential.
        EXPECT_EQ(smtp.Conectar(msg, false), c.codigo);
        EXPECT_EQ(smtp.UltimaFallaConexion().Fin, c.fin) << msg;
        EXPECT_FALSE(smtp.GetConectado());
    }
    SetAjustesCorreo(base);
    // Checked after the cases have run, since one server is shared by them: no login was attempted
    // in any.
    EXPECT_EQ(sink.AuthLog(), "");
}

// A token that lasts no longer than the margin kept before its end is refreshed again at the
// send, after the connection: that refresh's failure (503, 429, an answer later than the
// provider's wait, a refused credential) is told as the connection's would be, and no message
// goes.
TEST_F(ProveedorSimulado, TheSmtpSendersRefreshAtTheSendTellsItsOutcome) {
    using F = TbrlFinEnvioCorreo;
    brl::test::SmtpSinkOptions o;
    o.tls = brl::test::SmtpSinkOptions::Tls::StartTls;
    o.token = "at-1";
    // One mail server for all the cases. Its messages are looked at once, at the end.
    brl::test::SmtpSink sink(o);
    const TbrlAjustesCorreo base = AjustesCorreo();
    TbrlAjustesCorreo a = base;
    a.SmtpCaFile = sink.CaFile().string();
    a.GoogleTimeoutMs = 1000;  // the token endpoint's wait
    SetAjustesCorreo(a);
    // The code is left out here because the failure arrives as an exception from the send, and its
    // outcome is asked for afterwards.
    struct Caso {
        const char* nombre;
        StandInResponse token;  // the second refresh's answer
        F fin;
    } casos[] = {
        {"503", {503, R"({"error":"backend_error"})"}, F::FallaPasajera},
        {"429", {429, R"({"error":"rate_limit_exceeded"})"}, F::FallaPasajera},
        {"late", {200, R"({"access_token":"at-1","expires_in":60})", "application/json", {}, 3000},
         F::FallaPasajera},
        {"401", {401, R"({"error":"invalid_client"})"}, F::FallaDefinitiva},
        {"invalid_grant", {400, R"({"error":"invalid_grant"})"}, F::FallaDefinitiva},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        server_->Clear();
        // Sixty seconds is enough for the login to succeed but falls within the margin, so the
        // send asks for a new token and gets the case's answer.
        server_->Script("POST", "/oauth2/v4/token", {200, R"({"access_token":"at-1","expires_in":60})"});
        server_->Script("POST", "/oauth2/v4/token", c.token);
        TbrlEmailSmtp smtp;
        smtp.ConfigFromInterface(CuentaSmtp(sink));
        std::string msg;
        // Stops the test if the connection fails, because the rest is about a failure after a good
        // connection.
        ASSERT_EQ(smtp.Conectar(msg, false), 0) << msg;
        TbrlMensajeCorreo m;
        m.AgregaDestinatario("", "ana@example.test");
        m.SetSubject("oauth");
        m.SetBody({"x"});
        // The sender throws when a send fails, while a failed refresh in Conectar comes back as a
        // code. The outcome has to be read from UltimaFallaEnvio after catching.
        EXPECT_ANY_THROW(smtp.EnviarEmail(m));
        EXPECT_EQ(smtp.UltimaFallaEnvio().Fin, c.fin) << smtp.UltimaFallaEnvio().Respuesta;
        // One request for the connection and one for the send. A third would mean that the failed
        // refresh was tried again.
        EXPECT_EQ(server_->RequestsTo("/oauth2/v4/token").size(), 2u);
        smtp.Desconectar();
    }
    SetAjustesCorreo(base);
    EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(ProveedorSimulado, RefusedSendIsAFailure) {
    ScriptTokens();
    server_->Script("POST", "/gmail/v1/users/me/messages/send",
                    {400, R"({"error":{"code":400,"message":"Invalid To header","errors":[{"reason":"invalidArgument"}]}})"});
    Resultado r = Envia(Params());
    EXPECT_FALSE(r.ok);
    // The user's description stays general, and the provider's own reason is found in the detail.
    EXPECT_EQ(r.desc, "No fue posible enviar el correo.");
    EXPECT_NE(r.texto.find("Invalid To header"), std::string::npos);
}

// The REST sender tells how its send ended as the SMTP sender does: no answer once the
// request's last byte went (a late answer) is a possible delivery; the provider's 429 and 5xx
// pass by themselves, its other 4xx last; each names the provider's or the network's text.
TEST_F(ProveedorSimulado, RestSendOutcomesAsBothSendersTellThem) {
    // Tells apart the three endings that call for different treatment: a failure that passes can
    // be sent again, one that lasts cannot succeed unchanged, and one without an answer may
    // already have been delivered.
    struct Caso {
        const char* nombre;
        StandInResponse respuesta;
        TbrlFinEnvioCorreo fin;
        std::string texto;
    } casos[] = {
        {"answered late", {200, R"({"id":"1"})", "application/json", {}, 3000}, TbrlFinEnvioCorreo::SinRespuesta,
         "El servicio de correo no respondió una vez enviado el mensaje completo: pudo haberlo recibido. "},
        {"429", {429, R"({"error":{"code":429,"message":"Rate Limit Exceeded"}})"}, TbrlFinEnvioCorreo::FallaPasajera,
         "estado 429: Rate Limit Exceeded"},
        {"503", {503, R"({"error":{"code":503,"message":"Backend Error"}})"}, TbrlFinEnvioCorreo::FallaPasajera,
         "estado 503: Backend Error"},
        {"400", {400, R"({"error":{"code":400,"message":"Invalid To header"}})"}, TbrlFinEnvioCorreo::FallaDefinitiva,
         "estado 400: Invalid To header"},
        {"403 without a body", {403, ""}, TbrlFinEnvioCorreo::FallaDefinitiva, "estado 403"},
    };
    TbrlAjustesCorreo a = AjustesCorreo();
    // The late answer takes 3000 ms against this wait of 500, so the request has gone out whole
    // before the client gives up. The token answers carry no delay, so the connection succeeds and
    // the time runs out at the send.
    a.GoogleTimeoutMs = 500;
    SetAjustesCorreo(a);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        server_->Clear();
        // The token lives an hour, so no refresh takes place at the send and the outcome is that
        // of the message's own request.
        ScriptTokens();
        server_->Script("POST", "/gmail/v1/users/me/messages/send", c.respuesta);
        const Resultado r = Envia(Params());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.falla.Fin, c.fin) << r.texto;
        // The reason is in the outcome and in the detail, so a caller that keeps either of them
        // still has it.
        EXPECT_NE(r.falla.Respuesta.find(c.texto), std::string::npos) << r.falla.Respuesta;
        EXPECT_NE(r.texto.find(c.texto), std::string::npos) << r.texto;
        // The sender does not repeat the request by itself. After a late answer a repetition could
        // deliver the message twice.
        EXPECT_EQ(server_->RequestsTo("/gmail/v1/users/me/messages/send").size(), 1u);
    }
}

TEST_F(ProveedorSimulado, SmtpWithOAuthBearer) {
    ScriptTokens();
    brl::test::SmtpSinkOptions o;
    o.tls = brl::test::SmtpSinkOptions::Tls::StartTls;
    o.token = "at-1";
    brl::test::SmtpSink sink(o);
    TbrlAjustesCorreo a = AjustesCorreo();
    // The sender needs this file to accept the mail server's certificate when the connection
    // changes to TLS.
    a.SmtpCaFile = sink.CaFile().string();
    SetAjustesCorreo(a);

    auto cuenta = CuentaSmtp(sink);
    TbrlEmailSmtp smtp;
    smtp.ConfigFromInterface(cuenta);
    // The account alone decides this, through its refresh token and provider key, and it is known
    // before connecting.
    EXPECT_TRUE(smtp.UsaOAuth2());
    TbrlMensajeCorreo m;
    m.AgregaDestinatario("", "ana@example.test");
    m.SetSubject("oauth");
    m.SetBody({"x"});
    std::string msg;
    // Connecting refreshes the token and logs in. The send depends on it, so the test stops here
    // if it fails.
    ASSERT_EQ(smtp.Conectar(msg, false), 0) << msg;
    smtp.EnviarEmail(m);
    smtp.Desconectar();
    ASSERT_EQ(sink.Messages().size(), 1u);
    // One login with OAUTHBEARER, made when the connection was already encrypted, so the token did
    // not travel in clear text.
    EXPECT_EQ(sink.AuthLog(), "OAUTHBEARER tls\n");
    EXPECT_EQ(json::parse(sink.Messages()[0].envelopeJson)["auth_user"], "cuenta@gmail.test");

    // Without a refresh token the connection is not tried.
    cuenta->SetRefreshToken("");
    // A new sender is configured from the changed account, so nothing of the earlier connection or
    // its token is carried over.
    TbrlEmailSmtp sinToken;
    sinToken.ConfigFromInterface(cuenta);
    try {
        // A missing refresh token is an error of configuration and is thrown, unlike a refused
        // one, for which Conectar returns a code. A caller has to be ready for both.
        sinToken.Conectar(msg, false);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_EQ(brl::TextoLegible(e.what()),
                  "Error en TbrlEmailStmp: Se configuró la autenticación OAut2h y \rno se ha indicado un Refresh Token.");
    }
}
