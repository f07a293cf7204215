// TbrlHttpsClient against an HTTPS stand-in on loopback with a test CA made at test time.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "common/CertX509Brl.h"
#include "common/ExceptionBrl.h"
#include "common/HttpsClientBrl.h"
#include "platform/http/HttpsClient.h"
#include "platform/os/Encoding.h"
#include "support/HttpsStandIn.h"
#include "support/test_env.h"

namespace brl {
namespace {

using test::HttpsStandIn;
using test::StandInResponse;
using test::TestCa;

// A port on 127.0.0.1 with nothing listening.
int ClosedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one and getsockname reads it back. The socket
    // never listens and is closed before use, so a connection to that port is refused unless
    // another process takes it meanwhile.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// The other fields keep their defaults; tests that need headers, a delay or compression set them
// on the returned value.
StandInResponse Answer(int status, const std::string& body) {
    StandInResponse r;
    r.Status = status;
    r.Body = body;
    return r;
}

// Starts with values that no expected outcome has together, so a client that leaves status or
// timedOut unwritten is noticed: success needs timedOut false, and a failure needs status 0.
struct Result {
    int status = -1;
    std::string body, error;
    bool timedOut = true;
};

// One CA and one server are shared by the whole suite, and SetUp clears the server before each
// test. Tests make their own clients and script the answers they need, then read back what the
// server recorded.
class HttpsClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The order matters: the CA works inside the directory, and the server's certificate comes
        // from the CA. TearDownTestSuite deletes them in reverse.
        dir_ = new test::TempDir("httpsclient");
        ca_ = new TestCa(dir_->path() / "ca");
        server_ = new HttpsStandIn(ca_->MakeServerCert("server"), {ca_->CertFile(), ""});
        // Makes the client trust the test CA. It is a process-wide setting and not one of a client
        // object, so TearDownTestSuite has to undo it before the directory with the file is
        // deleted.
        http::SetHttpsCaFile(ca_->CertFile().string());
    }
    static void TearDownTestSuite() {
        http::SetHttpsCaFile("");
        delete server_;
        delete ca_;
        delete dir_;
    }
    void SetUp() override { server_->Clear(); }

    static std::string Url(const std::string& path) { return server_->BaseUrl() + path; }

    // Runs one request and gathers its outputs. The callable receives the answer, error and
    // time-out flag by reference, in the order the client's methods take them, and returns the
    // status.
    template <class F>
    static Result Call(F f) {
        Result r;
        r.status = f(r.body, r.error, r.timedOut);
        return r;
    }

    static test::TempDir* dir_;
    static TestCa* ca_;
    static HttpsStandIn* server_;
};

// Static data members need these definitions. They are null until SetUpTestSuite runs.
test::TempDir* HttpsClientTest::dir_;
TestCa* HttpsClientTest::ca_;
HttpsStandIn* HttpsClientTest::server_;

TEST_F(HttpsClientTest, EachMethodSendsItsBodyAndReturnsStatusAndAnswer) {
    const std::string texto = "{\"nombre\":\"José Ñúñez\"}";
    struct Case {
        const char* method;
        std::function<int(TbrlHttpsClient&, std::string&, std::string&, bool&)> call;
        bool hasBody;
        std::string sent;  // bytes the server must receive
    };
    // Declared outside the table because its lambdas capture them by reference and fill them only
    // when called in the loop below.
    std::istringstream stream1, stream2, stream3;
    // 8 bytes including a leading zero, so a body handled as a C string would arrive empty.
    const std::string binary("\x00\x01\xff\xfe zip", 8);
    // Text for POST and PUT must arrive as the same UTF-8 bytes, but text for PATCH as ANSI. The
    // POST stream is left at position 3 and all 8 bytes are still expected, so a stream is sent
    // from its start.
    std::vector<Case> cases = {
        {"GET", [](auto& c, auto& a, auto& e, auto& t) { return c.Get(a, e, t); }, false, ""},
        {"DELETE", [](auto& c, auto& a, auto& e, auto& t) { return c.Delete(a, e, t); }, false, ""},
        {"POST", [&](auto& c, auto& a, auto& e, auto& t) { return c.Post(texto, a, e, t); }, true, texto},
        {"PUT", [&](auto& c, auto& a, auto& e, auto& t) { return c.Put(texto, a, e, t); }, true, texto},
        {"PATCH", [&](auto& c, auto& a, auto& e, auto& t) { return c.Patch(texto, a, e, t); }, true,
         os::Utf8ToAnsi(texto)},
        {"POST", [&](auto& c, auto& a, auto& e, auto& t) { stream1.str(binary); stream1.seekg(3); return c.Post(stream1, a, e, t); }, true, binary},
        {"PUT", [&](auto& c, auto& a, auto& e, auto& t) { stream2.str(binary); return c.Put(stream2, a, e, t); }, true, binary},
        {"PATCH", [&](auto& c, auto& a, auto& e, auto& t) { stream3.str(binary); return c.Patch(stream3, a, e, t); }, true, binary},
    };
    for (auto& c : cases) {
        server_->Clear();
        // 201 and not 200, so the test sees that the server's own status is passed on.
        server_->Script(c.method, "/recurso", Answer(201, "{\"respuesta\":\"año\"}"));
        TbrlHttpsClient client;
        client.SetConnectionParams(Url("/recurso"));
        client.SetContentType("application/json");
        Result r = Call([&](auto& a, auto& e, auto& t) { return c.call(client, a, e, t); });
        EXPECT_EQ(r.status, 201) << c.method << ": " << r.error;
        EXPECT_EQ(r.body, "{\"respuesta\":\"año\"}") << c.method;
        EXPECT_TRUE(r.error.empty());
        EXPECT_FALSE(r.timedOut);
        auto reqs = server_->Requests();
        // Exactly one request: the client must not send it twice. Fatal because reqs[0] is read
        // next.
        ASSERT_EQ(reqs.size(), 1u) << c.method;
        EXPECT_EQ(reqs[0].Method, c.method);
        EXPECT_EQ(reqs[0].Body, c.sent) << c.method;
        // No version was set on this client, so this is the default.
        EXPECT_EQ(reqs[0].HttpVersion, "HTTP/1.0");
        if (c.hasBody) {
            EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json") << c.method;
        }
    }
}

TEST_F(HttpsClientTest, ErrorStatusReturnsItsBody) {
    server_->Script("POST", "/falla", Answer(400, "{\"error\":\"datos inválidos\"}"));
    TbrlHttpsClient client;
    client.SetConnectionParams(Url("/falla"));
    Result r = Call([&](auto& a, auto& e, auto& t) { return client.Post("x", a, e, t); });
    // An HTTP error status is still a completed exchange: the server's text goes to the body, and
    // the error text is left for requests that got no answer.
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "{\"error\":\"datos inválidos\"}");
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(server_->Requests().at(0).Header("Content-Type"), "text/xml");  // the default
}

TEST_F(HttpsClientTest, UrlParametersArePlacedAndPercentEncoded) {
    // A parameter whose name matches a placeholder fills it and stays out of the query; the rest
    // are appended, after "?" or, if the URL already has a query, after "&". So id goes into the
    // path as "a%20b%2F%C3%B1", while campo becomes "?campo=x%26y%3Dz". Adding "uno" twice keeps
    // its first place but takes the last value.
    struct Case {
        std::string url;
        std::vector<std::pair<std::string, std::string>> params;
        std::string target;  // what the server must see
    } cases[] = {
        {"/usuarios/{id}/datos", {{"id", "a b/ñ"}, {"campo", "x&y=z"}}, "/usuarios/a%20b%2F%C3%B1/datos?campo=x%26y%3Dz"},
        {"/lista", {{"uno", "1"}, {"dos", "2"}, {"uno", "otra vez"}}, "/lista?uno=otra%20vez&dos=2"},
        {"/con?fijo=1", {{"extra", "+"}}, "/con?fijo=1&extra=%2B"},
        {"/{a}/{a}", {{"a", "x"}}, "/x/{a}"},  // only the first placeholder
        {"/nada", {}, "/nada"},
    };
    for (const auto& c : cases) {
        server_->Clear();
        // A handler answers any target, so a wrongly built URL shows up in the comparison below
        // rather than as a missing script.
        server_->SetHandler([](const test::StandInRequest&) { return Answer(200, "ok"); });
        TbrlHttpsClient client;
        client.SetConnectionParams(Url(c.url));
        for (const auto& [n, v] : c.params) client.AddUrlParam(n, v);
        // The URL the client reports and the target the server receives are checked against the
        // same text, so the two cannot drift apart.
        EXPECT_EQ(client.GetUrlWithParams(), Url(c.target));
        Result r = Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); });
        ASSERT_EQ(r.status, 200) << r.error;
        EXPECT_EQ(server_->Requests().at(0).Target, c.target);
    }
    TbrlHttpsClient client;
    client.SetConnectionParams(Url("/x"));
    client.AddUrlParam("p", "1");
    client.ClearUrlParams();
    EXPECT_EQ(client.GetUrlWithParams(), Url("/x"));
}

TEST_F(HttpsClientTest, HeadersAreMergedAndAnswerHeadersRead) {
    StandInResponse a = Answer(200, "{}");
    a.Headers = {{"X-Respuesta", "valor 1"}};
    server_->Script("GET", "/h", a);
    TbrlHttpsClient client;
    client.SetConnectionParams(Url("/h"));
    // This header goes straight into the list as a full line. The later AddResquestHeaderParam
    // with the same name must replace it and not add a second one.
    client.GetRequestHeaders().push_back("X-Propio: uno");
    client.AddResquestHeaderParam("Authorization", "key=primera");
    // Same header in other letter case and with spaces around the value: it replaces the first
    // one, and the spaces are trimmed.
    client.AddResquestHeaderParam("authorization", " key=segunda ");
    client.AddResquestHeaderParam("X-Propio", "reemplazado");
    Result r = Call([&](auto& a2, auto& e, auto& t) { return client.Get(a2, e, t); });
    ASSERT_EQ(r.status, 200) << r.error;
    auto req = server_->Requests().at(0);
    EXPECT_EQ(req.Header("Authorization"), "key=segunda");
    EXPECT_EQ(req.Header("X-Propio"), "reemplazado");
    // Answer headers are also found regardless of case, and a missing one gives an empty string.
    EXPECT_EQ(client.GetResponseHeaderByName("x-respuesta"), "valor 1");
    EXPECT_EQ(client.GetResponseHeaderByName("No-Existe"), "");

    server_->Clear();
    server_->Script("GET", "/h", Answer(200, "{}"));
    client.ClearHeaderParams();
    // Both calls come before the check, so the test does not tell which of them removes which
    // header. The URL survives them, as the next Get still reaches /h without new connection
    // parameters.
    client.ClearRequest();
    ASSERT_EQ(Call([&](auto& a2, auto& e, auto& t) { return client.Get(a2, e, t); }).status, 200);
    req = server_->Requests().at(0);
    EXPECT_FALSE(req.HasHeader("Authorization"));
    EXPECT_FALSE(req.HasHeader("X-Propio"));

    // Header values cannot smuggle further lines.
    client.AddResquestHeaderParam("X-Malo", "a\r\nX-Inyectado: si");
    // Emptied first, so that no recorded request afterwards means the client refused before
    // sending anything.
    server_->Clear();
    Result bad = Call([&](auto& a2, auto& e, auto& t) { return client.Get(a2, e, t); });
    EXPECT_EQ(bad.status, 0);
    EXPECT_FALSE(bad.error.empty());
    EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(HttpsClientTest, VersionsContinueAndCompressedAnswers) {
    TbrlHttpsClient client;
    try {
        // A refused version must leave the earlier one in place, which the GetHttpVersion check
        // below confirms.
        client.SetHttpVersion("2.0");
        FAIL() << "no exception";
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Error en SetHttpVersion: Versión incorrecta.");
    }
    EXPECT_EQ(client.GetHttpVersion(), "1.0");
    client.SetHttpVersion("1.1");
    // Expect: 100-continue belongs to HTTP/1.1, so the version is raised first.
    client.SetUse100Continue(true);
    // A long run of one letter compresses well, and the "fin" at its end shows that the unpacked
    // answer is complete.
    StandInResponse a = Answer(200, std::string(5000, 'z') + "fin");
    a.Gzip = true;
    server_->Script("POST", "/c", a);
    client.SetConnectionParams(Url("/c"));
    Result r = Call([&](auto& a2, auto& e, auto& t) { return client.Post("cuerpo", a2, e, t); });
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, std::string(5000, 'z') + "fin");
    auto req = server_->Requests().at(0);
    EXPECT_EQ(req.HttpVersion, "HTTP/1.1");
    EXPECT_EQ(req.Header("Expect"), "100-continue");
    EXPECT_EQ(req.Body, "cuerpo");
    // The test never asks for compression, so the client itself must offer gzip.
    EXPECT_NE(req.Header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(HttpsClientTest, FailuresGiveStatusZeroWithTheirText) {
    TbrlHttpsClient client;
    // Nothing listening.
    client.SetConnectionParams("https://127.0.0.1:" + std::to_string(ClosedPort()) + "/x");
    Result refused = Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); });
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.body.empty());
    EXPECT_NE(refused.error.find("refused"), std::string::npos) << refused.error;
    EXPECT_FALSE(refused.timedOut);

    // An answer slower than the time-out.
    StandInResponse slow = Answer(200, "tarde");
    // Ten times the 300 ms time-out set below, so a slow machine cannot turn this into a success.
    slow.DelayMs = 3000;
    server_->Script("GET", "/lento", slow);
    client.SetConnectionParams(Url("/lento"));
    client.SetTimeout(300);
    Result late = Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); });
    EXPECT_EQ(late.status, 0);
    EXPECT_TRUE(late.timedOut) << late.error;
    EXPECT_TRUE(late.body.empty());

    // Not a URL the client takes; the failure text shows no secret of the URL.
    for (const char* url : {"http://127.0.0.1/x?token=secreto", "https://", "https://host:99999/x?token=secreto",
                            "https://h/a b?token=secreto", "ftp://h/", "https://usuario:secreto@h/x"}) {
        // The listed URLs fail for a different scheme, a missing host, a port above 65535, a raw
        // space or user data before the host. Setting one raises nothing; the failure appears only
        // when the request is made.
        client.SetConnectionParams(url);
        Result bad = Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); });
        EXPECT_EQ(bad.status, 0) << url;
        EXPECT_FALSE(bad.error.empty()) << url;
        // "secreto" stands in several of these URLs, as a token or a password, so an error text
        // that quoted the URL would be caught here.
        EXPECT_EQ(bad.error.find("secreto"), std::string::npos) << bad.error;
    }
}

// The time-out bounds the whole wait for the answer: one that comes at 1.5 times it is
// given up, its request's end gone (the server may have it), however the socket's own waits
// add up.
TEST_F(HttpsClientTest, AnAnswerLaterThanTheTimeOutIsGivenUp) {
    StandInResponse late = Answer(200, "tarde");
    late.DelayMs = 1500;
    for (const char* metodo : {"GET", "POST"}) {
        SCOPED_TRACE(metodo);
        server_->Clear();
        server_->Script(metodo, "/tarde", late);
        TbrlHttpsClient client;
        client.SetConnectionParams(Url("/tarde"));
        client.SetTimeout(1000);
        Result r = Call([&](auto& a, auto& e, auto& t) {
            // Both branches must behave alike: a POST is not sent again, and neither is a GET, as
            // the count of requests below shows.
            return std::string(metodo) == "GET" ? client.Get(a, e, t) : client.Post("cuerpo", a, e, t);
        });
        EXPECT_EQ(r.status, 0) << r.body;
        EXPECT_TRUE(r.timedOut) << r.error;
        // The request went out whole before the wait ended. A caller thinking of repeating it
        // needs both answers: the failure may pass, but the server may already have acted on the
        // request.
        EXPECT_TRUE(client.FinEnviado());
        EXPECT_TRUE(client.FallaPasajera());
        EXPECT_EQ(server_->RequestsTo("/tarde").size(), 1u);
    }
}

TEST_F(HttpsClientTest, ServerCertificatesAreChecked) {
    // This CA is never given to SetHttpsCaFile, so a certificate it signs has no trusted issuer.
    TestCa other(dir_->path() / "other", "Untrusted CA");
    HttpsStandIn untrusted(other.MakeServerCert("untrusted"));
    // Signed by the trusted CA, so only the host name can make the check fail.
    HttpsStandIn wrongName(ca_->MakeServerCert("wrongname", "otro.example", "DNS:otro.example"));
    untrusted.Script("GET", "/x", Answer(200, "no"));
    wrongName.Script("GET", "/x", Answer(200, "no"));
    TbrlHttpsClient client;
    client.SetConnectionParams(untrusted.BaseUrl() + "/x");
    Result r1 = Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); });
    EXPECT_EQ(r1.status, 0);
    EXPECT_NE(r1.error.find("certificate verify failed"), std::string::npos) << r1.error;
    EXPECT_FALSE(client.FallaPasajera());  // a certificate not trusted lasts
    // The check fails during the TLS handshake, before any HTTP is sent, so neither the URL path
    // nor the headers reach such a server.
    EXPECT_TRUE(untrusted.Requests().empty());

    // Trusted CA, but the certificate names another host.
    client.SetConnectionParams(wrongName.BaseUrl() + "/x");
    Result r2 = Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); });
    EXPECT_EQ(r2.status, 0);
    EXPECT_NE(r2.error.find("certificate verify failed"), std::string::npos) << r2.error;
    EXPECT_FALSE(client.FallaPasajera());
    EXPECT_TRUE(wrongName.Requests().empty());

    // The same server by its other name in the certificate.
    server_->Script("GET", "/x", Answer(200, "si"));
    // The certificate also covers "localhost", so success here shows that the name check compares
    // against the host in the URL and does not simply refuse.
    client.SetConnectionParams(server_->BaseUrl("localhost") + "/x");
    Result r3 = Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); });
    EXPECT_EQ(r3.status, 200) << r3.error;
}

TEST_F(HttpsClientTest, TlsVersions) {
    server_->SetHandler([](const test::StandInRequest&) { return Answer(200, "ok"); });
    TbrlHttpsClient client;
    client.SetConnectionParams(Url("/tls"));
    ASSERT_EQ(Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); }).status, 200);
    // With no setting made, client and server settle on the newest version both speak.
    EXPECT_EQ(server_->Requests().back().TlsVersion, "TLSv1.3");
    client.SetRenegotiationAttackPreventionMode(true);
    client.SetRenegotiationAttackPreventionMode(false);  // changes nothing
    // Once turned on, the mode stays on for this client, and its next connection is limited to TLS
    // 1.2 although the server offers 1.3.
    EXPECT_TRUE(client.GetRenegotiationAttackPreventionMode());
    ASSERT_EQ(Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); }).status, 200);
    EXPECT_EQ(server_->Requests().back().TlsVersion, "TLSv1.2");

    // A server that speaks nothing newer than TLS 1.1 is refused.
    HttpsStandIn old(ca_->MakeServerCert("old"), {"", "1.1"});
    old.Script("GET", "/x", Answer(200, "no"));
    // A new client without the mode above, so the refusal comes from the default settings.
    TbrlHttpsClient c2;
    c2.SetConnectionParams(old.BaseUrl() + "/x");
    Result r = Call([&](auto& a, auto& e, auto& t) { return c2.Get(a, e, t); });
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(old.Requests().empty());
}

TEST_F(HttpsClientTest, ClientCertificateIsPresented) {
    server_->SetHandler([](const test::StandInRequest&) { return Answer(200, "ok"); });
    const test::TestCertFiles files = ca_->MakeClientCert("client", "Cliente Prueba", "clave-pfx");
    TbrlCertX509 cert;
    // The password has to be set before LoadFromPfx, which needs it to open the file.
    cert.SetPassword("clave-pfx");
    std::string desc, texto;
    ASSERT_TRUE(cert.LoadFromPfx(files.pfx.string(), desc, texto)) << desc << " " << texto;
    TbrlHttpsClient client;
    // The client is given a pointer. cert is declared first and therefore destroyed last, so it
    // outlives the client.
    client.SetConnectionParams(Url("/cert"), &cert);
    ASSERT_EQ(Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); }).status, 200);
    EXPECT_EQ(server_->Requests().back().ClientCertSubject, "Cliente Prueba");
    // Passing nullptr drops the certificate. The next request must make a new handshake, as the
    // server would otherwise still see the old subject.
    client.SetConnectionParams(Url("/cert"), nullptr);
    ASSERT_EQ(Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); }).status, 200);
    EXPECT_EQ(server_->Requests().back().ClientCertSubject, "");

    // A certificate without its private key cannot be presented.
    TbrlCertX509 onlyCert;
    ASSERT_TRUE(onlyCert.LoadFromCer(files.cert.string(), desc, texto));
    client.SetConnectionParams(Url("/cert"), &onlyCert);
    Result r = Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); });
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.error.find("private key"), std::string::npos) << r.error;
}

class OAuth2Settings : public TbrlOAuth2 {
public:
    explicit OAuth2Settings(const std::string& tokenUrl) {
        FClientID = "cliente-id";
        FClientSecret = "secreto del cliente";
        FTokenURL = tokenUrl;
        FRefreshToken = "refresh-1";
    }
};

std::string Token(const std::string& access, int expiresIn, const std::string& refresh = "") {
    std::string s = "{\"access_token\":\"" + access + "\",\"token_type\":\"Bearer\",\"expires_in\":" +
                    std::to_string(expiresIn);
    // The JSON object stays open until the return, so this member can be added. Without it the
    // text has no refresh_token at all, which the client must take as "keep the old one".
    if (!refresh.empty()) s += ",\"refresh_token\":\"" + refresh + "\"";
    return s + "}";
}

TEST_F(HttpsClientTest, BearerTokenIsObtainedOnceAndReused) {
    server_->Script("POST", "/token", Answer(200, Token("tok-1", 3600)));
    server_->Script("GET", "/api", Answer(200, "{}"));
    OAuth2Settings settings(Url("/token"));
    TbrlHttpsClient client;
    client.SetConnectionParams(Url("/api"));
    // Fetches the first token at once: AccessToken() already holds it below, before any Get.
    client.SetOAuth2(&settings);
    EXPECT_EQ(client.GetOAuth2(), &settings);
    EXPECT_EQ(settings.AccessToken(), "tok-1");
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); }).status, 200);
    auto tokens = server_->RequestsTo("/token");
    // One token request covers SetOAuth2 and both Gets, because a lifetime of 3600 seconds is far
    // from over.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    // The refresh request is a form body, with the spaces of the secret sent as %20 and not as
    // "+".
    EXPECT_EQ(tokens[0].Body,
              "grant_type=refresh_token&refresh_token=refresh-1&client_id=cliente-id&client_secret=secreto%20del%20cliente");
    for (const auto& r : server_->RequestsTo("/api")) EXPECT_EQ(r.Header("Authorization"), "Bearer tok-1");

    client.ClearOAuth2();
    EXPECT_EQ(client.GetOAuth2(), nullptr);
    ASSERT_EQ(Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); }).status, 200);
    // After ClearOAuth2 the header must be gone as well as the pointer, or the old token would
    // still be sent.
    EXPECT_FALSE(server_->RequestsTo("/api").back().HasHeader("Authorization"));
}

TEST_F(HttpsClientTest, ExpiredTokenIsRefreshedOnceBeforeTheRequest) {
    // Tokens that expire at once: each request refreshes exactly once.
    server_->Script("POST", "/token", Answer(200, Token("tok-1", 1)));
    server_->Script("POST", "/token", Answer(200, Token("tok-2", 1, "refresh-2")));
    server_->Script("POST", "/token", Answer(200, Token("tok-3", 3600)));
    // Scripted once but answered three times: the last answer for a path is repeated.
    server_->Script("GET", "/api", Answer(200, "{}"));
    OAuth2Settings settings(Url("/token"));
    TbrlHttpsClient client;
    client.SetConnectionParams(Url("/api"));
    client.SetOAuth2(&settings);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); }).status, 200);
    auto tokens = server_->RequestsTo("/token");
    ASSERT_EQ(tokens.size(), 3u);
    // The first answer carried no new refresh token, so the second request still uses the original
    // one.
    EXPECT_NE(tokens[1].Body.find("refresh_token=refresh-1"), std::string::npos);
    EXPECT_NE(tokens[2].Body.find("refresh_token=refresh-2"), std::string::npos);  // the new one was kept
    auto api = server_->RequestsTo("/api");
    ASSERT_EQ(api.size(), 3u);
    EXPECT_EQ(api[0].Header("Authorization"), "Bearer tok-2");
    EXPECT_EQ(api[1].Header("Authorization"), "Bearer tok-3");
    EXPECT_EQ(api[2].Header("Authorization"), "Bearer tok-3");
    EXPECT_EQ(settings.RefreshToken(), "refresh-2");
    EXPECT_EQ(settings.AccessToken(), "tok-3");
}

TEST_F(HttpsClientTest, RefusedRefreshTokens) {
    const std::string refused = "{\"error\":\"invalid_grant\",\"error_description\":\"Token has been expired or revoked.\"}";
    server_->Script("POST", "/token", Answer(400, refused));
    OAuth2Settings settings(Url("/token"));
    TbrlHttpsClient client;
    client.SetConnectionParams(Url("/api"));
    try {
        // The token is fetched here, outside any request, so a refusal is raised as an exception
        // and the settings are not kept.
        client.SetOAuth2(&settings);
        FAIL() << "no exception";
    } catch (const TbrlException& e) {
        // The server's code "invalid_grant" is reported in readable form. The next check makes
        // sure that the client secret, which contains "secreto", is not in the message.
        EXPECT_NE(std::string(e.what()).find("Invalid Grant"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("secreto"), std::string::npos);
    }
    EXPECT_EQ(client.GetOAuth2(), nullptr);

    // A refresh that fails before a request: status 0, the reason, no request sent.
    server_->Clear();
    // The first token is granted so that SetOAuth2 succeeds, and being expired it forces a refresh
    // inside Get. There the refusal comes back through status and error text, not as an exception.
    server_->Script("POST", "/token", Answer(200, Token("tok-1", 1)));
    server_->Script("POST", "/token", Answer(400, refused));
    server_->Script("GET", "/api", Answer(200, "{}"));
    client.SetOAuth2(&settings);
    Result r = Call([&](auto& a, auto& e, auto& t) { return client.Get(a, e, t); });
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.error.find("Invalid Grant"), std::string::npos) << r.error;
    EXPECT_TRUE(server_->RequestsTo("/api").empty());
}

}  // namespace
}  // namespace brl
