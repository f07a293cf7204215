/*
 * Sends one mail described by a parameter bag and turns what goes wrong into a structured failure
 * and a text for the user. Enviar checks the bag, fills an account from it, lets the factory pick
 * the sender by provider key, then builds the message, connects, sends and disconnects. The sender
 * made by ConfigFromInterface is shared state: the other methods work on it, and connecting or
 * sending before it exists raises. FallaEnvioCorreo classifies a mail library error, and
 * TextoFallaCorreo joins such a failure with the caller's texts.
 */
#include "common/CorreoBrl.h"

#include "common/CapturaGanchoBrl.h"
#include "common/ConfigSmtpBrl.h"
#include "common/CuentaCorreoBrl.h"
#include "common/ExceptionBrl.h"
#include "common/MensajeCorreoBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/http/HttpsClient.h"
#include "platform/mail/MailError.h"
#include "platform/os/Encoding.h"

#include <algorithm>
#include <charconv>
#include <vector>
#include <exception>

namespace brl {

namespace {

TbrlException ErrorCorreo(const std::string& mensaje, const std::string& operacion) {
    return TbrlException(mensaje, 400, "TbrlCorreo", operacion, "");
}

// The whole trimmed text must be a number from 1 to 65535: " 587 " gives 587, while "587x",
// "70000" and an empty text raise. A number too large for int is caught through ec.
int PuertoDeTexto(const std::string& texto) {
    int valor = 0;
    const std::string t = os::Trim(texto);
    auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), valor);
    if (t.empty() || ec != std::errc() || fin != t.data() + t.size() || valor < 1 || valor > 65535)
        throw ErrorCorreo("El valor '" + texto + "' del parámetro PUERTO no es un número de puerto válido.", "Enviar");
    return valor;
}

// An exception's text, every byte of it where the exception keeps it whole.
std::string TextoDe(const std::exception& e) {
    if (const auto* m = dynamic_cast<const brl::mail::MailError*>(&e)) return m->Text();
    if (const auto* b = dynamic_cast<const TbrlException*>(&e)) return b->Message();
    if (const auto* h = dynamic_cast<const brl::http::HttpsError*>(&e)) return h->Text;
    // what() is a C string, so a text holding a zero byte would end there; the types above are
    // read through their own members instead.
    return e.what();
}

}  // namespace

std::string TextoEhloRechazado() { return kTextoEhloRechazado; }

namespace {

TbrlPasoCorreo PasoDe(brl::mail::MailStage AEtapa) {
    using E = brl::mail::MailStage;
    using P = TbrlPasoCorreo;
    switch (AEtapa) {
        case E::None: return P::Preparacion;
        case E::Connect: return P::Conexion;
        case E::Greeting: return P::Saludo;
        case E::Ehlo: return P::Ehlo;
        case E::StartTls: return P::StartTls;
        case E::Auth: return P::Autenticacion;
        case E::MailFrom: return P::Remitente;
        case E::RcptTo: return P::Destinatario;
        case E::Data: return P::Datos;
        case E::Message: return P::Cuerpo;
        case E::MessageEnd: return P::FinDatos;
    }
    // Reached only by a value outside the cases above. A stage added to the enum needs its own
    // case, or it is reported as Preparacion.
    return P::Preparacion;
}

// For TlsFailure and Protocol the status decides: a nonzero one means the server answered with a
// code, so the failure counts as a refusal. TlsFailure with status 454 gives Rechazo, with status
// 0 it gives Tls.
TbrlClaseFalla ClaseDe(const brl::mail::MailError& e) {
    using M = brl::mail::MailFailure;
    using C = TbrlClaseFalla;
    switch (e.Failure()) {
        case M::HostNotFound: return C::SinServidor;
        case M::ConnectionRefused: return C::SinPuerto;
        case M::Timeout: return C::Silencio;
        case M::ConnectionReset: return C::Reinicio;
        case M::ConnectionClosed: return C::Cierre;
        case M::NoTls: return C::SinTls;
        case M::HeloRefused: return C::NombreEhlo;
        case M::TlsFailure: return e.Status() != 0 ? C::Rechazo : C::Tls;
        case M::CertificateRejected: return C::Certificado;
        case M::AuthRefused: return C::Credencial;
        case M::SenderRefused:
        case M::RecipientRefused:
        case M::MessageRefused: return C::Rechazo;
        case M::BadAddress: return C::Direccion;
        case M::TooLarge: return C::Tamano;
        case M::Attachment: return C::Adjunto;
        case M::ReplyTooLong: return C::Larga;
        case M::NotAReply: return C::Ilegible;
        case M::Protocol: return e.Status() != 0 ? C::Rechazo : C::Otra;
    }
    return C::Otra;
}

}  // namespace

// An exception that is not a MailError gives a default-built failure. Otherwise the stage and
// class pick one row, and the step, class, sentence and preferred quote all come from that row.
TbrlFallaEnvioCorreo FallaEnvioCorreo(const std::exception& AError) {
    const auto* e = dynamic_cast<const brl::mail::MailError*>(&AError);
    if (!e) return {};
    TbrlFallaEnvioCorreo f;
    const TbrlFilaFallaCorreo fila = FilaFallaCorreo(PasoDe(e->Stage()), ClaseDe(*e));
    f.Paso = fila.Paso;
    f.Clase = fila.Clase;
    // The flag is true for statuses 400 to 499, the range SMTP uses for temporary refusals: 451
    // passes true, 550 and 0 pass false.
    f.Fin = FinDeFila(fila, e->Status() >= 400 && e->Status() < 500);
    f.Descripcion = TextoPropio(fila.Frase);
    f.Respuesta = e->Text();
    f.RespuestaServidor = e->Reply();
    // The row's text, else the first the failure has of the server's reply, the TLS
    // library's text and the mail library's.
    using O = TbrlOrigenTexto;
    const auto texto = [e](O AOrigen) -> const std::string& {
        if (AOrigen == O::ServidorCorreo) return e->Reply();
        if (AOrigen == O::BibliotecaTls) return e->TlsText();
        return e->Text();
    };
    O origen = fila.Cita;
    // The row's choice stands only if it has text. A row citing ServidorCorreo with an empty reply
    // but a filled TLS text ends as BibliotecaTls. A row marked Ninguno is never given a quote.
    if (origen != O::Ninguno && texto(origen).empty())
        origen = !e->Reply().empty() ? O::ServidorCorreo : !e->TlsText().empty() ? O::BibliotecaTls : O::BibliotecaCorreo;
    if (origen != O::Ninguno && !texto(origen).empty()) {
        f.Origen = origen;
        f.Texto = texto(origen);
    }
    return f;
}

// Guards the uses that need a sender, so a call made before ConfigFromInterface raises an error
// instead of dereferencing null.
IbrlEmailSender& TbrlCorreo::Sender() {
    if (!FEmailSender) throw ErrorCorreo("Error en CorreoBrl: No fue posible crear el EmailSender.", "Conectar");
    return *FEmailSender;
}

void TbrlCorreo::ConfigFromInterface(const std::shared_ptr<IBrlConfigServidorCorreo>& ConfigServCorreo) {
    // The new sender replaces the earlier one before the null check, so after a failed creation
    // this object holds no sender and Sender() raises.
    FEmailSender = FEmailSenderFactory.CreateEmailSender(ConfigServCorreo->GetClaveProveedor());
    if (!FEmailSender) throw ErrorCorreo("Error en CorreoBrl: No fue posible crear el EmailSender.", "ConfigFromInterface");
    FEmailSender->ConfigFromInterface(ConfigServCorreo);
}

int TbrlCorreo::Conectar(std::string& MsgError, bool aDesconectar) { return Sender().Conectar(MsgError, aDesconectar); }

// Unlike Conectar, this and Desconectar accept a missing sender: it counts as not connected, and
// there is nothing to close.
bool TbrlCorreo::GetConectado() { return FEmailSender && FEmailSender->GetConectado(); }

void TbrlCorreo::Desconectar() {
    if (FEmailSender) FEmailSender->Desconectar();
}

bool TbrlCorreo::EnviarEmail(TbrlMensajeCorreo& AMensajeEmail, std::string& aDescError, std::string& aTextoExcepcion) {
    // Sender() raises when there is no sender, which is why the next line can use FEmailSender
    // directly. Any result other than 0 is a failed connection.
    if (Sender().Conectar(aDescError, false) != 0) return false;
    FEmailSender->EnviarEmail(AMensajeEmail);
    return true;
}

// Reports in two ways: a missing bag, a missing mandatory value, a bad port or a sender that
// cannot be created raises, while a failed message build, connection or send normally answers
// false with aDescError.
bool TbrlCorreo::Enviar(std::string& aDescError, std::string& aTextoExcepcion) {
    if (!FParams) throw ErrorCorreo("Error en TbrlCorreo, Propiedad Params no asignada.", "Enviar");
    const TbrlParametrosCaptura& p = *FParams;
    // Provider "N" also needs SERVIDOR and PASSWORD; with any other key both may be empty. PUERTO,
    // USUARIO, DESTINATARIO and REMITENTE are needed for every provider.
    const bool smtp = p.GetParamValue("PROVEEDOR") == "N";
    if ((smtp && p.GetParamValue("SERVIDOR").empty()) || p.GetParamValue("PUERTO").empty() ||
        p.GetParamValue("USUARIO").empty() || (smtp && p.GetParamValue("PASSWORD").empty()) ||
        p.GetParamValue("DESTINATARIO").empty() || p.GetParamValue("REMITENTE").empty())
        throw ErrorCorreo("Error en TbrlCorreo, No está asignado algún parámetro obligatorio de la propiedad Params.",
                          "Enviar");

    // Cleared only after the checks above, so a call that raises there keeps the failure of the
    // earlier one.
    FUltimaFalla = {};
    TbrlMensajeCorreo mensaje;
    {
        auto cuenta = std::make_shared<TbrlCuentaEnvioCorreo>();
        cuenta->SetHost(p.GetParamValue("SERVIDOR"));
        // Raises on a bad port before ConfigFromInterface runs, so the sender held until now is
        // left untouched.
        cuenta->SetPort(PuertoDeTexto(p.GetParamValue("PUERTO")));
        cuenta->SetUserName(p.GetParamValue("USUARIO"));
        cuenta->SetPassWord(p.GetParamValue("PASSWORD"));
        cuenta->SetRefreshToken(p.GetParamValue("REFRESH_TOKEN"));
        cuenta->SetClaveProveedor(p.GetParamValue("PROVEEDOR"));
        ConfigFromInterface(cuenta);
    }
    // A recipient list that does not load is reported like a failed connection.
    if (!mensaje.GeneraMensaje(p, aDescError)) return false;

    if (FEmailSender->Conectar(aDescError, false) != 0) {
        FUltimaFalla = FEmailSender->UltimaFallaConexion();
        return false;
    }
    // What the caller runs before the message goes passes its exception on as it is.
    TbrlCapturaGancho antes;
    // The hook belongs to this call while the sender outlives it, so every way out below takes it
    // off again. antes is declared outside the try because the handler needs it.
    FEmailSender->SetAntesDelMensaje(antes.Envuelve(FAntesDelMensaje));
    try {
        FEmailSender->EnviarEmail(mensaje);
        FEmailSender->SetAntesDelMensaje({});
        FEmailSender->Desconectar();
        return true;
    } catch (const std::exception& e) {
        FEmailSender->SetAntesDelMensaje({});
        FEmailSender->Desconectar();
        // Raises again what the hook threw, if it did. It comes after the hook is removed and the
        // connection closed, so neither is skipped, and before the failure is recorded, so the
        // caller's own exception is not described as a mail error.
        antes.Relanza();
        FUltimaFalla = FEmailSender->UltimaFallaEnvio();
        aDescError = "No fue posible enviar el correo.";
        using brl::mail::MailFailure;
        const auto* me = dynamic_cast<const brl::mail::MailError*>(&e);
        // Protocol is only a filler for exceptions that are not MailError; the tests on falla
        // below check me first.
        const MailFailure falla = me ? me->Failure() : MailFailure::Protocol;
        if (me && falla == MailFailure::HeloRefused) {
            aDescError += SaltoPropio() + TextoEhloRechazado();
            aTextoExcepcion = TextoDe(e);
        } else if (const auto* grande = dynamic_cast<const brl::mail::MessageTooLarge*>(&e)) {
            aDescError += SaltoPropio() + "El mensaje (" + std::to_string(grande->Size()) +
                          " bytes) excede el tamaño que admite el servidor de correo (" +
                          std::to_string(grande->Limit()) + " bytes).";
        } else if (me && (falla == MailFailure::RecipientRefused || falla == MailFailure::SenderRefused ||
                          falla == MailFailure::BadAddress)) {
            aDescError += SaltoPropio() + "La dirección de correo del destinatario o remitente están incorrectas.";
        } else if (me && falla == MailFailure::ConnectionClosed) {
            // A connection closed by the server is put down to the sender's address when that
            // address is blank, and to a lost connection otherwise.
            if (os::Trim(mensaje.FromAddress()).empty())
                aDescError += SaltoPropio() + "La dirección del remitente está incorrecta.";
            else
                aDescError += SaltoPropio() + "Se perdió la conexión con el servidor de correo.";
        } else {
            // No sentence above fits, so aDescError keeps its general wording and the detail goes
            // out separately.
            aTextoExcepcion = TextoDe(e);
        }
        return false;
    } catch (...) {
        // Something not derived from std::exception gets the same cleanup, then travels on to the
        // caller unchanged.
        FEmailSender->SetAntesDelMensaje({});
        FEmailSender->Desconectar();
        throw;
    }
}

namespace {

// A text of the server or of a library, quoted as such (escaped where a line is written).
std::string Cita(const TbrlFallaEnvioCorreo& f) {
    using O = TbrlOrigenTexto;
    const std::string texto = CitaAjena(f.Texto);
    switch (f.Origen) {
        case O::ServidorCorreo: return "El servidor de correo respondió: " + texto;
        case O::ServicioCorreo:
            // The status is told even without a text: 503 alone ends in "estado 503.", and with a
            // text the quote follows a colon.
            return "El servicio de correo respondió con el estado " + std::to_string(f.Estado) +
                   (f.Texto.empty() ? "." : ": " + texto);
        case O::BibliotecaTls: return "La biblioteca TLS dijo: " + texto;
        case O::ClienteHttps: return "El cliente HTTPS dijo: " + texto;
        case O::BibliotecaCorreo: return "La biblioteca de correo dijo: " + texto;
        case O::Ninguno: break;
    }
    return f.Texto;
}

}  // namespace

std::string TextoFallaCorreo(const std::string& aDescError, const std::string& aTextoExcepcion,
                             const TbrlFallaEnvioCorreo& AFalla) {
    // The failure's own text as the sender passed it on, in the server's or a library's words:
    // the quote says it.
    const auto pasado = [&](const std::string& t) {
        return !AFalla.Texto.empty() && t.find(AFalla.Texto) != std::string::npos;
    };
    // A text that contains the failure's own text is left out here because the quote will carry
    // it. If Texto is "550 no such user" and aTextoExcepcion holds the same words, they appear
    // once, introduced as the server's reply.
    const bool descPasada = pasado(aDescError), excPasada = pasado(aTextoExcepcion);
    std::vector<std::string> lineas;
    if (!aDescError.empty() && !descPasada) lineas.push_back(aDescError);
    // The emptiness test must come first, since lineas[0] does not exist when the description was
    // empty or left out.
    if (!AFalla.Descripcion.empty() && (lineas.empty() || lineas[0].find(AFalla.Descripcion) == std::string::npos))
        lineas.push_back(AFalla.Descripcion);
    if (lineas.empty()) lineas.push_back("No fue posible enviar el correo.");
    // The sender's own sentence of the failure passed on as its exception's text is said once.
    const bool dicha = std::find(lineas.begin(), lineas.end(), aTextoExcepcion) != lineas.end();
    if (!AFalla.Texto.empty() || AFalla.Estado != 0) lineas.push_back(Cita(AFalla));
    // Any other text, whose origin is not known, on a line of its own, as outside text.
    if (!aTextoExcepcion.empty() && !excPasada && !dicha) lineas.push_back(TextoAjeno(aTextoExcepcion));
    std::string r;
    for (const auto& l : lineas) r += (r.empty() ? "" : SaltoPropio()) + l;
    return r;
}

std::string TextoParamsCorreoSinSecretos(const TbrlParametrosCaptura& AParams) {
    // Masks a copy, so the caller's bag keeps its real values. The mask has a fixed length and
    // does not show the secret's, and an empty value stays empty so that a log still tells it was
    // not set.
    TbrlParametrosCaptura copia = AParams;
    for (const char* clave : {"PASSWORD", "REFRESH_TOKEN"})
        if (copia.ParamExists(clave) && !copia.GetParamValue(clave).empty()) copia.SetParamValue(clave, "********");
    return copia.GetParamsText();
}

}  // namespace brl
