// Notifications: the push through an HTTPS stand-in of the push service, the e-mail
// through a real SMTP server with STARTTLS, the factory and the manager's order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "appsserver/notify/DatosCorreoBrl.h"
#include "appsserver/notify/NotificadorEmailBrl.h"
#include "appsserver/notify/NotificacionesBrl.h"
#include "common/TextoAjenoBrl.h"
#include "common/AjustesCorreoBrl.h"
#include "platform/http/HttpsClient.h"
#include "support/HttpsStandIn.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"
#include "support/TestCa.h"
#include "support/test_env.h"

using namespace brl;
using nlohmann::json;

namespace {

// Sets only status and body; the other fields keep the defaults of StandInResponse.
test::StandInResponse Respuesta(int status, std::string cuerpo) {
    test::StandInResponse r;
    r.Status = status;
    r.Body = std::move(cuerpo);
    return r;
}

// A server key of the service's form: 11 characters, ":" and a 140-character token.
const std::string kLlave = "AAAAbcd1234:" + std::string(140, 'k');

class PushTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::TempDir("push");
        ca = new test::TestCa(dir->path() / "ca");
        servidor = new test::HttpsStandIn(ca->MakeServerCert("push"));
        http::SetHttpsCaFile(ca->CertFile().string());
    }
    static void TearDownTestSuite() {
        // The trusted CA file is a setting of the whole process, so it is taken back before the
        // directory that holds the file is deleted.
        http::SetHttpsCaFile("");
        delete servidor;
        delete ca;
        delete dir;
    }
    void SetUp() override {
        servidor->Clear();
        EscribeAjustes("HostNotificacionesPush=127.0.0.1:" + std::to_string(servidor->Port()) +
                       "\nLlaveServidorPush=" + kLlave + "\n");
    }
    // The variable would otherwise lead later tests of this process to a settings file of this
    // suite.
    void TearDown() override { unsetenv("BRL_AJUSTES_DESPLIEGUE"); }

    // Overwrites the same file each time. Tests call it again halfway and expect the next push to
    // follow the new text, so the notifier must not keep settings from an earlier one.
    static void EscribeAjustes(const std::string& texto) {
        test::WriteFile(dir->path() / "AjustesDespliegue.conf", texto);
        setenv("BRL_AJUSTES_DESPLIEGUE", (dir->path() / "AjustesDespliegue.conf").c_str(), 1);
    }

    static TbrlDatosNotificacion Push(const std::string& device, const std::string& cuerpo) {
        TbrlDatosNotificacion n("Firebase");
        n.AgregarParametro("DEVICE_ID", device);
        n.AgregarParametro("CUERPO_MENSAJE", cuerpo);
        return n;
    }

    // Sends with a new notifier and turns the outcome into text, so that a test can compare
    // success and failure alike. "(sin error)" is reached only when Notificar throws nothing. The
    // notifier is given the address of `n`, which has to live until Notificar returns.
    static std::string Falla(const TbrlDatosNotificacion& n) {
        TbrlNotificadorFirebase f;
        f.SetDatosNotificacion(&n);
        try {
            f.Notificar();
        } catch (const std::exception& e) {
            return brl::TextoLegible(e.what());  // as an answer or a log gives it
        }
        return "(sin error)";
    }

    static inline test::TempDir* dir = nullptr;
    static inline test::TestCa* ca = nullptr;
    static inline test::HttpsStandIn* servidor = nullptr;
};

}  // namespace

TEST_F(PushTest, PostsTheMessageWithTheServerKeyToFcmSend) {
    servidor->Script("POST", "/fcm/send", Respuesta(200, R"({"success":1})"));
    TbrlDatosNotificacion n = Push("token-del-equipo", "El empleado \"Juana\" ha solicitado vacaciones:\r\nlunes/martes");
    TbrlNotificadorFirebase f;
    f.SetDatosNotificacion(&n);
    f.Notificar();

    auto r = servidor->RequestsTo("/fcm/send");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Method, "POST");
    EXPECT_EQ(r[0].Query, "");
    EXPECT_EQ(r[0].Header("Authorization"), "key=" + kLlave);
    // rfind with position 0 is a prefix test, so a charset after the media type is accepted.
    EXPECT_EQ(r[0].Header("Content-Type").rfind("application/json", 0), 0u) << r[0].Header("Content-Type");
    // Exactly these members, in this order; quotes, line breaks and "/" escaped.
    EXPECT_EQ(r[0].Body,
              "{\"to\":\"token-del-equipo\",\"notification\":{\"body\":\"El empleado \\\"Juana\\\" ha solicitado "
              "vacaciones:\\r\\nlunes\\/martes\"}}");
    // Parsing the body back shows that the escapes above are valid JSON and give the original
    // message again, with its quotes, line break and plain "/".
    json j = json::parse(r[0].Body);
    EXPECT_EQ(j["notification"]["body"], "El empleado \"Juana\" ha solicitado vacaciones:\r\nlunes/martes");
}

// 201 is in the list on purpose: another 2xx status is a failure too. The error text carries the
// service's answer body after the line break.
TEST_F(PushTest, OnlyStatus200IsSuccess) {
    for (int status : {201, 400, 401, 500}) {
        // Drops the previous round's script, so each status is met by its own answer.
        servidor->Clear();
        servidor->Script("POST", "/fcm/send", Respuesta(status, "{\"error\":\"InvalidRegistration\"}"));
        EXPECT_EQ(Falla(Push("x", "y")), "Hubo un problema al notificar: \r\n{\"error\":\"InvalidRegistration\"}")
            << status;
    }
    // No answer at all: status 0 and nothing after the line break.
    EscribeAjustes("HostNotificacionesPush=127.0.0.1:" + std::to_string(test::FreeTcpPort()) +
                   "\nLlaveServidorPush=" + kLlave + "\n");
    // The port was free when asked for and nothing is started on it, so the connection fails and
    // there is no body to add.
    EXPECT_EQ(Falla(Push("x", "y")), "Hubo un problema al notificar: \r\n");
}

// The record has no DEVICE_ID at all. That is not an error here: the member "to" is still sent,
// with an empty text.
TEST_F(PushTest, AnEmptyDeviceGoesOutAsAnEmptyTo) {
    servidor->Script("POST", "/fcm/send", Respuesta(200, "{}"));
    TbrlDatosNotificacion n("Firebase");
    n.AgregarParametro("CUERPO_MENSAJE", "hola");
    EXPECT_EQ(Falla(n), "(sin error)");
    ASSERT_EQ(servidor->Requests().size(), 1u);
    EXPECT_EQ(servidor->Requests()[0].Body, R"({"to":"","notification":{"body":"hola"}})");
}

// Each settings file lacks one of the two settings, and the error must name the one that is
// missing. The last part checks that a failed TLS connection does not put the server key in the
// error.
TEST_F(PushTest, MissingSettingsAreNamedAndTheKeyNeverShown) {
    EscribeAjustes("LlaveServidorPush=" + kLlave + "\n");
    std::string e = Falla(Push("x", "y"));
    EXPECT_EQ(e, "Falta el ajuste de despliegue HostNotificacionesPush en AjustesDespliegue.conf.");
    EscribeAjustes("HostNotificacionesPush=127.0.0.1:1\n");
    EXPECT_EQ(Falla(Push("x", "y")), "Falta el ajuste de despliegue LlaveServidorPush en AjustesDespliegue.conf.");
    EXPECT_TRUE(servidor->Requests().empty());
    // A certificate the client does not trust: no request is sent and the key stays inside.
    test::TestCa otra(dir->path() / "otra");
    test::HttpsStandIn ajeno(otra.MakeServerCert("ajeno"));
    EscribeAjustes("HostNotificacionesPush=127.0.0.1:" + std::to_string(ajeno.Port()) + "\nLlaveServidorPush=" +
                   kLlave + "\n");
    e = Falla(Push("x", "y"));
    // Only the start is compared, as the rest is the cause of the TLS failure and not a fixed
    // text.
    EXPECT_EQ(e.rfind("Hubo un problema al notificar: ", 0), 0u);
    EXPECT_EQ(e.find(kLlave), std::string::npos);
    EXPECT_TRUE(ajeno.Requests().empty());
}

// The dynamic_cast checks the concrete class behind the returned pointer. Names that differ only
// in case are refused like unknown ones.
TEST(FactoryNotificadores, NamesAreExact) {
    TbrlFactoryNotificadores f;
    EXPECT_NE(dynamic_cast<TbrlNotificadorFirebase*>(f.GetNotificador("Firebase").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlNotificadorCorreo*>(f.GetNotificador("Email").get()), nullptr);
    for (const char* otro : {"email", "EMAIL", "firebase", "", "Sms"}) {
        try {
            f.GetNotificador(otro);
            ADD_FAILURE() << otro;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Notificador no reconocido.");
        }
    }
}

namespace {

// Each test has its own SMTP server, so counts of messages start at zero. The mail settings belong
// to the process: SetUp saves them and TearDown puts them back.
class CorreoTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::SmtpSinkOptions o;
        o.tls = test::SmtpSinkOptions::Tls::StartTls;
        o.user = "avisos@empresa.test";
        o.password = "clave-avisos";
        sink = std::make_unique<test::SmtpSink>(o);
        // The copy must be taken before SetAjustesCorreo, or TearDown would restore the test's own
        // values.
        previos = AjustesCorreo();
        TbrlAjustesCorreo a = previos;
        // Without the sink's own authority the client could not verify the certificate offered
        // after STARTTLS.
        a.SmtpCaFile = sink->CaFile().string();
        a.SmtpTimeoutMs = 10000;
        SetAjustesCorreo(a);
    }
    void TearDown() override { SetAjustesCorreo(previos); }

    // Builds a complete mail record: the account's data first, then the fields of the message. The
    // sink accepts only this address and password.
    TbrlDatosNotificacion Correo(const std::string& destinatario, const std::string& cuerpo) {
        TBrlDatosCorreo cuenta;
        cuenta.FProveedorAutenticacion = "N";
        cuenta.FServidor = sink->Host();
        cuenta.FPuerto = sink->Port();
        cuenta.FDirCorreo = "avisos@empresa.test";
        cuenta.FPassword = "clave-avisos";
        cuenta.FRemitente = "Nombre que no se usa";
        TbrlDatosNotificacion n("Email");
        AsignaCuentaCorreo(cuenta, n.Parametros());
        // A user that could not log in to the sink. It is set after the account's data so that a
        // notifier using the record's USUARIO would fail the login.
        n.AgregarParametro("USUARIO", "otro-usuario-que-no-inicia-sesion");
        n.AgregarParametro("DESTINATARIO", destinatario);
        n.AgregarParametro("ASUNTO", "Un empleado ha solicitado vacaciones");
        n.AgregarParametro("CUERPO_MENSAJE", cuerpo);
        return n;
    }

    std::unique_ptr<test::SmtpSink> sink;
    TbrlAjustesCorreo previos;
};

}  // namespace

TEST_F(CorreoTest, SendsTheTemplateWithTheMessageFromTheNoticesAccount) {
    TbrlDatosNotificacion n = Correo("jefe@empresa.test", "El empleado Juana <b>Gómez</b> ha solicitado vacaciones: \"puente\"");
    TbrlNotificadorCorreo c;
    c.SetDatosNotificacion(&n);
    c.Notificar();
    // The notifier logs in with the record's REMITENTE, not its USUARIO.
    EXPECT_EQ(c.Params().GetParamValue("USUARIO"), "avisos@empresa.test");
    // Exactly one login, and made once the connection was under TLS.
    EXPECT_EQ(sink->AuthLog(), "PLAIN tls\n");
    auto msgs = sink->Messages();
    ASSERT_EQ(msgs.size(), 1u);
    json env = json::parse(msgs[0].envelopeJson);
    EXPECT_EQ(env["mail_from"], "avisos@empresa.test");
    EXPECT_EQ(env["rcpt_tos"], json({"jefe@empresa.test"}));
    // An independent parser reads the mail, so the checks below see decoded headers and text and
    // do not depend on how the body was encoded.
    json m = json::parse(test::ParseMailWithPython(msgs[0].eml));
    EXPECT_EQ(m["headers"]["Subject"], "Un empleado ha solicitado vacaciones");
    ASSERT_EQ(m["parts"].size(), 1u);
    EXPECT_EQ(m["parts"][0]["content_type"], "text/html");
    std::string html = m["parts"][0]["text"];
    // The message is data inside an HTML template: its "<b>" must arrive as "&lt;b&gt;" and not as
    // markup, while quotes and accents stay as they are.
    EXPECT_NE(html.find("<p> El empleado Juana &lt;b&gt;Gómez&lt;/b&gt; ha solicitado vacaciones: \"puente\" </p>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("Notificaciones Brelanto Móvil"), std::string::npos);
    EXPECT_NE(html.find("Correo generado automáticamente por Brelanto"), std::string::npos);
}

// The empty recipient is refused when the parameters are checked, so the sink stores nothing.
TEST_F(CorreoTest, ARecipientWithoutAddressStopsWithTheMailError) {
    TbrlDatosNotificacion n = Correo("", "texto");
    TbrlNotificadorCorreo c;
    c.SetDatosNotificacion(&n);
    try {
        c.Notificar();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "Error en TbrlCorreo, No está asignado algún parámetro obligatorio de la propiedad Params.");
    }
    EXPECT_TRUE(sink->Messages().empty());
}

namespace {

// A mail of the notices account, as the apps server's mails send theirs.
class AvisoDePrueba : public TNotificadorEmail {
public:
    using TNotificadorEmail::TNotificadorEmail;
    // Adds the message to the parameters the constructor took from the account and sends it with
    // the base class's EnviaCorreo, letting its exception reach the test.
    void Envia(const std::string& destinatario) {
        FParams.SetParamValue("DESTINATARIO", destinatario);
        FParams.SetParamValue("ASUNTO", "Aviso");
        FParams.SetParamValue("CUERPO_MENSAJE", "<html><body>Aviso</body></html>");
        EnviaCorreo();
    }
};

}  // namespace

// The mail error tells a connection lost after the message went (the server may have it) from
// one lost before.
TEST(ErrorEnvioCorreo, SaysWhetherTheMailMayHaveBeenDelivered) {
    // `cierre` is the point at which the sink drops the connection. At "SAVED" it has already
    // stored the mail, so one message is kept and the client must say it may have been delivered;
    // at "RCPT" the text was never sent, so none is kept and the answer is no.
    struct Caso {
        const char* cierre;
        bool puedeHaberseEntregado;
        size_t guardados;
    } casos[] = {{"SAVED", true, 1}, {"RCPT", false, 0}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.cierre);
        test::SmtpSinkOptions o;
        o.user = "avisos@empresa.test";
        o.password = "clave-avisos";
        o.closeAt = k.cierre;
        test::SmtpSink sink(o);
        const TbrlAjustesCorreo previos = AjustesCorreo();
        TbrlAjustesCorreo a = previos;
        a.SmtpCaFile = sink.CaFile().string();
        a.SmtpTimeoutMs = 10000;
        SetAjustesCorreo(a);
        TBrlDatosCorreo cuenta;
        cuenta.FProveedorAutenticacion = "N";
        cuenta.FServidor = sink.Host();
        cuenta.FPuerto = sink.Port();
        cuenta.FDirCorreo = "avisos@empresa.test";
        cuenta.FPassword = "clave-avisos";
        AvisoDePrueba aviso(cuenta);
        try {
            aviso.Envia("jefe@empresa.test");
            ADD_FAILURE() << "sent";
        } catch (const TbrlErrorEnvioCorreo& e) {
            EXPECT_EQ(e.PuedeHaberseEntregado(), k.puedeHaberseEntregado) << e.what() << " / " << e.Respuesta();
            // Both losses count as transient, so this flag alone does not tell a caller whether
            // trying again could deliver the mail twice; PuedeHaberseEntregado does.
            EXPECT_TRUE(e.Transitoria());
        }
        // Restored inside the loop, because each round saves the settings again and trusts a
        // different sink's authority.
        SetAjustesCorreo(previos);
        EXPECT_EQ(sink.Messages().size(), k.guardados);
    }
}

// The manager is given the addresses of the records, so they are declared before it and outlive
// it.
TEST_F(CorreoTest, TheManagerSendsInOrderAndStopsAtTheFirstFailure) {
    TbrlDatosNotificacion a = Correo("uno@empresa.test", "primero");
    TbrlDatosNotificacion b = Correo("dos@empresa.test", "segundo");
    TbrlDatosNotificacion malo("Sms");
    {
        TbrlAdministradorNotificaciones adm;
        adm.AgregarDatosNotificacion(&a);
        adm.AgregarDatosNotificacion(&b);
        adm.EnviarNotificaciones();
        // Sending does not empty the list: both records are still counted afterwards.
        EXPECT_EQ(adm.NumNotificaciones(), 2u);
    }
    auto msgs = sink->Messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(json::parse(msgs[0].envelopeJson)["rcpt_tos"], json({"uno@empresa.test"}));
    EXPECT_EQ(json::parse(msgs[1].envelopeJson)["rcpt_tos"], json({"dos@empresa.test"}));

    // A new manager, since the first one would send its two records again. "Sms" goes first: the
    // factory does not know it, the exception leaves EnviarNotificaciones, and `a` is never
    // reached.
    TbrlAdministradorNotificaciones adm;
    adm.AgregarDatosNotificacion(&malo);
    adm.AgregarDatosNotificacion(&a);
    EXPECT_THROW(adm.EnviarNotificaciones(), std::runtime_error);
    EXPECT_EQ(sink->Messages().size(), 2u);  // the second record was not sent
}

// A vacation notice through the mail provider's REST API is told by the senders' one rule:
// no answer once the request went (a late answer) may have arrived; a 400 was not sent.
TEST(NotificacionCorreoRest, ANoticeWhoseAnswerNeverCameMayHaveArrived) {
    test::TempDir dir("aviso-rest");
    test::TestCa ca(dir.path() / "ca");
    test::HttpsStandIn proveedor(ca.MakeServerCert("server"));
    http::SetHttpsCaFile(ca.CertFile().string());
    const TbrlAjustesCorreo previos = AjustesCorreo();
    TbrlAjustesCorreo a = previos;
    a.TokenURL = proveedor.BaseUrl() + "/oauth2/v4/token";
    a.TokenInfoURL = proveedor.BaseUrl() + "/tokeninfo";
    a.SendURL = proveedor.BaseUrl() + "/send";
    // Shorter than the 3000 by which the first case's answer is held back, so the client gives up
    // after its request has arrived.
    a.GoogleTimeoutMs = 500;
    SetAjustesCorreo(a);
    struct Caso {
        const char* nombre;
        test::StandInResponse envio;
        bool puedeHaberseEntregado;
    } casos[] = {{"answered late", {200, R"({"id":"1"})", "application/json", {}, 3000}, true},
                 {"400", Respuesta(400, R"({"error":{"code":400,"message":"Invalid To header"}})"), false}};
    // Both cases get through the token steps and differ only in the answer to /send. With 400 the
    // provider refused the mail, so it cannot have arrived; with the late answer the client cannot
    // know.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Also forgets the requests received, so the count of /send below belongs to this round
        // alone.
        proveedor.Clear();
        proveedor.Script("POST", "/oauth2/v4/token", Respuesta(200, R"({"access_token":"t1","expires_in":3600})"));
        proveedor.Script("POST", "/tokeninfo", Respuesta(200, "{}"));
        proveedor.Script("POST", "/send", c.envio);
        TBrlDatosCorreo cuenta;
        // "G" with a refresh token and no password takes the account through the REST API instead
        // of SMTP.
        cuenta.FProveedorAutenticacion = "G";
        cuenta.FPuerto = 465;
        cuenta.FDirCorreo = "avisos@empresa.test";
        cuenta.FRefreshTokenCorreo = "1//rt";
        TbrlDatosNotificacion n("Email");
        AsignaCuentaCorreo(cuenta, n.Parametros());
        n.AgregarParametro("DESTINATARIO", "jefe@empresa.test");
        n.AgregarParametro("ASUNTO", "Un empleado ha solicitado vacaciones");
        n.AgregarParametro("CUERPO_MENSAJE", "Aviso");
        TbrlAdministradorNotificaciones adm;
        adm.AgregarDatosNotificacion(&n);
        int fallos = 0;
        // Unlike EnviarNotificaciones, this reports a failure through the callback, with its cause
        // and whether the mail may have arrived, and does not throw it.
        adm.EnviarCadaNotificacion([&](const TbrlDatosNotificacion&, const std::string& causa, bool puede) {
            ++fallos;
            EXPECT_EQ(puede, c.puedeHaberseEntregado) << causa;
        });
        EXPECT_EQ(fallos, 1);
        // One request even after the timeout: the notice is not sent again by itself, which could
        // deliver it twice.
        EXPECT_EQ(proveedor.RequestsTo("/send").size(), 1u);
    }
    SetAjustesCorreo(previos);
    http::SetHttpsCaFile("");
}
