/*
 * Tests the OAuth 2.0 road for mail accounts against a local HTTPS server that plays the provider.
 * The browser flow opens a local listener, receives the redirect, trades the code for tokens and
 * keeps them; the stored-token road starts from a refresh token and needs no browser. Around
 * these, the tests pin the SASL first message, the translation of provider errors into Spanish
 * texts, the JSON of a person, and the table of server presets. The fixture changes program-wide
 * settings and restores them after each test.
 */
#include "common/AjustesCorreoBrl.h"
#include "common/SecretosBrl.h"
#include "common/AutorizadorOAuth2FactoryBrl.h"
#include "common/BrlAutorizadorOAuth2Google.h"
#include "common/BrlGPPerson.h"
#include "common/BrlGoogleErrorHandler.h"
#include "common/ExceptionBrl.h"
#include "common/SASLOAuth2Brl.h"
#include "common/ServidorCorreoBrl.h"
#include "common/ServidoresCorreosBrl.h"
#include "platform/http/HttpsClient.h"
#include "platform/os/Encoding.h"
#include "platform/mail/OAuth2Browser.h"
#include "support/FreePort.h"
#include "support/HttpsStandIn.h"
#include "support/TestCa.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/URI.h>

#include <future>
#include <thread>

using namespace brl;

namespace {

// Values come back percent-decoded. If a name is repeated, the last value wins.
std::map<std::string, std::string> QueryOf(const std::string& url) {
    std::map<std::string, std::string> r;
    for (const auto& [k, v] : Poco::URI(url).getQueryParameters()) r[k] = v;
    return r;
}

// The browser: follows the redirect with the given query; answers the listener's status.
int Redirige(const std::string& redirectUri, const std::string& query) {
    // The path is fixed to "/" and the query is sent as given, so the caller must encode it. The
    // call blocks until the listener answers.
    Poco::URI u(redirectUri);
    Poco::Net::HTTPClientSession s(u.getHost(), u.getPort());
    Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_GET, "/?" + query);
    s.sendRequest(req);
    Poco::Net::HTTPResponse resp;
    s.receiveResponse(resp);
    return resp.getStatus();
}

}  // namespace

// Points the provider's addresses at a local HTTPS server for one test at a time, with a
// certificate authority made for that test.
class Autorizador : public ::testing::Test {
protected:
    void SetUp() override {
        ca_ = std::make_unique<brl::test::TestCa>(dir_.path() / "ca");
        server_ = std::make_unique<brl::test::HttpsStandIn>(ca_->MakeServerCert("server"));
        // The HTTPS client must trust the test authority, or the connections to the local server
        // would fail on its certificate.
        brl::http::SetHttpsCaFile(ca_->CertFile().string());
        previos_ = AjustesCorreo();
        // Only the fields below are changed, so the scope prefix, the mail host and the rest keep
        // their normal values.
        TbrlAjustesCorreo a = previos_;
        a.AuthURL = server_->BaseUrl() + "/o/oauth2/v2/auth";
        a.TokenURL = server_->BaseUrl() + "/oauth2/v4/token";
        a.PeopleURL = server_->BaseUrl() + "/plus/v1/people/me";
        // A free port for the redirect listener avoids a clash with whatever else is running on
        // the machine.
        a.RedirectPort = brl::test::FreeTcpPort();
        a.OAuthTimeoutMs = 20000;
        SetAjustesCorreo(a);
    }
    void TearDown() override {
        SetAjustesCorreo(previos_);
        brl::http::SetHttpsCaFile("");
    }
    // Members are destroyed in reverse order, so the server goes before the authority, and both
    // before the folder that holds their files.
    brl::test::TempDir dir_;
    std::unique_ptr<brl::test::TestCa> ca_;
    std::unique_ptr<brl::test::HttpsStandIn> server_;
    TbrlAjustesCorreo previos_;
};

TEST_F(Autorizador, BrowserFlowWithStateAndPkce) {
    server_->Script("POST", "/oauth2/v4/token",
                    {200, R"({"access_token":"at-n","refresh_token":"rt-n","expires_in":3600})"});
    TbrlAutorizadorOAuth2Google a;
    std::string url;
    std::future<void> navegador;
    std::vector<int> estados;
    a.LanzadorNavegador = [&](const std::string& u) {
        url = u;
        // The redirects run on another thread, so the launcher returns at once and
        // GetAuthorization can go on to wait for them. The address is captured by copy because the
        // reference may not outlive the launcher's call.
        navegador = std::async(std::launch::async, [&, u] {
            auto q = QueryOf(u);
            // A redirect with a foreign state is refused and does not end the wait.
            estados.push_back(Redirige(q["redirect_uri"], "code=robado&state=otro"));
            estados.push_back(Redirige(q["redirect_uri"], "code=c-123&state=" + q["state"]));
        });
    };
    std::string desc, texto;
    a.GetAuthorization(ScopeBit(TGoogleOauth2Scope::gosEmail) | ScopeBit(TGoogleOauth2Scope::gosEmailSend), desc, texto);
    // Waits for the browser thread before its results are read, and rethrows here if a request
    // failed there.
    navegador.get();
    EXPECT_EQ(desc, "");
    EXPECT_EQ(texto, "");
    // The foreign state gets 400 and the right one 200, in the order they were sent.
    EXPECT_EQ(estados, (std::vector<int>{400, 200}));
    EXPECT_TRUE(a.AuthorizationCodeCargado());
    ASSERT_EQ(a.ScopesList().size(), 2u);
    // The mail scope is written in full with the configured prefix, while "email" stays a bare
    // word, as the joined scope in the address shows.
    EXPECT_EQ(a.ScopesList()[1], AjustesCorreo().ScopeURL + "/gmail.send");

    auto q = QueryOf(url);
    EXPECT_EQ(q["scope"], "email " + AjustesCorreo().ScopeURL + "/gmail.send");
    EXPECT_EQ(q["client_id"], SecretosConfig().OAuth2GoogleClientID);
    EXPECT_EQ(q["redirect_uri"], "http://127.0.0.1:" + std::to_string(AjustesCorreo().RedirectPort) + "/");
    EXPECT_EQ(q["code_challenge_method"], "S256");
    EXPECT_EQ(q["response_type"], "code");
    EXPECT_GE(q["state"].size(), 32u);

    auto token = server_->RequestsTo("/oauth2/v4/token");
    // A single exchange took place, so the code that came with the foreign state never reached the
    // token address.
    ASSERT_EQ(token.size(), 1u);
    // The form body has the same syntax as a query, so a dummy address in front lets QueryOf read
    // it.
    auto form = QueryOf("x:/?" + token[0].Body);
    EXPECT_EQ(form["grant_type"], "authorization_code");
    EXPECT_EQ(form["code"], "c-123");
    // PKCE: the browser address carries only the challenge, and the verifier is first sent with
    // the code. Deriving the challenge again from that verifier must give the same value, which
    // ties the exchange to the request that began it.
    EXPECT_EQ(brl::mail::CodeChallenge(form["code_verifier"]), q["code_challenge"]);

    std::string at, rt;
    // The token was issued for 3600 seconds, so GetTokens hands out the stored pair without a new
    // request.
    a.GetTokens(at, rt, desc, texto);
    EXPECT_EQ(at, "at-n");
    EXPECT_EQ(rt, "rt-n");
    EXPECT_EQ(server_->RequestsTo("/oauth2/v4/token").size(), 1u);  // still valid: no refresh
}

TEST_F(Autorizador, DeniedStoppedAndTimedOutFlows) {
    {
        TbrlAutorizadorOAuth2Google a;
        std::future<void> f;
        a.LanzadorNavegador = [&](const std::string& u) {
            f = std::async(std::launch::async, [u] {
                auto q = QueryOf(u);
                // The refusal carries the right state, so it ends the wait, unlike the foreign
                // redirect in the flow above.
                Redirige(q["redirect_uri"], "error=access_denied&state=" + q["state"]);
            });
        };
        std::string desc, texto;
        a.GetAuthorization({"email"}, desc, texto);
        f.get();
        EXPECT_EQ(desc, "El acceso a tu cuenta de Google fue denegado.\rInténtalo nuevamente.");
        EXPECT_FALSE(a.AuthorizationCodeCargado());
    }
    {
        TbrlAutorizadorOAuth2Google a;
        // Stopping from inside the launcher ends the flow with both texts empty, so a caller
        // cannot tell from them that it was stopped.
        a.LanzadorNavegador = [&](const std::string&) { a.SetDetenerAutorizacion(true); };
        std::string desc, texto;
        a.GetAuthorization({"email"}, desc, texto);
        EXPECT_EQ(desc, "");
        EXPECT_EQ(texto, "");
    }
    {
        TbrlAjustesCorreo aj = AjustesCorreo();
        // A browser that does nothing would hold the test for the fixture's 20 seconds, so the
        // limit is cut to 300 ms. TearDown restores the original settings.
        aj.OAuthTimeoutMs = 300;
        SetAjustesCorreo(aj);
        TbrlAutorizadorOAuth2Google a;
        a.LanzadorNavegador = [](const std::string&) {};
        std::string desc, texto;
        a.GetAuthorization({"email"}, desc, texto);
        // Compared in upper case, because the spelling of the word in the message does not matter.
        EXPECT_NE(os::ToUpperAscii(desc).find("TIMEOUT"), std::string::npos);
        std::string at, rt, d2, t2;
        // Asking for tokens without a code is reported through the description and leaves the
        // access token empty. It does not throw.
        a.GetTokens(at, rt, d2, t2);
        EXPECT_EQ(d2, "Es necesario obtener el código de Autorización");
        EXPECT_EQ(at, "");
    }
    TbrlAutorizadorOAuth2Google a;
    std::string desc, texto;
    try {
        // An empty set of scopes is a mistake of the caller and throws, while a refusal or a
        // timeout comes back as text.
        a.GetAuthorization(TGoogleOauth2ScopeSet{0}, desc, texto);
        ADD_FAILURE();
    } catch (const TbrlException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error en método GetAuthorization de clase TbrlAutorizadorOAuth2. Debe especificar por lo menos 1 Scope");
    }
}

TEST_F(Autorizador, StoredRefreshTokenRoad) {
    server_->Script("POST", "/oauth2/v4/token", {200, R"({"access_token":"at-r","expires_in":3600})"});
    TbrlAutorizadorOAuth2Factory f;
    // Where no authorizer applies the factory returns a null pointer, so its result has to be
    // checked before use.
    EXPECT_EQ(f.CreateAutorizadorOAuth2("N", "rt"), nullptr);
    EXPECT_EQ(f.CreateAutorizadorOAuth2(nullptr, "X"), nullptr);
    auto a = f.CreateAutorizadorOAuth2("G", "rt-guardado");
    ASSERT_NE(a, nullptr);
    std::string at, rt, desc, texto;
    // Needs no browser: the refresh token alone is traded for an access token.
    a->GetTokens(at, rt, desc, texto);
    EXPECT_EQ(desc, "");
    EXPECT_EQ(at, "at-r");
    EXPECT_EQ(rt, "rt-guardado");  // the answer carried none: the stored one stays
    auto body = server_->RequestsTo("/oauth2/v4/token")[0].Body;
    EXPECT_NE(body.find("refresh_token=rt-guardado"), std::string::npos);

    // Drops the earlier answer, so that the next request gets the 400.
    server_->Clear();
    server_->Script("POST", "/oauth2/v4/token", {400, R"({"error":"invalid_grant"})"});
    auto b = f.CreateAutorizadorOAuth2("G", "rt-revocado");
    // A refused refresh throws, so callers on this road must be ready to catch.
    EXPECT_THROW(b->GetTokens(at, rt, desc, texto), std::exception);
}

TEST(AutorizadorOAuth2, QuitaScopeUrl) {
    TbrlAutorizadorOAuth2Google a;
    struct Case {
        std::string in, out;
    };
    // The name is matched in any case and its value ends at '&' or at a raw blank.
    // "scope=email%20x" is therefore removed whole, while "SCOPE=email x" leaves " x" behind. The
    // '&' before the parameter goes with it, but a '?' stays, which gives "?&state=2" when scope
    // comes first.
    const Case cases[] = {
        {"https://h/auth?client_id=1&scope=email%20x&state=2", "https://h/auth?client_id=1&state=2"},
        {"https://h/auth?Scope=email&state=2", "https://h/auth?&state=2"},
        {"https://h/auth?a=1&SCOPE=email x", "https://h/auth?a=1 x"},
        {"https://h/auth?a=1&scope=email", "https://h/auth?a=1"},
        {"https://h/auth?a=1", "https://h/auth?a=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(a.QuitaScopeUrl(c.in), c.out) << c.in;
}

TEST(SASLOAuth2, InitialResponse) {
    TbrlSASLOAuth2 s;
    s.FUser = "cuenta@gmail.test";
    s.FHost = "smtp.gmail.test";
    s.FPort = 465;
    s.FToken = "ya29.tok";
    EXPECT_EQ(s.ServiceName(), "OAUTHBEARER");
    // The fields are separated by the byte 1, and two of them close the message. The expected
    // literal is split before "auth" because 'a' is a hexadecimal digit: joined, "\x01a" would be
    // read as one character.
    EXPECT_EQ(s.StartAuthenticate(),
              std::string("n,a=cuenta@gmail.test,\x01host=smtp.gmail.test\x01port=465\x01" "auth=Bearer ya29.tok\x01\x01"));
    // After a failed login the server sends its reason as a challenge, and the client answers it
    // with an empty text.
    EXPECT_EQ(s.ContinueAuthenticate("{\"status\":\"401\"}"), "");
}

TEST(GoogleErrorHandler, Texts) {
    TbrlGoogleErrorHandler h;
    // extra is inserted right after the reason, inside the same error entry, so it must begin with
    // a comma to keep the JSON valid.
    auto err = [](int code, const std::string& reason, const std::string& extra = "") {
        return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":"msg del proveedor","errors":[{"domain":"global","reason":")" +
               reason + "\"" + extra + "}]}}";
    };
    struct Case {
        std::string json;
        std::string desc, texto;
    };
    const std::string generico = "Se produjo un error de respuesta desconocido. Mensaje de error: msg del proveedor";
    // The text depends on code and reason together, and the reason must match in case: "invalid"
    // is known with 400 but not with 500, and "RateLimitExceeded" with a capital R is unknown.
    // Unknown pairs, and an answer without an errors list, fall back to the general text with the
    // provider's message. Only the entry with a location fills the second text.
    const Case cases[] = {
        {err(400, "badRequest"), "Error en la formación de la solicitud. Contacte a su distribuidor Brelanto.", ""},
        {err(400, "invalid", R"(,"locationType":"parameter","location":"personId")"),
         "Error en la formación de la solicitud. Contacte a su distribuidor Brelanto.",
         "El parámetro 'personId' tiene un valor incorrecto"},
        {err(401, "authError"), "Las credenciales utilizadas han expirado. Contacte a su distribuidor Brelanto.", ""},
        {err(403, "rateLimitExceeded"),
         "El numero máximo de solicitudes del API se ha alcanzado. Contacte a su distribuidor Brelanto.", ""},
        {err(403, "userRateLimitExceeded"),
         "El numero máximo de solicitudes del Usuario se ha alcanzado. Contacte a su distribuidor Brelanto.", ""},
        {err(403, "dailyLimitExceeded"),
         "El numero máximo de solicitudes del día se ha alcanzado. Contacte a su distribuidor Brelanto.", ""},
        {err(404, "notFound"),
         "El recurso seleccionado no existe o no tienes permiso para acceder a el. Buscar otro archivo o pedir permiso al "
         "dueño del archivo y volver a intentar.",
         ""},
        {err(500, "invalid"), generico, ""},
        {err(403, "RateLimitExceeded"), generico, ""},
        {R"({"error":{"code":400,"message":"msg del proveedor"}})", generico, ""},
    };
    for (const auto& c : cases) {
        std::string d, t;
        h.HandleError(c.json, d, t);
        EXPECT_EQ(d, c.desc) << c.json;
        EXPECT_EQ(t, c.texto) << c.json;
    }
    std::string d, t;
    try {
        // An empty answer and one that is not JSON both throw, where a readable error is returned
        // as text.
        h.HandleError("", d, t);
        ADD_FAILURE();
    } catch (const TbrlException& e) {
        EXPECT_EQ(std::string(e.what()), "El string del error viene vacío. Clase TbrlGoogleErrorHandler en el método HandleError.");
    }
    try {
        h.HandleError("<html>", d, t);
        ADD_FAILURE();
    } catch (const TbrlException& e) {
        // Only the beginning is compared, because the text after it comes from the exception
        // raised while parsing.
        EXPECT_EQ(std::string(e.what()).rfind("Se produjo un error en el método HandleError de la clase "
                                              "TbrlGoogleErrorHandler. No se pudo interpretar el string: '<html>' Excepción: ",
                                              0),
                  0u);
    }
    const std::string kPermisos = "Brelanto no tienen permisos para acceder a los archivos de la cuenta de Google. \r"
                                  "Para continuar seleccione otra cuenta de Google.";
    // These errors arrive as plain text and are recognised by a phrase inside them, in any case.
    // Two phrases lead to the same permissions message, and an unknown text leaves the description
    // as it was.
    for (auto [texto, esperado] : std::vector<std::pair<std::string, std::string>>{
             {"CONNECTION LOST while reading",
              "La conexión a Google se ha perdido. Revise su conexión a Internet y vuelva a intentar."},
             {"token HAS BEEN revoked", kPermisos},
             {"Token request refused: invalid grant", kPermisos},
             {"otra cosa", "previo"}}) {
        std::string desc = "previo";
        h.HandleErrorHttpsClient(desc, texto);
        EXPECT_EQ(desc, esperado) << texto;
    }
}

TEST(GPPerson, JsonRoundTrip) {
    // The second address has no type, and gender is missing altogether. Missing fields read as
    // empty.
    TbrlGPPerson p(R"({"id":"42","kind":"plus#person","displayName":"Ana Peña","emails":[{"value":"ana@gmail.test","type":"account"},{"value":"b@x.test"}]})");
    EXPECT_EQ(p.Id(), "42");
    EXPECT_EQ(p.Gender(), "");
    ASSERT_EQ(p.Emails().Count(), 2);
    EXPECT_EQ(p.Emails().Get(0).emailType, "account");
    EXPECT_EQ(p.Emails().Get(1).value, "b@x.test");
    // With true, a person that has just been loaded writes nothing.
    EXPECT_EQ(p.GetJsonString(true), "{}");
    // Compared as text, so the order of the keys counts. The address that came without a type is
    // written with an empty one.
    EXPECT_EQ(p.GetJsonString(false),
              R"({"id":"42","kind":"plus#person","displayName":"Ana Peña","emails":[{"value":"ana@gmail.test","type":"account"},{"value":"b@x.test","type":""}]})");
    // Top-level fields that were not in the source are left out, not written empty.
    TbrlGPPerson sin(R"({"id":"7"})");
    EXPECT_EQ(sin.GetJsonString(false), R"({"id":"7"})");
    // The id is required: a person without one cannot be built.
    EXPECT_THROW(TbrlGPPerson("{\"kind\":\"x\"}"), TbrlException);
}

TEST_F(Autorizador, PresetsAndAccountLookUp) {
    TbrlServidoresCorreosBrl s;
    std::vector<std::string> lista;
    s.CargarListaSelector(lista);
    // Each entry is the name to show and the key, separated by a tab.
    EXPECT_EQ(lista, (std::vector<std::string>{"Ninguna\tN", "Google - OAuth 2.0\tG"}));
    EXPECT_EQ(s.GetNombre("G"), "Google - OAuth 2.0");
    EXPECT_EQ(s.GetHost("G"), AjustesCorreo().SmtpHostGoogle);
    EXPECT_EQ(s.GetPuerto("G"), 465);
    // Keys that are unknown, empty or in the wrong case get the preset without a provider: no
    // host, and port 25. Asking that preset to authorize always throws.
    for (const char* k : {"N", "X", "", "g"}) {
        EXPECT_EQ(s.GetNombre(k), "Ninguna");
        EXPECT_EQ(s.GetHost(k), "");
        EXPECT_EQ(s.GetPuerto(k), 25);
        std::string c, r;
        try {
            s.AutorizaAccesoCuenta(nullptr, k, c, r);
            ADD_FAILURE();
        } catch (const TbrlException& e) {
            EXPECT_EQ(std::string(e.what()), "Error en TbrlServidorSinOAuth: No es posible ejecutar el método GetAutorización.");
        }
    }
    std::string c, r;
    // The key is valid here, so it is the null first argument that makes the call fail.
    EXPECT_THROW(s.AutorizaAccesoCuenta(nullptr, "G", c, r), TbrlException);

    // Account look-up: two failures, then the person.
    server_->Script("POST", "/oauth2/v4/token", {200, R"({"access_token":"at-p","expires_in":3600})"});
    const std::string falla = R"({"error":{"code":403,"message":"x","errors":[{"reason":"rateLimitExceeded"}]}})";
    // Answers are served in the order they were scripted, so the look-up must survive two failures
    // and succeed on its third request.
    server_->Script("GET", "/plus/v1/people/me", {403, falla});
    server_->Script("GET", "/plus/v1/people/me", {403, falla});
    server_->Script("GET", "/plus/v1/people/me", {200, R"({"id":"1","emails":[{"value":"ana@gmail.test"}]})"});
    std::string cuenta, texto;
    TbrlServidorCorreoGMail::ConsultaCuentaCorreo("rt-1", cuenta, texto);
    EXPECT_EQ(cuenta, "ana@gmail.test");
    EXPECT_EQ(texto, "");
    auto people = server_->RequestsTo("/plus/v1/people/me");
    ASSERT_EQ(people.size(), 3u);
    // The last attempt still carries the access token obtained from the refresh token.
    EXPECT_EQ(people[2].Header("Authorization"), "Bearer at-p");

    const std::string kSinAcceso =
        "Brelanto no puede acceder a la cuenta de Google.\rRevise en Google el acceso a la cuenta y vuelva a intentar.";
    server_->Clear();
    server_->Script("POST", "/oauth2/v4/token", {200, R"({"access_token":"at-p","expires_in":3600})"});
    // The single scripted failure answers all the requests. After three the look-up gives up,
    // empties the account and returns the text that asks the user to check the access.
    server_->Script("GET", "/plus/v1/people/me", {403, falla});
    TbrlServidorCorreoGMail::ConsultaCuentaCorreo("rt-1", cuenta, texto);
    EXPECT_EQ(cuenta, "");
    EXPECT_EQ(texto, kSinAcceso);
    // Clear also forgot the requests recorded before, so this counts the new attempts alone.
    EXPECT_EQ(server_->RequestsTo("/plus/v1/people/me").size(), 3u);

    server_->Clear();
    server_->Script("POST", "/oauth2/v4/token", {400, R"({"error":"invalid_grant"})"});
    TbrlServidorCorreoGMail::ConsultaCuentaCorreo("rt-1", cuenta, texto);
    EXPECT_EQ(cuenta, "");
    // A refused token does not throw out of the look-up. The detail follows the fixed text after a
    // line break, so only the beginning is compared.
    EXPECT_EQ(texto.rfind(kSinAcceso + "\r", 0), 0u);

    // Without a refresh token there is nothing to look up, and the text left by the previous call
    // is cleared too.
    TbrlServidorCorreoGMail::ConsultaCuentaCorreo("", cuenta, texto);
    EXPECT_EQ(cuenta, "");
    EXPECT_EQ(texto, "");
}
