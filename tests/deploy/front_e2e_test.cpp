// The production shape on loopback: the Firebird server holding the demo databases,
// two olvindra processes reaching it over inet://, and nginx serving HTTPS with the
// shipped front configuration, proxying to both. And the front's own rules (retries,
// forwarded headers, TLS versions, requests in flight per instance) against
// stand-in instances.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "appsserver/rest/simultaneas.h"
#include "common/CuentaCorreoBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/EncryptBrl.h"
#include "deploy/NginxFront.h"
#include "deploy/UpstreamStandIn.h"
#include "platform/biometric/ReaderSimulator.h"
#include "platform/http/HttpsClient.h"
#include "support/FbFixture.h"
#include "support/FbServer.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"
#include "support/pelvaro_standin.h"
#include "support/processes.h"

namespace fs = std::filesystem;
using brl::test::NginxFront;
using brl::test::OlvindraServer;
using brl::test::UpstreamStandIn;
using nlohmann::json;

namespace {

const std::string kJuana = "GOMJ800101AB1";
const std::string kPedro = "ROLP750505CD2";
const std::string kClave = "Demo.2026";
const std::string kCompania = "?Conexion=Produccion&Empresa=DEMO";
// The employees of the attendance runs: numbers 5001 to 5200, attendance password 1234.
constexpr int kPrimero = 5001;
constexpr int kCuantos = 200;

std::string EmpleadosAsistencia() {
    const std::string p = std::to_string(kPrimero), u = std::to_string(kPrimero + kCuantos);
    return "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE N INTEGER = " + p + "; BEGIN WHILE (N < " + u +
           ") DO BEGIN "
           "INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRE_COMPLETO, FREPAG_ID, TURNO_ID, FECHA_INGRESO, ESTATUS) "
           "VALUES (:N, :N, 'Empleado ' || :N, 1, 1, '2026-03-02', 'A'); "
           "INSERT INTO CLAVES_EMPLEADOS (CLAVE_EMPLEADO_ID, EMPLEADO_ID, CLAVE_EMPLEADO) "
           "VALUES (:N, :N, CAST(:N AS VARCHAR(20))); "
           "INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, DATOS) "
           "VALUES (-1, 'EMPLEADOS', :N, '1', 'CLAVE_CONTROL_ASISTENCIA=1234' || ASCII_CHAR(13) || ASCII_CHAR(10)); "
           "N = N + 1; END END^\nSET TERM ; ^\nCOMMIT;\n";
}

struct Respuesta {
    int status = 0;  // 0: no answer
    std::string body;
    std::string error;
};

Respuesta Https(const std::string& metodo, const std::string& url, const std::string& basic = {},
                const brl::http::HeaderList& extra = {}) {
    brl::http::HttpsRequest r;
    r.Method = metodo;
    r.Url = url;
    r.TimeoutMs = 120000;  // the whole answer: longer than the 90 s the front lets one take
    if (!basic.empty()) r.Headers.emplace_back("Authorization", "Basic " + brl::test::Base64(basic));
    for (const auto& h : extra) r.Headers.push_back(h);
    try {
        auto a = brl::http::HttpsSend(r);
        return {a.Status, a.Body, {}};
    } catch (const std::exception& e) {
        return {0, {}, e.what()};
    }
}

json Json(const Respuesta& a) { return json::parse(a.body, nullptr, false); }

// Runs `trabajo(i)` for i in [0, cuantos) on `hilos` threads.
void EnParalelo(int cuantos, int hilos, const std::function<void(int)>& trabajo) {
    std::atomic<int> siguiente{0};
    std::vector<std::thread> t;
    for (int h = 0; h < hilos; ++h)
        t.emplace_back([&] {
            for (int i; (i = siguiente++) < cuantos;) trabajo(i);
        });
    for (auto& x : t) x.join();
}

// A client that sends one request to the front over TLS and gives up before the
// answer: Abandona closes its connection without reading anything.
class Impaciente {
public:
    Impaciente(int puerto, const std::string& metodo, const std::string& ruta, const std::string& basic) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(puerto));
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        if (SSL_connect(ssl_) != 1) return;
        const std::string peticion = metodo + " " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                                     brl::test::Base64(basic) + "\r\nContent-Length: 0\r\n\r\n";
        enviada_ = SSL_write(ssl_, peticion.data(), static_cast<int>(peticion.size())) == static_cast<int>(peticion.size());
    }
    ~Impaciente() {
        Abandona();
        SSL_CTX_free(ctx_);
    }
    bool Enviada() const { return enviada_; }
    void Abandona() {
        if (ssl_) SSL_free(std::exchange(ssl_, nullptr));
        if (fd_ >= 0) close(std::exchange(fd_, -1));
    }

private:
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool enviada_ = false;
};

int Cuenta(const std::string& texto, const std::string& parte) {
    int n = 0;
    for (std::size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

class Production : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!brl::test::FbServer::Available() || !NginxFront::Available()) return;
        brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink();
        sink = new brl::test::SmtpSink(o);
        work = new brl::test::TempDir("produccion-e2e");
        fb = new brl::test::FbServer();
        const fs::path datos = fb->DataDir();
        brl::test::CreateFbDatabase(datos / "DEMO.fdb", "company", DemoScripts("company", work->path(), EmpleadosAsistencia()));
        brl::test::CreateFbDatabase(datos / "System" / "Config.fdb", "config", DemoScripts("config", work->path()));
        brl::test::WriteFile(work->path() / "puerto.sql",
                             "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(sink->Port()) + ";\nCOMMIT;\n");
        brl::test::RunIsqlScript(datos / "System" / "Config.fdb", work->path() / "puerto.sql");
        brl::test::CreateFbDatabase(datos / "System" / "Metadatos.fdb", "metadatos");
        // One system drive per instance, as on two machines: the first written, its
        // connection list, settings and deployment settings copied to the second.
        drives[0] = new OlvindraDrive();
        // A biometric reader at which nobody identifies unless a test says so.
        lector = new brl::biometric::ReaderSimulator();
        drives[0]->Write({{"Produccion", datos.string(), "127.0.0.1/" + std::to_string(fb->Port()), "SYSDBA",
                           fb->SysdbaPassword()}},
                         "C", {{"Lector Entrada", "127.0.0.1"}});
        // Every instance runs the payslip jobs with the stand-in program; a job whose
        // instance does not renew its hold goes to another within seconds, and a live
        // instance's renewal (every third of the hold) may come more than six seconds
        // late, as on a loaded machine, before another could take its job.
        brl::test::WriteFile(drives[0]->Folder() / "AjustesDespliegue.conf",
                             brl::test::ReadFile(drives[0]->Folder() / "AjustesDespliegue.conf") +
                                 "VigenciaTomaTrabajosSegundos=10\n");
        pelvaro = new brl::test::PelvaroStandIn();
        pelvaro->Configure(0, true);
        fs::create_directories(work->path() / "temp");
        drives[1] = new OlvindraDrive();
        CopiaAjustes(*drives[1]);
        for (int i = 0; i < 2; ++i) servers[i] = Instancia(*drives[i]);
        ca = new brl::test::TestCa(work->path() / "ca");
        cert = new brl::test::TestCertFiles(ca->MakeServerCert("front"));
        front = new NginxFront({servers[0]->Port(), servers[1]->Port()}, *cert);
        brl::http::SetHttpsCaFile(ca->CertFile().string());
    }
    static void TearDownTestSuite() {
        delete front;
        for (auto*& s : servers) delete std::exchange(s, nullptr);
        for (auto*& d : drives) delete std::exchange(d, nullptr);
        delete cert;
        delete ca;
        delete pelvaro;
        delete lector;
        delete fb;
        delete work;
        delete sink;
        front = nullptr;
        brl::http::SetHttpsCaFile("");
    }
    void SetUp() override {
        if (!brl::test::FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
        if (!NginxFront::Available()) GTEST_SKIP() << "nginx is not installed";
    }

    static void CopiaAjustes(const OlvindraDrive& destino) {
        fs::create_directories(destino.Folder());
        for (const char* f : {"ProgramData.xml", "ServicioBrelanto.xml", "AjustesDespliegue.conf"})
            fs::copy_file(drives[0]->Folder() / f, destino.Folder() / f, fs::copy_options::overwrite_existing);
    }
    static OlvindraServer* Instancia(const OlvindraDrive& drive, const brl::test::PelvaroStandIn* programa = nullptr) {
        brl::test::OlvindraOptions opciones;
        opciones.systemDrive = drive.Path();
        opciones.env["BRL_SMTP_CA_FILE"] = sink->CaFile().string();
        opciones.env["APP_NOMINA_BRELANTO"] = (programa ? programa : pelvaro)->Folder().string();
        opciones.env["TEMP"] = (work->path() / "temp").string();
        opciones.env["BRL_PUERTO_PRUEBA_LECTOR"] = std::to_string(lector->Port());
        return new OlvindraServer(opciones);
    }

    // A statement on the company database, through the Firebird server: every row's
    // first two columns.
    static std::vector<std::pair<std::string, std::string>> Filas(const std::string& sql,
                                                                  const std::string& base = "DEMO.fdb") {
        brl::TbrlDADatabase d;
        d.SetDBName(fb->Location(fb->DataDir() / base));
        d.DBParams() = {"user_name=SYSDBA", "password=" + fb->SysdbaPassword()};
        d.Options().Charset = "ISO8859_1";
        d.Open();
        brl::TbrlDATransaction t;
        t.SetDefaultDatabase(&d);
        brl::TbrlDAQuery q;
        q.SetDatabase(&d);
        q.SetTransaction(&t);
        q.SQL().SetText(sql);
        q.ExecQuery();
        std::vector<std::pair<std::string, std::string>> filas;
        for (; q.IsOpen() && !q.Eof(); q.Next())
            filas.emplace_back(q.Fields(0).AsString(), q.FieldCount() > 1 ? q.Fields(1).AsString() : "");
        q.Close();
        t.Commit();
        return filas;
    }
    static std::string Sql(const std::string& sql) {
        auto f = Filas(sql);
        return f.empty() ? "" : f[0].first;
    }
    // Registrations per employee of the run's range on one day (only employees with one).
    static std::map<int, int> RegistrosDelDia(const std::string& dia) {
        std::map<int, int> r;
        for (const auto& [empleado, n] :
             Filas("SELECT EMPLEADO_ID, COUNT(*) FROM REGISTROS_ASISTENCIA WHERE EMPLEADO_ID BETWEEN " +
                   std::to_string(kPrimero) + " AND " + std::to_string(kPrimero + kCuantos - 1) +
                   " AND CAST(FECHA_HORA_REGISTRO AS DATE) = '" + dia + "' GROUP BY EMPLEADO_ID"))
            r[std::stoi(empleado)] = std::stoi(n);
        return r;
    }

    static Respuesta Frente(const std::string& metodo, const std::string& ruta, const std::string& usuario,
                            const std::string& campos = {}, const std::string& clave = kClave,
                            const brl::http::HeaderList& extra = {}, const NginxFront* f = nullptr) {
        return Https(metodo, (f ? f : front)->BaseUrl() + ruta + kCompania + campos, usuario + ":" + clave, extra);
    }
    // A User-Agent no other request of the run sends: the log lines of one test are
    // those that name it, whatever lines of earlier requests nginx writes meanwhile.
    static std::string AgentePropio() {
        static int n = 0;
        return "prueba-frente-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    }
    // The lines of the shipped access log that name the agent, once there are `cuantas`
    // of them (nginx writes each line when its request ends).
    static std::vector<std::string> LineasDe(const NginxFront& f, const std::string& agente, std::size_t cuantas) {
        std::vector<std::string> suyas;
        for (int i = 0; i < 600 && suyas.size() < cuantas; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            suyas.clear();
            for (const auto& l : f.AccessLog(true))
                if (l.find("\"" + agente + "\"") != std::string::npos) suyas.push_back(l);
        }
        return suyas;
    }
    // A device's request through the front with its key.
    static Respuesta Dispositivo(const std::string& ruta, const std::string& campos,
                                 const std::string& clave = kClaveKioscoDemo, const std::string& agente = {}) {
        brl::http::HeaderList h = {{"Authorization", "Bearer " + clave}};
        if (!agente.empty()) h.push_back({"User-Agent", agente});
        return Https("POST", front->BaseUrl() + ruta + kCompania + campos, {}, h);
    }
    static Respuesta Registra(const NginxFront& f, int empleado) {
        return Https("POST",
                     f.BaseUrl() + "/ControlAsistencia/RegistrarAsistencia" + kCompania +
                         "&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E",
                     std::to_string(empleado) + ":1234");
    }
    // The verification code of the last e-mail, once `antes` + 1 messages arrived.
    static std::string CodigoDelCorreo(std::size_t antes) {
        auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (sink->Messages().size() <= antes && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto m = sink->Messages();
        if (m.size() <= antes) return {};
        json correo = json::parse(brl::test::ParseMailWithPython(m.back().eml));
        std::smatch s;
        std::string html = correo["parts"][0]["text"];
        return std::regex_search(html, s, std::regex(R"(font-size:20px;">(\d{4})<)")) ? s[1].str() : "";
    }
    // Waits until `hecho`, as long as both instances behind the front run (five minutes at
    // most, against a hang): what they do on their own (a job taken from another instance
    // once its hold lapses) takes what a loaded machine gives it. Whether it came.
    static bool MientrasCorran(const std::function<bool()>& hecho) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!hecho()) {
            for (auto* s : servers)
                if (!s->Running()) {
                    ADD_FAILURE() << "olvindra (port " << s->Port() << ") has ended";
                    return hecho();
                }
            if (std::chrono::steady_clock::now() > fin) return hecho();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    static std::size_t Correos(std::size_t antes, std::size_t cuantos) {
        MientrasCorran([&] { return sink->Messages().size() >= antes + cuantos; });
        return sink->Messages().size() - antes;
    }

    static inline brl::test::SmtpSink* sink = nullptr;
    static inline brl::test::TempDir* work = nullptr;
    static inline brl::test::FbServer* fb = nullptr;
    static inline OlvindraDrive* drives[2] = {nullptr, nullptr};
    static inline OlvindraServer* servers[2] = {nullptr, nullptr};
    static inline brl::test::PelvaroStandIn* pelvaro = nullptr;
    static inline brl::biometric::ReaderSimulator* lector = nullptr;
    static inline brl::test::TestCa* ca = nullptr;
    static inline brl::test::TestCertFiles* cert = nullptr;
    static inline NginxFront* front = nullptr;
};

}  // namespace

TEST_F(Production, TheEmployeeRoutesGoThroughTheFront) {
    EXPECT_EQ(Https("GET", front->BaseUrl() + "/Pruebaconexion").status, 200);
    Respuesta a = Frente("POST", "/LoginUsrExterno/Login", kJuana, "&Sistema=NO");
    ASSERT_EQ(a.status, 200) << a.body << a.error;
    EXPECT_EQ(a.body, "{\"Usuario\":\"" + kJuana + "\"}");
    EXPECT_EQ(Frente("POST", "/LoginUsrExterno/Login", kJuana, "&Sistema=NO", "otra").status, 400);

    a = Frente("GET", "/Nomina/PagosNomina", kJuana, "&FechaIni=01/01/2026&FechaFin=31/01/2026");
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(Json(a)["Pagos"].size(), 2u);
    EXPECT_EQ(Json(a)["Pagos"][0]["TOTAL_PAGO"], "2437.65");

    // The vacation request, and the boss's decision (a PUT) with its notices.
    std::size_t antes = sink->Messages().size();
    a = Frente("POST", "/Nomina/SolicitarVacaciones", kJuana, "&Fecha=02/03/2026&DiasSolicitados=5&Descripcion=Viaje");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Correos(antes, 1), 1u);
    a = Frente("GET", "/Nomina/InfoSolicitudes", kJuana, "&FechaIni=01/03/2026&FechaFin=31/03/2026");
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(Json(a)["Solicitudes"].size(), 1u);
    const std::string id = Json(a)["Solicitudes"][0]["SOLICITUD_ID"];
    EXPECT_EQ(Json(a)["Solicitudes"][0]["ESTATUS"], "P");
    antes = sink->Messages().size();
    a = Frente("PUT", "/Nomina/AceptarRechazarVacaciones", kPedro,
               "&Accion=PendienteRH&AccionJefe=S&Descripcion=Autorizado&SolicitudId=" + id);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Correos(antes, 1), 1u);
    a = Frente("GET", "/Nomina/InfoSolicitudes", kJuana, "&FechaIni=01/03/2026&FechaFin=31/03/2026");
    EXPECT_NE(Json(a)["Solicitudes"][0]["ESTATUS"], "P");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM SOLICITUDES"), "1");

    // A new device is pending, with no key; the demo's authorised one is authorised.
    a = Https("POST", front->BaseUrl() + "/ControlAsistencia/RegistrarDispositivo" + kCompania +
                          "&IMEI=490154203237518&NOMBRE_DISPOSITIVO=Tableta%20almac%C3%A9n");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{}");
    a = Dispositivo("/ControlAsistencia/ValidaDispositivo", "&IMEI=356938035643809", kClaveKioscoDemo);
    EXPECT_EQ(a.body, "{\"ESTATUS_DISPOSITIVO\":\"A\"}");
    EXPECT_EQ(Sql("SELECT NOMBRE || ' ' || ESTATUS FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '490154203237518'"),
              "Tableta almacén P");

    // Plain HTTP to the front is only a redirect to HTTPS.
    brl::test::HttpAnswer h = brl::test::HttpRequest(front->HttpPort(), "GET", "/Pruebaconexion");
    EXPECT_EQ(h.status, 301);
    EXPECT_EQ(h.Header("Location").rfind("https://", 0), 0u) << h.Header("Location");
}

TEST_F(Production, AVerificationCodeMadeByOneInstanceIsCheckedByTheOther) {
    // Each instance addressed directly: the code and its failed attempts are the
    // database's, not the instance's.
    auto post = [](int i, const std::string& ruta, const std::string& clave, const std::string& campos = {}) {
        return servers[i]->Request("POST", ruta + kCompania + "&Sistema=NO" + campos,
                                   {"Authorization: Basic " + brl::test::Base64(kPedro + ":" + clave)});
    };
    std::size_t antes = sink->Messages().size();
    brl::test::HttpAnswer g = post(0, "/LoginUsrExterno/GeneraCodigoVerificacion", "x");
    ASSERT_EQ(g.status, 200) << g.body;
    const std::string codigo = CodigoDelCorreo(antes);
    ASSERT_EQ(codigo.size(), 4u);
    const std::string otro = codigo == "1000" ? "1001" : "1000";
    for (int i : {1, 0, 1}) {
        brl::test::HttpAnswer a = post(i, "/LoginUsrExterno/ValidaCodigoVerificacion", "x", "&Codigo=" + otro + "&Intento=1");
        EXPECT_EQ(a.status, 400) << i;
        EXPECT_NE(a.body.find("no es v\\u00E1lido"), std::string::npos) << a.body;
    }
    // Three failures counted across both: the right code is refused on either.
    brl::test::HttpAnswer a = post(0, "/LoginUsrExterno/ValidaCodigoVerificacion", "x", "&Codigo=" + codigo + "&Intento=1");
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.find("intentos se ha excedido"), std::string::npos) << a.body;

    antes = sink->Messages().size();
    g = post(1, "/LoginUsrExterno/GeneraCodigoVerificacion", "x");
    ASSERT_EQ(g.status, 200) << g.body;
    const std::string nuevo = CodigoDelCorreo(antes);
    ASSERT_EQ(nuevo.size(), 4u);
    a = post(0, "/LoginUsrExterno/ValidaCodigoVerificacion", "x", "&Codigo=" + nuevo + "&Intento=1");
    EXPECT_EQ(a.status, 200) << a.body;
    // The password set through one instance signs in through the front.
    a = post(1, "/LoginUsrExterno/ActualizaContrasena", "Pedro.2027", "&Codigo=" + nuevo + "&Intento=0");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Frente("POST", "/LoginUsrExterno/Login", kPedro, "&Sistema=NO", "Pedro.2027").status, 200);
    // The code was used up, on both; a new one from the other instance puts the
    // demo password back.
    a = post(0, "/LoginUsrExterno/ActualizaContrasena", kClave, "&Codigo=" + nuevo + "&Intento=0");
    EXPECT_EQ(a.status, 400);
    antes = sink->Messages().size();
    ASSERT_EQ(post(1, "/LoginUsrExterno/GeneraCodigoVerificacion", "x").status, 200);
    const std::string tercero = CodigoDelCorreo(antes);
    a = post(0, "/LoginUsrExterno/ActualizaContrasena", kClave, "&Codigo=" + tercero + "&Intento=0");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Frente("POST", "/LoginUsrExterno/Login", kPedro, "&Sistema=NO").status, 200);
}

// The code travels in the query string: the shipped access log writes the sign-in
// routes without it (in any case of the path), every other route as it came. The lines
// counted are this test's own, by its User-Agent: an earlier test's last line may land
// after this one begins.
TEST_F(Production, TheShippedAccessLogKeepsNoVerificationCode) {
    const std::string agente = AgentePropio();
    const brl::http::HeaderList ua = {{"User-Agent", agente}};
    std::size_t antes = sink->Messages().size();
    ASSERT_EQ(Frente("POST", "/LoginUsrExterno/GeneraCodigoVerificacion", kPedro, "&Sistema=NO", "x", ua).status, 200);
    const std::string codigo = CodigoDelCorreo(antes);
    ASSERT_EQ(codigo.size(), 4u);
    const std::string otro = codigo == "1000" ? "1001" : "1000";
    const std::string campos = "&Sistema=NO&Intento=1&Codigo=";
    EXPECT_EQ(Frente("POST", "/LoginUsrExterno/ValidaCodigoVerificacion", kPedro, campos + otro, "x", ua).status, 400);
    Frente("POST", "/loginusrexterno/ValidaCodigoVerificacion", kPedro, campos + otro, "x", ua);
    EXPECT_EQ(Frente("POST", "/LoginUsrExterno/ActualizaContrasena", kPedro, campos + codigo, kClave, ua).status, 200);
    EXPECT_EQ(Frente("GET", "/Pruebaconexion", kPedro, "&Codigo=77", kClave, ua).status, 200);
    const std::vector<std::string> log = LineasDe(*front, agente, 5);
    ASSERT_EQ(log.size(), 5u);
    int rutas = 0;
    for (const auto& l : log) {
        const bool prueba = l.find("/Pruebaconexion") != std::string::npos;
        EXPECT_EQ(l.find("Codigo=") != std::string::npos, prueba) << l;
        if (std::regex_search(l, std::regex(R"(\"POST /[Ll]ogin[Uu]sr[Ee]xterno/\w+ HTTP/[\d.]+\" )"))) ++rutas;
    }
    EXPECT_EQ(rutas, 4);
}

// An instance stopped during a code check: the front tries it, fails, and sends the
// check to the other. Neither of its logs keeps the code, the error log that names the
// failed try included.
TEST_F(Production, NoLogOfTheFrontKeepsTheCodeOfACheckThatMetAStoppedInstance) {
    OlvindraDrive drive;
    CopiaAjustes(drive);
    auto tercera = std::unique_ptr<OlvindraServer>(Instancia(drive));
    const int parada = tercera->Port();
    NginxFront f({parada, servers[0]->Port()}, *cert);
    const std::string agente = AgentePropio();
    const brl::http::HeaderList ua = {{"User-Agent", agente}};
    std::size_t antes = sink->Messages().size();
    ASSERT_EQ(Frente("POST", "/LoginUsrExterno/GeneraCodigoVerificacion", kJuana, "&Sistema=NO", "x", ua, &f).status,
              200);
    const std::string codigo = CodigoDelCorreo(antes);
    ASSERT_EQ(codigo.size(), 4u);
    EXPECT_EQ(tercera->Stop(), 0);
    // The right code, checked until one check has met the stopped instance (the front's
    // own log names the instances each request was sent to).
    const std::string parte = "127.0.0.1:" + std::to_string(parada) + ", ";
    bool intentada = false;
    std::size_t enviadas = 1;
    for (int i = 0; i < 20 && !intentada; ++i) {
        const Respuesta r = Frente("POST", "/LoginUsrExterno/ValidaCodigoVerificacion", kJuana,
                                   "&Sistema=NO&Intento=1&Codigo=" + codigo, "x", ua, &f);
        EXPECT_EQ(r.status, 200) << r.body << r.error;
        ++enviadas;
        std::vector<std::string> lineas;
        for (int j = 0; j < 600 && (lineas = f.AccessLog()).size() < enviadas; ++j)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(lineas.size(), enviadas);
        intentada = lineas.back().find(parte) != std::string::npos;
    }
    ASSERT_TRUE(intentada) << "no check met the stopped instance";
    EXPECT_EQ(LineasDe(f, agente, enviadas).size(), enviadas);
    const std::string errores = f.ErrorLog();
    EXPECT_EQ(errores.find("Codigo="), std::string::npos) << errores;
    for (const auto& l : f.AccessLog(true)) EXPECT_EQ(l.find("Codigo="), std::string::npos) << l;
}

// A device's key travels in its header only: the shipped access log, the front's error
// log and the instances' logs keep none, whether it was right or wrong.
TEST_F(Production, TheDeviceKeyReachesNoLog) {
    const std::string agente = AgentePropio();
    Respuesta a = Https("POST",
                        front->BaseUrl() + "/ControlAsistencia/RegistrarDispositivo" + kCompania +
                            "&IMEI=490154203237526&NOMBRE_DISPOSITIVO=Tableta%20patio",
                        {}, {{"User-Agent", agente}});
    ASSERT_EQ(a.status, 200) << a.body << a.error;
    EXPECT_EQ(a.body, "{}");
    // Its key from the administrator's command, on the first instance's drive.
    std::string nueva, motivo;
    ASSERT_EQ(brl::test::RunOlvindraToEnd({"--new-device-key", "Produccion", "DEMO", "490154203237526"},
                                          {{"SystemDrive", drives[0]->Path().string()},
                                           {"SYSTEMDRIVE", drives[0]->Path().string()}},
                                          &motivo, std::chrono::seconds(30), &nueva),
              0)
        << motivo;
    ASSERT_EQ(nueva.size(), 65u) << nueva;
    nueva.pop_back();
    const std::string mala = std::string(63, 'C') + "D";
    const std::string b = "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=356938035643809";
    const struct {
        const char* ruta;
        std::string campos, clave;
        int estado;
    } pasos[] = {
        {"/ControlAsistencia/ValidaDispositivo", "&IMEI=490154203237526", nueva, 200},
        {"/ControlAsistencia/ValidaDispositivo", "&IMEI=356938035643809", kClaveKioscoDemo, 200},
        {"/ControlAsistencia/ValidaDispositivo", "&IMEI=356938035643809", mala, 400},
        {"/ControlAsistencia/RegistrarAsistencia", b, mala, 400},
        {"/ControlAsistencia/RegistrarAsistencia", b, nueva, 400},
        {"/ControlAsistencia/SincronizaEmpLectorBiom", "&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=356938035643809", mala,
         400},
        {"/ControlAsistencia/SincronizaEmpLectorBiom", "&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=356938035643809",
         kClaveKioscoDemo, 200},
    };
    for (const auto& p : pasos) {
        Respuesta r = Dispositivo(p.ruta, p.campos, p.clave, agente);
        EXPECT_EQ(r.status, p.estado) << p.ruta << p.campos << " " << r.body << r.error;
    }
    // The pending device registered again: refused, and its key still serves.
    a = Https("POST",
              front->BaseUrl() + "/ControlAsistencia/RegistrarDispositivo" + kCompania +
                  "&IMEI=490154203237526&NOMBRE_DISPOSITIVO=Tableta%20patio",
              {}, {{"User-Agent", agente}});
    EXPECT_EQ(a.status, 400) << a.body << a.error;
    EXPECT_EQ(Dispositivo("/ControlAsistencia/ValidaDispositivo", "&IMEI=490154203237526", nueva, agente).status, 200);
    // Every request of the test written, then the whole logs searched.
    ASSERT_EQ(LineasDe(*front, agente, 3 + std::size(pasos)).size(), 3 + std::size(pasos));
    EXPECT_TRUE(lector->WaitForNoConnections(std::chrono::seconds(30)));
    std::string todo = front->ErrorLog();
    for (const auto& l : front->AccessLog(true)) todo += l + "\n";
    for (auto* s : servers) {
        todo += s->ReadServerLog();
        const fs::path errores = s->SystemDrive() / "ServidorBrelanto" / "LogErrores.txt";
        if (fs::exists(errores)) todo += brl::test::ReadFile(errores);
    }
    for (const std::string& clave : {nueva, mala, kClaveKioscoDemo}) EXPECT_EQ(todo.find(clave), std::string::npos) << clave;
    // The stored value is the key's digest, not the key.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST WHERE RESUMEN_CLAVE = '" + nueva + "'"), "0");
    EXPECT_EQ(Sql("SELECT CHAR_LENGTH(RESUMEN_CLAVE) FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '490154203237526'"), "64");
}

TEST_F(Production, TwoHundredConcurrentRegistrationsAreEachStoredOnce) {
    Sql("UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '2026-03-03 09:05:00'");
    const std::size_t lineas = front->AccessLog().size();
    std::vector<Respuesta> r(kCuantos);
    EnParalelo(kCuantos, 64, [&](int i) { r[i] = Registra(*front, kPrimero + i); });
    for (int i = 0; i < kCuantos; ++i) {
        EXPECT_EQ(r[i].status, 200) << kPrimero + i << " " << r[i].body << r[i].error;
        EXPECT_NE(r[i].body.find("\"NUMERO\":\"" + std::to_string(kPrimero + i) + "\""), std::string::npos);
    }
    auto registros = RegistrosDelDia("2026-03-03");
    EXPECT_EQ(registros.size(), static_cast<std::size_t>(kCuantos));
    for (auto [empleado, n] : registros) EXPECT_EQ(n, 1) << empleado;

    // Every answer came through TLS, and both instances served part of the run.
    auto log = front->AccessLog();
    std::regex linea(R"(^(TLSv1\.[23]) 200 POST /ControlAsistencia/RegistrarAsistencia 127\.0\.0\.1:(\d+) 200$)");
    std::map<std::string, int> porInstancia;
    for (std::size_t i = lineas; i < log.size(); ++i) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(log[i], m, linea)) << log[i];
        if (!m.empty()) ++porInstancia[m[2]];
    }
    EXPECT_EQ(log.size() - lineas, static_cast<std::size_t>(kCuantos));
    // The log lines are written in the background.
    auto enLog = [](const OlvindraServer* s) { return Cuenta(s->ReadServerLog(), ": Registro de asistencia empleado: 5"); };
    for (int i = 0; i < 1200 && enLog(servers[0]) + enLog(servers[1]) < kCuantos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int servidas = 0;
    for (auto* s : servers) {
        int n = enLog(s);
        EXPECT_GT(n, 0);
        EXPECT_EQ(porInstancia[std::to_string(s->Port())], n);
        servidas += n;
    }
    EXPECT_EQ(servidas, kCuantos);
}

TEST_F(Production, StoppingAnInstanceMidRunLosesAndRepeatsNothing) {
    // A front of its own over the first instance and a third one, which is stopped
    // while the first half of the registrations is in flight.
    OlvindraDrive drive;
    CopiaAjustes(drive);
    // The requests in flight finish before the stop ends, however loaded the machine is.
    brl::test::WriteFile(drive.Folder() / "AjustesDespliegue.conf",
                         brl::test::ReadFile(drive.Folder() / "AjustesDespliegue.conf") + "PlazoDetencionSegundos=300\n");
    auto tercera = std::unique_ptr<OlvindraServer>(Instancia(drive));
    NginxFront f({servers[0]->Port(), tercera->Port()}, *cert);
    Sql("UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '2026-03-04 09:05:00'");
    const int mitad = kCuantos / 2;
    std::vector<Respuesta> r(kCuantos);
    std::mutex m;
    std::condition_variable cv;
    int respondidas = 0;
    std::thread primera([&] {
        EnParalelo(mitad, 32, [&](int i) {
            r[i] = Registra(f, kPrimero + i);
            std::lock_guard l(m);
            ++respondidas;
            cv.notify_all();
        });
    });
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return respondidas >= 20; });
    }
    EXPECT_EQ(tercera->Stop(), 0);
    const std::string logTercera = tercera->ReadServerLog();
    // The rest, sent after the stop and after the first half has its answers (so the
    // instance that is left never has more than its 32 at once), all go to that instance.
    primera.join();
    EnParalelo(kCuantos - mitad, 32, [&](int i) { r[mitad + i] = Registra(f, kPrimero + mitad + i); });

    auto registros = RegistrosDelDia("2026-03-04");
    int correctas = 0;
    for (int i = 0; i < kCuantos; ++i) {
        const int empleado = kPrimero + i;
        if (r[i].status == 200) {
            ++correctas;
            EXPECT_EQ(registros.count(empleado) ? registros.at(empleado) : 0, 1) << empleado;
        } else {
            // Only a request in flight when the instance stopped: the front's 502.
            EXPECT_LT(i, mitad) << empleado << " " << r[i].status << " " << r[i].body << r[i].error;
            EXPECT_EQ(r[i].status, 502) << empleado << " " << r[i].body << r[i].error;
        }
    }
    for (auto [empleado, n] : registros) EXPECT_EQ(n, 1) << empleado;  // nothing stored twice
    EXPECT_GE(correctas, kCuantos - 32);
    EXPECT_GT(Cuenta(logTercera, ": Registro de asistencia empleado: 5"), 0);
    EXPECT_NE(logTercera.find("Se detuvo servicio Olvindra."), std::string::npos);
}

// Payslip jobs of two instances over one store (the Firebird server's Config.fdb):
// through the front each is exported and mailed once. An instance that is killed with
// jobs in its queue does not come back: once their hold lapses the others take them.
TEST_F(Production, PayslipJobsAreMailedOnceAndOutliveAnInstanceThatDoesNotComeBack) {
    const std::string ruta = "/Nomina/EnviaPagosNominaEmail";
    const std::string periodo = "&FechaIni=01/01/2026&FechaFin=31/01/2026";
    auto sinTrabajos = [] {
        return MientrasCorran(
            [] { return Filas("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA", "System/Config.fdb")[0].first == "0"; });
    };
    std::size_t antes = sink->Messages().size();
    std::size_t corridas = pelvaro->Runs().size();
    std::atomic<int> aceptadas{0};
    EnParalelo(12, 4, [&](int) { aceptadas += Frente("POST", ruta, kJuana, periodo).status == 200; });
    EXPECT_EQ(aceptadas, 12);
    EXPECT_EQ(Correos(antes, 12), 12u);
    ASSERT_TRUE(sinTrabajos());
    EXPECT_EQ(sink->Messages().size(), antes + 12);
    EXPECT_EQ(pelvaro->Runs().size(), corridas + 12);

    // A third instance whose runs never end; killed, its three jobs go to the others.
    brl::test::PelvaroStandIn colgado;
    brl::test::TempDir senal("produccion-senal");
    colgado.Configure(0, true, (senal / "sigue").string());
    OlvindraDrive drive;
    CopiaAjustes(drive);
    std::unique_ptr<OlvindraServer> tercera(Instancia(drive, &colgado));
    antes = sink->Messages().size();
    corridas = pelvaro->Runs().size();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tercera->Request("POST", ruta + kCompania + periodo,
                                   {"Authorization: Basic " + brl::test::Base64(kJuana + ":" + kClave)})
                      .status,
                  200);
    ASSERT_TRUE(colgado.WaitForRuns(1));
    tercera->Signal(SIGKILL);
    EXPECT_EQ(Correos(antes, 3), 3u);
    ASSERT_TRUE(sinTrabajos());
    EXPECT_EQ(sink->Messages().size(), antes + 3);
    EXPECT_EQ(pelvaro->Runs().size(), corridas + 3);
    // Its orphaned runs end once they see the file, before the file's folder goes.
    brl::test::WriteFile(senal / "sigue", "");
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (brl::test::CountProcesses(colgado.Program().string()) > 0 && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(brl::test::CountProcesses(colgado.Program().string()), 0);
}

TEST_F(Production, ClientsThatGiveUpCostNoOneElseARequest) {
    // 32 employees send their registration and give up before the answer; at once 32
    // others register. The instances finish the abandoned ones, the front keeps their
    // places meanwhile and finds room for the others: none is refused, and every
    // registration is stored once.
    Sql("UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '2026-03-05 09:05:00'");
    const std::string ruta = "/ControlAsistencia/RegistrarAsistencia" + kCompania + "&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E";
    constexpr int kAbandonadas = 32;
    std::vector<std::unique_ptr<Impaciente>> impacientes;
    for (int i = 0; i < kAbandonadas; ++i) {
        impacientes.push_back(std::make_unique<Impaciente>(front->HttpsPort(), "POST", ruta,
                                                           std::to_string(kPrimero + i) + ":1234"));
        EXPECT_TRUE(impacientes.back()->Enviada()) << i;
    }
    for (auto& c : impacientes) c->Abandona();
    std::vector<Respuesta> r(32);
    EnParalelo(32, 32, [&](int i) { r[i] = Registra(*front, kPrimero + kAbandonadas + i); });
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(r[i].status, 200) << kPrimero + kAbandonadas + i << " " << r[i].body << r[i].error;

    std::map<int, int> registros;
    for (int i = 0; i < 600 && registros.size() < static_cast<std::size_t>(kAbandonadas + 32); ++i) {
        registros = RegistrosDelDia("2026-03-05");
        if (registros.size() < static_cast<std::size_t>(kAbandonadas + 32))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(registros.size(), static_cast<std::size_t>(kAbandonadas + 32));
    for (auto [empleado, n] : registros) EXPECT_EQ(n, 1) << empleado;
}

TEST_F(Production, ReaderWaitsTakeTheirShareAndEveryoneElseIsServedThroughTheFront) {
    // 32 registrations per instance wait for a reader at which nobody identifies: a
    // quarter of each instance's places wait, the others are answered at once, and
    // signed-in requests go through the front meanwhile.
    constexpr int kEsperas = 64, kParte = 2 * 8;
    const std::string ocupado =
        "Se alcanz\xC3\xB3 el m\xC3\xA1ximo de registros simult\xC3\xA1neos con lector biom\xC3\xA9trico. Intenta "
        "m\xC3\xA1s tarde.";
    std::vector<Respuesta> r(kEsperas);
    std::atomic<int> respondidas{0};
    std::vector<std::thread> hilos;
    for (int i = 0; i < kEsperas; ++i)
        hilos.emplace_back([&, i] {
            r[i] = Dispositivo("/ControlAsistencia/RegistrarAsistencia",
                               "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada"
                               "&IMEI=356938035643809");
            ++respondidas;
        });
    EXPECT_TRUE(lector->WaitForRegEvents(kParte, std::chrono::seconds(30)));
    for (int i = 0; i < 3000 && respondidas < kEsperas - kParte; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(respondidas, kEsperas - kParte);
    for (int i = 0; i < 5; ++i) {
        Respuesta a = Frente("POST", "/LoginUsrExterno/Login", kJuana, "&Sistema=NO");
        EXPECT_EQ(a.status, 200) << a.body << a.error;
        EXPECT_EQ(Https("GET", front->BaseUrl() + "/Pruebaconexion").status, 200);
    }
    EXPECT_EQ(respondidas, kEsperas - kParte);
    // Somebody the reader does not know identifies once for each wait of an instance:
    // each identification ends the longest wait of each instance.
    for (int i = 0; i < kParte / 2; ++i) EXPECT_TRUE(lector->Identify("424242"));
    for (auto& h : hilos) h.join();
    int rechazadas = 0, esperaron = 0;
    for (const auto& a : r) {
        const json j = Json(a);
        const std::string m = j.is_object() && j.contains("message") ? j["message"].get<std::string>() : a.body;
        if (a.status == 503 && m == ocupado) ++rechazadas;
        else if (a.status == 400 && m.find("No fue posible consultar la informaci\xC3\xB3n del usuario.") != std::string::npos)
            ++esperaron;
        else
            ADD_FAILURE() << a.status << " " << a.body << a.error;
    }
    EXPECT_EQ(rechazadas, kEsperas - kParte);
    EXPECT_EQ(esperaron, kParte);
}

TEST_F(Production, ADoubleTapAtBothInstancesStoresOne) {
    // Identical requests through the front, which hands them to both instances: the
    // employee's turn is the database's, so one instance's request waits for the other's.
    const std::size_t lineas = front->AccessLog().size();
    const std::size_t antes = sink->Messages().size();
    auto v = Simultaneas(16, [](int) {
        return Frente("POST", "/Nomina/SolicitarVacaciones", kJuana, "&Fecha=06/04/2026&DiasSolicitados=1&Descripcion=Doble");
    });
    int guardadas = 0;
    for (const auto& a : v) {
        guardadas += a.status == 200;
        if (a.status != 200) {
            EXPECT_EQ(a.status, 400) << a.body << a.error;
            EXPECT_NE(a.body.find("se encuentra en el periodo de una solicitud previamente realizada."), std::string::npos)
                << a.body;
        }
    }
    EXPECT_EQ(guardadas, 1);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM SOLICITUDES WHERE DATOS CONTAINING 'FechaInicio=06/04/2026'"), "1");
    EXPECT_EQ(Correos(antes, 1), 1u);

    Sql("UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '2026-03-06 09:05:00'");
    auto r = Simultaneas(8, [](int) { return Registra(*front, kPrimero); });
    int registradas = 0;
    for (const auto& a : r) {
        registradas += a.status == 200;
        if (a.status != 200) {
            EXPECT_EQ(a.status, 400) << a.body << a.error;
            EXPECT_NE(a.body.find("ya registr\\u00F3 su entrada."), std::string::npos) << a.body;
        }
    }
    EXPECT_EQ(registradas, 1);
    EXPECT_EQ(RegistrosDelDia("2026-03-06"), (std::map<int, int>{{kPrimero, 1}}));

    // Both instances took part.
    std::set<std::string> instancias;
    auto log = front->AccessLog();
    std::regex puerto(R"( 127\.0\.0\.1:(\d+) \d+$)");
    for (std::size_t i = lineas; i < log.size(); ++i) {
        std::smatch m;
        if (std::regex_search(log[i], m, puerto)) instancias.insert(m[1]);
    }
    EXPECT_EQ(instancias.size(), 2u);
    Sql("DELETE FROM SOLICITUDES WHERE DATOS CONTAINING 'FechaInicio=06/04/2026'");
}

// ---- the front's rules, against stand-in instances ----

namespace {

class FrontRules : public ::testing::Test {
protected:
    void SetUp() override {
        if (!NginxFront::Available()) GTEST_SKIP() << "nginx is not installed";
        ca = std::make_unique<brl::test::TestCa>(dir.path() / "ca");
        cert = ca->MakeServerCert("front");
        brl::http::SetHttpsCaFile(ca->CertFile().string());
    }
    void TearDown() override { brl::http::SetHttpsCaFile(""); }

    brl::test::TempDir dir{"frente"};
    std::unique_ptr<brl::test::TestCa> ca;
    brl::test::TestCertFiles cert;
};

// A TLS handshake with the front at exactly one protocol version.
bool Handshake(int port, int version) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, version);
    SSL_CTX_set_max_proto_version(ctx, version);
    SSL_CTX_set_security_level(ctx, 0);  // the client would refuse TLS 1.1 itself
    SSL_CTX_set_cipher_list(ctx, "ALL:@SECLEVEL=0");
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = false;
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, s);
        ok = SSL_connect(ssl) == 1 && SSL_version(ssl) == version;
        SSL_free(ssl);
    }
    close(s);
    SSL_CTX_free(ctx);
    return ok;
}

}  // namespace

TEST_F(FrontRules, SendsAgainOnlyWhatTheInstanceCannotHaveStored) {
    // Both instances take the request and close without answering (a fresh front for
    // each case: a failed instance is left aside for a while).
    const std::pair<const char*, std::size_t> casos[] = {{"POST", 1}, {"PUT", 1}, {"DELETE", 1}, {"GET", 2}};
    for (auto [metodo, veces] : casos) {
        UpstreamStandIn a(UpstreamStandIn::Mode::CloseWithoutAnswer), b(UpstreamStandIn::Mode::CloseWithoutAnswer);
        NginxFront f({a.Port(), b.Port()}, cert);
        Respuesta r = Https(metodo, f.BaseUrl() + "/Nomina/AceptarRechazarVacaciones?SolicitudId=1");
        EXPECT_EQ(r.status, 502) << metodo;
        EXPECT_EQ(a.Requests().size() + b.Requests().size(), veces) << metodo;
    }
    // An instance that no longer listens: nothing reached it, the other one serves.
    UpstreamStandIn vivo(UpstreamStandIn::Mode::Echo);
    NginxFront f({brl::test::FreeTcpPort(), vivo.Port()}, cert);
    for (const char* metodo : {"POST", "POST", "PUT", "DELETE", "GET"}) {
        Respuesta r = Https(metodo, f.BaseUrl() + "/ControlAsistencia/RegistrarAsistencia");
        EXPECT_EQ(r.status, 200) << metodo << " " << r.error;
        EXPECT_EQ(r.body.rfind(std::string(metodo) + " /ControlAsistencia/RegistrarAsistencia ", 0), 0u) << r.body;
    }
    EXPECT_EQ(vivo.Requests().size(), 5u);
}

TEST_F(FrontRules, ForwardedHeadersAreTheFrontsOwn) {
    UpstreamStandIn eco(UpstreamStandIn::Mode::Echo);
    NginxFront f({eco.Port()}, cert);
    Respuesta r = Https("GET", f.BaseUrl() + "/Pruebaconexion?a=1", "GOMJ800101AB1:Demo.2026",
                        {{"X-Forwarded-For", "203.0.113.9"},
                         {"X-Forwarded-Proto", "http"},
                         {"X-Forwarded-Host", "otro.example"},
                         {"X-Forwarded-Port", "8080"},
                         {"X-Forwarded-Prefix", "/otro"},
                         {"X-Forwarded-Server", "otro.example"},
                         {"X-Forwarded-Cualquiera", "203.0.113.9"},
                         {"Forwarded", "for=203.0.113.9;proto=http"},
                         {"X-Real-IP", "203.0.113.9"}});
    ASSERT_EQ(r.status, 200) << r.error;
    std::map<std::string, std::string> h;
    std::regex campo(R"(([^:\r\n]+):[ \t]*([^\r\n]*)\r\n)");
    for (std::sregex_iterator i(r.body.begin(), r.body.end(), campo), e; i != e; ++i) {
        std::string nombre = (*i)[1];
        std::transform(nombre.begin(), nombre.end(), nombre.begin(), ::tolower);
        EXPECT_EQ(h.count(nombre), 0u) << nombre;
        h[nombre] = (*i)[2];
    }
    EXPECT_EQ(r.body.rfind("GET /Pruebaconexion?a=1 HTTP/1.", 0), 0u) << r.body;
    EXPECT_EQ(h["x-forwarded-for"], "127.0.0.1");
    EXPECT_EQ(h["x-forwarded-proto"], "https");
    EXPECT_EQ(h["x-forwarded-host"], "127.0.0.1");
    EXPECT_EQ(h["x-forwarded-port"], std::to_string(f.HttpsPort()));
    EXPECT_EQ(h["authorization"], "Basic " + brl::test::Base64("GOMJ800101AB1:Demo.2026"));
    for (const char* fuera : {"x-forwarded-prefix", "x-forwarded-server", "x-forwarded-cualquiera", "forwarded",
                              "x-real-ip"})
        EXPECT_EQ(h.count(fuera), 0u) << fuera;
    EXPECT_EQ(r.body.find("203.0.113.9"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("otro"), std::string::npos) << r.body;
}

TEST_F(FrontRules, SpeaksTls12AndLaterOnly) {
    UpstreamStandIn eco(UpstreamStandIn::Mode::Echo);
    NginxFront f({eco.Port()}, cert);
    const std::pair<int, bool> casos[] = {
        {TLS1_VERSION, false}, {TLS1_1_VERSION, false}, {TLS1_2_VERSION, true}, {TLS1_3_VERSION, true}};
    for (auto [version, acepta] : casos) EXPECT_EQ(Handshake(f.HttpsPort(), version), acepta) << std::hex << version;
}

TEST_F(FrontRules, NoInstanceGetsMoreThan32RequestsAtOnce) {
    // Slow instances and 80 clients at once: the front gives each instance 32 at most,
    // so no instance has to refuse one; what finds both full gets the front's 502.
    UpstreamStandIn a(UpstreamStandIn::Mode::Echo, 500), b(UpstreamStandIn::Mode::Echo, 500);
    NginxFront f({a.Port(), b.Port()}, cert);
    std::vector<int> status(80);
    EnParalelo(80, 80, [&](int i) { status[i] = Https("GET", f.BaseUrl() + "/Pruebaconexion").status; });
    const auto servidas = std::count(status.begin(), status.end(), 200);
    EXPECT_EQ(servidas + std::count(status.begin(), status.end(), 502), 80);
    EXPECT_GE(servidas, 64);
    EXPECT_LE(a.MaxInFlight(), 32);
    EXPECT_LE(b.MaxInFlight(), 32);
    EXPECT_EQ(a.Requests().size() + b.Requests().size(), static_cast<std::size_t>(servidas));
}

TEST_F(FrontRules, AClientThatGivesUpKeepsItsPlaceUntilTheInstanceAnswers) {
    // 32 clients reach a slow instance and give up; 32 more come at once. The instance
    // goes on with the first 32 whatever the clients do, so the front sends it nothing
    // more until it has answered them: the others get the front's 502, never a 33rd
    // place at the instance.
    UpstreamStandIn lenta(UpstreamStandIn::Mode::Echo, 3000);
    NginxFront f({lenta.Port()}, cert);
    std::vector<std::unique_ptr<Impaciente>> impacientes;
    for (int i = 0; i < 32; ++i) {
        impacientes.push_back(std::make_unique<Impaciente>(f.HttpsPort(), "GET", "/Pruebaconexion?i=" + std::to_string(i), "x:y"));
        EXPECT_TRUE(impacientes.back()->Enviada()) << i;
    }
    for (int i = 0; i < 500 && lenta.Requests().size() < 32; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(lenta.Requests().size(), 32u);
    for (auto& c : impacientes) c->Abandona();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the front has seen them go
    std::vector<int> status(32);
    EnParalelo(32, 32, [&](int i) { status[i] = Https("GET", f.BaseUrl() + "/Pruebaconexion").status; });
    EXPECT_LE(lenta.MaxInFlight(), 32);
    const auto servidas = std::count(status.begin(), status.end(), 200);
    EXPECT_EQ(servidas + std::count(status.begin(), status.end(), 502), 32);
    EXPECT_EQ(lenta.Requests().size(), 32u + static_cast<std::size_t>(servidas));
}
