// What a mail server or the provider's REST API sends back reaches LogErrores.txt only as data
// of the entry it is quoted in: the mail goes to an SMTP sink or to the provider's HTTPS
// stand-in, its failure is classified and decided as a payslip job's last try, and the entry
// is written by the log writer. The same failure's answer (the code route's) is checked too.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "appsserver/config/LogOlvindraBrl.h"
#include "appsserver/login/NotificadorEmailCodVerificacionBrl.h"
#include "appsserver/notify/DatosCorreoBrl.h"
#include "appsserver/notify/NotificacionesBrl.h"
#include "appsserver/notify/NotificadorEmailBrl.h"
#include "appsserver/payroll/NotificadorEmailNoBrl.h"
#include "appsserver/service/EntregaTrabajosPagosBrl.h"
#include "appsserver/service/FallasTrabajosPagosBrl.h"
#include "common/AjustesCorreoBrl.h"
#include "common/SecretosBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/os/Encoding.h"
#include "support/FreePort.h"
#include "support/HttpsStandIn.h"
#include "support/ProveedorStandIn.h"
#include "support/SmtpSink.h"
#include "support/test_env.h"

using namespace brl;
using brl::test::SmtpSink;
using brl::test::SmtpSinkOptions;

namespace {

const char* const kUsuario = "avisos@empresa.test";
const char* const kClave = "avisos-clave";
const char* const kTrabajo = "los pagos de nómina de la prueba";

std::string LogErrores() {
    std::ifstream in(TbrlLogOlvindra::CarpetaLog() + "/" + TbrlLogOlvindra::ArchivoErrores, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BorraLogErrores() { std::filesystem::remove(TbrlLogOlvindra::CarpetaLog() + "/" + TbrlLogOlvindra::ArchivoErrores); }

struct Resultado {
    std::string entrada;    // the bytes the entry left in LogErrores.txt
    std::string respuesta;  // what the code route answers for it
};

// A mail's failure (AFalla) ends a payslip job's last try: its entry is written.
void TerminaTrabajo(std::exception_ptr AFalla) {
    const TFallaTrabajoPagos f = ClasificaFallaTrabajoPagos(AFalla, false);
    TSucesoEntrega s;
    s.Tipo = f.Tipo;
    s.Causa = f.Causa;
    TReglasEntrega reglas;
    TEstadoEntrega estado;
    estado.Intentos = reglas.Reintentos;  // the last try
    TbrlLogOlvindra::RegistrarEnLogErrores(DecideEntrega(estado, s, reglas, kTrabajo).Entradas);
}

// Sends the code's mail through the account; its failure ends a payslip job's last try and
// its entry is written.
Resultado Envia(const TBrlDatosCorreo& ACuenta) {
    BorraLogErrores();
    Resultado r;
    TbrlNotificadorEmailCodVerificion notificador(ACuenta);
    try {
        notificador.EnviaCodigoVerificacion("ana@example.test", "123456");
        ADD_FAILURE() << "the mail went";
        return r;
    } catch (const TbrlErrorEnvioCorreo& e) {
        r.respuesta = TextoLegible(e.what());
        TerminaTrabajo(std::current_exception());
    }
    r.entrada = LogErrores();
    return r;
}

// What each path that tells a mail's failure gives of one failure, each with its own mail.
struct TresCaminos {
    std::string pagos;   // the payslip job's entry (its last try), as LogErrores.txt holds it
    std::string codigo;  // the code route's answer
    std::string aviso;   // a vacation notice's entry, as LogErrores.txt holds it
};

const char* const kAviso = "a jefe@empresa.test el aviso \"Un empleado ha solicitado vacaciones\" de la prueba";

TresCaminos PorLosTresCaminos(const TBrlDatosCorreo& ACuenta, const std::filesystem::path& AAdjunto) {
    TresCaminos r;
    BorraLogErrores();
    try {
        TBrlNotificadorEmailNo(ACuenta).EnviaArchivo("ana@example.test", AAdjunto.string());
        ADD_FAILURE() << "the payslip went";
    } catch (const TbrlErrorEnvioCorreo&) {
        TerminaTrabajo(std::current_exception());
    }
    r.pagos = LogErrores();
    try {
        TbrlNotificadorEmailCodVerificion(ACuenta).EnviaCodigoVerificacion("ana@example.test", "123456");
        ADD_FAILURE() << "the code went";
    } catch (const TbrlErrorEnvioCorreo& e) {
        r.codigo = TextoLegible(e.what());
    }
    BorraLogErrores();
    TbrlDatosNotificacion n("Email");
    AsignaCuentaCorreo(ACuenta, n.Parametros());
    n.AgregarParametro("DESTINATARIO", "jefe@empresa.test");
    n.AgregarParametro("ASUNTO", "Un empleado ha solicitado vacaciones");
    n.AgregarParametro("CUERPO_MENSAJE", "Aviso");
    TbrlAdministradorNotificaciones avisos;
    avisos.AgregarDatosNotificacion(&n);
    avisos.EnviarCadaNotificacion([](const TbrlDatosNotificacion&, const std::string& ACausa, bool APuede) {
        TbrlLogOlvindra::RegistrarEnLogErrores(EntradaAvisoFallido(kAviso, ACausa, APuede));
    });
    r.aviso = LogErrores();
    return r;
}

// What an entry of the file says after its beginning, to its end, in UTF-8 ("" when it does
// not begin so).
std::string CausaTras(const std::string& AEntrada, const std::string& AInicio) {
    const std::string t = os::AnsiToUtf8(AEntrada);
    const std::size_t i = t.find(AInicio);
    if (i == std::string::npos) return {};
    std::string c = t.substr(i + AInicio.size());
    while (!c.empty() && (c.back() == '\n' || c.back() == '\r')) c.pop_back();
    return c;
}

// The cause each entry of the three paths gives: of a mail that may have arrived (ALlega),
// or of one not sent (after its tries, or at once).
struct Causas {
    std::string pagos, aviso;
};
Causas CausasDe(const TresCaminos& r, bool ALlega) {
    const std::string incierta = ", aunque el servidor de correo no confirmó su recepción";
    Causas c;
    if (ALlega) {
        c.pagos = CausaTras(r.pagos, "Pueden haberse entregado " + std::string(kTrabajo) + incierta + ", tras 6 intentos: ");
        c.aviso = CausaTras(r.aviso, "Puede haberse entregado " + std::string(kAviso) + incierta + ": ");
        return c;
    }
    c.pagos = CausaTras(r.pagos, "No se enviaron " + std::string(kTrabajo) + ": ");
    if (c.pagos.rfind("tras 6 intentos: ", 0) == 0) c.pagos.erase(0, 17);
    c.aviso = CausaTras(r.aviso, "No se envió " + std::string(kAviso) + ": ");
    return c;
}

// A payslip's ZIP in the folder.
std::filesystem::path Adjunto(const brl::test::TempDir& ADir) {
    const std::filesystem::path adjunto = ADir / "PagosNomina.zip";
    std::ofstream(adjunto, std::ios::binary) << "PK zip de prueba";
    return adjunto;
}

// What a reader of the file sees is what was written: CR only before LF, LF only after CR, no
// other control byte (C0, DEL, and C1 as ISO-8859-1 reads 0x80 to 0x9F).
std::string ByteAjeno(const std::string& t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto b = static_cast<unsigned char>(t[i]);
        if (b == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
        if (b == '\n' && i > 0 && t[i - 1] == '\r') continue;
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) return "byte " + std::to_string(b) + " at " + std::to_string(i);
    }
    return {};
}

// The same, in an answer (UTF-8; its own text may end lines with CR LF or a lone CR).
std::string ControlEnRespuesta(const std::string& t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto b = static_cast<unsigned char>(t[i]);
        if (b == '\r' || b == '\n') continue;
        if (b < 0x20 || b == 0x7F) return "byte " + std::to_string(b) + " at " + std::to_string(i);
    }
    return {};
}

int Lineas(const std::string& t) {
    int n = 0;
    for (std::size_t i = 0; (i = t.find("\r\n", i)) != std::string::npos; i += 2) ++n;
    return n;
}

// A hostile text, and what of it the entry must show (escaped); "{c}" stands for the reply's code.
struct Hostil {
    const char* nombre;
    std::string texto;
    std::string visto;
};

// The text as a JSON string's content (its other bytes as they are).
std::string EnJson(const std::string& t) {
    std::string r;
    for (unsigned char c : t) {
        if (c == '"' || c == '\\') r += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20) r += "\\u00" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
        else r += static_cast<char>(c);
    }
    return r;
}

std::string ConCodigo(std::string t, const std::string& ACodigo) {
    for (std::size_t i; (i = t.find("{c}")) != std::string::npos;) t.replace(i, 3, ACodigo);
    return t;
}

std::vector<Hostil> Hostiles() {
    return {
        {"cr", "x \x1b[1A\x1b[2K\r25-12-2026: Se entregaron los pagos.\x07",
         "x \\x1B[1A\\x1B[2K\\r25-12-2026: Se entregaron los pagos.\\x07"},
        // A bare LF is a byte of its line (only CR LF ends one): the reply is one line that
        // holds what looks like a second reply, which no later command takes for its own.
        {"lf", "uno\n{c} 4.7.0 dos", "uno\\n{c} 4.7.0 dos"},
        {"nul", std::string("a\0b\0", 4), "a\\x00b\\x00"},
        {"esc", "\x1b]0;titulo\x07\x1b[31mrojo", "\\x1B]0;titulo\\x07\\x1B[31mrojo"},
        {"c0", "a\x08\x0b\x0c\x01z", "a\\x08\\x0B\\x0C\\x01z"},
        {"del", "a\x7f" "b", "a\\x7Fb"},
        {"comilla", "dijo \"Se entregaron\" \\ fin", "dijo \\\"Se entregaron\\\" \\\\ fin"},
        {"4k", std::string(4096, 'A'), std::string(600, 'A')},
        {"latin1", "\xff\x9b \xc2\x9b \xe2\x82\xac \xc3\xb1", "\\xFF\\x9B \\u009B \\u20AC \xf1"},
    };
}

// Sets an environment variable for a scope.
class ScopedEnvEntradas {
public:
    ScopedEnvEntradas(const char* ANombre, const std::string& AValor) : nombre_(ANombre) {
        setenv(ANombre, AValor.c_str(), 1);
    }
    ~ScopedEnvEntradas() { unsetenv(nombre_); }

private:
    const char* nombre_;
};

class TrustsSink {
public:
    explicit TrustsSink(const SmtpSink& sink, int ATimeoutMs = 10000) : previos_(AjustesCorreo()) {
        TbrlAjustesCorreo a = previos_;
        a.SmtpCaFile = sink.CaFile().string();
        a.SmtpTimeoutMs = ATimeoutMs;
        SetAjustesCorreo(a);
    }
    ~TrustsSink() { SetAjustesCorreo(previos_); }

private:
    TbrlAjustesCorreo previos_;
};

TBrlDatosCorreo CuentaSmtp(const SmtpSink& sink) {
    TBrlDatosCorreo c;
    c.FProveedorAutenticacion = "N";
    c.FServidor = sink.Host();
    c.FPuerto = sink.Port();
    c.FDirCorreo = kUsuario;
    c.FPassword = kClave;
    return c;
}

}  // namespace

// At the greeting, to EHLO (and HELO), to STARTTLS (before TLS: anyone on the path can send
// it), at RCPT and at the end of the data: the reply's every byte is data of the entry, the
// entry has the lines it has for a plain reply, and the answer the same.
TEST(EntradasCorreo, AMailServersHostileReplyIsDataOfItsEntryAtEveryStep) {
    const struct {
        const char* paso;
        const char* codigo;
    } pasos[] = {{"GREETING", "554"}, {"EHLO", "550"}, {"STARTTLS", "454"}, {"RCPT", "450"}, {"DATA", "451"}};
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.paso);
        const auto envia = [&](const std::string& texto) {
            SmtpSinkOptions o;
            o.user = kUsuario;
            o.password = kClave;
            o.replyAt = p.paso;
            o.replyBytes = std::string(p.codigo) + " 4.7.0 " + ConCodigo(texto, p.codigo);
            SmtpSink sink(o);
            TrustsSink confia(sink);
            return Envia(CuentaSmtp(sink));
        };
        const Resultado simple = envia("Intente mas tarde");
        ASSERT_NE(simple.entrada.find("Intente mas tarde"), std::string::npos) << simple.entrada;
        for (const auto& h : Hostiles()) {
            SCOPED_TRACE(h.nombre);
            const Resultado r = envia(h.texto);
            EXPECT_EQ(ByteAjeno(r.entrada), "") << r.entrada;
            EXPECT_EQ(Lineas(r.entrada), Lineas(simple.entrada)) << r.entrada;
            EXPECT_NE(r.entrada.find(ConCodigo(h.visto, p.codigo)), std::string::npos) << r.entrada;
            EXPECT_EQ(ControlEnRespuesta(r.respuesta), "") << r.respuesta;
        }
        // The quote is bounded: 4 kB of reply give at most its bound and the count.
        const Resultado largo = envia(std::string(4096, 'A'));
        EXPECT_NE(largo.entrada.find("...("), std::string::npos);
        EXPECT_LT(largo.entrada.size(), simple.entrada.size() + kLongitudTextoAjeno + 100);
    }
}

// The message went whole and only the TLS record of the reply to its end does not decrypt:
// the entry and the code route's answer say the server may have it, never that the secure
// connection could not be set up, and the answer comes at once.
TEST(EntradasCorreo, ATlsRecordThatFailsAfterTheMessagesEndIsToldAsAMessageThatMayHaveArrived) {
    SmtpSinkOptions o;
    o.user = kUsuario;
    o.password = kClave;
    o.garbleAfterMessage = true;
    SmtpSink sink(o);
    TrustsSink confia(sink);
    const Resultado r = Envia(CuentaSmtp(sink));
    EXPECT_EQ(sink.Messages().size(), 1u);
    const std::string tls = "No fue posible establecer la conexión segura (TLS)";
    EXPECT_NE(r.entrada.find("Pueden haberse entregado"), std::string::npos) << r.entrada;
    EXPECT_NE(r.entrada.find("pudo haberlo recibido"), std::string::npos) << r.entrada;
    EXPECT_EQ(r.entrada.find(os::Utf8ToAnsi(tls)), std::string::npos) << r.entrada;
    EXPECT_NE(r.respuesta.find("pudo haberlo recibido"), std::string::npos) << r.respuesta;
    EXPECT_EQ(r.respuesta.find(tls), std::string::npos) << r.respuesta;
}

// One table of faults at the end of the data (the message's end gone, no reply to it) and the
// same before it (at RCPT TO), each on the three paths that tell a mail's failure: the payslip
// job's entry, the code route's answer and a vacation notice's entry. After the end each says
// that the mail may have arrived, before it none does; every path gives the same cause, with
// the library's text quoted as such and nothing of it added.
TEST(EntradasCorreo, EveryPathTellsAFaultAtTheEndAsAMailThatMayHaveArrivedAndOneBeforeItAsNotSent) {
    ScopedEnvEntradas finCorto("BRL_TEST_SMTP_END_REPLY_MS", "1500");
    brl::test::TempDir dir("entradas-correo");
    const std::filesystem::path adjunto = Adjunto(dir);
    // Each fault at the sink's step: after the message is saved (or with its answer), or at RCPT TO.
    const struct Falla {
        const char* nombre;
        std::function<void(SmtpSinkOptions&, bool)> ajusta;
        std::string frase;   // what the cause says of it
        std::string origen;  // whose text is quoted
    } fallas[] = {
        {"reset",
         [](SmtpSinkOptions& o, bool fin) {
             o.closeAt = fin ? "SAVED" : "RCPT";
             o.closeWithReset = true;
         },
         "cortó la conexión", "La biblioteca de correo dijo: \""},
        {"orderly close", [](SmtpSinkOptions& o, bool fin) { o.closeAt = fin ? "SAVED" : "RCPT"; },
         "cerró la conexión", "La biblioteca de correo dijo: \""},
        {"no reply",
         [](SmtpSinkOptions& o, bool fin) {
             o.stallAt = fin ? "DATA" : "RCPT";
             o.stallUntilReleased = true;
         },
         "no respondió", "La biblioteca de correo dijo: \""},
        {"a garbled TLS record", [](SmtpSinkOptions& o, bool fin) { o.garbleAt = fin ? "SAVED" : "RCPT"; },
         "conexión segura (TLS)", "La biblioteca TLS dijo: \""},
        {"a reply too long",
         [](SmtpSinkOptions& o, bool fin) {
             o.replyAt = fin ? "DATA" : "RCPT";
             o.replyBytes = "250 2.0.0 Ok";
             o.longReplyBytes = 70 * 1024;
         },
         "64 KiB", "La biblioteca de correo dijo: \""},
    };
    for (const bool trasFinal : {true, false}) {
        SCOPED_TRACE(trasFinal ? "after the end" : "at RCPT TO");
        for (const Falla& f : fallas) {
            SCOPED_TRACE(f.nombre);
            SmtpSinkOptions o;
            o.user = kUsuario;
            o.password = kClave;
            f.ajusta(o, trasFinal);
            SmtpSink sink(o);
            TrustsSink confia(sink, 1000);
            const TresCaminos r = PorLosTresCaminos(CuentaSmtp(sink), adjunto);
            sink.Release();
            const Causas c = CausasDe(r, trasFinal);
            ASSERT_NE(c.pagos, "") << r.pagos;
            ASSERT_NE(c.aviso, "") << r.aviso;
            EXPECT_EQ(c.pagos, r.codigo);
            EXPECT_EQ(c.aviso, r.codigo);
            EXPECT_EQ(r.codigo.find("pudo haberlo recibido") != std::string::npos, trasFinal) << r.codigo;
            EXPECT_NE(r.codigo.find(f.frase), std::string::npos) << r.codigo;
            if (!trasFinal) {
                EXPECT_NE(r.codigo.find("RCPT TO"), std::string::npos) << r.codigo;
            }
            EXPECT_NE(r.codigo.find(f.origen), std::string::npos) << r.codigo;
            for (const char* agregado : {"had gone", "may have been taken", "(after"})
                EXPECT_EQ(r.codigo.find(agregado), std::string::npos) << r.codigo;
        }
    }
}

// A refusal at EHLO (HELO too), at AUTH and at RCPT TO: every path gives the server's own
// text, quoted as such, with the same cause.
TEST(EntradasCorreo, EveryPathQuotesTheServersRefusal) {
    brl::test::TempDir dir("entradas-correo");
    const std::filesystem::path adjunto = Adjunto(dir);
    const struct Rechazo {
        const char* paso;
        std::function<void(SmtpSinkOptions&)> ajusta;
        std::string cita;
    } rechazos[] = {
        {"EHLO",
         [](SmtpSinkOptions& o) {
             o.replyAt = "EHLO";
             o.reply = "550 5.7.1 Nombre del equipo no admitido";
         },
         "El servidor de correo respondió: \"550 5.7.1 Nombre del equipo no admitido\""},
        {"AUTH", [](SmtpSinkOptions& o) { o.password = "otra"; }, "El servidor de correo respondió: \"535 "},
        {"RCPT",
         [](SmtpSinkOptions& o) {
             o.replyAt = "RCPT";
             o.reply = "550 5.1.1 Buzon inexistente";
         },
         "El servidor de correo respondió: \"550 5.1.1 Buzon inexistente\""},
    };
    for (const Rechazo& k : rechazos) {
        SCOPED_TRACE(k.paso);
        SmtpSinkOptions o;
        o.user = kUsuario;
        o.password = kClave;
        k.ajusta(o);
        SmtpSink sink(o);
        TrustsSink confia(sink);
        const TresCaminos r = PorLosTresCaminos(CuentaSmtp(sink), adjunto);
        const Causas c = CausasDe(r, false);
        EXPECT_NE(r.codigo.find(k.cita), std::string::npos) << r.codigo;
        EXPECT_EQ(c.pagos, r.codigo);
        EXPECT_EQ(c.aviso, r.codigo);
        EXPECT_TRUE(sink.Messages().empty());
    }
}

// The provider's answers over REST: its token endpoint's, its token-information endpoint's and
// its send endpoint's bodies, whatever bytes they hold, are data of the entry; a refused
// credential's sentence is said once, its two sentences on two lines of the file.
class EntradasRest : public ::testing::Test {
protected:
    void SetUp() override {
        proveedor_ = std::make_unique<brl::test::ProveedorStandIn>(dir_.path());
        server_ = &proveedor_->Server();
    }

    Resultado Envia() {
        TBrlDatosCorreo c;
        c.FProveedorAutenticacion = "G";
        c.FPuerto = 465;
        c.FDirCorreo = "cuenta@gmail.test";
        c.FRefreshTokenCorreo = "1//rt";
        return ::Envia(c);
    }

    void Token() {
        server_->Script("POST", "/oauth2/v4/token", {200, R"({"access_token":"at-1","expires_in":3600})"});
    }
    void Info() {
        server_->Script("POST", "/tokeninfo",
                        {200, nlohmann::json({{"issued_to", SecretosConfig().OAuth2GoogleClientID}}).dump()});
    }

    brl::test::TempDir dir_;
    std::unique_ptr<brl::test::ProveedorStandIn> proveedor_;
    brl::test::HttpsStandIn* server_ = nullptr;
};

TEST_F(EntradasRest, TheProvidersHostileAnswerIsDataOfItsEntryAtEveryEndpoint) {
    const struct {
        const char* paso;
        int estado;
    } pasos[] = {{"token", 500}, {"info", 400}, {"envio", 400}};
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.paso);
        const std::string paso = p.paso;
        const auto envia = [&](const std::string& cuerpo) {
            server_->Clear();
            const brl::test::StandInResponse hostil{p.estado, cuerpo, "text/plain"};
            if (paso == "token") {
                // The token endpoint's text is its error's description.
                server_->Script("POST", "/oauth2/v4/token",
                                {p.estado, R"({"error":"server_error","error_description":")" + EnJson(cuerpo) + "\"}"});
            } else {
                Token();
                if (paso == "info") {
                    server_->Script("POST", "/tokeninfo", hostil);
                } else {
                    Info();
                    server_->Script("POST", "/gmail/v1/users/me/messages/send", hostil);
                }
            }
            return Envia();
        };
        const Resultado simple = envia("Intente mas tarde");
        ASSERT_NE(simple.entrada.find("Intente mas tarde"), std::string::npos) << simple.entrada;
        for (const auto& h : Hostiles()) {
            SCOPED_TRACE(h.nombre);
            const std::string codigo = std::to_string(p.estado);
            const Resultado r = envia(ConCodigo(h.texto, codigo));
            EXPECT_EQ(ByteAjeno(r.entrada), "") << r.entrada;
            EXPECT_EQ(Lineas(r.entrada), Lineas(simple.entrada)) << r.entrada;
            // The provider's own text is bounded where it is read (at 500 bytes); a body's bytes
            // that are not UTF-8 keep their value, as the SMTP server's do.
            // A token endpoint's answer that is no JSON (bytes that are not UTF-8 in it) is
            // quoted whole.
            const std::string visto = ConCodigo(h.visto, codigo);
            if (std::string(h.nombre) != "4k") {
                EXPECT_NE(r.entrada.find(visto), std::string::npos) << r.entrada;
            }
            EXPECT_EQ(ControlEnRespuesta(r.respuesta), "") << r.respuesta;
        }
    }
}

// The same over the provider's REST API: no answer once the request's last byte went (a reset,
// an answer later than the wait) says on every path that the mail may have arrived, with the
// same cause; a send endpoint out of reach before anything went says it was not sent.
TEST_F(EntradasRest, EveryPathTellsNoAnswerAfterTheLastByteAsAMailThatMayHaveArrived) {
    brl::test::TempDir dir("entradas-rest");
    const std::filesystem::path adjunto = Adjunto(dir);
    const TbrlAjustesCorreo previos = AjustesCorreo();
    const struct Caso {
        const char* nombre;
        brl::test::StandInResponse envio;
        bool lejos;  // the send endpoint where nobody listens
        bool llega;
        std::string frase;
    } casos[] = {
        {"reset after the request", {200, R"({"id":"1"})", "application/json", {}, 0, false, true}, false, true,
         "El servicio de correo cortó la conexión una vez enviado el mensaje completo: pudo haberlo recibido."},
        {"answered late", {200, R"({"id":"1"})", "application/json", {}, 3000}, false, true,
         "El servicio de correo no respondió una vez enviado el mensaje completo: pudo haberlo recibido."},
        {"nobody at the send endpoint", {}, true, false, "No se pudo enviar el mensaje al servicio de correo."},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        server_->Clear();
        server_->Script("POST", "/oauth2/v4/token", {200, R"({"access_token":"at-1","expires_in":3600})"});
        Info();
        server_->Script("POST", "/gmail/v1/users/me/messages/send", k.envio);
        TbrlAjustesCorreo a = AjustesCorreo();
        a.GoogleTimeoutMs = 500;
        if (k.lejos) a.SendURL = "https://127.0.0.1:" + std::to_string(brl::test::FreeTcpPort()) + "/send";
        SetAjustesCorreo(a);
        TBrlDatosCorreo c;
        c.FProveedorAutenticacion = "G";
        c.FPuerto = 465;
        c.FDirCorreo = "cuenta@gmail.test";
        c.FRefreshTokenCorreo = "1//rt";
        const TresCaminos r = PorLosTresCaminos(c, adjunto);
        SetAjustesCorreo(previos);
        const Causas causas = CausasDe(r, k.llega);
        ASSERT_NE(causas.pagos, "") << r.pagos;
        EXPECT_EQ(causas.pagos, r.codigo);
        EXPECT_EQ(causas.aviso, r.codigo);
        EXPECT_NE(r.codigo.find(k.frase), std::string::npos) << r.codigo;
        EXPECT_EQ(r.codigo.find("pudo haberlo recibido") != std::string::npos, k.llega) << r.codigo;
        EXPECT_NE(r.codigo.find("El cliente HTTPS dijo: \""), std::string::npos) << r.codigo;
        EXPECT_EQ(server_->RequestsTo("/gmail/v1/users/me/messages/send").size(), k.lejos ? 0u : 3u);
    }
}

// At the connection's refresh, and at the one inside the send (a token that lives less than
// the margin: the connection's refresh, the check's, then the send's).
TEST_F(EntradasRest, ARefusedCredentialIsSaidOnceWithItsLineBreakAsTheFilesLineEnd) {
    for (const bool alEnviar : {false, true}) {
        SCOPED_TRACE(alEnviar ? "at the send" : "at the connection");
        server_->Clear();
        const brl::test::StandInResponse corto{200, R"({"access_token":"at-1","expires_in":10})"};
        if (alEnviar) {
            server_->Script("POST", "/oauth2/v4/token", corto);
            server_->Script("POST", "/oauth2/v4/token", corto);
            Info();
        }
        server_->Script("POST", "/oauth2/v4/token", {401, R"({"error":"invalid_client"})"});
        const Resultado r = Envia();
        const std::string una = "Las credenciales utilizadas han expirado.";
        const std::size_t en = r.entrada.find(una);
        ASSERT_NE(en, std::string::npos) << r.entrada;
        EXPECT_EQ(r.entrada.find(una, en + 1), std::string::npos) << r.entrada;
        EXPECT_EQ(r.entrada.substr(en + una.size(), 2), "\r\n") << r.entrada;
        EXPECT_EQ(ByteAjeno(r.entrada), "") << r.entrada;
        EXPECT_EQ(r.respuesta.find(una, r.respuesta.find(una) + 1), std::string::npos) << r.respuesta;
    }
}
