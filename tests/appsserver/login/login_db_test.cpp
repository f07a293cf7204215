// External-user sign-in, verification codes and password update against a company
// database built from db/, with the code e-mail through a real SMTP server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/login/GeneradorCodVerificacionBrl.h"
#include "appsserver/login/IntentosContrasenaBrl.h"
#include "appsserver/login/LoginUsrExternoBrl.h"
#include "appsserver/login/PersistorRestablecerContrasenaBrl.h"
#include "appsserver/notify/DatosCorreoBrl.h"
#include "common/AjustesCorreoBrl.h"
#include "common/DADatasetBrl.h"
#include "common/EncryptBrl.h"
#include "common/ExceptionBrl.h"
#include "DatosEmpleado.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/SmtpSink.h"
#include "platform/os/Encoding.h"
#include "support/test_env.h"

using namespace brl;
using nlohmann::json;

namespace {

// A DATOS text as the back office stores it (Windows-1252 bytes) in an SQL literal.
std::string Blob(const std::string& textoUtf8) {
    static const char* hex = "0123456789ABCDEF";
    std::string s = "x'";
    for (unsigned char c : os::Utf8ToAnsi(textoUtf8)) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s + "'";
}

// 1 Juana (password, e-mail, attendance key and another back-office item), 2 Pedro
// (no additional data, no e-mail), 3 and 4 two employees whose RFCs are the same once
// stripped, 5 inactive, 6 active with an empty RFC.
std::string Empleados() {
    std::string s =
        "INSERT INTO FRECUENCIAS_PAGO (FREPAG_ID, NOMBRE) VALUES (1, 'Semanal');\n"
        "INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRES, FREPAG_ID, RFC, EMAIL, ESTATUS) VALUES "
        "(1, 1, 'Juana', 1, 'GOMJ800101AB1', '  juana@empresa.test ', 'A');\n"
        "INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRES, FREPAG_ID, RFC, EMAIL, ESTATUS) VALUES "
        "(2, 2, 'Pedro', 1, 'ROLP750505CD2', '   ', 'A');\n"
        "INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRES, FREPAG_ID, RFC, ESTATUS) VALUES "
        "(3, 3, 'Uno', 1, 'DUP800101AA1', 'A');\n"
        "INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRES, FREPAG_ID, RFC, ESTATUS) VALUES "
        "(4, 4, 'Dos', 1, 'DUP-800101AA1', 'A');\n"
        "INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRES, FREPAG_ID, RFC, ESTATUS) VALUES "
        "(5, 5, 'Baja', 1, 'BAJA800101AB1', 'B');\n"
        "INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRES, FREPAG_ID, RFC, ESTATUS) VALUES "
        "(6, 6, 'Sin RFC', 1, '', 'A');\n";
    const std::string hash = GeneraHashContrasena("Demo.2026");
    s += "INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, DATOS) VALUES "
         "(1, 'EMPLEADOS', 1, '1', " +
         Blob("CLAVE_CONTROL_ASISTENCIA=1234\r\nCLAVE=" + hash + "\r\nOTRO_DATO=Año ñ\r\n") + ");\n";
    for (int id : {3, 4, 5, 6})
        s += "INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, DATOS) VALUES (" +
             std::to_string(10 + id) + ", 'EMPLEADOS', " + std::to_string(id) + ", '1', " +
             Blob("CLAVE=" + hash + "\r\n") + ");\n";
    return s + "COMMIT;\n";
}

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbs = std::make_unique<test::FbDatabases>();
        test::WriteFile(dbs->Root() / "empleados.sql", Empleados());
        test::RunIsqlScript(dbs->Company(), dbs->Root() / "empleados.sql");
        datos = TBrlDatosConexionBD(dbs->Company().string(), "SYSDBA", "masterkey");
    }
    void TearDown() override { PoolConexionesProceso().CierraInactivas(); }

    TbrlParametrosCaptura Datos(int id) { return test::DatosEmpleado(dbs->Company(), id); }
    void CambiaDato(int id, const std::string& nombre, const std::string& valor) {
        test::CambiaDatoEmpleado(dbs->Company(), id, nombre, valor);
    }

    std::string Firma(const std::string& usuario, const std::string& password, const std::string& device = "",
                      const std::string& sistema = "NO") {
        TbrlLoginUsrExterno login(&datos, sistema);
        std::string u = usuario, p = password;
        try {
            EXPECT_TRUE(login.VerificaContrasenaUsuario(u, p, device));
            return "ok:" + u;
        } catch (const TbrlException& e) {
            EXPECT_EQ(e.CodigoError(), 400) << e.Message();
            return e.Message();
        }
    }
    std::string Verifica(const std::string& usuario, const std::string& codigo, int intento) {
        TbrlLoginUsrExterno login(&datos, "NO");
        try {
            EXPECT_TRUE(login.VerificaCodigoUsuario(usuario, codigo, intento));
            return "ok";
        } catch (const TbrlException& e) {
            EXPECT_EQ(e.CodigoError(), 400) << e.Message();
            return e.Message();
        }
    }
    std::string Actualiza(const std::string& usuario, const std::string& password, const std::string& codigo) {
        TbrlLoginUsrExterno login(&datos, "NO");
        try {
            EXPECT_TRUE(login.ActualizaContrasena(usuario, password, codigo));
            return "ok";
        } catch (const TbrlException& e) {
            EXPECT_EQ(e.CodigoError(), 400) << e.Message();
            return e.Message();
        }
    }
    // Stores a code for the employee as the generation does, without the e-mail.
    void GuardaCodigo(const std::string& usuario, const std::string& codigo, TDateTime expira) {
        TBrlPersistorRestablecerContrasena p("NO", datos);
        p.GuardaCodigoVerificacion(usuario, codigo, expira);
    }

    std::unique_ptr<test::FbDatabases> dbs;
    TBrlDatosConexionBD datos;
};

const std::string kNoCorresponde = TBrlPersistorRestablecerContrasena::MensajeNoCorresponde;
const std::string kContrasena = TbrlLoginUsrExterno::MensajeContrasena;

}  // namespace

TEST_F(LoginTest, TheRfcTypedFindsOneActiveEmployee) {
    struct Caso {
        const char* usuario;
        std::string resultado;
    } casos[] = {
        {"GOMJ800101AB1", "ok:GOMJ800101AB1"},
        {"gomj800101ab1", "ok:GOMJ800101AB1"},      // the standardised RFC
        {"GOMJ-800101-AB1", "ok:GOMJ800101AB1"},    // separators of the typed text
        {"GOMJ 800101 AB1", "ok:GOMJ800101AB1"},
        {"GOMJ|800101|AB1", "ok:GOMJ800101AB1"},
        {"BAJA800101AB1", kNoCorresponde},          // inactive
        {"XAXX010101000", kNoCorresponde},
        {"DUP800101AA1", TBrlPersistorRestablecerContrasena::MensajeMasDeUno},
        // Not an RFC: the stripped stored RFCs are not compared with an empty text
        // (employee 6, whose RFC is empty, would match).
        {"no es un rfc", kNoCorresponde},
        {"GOMJ800101AB1 mucho más largo que la columna RFC de la tabla de empleados", kNoCorresponde},
        {"ROLP750505CD2", kContrasena},             // no CLAVE item
    };
    for (const Caso& c : casos) EXPECT_EQ(Firma(c.usuario, "Demo.2026"), c.resultado) << c.usuario;
    EXPECT_EQ(Firma("GOMJ800101AB1", "demo.2026"), kContrasena);
    EXPECT_EQ(Firma("GOMJ800101AB1", ""), kContrasena);
    // The system code is compared upper-cased; only the payroll system is known.
    EXPECT_EQ(Firma("GOMJ800101AB1", "Demo.2026", "", "no"), "ok:GOMJ800101AB1");
    EXPECT_EQ(Firma("GOMJ800101AB1", "Demo.2026", "", "No"), "ok:GOMJ800101AB1");
    EXPECT_EQ(Firma("GOMJ800101AB1", "Demo.2026", "", "XX"), "El sistema indicado no es válido.");
    EXPECT_EQ(Firma("GOMJ800101AB1", "Demo.2026", "", ""), "El sistema indicado no es válido.");
}

TEST_F(LoginTest, TheDeviceIsRecordedOnlyWhenGivenAndOtherItemsStay) {
    EXPECT_EQ(Firma("GOMJ800101AB1", "Demo.2026"), "ok:GOMJ800101AB1");
    EXPECT_FALSE(Datos(1).ParamExists("DEVICE_ID"));
    EXPECT_EQ(Firma("gomj800101ab1", "Demo.2026", "token-1"), "ok:GOMJ800101AB1");
    EXPECT_EQ(Firma("GOMJ800101AB1", "Demo.2026", ""), "ok:GOMJ800101AB1");
    EXPECT_EQ(Firma("GOMJ800101AB1", "mala", "token-2"), kContrasena);
    TbrlParametrosCaptura d = Datos(1);
    EXPECT_EQ(d.GetParamValue("DEVICE_ID"), "token-1");
    EXPECT_EQ(d.GetParamValue("CLAVE_CONTROL_ASISTENCIA"), "1234");
    EXPECT_EQ(d.GetParamValue("OTRO_DATO"), "Año ñ");
    EXPECT_TRUE(VerificaContrasena("Demo.2026", d.GetParamValue("CLAVE")));
}

TEST_F(LoginTest, ThreeFailedVerificationsRefuseEvenTheRightCode) {
    GuardaCodigo("GOMJ800101AB1", "4321", TDateTime::Now().AddSeconds(300));
    TbrlParametrosCaptura d = Datos(1);
    EXPECT_EQ(d.GetParamValue("CODIGO"), "4321");
    EXPECT_EQ(d.GetParamValue("INTENTOS_CODIGO"), "0");
    EXPECT_TRUE(std::regex_match(d.GetParamValue("FECHA_HORA_CODIGO"),
                                 std::regex(R"(\d\d/\d\d/\d{4}( \d\d:\d\d:\d\d)?)")))
        << d.GetParamValue("FECHA_HORA_CODIGO");
    EXPECT_EQ(d.GetParamValue("CLAVE_CONTROL_ASISTENCIA"), "1234");

    EXPECT_EQ(Verifica("GOMJ800101AB1", "4321", 1), "ok");
    EXPECT_EQ(Verifica("GOMJ800101AB1", "4321", 3), "ok");  // a valid code stays valid
    const std::string invalido = TbrlLoginUsrExterno::MensajeCodigoInvalido;
    EXPECT_EQ(Verifica("GOMJ800101AB1", "1234", 1), invalido);
    EXPECT_EQ(Verifica("GOMJ800101AB1", " 4321", 1), invalido);  // no trimming here
    EXPECT_EQ(Verifica("GOMJ800101AB1", "", 1), invalido);
    EXPECT_EQ(Datos(1).GetParamValue("INTENTOS_CODIGO"), "3");
    // The server's count holds, whatever the request's attempt number says.
    EXPECT_EQ(Verifica("GOMJ800101AB1", "4321", 1), TbrlLoginUsrExterno::MensajeIntentos);
    EXPECT_EQ(Verifica("GOMJ800101AB1", "4321", 0), TbrlLoginUsrExterno::MensajeIntentos);
    // A new code starts a new count.
    GuardaCodigo("GOMJ800101AB1", "5555", TDateTime::Now().AddSeconds(300));
    EXPECT_EQ(Verifica("GOMJ800101AB1", "4321", 1), invalido);  // the old one is gone
    EXPECT_EQ(Verifica("GOMJ800101AB1", "5555", 2), "ok");
}

TEST_F(LoginTest, AttemptNumbersAboveThreeAreRefusedBeforeTheDatabaseIsRead) {
    TBrlDatosConexionBD ausente((dbs->Root() / "NO_EXISTE.fdb").string(), "SYSDBA", "masterkey");
    TbrlLoginUsrExterno login(&ausente, "NO");
    for (int intento : {4, 5, 1000}) {
        try {
            login.VerificaCodigoUsuario("GOMJ800101AB1", "1234", intento);
            ADD_FAILURE();
        } catch (const TbrlException& e) {
            EXPECT_EQ(e.Message(), TbrlLoginUsrExterno::MensajeIntentos);
        }
    }
    // Attempt 3 goes on to the database.
    try {
        login.VerificaCodigoUsuario("GOMJ800101AB1", "1234", 3);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No fue posible conectarse a la base de datos.");
    }
}

TEST_F(LoginTest, ExpiredAndMissingCodes) {
    EXPECT_EQ(Verifica("GOMJ800101AB1", "4321", 1), TbrlLoginUsrExterno::MensajeSinCodigo);
    EXPECT_EQ(Verifica("ROLP750505CD2", "4321", 1), TbrlLoginUsrExterno::MensajeSinCodigo);  // no row at all
    GuardaCodigo("GOMJ800101AB1", "4321", TDateTime::Now().AddSeconds(300));
    // The stored expiry moved into the past (the server's own clock decides).
    CambiaDato(1, "FECHA_HORA_CODIGO", TDateTime::Now().AddSeconds(-1).DateTimeText());
    EXPECT_EQ(Verifica("GOMJ800101AB1", "4321", 1), TbrlLoginUsrExterno::MensajeExpirado);
    EXPECT_EQ(Verifica("GOMJ800101AB1", "9999", 1), TbrlLoginUsrExterno::MensajeExpirado);  // expiry comes first
    EXPECT_EQ(Datos(1).GetParamValue("INTENTOS_CODIGO"), "0");
    CambiaDato(1, "FECHA_HORA_CODIGO", "no es una fecha");
    EXPECT_EQ(Verifica("GOMJ800101AB1", "4321", 1), TbrlLoginUsrExterno::MensajeSinCodigo);
}

TEST_F(LoginTest, ANewPasswordNeedsTheCodeWhichItThenUsesUp) {
    GuardaCodigo("GOMJ800101AB1", "2468", TDateTime::Now().AddSeconds(300));
    EXPECT_EQ(Actualiza("GOMJ800101AB1", "", "2468"), TbrlLoginUsrExterno::MensajeContrasenaVacia);
    EXPECT_EQ(Datos(1).GetParamValue("INTENTOS_CODIGO"), "0");  // refused before the code was looked at
    EXPECT_EQ(Actualiza("GOMJ800101AB1", "Nueva.2027", "1111"), TbrlLoginUsrExterno::MensajeCodigoInvalido);
    EXPECT_EQ(Firma("GOMJ800101AB1", "Nueva.2027"), kContrasena);
    EXPECT_EQ(Actualiza("gomj800101ab1", "Nueva.2027", "2468"), "ok");
    EXPECT_EQ(Firma("GOMJ800101AB1", "Nueva.2027"), "ok:GOMJ800101AB1");
    EXPECT_EQ(Firma("GOMJ800101AB1", "Demo.2026"), kContrasena);
    TbrlParametrosCaptura d = Datos(1);
    EXPECT_TRUE(d.GetParamValue("CLAVE").rfind("$2a$10$", 0) == 0) << d.GetParamValue("CLAVE");
    EXPECT_EQ(d.GetParamValue("CLAVE_CONTROL_ASISTENCIA"), "1234");
    EXPECT_EQ(d.GetParamValue("CODIGO"), "");
    // The code served once.
    EXPECT_EQ(Actualiza("GOMJ800101AB1", "Otra.2028", "2468"), TbrlLoginUsrExterno::MensajeSinCodigo);
    EXPECT_EQ(Actualiza("DUP800101AA1", "x", "1"), TBrlPersistorRestablecerContrasena::MensajeMasDeUno);
    // Writes refuse an RFC that two employees share before anything is written.
    try {
        TBrlPersistorRestablecerContrasena p("NO", datos);
        p.GuardaCodigoVerificacion("DUP800101AA1", "1234", TDateTime::Now());
        ADD_FAILURE();
    } catch (const TbrlException& e) {
        EXPECT_EQ(e.Message(), TBrlPersistorRestablecerContrasena::MensajeDuplicidad);
    }
    EXPECT_EQ(Datos(3).GetParamValue("CODIGO"), "");
}

TEST_F(LoginTest, CodesAreFourDigitsFrom1000To9998) {
    TbrlGeneradorCodVerificacion g;
    std::set<std::string> vistos;
    for (int i = 0; i < 3000; ++i) {
        std::string c = g.GeneraCodigo();
        ASSERT_EQ(c.size(), 4u) << c;
        int v = std::stoi(c);
        ASSERT_GE(v, 1000);
        ASSERT_LE(v, 9998);
        vistos.insert(c);
    }
    EXPECT_GT(vistos.size(), 1000u);  // not a constant or a short cycle
}

TEST_F(LoginTest, DatabaseFailuresOfTheLookUpAndOfTheFramedOperations) {
    // The configuration database has no EMPLEADOS: the sign-in's look-up passes the
    // database's own error, the framed operations answer 440.
    TBrlDatosConexionBD config(dbs->Config().string(), "SYSDBA", "masterkey");
    TBrlPersistorRestablecerContrasena p("NO", config);
    std::string u = "GOMJ800101AB1";
    EXPECT_THROW(p.UsuarioValido(u), db::DatabaseError);
    try {
        p.GetContrasenaUsuario(u);
        ADD_FAILURE();
    } catch (const TbrlException& e) {
        EXPECT_EQ(e.CodigoError(), 440);
        EXPECT_EQ(e.Message(), "Problema de compatibilidad en el servidor.");
    }
}

namespace {

class CodigoCorreoTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        test::SmtpSinkOptions o;
        o.user = "avisos@empresa.test";
        o.password = "clave-avisos";
        sink = std::make_unique<test::SmtpSink>(o);
        previos = AjustesCorreo();
        TbrlAjustesCorreo a = previos;
        a.SmtpCaFile = sink->CaFile().string();
        SetAjustesCorreo(a);
        cuenta.FProveedorAutenticacion = "N";
        cuenta.FServidor = sink->Host();
        cuenta.FPuerto = sink->Port();
        cuenta.FDirCorreo = "avisos@empresa.test";
        cuenta.FPassword = "clave-avisos";
    }
    void TearDown() override {
        SetAjustesCorreo(previos);
        LoginTest::TearDown();
    }
    std::string Genera(const std::string& usuario) {
        TbrlLoginUsrExterno login(&datos, "NO", &cuenta);
        try {
            EXPECT_TRUE(login.GeneraCodigoVerificacion(usuario));
            return "ok";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    std::unique_ptr<test::SmtpSink> sink;
    TbrlAjustesCorreo previos;
    TBrlDatosCorreo cuenta;
};

}  // namespace

TEST_F(CodigoCorreoTest, TheCodeIsStoredAndMailedToTheEmployee) {
    ASSERT_EQ(Genera("gomj800101ab1"), "ok");
    const std::string codigo = Datos(1).GetParamValue("CODIGO");
    ASSERT_TRUE(std::regex_match(codigo, std::regex("[1-9][0-9]{3}"))) << codigo;
    auto msgs = sink->Messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(json::parse(msgs[0].envelopeJson)["rcpt_tos"], json({"juana@empresa.test"}));
    EXPECT_EQ(json::parse(msgs[0].envelopeJson)["mail_from"], "avisos@empresa.test");
    json m = json::parse(test::ParseMailWithPython(msgs[0].eml));
    EXPECT_EQ(m["headers"]["Subject"], "Brelanto | Codigo de verificación");
    ASSERT_EQ(m["parts"][0]["content_type"], "text/html");
    std::string html = m["parts"][0]["text"];
    EXPECT_NE(html.find("<p>Has solicitado establecer una nueva contraseña mediante la aplicación móvil Brelanto. "
                        "</p><p>Tu código de verificación es: <b style=\"font-size:20px;\">" +
                        codigo + "</b></p>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("Notificaciones Brelanto Móvil"), std::string::npos);
    EXPECT_EQ(Verifica("GOMJ800101AB1", codigo, 1), "ok");
}

TEST_F(CodigoCorreoTest, WithoutAnAddressTheNewCodeStaysStored) {
    EXPECT_EQ(Genera("ROLP750505CD2"), "El usuario indicado no tiene registrada su cuenta de correo electrónico.");
    EXPECT_EQ(Datos(2).GetParamValue("CODIGO").size(), 4u);  // a row was inserted for it
    EXPECT_TRUE(sink->Messages().empty());
    // A mail server that refuses the account: the sender's texts, the code stored.
    cuenta.FPassword = "equivocada";
    std::string e = Genera("GOMJ800101AB1");
    EXPECT_NE(e, "ok");
    EXPECT_FALSE(e.empty());
    EXPECT_EQ(Datos(1).GetParamValue("CODIGO").size(), 4u);
    // Without a mail account nothing is generated.
    TbrlLoginUsrExterno sinCuenta(&datos, "NO");
    EXPECT_THROW(sinCuenta.GeneraCodigoVerificacion("GOMJ800101AB1"), TbrlException);
}

namespace {

using namespace std::chrono_literals;

// Instances on one company database: each its own counts (the process's, at the
// deployment defaults: 10 checks per address and 100 over all, 5 codes per address and
// 50 over all, 900 s pauses) on a clock the test moves, the database shared (its codes
// of the hour, 5 of each kind of address, moved back with that clock).
class CodigosCuentaTest : public CodigoCorreoTest {
protected:
    struct Instancia {
        explicit Instancia(CodigosCuentaTest& t)
            : intentos(10, 100, 900s, TbrlIntentosContrasena::CapacidadProceso, [](const std::string&) {},
                       [&t] { return t.ahora; }),
              codigos(5, 50, 900s, TbrlIntentosContrasena::CapacidadProceso, [](const std::string&) {},
                      [&t] { return t.ahora; }, TbrlIntentosContrasena::TextosCodigos()) {}
        TbrlIntentosContrasena intentos, codigos;
    };
    // An operation of a route on the instance for the client: "ok" or the refusal.
    template <class F>
    std::string Ruta(Instancia& i, const std::string& cliente, F&& operacion) {
        TbrlLoginUsrExterno login(&datos, "NO", &cuenta);
        login.LimitaIntentos(&i.intentos, &i.codigos, " en la prueba", cliente);
        try {
            EXPECT_TRUE(operacion(login));
            return "ok";
        } catch (const TbrlException& e) {
            return e.Message();
        }
    }
    std::string Pide(Instancia& i, const std::string& cliente) {
        return Ruta(i, cliente, [](TbrlLoginUsrExterno& l) { return l.GeneraCodigoVerificacion(kJuana); });
    }
    std::string Prueba(Instancia& i, const std::string& cliente, const std::string& codigo) {
        return Ruta(i, cliente, [&](TbrlLoginUsrExterno& l) { return l.VerificaCodigoUsuario(kJuana, codigo, 1); });
    }
    std::string Entra(Instancia& i, const std::string& cliente, const std::string& clave = "Demo.2026") {
        return Ruta(i, cliente, [&](TbrlLoginUsrExterno& l) {
            std::string u = kJuana, p = clave;
            return l.VerificaContrasenaUsuario(u, p, "");
        });
    }
    // The code stored for the employee's own addresses (his additional data's), and the
    // one for all others.
    std::string Guardado() { return Datos(1).GetParamValue("CODIGO"); }
    std::string GuardadoOtras() { return test::CodigoOtrasDirecciones(dbs->Company(), kJuana).Codigo; }
    // The clock moves on, for the codes of the hour kept in the database too.
    void Pasan(std::chrono::seconds s) {
        ahora += s;
        if (!reloj.Connected()) test::OpenAsSysdba(reloj, dbs->Company());
        test::SqlValue(reloj, "UPDATE CODIGOS_EMITIDOS_CUENTAS SET FECHA_HORA = DATEADD(-" + std::to_string(s.count()) +
                                  " SECOND TO FECHA_HORA)");
    }
    TbrlDADatabase reloj;  // the connection that moves the database's clock

    static inline const std::string kJuana = "GOMJ800101AB1";
    TbrlIntentosContrasena::TReloj::time_point ahora = TbrlIntentosContrasena::TReloj::time_point{} + 24h;
};

const std::string kBloqueados = TbrlLoginUsrExterno::MensajeCodigosBloqueados;

}  // namespace

// The best an attacker with 50 addresses does against the codes of one account: from each
// address a fresh code (as many as the hour gives) and two guesses, then he waits out the
// pause, for 48 hours, on one instance and on two that share the database. The codes
// compared stay within the account's bound (30) however the pauses go; past it the right
// code is refused, no code is issued or mailed, the password still signs in; the
// administrator's DELETE gives the codes back. Once no answer of a round issues or compares a code (the account's bound,
// the hour's, a code's tries spent), a round is two addresses.
TEST_F(CodigosCuentaTest, AWrongCodeBoundNoPauseResetsHoldsOverFortyEightHoursAndInstances) {
    for (int instancias : {1, 2}) {
        SCOPED_TRACE(std::to_string(instancias) + " instances");
        std::vector<std::unique_ptr<Instancia>> is;
        for (int k = 0; k < instancias; ++k) is.push_back(std::make_unique<Instancia>(*this));
        // None of the attacker's addresses is the employee's (the last pass signed in from one).
        test::SqlValue(dbs->Company(), "DELETE FROM DIRECCIONES_CONOCIDAS");
        int comparados = 0;
        bool cerrada = false;
        const auto fin = ahora + 48h;
        for (int ronda = 0; ahora < fin; ++ronda) {
            bool todasCerradas = true;
            for (int d = 0; d < (cerrada ? 2 : 50); ++d) {
                Instancia& i = *is[(d + ronda) % instancias];
                const std::string desde = "198.51.100." + std::to_string(d + 1);
                const std::string pedido = Pide(i, desde);
                todasCerradas = todasCerradas && pedido != "ok";
                for (int g = 0; g < 2; ++g) {
                    const std::string codigo = GuardadoOtras(), otro = codigo == "1000" ? "1001" : "1000";
                    const std::string r = Prueba(*is[(d + ronda + g) % instancias], desde, otro);
                    if (r == TbrlLoginUsrExterno::MensajeCodigoInvalido) ++comparados;
                    todasCerradas = todasCerradas && r != TbrlLoginUsrExterno::MensajeCodigoInvalido;
                }
                ASSERT_LE(comparados, 30) << "round " << ronda;
            }
            cerrada = todasCerradas;
            Pasan(901s);
        }
        EXPECT_EQ(comparados, 30);
        EXPECT_EQ(test::SqlValue(dbs->Company(),
                                 "SELECT FALLIDOS FROM CODIGOS_FALLIDOS_CUENTAS WHERE RFC = 'GOMJ800101AB1'"),
                  "30");
        // The right code is not compared; none is issued or mailed.
        const std::size_t correos = sink->Messages().size();
        EXPECT_EQ(Prueba(*is[0], "203.0.113.1", GuardadoOtras()), kBloqueados);
        EXPECT_EQ(Pide(*is.back(), "203.0.113.1"), kBloqueados);
        EXPECT_EQ(sink->Messages().size(), correos);
        // The password is untouched, from a new address as from the attacker's.
        EXPECT_EQ(Entra(*is.back(), "203.0.113.2"), "ok");
        EXPECT_EQ(Entra(*is[0], "198.51.100.1"), "ok");
        // The administrator clears the account: a code again, and the right one is taken.
        test::SqlValue(dbs->Company(), "DELETE FROM CODIGOS_FALLIDOS_CUENTAS WHERE RFC = 'GOMJ800101AB1'");
        Pasan(3601s);
        ASSERT_EQ(Pide(*is[0], "203.0.113.3"), "ok");
        EXPECT_EQ(Prueba(*is.back(), "203.0.113.3", GuardadoOtras()), "ok");
    }
}

// A right code starts the account's total again; a wrong one after it counts from one.
TEST_F(CodigosCuentaTest, ARightCodeStartsTheTotalAgain) {
    Instancia i(*this);
    ASSERT_EQ(Pide(i, "198.51.100.1"), "ok");
    const std::string codigo = GuardadoOtras(), otro = codigo == "1000" ? "1001" : "1000";
    for (int n = 0; n < 2; ++n) EXPECT_EQ(Prueba(i, "198.51.100.1", otro), TbrlLoginUsrExterno::MensajeCodigoInvalido);
    const std::string total = "SELECT FALLIDOS FROM CODIGOS_FALLIDOS_CUENTAS WHERE RFC = 'GOMJ800101AB1'";
    EXPECT_EQ(test::SqlValue(dbs->Company(), total), "2");
    EXPECT_EQ(Prueba(i, "198.51.100.1", codigo), "ok");
    EXPECT_EQ(test::SqlValue(dbs->Company(), total), "");
    EXPECT_EQ(Prueba(i, "198.51.100.1", otro), TbrlLoginUsrExterno::MensajeCodigoInvalido);
    EXPECT_EQ(test::SqlValue(dbs->Company(), total), "1");
}

// Codes asked at once from 20 addresses over two instances: the codes of the hour are
// counted and recorded in the employee's turn, so no more than the bound (5) are issued
// and mailed, whatever each instance would let through.
TEST_F(CodigosCuentaTest, CodesAskedAtOnceOverTwoInstancesStayWithinTheHour) {
    Instancia a(*this), b(*this);
    std::vector<std::string> r(20);
    {
        std::vector<std::thread> hilos;
        for (int d = 0; d < 20; ++d)
            hilos.emplace_back([&, d] { r[d] = Pide(d % 2 ? a : b, "198.51.100." + std::to_string(d + 1)); });
        for (auto& h : hilos) h.join();
    }
    EXPECT_EQ(std::count(r.begin(), r.end(), "ok"), 5);
    EXPECT_EQ(std::count(r.begin(), r.end(), TbrlIntentosContrasena::MensajeCodigosExcedidos), 15);
    EXPECT_EQ(sink->Messages().size(), 5u);
    EXPECT_EQ(test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM CODIGOS_EMITIDOS_CUENTAS"), "5");
}

// Requests to two instances that meet while a code of the hour is being recorded (a
// trigger holds each insert until the test lets it go): the others wait for the
// employee's turn, where without it they would each have counted the same four codes.
// Once let go, the one code left in the hour is issued and mailed, and only one.
TEST_F(CodigosCuentaTest, RequestsThatMeetWhileACodeIsRecordedStayWithinTheHour) {
    test::SqlValue(dbs->Company(), "CREATE SEQUENCE RETENIDOS");
    test::SqlValue(dbs->Company(), "CREATE SEQUENCE LLEGADOS");
    // Bounded in time, should the test never let it go.
    test::SqlValue(dbs->Company(),
                   "CREATE TRIGGER RETIENE_EMITIDOS FOR CODIGOS_EMITIDOS_CUENTAS BEFORE INSERT AS "
                   "DECLARE N BIGINT; DECLARE FIN TIMESTAMP; BEGIN "
                   "N = GEN_ID(LLEGADOS, 1); FIN = DATEADD(60 SECOND TO CAST('NOW' AS TIMESTAMP)); "
                   "WHILE (GEN_ID(RETENIDOS, 0) <> 0 AND CAST('NOW' AS TIMESTAMP) < FIN) DO N = N + 1; END");
    Instancia a(*this), b(*this);
    for (int d = 1; d <= 4; ++d) ASSERT_EQ(Pide(d % 2 ? a : b, "198.51.100." + std::to_string(d)), "ok");
    TbrlDADatabase monitor;
    test::OpenAsSysdba(monitor, dbs->Company());
    const std::string yaLlegados = test::SqlValue(monitor, "SELECT GEN_ID(LLEGADOS, 0) FROM RDB$DATABASE");
    test::SqlValue(monitor, "SET GENERATOR RETENIDOS TO 1");
    constexpr int kPedidos = 3;
    std::vector<std::string> r(kPedidos);
    std::vector<std::thread> hilos;
    for (int d = 0; d < kPedidos; ++d)
        hilos.emplace_back([&, d] { r[d] = Pide(d % 2 ? a : b, "203.0.113." + std::to_string(d + 1)); });
    // Every request held: at the record, or waiting for the turn (ten seconds at most).
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int retenidos = 0;
    while (std::chrono::steady_clock::now() < fin) {
        retenidos = std::stoi(test::SqlValue(
            monitor, "SELECT GEN_ID(LLEGADOS, 0) - " + yaLlegados +
                         " + (SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                         "AND MON$STATE = 1 AND MON$SQL_TEXT CONTAINING 'SEMAFOROS') FROM RDB$DATABASE"));
        if (retenidos >= kPedidos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    test::SqlValue(monitor, "SET GENERATOR RETENIDOS TO 0");
    for (auto& h : hilos) h.join();
    EXPECT_GE(retenidos, kPedidos) << "not every request was held";
    EXPECT_EQ(std::count(r.begin(), r.end(), "ok"), 1);
    EXPECT_EQ(std::count(r.begin(), r.end(), TbrlIntentosContrasena::MensajeCodigosExcedidos), kPedidos - 1);
    EXPECT_EQ(sink->Messages().size(), 5u);
    EXPECT_EQ(test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM CODIGOS_EMITIDOS_CUENTAS"), "5");
}

// The addresses the employee signed in from lately have totals of their own, of the codes
// of an hour (5) and of wrong codes (30), shared by those addresses: strangers who exhaust
// theirs leave them open, and they are bounded as the strangers' are. The administrator's
// DELETE gives both back.
TEST_F(CodigosCuentaTest, TheEmployeesOwnAddressesHaveTotalsOfTheirOwn) {
    Instancia i(*this);
    const std::string suyas[] = {"192.0.2.1", "192.0.2.2"};
    for (const std::string& d : suyas) ASSERT_EQ(Entra(i, d), "ok");
    // The codes of an hour: five from his two addresses, whatever strangers asked.
    for (int d = 1; d <= 5; ++d) EXPECT_EQ(Pide(i, "198.51.100." + std::to_string(d)), "ok");
    EXPECT_EQ(Pide(i, "198.51.100.6"), TbrlIntentosContrasena::MensajeCodigosExcedidos);
    for (int n = 0; n < 5; ++n) EXPECT_EQ(Pide(i, suyas[n % 2]), "ok") << n;
    const std::size_t correos = sink->Messages().size();
    EXPECT_EQ(Pide(i, suyas[1]), TbrlIntentosContrasena::MensajeCodigosExcedidos);
    EXPECT_EQ(sink->Messages().size(), correos);
    // Five of each kind kept: those from his addresses, and all.
    EXPECT_EQ(test::SqlValue(dbs->Company(), "SELECT SUM(DESDE_CONOCIDA) || '/' || COUNT(*) FROM CODIGOS_EMITIDOS_CUENTAS"),
              "5/10");
    // Three guesses at each code from the addresses `desde` gives, a new code when the
    // hour allows it, until no code is issued: the guesses compared.
    const auto adivina = [&](const std::function<std::string(int)>& desde, bool suyas) {
        int comparados = 0;
        for (int n = 0; n < 100; ++n) {
            const std::string d = desde(n), pedido = Pide(i, d);
            if (pedido == kBloqueados) break;
            if (pedido == TbrlIntentosContrasena::MensajeCodigosExcedidos) {
                Pasan(3601s);
                continue;
            }
            EXPECT_EQ(pedido, "ok");
            for (int g = 0; g < 3; ++g) {
                const std::string codigo = suyas ? Guardado() : GuardadoOtras();
                const std::string r = Prueba(i, d, codigo == "1000" ? "1001" : "1000");
                if (r == TbrlLoginUsrExterno::MensajeCodigoInvalido)
                    ++comparados;
                else
                    EXPECT_EQ(r, kBloqueados);
            }
            // The address's own pause over.
            Pasan(901s);
        }
        return comparados;
    };
    EXPECT_EQ(adivina([](int n) { return "203.0.113." + std::to_string(n + 1); }, false), 30);
    const std::string totales = "SELECT FALLIDOS || '/' || FALLIDOS_CONOCIDAS FROM CODIGOS_FALLIDOS_CUENTAS";
    EXPECT_EQ(test::SqlValue(dbs->Company(), totales), "30/0");
    EXPECT_EQ(Pide(i, "203.0.113.99"), kBloqueados);
    // His addresses: a code is still issued, and a guesser there is bounded by their own total.
    EXPECT_EQ(adivina([&](int n) { return suyas[n % 2]; }, true), 30);
    EXPECT_EQ(test::SqlValue(dbs->Company(), totales), "30/30");
    for (const std::string& d : suyas) {
        EXPECT_EQ(Pide(i, d), kBloqueados);
        EXPECT_EQ(Prueba(i, d, Guardado()), kBloqueados);
    }
    EXPECT_EQ(Entra(i, suyas[0]), "ok");
    test::SqlValue(dbs->Company(), "DELETE FROM CODIGOS_FALLIDOS_CUENTAS WHERE RFC = 'GOMJ800101AB1'");
    Pasan(3601s);
    for (const std::string& d : {suyas[0], std::string("203.0.113.99")}) {
        ASSERT_EQ(Pide(i, d), "ok");
        EXPECT_EQ(Prueba(i, d, d == suyas[0] ? Guardado() : GuardadoOtras()), "ok");
    }
}

// The addresses an account signed in from are kept, the most recent five, and leave
// the bound over all addresses open for 30 days; a paused address gets no code.
TEST_F(CodigosCuentaTest, KnownAddressesAreTheRecentFiveAndStayOpenWhenStrangersTripTheBound) {
    Instancia i(*this);
    for (int d = 1; d <= 7; ++d) {
        EXPECT_EQ(Entra(i, "192.0.2." + std::to_string(d)), "ok");
        // Their times apart: the most recent are the last ones.
        test::SqlValue(dbs->Company(), "UPDATE DIRECCIONES_CONOCIDAS SET FECHA_HORA = FECHA_HORA - 1 WHERE RED <> '192.0.2." +
                                           std::to_string(d) + "'");
    }
    EXPECT_EQ(test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM DIRECCIONES_CONOCIDAS"), "5");
    EXPECT_EQ(test::SqlValue(dbs->Company(), "SELECT MIN(RED) FROM DIRECCIONES_CONOCIDAS"), "192.0.2.3");
    // One older than 30 days is no longer known.
    test::SqlValue(dbs->Company(), "UPDATE DIRECCIONES_CONOCIDAS SET FECHA_HORA = FECHA_HORA - 31 WHERE RED = '192.0.2.3'");
    // Strangers from 20 addresses trip the bound over all addresses (100).
    for (int d = 1; d <= 20; ++d)
        for (int n = 0; n < 5; ++n) Entra(i, "198.51.100." + std::to_string(d), "mala");
    EXPECT_EQ(Entra(i, "192.0.2.7"), "ok");
    EXPECT_EQ(Entra(i, "192.0.2.4"), "ok");
    for (const char* fuera : {"192.0.2.3", "192.0.2.1", "203.0.113.9"})
        EXPECT_EQ(Entra(i, fuera), TbrlIntentosContrasena::MensajeExcedido) << fuera;
    // Codes: none where the account is paused, and no mail; one at a known address.
    const std::size_t correos = sink->Messages().size();
    EXPECT_EQ(Pide(i, "203.0.113.9"), TbrlIntentosContrasena::MensajeExcedido);
    EXPECT_EQ(sink->Messages().size(), correos);
    EXPECT_EQ(Pide(i, "192.0.2.7"), "ok");
    EXPECT_EQ(sink->Messages().size(), correos + 1);
}

// A company database made before the tables, or before the last of them and the column of
// the known addresses' wrong codes, or before the table of the codes asked from other
// addresses: the code routes answer 440, naming the script, until it is applied, and the
// password signs in (its address not recorded until the table is there). Applied, and
// applied again, it keeps what was there: an earlier total counts as the strangers'. Each
// case starts from what the script made for the one before.
TEST_F(CodigosCuentaTest, WithoutTheTablesTheCodesAnswer440AndThePasswordSignsIn) {
    const std::string k440 = "Problema de compatibilidad en el servidor.";
    const struct {
        const char* caso;
        std::vector<std::string> sql;
        bool compara;       // a code is still checked
        const char* total;  // the account's totals once the script is applied
        bool otras = true;  // the codes asked from other addresses have their table
    } casos[] = {
        {"no table",
         {"DROP TABLE CODIGOS_FALLIDOS_CUENTAS", "DROP TABLE CODIGOS_EMITIDOS_CUENTAS", "DROP TABLE DIRECCIONES_CONOCIDAS",
          "DROP TABLE CODIGOS_OTRAS_DIRECCIONES"},
         false, "", false},
        {"an earlier version's",
         {"DROP TABLE CODIGOS_EMITIDOS_CUENTAS", "ALTER TABLE CODIGOS_FALLIDOS_CUENTAS DROP FALLIDOS_CONOCIDAS",
          "INSERT INTO CODIGOS_FALLIDOS_CUENTAS (RFC, FALLIDOS) VALUES ('GOMJ800101AB1', 2)",
          "DROP TABLE CODIGOS_OTRAS_DIRECCIONES"},
         false, "2/0", false},
        {"no codes of the hour", {"DROP TABLE CODIGOS_EMITIDOS_CUENTAS"}, true, ""},
        // Nothing is counted of a code that could not be kept.
        {"no codes from other addresses", {"DROP TABLE CODIGOS_OTRAS_DIRECCIONES"}, false, "", false},
    };
    int caso = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // The tables dropped with no connection left that used them (a drop waits for those).
        PoolConexionesProceso().CierraInactivas();
        for (const std::string& q : c.sql) test::SqlValue(dbs->Company(), q);
        Instancia i(*this);
        const std::string antes = c.otras ? GuardadoOtras() : "", desde = "198.51.100." + std::to_string(10 * ++caso);
        const std::size_t correos = sink->Messages().size();
        TbrlLoginUsrExterno login(&datos, "NO", &cuenta);
        login.LimitaIntentos(&i.intentos, &i.codigos, " en la prueba", desde);
        try {
            login.GeneraCodigoVerificacion(kJuana);
            ADD_FAILURE();
        } catch (const TbrlException& e) {
            EXPECT_EQ(e.CodigoError(), 440);
            EXPECT_EQ(e.Message(), k440);
            EXPECT_EQ(e.Referencia(), TBrlPersistorRestablecerContrasena::MensajeSinTablas);
        }
        EXPECT_EQ(sink->Messages().size(), correos);
        if (c.otras) {
            EXPECT_EQ(GuardadoOtras(), antes);
            TBrlPersistorRestablecerContrasena("NO", datos)
                .GuardaCodigoOtrasDirecciones(kJuana, "4321", TDateTime::Now().AddSeconds(300));
        }
        EXPECT_EQ(Prueba(i, desde, "4321"), c.compara ? "ok" : k440);
        EXPECT_EQ(Entra(i, desde), "ok");
        // Applied while the pool keeps the connections that used the tables.
        for (int vez = 0; vez < 2; ++vez)
            test::RunIsqlScript(dbs->Company(), test::SourceDir() / "db" / "company" / "99-verificacion-cuentas.sql");
        EXPECT_EQ(test::SqlValue(dbs->Company(),
                                 "SELECT FALLIDOS || '/' || FALLIDOS_CONOCIDAS FROM CODIGOS_FALLIDOS_CUENTAS"),
                  c.total);
        test::SqlValue(dbs->Company(), "DELETE FROM CODIGOS_FALLIDOS_CUENTAS");
        ASSERT_EQ(Pide(i, desde + "1"), "ok");
        EXPECT_EQ(Prueba(i, desde + "1", GuardadoOtras()), "ok");
        EXPECT_EQ(test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM CODIGOS_EMITIDOS_CUENTAS"), "1");
        test::SqlValue(dbs->Company(), "DELETE FROM CODIGOS_EMITIDOS_CUENTAS");
    }
}
