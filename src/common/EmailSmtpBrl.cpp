/*
 * Sends mail through an SMTP client, logging in with a password or with an OAuth2 token.
 * ConfigFromInterface takes the account's data and decides between the two; Conectar opens the
 * session and turns failures into a code and a message; Send uses the open session or makes one
 * for a single message. FFallaConexion and FFallaEnvio keep the details of the last failure of
 * each step. FConnected tells whether a session is open, and Send relies on it to know when to
 * connect.
 */
#include "common/EmailSmtpBrl.h"

#include "common/AjustesCorreoBrl.h"
#include "common/ConfigSmtpBrl.h"
#include "common/ExceptionBrl.h"
#include "common/RespuestasProveedorBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/http/HttpsClient.h"
#include "platform/mail/MailError.h"

namespace brl {

namespace {

const char* const kConfigIncorrecta = "La configuración para el envío de correos electrónicos está incorrecta.";

// The code and text of a connection or log-in failure, by its condition; where the
// connection's codes give no text of their own, the sentence of its row (AFalla).
int CodigoDeFalla(const brl::mail::MailError& e, const TbrlFallaEnvioCorreo& AFalla, std::string& MsgError) {
    using brl::mail::MailFailure;
    using brl::mail::MailStage;
    // Codes group the causes: 1 for a server not reached or a connection lost, 2 for the port or a
    // timeout, 3 for a server that is not for mail, 4 for refused credentials and 5 for the rest.
    // A reset during the greeting gives 3, while one during a later stage gives 1.
    switch (e.Failure()) {
        case MailFailure::HostNotFound:
            MsgError = "El servidor no existe o no responde.";
            return 1;
        case MailFailure::ConnectionClosed:
        case MailFailure::NoTls:
            MsgError = kConfigIncorrecta;
            return 1;
        case MailFailure::ConnectionRefused:
            MsgError = "El número de puerto no existe.";
            return 2;
        case MailFailure::Timeout:
            MsgError = AFalla.Descripcion;
            return 2;
        case MailFailure::HeloRefused:
            MsgError = TextoEhloRechazado();
            return 5;
        case MailFailure::ConnectionReset:
            // Once the server has greeted, it is a mail server: the reset is a lost connection.
            if (e.Stage() != MailStage::Connect && e.Stage() != MailStage::Greeting) {
                MsgError = AFalla.Descripcion;
                return 1;
            }
            MsgError = "El servidor o el puerto no están dedicados al envío de correos.";
            return 3;
        case MailFailure::AuthRefused:
            MsgError = "La dirección de correo o la contraseña están incorrectos.";
            return 4;
        default:
            MsgError = e.Text();
            return 5;
    }
}
}  // namespace

TbrlEmailSmtp::TbrlEmailSmtp(void* AOwner) : TbrlEmailSmtp(AOwner, std::make_unique<brl::mail::SmtpClient>()) {}

// The client can be handed in; a null one is replaced, so FSMTP is never null afterwards. TLS
// availability is asked once, here, and Conectar goes by that answer.
TbrlEmailSmtp::TbrlEmailSmtp(void*, std::unique_ptr<brl::mail::SmtpClient> AIdSMTP) : FSMTP(std::move(AIdSMTP)) {
    if (!FSMTP) FSMTP = std::make_unique<brl::mail::SmtpClient>();
    FSMTPUseTLS = brl::mail::TlsAvailable();
}

TbrlEmailSmtp::~TbrlEmailSmtp() = default;

// Built anew for each connection, so changed mail settings apply from the next Conectar. TLS from
// the first byte is asked for only when the port equals the configured implicit-TLS port.
brl::mail::SmtpSettings TbrlEmailSmtp::Ajustes() const {
    const TbrlAjustesCorreo a = AjustesCorreo();
    brl::mail::SmtpSettings s;
    s.host = FHost;
    s.port = FPort;
    s.implicitTls = FPort == a.SmtpPuertoTlsImplicito;
    s.allowPlainOnLoopback = a.SmtpPlainOnLoopback;
    s.caFile = a.SmtpCaFile;
    s.heloName = a.SmtpNombreEhlo;
    s.timeoutMs = a.SmtpTimeoutMs;
    return s;
}

void TbrlEmailSmtp::ConfigFromInterface(const std::shared_ptr<IBrlConfigServidorCorreo>& config) {
    // OAuth2 goes off first, or SetClaveProveedor would raise for an account without a refresh
    // token. The token must then be set before the key, as the authorizer is made from both, and
    // whether one was made decides the log-in method.
    SetUsaOAuth2(false);
    FSASLList.reset();
    FHost = config->GetHost();
    FPort = config->GetPort();
    FUserName = config->GetUserName();
    FPassword = config->GetPassWord();
    SetFromName(config->GetSenderName());
    SetFromAddress(config->GetUserName());
    FRefreshToken = config->GetRefreshToken();
    SetClaveProveedor(config->GetClaveProveedor());
    SetUsaOAuth2(FAutorizadorOAuth2 != nullptr);
}

void TbrlEmailSmtp::SetClaveProveedor(const std::string& Value) {
    if (FUsaOAuth2 && FRefreshToken.empty())
        throw TbrlException("Error en TbrlEmailSmtp: Se debe asignar el RefreshToken antesde asignar la clave del proveedor",
                            400, "TbrlEmailSmtp", "SetClaveProveedor", "");
    // Kept before the authorizer is made, so that RefrescaToken can try again with the same key if
    // there is none.
    FClaveProveedor = Value;
    FAutorizadorOAuth2.reset();
    FAutorizadorOAuth2 = FAutorizadorOAuth2Factory.CreateAutorizadorOAuth2(Value, FRefreshToken);
}

// Keeps FSASLList non-null exactly while OAuth2 is in use; RefrescaToken and Conectar dereference
// it without a check.
void TbrlEmailSmtp::SetUsaOAuth2(bool Value) {
    FUsaOAuth2 = Value;
    if (Value)
        FSASLList = std::make_unique<TbrlSASLOAuth2>();
    else
        FSASLList.reset();
}

void TbrlEmailSmtp::RefrescaToken() {
    if (FRefreshToken.empty())
        throw TbrlException(TextoPropio("Error en TbrlEmailStmp: Se configuró la autenticación OAut2h y \rno se ha indicado un Refresh Token."),
                            400, "TbrlEmailSmtp", "Conectar", "");
    if (!FAutorizadorOAuth2)
        FAutorizadorOAuth2 = FAutorizadorOAuth2Factory.CreateAutorizadorOAuth2(FClaveProveedor, FRefreshToken);
    if (!FAutorizadorOAuth2)
        throw TbrlException("Error en TbrlEmailSmtp: La clave del proveedor no admite la autenticación OAuth2.", 400,
                            "TbrlEmailSmtp", "Conectar", "");
    std::string access, refresh, desc, texto;
    FAutorizadorOAuth2->GetTokens(access, refresh, desc, texto);
    // GetTokens can report a failure through these texts instead of an exception; either one being
    // filled counts, and the description is preferred as the message.
    if (!desc.empty() || !texto.empty())
        throw TbrlException(desc.empty() ? texto : desc, 400, "TbrlEmailSmtp", "Conectar", texto);
    FSASLList->FToken = access;
    FSASLList->FHost = FHost;
    FSASLList->FPort = FPort;
    FSASLList->FUser = FUserName;
}

int TbrlEmailSmtp::Conectar(std::string& MsgError, bool aDesconectar) {
    MsgError.clear();
    FFallaConexion = {};
    // Calling this with a session open closes it and starts afresh.
    if (FConnected) Desconectar();
    if (FUsaOAuth2) {
        try {
            // Only HttpsError becomes a code here; the TbrlException raised for a missing token or
            // authorizer is meant for the caller and is not turned into a result.
            RefrescaToken();
        } catch (const brl::http::HttpsError&) {
            // The token endpoint's refusal or no answer, told as the provider's REST sender tells it.
            const TbrlPasoProveedor p = FallaTokenProveedor(std::current_exception());
            MsgError = p.Mensaje;
            FFallaConexion = p.Falla;
            return p.Codigo;
        }
    }
    int resultado = 0;
    if (!FSMTPUseTLS) {
        // Credentials never travel in clear text: without a usable TLS library nothing connects.
        MsgError = kConfigIncorrecta;
        return 1;
    }
    try {
        FSMTP->Connect(Ajustes());
        if (FUsaOAuth2)
            FSMTP->LoginSasl(*FSASLList);
        else
            FSMTP->Login(FUserName, FPassword);
        FConnected = true;
    } catch (const brl::mail::MailError& e) {
        // The log-in may have failed after the connection was made, so the client is closed here;
        // FConnected is still false.
        FSMTP->Close();
        // Has to come before CodigoDeFalla, which takes its text for timeouts and late resets from
        // this row.
        FFallaConexion = FallaEnvioCorreo(e);
        resultado = CodigoDeFalla(e, FFallaConexion, MsgError);
    } catch (const std::exception& e) {
        FSMTP->Close();
        MsgError = e.what();
        resultado = 5;
    }
    // Lets a caller try out the settings: connect, log in and close, with the result still 0.
    if (aDesconectar && FConnected) Desconectar();
    return resultado;
}

void TbrlEmailSmtp::Desconectar() {
    FSMTP->Close();
    FConnected = false;
}

// A null pointer sends FMailMessage. A session opened here is also closed here, whether the send
// works or not, while one the caller opened stays open for more messages unless it is lost.
void TbrlEmailSmtp::Send(TbrlMensajeCorreo* AMensajeCorreo) {
    TbrlMensajeCorreo& mensaje = AMensajeCorreo ? *AMensajeCorreo : FMailMessage;
    FFallaEnvio = {};
    bool conectadoAqui = false;
    if (!FConnected) {
        std::string msg;
        int r = Conectar(msg, false);
        if (r != 0) {
            // The send failed because of the connection, so its details are passed on as those of
            // the send.
            FFallaEnvio = FFallaConexion;
            throw TbrlException(msg, 400, "TbrlEmailSmtp", "Send", "");
        }
        conectadoAqui = true;
    }
    try {
        if (FUsaOAuth2) RefrescaToken();
        const auto& m = mensaje.MensajeCorreo();
        FSMTP->Send(m.fromAddress, m.EnvelopeRecipients(), m.Render(), FAntesDelMensaje);
    } catch (const brl::http::HttpsError&) {
        // The token refreshed again at the send (it lived no longer than the margin): its row.
        FFallaEnvio = FallaTokenProveedor(std::current_exception()).Falla;
        if (conectadoAqui) Desconectar();
        throw;
    } catch (const brl::mail::MailError& e) {
        FFallaEnvio = FallaEnvioCorreo(e);
        using brl::mail::MailFailure;
        // After these three the session cannot be used again, even if the caller opened it;
        // closing it clears FConnected, so the next Send connects anew. A refusal of one message
        // leaves the caller's session open.
        const bool perdida = e.Failure() == MailFailure::ConnectionClosed || e.Failure() == MailFailure::ConnectionReset ||
                             e.Failure() == MailFailure::Timeout;
        if (conectadoAqui || perdida) Desconectar();
        throw;
    } catch (...) {
        if (conectadoAqui) Desconectar();
        throw;
    }
    if (conectadoAqui) Desconectar();
}

void TbrlEmailSmtp::EnviarEmail(TbrlMensajeCorreo& AMensajeCorreo) {
    // The configured sender replaces whatever sender the message came with, so the caller's object
    // is changed.
    AMensajeCorreo.SetFromAddress(FMailMessage.FromAddress());
    AMensajeCorreo.SetFromName(FMailMessage.FromName());
    Send(&AMensajeCorreo);
}

}  // namespace brl
