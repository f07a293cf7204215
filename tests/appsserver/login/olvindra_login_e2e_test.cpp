// Sign-in, verification codes, the employee's information and the configuration
// routes through the real olvindra process, on the demo's data (db/ and db/demo/)
// with its notices account pointing at a real SMTP server with STARTTLS.
//
// Failed checks and codes issued are counted per account and client address: each
// test, and each round of a test that repeats itself, sends from a loopback address of
// its own (NuevoCliente), so its counts start from nothing whatever ran before it. What
// the whole file sends of one account (a dozen wrong passwords and codes, half a dozen
// codes) stays below the bounds over all addresses (100 and 50), and below the codes of
// an hour, 50 here (CodigosVerificacionPorHora).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <regex>
#include <thread>

#include "DatosEmpleado.h"
#include "DesdeDireccion.h"
#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "appsserver/rest/simultaneas.h"
#include "appsserver/rest/turno_ajeno.h"
#include "common/CuentaCorreoBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/EncryptBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "common/SemaforoBrl.h"
#include "platform/os/DateTime.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"

using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using nlohmann::json;

namespace {

const std::string kJuana = "GOMJ800101AB1";
const std::string kPedro = "ROLP750505CD2";
const std::string kQuery = "?Conexion=Demo&Empresa=DEMO&Sistema=NO";
const std::string kPngDemo =
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR42mOIiorBihiGlgQAkc5EARmxWjwAAAAASUVORK5CYII=";

std::string Basic(const std::string& usuario, const std::string& password) {
    return "Authorization: Basic " + brl::test::Base64(usuario + ":" + password);
}
std::string Message(const std::string& escaped) { return "{\"message\":\"" + escaped + "\"}"; }

class LoginE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink(brl::test::SmtpSinkOptions::Tls::StartTls);
        sink = new brl::test::SmtpSink(o);
        work = new brl::test::TempDir("login-e2e");
        dbs = new brl::test::FbDatabases(DemoScripts("company", work->path()), "DEMO");
        for (const auto& f : DemoScripts("config", work->path(),
                                         "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(sink->Port()) +
                                             ";\nCOMMIT;\n"))
            brl::test::RunIsqlScript(dbs->Config(), f);
        drive = new OlvindraDrive();
        DriveConnection demo;
        demo.name = "Demo";
        demo.folder = dbs->Root().string();
        drive->Write({demo});
        const auto ajustes = drive->Folder() / "AjustesDespliegue.conf";
        brl::test::WriteFile(ajustes, brl::test::ReadFile(ajustes) + "CodigosVerificacionPorHora=50\n");
        server = NuevoServidor();
    }
    // olvindra on the drive, trusting the SMTP server's test CA.
    static OlvindraServer* NuevoServidor() {
        brl::test::OlvindraOptions opciones;
        opciones.systemDrive = drive->Path();
        opciones.env["BRL_SMTP_CA_FILE"] = sink->CaFile().string();
        return new OlvindraServer(opciones);
    }
    static void TearDownTestSuite() {
        delete server;
        delete drive;
        delete dbs;
        delete work;
        delete sink;
    }

    void SetUp() override { NuevoCliente(); }
    // From now on the requests come from an address no request came from before.
    static void NuevoCliente() { cliente = "127.0.0." + std::to_string(10 + ++clientes); }

    static HttpAnswer Post(const std::string& ruta, const std::string& usuario, const std::string& password,
                           const std::string& extra = {}) {
        return Envia("POST", ruta + kQuery + extra, {Basic(usuario, password)});
    }
    static HttpAnswer Envia(const std::string& metodo, const std::string& destino,
                            const std::vector<std::string>& cabeceras = {}) {
        return PeticionDesde(cliente, server->Port(), metodo, destino, cabeceras);
    }

    // The employee's additional data, read and written beside the running server.
    static brl::TbrlParametrosCaptura Datos(int empleado) { return brl::test::DatosEmpleado(dbs->Company(), empleado); }
    static void CambiaDato(int empleado, const std::string& nombre, const std::string& valor) {
        brl::test::CambiaDatoEmpleado(dbs->Company(), empleado, nombre, valor);
    }

    // Asks for a code and returns the one the e-mail carries.
    static std::string CodigoPorCorreo(const std::string& usuario, const std::string& direccion) {
        const std::size_t antes = sink->Messages().size();
        HttpAnswer a = Post("/LoginUsrExterno/GeneraCodigoVerificacion", usuario, "ignorada");
        EXPECT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.body, "{}");
        auto msgs = sink->Messages();
        if (msgs.size() != antes + 1) {
            ADD_FAILURE() << "no e-mail";
            return {};
        }
        EXPECT_EQ(json::parse(msgs.back().envelopeJson)["rcpt_tos"], json({direccion}));
        json m = json::parse(brl::test::ParseMailWithPython(msgs.back().eml));
        EXPECT_EQ(m["headers"]["Subject"], "Brelanto | Codigo de verificación");
        std::smatch s;
        std::string html = m["parts"][0]["text"];
        if (!std::regex_search(html, s, std::regex("<b style=\"font-size:20px;\">(\\d{4})</b>"))) {
            ADD_FAILURE() << html;
            return {};
        }
        return s[1];
    }

    static inline brl::test::SmtpSink* sink = nullptr;
    static inline brl::test::TempDir* work = nullptr;
    static inline brl::test::FbDatabases* dbs = nullptr;
    static inline OlvindraDrive* drive = nullptr;
    static inline OlvindraServer* server = nullptr;
    static inline std::string cliente;
    static inline int clientes = 0;
};

}  // namespace

TEST_F(LoginE2E, SignInAnswersTheStoredRfcAndAWrongPasswordIsLogged) {
    HttpAnswer a = Post("/LoginUsrExterno/Login", kJuana, "Demo.2026");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "{\"Usuario\":\"GOMJ800101AB1\"}");
    EXPECT_EQ(Post("/LoginUsrExterno/Login", "gomj-800101-ab1", "Demo.2026").body, "{\"Usuario\":\"GOMJ800101AB1\"}");

    HttpAnswer mala = Post("/LoginUsrExterno/Login", kJuana, "demo.2026");
    EXPECT_EQ(mala.status, 400);
    EXPECT_EQ(mala.body, Message("La contrase\\u00F1a indicada no es v\\u00E1lida."));
    EXPECT_TRUE(server->WaitForLogLines(": Error Login: La contrase\xF1" "a indicada no es v\xE1lida.\r\n", 1));

    HttpAnswer nadie = Post("/LoginUsrExterno/Login", "XAXX010101000", "x");
    EXPECT_EQ(nadie.status, 400);
    EXPECT_EQ(nadie.body, Message("El RFC indicado no corresponde a ning\\u00FAn empleado en la empresa.\\r\\nConsulta a "
                                  "tu administrador Brelanto."));
    HttpAnswer sistema = Envia("POST", "/LoginUsrExterno/Login?Conexion=Demo&Empresa=DEMO", {Basic(kJuana, "Demo.2026")});
    EXPECT_EQ(sistema.body, Message("El sistema indicado no es v\\u00E1lido."));
}

TEST_F(LoginE2E, ADeviceIdIsRecordedAtSignIn) {
    EXPECT_EQ(Post("/LoginUsrExterno/Login", kJuana, "Demo.2026", "&DeviceId=").status, 200);
    EXPECT_FALSE(Datos(1001).ParamExists("DEVICE_ID"));
    EXPECT_EQ(Post("/LoginUsrExterno/Login", kJuana, "Demo.2026", "&DeviceId=fcm%3Atoken-1").status, 200);
    brl::TbrlParametrosCaptura d = Datos(1001);
    EXPECT_EQ(d.GetParamValue("DEVICE_ID"), "fcm:token-1");
    EXPECT_EQ(d.GetParamValue("CLAVE_CONTROL_ASISTENCIA"), "1234");
    CambiaDato(1001, "DEVICE_ID", "");
}

TEST_F(LoginE2E, TheEmployeesInformationWithThePictureInBase64) {
    HttpAnswer a = Envia("GET", "/ConsultarInfoUsuario?Conexion=Demo&Empresa=DEMO", {Basic(kJuana, "Demo.2026")});
    ASSERT_EQ(a.status, 200) << a.body;
    json j = json::parse(a.body);
    std::vector<std::string> claves;
    for (auto it = j.begin(); it != j.end(); ++it) claves.push_back(it.key());
    // nlohmann sorts its keys: the order is checked on the text.
    EXPECT_EQ(a.body.rfind("{\"NUMERO\":\"1001\",\"NOMBRE\":\"Juana G\\u00F3mez Mart\\u00EDnez\",\"PUESTO\":", 0), 0u)
        << a.body;
    EXPECT_EQ(j["RFC"], kJuana);
    EXPECT_EQ(j["CURP"], "GOMJ800101MDFMRN00");
    EXPECT_EQ(j["FECHA_ING_EMP"], "01/03/2019");
    EXPECT_EQ(j["FECHA_INGRESO"], "01/03/2019");
    EXPECT_EQ(j["IMAGEN"], kPngDemo);
    EXPECT_EQ(a.body.substr(a.body.size() - kPngDemo.size() - 12), "\"IMAGEN\":\"" + kPngDemo + "\"}");
    EXPECT_EQ(claves.size(), 13u);
    EXPECT_TRUE(server->WaitForLogLines(": ConsultaInfoUsuario: GOMJ800101AB1\r\n", 1));

    HttpAnswer mala = Envia("GET", "/ConsultarInfoUsuario?Conexion=Demo&Empresa=DEMO", {Basic(kJuana, "otra")});
    EXPECT_EQ(mala.status, 400);
    EXPECT_EQ(mala.body, Message("La contrase\\u00F1a indicada no es v\\u00E1lida."));
    EXPECT_TRUE(server->WaitForLogLines(": Error ConsultaInfoUsuario: La contrase\xF1" "a indicada", 1));
    // The company is resolved outside the protected block.
    EXPECT_EQ(Envia("GET", "/ConsultarInfoUsuario?Conexion=Otra&Empresa=DEMO", {Basic(kJuana, "Demo.2026")}).status, 500);
}

TEST_F(LoginE2E, TheConfigurationRoutes) {
    HttpAnswer c = server->Get("/Configuracion/Conexiones");
    EXPECT_EQ(c.status, 200);
    EXPECT_EQ(c.body, "{\"Conexiones\":[{\"nombre\":\"Demo\"}]}");
    EXPECT_TRUE(server->WaitForLogLines(": GetConexiones\r\n", 1));
    HttpAnswer e = server->Request("POST", "/Configuracion/Empresas?Conexion=Demo");
    EXPECT_EQ(e.status, 200);
    EXPECT_EQ(e.body, "{\"Empresas\":[{\"nombre\":\"DEMO\"}]}");
    HttpAnswer t = server->Get("/Configuracion/TipoAuntenticacion");
    EXPECT_EQ(t.status, 200);
    EXPECT_EQ(t.body, "{\"TipoAuntenticacion\":\"C\"}");
    HttpAnswer l = server->Get("/Configuracion/LectoresBiometricos");
    EXPECT_EQ(l.status, 200);
    EXPECT_EQ(l.body, "{\"LectoresBiometricos\":[]}");
    EXPECT_EQ(server->Request("POST", "/Configuracion/Empresas?Conexion=Otra").status, 500);
}

TEST_F(LoginE2E, NamesWithAccentsAndSlashesAreEscapedInTheAnswer) {
    brl::test::TempDir w("empresas");
    brl::test::WriteFile(w / "alta.sql",
                         "INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO, NOMBRE) VALUES (90, 'CAF\xC3\x89/2', 'Caf\xC3\xA9');\n");
    brl::test::RunIsqlScript(dbs->Config(), w / "alta.sql");
    HttpAnswer e = server->Request("POST", "/Configuracion/Empresas?Conexion=Demo");
    brl::test::WriteFile(w / "baja.sql", "DELETE FROM EMPRESAS WHERE EMPRESA_ID = 90;\n");
    brl::test::RunIsqlScript(dbs->Config(), w / "baja.sql");
    EXPECT_EQ(e.status, 200);
    EXPECT_NE(e.body.find("{\"nombre\":\"CAF\\u00C9\\/2\"}"), std::string::npos) << e.body;
}

TEST_F(LoginE2E, ThreeWrongCodesThenTheRightOneIsRefused) {
    const std::string codigo = CodigoPorCorreo(kJuana, "juana.gomez@demo.invalid");
    ASSERT_EQ(codigo.size(), 4u);
    const std::string otro = codigo == "1000" ? "1001" : "1000";
    for (int intento = 1; intento <= 3; ++intento) {
        HttpAnswer a = Post("/LoginUsrExterno/ValidaCodigoVerificacion", kJuana, "x",
                            "&Codigo=" + otro + "&Intento=" + std::to_string(intento));
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(a.body, Message("El c\\u00F3digo de verificaci\\u00F3n indicado no es v\\u00E1lido."));
    }
    HttpAnswer a = Post("/LoginUsrExterno/ValidaCodigoVerificacion", kJuana, "x", "&Codigo=" + codigo + "&Intento=1");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, Message("El n\\u00FAmero de intentos se ha excedido.\\r\\nSolicite un c\\u00F3digo nuevo."));

    // A new code: the right one passes, the request's attempt number 4 does not, and
    // an attempt that is no integer ends with the 500 page.
    const std::string nuevo = CodigoPorCorreo(kJuana, "juana.gomez@demo.invalid");
    HttpAnswer bien = Post("/LoginUsrExterno/ValidaCodigoVerificacion", kJuana, "x", "&Codigo=" + nuevo + "&Intento=3");
    EXPECT_EQ(bien.status, 200);
    EXPECT_EQ(bien.body, "{}");
    HttpAnswer cuatro = Post("/LoginUsrExterno/ValidaCodigoVerificacion", kJuana, "x", "&Codigo=" + nuevo + "&Intento=4");
    EXPECT_EQ(cuatro.status, 400);
    EXPECT_EQ(cuatro.body, a.body);
    EXPECT_EQ(Post("/LoginUsrExterno/ValidaCodigoVerificacion", kJuana, "x", "&Codigo=" + nuevo + "&Intento=abc").status,
              500);
}

// A mail server that takes the code's mail and then resets, or closes in order, before its
// answer: the route fails, and its answer says that the mail may have arrived, in clear and
// over STARTTLS, the library's text quoted as it gave it. A refusal at RCPT TO quotes the
// server's text.
TEST_F(LoginE2E, TheAnswerSaysAMailThatMayHaveArrivedSoAndQuotesARefusal) {
    const auto puerto = [](int p) {
        brl::test::SqlValue(dbs->Config(), "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(p));
    };
    const struct Caso {
        const char* nombre;
        bool reset;
        bool rechazo;  // RCPT TO refused instead
        std::string dice;
    } casos[] = {
        {"reset", true, false, "El servidor de correo cortó la conexión una vez enviado el mensaje completo: pudo haberlo recibido."},
        {"orderly close", false, false,
         "El servidor de correo cerró la conexión sin responder una vez enviado el mensaje completo: pudo haberlo "
         "recibido."},
        {"refused at RCPT TO", false, true, "El servidor de correo respondió: \"550 5.1.1 Buzon inexistente\""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink(brl::test::SmtpSinkOptions::Tls::StartTls);
        if (c.rechazo) {
            o.replyAt = "RCPT";
            o.reply = "550 5.1.1 Buzon inexistente";
        } else {
            o.closeAt = "SAVED";
            o.closeWithReset = c.reset;
        }
        o.caCert = sink->CaFile();
        o.caKey = sink->Folder() / "ca.key";
        brl::test::SmtpSink cortado(o);
        puerto(cortado.Port());
        const HttpAnswer a = Post("/LoginUsrExterno/GeneraCodigoVerificacion", kJuana, "ignorada");
        puerto(sink->Port());
        EXPECT_EQ(a.status, 400) << a.body;
        EXPECT_EQ(cortado.Messages().size(), c.rechazo ? 0u : 1u);
        const std::string mensaje = nlohmann::json::parse(a.body, nullptr, false).value("message", "");
        EXPECT_NE(mensaje.find(c.dice), std::string::npos) << a.body;
        EXPECT_EQ(mensaje.find("pudo haberlo recibido") != std::string::npos, !c.rechazo) << a.body;
        EXPECT_EQ(mensaje.find("may have been taken"), std::string::npos) << a.body;
    }
}

// Either code, the employee's own (asked from an address he signed in from) and the one
// asked from elsewhere, each expired where it is kept.
TEST_F(LoginE2E, ACodeOlderThan300SecondsIsRefused) {
    for (const bool propio : {true, false}) {
        SCOPED_TRACE(propio ? "his own" : "from elsewhere");
        NuevoCliente();
        if (propio) {
            ASSERT_EQ(Post("/LoginUsrExterno/Login", kJuana, "Demo.2026").status, 200);
        }
        const std::string codigo = CodigoPorCorreo(kJuana, "juana.gomez@demo.invalid");
        // The stored expiry put in the past, as 300 seconds would have left it.
        if (propio)
            CambiaDato(1001, "FECHA_HORA_CODIGO", brl::TDateTime::Now().AddSeconds(-1).DateTimeText());
        else
            brl::test::SqlValue(dbs->Company(), "UPDATE CODIGOS_OTRAS_DIRECCIONES SET FECHA_HORA_EXPIRA = "
                                                "DATEADD(-301 SECOND TO FECHA_HORA_EXPIRA) WHERE RFC = '" +
                                                    kJuana + "'");
        HttpAnswer a =
            Post("/LoginUsrExterno/ValidaCodigoVerificacion", kJuana, "x", "&Codigo=" + codigo + "&Intento=1");
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(a.body, Message("El c\\u00F3digo de verificaci\\u00F3n ha expirado."));
        HttpAnswer b =
            Post("/LoginUsrExterno/ActualizaContrasena", kJuana, "Nueva.1", "&Codigo=" + codigo + "&Intento=0");
        EXPECT_EQ(b.body, a.body);
        EXPECT_EQ(Post("/LoginUsrExterno/Login", kJuana, "Demo.2026").status, 200);
    }
}

TEST_F(LoginE2E, ANewPasswordSetWithAValidCodeServesTheNextSignIn) {
    const std::string codigo = CodigoPorCorreo(kPedro, "pedro.rodriguez@demo.invalid");
    HttpAnswer vacia = Post("/LoginUsrExterno/ActualizaContrasena", kPedro, "", "&Codigo=" + codigo + "&Intento=1");
    EXPECT_EQ(vacia.status, 400);
    EXPECT_EQ(vacia.body, Message("La nueva contrase\\u00F1a no puede estar vac\\u00EDa."));
    // The request's attempt number is not used.
    HttpAnswer a = Post("/LoginUsrExterno/ActualizaContrasena", kPedro, "Pedro.2027", "&Codigo=" + codigo + "&Intento=9");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{}");
    EXPECT_EQ(Post("/LoginUsrExterno/Login", kPedro, "Pedro.2027").body, "{\"Usuario\":\"ROLP750505CD2\"}");
    EXPECT_EQ(Post("/LoginUsrExterno/Login", kPedro, "Demo.2026").status, 400);
    // The code was used up.
    HttpAnswer otra = Post("/LoginUsrExterno/ActualizaContrasena", kPedro, "Otra.1", "&Codigo=" + codigo + "&Intento=1");
    EXPECT_EQ(otra.body, Message("El usuario indicado no tiene un c\\u00F3digo de verificaci\\u00F3n generado."));
    EXPECT_EQ(Post("/LoginUsrExterno/Login", kPedro, "Pedro.2027").status, 200);
    // The password travels only in the Basic header: never in the log.
    server->Stop();
    const std::string log = server->ReadServerLog();
    for (const char* secreto : {"Pedro.2027", "Demo.2026", "avisos-demo"}) EXPECT_EQ(log.find(secreto), std::string::npos);
    delete server;
    server = NuevoServidor();
}

// ---- requests of one user at the same moment ----

namespace {

int Cuenta(const std::vector<HttpAnswer>& r, int status, const std::string& body) {
    int n = 0;
    for (const auto& a : r) n += a.status == status && a.body == body;
    return n;
}

// `llamada` sent `n` times at once; with `retenido`, while the employee's account turn
// is held elsewhere until every one of them waits for it.
template <class F>
std::vector<HttpAnswer> AlMismoTiempo(int n, bool retenido, const std::filesystem::path& base, int empleado,
                                      F llamada) {
    if (!retenido) return Simultaneas(n, llamada);
    TurnoAjeno turno(base, "APPS_CUENTA_USUARIO", empleado);
    auto r = std::async(std::launch::async, [&] { return Simultaneas(n, llamada); });
    const bool esperan = turno.EsperanOtros(n);
    turno.Suelta();
    std::vector<HttpAnswer> respuestas = r.get();
    std::string dichas;
    for (const auto& a : respuestas) dichas += "\n  " + std::to_string(a.status) + " " + a.body;
    EXPECT_TRUE(esperan) << "at most " << turno.Visto() << " of " << n << " waited at once; they answered:" << dichas;
    return respuestas;
}

}  // namespace

TEST_F(LoginE2E, OneCodeSentWithSeveralNewPasswordsAtOnceSetsOneOfThem) {
    // As they come, and piled up behind a turn another instance holds: they then go on
    // together, and a turn taken only for the write would find every one of them past
    // the check of the code.
    for (const bool retenido : {false, true}) {
        SCOPED_TRACE(retenido ? "behind a held turn" : "as they come");
        // Each round's wrong passwords (up to five) counted apart.
        NuevoCliente();
        const std::string codigo = CodigoPorCorreo(kPedro, "pedro.rodriguez@demo.invalid");
        ASSERT_EQ(codigo.size(), 4u);
        constexpr int kVeces = 6;
        auto r = AlMismoTiempo(kVeces, retenido, dbs->Company(), 1000, [&](int i) {
            return Post("/LoginUsrExterno/ActualizaContrasena", kPedro, "Pedro.30" + std::to_string(i),
                        "&Codigo=" + codigo + "&Intento=0");
        });
        int ganadora = -1;
        for (int i = 0; i < kVeces; ++i)
            if (r[i].status == 200) ganadora = i;
        ASSERT_NE(ganadora, -1);
        EXPECT_EQ(Cuenta(r, 200, "{}"), 1);
        // The others find the code used up, as a later change would.
        EXPECT_EQ(
            Cuenta(r, 400, Message("El usuario indicado no tiene un c\\u00F3digo de verificaci\\u00F3n generado.")),
            kVeces - 1);
        for (int i = 0; i < kVeces; ++i)
            EXPECT_EQ(Post("/LoginUsrExterno/Login", kPedro, "Pedro.30" + std::to_string(i)).status,
                      i == ganadora ? 200 : 400)
                << i;
        CambiaDato(1000, "CLAVE", brl::GeneraHashContrasena("Demo.2026"));
    }
}

TEST_F(LoginE2E, WrongCodesSentAtOnceAreEachCountedAgainstTheLimit) {
    // As above: behind a held turn, a count read before the turn is the same for all. The
    // employee's own code (his client signed in first) and the one asked from elsewhere.
    const struct {
        bool retenido, propio;
    } rondas[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& ronda : rondas) {
        const bool retenido = ronda.retenido, propio = ronda.propio;
        SCOPED_TRACE(std::string(retenido ? "behind a held turn" : "as they come") + (propio ? ", his own" : ""));
        // Each round's wrong codes counted apart: the checks of a round all run at once.
        NuevoCliente();
        if (propio) {
            ASSERT_EQ(Post("/LoginUsrExterno/Login", kJuana, "Demo.2026").status, 200);
        }
        const std::string codigo = CodigoPorCorreo(kJuana, "juana.gomez@demo.invalid");
        ASSERT_EQ(codigo.size(), 4u);
        constexpr int kVeces = 8;
        auto r = AlMismoTiempo(kVeces, retenido, dbs->Company(), 1001, [&](int i) {
            const std::string otro = std::to_string(1000 + (std::stoi(codigo) - 1000 + 1 + i) % 8999);
            return Post("/LoginUsrExterno/ValidaCodigoVerificacion", kJuana, "x", "&Codigo=" + otro + "&Intento=1");
        });
        const std::string excedido =
            Message("El n\\u00FAmero de intentos se ha excedido.\\r\\nSolicite un c\\u00F3digo nuevo.");
        EXPECT_EQ(Cuenta(r, 400, Message("El c\\u00F3digo de verificaci\\u00F3n indicado no es v\\u00E1lido.")), 3);
        EXPECT_EQ(Cuenta(r, 400, excedido), kVeces - 3);
        EXPECT_EQ(propio ? Datos(1001).GetParamValue("INTENTOS_CODIGO")
                         : brl::test::CodigoOtrasDirecciones(dbs->Company(), kJuana).Intentos,
                  "3");
        EXPECT_EQ(
            Post("/LoginUsrExterno/ValidaCodigoVerificacion", kJuana, "x", "&Codigo=" + codigo + "&Intento=1").body,
            excedido);
    }
}

TEST_F(LoginE2E, SignInsAtOnceEachRecordTheDeviceAndKeepTheOtherItems) {
    // Without turns, one sign-in of a round now and then failed with the server's 441.
    for (const std::string token : {"token-2", "token-3", "token-4"}) {
        auto r = Simultaneas(8, [&](int) {
            return Post("/LoginUsrExterno/Login", kJuana, "Demo.2026", "&DeviceId=fcm%3A" + token);
        });
        for (const auto& a : r) EXPECT_EQ(a.body, "{\"Usuario\":\"GOMJ800101AB1\"}") << a.status;
        brl::TbrlParametrosCaptura d = Datos(1001);
        EXPECT_EQ(d.GetParamValue("DEVICE_ID"), "fcm:" + token);
        EXPECT_EQ(d.GetParamValue("CLAVE_CONTROL_ASISTENCIA"), "1234");
    }
    CambiaDato(1001, "DEVICE_ID", "");
}

// A stop (SIGTERM, then SIGINT) while a verification code's mail waits for the mail
// server's answer: the process ends by itself, with exit 0, within its deadline.
TEST_F(LoginE2E, AStopWhileAVerificationMailIsInFlightEndsWithExitZero) {
    for (int senal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(senal));
        brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink(brl::test::SmtpSinkOptions::Tls::StartTls);
        o.stallAt = "DATA";
        o.stallSeconds = 60;
        brl::test::SmtpSink lento(o);
        const auto puerto = [](int p) { return "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(p); };
        brl::test::SqlValue(dbs->Config(), puerto(lento.Port()));
        brl::test::OlvindraOptions opciones;
        opciones.systemDrive = drive->Path();
        opciones.env["BRL_SMTP_CA_FILE"] = lento.CaFile().string();
        OlvindraServer s(opciones);
        auto respuesta = std::async(std::launch::async, [&] {
            return s.Request("POST", "/LoginUsrExterno/GeneraCodigoVerificacion" + kQuery, {Basic(kJuana, "ignorada")});
        });
        const bool detenido = lento.WaitStalled(30000);
        brl::test::SqlValue(dbs->Config(), puerto(sink->Port()));
        ASSERT_TRUE(detenido);
        s.Signal(senal);
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (s.Running() && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(s.Stop(), 0);
        EXPECT_EQ(s.Stderr().find("excedi\xC3\xB3 su plazo"), std::string::npos) << s.Stderr();
        respuesta.get();
    }
}
