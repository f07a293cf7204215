// A registration by the biometric reader waits for up to a minute on its own database
// attachment: the real olvindra over the real Firebird server on loopback, the server
// restarted (or stopped) while the registration waits, then one identification; and two
// readers of the settings that report one serial number.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "../rest/demo_data.h"
#include "../rest/drive.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "platform/biometric/ReaderSimulator.h"
#include "platform/http/Json.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/FbServer.h"
#include "support/OlvindraServer.h"

namespace fs = std::filesystem;
using brl::test::FbServer;
using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using namespace std::chrono_literals;

namespace {

class LectorServidor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!FbServer::Available()) return;
        work = new brl::test::TempDir("lector-servidor");
        fb = new FbServer();
        const fs::path datos = fb->DataDir();
        brl::test::CreateFbDatabase(datos / "DEMO.fdb", "company", DemoScripts("company", work->path()));
        brl::test::CreateFbDatabase(datos / "System" / "Config.fdb", "config", DemoScripts("config", work->path()));
        sim = new brl::biometric::ReaderSimulator();
        sim->AddUser({"7", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "", "1001", 0, true});
        drive = new OlvindraDrive();
        drive->Write({{"Produccion", datos.string(), "127.0.0.1/" + std::to_string(fb->Port()), "SYSDBA",
                       fb->SysdbaPassword()}},
                     "C", {{"Lector Entrada", "127.0.0.1"}});
        brl::test::OlvindraOptions opciones;
        opciones.systemDrive = drive->Path();
        opciones.env["BRL_PUERTO_PRUEBA_LECTOR"] = std::to_string(sim->Port());
        server = new OlvindraServer(opciones);
    }
    static void TearDownTestSuite() {
        delete server;
        delete drive;
        delete sim;
        delete fb;
        delete work;
        server = nullptr;
    }
    void SetUp() override {
        if (!FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
    }

    // A statement on the company database through the server; the first column of its
    // first row.
    static std::string Sql(const std::string& sql) {
        brl::TbrlDADatabase d;
        d.SetDBName(fb->Location(fb->DataDir() / "DEMO.fdb"));
        d.DBParams() = {"user_name=SYSDBA", "password=" + fb->SysdbaPassword()};
        d.Options().Charset = "ISO8859_1";
        d.Open();
        return brl::test::SqlValue(d, sql);
    }
    static std::string Mensaje(const HttpAnswer& a) {
        try {
            return brl::http::ParseJsonObject(a.body).GetValue("message");
        } catch (...) {
            return "<" + a.body + ">";
        }
    }

    static inline brl::test::TempDir* work = nullptr;
    static inline FbServer* fb = nullptr;
    static inline brl::biometric::ReaderSimulator* sim = nullptr;
    static inline OlvindraDrive* drive = nullptr;
    static inline OlvindraServer* server = nullptr;
};

}  // namespace

TEST_F(LectorServidor, UnaEsperaSobreviveAlReinicioDelServidorDeBaseDeDatos) {
    // The Firebird server goes while an entry waits at the reader: stopped and started
    // again (cleanly, or killed), then Juana identifies; or still stopped when she does.
    const struct {
        const char* caso;
        FbServer::End fin;
        bool vuelve;
        const char* fecha;  // a weekday of its own
    } casos[] = {
        {"restarted", FbServer::End::Clean, true, "2026-03-02"},
        {"killed and started again", FbServer::End::Kill, true, "2026-03-03"},
        {"still stopped", FbServer::End::Clean, false, "2026-03-04"},
    };
    for (const auto& c : casos) {
        Sql(std::string("UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '") + c.fecha + " 08:50:00'");
        const std::string dia = std::string("SELECT COUNT(*) FROM REGISTROS_ASISTENCIA WHERE EMPLEADO_ID = 1001 AND "
                                            "CAST(FECHA_HORA_REGISTRO AS DATE) = '") + c.fecha + "'";
        ASSERT_EQ(Sql(dia), "0") << c.caso;
        const int registros = sim->RegEventsReceived();
        HttpAnswer a;
        std::atomic<bool> lista{false};
        std::thread espera([&] {
            a = server->Request("POST",
                                "/ControlAsistencia/RegistrarAsistencia?Empresa=DEMO&Conexion=Produccion"
                                "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" +
                                    kImeiKioscoDemo,
                                {"Authorization: Bearer " + kClaveKioscoDemo});
            lista = true;
        });
        ASSERT_TRUE(sim->WaitForRegEvents(registros + 1, 20s)) << c.caso;
        fb->Stop(c.fin);
        if (c.vuelve) fb->Start();
        EXPECT_TRUE(sim->Identify("7")) << c.caso;
        espera.join();
        EXPECT_TRUE(lista);
        if (!c.vuelve) {
            // The server's own answer; the engine's text is the log's.
            EXPECT_EQ(a.status, 441) << c.caso << " " << a.body;
            EXPECT_EQ(Mensaje(a), "Ocurri\xC3\xB3 un problema en el servidor.") << c.caso;
            EXPECT_TRUE(server->WaitForLogLines(": Error al tomar la identificaci\xF3n del lector SN " +
                                                    sim->SerialNumber() + ": ",
                                                1))
                << c.caso;
            fb->Start();
        } else {
            EXPECT_EQ(a.status, 200) << c.caso << " " << a.body;
            EXPECT_NE(a.body.find("\"NUMERO\":\"1001\""), std::string::npos) << c.caso << " " << a.body;
        }
        for (const char* motor : {"Error reading", "connection", "network", "shutdown", "database"})
            EXPECT_EQ(a.body.find(motor), std::string::npos) << c.caso << " " << a.body;
        EXPECT_EQ(Sql(dia), c.vuelve ? "1" : "0") << c.caso;
        EXPECT_TRUE(sim->WaitForNoConnections(10s));
    }
}

TEST_F(LectorServidor, DosLectoresConUnNumeroDeSerieNoSeCruzanSusIdentificaciones) {
    // Two readers of the settings, "Demo" and "Sucursal", at two addresses, that report
    // one serial number (a cloned or factory one); enrol number 2 is Pedro at "Demo" and
    // Juana at "Sucursal". The start names both in the log. A wait at each, the one at
    // "Sucursal" first, and Pedro identifies at "Demo": only the "Demo" wait registers
    // him; the other waits on, until somebody unknown identifies at its own reader, and
    // names nobody.
    brl::biometric::ReaderSimulator demo(0, 0, {"127.0.0.1"});
    brl::biometric::ReaderSimulator sucursal(demo.Port(), 0, {"127.0.0.2"});
    sucursal.SetSerialNumber(demo.SerialNumber());
    demo.AddUser({"2", "Pedro Rodr\xC3\xADguez L\xC3\xB3pez", "", "1000", 0, true});
    sucursal.AddUser({"2", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "", "1001", 0, true});
    OlvindraDrive dosLectores;
    dosLectores.Write({{"Produccion", fb->DataDir().string(), "127.0.0.1/" + std::to_string(fb->Port()), "SYSDBA",
                        fb->SysdbaPassword()}},
                      "C", {{"Demo", "127.0.0.1"}, {"Sucursal", "127.0.0.2"}});
    brl::test::OlvindraOptions opciones;
    opciones.systemDrive = dosLectores.Path();
    opciones.env["BRL_PUERTO_PRUEBA_LECTOR"] = std::to_string(demo.Port());
    OlvindraServer olvindra(opciones);

    // Each line of the log that names the shared serial names both readers.
    const std::string serie = " reportan el mismo n\xFAmero de serie " + demo.SerialNumber() + " (";
    auto nombraAmbos = [&](int lineas) {
        EXPECT_TRUE(olvindra.WaitForLogLines(serie, lineas)) << lineas;
        std::istringstream log(olvindra.ReadServerLog());
        int vistas = 0;
        for (std::string l; std::getline(log, l);) {
            if (l.find(serie) == std::string::npos) continue;
            ++vistas;
            EXPECT_NE(l.find(": Los lectores biom\xE9tricos "), std::string::npos) << l;
            for (const char* lector : {"\"Demo\" (127.0.0.1:4370)", "\"Sucursal\" (127.0.0.2:4370)"})
                EXPECT_NE(l.find(lector), std::string::npos) << l;
        }
        EXPECT_EQ(vistas, lineas);
    };
    nombraAmbos(1);  // the start's

    Sql("UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '2026-03-05 08:50:00'");  // a Thursday
    const std::string dia = "CAST(FECHA_HORA_REGISTRO AS DATE) = '2026-03-05'";
    auto registros = [&](const char* empleado) {
        return Sql("SELECT COUNT(*) FROM REGISTROS_ASISTENCIA WHERE EMPLEADO_ID = " + std::string(empleado) + " AND " +
                   dia);
    };
    ASSERT_EQ(registros("1000"), "0");
    ASSERT_EQ(registros("1001"), "0");
    struct Espera {
        HttpAnswer respuesta;
        std::atomic<bool> lista{false};
        std::thread hilo;
        Espera(const OlvindraServer& s, const std::string& lector)
            : hilo([this, &s, lector] {
                  respuesta = s.Request("POST",
                                        "/ControlAsistencia/RegistrarAsistencia?Empresa=DEMO&Conexion=Produccion"
                                        "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=" + lector +
                                            "&IMEI=" + kImeiKioscoDemo,
                                        {"Authorization: Bearer " + kClaveKioscoDemo});
                  lista = true;
              }) {}
        ~Espera() {
            if (hilo.joinable()) hilo.join();
        }
    };
    Espera enSucursal(olvindra, "Sucursal");
    ASSERT_TRUE(sucursal.WaitForRegEvents(1, 20s));
    Espera enDemo(olvindra, "Demo");
    ASSERT_TRUE(demo.WaitForRegEvents(1, 20s));
    nombraAmbos(3);  // and each wait's
    EXPECT_TRUE(demo.Identify("2"));
    ASSERT_TRUE(olvindra.WaitUntil([&] { return enDemo.lista || enSucursal.lista; }, 20s));
    EXPECT_TRUE(enDemo.lista);
    EXPECT_FALSE(enSucursal.lista);
    // Somebody the reader does not know ends whatever still waits.
    EXPECT_TRUE(sucursal.Identify("424242"));
    if (!enDemo.lista) demo.Identify("424242");
    enDemo.hilo.join();
    enSucursal.hilo.join();
    const HttpAnswer& a = enDemo.respuesta;
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_NE(a.body.find("\"NUMERO\":\"1000\""), std::string::npos) << a.body;
    const HttpAnswer& b = enSucursal.respuesta;
    EXPECT_EQ(b.status, 400) << b.body;
    EXPECT_EQ(Mensaje(b), "Error al autentificar el empleado mediante el lector biom\xC3\xA9trico.\r\n"
                          "No fue posible consultar la informaci\xC3\xB3n del usuario.");
    for (const char* dato : {"1001", "1000", "GOMJ800101AB1", "GOMJ800101MDFMRN00", "Juana", "Pedro", "EMPLEADO"})
        EXPECT_EQ(b.body.find(dato), std::string::npos) << dato << " " << b.body;
    EXPECT_EQ(registros("1000"), "1");
    EXPECT_EQ(registros("1001"), "0");
    // The claim of Pedro's identification names the reader by its serial.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM IDENTIFICACIONES_TOMADAS WHERE LECTOR = 'SN " + demo.SerialNumber() +
                  "' AND NUMERO_REGISTRO = 2"),
              "1");
    EXPECT_TRUE(demo.WaitForNoConnections(10s));
    EXPECT_TRUE(sucursal.WaitForNoConnections(10s));
}
