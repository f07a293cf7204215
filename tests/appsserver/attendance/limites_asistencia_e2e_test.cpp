// The attendance routes under hostile load, through the real olvindra on the demo data:
// the waits for a biometric reader that never identifies anyone take only their share
// of the instance's places while signed-in requests go on, and the devices pending
// authorisation of a company are bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../rest/demo_data.h"
#include "../rest/drive.h"
#include "../rest/simultaneas.h"
#include "platform/biometric/ReaderSimulator.h"
#include "platform/http/Json.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"

using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using namespace std::chrono_literals;

namespace {

constexpr int kPendientes = 4;
const std::string kOcupado = "Se alcanz\xC3\xB3 el m\xC3\xA1ximo de registros simult\xC3\xA1neos con lector biom\xC3\xA9trico. "
                             "Intenta m\xC3\xA1s tarde.";
const std::string kMaximoDispositivos =
    "Se alcanz\xC3\xB3 el m\xC3\xA1ximo de dispositivos pendientes de autorizaci\xC3\xB3n de la empresa. Consulta a tu "
    "administrador Brelanto.";
const std::string kDuplicado = "Ya existe un dispositivo registrado con el IMEI y/o nombre indicado.";
const std::string kSinIdentificar = "Error al autentificar el empleado mediante el lector biom\xC3\xA9trico.\r\n"
                                    "No fue posible consultar la informaci\xC3\xB3n del usuario.";

class LimitesAsistencia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work = new brl::test::TempDir("limites-asistencia");
        dbs = new brl::test::FbDatabases(DemoScripts("company", work->path()), "DEMO");
        for (const auto& f : DemoScripts("config", work->path())) brl::test::RunIsqlScript(dbs->Config(), f);
        sim = new brl::biometric::ReaderSimulator();
        drive = new OlvindraDrive();
        DriveConnection demo;
        demo.name = "Demo";
        demo.folder = dbs->Root().string();
        drive->Write({demo}, "C", {{"Lector Entrada", "127.0.0.1"}});
        // The share of the reader waits is the default one.
        const auto ajustes = drive->Folder() / "AjustesDespliegue.conf";
        brl::test::WriteFile(ajustes, brl::test::ReadFile(ajustes) + "DispositivosPendientesEmpresa=" +
                                          std::to_string(kPendientes) + "\n");
        brl::test::OlvindraOptions opciones;
        opciones.systemDrive = drive->Path();
        opciones.env["BRL_PUERTO_PRUEBA_LECTOR"] = std::to_string(sim->Port());
        server = new OlvindraServer(opciones);
    }
    static void TearDownTestSuite() {
        delete server;
        delete sim;
        delete drive;
        delete dbs;
        delete work;
    }

    static std::string Sql(const std::string& sql) { return brl::test::SqlValue(dbs->Company(), sql); }
    static HttpAnswer Post(const std::string& ruta, const std::string& campos, const std::string& basic = "") {
        std::vector<std::string> h;
        if (!basic.empty()) h.push_back("Authorization: Basic " + brl::test::Base64(basic));
        return server->Request("POST", ruta + "?Empresa=DEMO&Conexion=Demo" + campos, h);
    }
    static HttpAnswer EsperaAlLector() {
        return Post("/ControlAsistencia/RegistrarAsistencia",
                    "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada");
    }
    static HttpAnswer Dispositivo(const std::string& imei) {
        return Post("/ControlAsistencia/RegistrarDispositivo", "&IMEI=" + imei + "&NOMBRE_DISPOSITIVO=Tel%C3%A9fono%20" + imei);
    }
    static std::string Mensaje(const HttpAnswer& a) {
        try {
            return brl::http::ParseJsonObject(a.body).GetValue("message");
        } catch (...) {
            return "<" + a.body + ">";
        }
    }
    static std::string Filas(const std::string& condicion) {
        return Sql("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE " + condicion);
    }

    static inline brl::test::TempDir* work = nullptr;
    static inline brl::test::FbDatabases* dbs = nullptr;
    static inline brl::biometric::ReaderSimulator* sim = nullptr;
    static inline OlvindraDrive* drive = nullptr;
    static inline OlvindraServer* server = nullptr;
};

}  // namespace

TEST_F(LimitesAsistencia, LasEsperasDelLectorTomanSoloSuParteYLosDemasSiguenAtendidos) {
    // 40 registrations wait for a reader at which nobody puts a finger: a quarter of
    // the instance's 32 places wait, every other one is refused at once.
    constexpr int kEsperas = 40, kParte = 8;
    std::vector<HttpAnswer> r(kEsperas);
    std::atomic<int> respondidas{0};
    std::vector<std::thread> hilos;
    for (int i = 0; i < kEsperas; ++i)
        hilos.emplace_back([&, i] {
            r[i] = EsperaAlLector();
            ++respondidas;
        });
    EXPECT_TRUE(sim->WaitForRegEvents(kParte, 20s));
    EXPECT_TRUE(server->WaitUntil([&] { return respondidas == kEsperas - kParte; }, 20s)) << respondidas;
    // Meanwhile the others are served: a sign-in, the reachability route, a registration
    // with credentials (refused for its password, as it should be).
    for (int i = 0; i < 5; ++i) {
        HttpAnswer login = Post("/LoginUsrExterno/Login", "&Sistema=NO", "GOMJ800101AB1:Demo.2026");
        EXPECT_EQ(login.status, 200) << login.body;
        EXPECT_EQ(server->Get("/Pruebaconexion").status, 200);
        HttpAnswer c = Post("/ControlAsistencia/RegistrarAsistencia", "&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", "1001:0000");
        EXPECT_EQ(c.status, 400) << c.body;
        EXPECT_EQ(Mensaje(c), "No fue posible autenticar al usuario, la contrase\xC3\xB1" "a no es v\xC3\xA1lida.");
    }
    EXPECT_EQ(respondidas, kEsperas - kParte);
    // Somebody unknown identifies: the waits end.
    EXPECT_TRUE(sim->Identify("424242"));
    for (auto& h : hilos) h.join();
    // Those that came while all 32 places were taken by the ones being refused met the
    // server's own refusal, as at any moment when every place is busy.
    int rechazadas = 0, llenas = 0, esperaron = 0;
    for (const auto& a : r) {
        if (a.status == 503 && Mensaje(a) == kOcupado) ++rechazadas;
        if (a.status == 503 && a.body == "Se alcanz\xC3\xB3 el m\xC3\xA1ximo de peticiones simult\xC3\xA1neas. Intenta m\xC3\xA1s tarde.")
            ++llenas;
        if (a.status == 400 && Mensaje(a) == kSinIdentificar) ++esperaron;
    }
    EXPECT_GT(rechazadas, 0);
    EXPECT_EQ(rechazadas + llenas, kEsperas - kParte);
    EXPECT_EQ(esperaron, kParte);
    EXPECT_TRUE(server->WaitForLogLines(
        ": Error Registro de asistencia empleado :Se alcanz\xF3 el m\xE1ximo de registros simult\xE1neos", rechazadas));
    // The places came back.
    sim->IdentifyOnRegEvent("424242");
    HttpAnswer otra = EsperaAlLector();
    EXPECT_EQ(otra.status, 400);
    EXPECT_EQ(Mensaje(otra), kSinIdentificar);
}

TEST_F(LimitesAsistencia, LosDispositivosPendientesDeUnaEmpresaTienenUnTope) {
    ASSERT_EQ(Filas("ESTATUS = 'P'"), "0");
    for (int i = 1; i <= kPendientes; ++i) EXPECT_EQ(Dispositivo("10" + std::to_string(i)).status, 200) << i;
    // A new device past the bound: refused, nothing stored.
    HttpAnswer a = Dispositivo("205");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Mensaje(a), kMaximoDispositivos);
    EXPECT_EQ(Filas("IMEI = '205'"), "0");
    EXPECT_TRUE(server->WaitForLogLines(": Error RegistraDispositivoSe alcanz\xF3 el m\xE1ximo de dispositivos", 1));
    // One already registered keeps its answer and its one row.
    a = Dispositivo("101");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Mensaje(a), kDuplicado);
    EXPECT_EQ(Filas("IMEI = '101'"), "1");
    // The authorised device is no pending one; a device the back office refuses frees
    // its place and keeps its row.
    EXPECT_EQ(Filas("ESTATUS = 'A'"), "1");
    Sql("UPDATE DISPOSITIVOS_CONTROL_ASIST SET ESTATUS = 'N' WHERE IMEI = '101'");
    EXPECT_EQ(Dispositivo("205").status, 200);
    EXPECT_EQ(Filas("IMEI = '101' AND ESTATUS = 'N'"), "1");
    EXPECT_EQ(Filas("ESTATUS = 'P'"), std::to_string(kPendientes));

    // Two places, ten new devices at once: two are stored.
    Sql("UPDATE DISPOSITIVOS_CONTROL_ASIST SET ESTATUS = 'A' WHERE IMEI IN ('102', '103')");
    auto r = Simultaneas(10, [](int i) { return Dispositivo("30" + std::to_string(i)); });
    int guardados = 0;
    for (const auto& x : r) {
        if (x.status == 200) ++guardados;
        else EXPECT_EQ(Mensaje(x), kMaximoDispositivos) << x.body;
    }
    EXPECT_EQ(guardados, 2);
    EXPECT_EQ(Filas("IMEI STARTING WITH '30'"), "2");
    EXPECT_EQ(Filas("ESTATUS = 'P'"), std::to_string(kPendientes));
}
