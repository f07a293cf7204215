// A registration by the biometric reader waits for up to a minute on its own database
// attachment: the real olvindra over the real Firebird server on loopback, the server
// restarted (or stopped) while the registration waits, then one identification.
#include <gtest/gtest.h>

#include <atomic>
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
