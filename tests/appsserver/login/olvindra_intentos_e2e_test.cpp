// Failed password checks of one account through the real olvindra process on the demo's
// data, with IntentosContrasenaFallidos=3 and PausaIntentosContrasenaSegundos=2: every
// route that checks the sign-in password, and the attendance password's registration.
// Each test sends from a loopback address of its own, so that its counts start from
// nothing whatever the tests before it left (they also end with their pauses over, and
// the bound over all addresses, 30, is beyond what one test sends).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <chrono>
#include <thread>

#include "DatosEmpleado.h"
#include "DesdeDireccion.h"
#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "appsserver/rest/simultaneas.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"

using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using namespace std::chrono_literals;

namespace {

constexpr int kIntentos = 3;
constexpr int kPausa = 2;
const std::string kExcedido = "El número de intentos se ha excedido. Intente de nuevo más tarde.";
const std::string kContrasenaInicio = "La contraseña indicada no es válida.";
const std::string kContrasenaAsistencia = "No fue posible autenticar al usuario, la contraseña no es válida.";

// A route that checks a password, the account whose count is tried and another one.
struct Cuenta {
    std::string usuario, contrasena;
};
struct Fila {
    const char* metodo;
    const char* ruta;
    std::string campos;  // the query after Conexion and Empresa
    Cuenta cuenta, otra;
    std::string malaRespuesta;  // the message of a wrong password
    std::string enLog;          // the account as the pause's line names it
};

const Cuenta kJuana{"GOMJ800101AB1", "Demo.2026"}, kPedro{"ROLP750505CD2", "Demo.2026"};
const Cuenta kJuanaAsistencia{"1001", "1234"}, kPedroAsistencia{"1000", "5678"};

Fila Inicio(const char* metodo, const char* ruta, std::string campos = {}) {
    return {metodo,    ruta,           std::move(campos), kJuana, kPedro, kContrasenaInicio,
            "de contraseña o código de verificación del RFC GOMJ800101AB1"};
}
const Fila kAsistencia{"POST",
                       "/ControlAsistencia/RegistrarAsistencia",
                       "&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E",
                       kJuanaAsistencia,
                       kPedroAsistencia,
                       kContrasenaAsistencia,
                       "de contraseña de asistencia del número de empleado 1001"};

// Every route of the Basic password, with inputs that change nothing once it is taken.
const std::vector<Fila>& Filas() {
    static const std::vector<Fila> filas = {
        Inicio("POST", "/LoginUsrExterno/Login", "&Sistema=NO"),
        Inicio("GET", "/ConsultarInfoUsuario"),
        Inicio("GET", "/Nomina/PagosNomina", "&FechaIni=01/01/2026&FechaFin=31/01/2026"),
        Inicio("GET", "/Nomina/Prestamos"),
        Inicio("POST", "/Nomina/EnviaPagosNominaEmail", "&FechaIni=01/01/2000&FechaFin=31/01/2000"),
        Inicio("GET", "/Nomina/InfoDiasVacaciones", "&FechaIni=01/03/2026"),
        Inicio("POST", "/Nomina/SolicitarVacaciones", "&Fecha=02/03/2026&DiasSolicitados=0&Descripcion=x"),
        Inicio("GET", "/Nomina/InfoSolicitudes", "&FechaIni=01/01/2026&FechaFin=31/12/2026"),
        Inicio("DELETE", "/Nomina/EliminarSolicitud", "&SolicitudId=0"),
        Inicio("GET", "/Nomina/GetSolicitudesSubordinados", "&FechaIni=01/01/2026&FechaFin=31/12/2026"),
        Inicio("PUT", "/Nomina/AceptarRechazarVacaciones", "&SolicitudId=0&Accion=Cancelar&AccionJefe=S&Descripcion=x"),
        kAsistencia,
    };
    return filas;
}

std::string Mensaje(const HttpAnswer& a) {
    try {
        return nlohmann::json::parse(a.body).value("message", "");
    } catch (...) {
        return "<" + a.body + ">";
    }
}

class IntentosE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work = new brl::test::TempDir("intentos-e2e");
        dbs = new brl::test::FbDatabases(DemoScripts("company", work->path()), "DEMO");
        for (const auto& f : DemoScripts("config", work->path())) brl::test::RunIsqlScript(dbs->Config(), f);
        brl::test::CambiaDatoEmpleado(dbs->Company(), 1000, "CLAVE_CONTROL_ASISTENCIA", kPedroAsistencia.contrasena);
        brl::test::SqlValue(dbs->Company(),
                            "INSERT INTO CLAVES_EMPLEADOS (CLAVE_EMPLEADO_ID, EMPLEADO_ID, CLAVE_EMPLEADO) VALUES (3, 1001, 'J1001')");
        // A Saturday morning: a registration whose password is taken is refused, and stores nothing.
        brl::test::SqlValue(dbs->Company(), "UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '2026-02-14 09:00:00'");
        drive = new OlvindraDrive();
        DriveConnection demo;
        demo.name = "Demo";
        demo.folder = dbs->Root().string();
        drive->Write({demo});
        const auto ajustes = drive->Folder() / "AjustesDespliegue.conf";
        brl::test::WriteFile(ajustes, brl::test::ReadFile(ajustes) + "IntentosContrasenaFallidos=" +
                                          std::to_string(kIntentos) + "\nPausaIntentosContrasenaSegundos=" +
                                          std::to_string(kPausa) + "\n");
        brl::test::OlvindraOptions opciones;
        opciones.systemDrive = drive->Path();
        server = new OlvindraServer(opciones);
    }
    static void TearDownTestSuite() {
        delete server;
        delete drive;
        delete dbs;
        delete work;
    }

    void SetUp() override { cliente = "127.0.0." + std::to_string(10 + ++pruebas); }

    static HttpAnswer Envia(const Fila& f, const Cuenta& c, const std::string& contrasena) {
        return PeticionDesde(cliente, server->Port(), f.metodo,
                             std::string(f.ruta) + "?Conexion=Demo&Empresa=DEMO" + f.campos,
                             {"Authorization: Basic " + brl::test::Base64(c.usuario + ":" + contrasena)});
    }
    static HttpAnswer Bien(const Fila& f, const Cuenta& c) { return Envia(f, c, c.contrasena); }
    // The right password, sent again until it is taken (the pause over); the answer.
    static HttpAnswer TomadaTrasLaPausa(const Fila& f, const Cuenta& c) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(kPausa + 20);
        HttpAnswer a;
        do {
            a = Bien(f, c);
            if (Mensaje(a) != kExcedido) break;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < fin);
        return a;
    }
    // The pause's line of the server log (ISO-8859-1).
    static std::string LineaPausa(const Fila& f) {
        return brl::os::Utf8ToLatin1("Se excedieron los " + std::to_string(kIntentos) + " intentos fallidos " + f.enLog +
                                     " de la empresa DEMO de la conexión Demo en " + f.ruta + " desde " + cliente +
                                     ": sus comprobaciones desde esa dirección se rechazan durante " +
                                     std::to_string(kPausa) + " segundos.\r\n");
    }

    static int Lineas(const std::string& texto) {
        const std::string log = server->ReadServerLog();
        int n = 0;
        for (std::size_t p = 0; (p = log.find(texto, p)) != std::string::npos; p += texto.size()) ++n;
        return n;
    }

    static inline brl::test::TempDir* work = nullptr;
    static inline brl::test::FbDatabases* dbs = nullptr;
    static inline OlvindraDrive* drive = nullptr;
    static inline OlvindraServer* server = nullptr;
    // The client address of the running test.
    static inline std::string cliente;
    static inline int pruebas = 0;
};

}  // namespace

TEST_F(IntentosE2E, WrongPasswordsUpToTheBoundPauseTheAccountOnEveryRouteThatChecksOne) {
    for (const Fila& f : Filas()) {
        SCOPED_TRACE(f.ruta);
        // What the right passwords get when nothing is counted.
        const HttpAnswer bien = Bien(f, f.cuenta), otra = Bien(f, f.otra);
        ASSERT_NE(bien.status, 0);
        for (const std::string& m : {Mensaje(bien), Mensaje(otra)}) {
            EXPECT_NE(m, kExcedido);
            EXPECT_NE(m, f.malaRespuesta);
        }
        for (int i = 0; i < kIntentos; ++i) {
            const HttpAnswer mala = Envia(f, f.cuenta, f.cuenta.contrasena + std::to_string(i));
            EXPECT_EQ(mala.status, 400);
            EXPECT_EQ(Mensaje(mala), f.malaRespuesta) << i;
        }
        const HttpAnswer rechazada = Bien(f, f.cuenta);
        EXPECT_EQ(rechazada.status, 400);
        EXPECT_EQ(Mensaje(rechazada), kExcedido);
        // Another account at once, then the account itself once the pause is over.
        const HttpAnswer otraDespues = Bien(f, f.otra);
        EXPECT_EQ(otraDespues.status, otra.status);
        EXPECT_EQ(otraDespues.body, otra.body);
        const HttpAnswer tomada = TomadaTrasLaPausa(f, f.cuenta);
        EXPECT_EQ(tomada.status, bien.status);
        EXPECT_EQ(tomada.body, bien.body);
        EXPECT_TRUE(server->WaitForLogLines(LineaPausa(f), 1)) << LineaPausa(f);
    }
    // No password, right or wrong, in any log.
    const std::string log = server->ReadServerLog();
    for (const char* secreto : {"Demo.2026", "1234", "5678"}) EXPECT_EQ(log.find(secreto), std::string::npos) << secreto;
}

TEST_F(IntentosE2E, ARightPasswordClearsTheCount) {
    for (const Fila& f : {Filas().front(), kAsistencia}) {
        SCOPED_TRACE(f.ruta);
        const HttpAnswer bien = Bien(f, f.cuenta);
        for (int vuelta = 0; vuelta < 2; ++vuelta) {
            for (int i = 0; i < kIntentos - 1; ++i)
                EXPECT_EQ(Mensaje(Envia(f, f.cuenta, f.cuenta.contrasena + "x")), f.malaRespuesta);
            const HttpAnswer otra = Bien(f, f.cuenta);
            EXPECT_EQ(otra.status, bien.status) << vuelta;
            EXPECT_EQ(otra.body, bien.body) << vuelta;
        }
    }
}

// One account, whatever the route that checks it and however the account is typed; the
// sign-in password and the attendance password are two accounts.
TEST_F(IntentosE2E, FailuresCountPerAccountAcrossRoutesAndSpellings) {
    const std::vector<Fila>& filas = Filas();
    Fila minusculas = filas[2];
    minusculas.cuenta.usuario = "gomj-800101-ab1";
    Fila otraClave = kAsistencia;
    otraClave.cuenta.usuario = "J1001";  // the employee's second key
    const struct {
        std::vector<Fila> malas;
        Fila rechazada;
        Fila otraContrasena;  // the employee's other password
    } casos[] = {
        {{filas[0], minusculas, filas[3]}, filas[1], kAsistencia},
        {{kAsistencia, otraClave, kAsistencia}, kAsistencia, filas[0]},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.rechazada.ruta);
        for (const Fila& f : c.malas)
            EXPECT_EQ(Mensaje(Envia(f, f.cuenta, "mala")), f.malaRespuesta) << f.ruta << " " << f.cuenta.usuario;
        for (const Fila& f : c.malas) EXPECT_EQ(Mensaje(Bien(f, f.cuenta)), kExcedido) << f.ruta << " " << f.cuenta.usuario;
        EXPECT_EQ(Mensaje(Bien(c.rechazada, c.rechazada.cuenta)), kExcedido);
        const std::string m = Mensaje(Bien(c.otraContrasena, c.otraContrasena.cuenta));
        EXPECT_NE(m, kExcedido);
        EXPECT_NE(m, c.otraContrasena.malaRespuesta);
        EXPECT_NE(Mensaje(TomadaTrasLaPausa(c.rechazada, c.rechazada.cuenta)), kExcedido);
    }
}

// 15 connections at once: the right password sent so is taken every time (a double tap,
// an application's requests together), guesses get no more checks than the bound.
TEST_F(IntentosE2E, GuessesSentAtOnceGetNoMoreChecksThanTheBound) {
    for (const Fila& f : {Filas().front(), kAsistencia}) {
        SCOPED_TRACE(f.ruta);
        constexpr int kVeces = 15;
        const HttpAnswer bien = Bien(f, f.cuenta);
        for (const auto& a : Simultaneas(kVeces, [&](int) { return Bien(f, f.cuenta); })) {
            EXPECT_EQ(a.status, bien.status);
            EXPECT_EQ(a.body, bien.body);
        }
        const int antes = Lineas(LineaPausa(f));
        const auto r = Simultaneas(kVeces, [&](int i) { return Envia(f, f.cuenta, "mala" + std::to_string(i)); });
        int malas = 0, excedidas = 0;
        for (const auto& a : r) {
            malas += Mensaje(a) == f.malaRespuesta;
            excedidas += Mensaje(a) == kExcedido;
        }
        EXPECT_EQ(malas, kIntentos);
        EXPECT_EQ(excedidas, kVeces - kIntentos);
        EXPECT_EQ(Mensaje(Bien(f, f.cuenta)), kExcedido);
        EXPECT_NE(Mensaje(TomadaTrasLaPausa(f, f.cuenta)), kExcedido);
        // One pause, one line.
        EXPECT_TRUE(server->WaitForLogLines(LineaPausa(f), antes + 1));
        EXPECT_EQ(Lineas(LineaPausa(f)), antes + 1);
    }
}
