// The real olvindra process on the demo's data under hostile input: unsafe company
// names and NULs on every route, over-long lookups, values that would forge or flood
// the log, texts the database cannot keep, the engine's own text, module instances
// after a table of bad requests, and the stop deadline of a server whose request does
// not end.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/RawHttp.h"

using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using brl::test::RawConnection;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kBasic = "Authorization: Basic " + brl::test::Base64("GOMJ800101AB1:Demo.2026");
const std::string kSinConexion =
    "No fue posible conectarse a la base de datos.\\r\\n"
    "Selecciona una conexi\\u00F3n v\\u00E1lida en la configuraci\\u00F3n de la aplicaci\\u00F3n.";
const std::string kNulo = "La petici\\u00F3n contiene un car\\u00E1cter nulo en sus par\\u00E1metros.";
std::string Message(const std::string& escaped) { return "{\"message\":\"" + escaped + "\"}"; }
const char* const kRefusedByEngine = "Rechazado por la base";

// A socket that accepts connections into its backlog and never speaks: a mail
// server that does not answer.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int Port() const { return port_; }
    // True once a client has connected.
    bool WaitForClient(std::chrono::milliseconds timeout) const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class HostileE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        silent = new SilentListener();
        work = new brl::test::TempDir("hostile-e2e");
        // A device name the database itself refuses, with the engine's own text.
        dbs = new brl::test::FbDatabases(
            DemoScripts("company", work->path(),
                        "ALTER TABLE DISPOSITIVOS_CONTROL_ASIST ADD CONSTRAINT CK_NOMBRE_PRUEBA CHECK (NOMBRE <> '" +
                            std::string(kRefusedByEngine) + "');\nCOMMIT;\n"),
            "DEMO");
        for (const auto& f : DemoScripts("config", work->path(),
                                         "UPDATE SERVIDORES_CORREO SET SERVIDOR = '127.0.0.1', PUERTO = " +
                                             std::to_string(silent->Port()) + ";\nCOMMIT;\n"))
            brl::test::RunIsqlScript(dbs->Config(), f);
        drive = new OlvindraDrive();
        DriveConnection demo;
        demo.name = "Demo";
        demo.folder = dbs->Root().string();
        drive->Write({demo});
        // The suite's hundreds of refused device checks, all from one address, never
        // reach the bound that would pause them.
        const auto ajustes = drive->Folder() / "AjustesDespliegue.conf";
        brl::test::WriteFile(ajustes, brl::test::ReadFile(ajustes) + "IntentosContrasenaFallidos=1000\n");
        brl::test::OlvindraOptions o;
        o.systemDrive = drive->Path();
        server = new OlvindraServer(o);
    }
    static void TearDownTestSuite() {
        delete server;
        delete drive;
        delete dbs;
        delete work;
        delete silent;
    }

    static HttpAnswer Call(const OlvindraRoute& r, const std::string& query) {
        return server->Request(r.method, std::string(r.path) + "?" + query, {kBasic});
    }

    static inline SilentListener* silent = nullptr;
    static inline brl::test::TempDir* work = nullptr;
    static inline brl::test::FbDatabases* dbs = nullptr;
    static inline OlvindraDrive* drive = nullptr;
    static inline OlvindraServer* server = nullptr;
};

}  // namespace

TEST_F(HostileE2E, UnsafeCompanyNamesAreRefusedOnEveryRoute) {
    const char* empresas[] = {"DEMO%00", "%00DEMO", "./DEMO", "../DEMO", "..", "Datos%2FDEMO", "..%5CDEMO",
                              "C:DEMO", "DE%01MO", "DEMO%09", "DE%0AMO", "DE%7FMO"};
    for (const OlvindraRoute& r : OlvindraRoutes())
        for (const char* empresa : empresas) {
            HttpAnswer a = Call(r, std::string("Conexion=Demo&Sistema=NO&Empresa=") + empresa);
            EXPECT_EQ(a.status, 400) << r.path << " " << empresa;
            EXPECT_EQ(a.body, Message(kSinConexion)) << r.path << " " << empresa;
        }
    // The demo company itself is served.
    EXPECT_EQ(server->Get("/ConsultarInfoUsuario?Conexion=Demo&Empresa=DEMO", {kBasic}).status, 200);
}

TEST_F(HostileE2E, NulAnywhereElseInTheQueryIsRefusedOnEveryRoute) {
    const char* queries[] = {"Conexion=Demo%00&Empresa=DEMO", "Conexion=Demo&Empresa=DEMO&IMEI=12%0034",
                             "Conexion=Demo&Empresa=DEMO&Sistema=NO%00", "Conexion=Demo&Empresa=DEMO&X%00=1"};
    for (const OlvindraRoute& r : OlvindraRoutes())
        for (const char* q : queries) {
            HttpAnswer a = Call(r, q);
            EXPECT_EQ(a.status, 400) << r.path << " " << q;
            EXPECT_EQ(a.body, Message(kNulo)) << r.path << " " << q;
        }
}

TEST_F(HostileE2E, OverLongLookupsFindNothing) {
    const std::string largo(400, 'A');
    const std::string sqlLargo = brl::test::UrlEncode("' OR 1=1 -- " + std::string(300, 'x'));
    struct Case {
        const char* method;
        std::string target;
        std::string user;
        std::string same;  // the same route with a short unknown value: its not-found answer
        std::string sameUser;
    } cases[] = {
        {"POST", "/ControlAsistencia/ValidaDispositivo?Conexion=Demo&Empresa=DEMO&IMEI=" + sqlLargo, "",
         "/ControlAsistencia/ValidaDispositivo?Conexion=Demo&Empresa=DEMO&IMEI=NOEXISTE", ""},
        {"POST",
         "/ControlAsistencia/RegistrarAsistencia?Conexion=Demo&Empresa=DEMO&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E",
         largo, "/ControlAsistencia/RegistrarAsistencia?Conexion=Demo&Empresa=DEMO&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E",
         "NOEXISTE"},
    };
    for (const auto& c : cases) {
        auto basic = [](const std::string& u) {
            return std::vector<std::string>{"Authorization: Basic " + brl::test::Base64(u + ":1234")};
        };
        HttpAnswer a = server->Request(c.method, c.target, c.user.empty() ? std::vector<std::string>{} : basic(c.user));
        HttpAnswer b =
            server->Request(c.method, c.same, c.sameUser.empty() ? std::vector<std::string>{} : basic(c.sameUser));
        EXPECT_EQ(a.status, b.status) << c.target;
        EXPECT_EQ(a.body, b.body) << c.target;
        EXPECT_EQ(a.body.find("SQL"), std::string::npos) << a.body;
    }
    // With a key as well: no device of the company.
    HttpAnswer n = server->Request("POST", cases[0].target, {"Authorization: Bearer " + kClaveKioscoDemo});
    EXPECT_EQ(n.status, 400);
    EXPECT_NE(n.body.find("El dispositivo no se identific"), std::string::npos) << n.body;
}

TEST_F(HostileE2E, RequestValuesReachTheLogAsDataOfOneLine) {
    const std::string forged = "01-01-2020 00:00:00: Se detuvo servicio Olvindra.";
    const struct {
        const char* name;
        std::string value;
    } values[] = {
        {"CR LF", "x\r\n" + forged},
        {"LF", "x\n" + forged},
        {"CR", "x\r" + forged},
        {"control characters", "a\x1b[2J\x07\x08\x0b\x0c\x7f\xc2\x85\xe2\x80\xa8" + forged},
        {"15,000 characters", std::string(15000, 'A')},
        {"not UTF-8", "\xff(\xc3 " + forged},
    };
    // A header line past the HTTP layer's bound never reaches a route: the user is cut
    // well below it.
    auto basic = [](const std::string& user) {
        return std::vector<std::string>{"Authorization: Basic " + brl::test::Base64(user.substr(0, 5000) + ":Demo.2026")};
    };
    const std::string q = "?Conexion=Demo&Empresa=DEMO";
    const std::regex stamped(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d: [^\r\n]*)");
    int marks = 0;
    for (const auto& v : values) {
        const std::string e = brl::test::UrlEncode(v.value);
        const struct {
            std::string method, target;
            std::vector<std::string> headers;
        } requests[] = {
            {"POST", "/ControlAsistencia/RegistrarDispositivo" + q + "&NOMBRE_DISPOSITIVO=" + e + "&IMEI=1", {}},
            {"POST", "/ControlAsistencia/RegistrarDispositivo" + q + "&NOMBRE_DISPOSITIVO=n&IMEI=" + e, {}},
            {"POST", "/ControlAsistencia/ValidaDispositivo" + q + "&IMEI=" + e, {}},
            {"GET", "/ConsultarInfoUsuario" + q, basic(v.value)},
            {"POST", "/LoginUsrExterno/Login" + q + "&Sistema=NO", basic(v.value)},
            {"POST", "/ControlAsistencia/RegistrarAsistencia" + q + "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E"
                     "&NOMBRE_DISPOSITIVO=" + e, {}},
            {"POST", "/ControlAsistencia/RegistrarAsistencia" + q + "&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=" + e,
             {"Authorization: Basic " + brl::test::Base64("1001:9999")}},
        };
        for (const auto& r : requests) {
            const std::size_t before = server->ReadServerLog().size();
            HttpAnswer a = server->Request(r.method, r.target, r.headers);
            EXPECT_TRUE(a.status == 200 || a.status == 400) << a.status << " " << v.name << " " << r.target.substr(0, 60);
            // A route's lines are all written once the next line given is.
            const std::string mark = "MARCA-" + std::to_string(++marks);
            server->Request("POST", "/ControlAsistencia/ValidaDispositivo" + q + "&IMEI=" + mark);
            ASSERT_TRUE(server->WaitForLogLines("Valid\xF3 dispositivo. IMEI:" + mark + "\r\n", 1));
            const std::string log = server->ReadServerLog();
            const std::string added = log.substr(before, log.find("ValidaDispControlAsistencia\r\n", before) - before);
            EXPECT_LE(added.size(), 4000u) << v.name << " " << r.target.substr(0, 60);
            EXPECT_EQ(added.find("\n" + forged), std::string::npos) << added;
            EXPECT_EQ(added.find("\r" + forged), std::string::npos) << added;
            // The answer is the server's own: JSON, no engine text.
            auto j = nlohmann::json::parse(a.body, nullptr, false);
            EXPECT_TRUE(j.is_object()) << r.target.substr(0, 60) << " " << a.body;
            for (const char* engine : {"SQL", "arithmetic", "truncation", "expected length"})
                EXPECT_EQ(a.body.find(engine), std::string::npos) << a.body;
        }
    }
    // Every line of the log is a dated line of its own; the long value is cut and says so.
    const std::string log = server->ReadServerLog();
    std::size_t start = 0;
    for (std::size_t p; (p = log.find("\r\n", start)) != std::string::npos; start = p + 2) {
        const std::string line = log.substr(start, p - start);
        EXPECT_TRUE(std::regex_match(line, stamped)) << line.substr(0, 200);
        EXPECT_LE(line.size(), 1300u) << line.substr(0, 200);
        EXPECT_NE(line.substr(0, forged.size()), forged);
    }
    EXPECT_EQ(start, log.size());
    EXPECT_NE(log.find("RegistraDispositivo: x\\r\\n" + forged + " IMEI: 1\r\n"), std::string::npos);
    EXPECT_NE(log.find("IMEI: " + std::string(40, 'A') + "...(15000 bytes)\r\n"), std::string::npos);
    // The Basic user ends at its first colon; bytes that are not UTF-8 come as U+FFFD, which the
    // ISO-8859-1 file can't hold: escaped.
    EXPECT_NE(log.find("ConsultaInfoUsuario: x\\r\\n01-01-2020 00\r\n"), std::string::npos);
    EXPECT_NE(log.find("ConsultaInfoUsuario: \\uFFFD(\\uFFFD 01-01-2020 00\r\n"), std::string::npos);
}

TEST_F(HostileE2E, TextsTheDatabaseCannotKeepAreRefusedNamingTheParameter) {
    const std::string q = "/ControlAsistencia/RegistrarDispositivo?Conexion=Demo&Empresa=DEMO";
    const struct {
        std::string fields, message, imei;
    } cases[] = {
        {"&NOMBRE_DISPOSITIVO=%FF%28&IMEI=880001",
         "El par\\u00E1metro NOMBRE_DISPOSITIVO no es texto UTF-8 v\\u00E1lido.", "880001"},
        {"&NOMBRE_DISPOSITIVO=Sin%20UTF8&IMEI=88%FF%FF", "El par\\u00E1metro IMEI no es texto UTF-8 v\\u00E1lido.",
         "88??"},
        {"&NOMBRE_DISPOSITIVO=Largo&IMEI=" + std::string(41, '7'),
         "El par\\u00E1metro IMEI excede los 40 caracteres permitidos.", std::string(41, '7')},
        {"&NOMBRE_DISPOSITIVO=" + std::string(61, 'n') + "&IMEI=880002",
         "El par\\u00E1metro NOMBRE_DISPOSITIVO excede los 60 caracteres permitidos.", "880002"},
    };
    for (const auto& c : cases) {
        HttpAnswer a = server->Request("POST", q + c.fields);
        EXPECT_EQ(a.status, 400) << c.fields;
        EXPECT_EQ(a.body, Message(c.message)) << c.fields;
        // Nothing stored.
        EXPECT_EQ(brl::test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '" +
                                                          c.imei.substr(0, 40) + "'"),
                  "0")
            << c.fields;
    }
    // At the columns' lengths, with accents, the device is kept as sent.
    const std::string nombre = "Tel\xC3\xA9" "fono " + std::string(51, 'n');
    HttpAnswer ok = server->Request("POST", q + "&NOMBRE_DISPOSITIVO=" + brl::test::UrlEncode(nombre) + "&IMEI=" +
                                                std::string(40, '8'));
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(),
                                  "SELECT NOMBRE FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '" + std::string(40, '8') + "'"),
              nombre);
}

// An IMEI or a device name the back office would show as another (a space that is no
// ASCII space, one that shows nothing, a control character) or that is empty: 400 naming
// the parameter, nothing stored.
TEST_F(HostileE2E, DeviceTextsThatDoNotReadAsTheyAreAreRefused) {
    const std::string q = "/ControlAsistencia/RegistrarDispositivo?Conexion=Demo&Empresa=DEMO";
    const std::string imei = "440938035640001", nombre = "Caseta norte";
    const std::string nbsp = "\xC2\xA0", zwsp = "\xE2\x80\x8B", nul(1, '\0');
    const std::string ilegible = " contiene caracteres de control o espacios que no son el espacio com\xC3\xBAn.";
    // A NUL anywhere in the query is refused before any route.
    const std::string nulo = "La petici\xC3\xB3n contiene un car\xC3\xA1" "cter nulo en sus par\xC3\xA1metros.";
    const struct {
        const char* caso;
        std::string texto;
        bool vacio;
    } textos[] = {
        {"a leading no-break space", nbsp + "4409380356", false},
        {"a trailing no-break space", "4409380356" + nbsp, false},
        {"a tab", "44093\t80356", false},
        {"a NUL", "44093" + nul + "80356", false},
        {"a zero-width space", "44093" + zwsp + "80356", false},
        {"a narrow no-break space", "44093\xE2\x80\xAF" "80356", false},
        {"an ideographic space", "44093\xE3\x80\x80" "80356", false},
        {"a byte order mark", "\xEF\xBB\xBF" "4409380356", false},
        {"a right-to-left mark", "44093\xE2\x80\x8F" "80356", false},
        {"a C1 control", "44093\xC2\x85" "80356", false},
        {"an escape", "44093\x1B" "80356", false},
        {"empty", "", true},
        {"spaces only", "   ", true},
    };
    for (const auto& t : textos)
        for (const char* parametro : {"IMEI", "NOMBRE_DISPOSITIVO"}) {
            const bool esImei = std::string(parametro) == "IMEI";
            const std::string campos = "&IMEI=" + brl::test::UrlEncode(esImei ? t.texto : imei) +
                                       "&NOMBRE_DISPOSITIVO=" + brl::test::UrlEncode(esImei ? nombre : t.texto);
            HttpAnswer a = server->Request("POST", q + campos);
            EXPECT_EQ(a.status, 400) << t.caso << " " << parametro << " " << a.body;
            const auto j = nlohmann::json::parse(a.body, nullptr, false);
            EXPECT_EQ(j.is_object() ? j.value("message", "") : a.body,
                      t.texto.find('\0') != std::string::npos
                          ? nulo
                          : std::string("El par\xC3\xA1metro ") + parametro + (t.vacio ? " est\xC3\xA1 vac\xC3\xADo." : ilegible))
                << t.caso;
        }
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI CONTAINING "
                                                  "'44093' OR NOMBRE CONTAINING '44093' OR NOMBRE CONTAINING 'Caseta'"),
              "0")
        << brl::test::SqlValue(dbs->Company(), "SELECT NOMBRE || '|' || IMEI FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI "
                                               "CONTAINING '44093' OR NOMBRE CONTAINING '44093' OR NOMBRE CONTAINING 'Caseta'");
    // ASCII spaces around a text are no part of it; the device is kept as it reads.
    HttpAnswer ok = server->Request("POST", q + "&IMEI=%20" + imei + "%20&NOMBRE_DISPOSITIVO=%20Caseta%20norte%20");
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(), "SELECT '[' || NOMBRE || '][' || IMEI || ']' FROM "
                                                  "DISPOSITIVOS_CONTROL_ASIST WHERE NOMBRE CONTAINING 'Caseta'"),
              "[" + nombre + "][" + imei + "]");
}

TEST_F(HostileE2E, TheEngineTextGoesToTheErrorLogOnly) {
    const fs::path errores = drive->Path() / "ServidorBrelanto" / "LogErrores.txt";
    const std::size_t before = fs::exists(errores) ? fs::file_size(errores) : 0;
    HttpAnswer a = server->Request("POST", "/ControlAsistencia/RegistrarDispositivo?Conexion=Demo&Empresa=DEMO"
                                           "&IMEI=880009&NOMBRE_DISPOSITIVO=" + brl::test::UrlEncode(kRefusedByEngine));
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, Message("Ocurri\\u00F3 un problema en el servidor."));
    const std::string log = brl::test::ReadFile(errores).substr(before);
    EXPECT_NE(log.find("CK_NOMBRE_PRUEBA"), std::string::npos) << log;
    // One dated line.
    EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d\d-\d\d-\d{4}: [^\r\n]+\r\n)"))) << log;
    EXPECT_EQ(server->ReadServerLog().find("CK_NOMBRE_PRUEBA"), std::string::npos);
}

TEST_F(HostileE2E, AfterATableOfBadRequests32KeepAliveClientsAreAllServed) {
    const std::string q = "/ConsultarInfoUsuario?Conexion=Demo&Empresa=DEMO";
    const std::string hostile[] = {
        "GET " + q + " HTTP/1.1\r\nHost: x\r\nAuthorization: Basic !!!!\r\n\r\n",
        "GET " + q + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bas\r\n\r\n",
        "GET " + q + " HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + brl::test::Base64("\xff\xfe:\x01") + "\r\n\r\n",
        "GET /ConsultarInfoUsuario?Conexion=%zz&Empresa=%C3%28%%% HTTP/1.1\r\nHost: x\r\n" + kBasic + "\r\n\r\n",
        "GET /ConsultarInfoUsuario?Conexion=Demo&Empresa=DEMO%00 HTTP/1.1\r\nHost: x\r\n" + kBasic + "\r\n\r\n",
        "GET /Nomina/PagosNomina?Conexion=Demo&Empresa=../DEMO HTTP/1.1\r\nHost: x\r\n" + kBasic + "\r\n\r\n",
        "GET /Nomina/Prestamos?Conexion=NOEXISTE&Empresa=DEMO HTTP/1.1\r\nHost: x\r\n" + kBasic + "\r\n\r\n",
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n",
        "GET " + q + "&x=" + std::string(70000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET " + q + " HTTP/1.1\r\nHost: x\r\nX-Grande: " + std::string(20000, 'b') + "\r\n\r\n",
        "POST " + q + " HTTP/1.1\r\nHost: x\r\n" + kBasic + "\r\nContent-Length: 1048576\r\n\r\n" +
            std::string(1 << 20, 'z'),
        "POST " + q + " HTTP/1.1\r\nHost: x\r\n" + kBasic + "\r\nTransfer-Encoding: chunked\r\n\r\n",
        "POST " + q + " HTTP/1.1\r\nHost: x\r\n" + kBasic + "\r\nContent-Length: 100\r\n\r\n0123456789",
        "GET " + q + " HTTP/1.1\r\nHost: x\r\n" + kBasic,  // cut off
    };
    for (const auto& raw : hostile) {
        RawConnection c(server->Port());
        c.Send(raw);
        c.ReadAnswer(10s);
    }
    // Cut off right after the request, and many at once.
    for (int i = 0; i < 10; ++i) {
        RawConnection c(server->Port());
        c.Send("GET " + q + " HTTP/1.1\r\nHost: x\r\n" + kBasic + "\r\n\r\n");
    }
    std::vector<std::unique_ptr<RawConnection>> burst;
    for (int i = 0; i < 48; ++i) {
        burst.push_back(std::make_unique<RawConnection>(server->Port()));
        burst.back()->Send("GET " + q + " HTTP/1.1\r\nHost: x\r\n" + kBasic + "\r\n\r\n");
    }
    for (auto& c : burst) c->ReadAnswer(60s);
    burst.clear();

    // 32 clients, each on one kept-alive connection, three requests each. The requests
    // cut off above may still hold their modules on a loaded machine (nobody waits for
    // their answers): a round with a refusal is tried again, up to five rounds. A module
    // that a bad request never gave back makes every round refuse (with one module
    // fewer, each round had three refusals).
    std::atomic<int> served{0}, refused{0}, other{0};
    for (int round = 0; round < 5; ++round) {
        if (round > 0) std::this_thread::sleep_for(1s);
        served = refused = other = 0;
        std::vector<std::thread> clients;
        for (int i = 0; i < 32; ++i)
            clients.emplace_back([&] {
                RawConnection c(server->Port());
                for (int k = 0; k < 3; ++k) {
                    if (!c.Send("GET " + q + " HTTP/1.1\r\nHost: x\r\n" + kBasic + "\r\n\r\n")) {
                        ++other;
                        return;
                    }
                    int status = c.ReadAnswer(60s);
                    if (status == 200)
                        ++served;
                    else if (status == 503)
                        ++refused;
                    else
                        ++other;
                }
            });
        for (auto& t : clients) t.join();
        if (refused.load() == 0) break;
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(served.load(), 96);
}

TEST_F(HostileE2E, StopEndsWithinItsDeadlineWhileARequestHangs) {
    // Its own server, with a stop deadline of four seconds in the deployment settings:
    // the stop waits one second for the request, and the rest of it has three, however
    // loaded the machine is.
    std::filesystem::path ajustes = work->path() / "AjustesPlazo.conf";
    brl::test::WriteFile(ajustes, brl::test::ReadFile(drive->Folder() / "AjustesDespliegue.conf") +
                                      "PlazoDetencionSegundos=4\n");
    brl::test::OlvindraOptions o;
    o.systemDrive = drive->Path();
    o.env["BRL_AJUSTES_DESPLIEGUE"] = ajustes.string();
    o.env["BRL_SMTP_PLAIN_LOOPBACK"] = "1";
    OlvindraServer s(o);
    // The verification code's mail goes to a server that never answers.
    auto pending = std::async(std::launch::async, [&] {
        return brl::test::HttpExchange(
            s.Port(),
            "POST /LoginUsrExterno/GeneraCodigoVerificacion?Conexion=Demo&Empresa=DEMO&Sistema=NO HTTP/1.1\r\n"
            "Host: x\r\n" + kBasic + "\r\n\r\n",
            60s);
    });
    ASSERT_TRUE(silent->WaitForClient(30s));
    // The stop waits for the request no longer than its deadline allows, then ends the
    // process itself: exit code 0, never the deadline's forced end.
    EXPECT_EQ(s.Stop(30s), 0);
    EXPECT_EQ(s.Stderr().find("la detenci\xC3\xB3n excedi\xC3\xB3 su plazo"), std::string::npos) << s.Stderr();
    EXPECT_EQ(pending.get().status, 0);
}
