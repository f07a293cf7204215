// The attendance routes under hostile load, through the real olvindra on the demo data:
// only the company's authorised device waits at its reader, each identification goes
// to one registration, the waits for a reader that never identifies anyone and the
// copies to a reader that never answers take only their share while signed-in
// requests go on, and the devices pending authorisation of a company are bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../rest/demo_data.h"
#include "../rest/drive.h"
#include "../rest/simultaneas.h"
#include "platform/biometric/ReaderControl.h"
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
// The demo company's authorised device.
const std::string kImei = "356938035643809";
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
    // A request on a thread of its own, answered or not.
    struct EnCurso {
        HttpAnswer respuesta;
        std::atomic<bool> lista{false};
        std::thread hilo;
        template <class F>
        explicit EnCurso(F f) : hilo([this, f] {
              respuesta = f();
              lista = true;
          }) {}
        ~EnCurso() {
            if (hilo.joinable()) hilo.join();
        }
        HttpAnswer Toma() {
            hilo.join();
            return respuesta;
        }
    };
    static HttpAnswer EsperaAlLector() {
        return Post("/ControlAsistencia/RegistrarAsistencia",
                    "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + kImei);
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
    static void Reloj(const std::string& momento) { Sql("UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '" + momento + "'"); }
    static int Registros(const std::string& condicion = "1 = 1") {
        return std::stoi(Sql("SELECT COUNT(*) FROM REGISTROS_ASISTENCIA WHERE " + condicion));
    }
    static HttpAnswer RegistraPorLector(const std::string& tipo, const std::string& campos) {
        return Post("/ControlAsistencia/RegistrarAsistencia",
                    "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=" + tipo + "&NOMBRE_DISPOSITIVO=Lector%20Entrada" + campos);
    }
    // The number of the employee an answer names, or "".
    static std::string Empleado(const HttpAnswer& a) {
        try {
            const auto o = brl::http::ParseJsonObject(a.body);
            const auto* d = o.Find("REGISTRO_ASISTENCIA");
            const auto* e = d && d->IsObject() ? d->AsObject().Find("EMPLEADO") : nullptr;
            return e && e->IsObject() ? e->AsObject().GetValue("NUMERO") : "";
        } catch (...) {
            return "";
        }
    }
    // Nothing of Juana in an answer that did not register her.
    static void SinDatosDeJuana(const HttpAnswer& a) {
        for (const char* dato : {"1001", "GOMJ800101AB1", "Juana", "G\u00f3mez"})
            EXPECT_EQ(a.body.find(dato), std::string::npos) << a.body;
    }

    // Another olvindra on the suite's company database and reader, with its own drive
    // and these lines added to its settings.
    struct OtraInstancia {
        OlvindraDrive drive;
        std::unique_ptr<OlvindraServer> server;
        explicit OtraInstancia(const std::string& ajustes = "") {
            DriveConnection demo;
            demo.name = "Demo";
            demo.folder = dbs->Root().string();
            drive.Write({demo}, "C", {{"Lector Entrada", "127.0.0.1"}});
            const auto conf = drive.Folder() / "AjustesDespliegue.conf";
            brl::test::WriteFile(conf, brl::test::ReadFile(conf) + ajustes);
            brl::test::OlvindraOptions opciones;
            opciones.systemDrive = drive.Path();
            opciones.env["BRL_PUERTO_PRUEBA_LECTOR"] = std::to_string(sim->Port());
            server = std::make_unique<OlvindraServer>(opciones);
        }
    };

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
    const int registros = sim->RegEventsReceived();
    std::vector<HttpAnswer> r(kEsperas);
    std::atomic<int> respondidas{0};
    std::vector<std::thread> hilos;
    for (int i = 0; i < kEsperas; ++i)
        hilos.emplace_back([&, i] {
            r[i] = EsperaAlLector();
            ++respondidas;
        });
    EXPECT_TRUE(sim->WaitForRegEvents(registros + kParte, 20s));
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
    // Somebody unknown identifies once for each wait: each identification ends one.
    for (int i = 0; i < kParte; ++i) EXPECT_TRUE(sim->Identify("424242"));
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

TEST_F(LimitesAsistencia, SoloElDispositivoAutorizadoDeLaEmpresaEsperaAlLectorYRecibeAlEmpleado) {
    Reloj("2026-03-03 08:50:00");  // a Tuesday
    sim->AddUser({"7", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "", "1001", 0, true});
    // A pending and a refused device of the company, and a device another company authorised.
    Sql("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
        "VALUES (-1, 'Tableta pendiente', '490154203237518', 'P')");
    Sql("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
        "VALUES (-1, 'Tableta rechazada', '353918057162542', 'N')");
    struct Limpia {
        ~Limpia() { Sql("DELETE FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI IN ('490154203237518', '353918057162542')"); }
    } limpia;
    const auto otra = dbs->CompanyCopy("OTRA");
    brl::test::SqlValue(otra, "INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, "
                              "ESTATUS) VALUES (-1, 'Kiosco de otra', '869999000000001', 'A')");

    const std::string solo = "el lector biom\xC3\xA9trico solo se usa desde un dispositivo autorizado de la empresa.";
    const std::string consulta = " Consulta a tu administrador Brelanto.";
    const struct {
        const char* caso;
        std::string campos, mensaje;
    } casos[] = {
        {"no IMEI", "", "Indica el IMEI del dispositivo: " + solo},
        {"an invented IMEI", "&IMEI=990000862471854", "El dispositivo no est\xC3\xA1 registrado en la empresa: " + solo},
        {"a pending device", "&IMEI=490154203237518",
         "El dispositivo est\xC3\xA1 pendiente de autorizaci\xC3\xB3n: " + solo + consulta},
        {"a refused device", "&IMEI=353918057162542", "El dispositivo no est\xC3\xA1 autorizado: " + solo + consulta},
        {"another company's authorised device", "&IMEI=869999000000001",
         "El dispositivo no est\xC3\xA1 registrado en la empresa: " + solo},
    };
    const int filas = Registros();
    const int conexiones = sim->ConnectionsAccepted();
    std::vector<std::unique_ptr<EnCurso>> rechazadas;
    for (const auto& c : casos) {
        rechazadas.push_back(std::make_unique<EnCurso>([&c] { return RegistraPorLector("E", c.campos); }));
        // Refused before any wait: answered while nobody identifies.
        EXPECT_TRUE(server->WaitUntil([&] { return rechazadas.back()->lista.load(); }, 10s)) << c.caso;
    }
    EXPECT_EQ(sim->ConnectionsAccepted(), conexiones);  // no reader was asked
    EXPECT_EQ(Registros(), filas);

    // The company's authorised device waits; Juana identifies once.
    const int registros = sim->RegEventsReceived();
    EnCurso autorizada([] { return RegistraPorLector("E", "&IMEI=" + kImei); });
    ASSERT_TRUE(sim->WaitForRegEvents(registros + 1, 20s));
    EXPECT_TRUE(sim->Identify("7"));
    HttpAnswer a = autorizada.Toma();
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Empleado(a), "1001");
    EXPECT_EQ(Registros(), filas + 1);
    EXPECT_EQ(Registros("EMPLEADO_ID = 1001 AND TIPO = 'E'"), 1);

    // Any refusal still waiting (the check undone) is ended by identifications of nobody.
    for (auto& r : rechazadas)
        while (!r->lista) {
            sim->Identify("424242");
            server->WaitUntil([&] { return r->lista.load(); }, 2s);
        }
    for (std::size_t i = 0; i < rechazadas.size(); ++i) {
        HttpAnswer x = rechazadas[i]->Toma();
        EXPECT_EQ(x.status, 400) << casos[i].caso << " " << x.body;
        EXPECT_EQ(Mensaje(x), casos[i].mensaje) << casos[i].caso;
        SinDatosDeJuana(x);
    }
    EXPECT_EQ(Registros(), filas + 1);
    EXPECT_TRUE(server->WaitForLogLines(": Error Registro de asistencia empleado :Indica el IMEI del dispositivo", 1));
}

TEST_F(LimitesAsistencia, DosEsperasDelMismoLectorYUnaIdentificacionGuardanUnaFilaLaDeLaMasAntigua) {
    Reloj("2026-03-04 08:50:00");  // a Wednesday
    sim->AddUser({"7", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "", "1001", 0, true});
    const std::string dia = "CAST(FECHA_HORA_REGISTRO AS DATE) = '2026-03-04'";
    ASSERT_EQ(Registros(dia), 0);
    // The kiosk's entry waits first, then its exit (a double tap of two kinds).
    const int registros = sim->RegEventsReceived();
    EnCurso entrada([] { return RegistraPorLector("E", "&IMEI=" + kImei); });
    ASSERT_TRUE(sim->WaitForRegEvents(registros + 1, 20s));
    EnCurso salida([] { return RegistraPorLector("S", "&IMEI=" + kImei); });
    ASSERT_TRUE(sim->WaitForRegEvents(registros + 2, 20s));
    EXPECT_TRUE(sim->Identify("7"));
    HttpAnswer e = entrada.Toma();
    EXPECT_EQ(e.status, 200) << e.body;
    EXPECT_EQ(Empleado(e), "1001");
    EXPECT_EQ(Registros(dia), 1);
    EXPECT_EQ(Registros(dia + " AND TIPO = 'E'"), 1);
    // The exit still waits; somebody the reader does not know ends it.
    EXPECT_FALSE(salida.lista);
    EXPECT_TRUE(sim->Identify("424242"));
    HttpAnswer s = salida.Toma();
    EXPECT_EQ(s.status, 400) << s.body;
    EXPECT_EQ(Mensaje(s), kSinIdentificar);
    SinDatosDeJuana(s);
    EXPECT_EQ(Registros(dia), 1);
}

TEST_F(LimitesAsistencia, LasSincronizacionesConUnLectorQueNoRespondeTomanSoloSuParte) {
    // 300 copies to a reader that never answers: a few run, the others are refused at
    // once, and a sign-in from another client is answered meanwhile.
    constexpr int kPeticiones = 300, kParte = 2;
    const std::string ocupado = "Se alcanz\xC3\xB3 el m\xC3\xA1ximo de sincronizaciones simult\xC3\xA1neas con lector "
                                "biom\xC3\xA9trico. Intenta m\xC3\xA1s tarde.";
    const std::string lleno = "Se alcanz\xC3\xB3 el m\xC3\xA1ximo de peticiones simult\xC3\xA1neas. Intenta m\xC3\xA1s tarde.";
    sim->FailCommand("HELLO", brl::biometric::kErrorNoAnswer);
    const int conexiones = sim->ConnectionsAccepted();
    auto r = Simultaneas(kPeticiones, [](int) {
        return Post("/ControlAsistencia/SincronizaEmpLectorBiom", "&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + kImei);
    });
    // Meanwhile the copies that run still wait for the reader.
    EXPECT_TRUE(server->WaitUntil([&] { return sim->ConnectionsAccepted() > conexiones; }, 20s));
    EXPECT_GT(sim->OpenConnections(), 0);
    const auto inicio = std::chrono::steady_clock::now();
    HttpAnswer login = server->Request("POST", "/LoginUsrExterno/Login?Empresa=DEMO&Conexion=Demo&Sistema=NO",
                                       {"Authorization: Basic " + brl::test::Base64("GOMJ800101AB1:Demo.2026")});
    const auto duracion = std::chrono::steady_clock::now() - inicio;
    EXPECT_EQ(login.status, 200) << login.body;
    EXPECT_LT(duracion, 2s);
    int iniciadas = 0, rechazadas = 0;
    for (const auto& a : r) {
        if (a.status == 200) ++iniciadas;
        else if (a.status == 503 && (Mensaje(a) == ocupado || a.body == lleno)) ++rechazadas;
        else ADD_FAILURE() << a.status << " " << a.body;
    }
    EXPECT_EQ(iniciadas, kParte);
    EXPECT_EQ(rechazadas, kPeticiones - kParte);
    EXPECT_GT(std::count_if(r.begin(), r.end(), [&](const HttpAnswer& a) { return Mensaje(a) == ocupado; }), 0);
    sim->ClearFailures();
    EXPECT_TRUE(sim->WaitForNoConnections(30s));
    // Their places came back: the next copy runs.
    EXPECT_TRUE(server->WaitUntil([&] {
        return Post("/ControlAsistencia/SincronizaEmpLectorBiom", "&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + kImei)
                   .status == 200;
    }, 20s));
    EXPECT_TRUE(sim->WaitForNoConnections(30s));
}

TEST_F(LimitesAsistencia, UnDespliegueQueLoPermiteAtiendeAlLectorSinDispositivo) {
    // An older kiosk that names no device, allowed by the deployment: its registration
    // waits at the reader; a device it names must still be authorised.
    OtraInstancia instancia("LectorSinDispositivo=1\n");
    OlvindraServer& otro = *instancia.server;
    auto registra = [&](const std::string& campos) {
        return otro.Request("POST", "/ControlAsistencia/RegistrarAsistencia?Empresa=DEMO&Conexion=Demo"
                                    "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada" + campos);
    };
    Reloj("2026-03-05 08:50:00");  // a Thursday
    sim->AddUser({"7", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "", "1001", 0, true});
    HttpAnswer desconocido = registra("&IMEI=990000862471854");
    EXPECT_EQ(desconocido.status, 400);
    EXPECT_EQ(Mensaje(desconocido).rfind("El dispositivo no est\xC3\xA1 registrado en la empresa", 0), 0u)
        << desconocido.body;
    const int registros = sim->RegEventsReceived();
    EnCurso sinDispositivo([&] { return registra(""); });
    ASSERT_TRUE(sim->WaitForRegEvents(registros + 1, 20s));
    EXPECT_TRUE(sim->Identify("7"));
    HttpAnswer a = sinDispositivo.Toma();
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Empleado(a), "1001");
    // The setting is this instance's: the suite's own still refuses it.
    HttpAnswer b = RegistraPorLector("S", "");
    EXPECT_EQ(b.status, 400);
    EXPECT_EQ(Mensaje(b).rfind("Indica el IMEI del dispositivo", 0), 0u) << b.body;
}

TEST_F(LimitesAsistencia, DosInstanciasSobreLaMismaBaseYUnaIdentificacionGuardanUnaFila) {
    // A second instance on the company database, as behind the front: one wait at the
    // reader on each, one identification.
    OtraInstancia otra;
    OlvindraServer* instancias[] = {server, otra.server.get()};
    auto espera = [&](int i) {
        return instancias[i]->Request("POST", "/ControlAsistencia/RegistrarAsistencia?Empresa=DEMO&Conexion=Demo"
                                              "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada"
                                              "&IMEI=" + kImei);
    };
    Reloj("2026-03-06 08:50:00");  // a Friday
    sim->AddUser({"7", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "", "1001", 0, true});
    const std::string dia = "CAST(FECHA_HORA_REGISTRO AS DATE) = '2026-03-06'";
    ASSERT_EQ(Registros(dia), 0);
    // Claims of another reader: one of two days ago goes with the next claim, a recent one stays.
    const std::string lector = "'127.0.0.1:4370'";  // the reader as configured (the test port aside)
    auto tomas = [&](const std::string& condicion) {
        return Sql("SELECT COUNT(*) FROM IDENTIFICACIONES_TOMADAS WHERE " + condicion);
    };
    for (const char* fila : {"'vieja', 7, DATEADD(-2 DAY TO CURRENT_TIMESTAMP)", "'reciente', 7, CURRENT_TIMESTAMP"})
        Sql(std::string("INSERT INTO IDENTIFICACIONES_TOMADAS (LECTOR, IDENTIFICACION, NUMERO_REGISTRO, FECHA_TOMA) "
                        "VALUES ('10.0.0.9:4370', ") + fila + ")");
    const std::string deJuana = tomas("LECTOR = " + lector + " AND NUMERO_REGISTRO = 7");

    const int registros = sim->RegEventsReceived();
    EnCurso primera([&] { return espera(0); });
    ASSERT_TRUE(sim->WaitForRegEvents(registros + 1, 20s));
    EnCurso segunda([&] { return espera(1); });
    ASSERT_TRUE(sim->WaitForRegEvents(registros + 2, 20s));
    EXPECT_TRUE(sim->Identify("7"));
    // One registers Juana; the other's claim is refused and it waits on, until somebody
    // the reader does not know ends it.
    EnCurso* esperas[] = {&primera, &segunda};
    ASSERT_TRUE(server->WaitUntil([&] { return primera.lista || segunda.lista; }, 20s));
    const int gano = primera.lista ? 0 : 1;
    EXPECT_TRUE(instancias[1 - gano]->WaitForLogLines(" tomada por otro registro; la espera sigue.", 1));
    EXPECT_FALSE(esperas[1 - gano]->lista);
    EXPECT_TRUE(sim->Identify("424242"));
    HttpAnswer a = esperas[gano]->Toma(), b = esperas[1 - gano]->Toma();
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Empleado(a), "1001");
    EXPECT_EQ(b.status, 400) << b.body;
    EXPECT_EQ(Mensaje(b), kSinIdentificar);
    SinDatosDeJuana(b);
    EXPECT_EQ(Registros(dia), 1);
    // One claim of Juana's identification more; the old claim went, the recent one stayed.
    EXPECT_EQ(tomas("LECTOR = " + lector + " AND NUMERO_REGISTRO = 7"), std::to_string(std::stoi(deJuana) + 1));
    EXPECT_EQ(tomas("IDENTIFICACION = 'vieja'"), "0");
    EXPECT_EQ(tomas("IDENTIFICACION = 'reciente'"), "1");
    Sql("DELETE FROM IDENTIFICACIONES_TOMADAS WHERE LECTOR = '10.0.0.9:4370'");
}
