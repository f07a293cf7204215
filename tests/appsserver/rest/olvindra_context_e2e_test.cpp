// The request context through the real olvindra process: connection names, company
// names that must not leave the data folder, pooled connections to the embedded
// engine and to the real server, log lines of concurrent requests, secrets.
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "drive.h"
#include "support/FbFixture.h"
#include "support/FbServer.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"

using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using brl::test::UrlEncode;

namespace {

const std::string kHint = "\\r\\nSelecciona una conexi\\u00F3n v\\u00E1lida en la configuraci\\u00F3n de la aplicaci\\u00F3n.";
const std::string kNoValida = "El nombre de la conexi\\u00F3n no es v\\u00E1lida.";
const std::string kSinConexion = "No fue posible conectarse a la base de datos.";
const std::string kEmpresaInexistente =
    "La empresa seleccionada no existe en la conexi\\u00F3n \\\"Demo\\\".\\r\\nConsulte al Administrador del sistema.";
const std::string kNoDisponible = "Esta funci\\u00F3n a\\u00FAn no est\\u00E1 disponible en el servidor de Apps Brelanto.";
// What the attendance registration answers once connected when no method is named.
const std::string kSinTipoAutenticacion = "El tipo de autenticaci\\u00F3n indicado no es v\\u00E1lido.";

std::string Message(const std::string& text) { return "{\"message\":\"" + text + "\"}"; }

class ContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs = new brl::test::FbDatabases({}, "DEMO");
        // A real database where "../x" from the data folder would lead.
        std::filesystem::create_directories(dbs->Root() / "Datos");
        std::filesystem::rename(dbs->Company(), dbs->Root() / "Datos" / "DEMO.fdb");
        dbs->CompanyCopy("x");
        // The data folder's configuration database, which lists DEMO.
        const std::filesystem::path config = dbs->Root() / "Datos" / "System" / "Config.fdb";
        brl::test::CreateFbDatabase(config, "config");
        brl::test::ListCompany(config, "DEMO");
    }
    static void TearDownTestSuite() {
        delete dbs;
        dbs = nullptr;
    }
    static inline brl::test::FbDatabases* dbs = nullptr;

    void SetUp() override {
        drive.Write({{"Demo", (dbs->Root() / "Datos").string()}, {"Solo En Lista", "/no/existe", "", "SYSDBA", "x", false}});
        server = std::make_unique<OlvindraServer>(brl::test::OlvindraOptions{drive.Path()});
    }

    HttpAnswer Post(const std::string& path, const std::string& conexion, const std::string& empresa,
                    const std::vector<std::string>& headers = {}) {
        return server->Request("POST", path + "?Conexion=" + UrlEncode(conexion) + "&Empresa=" + UrlEncode(empresa),
                               headers);
    }

    OlvindraDrive drive;
    std::unique_ptr<OlvindraServer> server;
};

}  // namespace

TEST_F(ContextTest, UnknownConnectionGivesTheMessageWithItsHint) {
    for (const char* conexion : {"Otra", "Solo En Lista", ""}) {
        HttpAnswer a = Post("/LoginUsrExterno/Login", conexion, "DEMO");
        EXPECT_EQ(a.status, 400) << conexion;
        EXPECT_EQ(a.body, Message(kNoValida + kHint)) << conexion;
    }
    // Letter case of the connection name does not matter: the route goes on to the
    // sign-in, which wants a system code.
    EXPECT_EQ(Post("/LoginUsrExterno/Login", "demo", "DEMO").body, Message("El sistema indicado no es v\\u00E1lido."));
    // A plain failure (no domain exception): the route's second error line, ANSI, its
    // line break shown.
    EXPECT_TRUE(server->WaitForLogLines(
        ": Error excepci\xF3n Login: El nombre de la conexi\xF3n no es v\xE1lida.\\r\\nSelecciona", 3));
    // Where the route resolves the company outside its protected block: the 500 page.
    HttpAnswer page = server->Get("/Nomina/PagosNomina?Conexion=Otra&Empresa=DEMO");
    EXPECT_EQ(page.status, 500);
    EXPECT_NE(page.body.find("Internal Application Error"), std::string::npos);
    EXPECT_EQ(page.body.find("\"message\""), std::string::npos);
    EXPECT_EQ(server->Get("/Configuracion/Empresas?Conexion=Otra").status, 404);  // POST only
    EXPECT_EQ(server->Request("POST", "/Configuracion/Empresas?Conexion=Otra").status, 500);
}

TEST_F(ContextTest, CompanyNamesThatLeaveTheDataFolderAreNeverOpened) {
    // The route connects through the pool: DEMO is served, "../x" (a real database
    // one folder up) and the other forms are refused before any file is opened.
    EXPECT_EQ(Post("/ControlAsistencia/RegistrarAsistencia", "Demo", "DEMO").body, Message(kSinTipoAutenticacion));
    const std::vector<std::string> refused = {"../x",   "./DEMO",     "..",         "Datos/DEMO",
                                              "..\\x", "C:DEMO",     std::string("DE\0MO", 5), "DE\x01MO",
                                              "DE\nMO", "DE\x7fMO"};
    for (const std::string& empresa : refused) {
        HttpAnswer a = Post("/ControlAsistencia/RegistrarAsistencia", "Demo", empresa);
        EXPECT_EQ(a.status, 400) << empresa;
        EXPECT_EQ(a.body, Message(kSinConexion + kHint)) << empresa;
    }
    // Also on a route that resolves the company outside its protected block.
    HttpAnswer page = server->Get("/Nomina/Prestamos?Conexion=Demo&Empresa=..%2Fx");
    EXPECT_EQ(page.status, 400);
    EXPECT_EQ(page.body, Message(kSinConexion + kHint));
    // A company that does not exist is not known to the connection.
    HttpAnswer missing = Post("/ControlAsistencia/RegistrarAsistencia", "Demo", "NOEXISTE");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, Message(kEmpresaInexistente));
    EXPECT_FALSE(std::filesystem::exists(dbs->Root() / "Datos" / "NOEXISTE.fdb"));
}

TEST_F(ContextTest, TenConcurrentRequestsLeaveTenWholeLogLines) {
    std::vector<std::future<HttpAnswer>> calls;
    for (int i = 0; i < 10; ++i)
        calls.push_back(std::async(std::launch::async, [&] {
            return Post("/ControlAsistencia/RegistrarAsistencia", "Demo", "DEMO");
        }));
    for (auto& c : calls) EXPECT_EQ(c.get().status, 400);
    ASSERT_TRUE(server->WaitForLogLines(": RegistraAsistencia\r\n", 10));
    ASSERT_TRUE(server->WaitForLogLines(": Error Registro de asistencia empleado :", 10));
    std::string log = server->ReadServerLog();
    std::regex line(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d: [^\r\n]+)");
    std::size_t start = 0, lines = 0;
    for (std::size_t p; (p = log.find("\r\n", start)) != std::string::npos; start = p + 2, ++lines)
        EXPECT_TRUE(std::regex_match(log.substr(start, p - start), line)) << log.substr(start, p - start);
    EXPECT_EQ(start, log.size());
    EXPECT_EQ(lines, 21u);  // start line + 10 + 10
}

TEST_F(ContextTest, SecretsReachNeitherTheLogNorTheAnswers) {
    std::string basic = "Authorization: Basic " + brl::test::Base64("GOMJ800101AB1:clave-basica-secreta");
    HttpAnswer a = Post("/LoginUsrExterno/Login", "Demo", "DEMO", {basic});
    HttpAnswer b = server->Get("/ConsultarInfoUsuario?Conexion=Demo&Empresa=DEMO", {basic});
    HttpAnswer c = Post("/ControlAsistencia/RegistrarAsistencia", "Demo", "DEMO", {basic});
    server->Stop();
    std::string log = server->ReadServerLog();
    EXPECT_NE(log.find("ConsultaInfoUsuario: GOMJ800101AB1"), std::string::npos);
    for (const std::string& secret : {std::string("clave-basica-secreta"), std::string("masterkey"), OlvindraDrive::Key1(),
                                      OlvindraDrive::Key2()}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        for (const auto& answer : {a, b, c}) EXPECT_EQ(answer.body.find(secret), std::string::npos) << secret;
    }
}

TEST_F(ContextTest, MissingDeploymentKeysFailTheResolutionClearly) {
    std::filesystem::remove(drive.Folder() / "AjustesDespliegue.conf");
    HttpAnswer a = Post("/LoginUsrExterno/Login", "Demo", "DEMO");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, Message("Falta el ajuste de despliegue ClaveConfiguracion1 en AjustesDespliegue.conf." + kHint));
}

TEST(ContextServerTest, WrongDatabasePasswordOnTheRealServer) {
    if (!brl::test::FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
    brl::test::FbServer fb;
    brl::test::CreateFbDatabase(fb.DataDir() / "DEMO.fdb", "company");
    brl::test::CreateFbDatabase(fb.DataDir() / "System" / "Config.fdb", "config");
    brl::test::ListCompany(fb.DataDir() / "System" / "Config.fdb", "DEMO");
    std::string serverName = "127.0.0.1/" + std::to_string(fb.Port());
    OlvindraDrive drive;
    drive.Write({{"Mala", fb.DataDir().string(), serverName, "SYSDBA", "no-es-la-clave"},
                 {"Buena", fb.DataDir().string(), serverName, "SYSDBA", fb.SysdbaPassword()}});
    OlvindraServer server(brl::test::OlvindraOptions{drive.Path()});
    HttpAnswer bad = server.Request("POST", "/ControlAsistencia/RegistrarAsistencia?Conexion=Mala&Empresa=DEMO");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, Message(kSinConexion));
    HttpAnswer good = server.Request("POST", "/ControlAsistencia/RegistrarAsistencia?Conexion=Buena&Empresa=DEMO");
    EXPECT_EQ(good.body, Message(kSinTipoAutenticacion));
    server.Stop();
    EXPECT_EQ(server.ReadServerLog().find(fb.SysdbaPassword()), std::string::npos);
    EXPECT_EQ(server.ReadServerLog().find("no-es-la-clave"), std::string::npos);
}
