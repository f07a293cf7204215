/*
 * Runs the mail classes against a local SMTP sink and checks both what the server receives and
 * what the caller is told when sending fails. Most tests build sink options, start a sink, point
 * the process-wide mail settings at its CA file, and pass a parameter set to one helper that sends
 * and gathers the results. Those settings are shared state, so each test that changes them puts
 * the former ones back. The later tests also cover parameter checks, reuse of an open connection
 * and the table that classifies failures.
 */
#include "common/AjustesCorreoBrl.h"
#include "common/CorreoBrl.h"
#include "common/CuentaCorreoBrl.h"
#include "common/EmailSmtpBrl.h"
#include "common/ExceptionBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "common/TextoAjenoBrl.h"
#include "support/SmtpSink.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <Poco/Net/ServerSocket.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <sstream>

using namespace brl;
using brl::test::SmtpSink;
using brl::test::SmtpSinkOptions;
using nlohmann::json;

namespace {

// Doubles as login and as the sender address expected in the envelope and the From header.
const char* kUsuario = "nomina@empresa.test";
// The same constant configures the sink and the client, so a login fails only where a test changes
// one side. The Ñ puts a non-ASCII character through authentication.
const char* kClave = "Cl@ve-Ñ";
// Expected both when the server offers no TLS and when it closes before greeting. Only
// Transitoria() tells those two apart, so the tests check it next to this text.
const std::string kConfig = "La configuración para el envío de correos electrónicos está incorrecta.";

// Trusts the sink's CA for the duration of a test.
class UsaSink {
public:
    // Starts from a copy of the current settings, so fields not set here keep their values. The
    // sink must already be running, since its CA path and port are read here; no reference to it
    // is kept.
    explicit UsaSink(const SmtpSink& sink, bool implicito = false) : previos_(AjustesCorreo()) {
        TbrlAjustesCorreo a = previos_;
        a.SmtpCaFile = sink.CaFile().string();
        a.SmtpTimeoutMs = 10000;
        // The sink listens on a free port: it stands for 465 when it speaks implicit TLS.
        a.SmtpPuertoTlsImplicito = implicito ? sink.Port() : 465;
        SetAjustesCorreo(a);
    }
    // Guards may nest, as in the loops below: an inner one saved the outer one's settings, and
    // destruction in reverse order brings them back step by step.
    ~UsaSink() { SetAjustesCorreo(previos_); }

private:
    TbrlAjustesCorreo previos_;
};

// Credentials match those in Params(), so a test gets a failure by altering just one option or one
// parameter.
SmtpSinkOptions Opciones(SmtpSinkOptions::Tls tls = SmtpSinkOptions::Tls::StartTls) {
    SmtpSinkOptions o;
    o.tls = tls;
    o.user = kUsuario;
    o.password = kClave;
    return o;
}

// REMITENTE deliberately differs from USUARIO, which lets a test see which of them becomes the
// sender. DESTINATARIO separates recipients with ';' and a display name from its address with '|';
// the second recipient has no name.
TbrlParametrosCaptura Params(const SmtpSink& sink) {
    TbrlParametrosCaptura p;
    p.SetParamValue("PROVEEDOR", "N");
    p.SetParamValue("SERVIDOR", sink.Host());
    p.SetParamValue("PUERTO", std::to_string(sink.Port()));
    p.SetParamValue("USUARIO", kUsuario);
    p.SetParamValue("PASSWORD", kClave);
    p.SetParamValue("REMITENTE", "Otro remitente|otro@empresa.test");
    p.SetParamValue("DESTINATARIO", "José Núñez|jose@example.test;ana@example.test");
    p.SetParamValue("ASUNTO", "Recibos de nómina: quincena 23, año 2024 — Señor Ñandú");
    p.SetParamValue("CUERPO_MENSAJE", "<html><body><p>Estimado José:</p><p>Adjuntamos sus recibos.</p></body></html>");
    return p;
}

struct Resultado {
    bool ok;
    std::string desc, texto;
    TbrlFallaEnvioCorreo falla;
};

// Uses a new TbrlCorreo for each call, so no connection or failure carries over from an earlier
// sending. The failure is copied out before the object goes away, and the connection must be
// closed whether or not the mail went out. An exception from Enviar passes through to the caller,
// which is why the parameter checks use their own helper.
Resultado Envia(TbrlParametrosCaptura& p) {
    TbrlCorreo c;
    c.SetParams(&p);
    Resultado r;
    r.ok = c.Enviar(r.desc, r.texto);
    r.falla = c.UltimaFalla();
    EXPECT_FALSE(c.GetConectado());
    return r;
}

}  // namespace

// The parameter is the TLS mode, so the same delivery is checked with STARTTLS and with TLS from
// the first byte.
class CorreoEntrega : public ::testing::TestWithParam<SmtpSinkOptions::Tls> {};

TEST_P(CorreoEntrega, ZipReachesTheServerIntact) {
    SmtpSinkOptions o = Opciones(GetParam());
    SmtpSink sink(o);
    UsaSink usa(sink, GetParam() == SmtpSinkOptions::Tls::Implicit);
    brl::test::TempDir t;
    std::string zip("PK\x03\x04", 4);
    // As 7919 is odd, its multiples modulo 256 run through all byte values: i = 1 gives 239, i = 2
    // gives 222, and the cycle restarts after 256 steps. The 4096 steps make 16 cycles, so the
    // attachment holds NUL, CR, LF and high bytes that a text conversion would damage.
    for (int i = 0; i < 4096; ++i) zip += static_cast<char>((i * 7919) & 0xFF);
    brl::test::WriteFile(t / "Recibos año.zip", zip);
    TbrlParametrosCaptura p = Params(sink);
    p.SetParamValue("ARCHIVO_ADJUNTO", (t / "Recibos año.zip").string());

    Resultado r = Envia(p);
    ASSERT_TRUE(r.ok) << r.desc << " / " << r.texto;
    // Comparing the whole log proves a single login, made under TLS; a second attempt would add
    // another entry.
    EXPECT_EQ(sink.AuthLog(), "PLAIN tls\n");

    auto msgs = sink.Messages();
    // Fatal on purpose: msgs[0] is read next and must exist.
    ASSERT_EQ(msgs.size(), 1u);
    json env = json::parse(msgs[0].envelopeJson);
    EXPECT_EQ(env["mail_from"], kUsuario);  // the account's address, not REMITENTE
    // The envelope carries bare addresses, while the To header checked below keeps the display
    // name. The two strings form a JSON array, as an object would need key and value pairs.
    EXPECT_EQ(env["rcpt_tos"], json({"jose@example.test", "ana@example.test"}));
    json j = json::parse(brl::test::ParseMailWithPython(msgs[0].eml));
    EXPECT_EQ(j["headers"]["Subject"], "Recibos de nómina: quincena 23, año 2024 — Señor Ñandú");
    EXPECT_EQ(j["headers"]["From"], kUsuario);
    EXPECT_EQ(j["headers"]["To"], "José Núñez <jose@example.test>, ana@example.test");
    ASSERT_EQ(j["parts"].size(), 2u);
    EXPECT_EQ(j["parts"][0]["content_type"], "text/html");
    // The parsed body ends in one newline that CUERPO_MENSAJE does not have.
    EXPECT_EQ(j["parts"][0]["text"],
              "<html><body><p>Estimado José:</p><p>Adjuntamos sus recibos.</p></body></html>\n");
    // The file name keeps its ñ and its space. In the content id below, the space becomes one
    // underscore and the ñ two, one for each of its UTF-8 bytes, hence "a__o".
    EXPECT_EQ(j["parts"][1]["filename"], "Recibos año.zip");
    // A msg-id made of the file's name and the message's id.
    EXPECT_TRUE(std::regex_match(j["parts"][1]["content_id"].get<std::string>(),
                                 std::regex("<Recibos_a__o\\.zip\\.1\\.[0-9a-f]{32}@empresa\\.test>")))
        << j["parts"][1]["content_id"];
    EXPECT_EQ(brl::test::FromBase64(j["parts"][1]["data_b64"].get<std::string>()), zip);
}

// The lambda supplies the suffix of each test's name, which googletest requires to be unique and
// free of punctuation.
INSTANTIATE_TEST_SUITE_P(Tls, CorreoEntrega,
                         ::testing::Values(SmtpSinkOptions::Tls::StartTls, SmtpSinkOptions::Tls::Implicit),
                         [](const auto& i) { return i.param == SmtpSinkOptions::Tls::Implicit ? "Implicit" : "StartTls"; });

TEST(Correo, FailuresGiveTheirTextsAndCodes) {
    SmtpSinkOptions o = Opciones();
    // The cases up to the empty-Messages check share this sink, so it must go on serving new
    // connections after each refusal.
    o.rejectRecipients = {"nadie@example.test", "heloisa.garcia@example.test"};
    SmtpSink sink(o);
    UsaSink usa(sink);

    TbrlParametrosCaptura p = Params(sink);
    p.SetParamValue("PASSWORD", "equivocada");
    Resultado r = Envia(p);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.desc, "La dirección de correo o la contraseña están incorrectos.");
    EXPECT_EQ(r.texto, "");
    EXPECT_FALSE(r.falla.Transitoria());
    // 535 is the SMTP reply for rejected credentials. Trying again with the same password cannot
    // help, so the failure is not transient.
    EXPECT_NE(r.falla.Respuesta.find("535"), std::string::npos) << r.falla.Respuesta;

    p = Params(sink);
    // One refused recipient fails the whole sending: the valid address gets nothing either, as the
    // empty message list confirms further down.
    p.SetParamValue("DESTINATARIO", "ana@example.test;nadie@example.test");
    r = Envia(p);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(brl::TextoLegible(r.desc), "No fue posible enviar el correo.\r\nLa dirección de correo del destinatario o remitente están incorrectas.");
    EXPECT_FALSE(r.falla.Transitoria());
    EXPECT_NE(r.falla.Respuesta.find("550 5.1.1"), std::string::npos) << r.falla.Respuesta;

    // An address that holds "helo" is an address, not the name this machine greets with.
    p = Params(sink);
    p.SetParamValue("DESTINATARIO", "Heloísa García|heloisa.garcia@example.test");
    r = Envia(p);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(brl::TextoLegible(r.desc), "No fue posible enviar el correo.\r\nLa dirección de correo del destinatario o remitente están incorrectas.");
    EXPECT_NE(r.falla.RespuestaServidor.find("heloisa.garcia@example.test"), std::string::npos)
        << r.falla.RespuestaServidor;

    p = Params(sink);
    // The general sentence goes in desc, while the path that could not be read appears in texto.
    p.SetParamValue("ARCHIVO_ADJUNTO", "/no/existe/recibo.zip");
    r = Envia(p);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.desc, "No fue posible enviar el correo.");
    EXPECT_NE(r.texto.find("/no/existe/recibo.zip"), std::string::npos);
    EXPECT_FALSE(r.falla.Transitoria());

    p = Params(sink);
    p.SetParamValue("DESTINATARIO", "ana@example.test;no-es-correo");
    r = Envia(p);
    EXPECT_FALSE(r.ok);
    // This text is compared raw and holds a lone \r, unlike the cases that pass through
    // TextoLegible and expect \r\n. Respuesta stays empty because the complaint is about the
    // address format, not a server reply.
    EXPECT_EQ(r.desc, "Dirección incorrecta: no-es-correo\rLa dirección no cumple con el formato nombre@dominio.");
    EXPECT_FALSE(r.falla.Transitoria());
    EXPECT_EQ(r.falla.Respuesta, "");
    // Covers all the cases so far. The login entry checked next shows that the client did reach
    // the server, so the list is not empty merely for want of a connection.
    EXPECT_TRUE(sink.Messages().empty());
    EXPECT_NE(sink.AuthLog().find("PLAIN tls"), std::string::npos);

    // Abrupt closes: during the transaction (after the message's end the mail may have been
    // taken, whether the server saved it or not), and before the greeting.
    struct Cierre {
        const char* donde;
        // When true, sending again could deliver a second copy, so a caller needs this as well as
        // Transitoria(), which is true in all three rows.
        bool puedeHaberseEntregado;
    } cierres[] = {{"MAIL", false}, {"DATA", true}, {"SAVED", true}};
    for (const Cierre& k : cierres) {
        SCOPED_TRACE(k.donde);
        SmtpSinkOptions oc = Opciones();
        oc.closeAt = k.donde;
        SmtpSink cierra(oc);
        // Replaces the outer guard's CA file with that of this round's sink, and gives it back at
        // the end of the round.
        UsaSink usa2(cierra);
        TbrlParametrosCaptura pc = Params(cierra);
        r = Envia(pc);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(brl::TextoLegible(r.desc), "No fue posible enviar el correo.\r\nSe perdió la conexión con el servidor de correo.");
        EXPECT_TRUE(r.falla.Transitoria());
        EXPECT_EQ(r.falla.PuedeHaberseEntregado(), k.puedeHaberseEntregado);
    }
    // A passing refusal of the message and a lasting one.
    struct Respuesta {
        // SMTP replies starting with 4 are temporary and those starting with 5 are permanent,
        // which is what decides the flag in each row.
        const char* texto;
        bool transitoria;
    } respuestas[] = {{"451 4.3.0 Try again later", true}, {"554 5.7.1 Message rejected", false}};
    for (const auto& rr : respuestas) {
        SCOPED_TRACE(rr.texto);
        SmtpSinkOptions orr = Opciones();
        orr.replyAt = "DATA";
        orr.reply = rr.texto;
        SmtpSink responde(orr);
        UsaSink usa4(responde);
        TbrlParametrosCaptura pr = Params(responde);
        r = Envia(pr);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.falla.Transitoria(), rr.transitoria);
        // The same point, DATA, gives true above when the connection is cut. Here an explicit
        // refusal settles that the message was not accepted.
        EXPECT_FALSE(r.falla.PuedeHaberseEntregado());  // the server answered
        EXPECT_NE(r.falla.Respuesta.find(rr.texto), std::string::npos) << r.falla.Respuesta;
        EXPECT_TRUE(responde.Messages().empty());
    }
    SmtpSinkOptions og = Opciones();
    // The close comes without closeWithReset; the last sink test sets it at this same point and
    // expects a different text.
    og.closeAt = "GREETING";
    SmtpSink saludo(og);
    UsaSink usa3(saludo);
    TbrlParametrosCaptura pg = Params(saludo);
    r = Envia(pg);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.desc, kConfig);
    EXPECT_TRUE(r.falla.Transitoria());
}

// BRL_SMTP_TIMEOUT_MS is not the wait for the reply to the message: a server that takes longer
// to reply gets the mail once, and the sending succeeds.
TEST(Correo, TheReplyToTheMessageMayComeAfterTheOtherWaits) {
    SmtpSinkOptions o = Opciones();
    o.stallAt = "DATA";
    // The sink holds its reply until Release() is called, so the test, not a fixed delay, decides
    // when the answer comes.
    o.stallUntilReleased = true;
    SmtpSink sink(o);
    UsaSink usa(sink);
    // The variable must be set before the settings are read from the environment. It is removed
    // right after, so that later tests in this process do not inherit it.
    setenv("BRL_SMTP_TIMEOUT_MS", "1000", 1);
    TbrlAjustesCorreo a = AjustesCorreoDelEntorno();
    unsetenv("BRL_SMTP_TIMEOUT_MS");
    ASSERT_EQ(a.SmtpTimeoutMs, 1000);
    // These settings come from the environment and replace the guard's wholesale, so the CA file
    // and the port must be filled in again. The guard still restores the earlier ones at the end.
    a.SmtpCaFile = sink.CaFile().string();
    a.SmtpPuertoTlsImplicito = 465;
    SetAjustesCorreo(a);

    TbrlParametrosCaptura p = Params(sink);
    // Sends from another thread because this one must release the reply. The lambda holds p by
    // reference, so p is declared first and outlives the future.
    std::future<Resultado> envio = std::async(std::launch::async, [&] { return Envia(p); });
    // Covers an early exit from the ASSERT below. The destructor of a future from std::async waits
    // for its task; being declared after envio, this object is destroyed first and releases the
    // reply, so that wait can end.
    struct Suelta {
        const SmtpSink& sink;
        ~Suelta() { sink.Release(); }
    } suelta{sink};
    ASSERT_TRUE(sink.WaitStalled());  // the message is saved; its reply waits for the test
    // Let twice the other waits pass before the reply: the client is still waiting for it.
    EXPECT_EQ(envio.wait_for(std::chrono::milliseconds(2 * a.SmtpTimeoutMs)), std::future_status::timeout);
    // On the normal path the release happens twice, here and in suelta's destructor, so Release()
    // has to accept a repeated call.
    sink.Release();
    Resultado r = envio.get();
    EXPECT_TRUE(r.ok) << r.desc << " / " << r.texto;
    // A single copy shows that the client did not send again while the reply was delayed.
    EXPECT_EQ(sink.Messages().size(), 1u);
}

TEST(Correo, ServerWithoutTlsIsRefusedBeforeThePassword) {
    SmtpSinkOptions o = Opciones(SmtpSinkOptions::Tls::None);
    SmtpSink sink(o);
    UsaSink usa(sink);
    TbrlParametrosCaptura p = Params(sink);
    Resultado r = Envia(p);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.desc, kConfig);
    // Another attempt would meet the same server without TLS, so this is lasting, unlike the close
    // before the greeting that shares its text.
    EXPECT_FALSE(r.falla.Transitoria());
    EXPECT_EQ(sink.AuthLog(), "");  // no AUTH command ever reached the server
    EXPECT_TRUE(sink.Messages().empty());
}

TEST(Correo, UnreachableServers) {
    TbrlParametrosCaptura p;
    p.SetParamValue("PROVEEDOR", "N");
    p.SetParamValue("USUARIO", kUsuario);
    p.SetParamValue("PASSWORD", kClave);
    p.SetParamValue("REMITENTE", kUsuario);
    p.SetParamValue("DESTINATARIO", "ana@example.test");
    {
        // Port 0 lets the system pick a free port. Its number is read while the socket is open;
        // the block then closes it, leaving a port where a connection should be refused.
        Poco::Net::ServerSocket libre(Poco::Net::SocketAddress("127.0.0.1", 0));
        p.SetParamValue("PUERTO", std::to_string(libre.address().port()));
    }
    p.SetParamValue("SERVIDOR", "127.0.0.1");
    Resultado r = Envia(p);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.desc, "El número de puerto no existe.");
    EXPECT_TRUE(r.falla.Transitoria());
    EXPECT_FALSE(r.falla.Respuesta.empty());
    // The .invalid domain is reserved and never resolves, so this fails at name lookup and not at
    // the connection.
    p.SetParamValue("SERVIDOR", "servidor-inexistente.invalid");
    r = Envia(p);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.desc, "El servidor no existe o no responde.");
    EXPECT_TRUE(r.falla.Transitoria());
}

TEST(Correo, ParameterChecks) {
    const std::string kFalta = "Error en TbrlCorreo, No está asignado algún parámetro obligatorio de la propiedad Params.";
    // Returns the exception's text, or a marker that matches none of the expected messages.
    // SetParams stays outside the try, so a null pointer must be reported by Enviar.
    auto mensaje = [](TbrlParametrosCaptura* p) {
        TbrlCorreo c;
        c.SetParams(p);
        std::string d, t;
        try {
            c.Enviar(d, t);
        } catch (const TbrlException& e) {
            return std::string(e.what());
        }
        return std::string("(no exception)");
    };
    EXPECT_EQ(mensaje(nullptr), "Error en TbrlCorreo, Propiedad Params no asignada.");
    TbrlParametrosCaptura base;
    base.SetParamValue("PROVEEDOR", "N");
    base.SetParamValue("SERVIDOR", "127.0.0.1");
    base.SetParamValue("PUERTO", "587");
    base.SetParamValue("USUARIO", kUsuario);
    base.SetParamValue("PASSWORD", "x");
    base.SetParamValue("DESTINATARIO", "a@b.com");
    base.SetParamValue("REMITENTE", "a@b.com");
    for (const char* clave : {"SERVIDOR", "PUERTO", "USUARIO", "PASSWORD", "DESTINATARIO", "REMITENTE"}) {
        SCOPED_TRACE(clave);
        // Each round blanks one key in a fresh copy, proving that each of the six is required by
        // itself and that an empty value counts as unassigned.
        TbrlParametrosCaptura p = base;
        p.SetParamValue(clave, "");
        EXPECT_EQ(mensaje(&p), kFalta);
    }
    // Other providers need neither host nor password, but an unknown key has no sender.
    for (const char* prov : {"", "X", "n"}) {
        SCOPED_TRACE(prov);
        TbrlParametrosCaptura p = base;
        p.SetParamValue("PROVEEDOR", prov);
        // With "N" either blank would give kFalta. Getting the sender-creation error instead shows
        // that the two are not demanded here, and "n" shows that the key is case-sensitive.
        p.SetParamValue("SERVIDOR", "");
        p.SetParamValue("PASSWORD", "");
        EXPECT_EQ(mensaje(&p), "Error en CorreoBrl: No fue posible crear el EmailSender.");
    }
    TbrlParametrosCaptura p = base;
    // Starts with digits, so a lenient conversion would read 58. The message must name PUERTO,
    // which kFalta does not contain, so this is a separate error.
    p.SetParamValue("PUERTO", "58x");
    EXPECT_NE(mensaje(&p).find("PUERTO"), std::string::npos);
}

TEST(Correo, ConnectionTestAndSendWhileConnected) {
    SmtpSink sink(Opciones());
    UsaSink usa(sink);
    auto cuenta = std::make_shared<TbrlCuentaEnvioCorreo>();
    cuenta->SetHost(sink.Host());
    cuenta->SetPort(sink.Port());
    cuenta->SetUserName(kUsuario);
    cuenta->SetPassWord(kClave);
    cuenta->SetSenderName("Avisos Nómina");
    cuenta->SetClaveProveedor("N");
    TbrlCorreo c;
    c.ConfigFromInterface(cuenta);
    std::string msg;
    // Returns 0 on success. With true it only tests the account and leaves nothing connected; the
    // call with false further down keeps the connection open for the sendings after it.
    EXPECT_EQ(c.Conectar(msg, true), 0);
    EXPECT_FALSE(c.GetConectado());

    TbrlEmailSmtp smtp;
    smtp.ConfigFromInterface(cuenta);
    EXPECT_FALSE(smtp.UsaOAuth2());
    EXPECT_EQ(smtp.FromAddress(), kUsuario);
    TbrlMensajeCorreo m;
    m.AgregaDestinatario("", "ana@example.test");
    m.SetSubject("uno");
    m.SetBody({"hola"});
    smtp.Send(&m);  // not connected: connects and disconnects
    EXPECT_FALSE(smtp.Conectado());
    ASSERT_EQ(smtp.Conectar(msg, false), 0);
    smtp.EnviarEmail(m);
    smtp.EnviarEmail(m);
    EXPECT_TRUE(smtp.Conectado());  // an open connection is left open
    smtp.Desconectar();
    auto msgs = sink.Messages();
    // One message from Send and two from EnviarEmail; the connection test adds none.
    ASSERT_EQ(msgs.size(), 3u);
    // The last message travelled over a connection already used for another, and from a message
    // object sent twice before.
    json j = json::parse(brl::test::ParseMailWithPython(msgs[2].eml));
    EXPECT_EQ(j["headers"]["From"], std::string("Avisos Nómina <") + kUsuario + ">");
    EXPECT_EQ(j["headers"]["Subject"], "uno");
}

// A server that refuses the name this machine greets it with: the refusal is told as
// such, never blamed on the addresses; the deployment's setting names the machine, and
// by default a qualified name or an address literal is given, which such a server takes.
TEST(Correo, ARefusedEhloNameIsToldAsSuch) {
    SmtpSinkOptions o = Opciones();
    o.rejectNonFqdnHelo = true;
    SmtpSink sink(o);
    struct Caso {
        // "vm" has no dot, so it is not a qualified name and is the only one refused; the empty
        // string leaves the choice to the default.
        const char* nombre;  // SmtpNombreEhlo
        bool ok;
    } casos[] = {{"", true}, {"correo.empresa.test", true}, {"vm", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The guard comes first so that the settings read next already hold the sink's CA. It also
        // undoes the name at the end of each round.
        UsaSink usa(sink);
        TbrlAjustesCorreo a = AjustesCorreo();
        a.SmtpNombreEhlo = c.nombre;
        SetAjustesCorreo(a);
        TbrlParametrosCaptura p = Params(sink);
        Resultado r = Envia(p);
        EXPECT_EQ(r.ok, c.ok) << r.desc << r.texto;
        if (c.ok) continue;
        EXPECT_EQ(brl::TextoLegible(r.desc), "No fue posible enviar el correo.\r\n" + TextoEhloRechazado());
        EXPECT_NE(r.texto.find("504"), std::string::npos) << r.texto;
        // A new attempt would greet with the same name, so the refusal is lasting until the
        // setting changes.
        EXPECT_FALSE(r.falla.Transitoria());
        EXPECT_NE(r.falla.RespuestaServidor.find("Helo command rejected"), std::string::npos);
    }
    // Two of the three names are accepted, and each of those rounds delivers one message.
    EXPECT_EQ(sink.Messages().size(), 2u);
}

// A server that never answers is told apart from a port nobody listens on.
TEST(Correo, ATimeOutIsNotARefusedConnection) {
    // The system completes the TCP connection from the listen queue although nobody calls accept,
    // so the client connects and then waits for a greeting that never comes.
    Poco::Net::ServerSocket mudo(Poco::Net::SocketAddress("127.0.0.1", 0));  // listens, never answers
    TbrlAjustesCorreo previos = AjustesCorreo();
    TbrlAjustesCorreo a = previos;
    // Bounds how long the test waits for that greeting.
    a.SmtpTimeoutMs = 1000;
    SetAjustesCorreo(a);
    TbrlParametrosCaptura p;
    p.SetParamValue("PROVEEDOR", "N");
    p.SetParamValue("SERVIDOR", "127.0.0.1");
    p.SetParamValue("PUERTO", std::to_string(mudo.address().port()));
    p.SetParamValue("USUARIO", kUsuario);
    p.SetParamValue("PASSWORD", kClave);
    p.SetParamValue("REMITENTE", kUsuario);
    p.SetParamValue("DESTINATARIO", "ana@example.test");
    Resultado r = Envia(p);
    SetAjustesCorreo(previos);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.desc, "El servidor de correo no saludó a tiempo.");
    EXPECT_TRUE(r.falla.Transitoria());
    EXPECT_EQ(r.falla.RespuestaServidor, "");
}

// A server that resets the connection before it greets is no mail server on that port; one
// that has greeted and then drops the connection is one that cut it: the connection's text
// says which, and the failure may pass.
TEST(Correo, ACloseRightAfterTheGreetingIsNotAPortForAnotherService) {
    const std::string otroServicio = "El servidor o el puerto no están dedicados al envío de correos.";
    struct Caso {
        const char* nombre;
        const char* cierre;
        bool otro;  // told as a port of another service
    } casos[] = {{"reset before the greeting", "GREETING", true}, {"closed right after the greeting", "GREETED", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        SmtpSinkOptions o = Opciones();
        o.closeAt = c.cierre;
        o.closeWithReset = true;
        SmtpSink sink(o);
        UsaSink usa(sink);
        TbrlParametrosCaptura p = Params(sink);
        const Resultado r = Envia(p);
        EXPECT_FALSE(r.ok);
        // Comparing two booleans checks both directions: the text must appear for the reset before
        // the greeting and must not appear for the close after it.
        EXPECT_EQ(r.desc == otroServicio, c.otro) << r.desc;
        if (!c.otro) {
            // EHLO is the client's first command after the greeting, so naming it tells the reader
            // how far the conversation had got.
            EXPECT_NE(TextoFallaCorreo(r.desc, r.texto, r.falla).find("EHLO"), std::string::npos) << r.desc;
        }
        EXPECT_TRUE(r.falla.Transitoria());
        EXPECT_FALSE(r.falla.PuedeHaberseEntregado());
    }
}

// Every row of the failures' table: one that may have arrived is one after the message's end
// that is not the server's answer, and its sentence says so; no row before the end says it.
// Each step and kind has one row.
TEST(TablaFallasCorreo, OnlyAFailureAfterTheMessagesEndSaysTheMailMayHaveArrived) {
    const auto filas = TablaFallasCorreo();
    for (std::size_t i = 0; i < filas.size(); ++i) {
        const TbrlFilaFallaCorreo& f = filas[i];
        SCOPED_TRACE(std::string(f.Frase) + " (" + std::to_string(i) + ")");
        // Only these two steps count as after the end of the message; a new step of that sort must
        // be added here too.
        const bool trasFinal = f.Paso == TbrlPasoCorreo::FinDatos || f.Paso == TbrlPasoCorreo::FinRest;
        // For instance, a Rechazo at FinDatos gives false because the server answered, while any
        // other kind at that step gives true.
        EXPECT_EQ(f.PuedeHaberLlegado, trasFinal && f.Clase != TbrlClaseFalla::Rechazo);
        EXPECT_EQ(std::string(f.Frase).find("pudo haberlo recibido") != std::string::npos, f.PuedeHaberLlegado);
        // Ties the table to the outcome reported for a sending: a row maps to one of these two
        // values exactly when its mail may have arrived.
        EXPECT_EQ(FinDeFila(f, true) == TbrlFinEnvioCorreo::SinRespuesta ||
                      FinDeFila(f, true) == TbrlFinEnvioCorreo::ReinicioTrasFinal,
                  f.PuedeHaberLlegado);
        // Compares each row only with those before it, so each pair is checked once and no row is
        // compared with itself.
        for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(filas[j].Paso == f.Paso && filas[j].Clase == f.Clase) << j;
    }
    // What the table lacks after the end is still a mail that may have arrived.
    EXPECT_TRUE(FilaFallaCorreo(TbrlPasoCorreo::FinDatos, TbrlClaseFalla::SinServidor).PuedeHaberLlegado);
    // The same kind of failure at an earlier step gives false, so for these lookups the step
    // decides the answer.
    EXPECT_FALSE(FilaFallaCorreo(TbrlPasoCorreo::Cuerpo, TbrlClaseFalla::SinServidor).PuedeHaberLlegado);
}
