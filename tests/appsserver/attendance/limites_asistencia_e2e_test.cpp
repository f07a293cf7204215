// The attendance routes under hostile load, through the real olvindra on the demo data:
// only the company's authorised device waits at its reader, each identification goes
// to one registration, the waits for a reader that never identifies anyone and the
// copies to a reader that never answers take only their share while signed-in
// requests go on, and the devices pending authorisation of a company are bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../login/DesdeDireccion.h"
#include "../rest/demo_data.h"
#include "../rest/drive.h"
#include "../rest/simultaneas.h"
#include "platform/biometric/ReaderControl.h"
#include "platform/biometric/ReaderSimulator.h"
#include "platform/http/Json.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "platform/crypto/Digest.h"

using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using namespace std::chrono_literals;

namespace {

constexpr int kPendientes = 4;
// The demo company's authorised device and its key.
const std::string kImei = kImeiKioscoDemo;
const std::string kBearer = "Authorization: Bearer " + kClaveKioscoDemo;
const std::string kNoIdentificado =
    "El dispositivo no se identific\xC3\xB3: su IMEI y la clave de su encabezado Authorization (Bearer) no "
    "corresponden a un dispositivo de la empresa. Consulta a tu administrador Brelanto.";
const std::string kExcedido = "El n\xC3\xBAmero de intentos se ha excedido. Intente de nuevo m\xC3\xA1s tarde.";

// What the company database keeps of a device's key: its SHA-256 in hexadecimal.
std::string Resumen(const std::string& clave) {
    std::string h;
    char d[3];
    for (std::uint8_t b : brl::crypto::Sha256(clave)) {
        std::snprintf(d, sizeof d, "%02X", b);
        h += d;
    }
    return h;
}
const std::string kOcupado = "Se alcanz\xC3\xB3 el m\xC3\xA1ximo de registros simult\xC3\xA1neos con lector biom\xC3\xA9trico. "
                             "Intenta m\xC3\xA1s tarde.";
const std::string kMaximoDispositivos =
    "Se alcanz\xC3\xB3 el m\xC3\xA1ximo de dispositivos pendientes de autorizaci\xC3\xB3n de la empresa. Consulta a tu "
    "administrador Brelanto.";
const std::string kDuplicado = "Ya existe un dispositivo registrado con el IMEI y/o nombre indicado.";
const std::string kMaximoDireccion =
    "Se alcanz\xC3\xB3 el m\xC3\xA1ximo de dispositivos nuevos registrados desde esta direcci\xC3\xB3n. Intente de nuevo "
    "m\xC3\xA1s tarde.";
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
        // The refused device checks and the new devices of the whole suite, all from one
        // address, stay below their bounds, which tests of their own check on instances
        // of their own.
        brl::test::WriteFile(ajustes, brl::test::ReadFile(ajustes) + "DispositivosPendientesEmpresa=" +
                                          std::to_string(kPendientes) +
                                          "\nIntentosContrasenaFallidos=100\nDispositivosNuevosPorDireccion=1000\n");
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
    // With these headers (none: no Authorization).
    static HttpAnswer PostCon(const std::string& ruta, const std::string& campos, const std::vector<std::string>& h) {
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
        return PostCon("/ControlAsistencia/RegistrarAsistencia",
                       "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + kImei, {kBearer});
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
    static HttpAnswer RegistraPorLector(const std::string& tipo, const std::string& campos,
                                        const std::vector<std::string>& h = {kBearer}) {
        return PostCon("/ControlAsistencia/RegistrarAsistencia",
                       "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=" + tipo + "&NOMBRE_DISPOSITIVO=Lector%20Entrada" + campos, h);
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

    // A registration by the reader from `origen` to the instance on `puerto` for the
    // device with this key, served by the identification of `numero` at the reader: its
    // status and the employee it names ("no wait" when it did not wait at the reader).
    static std::string EsperaServida(int puerto, const std::string& origen, const std::string& imei,
                                     const std::string& clave, const std::string& numero) {
        const int registros = sim->RegEventsReceived();
        EnCurso espera([&] {
            return PeticionDesde(origen, puerto, "POST",
                                 "/ControlAsistencia/RegistrarAsistencia?Empresa=DEMO&Conexion=Demo&TIPO_AUNTENTICACION=B"
                                 "&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + imei,
                                 {"Authorization: Bearer " + clave});
        });
        if (!sim->WaitForRegEvents(registros + 1, 20s)) {
            HttpAnswer a = espera.Toma();
            return "no wait: " + std::to_string(a.status) + " " + a.body;
        }
        sim->Identify(numero);
        HttpAnswer a = espera.Toma();
        return std::to_string(a.status) + " " + Empleado(a);
    }
    // olvindra --new-device-key with these arguments on the suite's drive: its exit code.
    static int ClaveDelAdministrador(const std::vector<std::string>& args, std::string* salida, std::string* errores) {
        const std::map<std::string, std::string> entorno = {{"SystemDrive", drive->Path().string()},
                                                            {"SYSTEMDRIVE", drive->Path().string()}};
        std::vector<std::string> a = {"--new-device-key"};
        a.insert(a.end(), args.begin(), args.end());
        return brl::test::RunOlvindraToEnd(a, entorno, errores, 30s, salida);
    }

    // Another olvindra on the suite's company database and a reader (the suite's
    // unless told, named by that address), with its own drive and these lines added to
    // its settings.
    struct OtraInstancia {
        OlvindraDrive drive;
        std::unique_ptr<OlvindraServer> server;
        explicit OtraInstancia(const std::string& ajustes = "", const std::string& direccion = "127.0.0.1",
                               const brl::biometric::ReaderSimulator* lector = nullptr) {
            DriveConnection demo;
            demo.name = "Demo";
            demo.folder = dbs->Root().string();
            drive.Write({demo}, "C", {{"Lector Entrada", direccion}});
            const auto conf = drive.Folder() / "AjustesDespliegue.conf";
            brl::test::WriteFile(conf, brl::test::ReadFile(conf) + ajustes);
            brl::test::OlvindraOptions opciones;
            opciones.systemDrive = drive.Path();
            opciones.env["BRL_PUERTO_PRUEBA_LECTOR"] = std::to_string((lector ? lector : sim)->Port());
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

TEST_F(LimitesAsistencia, SoloElDispositivoQueMuestraSuClaveEsperaAlLectorYRecibeAlEmpleado) {
    Reloj("2026-03-03 08:50:00");  // a Tuesday
    sim->AddUser({"7", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "", "1001", 0, true});
    // A pending and a refused device of the company with their keys, and a device another
    // company authorised with its key there.
    const std::string clavePendiente(64, '1'), claveRechazada(64, '2'), claveOtra(64, '3');
    auto dispositivo = [](const std::filesystem::path& base, const char* nombre, const char* imei, const char* estatus,
                          const std::string& clave) {
        brl::test::SqlValue(base, std::string("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, "
                                              "NOMBRE, IMEI, ESTATUS) VALUES (-1, '") +
                                      nombre + "', '" + imei + "', '" + estatus + "')");
        brl::test::SqlValue(base, std::string("INSERT INTO CLAVES_DISPOSITIVOS_ASIST (IMEI, RESUMEN_CLAVE, DISPOSITIVO_ID) "
                                              "SELECT IMEI, '") +
                                      Resumen(clave) + "', DISPOSITIVO_CONTROL_ASIST_ID FROM DISPOSITIVOS_CONTROL_ASIST "
                                      "WHERE IMEI = '" + imei + "'");
    };
    dispositivo(dbs->Company(), "Tableta pendiente", "490154203237518", "P", clavePendiente);
    dispositivo(dbs->Company(), "Tableta rechazada", "353918057162542", "N", claveRechazada);
    struct Limpia {
        ~Limpia() {
            for (const char* t : {"DISPOSITIVOS_CONTROL_ASIST", "CLAVES_DISPOSITIVOS_ASIST"})
                Sql(std::string("DELETE FROM ") + t + " WHERE IMEI IN ('490154203237518', '353918057162542')");
        }
    } limpia;
    const auto otra = dbs->CompanyCopy("OTRA");
    dispositivo(otra, "Kiosco de otra", "869999000000001", "A", claveOtra);

    const std::string solo = "el lector biom\xC3\xA9trico solo se usa desde un dispositivo autorizado de la empresa.";
    const std::string consulta = " Consulta a tu administrador Brelanto.";
    auto bearer = [](const std::string& clave) { return std::vector<std::string>{"Authorization: Bearer " + clave}; };
    const struct {
        const char* caso;
        std::string campos;
        std::vector<std::string> cabeceras;
        std::string mensaje;
    } casos[] = {
        {"no IMEI", "", bearer(kClaveKioscoDemo), "Indica el IMEI del dispositivo: " + solo},
        {"the kiosk's IMEI without a key", "&IMEI=" + kImei, {}, kNoIdentificado},
        {"the kiosk's IMEI with a wrong key", "&IMEI=" + kImei, bearer(std::string(64, '0')), kNoIdentificado},
        {"the kiosk's IMEI with an empty key", "&IMEI=" + kImei, {"Authorization: Bearer"}, kNoIdentificado},
        {"the kiosk's IMEI with another device's key", "&IMEI=" + kImei, bearer(clavePendiente), kNoIdentificado},
        {"the kiosk's IMEI with the employee's credentials", "&IMEI=" + kImei,
         {"Authorization: Basic " + brl::test::Base64("1001:1234")},
         "El encabezado Authorization de esta ruta debe ser del esquema Bearer (la clave del dispositivo)."},
        {"an invented IMEI with the kiosk's key", "&IMEI=990000862471854", bearer(kClaveKioscoDemo), kNoIdentificado},
        {"another company's authorised device with its key", "&IMEI=869999000000001", bearer(claveOtra),
         kNoIdentificado},
        {"a pending device with its key", "&IMEI=490154203237518", bearer(clavePendiente),
         "El dispositivo est\xC3\xA1 pendiente de autorizaci\xC3\xB3n: " + solo + consulta},
        {"a refused device with its key", "&IMEI=353918057162542", bearer(claveRechazada),
         "El dispositivo no est\xC3\xA1 autorizado: " + solo + consulta},
    };
    const int filas = Registros();
    const int conexiones = sim->ConnectionsAccepted();
    std::vector<std::unique_ptr<EnCurso>> rechazadas;
    for (const auto& c : casos) {
        rechazadas.push_back(std::make_unique<EnCurso>([&c] { return RegistraPorLector("E", c.campos, c.cabeceras); }));
        // Refused before any wait: answered while nobody identifies.
        EXPECT_TRUE(server->WaitUntil([&] { return rechazadas.back()->lista.load(); }, 10s)) << c.caso;
    }
    EXPECT_EQ(sim->ConnectionsAccepted(), conexiones);  // no reader was asked
    EXPECT_EQ(Registros(), filas);

    // The company's authorised device shows its key and waits; Juana identifies once.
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
    EXPECT_TRUE(server->WaitForLogLines(": Error Registro de asistencia empleado :El dispositivo no se identific", 6));
    // No key reaches the log.
    const std::string log = server->ReadServerLog();
    for (const std::string& clave : {kClaveKioscoDemo, clavePendiente, claveRechazada, claveOtra})
        EXPECT_EQ(log.find(clave), std::string::npos) << clave;
}

TEST_F(LimitesAsistencia, SoloElDispositivoQueMuestraSuClaveCopiaLosEmpleadosAlLector) {
    const std::string clavePendiente(64, '4');
    Sql("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
        "VALUES (-1, 'Tableta por autorizar', '490154203237599', 'P')");
    Sql("INSERT INTO CLAVES_DISPOSITIVOS_ASIST (IMEI, RESUMEN_CLAVE, DISPOSITIVO_ID) SELECT IMEI, '" +
        Resumen(clavePendiente) + "', DISPOSITIVO_CONTROL_ASIST_ID FROM DISPOSITIVOS_CONTROL_ASIST "
        "WHERE IMEI = '490154203237599'");
    struct Limpia {
        ~Limpia() {
            for (const char* t : {"DISPOSITIVOS_CONTROL_ASIST", "CLAVES_DISPOSITIVOS_ASIST"})
                Sql(std::string("DELETE FROM ") + t + " WHERE IMEI = '490154203237599'");
        }
    } limpia;
    auto copia = [](const std::vector<std::string>& h) {
        return PostCon("/ControlAsistencia/SincronizaEmpLectorBiom", "&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + kImei, h);
    };
    const struct {
        const char* caso;
        std::vector<std::string> cabeceras;
        std::string mensaje;
    } casos[] = {
        {"no key", {}, kNoIdentificado},
        {"a wrong key", {"Authorization: Bearer " + std::string(64, 'f')}, kNoIdentificado},
        {"another device's key", {"Authorization: Bearer " + clavePendiente}, kNoIdentificado},
        {"the key in the query's place", {"Authorization: bearer " + kClaveKioscoDemo + "x"}, kNoIdentificado},
    };
    const int conexiones = sim->ConnectionsAccepted();
    for (const auto& c : casos) {
        HttpAnswer a = copia(c.cabeceras);
        EXPECT_EQ(a.status, 400) << c.caso << " " << a.body;
        EXPECT_EQ(Mensaje(a), c.mensaje) << c.caso;
    }
    EXPECT_EQ(sim->ConnectionsAccepted(), conexiones);  // no reader was asked
    // The right key, its scheme's name in any case: the copy starts, and reaches the reader.
    HttpAnswer a = copia({"Authorization: bEARER " + kClaveKioscoDemo});
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_TRUE(server->WaitUntil([&] { return sim->ConnectionsAccepted() > conexiones; }, 20s));
    EXPECT_TRUE(sim->WaitForNoConnections(30s));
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
        return PostCon("/ControlAsistencia/SincronizaEmpLectorBiom", "&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + kImei,
                       {kBearer});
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
        return PostCon("/ControlAsistencia/SincronizaEmpLectorBiom", "&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + kImei,
                       {kBearer})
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
    EXPECT_EQ(Mensaje(desconocido), kNoIdentificado);
    const int registros = sim->RegEventsReceived();
    EnCurso sinDispositivo([&] { return registra(""); });
    ASSERT_TRUE(sim->WaitForRegEvents(registros + 1, 20s));
    EXPECT_TRUE(sim->Identify("7"));
    HttpAnswer a = sinDispositivo.Toma();
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Empleado(a), "1001");
    // The setting is this instance's: the suite's own still refuses it.
    HttpAnswer b = RegistraPorLector("S", "", {});
    EXPECT_EQ(b.status, 400);
    EXPECT_EQ(Mensaje(b).rfind("Indica el IMEI del dispositivo", 0), 0u) << b.body;
}

TEST_F(LimitesAsistencia, DosInstanciasSobreLaMismaBaseYUnaIdentificacionGuardanUnaFila) {
    // Two instances on the company database, as behind the front: a registration of the
    // kiosk waits at the reader on each (two entries, or an entry and an exit: a double
    // tap of two kinds), one identification; their settings name the reader alike, or by
    // two of its addresses.
    brl::biometric::ReaderSimulator dosDirecciones(0, 0, {"127.0.0.1", "127.0.0.2"});
    const struct {
        const char* caso;
        brl::biometric::ReaderSimulator* lector;
        const char* direcciones[2];
        const char* tipos[2];
        const char* fecha;
    } casos[] = {
        {"one address", sim, {"127.0.0.1", "127.0.0.1"}, {"E", "E"}, "2026-03-06"},  // a Friday
        {"two addresses", &dosDirecciones, {"127.0.0.1", "127.0.0.2"}, {"E", "S"}, "2026-03-10"},  // a Tuesday
    };
    // Claims of another reader: one of two days ago goes with the next claim, a recent one stays.
    auto tomas = [&](const std::string& condicion) {
        return Sql("SELECT COUNT(*) FROM IDENTIFICACIONES_TOMADAS WHERE " + condicion);
    };
    for (const char* fila : {"'vieja', 7, DATEADD(-2 DAY TO CURRENT_TIMESTAMP)", "'reciente', 7, CURRENT_TIMESTAMP"})
        Sql(std::string("INSERT INTO IDENTIFICACIONES_TOMADAS (LECTOR, IDENTIFICACION, NUMERO_REGISTRO, FECHA_TOMA) "
                        "VALUES ('10.0.0.9:4370', ") + fila + ")");
    for (const auto& c : casos) {
        brl::biometric::ReaderSimulator& lector = *c.lector;
        OtraInstancia una("", c.direcciones[0], &lector), otra("", c.direcciones[1], &lector);
        OlvindraServer* instancias[] = {una.server.get(), otra.server.get()};
        auto espera = [&](int i) {
            return instancias[i]->Request("POST",
                                          std::string("/ControlAsistencia/RegistrarAsistencia?Empresa=DEMO&Conexion=Demo"
                                                      "&TIPO_AUNTENTICACION=B&NOMBRE_DISPOSITIVO=Lector%20Entrada"
                                                      "&TIPO_REGISTRO=") + c.tipos[i] + "&IMEI=" + kImei,
                                          {kBearer});
        };
        Reloj(std::string(c.fecha) + " 08:50:00");
        lector.AddUser({"7", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "", "1001", 0, true});
        const std::string dia = "CAST(FECHA_HORA_REGISTRO AS DATE) = '" + std::string(c.fecha) + "'";
        ASSERT_EQ(Registros(dia), 0) << c.caso;
        // The reader as it names itself, whatever address reaches it.
        const std::string nombre = "'SN " + lector.SerialNumber() + "'";
        const std::string deJuana = tomas("LECTOR = " + nombre + " AND NUMERO_REGISTRO = 7");

        const int registros = lector.RegEventsReceived();
        EnCurso primera([&] { return espera(0); });
        ASSERT_TRUE(lector.WaitForRegEvents(registros + 1, 20s)) << c.caso;
        EnCurso segunda([&] { return espera(1); });
        ASSERT_TRUE(lector.WaitForRegEvents(registros + 2, 20s)) << c.caso;
        EXPECT_TRUE(lector.Identify("7"));
        // Whichever claims Juana's identification first takes it: an entry registers her and
        // keeps the claim; an exit is refused for want of an entry and lets the claim go, so
        // that the other, when its claim comes after that, takes it in turn. A claim refused
        // meanwhile waits on, until somebody the reader does not know ends it. At most one
        // of them registers her.
        const std::string tomada = " tomada por otro registro; la espera sigue.";
        EnCurso* esperas[] = {&primera, &segunda};
        auto rechazada = [&](int i) { return instancias[i]->ReadServerLog().find(tomada) != std::string::npos; };
        ASSERT_TRUE(server->WaitUntil([&] {
            return (primera.lista || rechazada(0)) && (segunda.lista || rechazada(1));
        }, 20s)) << c.caso;
        for (int i = 0; i < 2; ++i) {
            if (rechazada(i)) {
                EXPECT_FALSE(esperas[i]->lista) << c.caso << " " << c.tipos[i];
            }
        }
        if (!primera.lista || !segunda.lista) {
            EXPECT_TRUE(lector.Identify("424242")) << c.caso;
        }
        int registradas = 0;
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(std::string(c.caso) + ", " + c.tipos[i]);
            HttpAnswer a = esperas[i]->Toma();
            if (a.status == 200) {
                ++registradas;
                EXPECT_EQ(std::string(c.tipos[i]), "E");
                EXPECT_EQ(Empleado(a), "1001");
                continue;
            }
            EXPECT_EQ(a.status, 400) << a.body;
            if (Mensaje(a) == kSinIdentificar) {
                EXPECT_TRUE(rechazada(i));
                SinDatosDeJuana(a);
            } else {
                EXPECT_EQ(std::string(c.tipos[i]), "S");
                EXPECT_EQ(Mensaje(a), "El empleado Juana G\xC3\xB3mez Mart\xC3\xADnez no ha registrado entrada.");
            }
        }
        // Two entries: the first claim registers her, the second is refused.
        if (std::string(c.tipos[1]) == "E") {
            EXPECT_EQ(registradas, 1) << c.caso;
        }
        EXPECT_LE(registradas, 1) << c.caso;
        EXPECT_EQ(Registros(dia), registradas) << c.caso;
        // The entry's claim of Juana's identification is kept (an exit's goes with its refusal).
        EXPECT_EQ(tomas("LECTOR = " + nombre + " AND NUMERO_REGISTRO = 7"), std::to_string(std::stoi(deJuana) + registradas))
            << c.caso;
    }
    // The old claim went with the first entry's, the recent one stayed.
    EXPECT_EQ(tomas("IDENTIFICACION = 'vieja'"), "0");
    EXPECT_EQ(tomas("IDENTIFICACION = 'reciente'"), "1");
    Sql("DELETE FROM IDENTIFICACIONES_TOMADAS WHERE LECTOR = '10.0.0.9:4370'");
}

TEST_F(LimitesAsistencia, UnaClaveEquivocadaNoPausaAlKioscoYSoloSePausaLoQueSeAdivina) {
    // The bounds of a sign-in (10 failures from one address, a pause of 900 s). The kiosk
    // at 127.0.0.21 and a neighbour behind the same address (an office's NAT); another
    // client at .22.
    OtraInstancia instancia;
    const int puerto = instancia.server->Port();
    OlvindraServer* server = instancia.server.get();
    auto desde = [puerto](const std::string& origen, const std::string& ruta, const std::string& campos,
                          const std::vector<std::string>& h) {
        return PeticionDesde(origen, puerto, "POST", ruta + "?Empresa=DEMO&Conexion=Demo" + campos, h);
    };
    auto valida = [&](const std::string& origen, const std::string& imei, const std::vector<std::string>& h) {
        HttpAnswer a = desde(origen, "/ControlAsistencia/ValidaDispositivo", "&IMEI=" + imei, h);
        return std::to_string(a.status) + " " + (a.status == 200 ? a.body : Mensaje(a));
    };
    const std::vector<std::string> sinClave, claveMala{"Authorization: Bearer " + std::string(64, '9')};
    const std::string autorizado = "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}";
    Reloj("2026-03-11 08:50:00");  // a Wednesday
    sim->AddUser({"7", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "", "1001", 0, true});
    sim->AddUser({"2", "Pedro Rodr\xC3\xADguez L\xC3\xB3pez", "", "1000", 0, true});
    // IMEIs cannot be told apart from outside: the kiosk's is answered as one that does not exist.
    EXPECT_EQ(valida("127.0.0.21", kImei, sinClave), valida("127.0.0.21", "356938035643810", sinClave));
    EXPECT_EQ(valida("127.0.0.21", kImei, sinClave), "400 " + kNoIdentificado);
    // 20 wrong keys from the kiosk's own address, over the routes that prove a device:
    // each refused at once, none counted.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(valida("127.0.0.21", kImei, claveMala), "400 " + kNoIdentificado) << i;
    for (int i = 0; i < 4; ++i) {
        HttpAnswer a = desde("127.0.0.21", "/ControlAsistencia/RegistrarAsistencia",
                             "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + kImei,
                             claveMala);
        EXPECT_EQ(Mensaje(a), kNoIdentificado) << i;
        HttpAnswer s = desde("127.0.0.21", "/ControlAsistencia/SincronizaEmpLectorBiom",
                             "&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + kImei, claveMala);
        EXPECT_EQ(Mensaje(s), kNoIdentificado) << i;
    }
    // Then the kiosk's key: its status, and its wait served.
    EXPECT_EQ(valida("127.0.0.21", kImei, {kBearer}), autorizado);
    EXPECT_EQ(EsperaServida(puerto, "127.0.0.21", kImei, kClaveKioscoDemo, "7"), "200 1001");
    // A registration of a device the company has tells IMEIs apart: counted, and the
    // tenth pauses that address's registrations.
    for (int i = 0; i < 10; ++i) {
        HttpAnswer d = desde("127.0.0.21", "/ControlAsistencia/RegistrarDispositivo", "&NOMBRE_DISPOSITIVO=Otro&IMEI=" + kImei, {});
        EXPECT_EQ(Mensaje(d), kDuplicado) << i;
    }
    EXPECT_TRUE(server->WaitForLogLines(
        ": Se excedieron los 10 intentos fallidos de identificaci\xF3n de dispositivo de la empresa DEMO de la conexi\xF3n "
        "Demo en /ControlAsistencia/RegistrarDispositivo desde 127.0.0.21: sus comprobaciones desde esa direcci\xF3n "
        "se rechazan durante 900 segundos.",
        1));
    HttpAnswer r = desde("127.0.0.21", "/ControlAsistencia/RegistrarDispositivo",
                         "&IMEI=867530900000001&NOMBRE_DISPOSITIVO=Intruso", {});
    EXPECT_EQ(Mensaje(r), kExcedido);
    EXPECT_EQ(Filas("IMEI = '867530900000001'"), "0");
    // The pause refuses no request that shows the kiosk's key.
    EXPECT_EQ(valida("127.0.0.21", kImei, {kBearer}), autorizado);
    EXPECT_EQ(EsperaServida(puerto, "127.0.0.21", kImei, kClaveKioscoDemo, "2"), "200 1000");
    // Another address is not paused.
    HttpAnswer d = desde("127.0.0.22", "/ControlAsistencia/RegistrarDispositivo", "&NOMBRE_DISPOSITIVO=Otro&IMEI=" + kImei, {});
    EXPECT_EQ(Mensaje(d), kDuplicado);
}

TEST_F(LimitesAsistencia, UnDespliegueQueLoPermiteAtiendeAlDispositivoPorSuImei) {
    // An older kiosk that sends no key, allowed by the deployment: its IMEI alone waits
    // at the reader and tells its status; a key it sends is checked, and a header of the
    // employee's scheme is no key.
    OtraInstancia instancia("DispositivoSinClave=1\n");
    OlvindraServer& otro = *instancia.server;
    auto pide = [&](const std::string& ruta, const std::string& campos, const std::vector<std::string>& h) {
        return otro.Request("POST", ruta + "?Empresa=DEMO&Conexion=Demo" + campos, h);
    };
    auto valida = [&](const std::string& imei, const std::vector<std::string>& h) {
        HttpAnswer a = pide("/ControlAsistencia/ValidaDispositivo", "&IMEI=" + imei, h);
        return std::to_string(a.status) + " " + (a.status == 200 ? a.body : Mensaje(a));
    };
    EXPECT_EQ(valida(kImei, {}), "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    EXPECT_EQ(valida(kImei, {"Authorization: Basic " + brl::test::Base64("1001:1234")}),
              "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    EXPECT_EQ(valida("990000862471854", {}), "200 {\"ESTATUS_DISPOSITIVO\":\"N\"}");
    EXPECT_EQ(valida(kImei, {"Authorization: Bearer " + std::string(64, '8')}), "400 " + kNoIdentificado);
    Reloj("2026-03-09 08:50:00");  // a Monday
    sim->AddUser({"7", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "", "1001", 0, true});
    const int registros = sim->RegEventsReceived();
    EnCurso porImei([&] {
        return pide("/ControlAsistencia/RegistrarAsistencia",
                    "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + kImei, {});
    });
    ASSERT_TRUE(sim->WaitForRegEvents(registros + 1, 20s));
    EXPECT_TRUE(sim->Identify("7"));
    HttpAnswer a = porImei.Toma();
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Empleado(a), "1001");
    // An IMEI alone the company has not authorised is a guess, counted per address over
    // both routes (the bounds of a sign-in): the tenth pauses that address only.
    const int puerto = otro.Port();
    auto desde = [puerto](const std::string& origen, const std::string& ruta, const std::string& campos) {
        return PeticionDesde(origen, puerto, "POST", ruta + "?Empresa=DEMO&Conexion=Demo" + campos);
    };
    for (int i = 0; i < 5; ++i) {
        const std::string imei = "99000086247190" + std::to_string(i);
        EXPECT_EQ(desde("127.0.0.31", "/ControlAsistencia/ValidaDispositivo", "&IMEI=" + imei).body,
                  "{\"ESTATUS_DISPOSITIVO\":\"N\"}")
            << i;
        HttpAnswer b = desde("127.0.0.31", "/ControlAsistencia/RegistrarAsistencia",
                             "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + imei);
        EXPECT_EQ(Mensaje(b).rfind("El dispositivo no est\xC3\xA1 registrado en la empresa", 0), 0u) << i << " " << b.body;
    }
    EXPECT_EQ(Mensaje(desde("127.0.0.31", "/ControlAsistencia/ValidaDispositivo", "&IMEI=" + kImei)), kExcedido);
    // That pause refuses no request that shows the kiosk's key.
    EXPECT_EQ(PeticionDesde("127.0.0.31", puerto, "POST",
                            "/ControlAsistencia/ValidaDispositivo?Empresa=DEMO&Conexion=Demo&IMEI=" + kImei, {kBearer})
                  .body,
              "{\"ESTATUS_DISPOSITIVO\":\"A\"}");
    EXPECT_EQ(desde("127.0.0.32", "/ControlAsistencia/ValidaDispositivo", "&IMEI=" + kImei).body,
              "{\"ESTATUS_DISPOSITIVO\":\"A\"}");
    // The setting is this instance's: the suite's own refuses the IMEI alone.
    EXPECT_EQ(Mensaje(PostCon("/ControlAsistencia/ValidaDispositivo", "&IMEI=" + kImei, {})), kNoIdentificado);
}

TEST_F(LimitesAsistencia, ElAdministradorDaUnaClaveNuevaYLaAnteriorDejaDeServir) {
    // A kiosk registered before the keys: its row has none.
    Sql("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
        "VALUES (-1, 'Kiosco antiguo', '352099001761481', 'A')");
    const auto nueva = ClaveDelAdministrador;
    auto valida = [](const std::string& clave) {
        HttpAnswer a = PostCon("/ControlAsistencia/ValidaDispositivo", "&IMEI=352099001761481",
                               {"Authorization: Bearer " + clave});
        return std::to_string(a.status) + " " + (a.status == 200 ? a.body : Mensaje(a));
    };
    std::string salida, errores;
    ASSERT_EQ(nueva({"Demo", "DEMO", "352099001761481"}, &salida, &errores), 0) << errores;
    ASSERT_EQ(salida.size(), 65u) << salida;
    const std::string primera = salida.substr(0, 64);
    EXPECT_EQ(valida(primera), "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    ASSERT_EQ(nueva({"Demo", "DEMO", "352099001761481"}, &salida, &errores), 0) << errores;
    const std::string segunda = salida.substr(0, 64);
    EXPECT_NE(segunda, primera);
    EXPECT_EQ(valida(primera), "400 " + kNoIdentificado);
    EXPECT_EQ(valida(segunda), "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '352099001761481'"), "1");
    EXPECT_EQ(Sql("SELECT RESUMEN_CLAVE FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '352099001761481'"), Resumen(segunda));
    // Logged without the key.
    const std::string log = server->ReadServerLog();
    EXPECT_NE(log.find("Se emiti\xF3 una clave nueva del dispositivo 352099001761481 de la empresa DEMO de la conexi\xF3n "
                       "Demo: la anterior ya no se acepta."),
              std::string::npos);
    EXPECT_EQ(log.find(segunda), std::string::npos);
    // A device the company does not have, a company the connection does not have, a
    // command cut short: nothing on standard output, the reason on standard error.
    EXPECT_EQ(nueva({"Demo", "DEMO", "990000000000077"}, &salida, &errores), 1);
    EXPECT_EQ(salida, "");
    EXPECT_NE(errores.find("El dispositivo 990000000000077 no est\xC3\xA1 registrado en la empresa."), std::string::npos)
        << errores;
    EXPECT_EQ(nueva({"Demo", "NOHAY", "352099001761481"}, &salida, &errores), 1);
    EXPECT_EQ(salida, "");
    EXPECT_NE(errores.find("La empresa seleccionada no existe"), std::string::npos) << errores;
    EXPECT_EQ(nueva({"Demo", "DEMO"}, &salida, &errores), 2);
    EXPECT_EQ(salida, "");
    EXPECT_EQ(nueva({"Demo", "DEMO", "352099001761481", "Kiosco", "de más"}, &salida, &errores), 2);
    EXPECT_EQ(Sql("SELECT RESUMEN_CLAVE FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '352099001761481'"), Resumen(segunda));
}

TEST_F(LimitesAsistencia, ElAdministradorDaDeAltaAlKioscoConElNombreQueElige) {
    struct Limpia {
        ~Limpia() {
            for (const char* t : {"DISPOSITIVOS_CONTROL_ASIST", "CLAVES_DISPOSITIVOS_ASIST"})
                Sql(std::string("DELETE FROM ") + t + " WHERE IMEI STARTING WITH '99000000000008'");
        }
    } limpia;
    auto valida = [](const std::string& imei, const std::string& clave) {
        HttpAnswer a = PostCon("/ControlAsistencia/ValidaDispositivo", "&IMEI=" + imei, {"Authorization: Bearer " + clave});
        return std::to_string(a.status) + " " + (a.status == 200 ? a.body : Mensaje(a));
    };
    auto fila = [](const std::string& imei) {
        return Sql("SELECT NOMBRE || ' ' || ESTATUS FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '" + imei + "'");
    };
    std::string salida, errores;
    // An IMEI without a row: made, authorised, with the name given.
    ASSERT_EQ(ClaveDelAdministrador({"Demo", "DEMO", " 990000000000081 ", " Kiosco del patio "}, &salida, &errores), 0)
        << errores;
    ASSERT_EQ(salida.size(), 65u) << salida;
    const std::string patio = salida.substr(0, 64);
    EXPECT_EQ(fila("990000000000081"), "Kiosco del patio A");
    EXPECT_EQ(valida("990000000000081", patio), "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    EXPECT_TRUE(server->WaitForLogLines(": Se emiti\xF3 una clave nueva del dispositivo 990000000000081 de la empresa DEMO "
                                        "de la conexi\xF3n Demo, dado de alta, autorizado con el nombre \"Kiosco del "
                                        "patio\".\r\n",
                                        1));
    // A name that reads as an authorised device's: refused, nothing changed.
    EXPECT_EQ(ClaveDelAdministrador({"Demo", "DEMO", "990000000000082", "KIOSCO  del patio"}, &salida, &errores), 1);
    EXPECT_EQ(salida, "");
    EXPECT_NE(errores.find("El nombre \"KIOSCO  del patio\" es del dispositivo autorizado 990000000000081 de la empresa"),
              std::string::npos)
        << errores;
    EXPECT_EQ(fila("990000000000082"), "");
    // Rows nobody authorised that hold the name, pending or refused, and a pending row of
    // the kiosk's IMEI under a stranger's name: the kiosk takes its row and the name.
    for (const char* f : {"'kiosco de la bodega', '990000000000083', 'P'", "'Kiosco  de la Bodega', '990000000000084', 'N'",
                          "'Caja', '990000000000085', 'P'"})
        Sql(std::string("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
                        "VALUES (-1, ") + f + ")");
    const std::string id = Sql("SELECT DISPOSITIVO_CONTROL_ASIST_ID FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '990000000000085'");
    ASSERT_EQ(ClaveDelAdministrador({"Demo", "DEMO", "990000000000085", "Kiosco de la bodega"}, &salida, &errores), 0)
        << errores;
    const std::string bodega = salida.substr(0, 64);
    EXPECT_NE(errores.find("se quit\xC3\xB3 el dispositivo no autorizado 990000000000083 \"kiosco de la bodega\""),
              std::string::npos)
        << errores;
    EXPECT_NE(errores.find("990000000000084 \"Kiosco  de la Bodega\""), std::string::npos) << errores;
    EXPECT_EQ(Filas("IMEI IN ('990000000000083', '990000000000084')"), "0");
    EXPECT_EQ(fila("990000000000085"), "Kiosco de la bodega A");
    EXPECT_EQ(Sql("SELECT DISPOSITIVO_CONTROL_ASIST_ID FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '990000000000085'"), id);
    EXPECT_EQ(valida("990000000000085", bodega), "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    // A name or an IMEI that would not read as it is, an empty one.
    const std::string ilegible = "contiene caracteres de control o espacios que no son el espacio com\xC3\xBAn.";
    const struct {
        std::vector<std::string> args;
        std::string motivo;
    } malos[] = {
        {{"990000000000086", "Kiosco\xC2\xA0norte"}, "El nombre del dispositivo " + ilegible},
        {{"990000000000086", "Kiosco\tnorte"}, "El nombre del dispositivo " + ilegible},
        {{"990000000000086", "Kiosco\xE2\x80\x8B"}, "El nombre del dispositivo " + ilegible},
        {{"990000000000086", "  "}, "El nombre del dispositivo est\xC3\xA1 vac\xC3\xADo."},
        {{"99000000000008\xC2\xA0" "6", "Kiosco norte"}, "El IMEI del dispositivo " + ilegible},
        {{"", "Kiosco norte"}, "El IMEI del dispositivo est\xC3\xA1 vac\xC3\xADo."},
    };
    for (const auto& m : malos) {
        std::vector<std::string> a = {"Demo", "DEMO"};
        a.insert(a.end(), m.args.begin(), m.args.end());
        EXPECT_EQ(ClaveDelAdministrador(a, &salida, &errores), 1) << m.motivo;
        EXPECT_NE(errores.find(m.motivo), std::string::npos) << errores;
    }
    EXPECT_EQ(Filas("IMEI STARTING WITH '99000000000008' AND NOMBRE STARTING WITH 'Kiosco n'"), "0");
}

TEST_F(LimitesAsistencia, UnaBaseSinLaTablaDeClavesRespondeLaCompatibilidadYNombraElScript) {
    // A company database made before the keys, and one whose table of keys is an earlier
    // version's: keys not bound to a row, given to whoever registered, some voided.
    const struct {
        const char* empresa;
        std::vector<std::string> cambios;
    } casos[] = {
        {"SINCLAVES", {"DROP TRIGGER DISPOSITIVOS_CA_CLAVES", "DROP TABLE CLAVES_DISPOSITIVOS_ASIST"}},
        {"CLAVESVIEJAS",
         {"DROP TRIGGER DISPOSITIVOS_CA_CLAVES",
          "ALTER TABLE CLAVES_DISPOSITIVOS_ASIST DROP DISPOSITIVO_ID, ADD CLAVE_ANULADA SMALLINT DEFAULT 0 NOT NULL",
          "UPDATE CLAVES_DISPOSITIVOS_ASIST SET DIRECCION_REGISTRO = '198.51.100.3' WHERE RESUMEN_CLAVE IS NOT NULL",
          "ALTER TABLE CLAVES_DISPOSITIVOS_ASIST ALTER RESUMEN_CLAVE SET NOT NULL"}},
    };
    int lineas = 0;
    for (const auto& c : casos) {
        const auto base = dbs->CompanyCopy(c.empresa);
        brl::test::ListCompany(dbs->Config(), c.empresa);
        for (const auto& cambio : c.cambios) brl::test::SqlValue(base, cambio);
        auto pide = [&c](const std::string& ruta, const std::string& campos, const std::vector<std::string>& h = {kBearer}) {
            return server->Request("POST", ruta + "?Empresa=" + c.empresa + "&Conexion=Demo" + campos, h);
        };
        const std::string compatibilidad = "Problema de compatibilidad en el servidor.";
        HttpAnswer r = pide("/ControlAsistencia/RegistrarDispositivo", "&IMEI=867530900000009&NOMBRE_DISPOSITIVO=Nuevo", {});
        EXPECT_EQ(r.status, 400) << c.empresa;
        EXPECT_EQ(Mensaje(r), compatibilidad) << c.empresa;
        EXPECT_EQ(brl::test::SqlValue(base, "SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '867530900000009'"),
                  "0")
            << c.empresa;
        HttpAnswer v = pide("/ControlAsistencia/ValidaDispositivo", "&IMEI=" + kImei);
        EXPECT_EQ(v.status, 400) << c.empresa;
        EXPECT_EQ(Mensaje(v), compatibilidad) << c.empresa;
        HttpAnswer b = pide("/ControlAsistencia/RegistrarAsistencia",
                            "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + kImei);
        EXPECT_EQ(b.status, 440) << c.empresa;
        EXPECT_EQ(Mensaje(b), compatibilidad) << c.empresa;
        lineas += 3;
        EXPECT_TRUE(server->WaitForLogLines(
            ": La base de datos de la empresa no tiene la tabla CLAVES_DISPOSITIVOS_ASIST o le faltan columnas suyas; "
            "ejecute olvindra --upgrade-databases. Base de datos: ",
            lineas))
            << c.empresa;
        // The script makes what is missing and leaves what is there.
        for (int i = 0; i < 2; ++i)
            brl::test::RunIsqlScript(base, brl::test::SourceDir() / "db" / "company" / "99-claves-dispositivos.sql");
        HttpAnswer n = pide("/ControlAsistencia/RegistrarDispositivo", "&IMEI=867530900000009&NOMBRE_DISPOSITIVO=Nuevo", {});
        EXPECT_EQ(n.status, 200) << c.empresa << " " << n.body;
        EXPECT_EQ(n.body, "{}") << c.empresa;
        EXPECT_EQ(brl::test::SqlValue(base, "SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = "
                                            "'867530900000009' AND RESUMEN_CLAVE IS NULL"),
                  "1")
            << c.empresa;
        // A key of before serves no more: the administrator gives the kiosk its key again.
        EXPECT_EQ(Mensaje(pide("/ControlAsistencia/ValidaDispositivo", "&IMEI=" + kImei)), kNoIdentificado) << c.empresa;
        std::string salida, errores;
        ASSERT_EQ(ClaveDelAdministrador({"Demo", c.empresa, kImei}, &salida, &errores), 0) << c.empresa << errores;
        EXPECT_EQ(pide("/ControlAsistencia/ValidaDispositivo", "&IMEI=" + kImei,
                       {"Authorization: Bearer " + salida.substr(0, 64)})
                      .body,
                  "{\"ESTATUS_DISPOSITIVO\":\"A\"}")
            << c.empresa;
    }
}

TEST_F(LimitesAsistencia, SoloLaClaveDelAdministradorSirveAlKioscoHaganLoQueHaganLosExtranos) {
    // The kiosk the administrator stands at, and strangers who reach the server first,
    // in five orders of events over two instances with the default bounds (10 guesses
    // and 3 new devices per address). Each ends with the back office authorising by SQL
    // the rows they made, and waits at the reader: no key of a RegistrarDispositivo
    // answer serves, nor one of a row the back office deleted; the key the
    // administrator's command gives the kiosk serves Pedro, one row.
    sim->AddUser({"2", "Pedro Rodr\xC3\xADguez L\xC3\xB3pez", "", "1000", 0, true});
    OtraInstancia una, otra;
    const int puertos[] = {una.server->Port(), otra.server->Port()};
    struct Limpia {
        ~Limpia() {
            for (const char* t : {"DISPOSITIVOS_CONTROL_ASIST", "CLAVES_DISPOSITIVOS_ASIST"})
                Sql(std::string("DELETE FROM ") + t + " WHERE IMEI STARTING WITH '8675309000003'");
        }
    } limpia;
    enum class Orden { ImeiPrimero, NombrePrimero, BorradaYAgregada, Pausa, DosInstancias };
    const struct {
        const char* caso;
        Orden orden;
        const char* fecha;
    } casos[] = {
        {"a stranger registers the kiosk's IMEI first", Orden::ImeiPrimero, "2026-03-17"},  // a Tuesday
        {"a stranger registers the kiosk's name first, under another IMEI", Orden::NombrePrimero, "2026-03-18"},
        {"registered, the row deleted and added again by the back office", Orden::BorradaYAgregada, "2026-03-19"},
        {"a neighbour pauses the kiosk's address before it registers", Orden::Pausa, "2026-03-20"},
        {"a stranger and the kiosk at once on two instances", Orden::DosInstancias, "2026-03-23"},  // a Monday
    };
    std::vector<std::string> claves;
    int n = 0;
    for (const auto& c : casos) {
        ++n;
        const std::string imei = "86753090000030" + std::to_string(n), otroImei = "86753090000031" + std::to_string(n);
        const std::string nombre = "Tableta caja " + std::to_string(n);
        const std::string extrano = "127.0.0.8" + std::to_string(n), kiosco = "127.0.0.9" + std::to_string(n);
        auto registra = [&](int instancia, const std::string& origen, const std::string& i, const std::string& nom) {
            return PeticionDesde(origen, puertos[instancia], "POST",
                                 "/ControlAsistencia/RegistrarDispositivo?Empresa=DEMO&Conexion=Demo&IMEI=" + i +
                                     "&NOMBRE_DISPOSITIVO=" + brl::test::UrlEncode(nom));
        };
        std::vector<HttpAnswer> registros;  // every RegistrarDispositivo answer of the case
        std::vector<std::string> noSirven;  // keys that must serve nobody
        std::string autoriza = "UPDATE DISPOSITIVOS_CONTROL_ASIST SET ESTATUS = 'A' WHERE IMEI IN ('" + imei + "', '" +
                               otroImei + "')";
        switch (c.orden) {
            case Orden::ImeiPrimero:
                registros.push_back(registra(0, extrano, imei, "Caja del extra\xC3\xB1o"));
                registros.push_back(registra(0, kiosco, imei, nombre));
                EXPECT_EQ(Mensaje(registros.back()), kDuplicado) << c.caso;
                break;
            case Orden::NombrePrimero:
                registros.push_back(registra(0, extrano, otroImei, nombre));
                registros.push_back(registra(0, kiosco, imei, "tableta  CAJA " + std::to_string(n)));
                EXPECT_EQ(Mensaje(registros.back()), kDuplicado) << c.caso;
                break;
            case Orden::BorradaYAgregada: {
                registros.push_back(registra(0, extrano, imei, nombre));
                // The administrator gave that row a key; the back office then deletes the
                // row and adds the device again, authorised.
                std::string salida, errores;
                ASSERT_EQ(ClaveDelAdministrador({"Demo", "DEMO", imei, nombre}, &salida, &errores), 0) << errores;
                noSirven.push_back(salida.substr(0, 64));
                EXPECT_EQ(PeticionDesde(kiosco, puertos[0], "POST",
                                        "/ControlAsistencia/ValidaDispositivo?Empresa=DEMO&Conexion=Demo&IMEI=" + imei,
                                        {"Authorization: Bearer " + noSirven.back()})
                              .body,
                          "{\"ESTATUS_DISPOSITIVO\":\"A\"}");
                Sql("DELETE FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '" + imei + "'");
                autoriza = "INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
                           "VALUES (-1, '" + nombre + "', '" + imei + "', 'A')";
                break;
            }
            case Orden::Pausa:
                // A neighbour behind the kiosk's address registers its IMEI, then guesses
                // until that address is paused: the kiosk's own registration is refused.
                registros.push_back(registra(0, kiosco, imei, "Caja vecina"));
                for (int i = 0; i < 10; ++i) EXPECT_EQ(Mensaje(registra(0, kiosco, imei, "Caja vecina")), kDuplicado) << i;
                registros.push_back(registra(0, kiosco, imei, nombre));
                EXPECT_EQ(Mensaje(registros.back()), kExcedido) << c.caso;
                break;
            case Orden::DosInstancias: {
                HttpAnswer a, b;
                std::thread t1([&] { a = registra(0, extrano, imei, "Caja del extra\xC3\xB1o"); });
                std::thread t2([&] { b = registra(1, kiosco, imei, nombre); });
                t1.join();
                t2.join();
                EXPECT_EQ((a.status == 200) + (b.status == 200), 1) << a.body << " " << b.body;
                registros = a.status == 200 ? std::vector<HttpAnswer>{a, b} : std::vector<HttpAnswer>{b, a};
                EXPECT_EQ(Mensaje(registros.back()), kDuplicado) << c.caso;
                break;
            }
        }
        // A registration answers what it did, and never a key.
        ASSERT_EQ(registros.front().status, 200) << c.caso << " " << registros.front().body;
        for (const HttpAnswer& r : registros) {
            if (r.status == 200) {
                EXPECT_EQ(r.body, "{}") << c.caso;
            }
            const auto j = brl::http::ParseJsonObject(r.body);
            if (j.Find("CLAVE_DISPOSITIVO")) noSirven.push_back(j.GetValue("CLAVE_DISPOSITIVO"));
            EXPECT_EQ(r.body.find("CLAVE_DISPOSITIVO"), std::string::npos) << c.caso;
        }
        // The back office authorises the rows the strangers and the kiosk made.
        Sql(autoriza);
        Reloj(std::string(c.fecha) + " 08:50:00");
        // None of those keys, nor none at all, serves either IMEI on either instance, from
        // either address: refused at once, nobody named, no reader asked.
        const int filas = Registros(), conexiones = sim->ConnectionsAccepted();
        std::vector<std::vector<std::string>> cabeceras = {{}};
        for (const auto& k : noSirven) cabeceras.push_back({"Authorization: Bearer " + k});
        for (int i = 0; i < 2; ++i)
            for (const std::string& origen : {extrano, kiosco})
                for (const std::string& x : {imei, otroImei})
                    for (const auto& h : cabeceras) {
                        // One that reaches the reader instead is ended by somebody it does not know.
                        const int eventos = sim->RegEventsReceived();
                        EnCurso r([&] {
                            return PeticionDesde(origen, puertos[i], "POST",
                                                 "/ControlAsistencia/RegistrarAsistencia?Empresa=DEMO&Conexion=Demo"
                                                 "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20"
                                                 "Entrada&IMEI=" + x,
                                                 h);
                        });
                        bool espero = false;
                        server->WaitUntil([&] { return r.lista || (espero = sim->RegEventsReceived() > eventos); }, 30s);
                        if (espero) sim->Identify("424242");
                        const HttpAnswer a = r.Toma();
                        EXPECT_FALSE(espero) << c.caso << " " << x << " " << (h.empty() ? "no key" : h[0]);
                        EXPECT_EQ(a.status, 400) << c.caso << " " << a.body;
                        EXPECT_EQ(Mensaje(a), kNoIdentificado) << c.caso;
                        EXPECT_EQ(a.body.find("Pedro"), std::string::npos) << c.caso;
                    }
        EXPECT_EQ(sim->ConnectionsAccepted(), conexiones) << c.caso;
        EXPECT_EQ(Registros(), filas) << c.caso;
        // The administrator gives the kiosk its key, under the name he chooses. A name
        // the back office authorised for another device is refused: he refuses that one.
        std::string salida, errores;
        if (c.orden == Orden::NombrePrimero) {
            EXPECT_EQ(ClaveDelAdministrador({"Demo", "DEMO", imei, nombre}, &salida, &errores), 1) << c.caso;
            EXPECT_NE(errores.find("es del dispositivo autorizado " + otroImei), std::string::npos) << errores;
            Sql("UPDATE DISPOSITIVOS_CONTROL_ASIST SET ESTATUS = 'N' WHERE IMEI = '" + otroImei + "'");
        }
        ASSERT_EQ(ClaveDelAdministrador({"Demo", "DEMO", imei, nombre}, &salida, &errores), 0) << c.caso << errores;
        ASSERT_EQ(salida.size(), 65u) << salida;
        const std::string clave = salida.substr(0, 64);
        claves.push_back(clave);
        EXPECT_EQ(Sql("SELECT NOMBRE || ' ' || ESTATUS FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '" + imei + "'"),
                  nombre + " A")
            << c.caso;
        EXPECT_EQ(Filas("NOMBRE = '" + nombre + "'"), "1") << c.caso;
        EXPECT_EQ(EsperaServida(puertos[n % 2], kiosco, imei, clave, "2"), "200 1000") << c.caso;
        EXPECT_EQ(Registros(), filas + 1) << c.caso;
        EXPECT_EQ(Registros("EMPLEADO_ID = 1000 AND CAST(FECHA_HORA_REGISTRO AS DATE) = '" + std::string(c.fecha) + "'"), 1)
            << c.caso;
        for (const auto& k : noSirven) claves.push_back(k);
    }
    // No key in the logs.
    for (auto* s : {una.server.get(), otra.server.get()}) {
        const std::string log = s->ReadServerLog();
        for (const std::string& k : claves) EXPECT_EQ(log.find(k), std::string::npos) << k;
    }
}

TEST_F(LimitesAsistencia, UnaDireccionRegistraPocosDispositivosNuevosAunSobreDosInstancias) {
    // Two instances with the default bound (3 new pending devices per address within a
    // pause); 200 registrations of new IMEIs from one address, half through each, at once.
    OtraInstancia una, otra;
    struct Limpia {
        ~Limpia() {
            for (const char* t : {"DISPOSITIVOS_CONTROL_ASIST", "CLAVES_DISPOSITIVOS_ASIST"})
                Sql(std::string("DELETE FROM ") + t + " WHERE IMEI STARTING WITH '86753090002'");
        }
    } limpia;
    constexpr int kPorInstancia = 100, kTope = 3;
    const int puertos[] = {una.server->Port(), otra.server->Port()};
    auto registra = [&](int instancia, const std::string& origen, int n) {
        char imei[16];
        std::snprintf(imei, sizeof imei, "86753090002%04d", n);
        return PeticionDesde(origen, puertos[instancia], "POST",
                             std::string("/ControlAsistencia/RegistrarDispositivo?Empresa=DEMO&Conexion=Demo&IMEI=") + imei +
                                 "&NOMBRE_DISPOSITIVO=Intruso%20" + imei);
    };
    std::vector<HttpAnswer> r(2 * kPorInstancia);
    std::vector<std::thread> hilos;
    for (int i = 0; i < 2; ++i)
        hilos.emplace_back([&, i] {
            for (int j = 0; j < kPorInstancia; ++j) r[i * kPorInstancia + j] = registra(i, "127.0.0.71", i * kPorInstancia + j);
        });
    for (auto& h : hilos) h.join();
    int guardados = 0;
    for (const auto& a : r) {
        if (a.status == 200) ++guardados;
        else EXPECT_EQ(Mensaje(a), kMaximoDireccion) << a.status << " " << a.body;
    }
    EXPECT_EQ(guardados, kTope);
    EXPECT_EQ(Filas("IMEI STARTING WITH '86753090002'"), std::to_string(kTope));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST WHERE DIRECCION_REGISTRO = '127.0.0.71'"),
              std::to_string(kTope));
    // Another address registers as before; a device the back office authorises gives its
    // address a place back.
    EXPECT_EQ(registra(0, "127.0.0.72", 900).status, 200);
    EXPECT_EQ(Mensaje(registra(1, "127.0.0.71", 901)), kMaximoDireccion);
    Sql("UPDATE DISPOSITIVOS_CONTROL_ASIST SET ESTATUS = 'A' WHERE IMEI IN (SELECT IMEI FROM CLAVES_DISPOSITIVOS_ASIST "
        "WHERE DIRECCION_REGISTRO = '127.0.0.71' ROWS 1)");
    EXPECT_EQ(registra(1, "127.0.0.71", 902).status, 200);
    EXPECT_EQ(Mensaje(registra(0, "127.0.0.71", 903)), kMaximoDireccion);
}

// What the command tells, on its standard error and in the log, holds the values it names
// (its arguments, the rows of the database, the engine's text) as data: each message one
// line, no control byte but its end.
TEST_F(LimitesAsistencia, LosMensajesDelComandoDicenSusValoresComoDatosEnUnaLinea) {
    struct Limpia {
        ~Limpia() {
            for (const char* t : {"DISPOSITIVOS_CONTROL_ASIST", "CLAVES_DISPOSITIVOS_ASIST"})
                Sql(std::string("DELETE FROM ") + t + " WHERE IMEI STARTING WITH '99000000000009'");
        }
    } limpia;
    const auto fila = [](const std::string& nombre, const std::string& imei, const char* estatus) {
        Sql("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) VALUES (-1, " +
            brl::test::SqlLiteral(nombre) + ", " + brl::test::SqlLiteral(imei) + ", '" + estatus + "')");
    };
    const auto unaLinea = [](const std::string& t) {
        EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 1) << t;
        for (std::size_t i = 0; i + 1 < t.size(); ++i)
            EXPECT_TRUE(static_cast<unsigned char>(t[i]) >= 0x20 && t[i] != 0x7F) << i << " " << t;
    };
    const std::string forjada = "\x1b[2K\r26-12-2026: x\x07\n";
    fila("Kiosco sur", "99000000000009" + forjada, "A");
    fila("Kiosco\r norte", "990000000000093", "P");
    fila("Kiosco este", "990000000000092", "P");
    const struct {
        const char* caso;
        std::vector<std::string> args;
        int codigo;
        std::string dice;
    } casos[] = {
        {"an IMEI argument", {"990000000000090" + forjada, "Kiosco oeste"}, 1,
         "no se emiti\xC3\xB3 la clave del dispositivo 990000000000090\\x1B[2K\\r26-12-2026: x\\x07\\n: "},
        {"a name argument", {"990000000000090", "Kiosco\x1b[2K oeste"}, 1, "El nombre del dispositivo contiene"},
        {"the IMEI of an authorised holder", {"990000000000091", "Kiosco sur"}, 1,
         "es del dispositivo autorizado 99000000000009\\x1B[2K\\r26-12-2026: x\\x07\\n de la empresa"},
        {"the name of a holder it removed", {"990000000000094", "Kiosco norte"}, 0,
         "se quit\xC3\xB3 el dispositivo no autorizado 990000000000093 \"Kiosco\\r norte\""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        std::string salida, errores;
        std::vector<std::string> a = {"Demo", "DEMO"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(ClaveDelAdministrador(a, &salida, &errores), c.codigo) << errores;
        unaLinea(errores);
        EXPECT_NE(errores.find(c.dice), std::string::npos) << errores;
    }
    EXPECT_TRUE(server->WaitForLogLines("se quitaron los dispositivos no autorizados con ese nombre: 990000000000093 "
                                        "\"Kiosco\\r norte\".\r\n",
                                        1));
    // The engine's text of a row another transaction holds: three lines of its own, one of
    // the message.
    {
        brl::test::OpenTransaction ocupada(dbs->Company(), "UPDATE DISPOSITIVOS_CONTROL_ASIST SET ESTATUS = ESTATUS "
                                                           "WHERE IMEI = '990000000000092'");
        std::string salida, errores;
        EXPECT_EQ(ClaveDelAdministrador({"Demo", "DEMO", "990000000000092", "Kiosco este"}, &salida, &errores), 1);
        unaLinea(errores);
        EXPECT_NE(errores.find("update conflicts with concurrent update\\n-concurrent transaction number is "), std::string::npos)
            << errores;
    }
}

// The command stores its texts as given or refuses them (exit 1, nothing stored), as the
// routes do: a name or an IMEI with a character the columns' ISO-8859-1 cannot hold never
// becomes '?', not even beside a stranger's pending row that holds the '?' of an earlier
// version. It finds a row as the routes do: one the back office stored with a blank at the
// end of its IMEI is the device of that IMEI, whose key then serves it.
TEST_F(LimitesAsistencia, ElComandoGuardaSusTextosComoLlegaronYEncuentraLaFilaComoLasRutas) {
    struct Limpia {
        ~Limpia() {
            for (const char* t : {"DISPOSITIVOS_CONTROL_ASIST", "CLAVES_DISPOSITIVOS_ASIST"})
                Sql(std::string("DELETE FROM ") + t + " WHERE IMEI STARTING WITH '99000000000010'");
        }
    } limpia;
    Sql("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
        "VALUES (-1, 'Tableta ?', '990000000000109', 'P')");
    const std::string fuera[] = {"Планшет Склад", "Caja \xF0\x9F\x98\x80", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93",
                                 "Caja \xE2\x80\x93 norte", "Tableta \xD0\x96"};
    std::string salida, errores;
    for (const auto& texto : fuera) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(ClaveDelAdministrador({"Demo", "DEMO", "990000000000101", texto}, &salida, &errores), 1);
        EXPECT_EQ(salida, "");
        EXPECT_NE(errores.find("El nombre del dispositivo contiene caracteres que no se pueden guardar."),
                  std::string::npos)
            << errores;
        EXPECT_EQ(ClaveDelAdministrador({"Demo", "DEMO", "99000000000010" + texto, "Kiosco oriente"}, &salida, &errores), 1);
        EXPECT_NE(errores.find("El IMEI del dispositivo contiene caracteres que no se pueden guardar."), std::string::npos)
            << errores;
    }
    EXPECT_EQ(Filas("IMEI STARTING WITH '99000000000010'"), "1");
    EXPECT_EQ(Sql("SELECT NOMBRE || ' ' || ESTATUS FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '990000000000109'"),
              "Tableta ? P");
    // Inside the set: stored as given.
    const std::string nombre = "Kiosco \xC3\xB1 \xC3\xBC \xC2\xBD \xC2\xA9 \xC3\x9F";
    ASSERT_EQ(ClaveDelAdministrador({"Demo", "DEMO", "990000000000102", nombre}, &salida, &errores), 0) << errores;
    EXPECT_EQ(Sql("SELECT NOMBRE FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '990000000000102'"), nombre);
    // A row whose IMEI ends in a blank, without a name and with one.
    Sql("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
        "VALUES (-1, 'Caja poniente', '990000000000103 ', 'A')");
    auto valida = [](const std::string& clave) {
        HttpAnswer a = PostCon("/ControlAsistencia/ValidaDispositivo", "&IMEI=990000000000103",
                               {"Authorization: Bearer " + clave});
        return std::to_string(a.status) + " " + a.body;
    };
    ASSERT_EQ(ClaveDelAdministrador({"Demo", "DEMO", "990000000000103"}, &salida, &errores), 0) << errores;
    EXPECT_EQ(valida(salida.substr(0, 64)), "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    ASSERT_EQ(ClaveDelAdministrador({"Demo", "DEMO", "990000000000103", "Caja poniente norte"}, &salida, &errores), 0)
        << errores;
    EXPECT_EQ(valida(salida.substr(0, 64)), "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    EXPECT_EQ(Filas("IMEI STARTING WITH '990000000000103'"), "1");
    EXPECT_EQ(Sql("SELECT NOMBRE FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI STARTING WITH '990000000000103'"),
              "Caja poniente norte");
}
