/*
 * Holds the table that says, for a step of a mail sending and the kind of failure met there, which
 * Spanish sentence to give, whether the message may already have reached the server, how to retry
 * and whose text to quote. FilaFallaCorreo picks the row for a step and a kind, with substitutes
 * for pairs the table lacks, and FinDeFila turns a row into the outcome of the sending. SMTP and
 * REST steps sit side by side in the same table. The data is constant, so the functions share no
 * changing state and need no order of calls beyond passing the row on.
 */
#include "common/FallasCorreoBrl.h"

#include <algorithm>
#include <array>

namespace brl {

namespace {

using P = TbrlPasoCorreo;
using C = TbrlClaseFalla;
using R = TbrlReintentoCorreo;
using O = TbrlOrigenTexto;

// Used only in rows of FinDatos and FinRest, the steps after the whole message went out. A retry
// there may deliver the mail twice, which is why these rows ask for UnaVezMas, with one exception:
// FinDatos with Reinicio asks for Si. FinDeFila looks at this value before it looks at the retry,
// so setting it on a row changes the outcome and not just the wording.
constexpr bool kLlega = true;   // the server may have the message
// Holds for every row of the steps before the end of the message, and also for FinDatos with
// Rechazo: there the message went out complete, but the server's reply says that it did not take
// it.
constexpr bool kNoLlega = false;

// Shared by three rows that differ in the rest: a failed handshake, at Conexion or at StartTls, is
// retried and quotes the TLS library, while a refused STARTTLS command is retried according to the
// reply and quotes the server.
const char* const kTls = "No fue posible establecer la conexión segura (TLS) con el servidor de correo.";
// Serves both ways into TLS, at Conexion and after STARTTLS. Neither row is retried, unlike the
// other TLS failures of those steps, since a certificate that is not trusted is not a passing
// fault.
const char* const kCertificado = "El servidor de correo presentó un certificado que no es de confianza.";
// Given at Ehlo and at Autenticacion, both without a retry. The sentence tells the user that the
// sending stopped before the credentials went out, so it fits only failures met before AUTH sends
// them.
const char* const kSinTls =
    "El servidor de correo no ofrece la conexión segura (STARTTLS): las credenciales no se envían sin cifrar.";
// The REST counterpart of kCertificado, which speaks of a service instead of a server; the Token,
// InfoToken and EnvioRest rows use it, and none of them is retried.
const char* const kCertificadoServicio = "El servicio de correo presentó un certificado que no es de confianza.";
// Says flatly that the message was not sent, so it belongs only to EnvioRest, where the last byte
// has not gone out. Once it has, the FinRest rows say instead that the message may have been
// received. Of the six rows with this sentence, five are retried and Otra is not.
const char* const kNoEnviado = "No se pudo enviar el mensaje al servicio de correo.";

// Each row: the step, what met it, the sentence, whether the message may have arrived, the
// retries and whose text is quoted.
constexpr std::array kTabla = std::to_array<TbrlFilaFallaCorreo>({
    // The connection: the connection's own texts (Conectar's) say the first ones.
    {P::Conexion, C::SinServidor, "", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Conexion, C::SinPuerto, "", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Conexion, C::Silencio, "El servidor de correo no aceptó la conexión a tiempo.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Conexion, C::Reinicio, "El servidor de correo cortó la conexión antes de saludar.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Conexion, C::Cierre, "El servidor de correo cerró la conexión antes de saludar.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Conexion, C::Tls, kTls, kNoLlega, R::Si, O::BibliotecaTls},
    {P::Conexion, C::Certificado, kCertificado, kNoLlega, R::No, O::BibliotecaTls},
    {P::Conexion, C::Otra, "No fue posible conectarse con el servidor de correo.", kNoLlega, R::No, O::BibliotecaCorreo},
    // The greeting.
    {P::Saludo, C::Rechazo, "El servidor de correo rechazó la conexión en su saludo.", kNoLlega, R::SegunCodigo, O::ServidorCorreo},
    {P::Saludo, C::Reinicio, "El servidor de correo cortó la conexión antes de saludar.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Saludo, C::Cierre, "El servidor de correo cerró la conexión antes de saludar.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Saludo, C::Silencio, "El servidor de correo no saludó a tiempo.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Saludo, C::Ilegible, "El servidor de correo saludó con algo que no es una respuesta de SMTP.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Saludo, C::Larga, "El saludo del servidor de correo pasa de 64 KiB: no se leyó.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Saludo, C::Tls, "No fue posible leer el saludo del servidor de correo por la conexión segura (TLS).", kNoLlega, R::Si, O::BibliotecaTls},
    // EHLO (HELO).
    {P::Ehlo, C::NombreEhlo, kTextoEhloRechazado, kNoLlega, R::SegunCodigo, O::ServidorCorreo},
    {P::Ehlo, C::Reinicio, "El servidor de correo cortó la conexión al responder a EHLO.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Ehlo, C::Cierre, "El servidor de correo cerró la conexión al responder a EHLO.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Ehlo, C::Silencio, "El servidor de correo no respondió a tiempo a EHLO.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Ehlo, C::Ilegible, "El servidor de correo respondió a EHLO algo que no es una respuesta de SMTP.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Ehlo, C::Larga, "La respuesta del servidor de correo a EHLO pasa de 64 KiB: no se leyó.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Ehlo, C::Tls, "Falló la conexión segura (TLS) con el servidor de correo al responder a EHLO.", kNoLlega, R::Si, O::BibliotecaTls},
    {P::Ehlo, C::SinTls, kSinTls, kNoLlega, R::No, O::BibliotecaCorreo},
    // STARTTLS.
    {P::StartTls, C::Rechazo, kTls, kNoLlega, R::SegunCodigo, O::ServidorCorreo},
    {P::StartTls, C::Reinicio, "El servidor de correo cortó la conexión al iniciar la conexión segura (STARTTLS).", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::StartTls, C::Cierre, "El servidor de correo cerró la conexión al iniciar la conexión segura (STARTTLS).", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::StartTls, C::Silencio, "El servidor de correo no respondió a tiempo a STARTTLS.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::StartTls, C::Ilegible, "El servidor de correo respondió a STARTTLS algo que no es una respuesta de SMTP.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::StartTls, C::Larga, "La respuesta del servidor de correo a STARTTLS pasa de 64 KiB: no se leyó.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::StartTls, C::Tls, kTls, kNoLlega, R::Si, O::BibliotecaTls},
    {P::StartTls, C::Certificado, kCertificado, kNoLlega, R::No, O::BibliotecaTls},
    // AUTH: a refused password is said by the connection's own text.
    {P::Autenticacion, C::Credencial, "", kNoLlega, R::No, O::ServidorCorreo},
    {P::Autenticacion, C::Rechazo, "El servidor de correo rechazó la autenticación (AUTH).", kNoLlega, R::SegunCodigo, O::ServidorCorreo},
    {P::Autenticacion, C::Reinicio, "El servidor de correo cortó la conexión durante la autenticación (AUTH).", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Autenticacion, C::Cierre, "El servidor de correo cerró la conexión durante la autenticación (AUTH).", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Autenticacion, C::Silencio, "El servidor de correo no respondió a tiempo a la autenticación (AUTH).", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Autenticacion, C::Ilegible, "El servidor de correo respondió a la autenticación (AUTH) algo que no es una respuesta de SMTP.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Autenticacion, C::Larga, "La respuesta del servidor de correo a la autenticación (AUTH) pasa de 64 KiB: no se leyó.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Autenticacion, C::Tls, "Falló la conexión segura (TLS) con el servidor de correo durante la autenticación (AUTH).", kNoLlega, R::Si, O::BibliotecaTls},
    {P::Autenticacion, C::SinTls, kSinTls, kNoLlega, R::No, O::BibliotecaCorreo},
    // MAIL FROM: an address unfit and a message too large are said by the send's own texts.
    {P::Remitente, C::Rechazo, "El servidor de correo rechazó al remitente (MAIL FROM).", kNoLlega, R::SegunCodigo, O::ServidorCorreo},
    {P::Remitente, C::NombreEhlo, kTextoEhloRechazado, kNoLlega, R::SegunCodigo, O::ServidorCorreo},
    {P::Remitente, C::Direccion, "", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Remitente, C::Tamano, "", kNoLlega, R::No, O::Ninguno},
    {P::Remitente, C::Reinicio, "El servidor de correo cortó la conexión al responder a MAIL FROM.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Remitente, C::Cierre, "El servidor de correo cerró la conexión al responder a MAIL FROM.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Remitente, C::Silencio, "El servidor de correo no respondió a tiempo a MAIL FROM.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Remitente, C::Ilegible, "El servidor de correo respondió a MAIL FROM algo que no es una respuesta de SMTP.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Remitente, C::Larga, "La respuesta del servidor de correo a MAIL FROM pasa de 64 KiB: no se leyó.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Remitente, C::Tls, "Falló la conexión segura (TLS) con el servidor de correo al responder a MAIL FROM.", kNoLlega, R::Si, O::BibliotecaTls},
    // RCPT TO.
    {P::Destinatario, C::Rechazo, "El servidor de correo rechazó a un destinatario (RCPT TO).", kNoLlega, R::SegunCodigo, O::ServidorCorreo},
    {P::Destinatario, C::NombreEhlo, kTextoEhloRechazado, kNoLlega, R::SegunCodigo, O::ServidorCorreo},
    {P::Destinatario, C::Reinicio, "El servidor de correo cortó la conexión al responder a RCPT TO.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Destinatario, C::Cierre, "El servidor de correo cerró la conexión al responder a RCPT TO.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Destinatario, C::Silencio, "El servidor de correo no respondió a tiempo a RCPT TO.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Destinatario, C::Ilegible, "El servidor de correo respondió a RCPT TO algo que no es una respuesta de SMTP.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Destinatario, C::Larga, "La respuesta del servidor de correo a RCPT TO pasa de 64 KiB: no se leyó.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Destinatario, C::Tls, "Falló la conexión segura (TLS) con el servidor de correo al responder a RCPT TO.", kNoLlega, R::Si, O::BibliotecaTls},
    // DATA.
    {P::Datos, C::Rechazo, "El servidor de correo no aceptó recibir el mensaje (DATA).", kNoLlega, R::SegunCodigo, O::ServidorCorreo},
    {P::Datos, C::Reinicio, "El servidor de correo cortó la conexión al responder a DATA.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Datos, C::Cierre, "El servidor de correo cerró la conexión al responder a DATA.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Datos, C::Silencio, "El servidor de correo no respondió a tiempo a DATA.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Datos, C::Ilegible, "El servidor de correo respondió a DATA algo que no es una respuesta de SMTP.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Datos, C::Larga, "La respuesta del servidor de correo a DATA pasa de 64 KiB: no se leyó.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Datos, C::Tls, "Falló la conexión segura (TLS) con el servidor de correo al responder a DATA.", kNoLlega, R::Si, O::BibliotecaTls},
    // The message but its end: the server keeps nothing without it.
    {P::Cuerpo, C::Rechazo, "El servidor de correo respondió antes del final del mensaje: no lo recibió.", kNoLlega, R::SegunCodigo, O::ServidorCorreo},
    {P::Cuerpo, C::Reinicio, "El servidor de correo cortó la conexión durante el envío del mensaje: no lo recibió.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Cuerpo, C::Cierre, "El servidor de correo cerró la conexión durante el envío del mensaje: no lo recibió.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Cuerpo, C::Silencio, "El servidor de correo dejó de recibir el mensaje antes de su final: no lo recibió.", kNoLlega, R::Si, O::BibliotecaCorreo},
    {P::Cuerpo, C::Ilegible, "El servidor de correo respondió durante el envío del mensaje algo que no es una respuesta de SMTP: no lo recibió.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Cuerpo, C::Larga, "El servidor de correo respondió durante el envío del mensaje con más de 64 KiB: no lo recibió.", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Cuerpo, C::Tls, "Falló la conexión segura (TLS) durante el envío del mensaje: el servidor de correo no lo recibió.", kNoLlega, R::Si, O::BibliotecaTls},
    // The end went: only a reply says the server did not take the message.
    {P::FinDatos, C::Rechazo, "El servidor de correo rechazó el mensaje.", kNoLlega, R::SegunCodigo, O::ServidorCorreo},
    {P::FinDatos, C::Reinicio, "El servidor de correo cortó la conexión una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::Si, O::BibliotecaCorreo},
    {P::FinDatos, C::Cierre, "El servidor de correo cerró la conexión sin responder una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::UnaVezMas, O::BibliotecaCorreo},
    {P::FinDatos, C::Silencio, "El servidor de correo no respondió una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::UnaVezMas, O::BibliotecaCorreo},
    {P::FinDatos, C::Ilegible, "El servidor de correo respondió algo que no es una respuesta de SMTP una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::UnaVezMas, O::BibliotecaCorreo},
    {P::FinDatos, C::Larga, "El servidor de correo dio una respuesta de más de 64 KiB, que no se leyó, una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::UnaVezMas, O::BibliotecaCorreo},
    {P::FinDatos, C::Tls, "La respuesta del servidor de correo no se pudo leer por la conexión segura (TLS) una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::UnaVezMas, O::BibliotecaTls},
    {P::FinDatos, C::Otra, "La conexión con el servidor de correo falló una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::UnaVezMas, O::BibliotecaCorreo},
    // The message's making: the send's own texts say it.
    {P::Preparacion, C::Adjunto, "", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Preparacion, C::Direccion, "", kNoLlega, R::No, O::BibliotecaCorreo},
    {P::Preparacion, C::Otra, "", kNoLlega, R::No, O::BibliotecaCorreo},
    // REST: the access token's refresh (the HTTPS client tells the token endpoint's answer).
    {P::Token, C::Rechazo, kTextoSinToken, kNoLlega, R::SegunCodigo, O::ClienteHttps},
    {P::Token, C::Credencial, kTextoCredencialesExpiradas, kNoLlega, R::No, O::ClienteHttps},
    {P::Token, C::Reinicio, kTextoSinToken, kNoLlega, R::Si, O::ClienteHttps},
    {P::Token, C::Cierre, kTextoSinToken, kNoLlega, R::Si, O::ClienteHttps},
    {P::Token, C::Silencio, kTextoSinToken, kNoLlega, R::Si, O::ClienteHttps},
    {P::Token, C::Ilegible, kTextoSinToken, kNoLlega, R::Si, O::ClienteHttps},
    {P::Token, C::Tls, kTextoSinToken, kNoLlega, R::Si, O::BibliotecaTls},
    {P::Token, C::Certificado, kCertificadoServicio, kNoLlega, R::No, O::BibliotecaTls},
    {P::Token, C::Otra, kTextoSinToken, kNoLlega, R::No, O::ClienteHttps},
    // REST: the access token's check; a credential refused is said by the check's own text.
    {P::InfoToken, C::Rechazo, kTextoSinComprobar, kNoLlega, R::SegunCodigo, O::ServicioCorreo},
    {P::InfoToken, C::Credencial, "", kNoLlega, R::No, O::ServicioCorreo},
    {P::InfoToken, C::Reinicio, kTextoSinComprobar, kNoLlega, R::Si, O::ClienteHttps},
    {P::InfoToken, C::Cierre, kTextoSinComprobar, kNoLlega, R::Si, O::ClienteHttps},
    {P::InfoToken, C::Silencio, kTextoSinComprobar, kNoLlega, R::Si, O::ClienteHttps},
    {P::InfoToken, C::Ilegible, kTextoSinComprobar, kNoLlega, R::Si, O::ClienteHttps},
    {P::InfoToken, C::Tls, kTextoSinComprobar, kNoLlega, R::Si, O::BibliotecaTls},
    {P::InfoToken, C::Certificado, kCertificadoServicio, kNoLlega, R::No, O::BibliotecaTls},
    {P::InfoToken, C::Otra, kTextoSinComprobar, kNoLlega, R::No, O::ClienteHttps},
    // REST: the send, before its last byte went (or answered).
    {P::EnvioRest, C::Rechazo, "El servicio de correo no aceptó el mensaje.", kNoLlega, R::SegunCodigo, O::ServicioCorreo},
    {P::EnvioRest, C::Reinicio, kNoEnviado, kNoLlega, R::Si, O::ClienteHttps},
    {P::EnvioRest, C::Cierre, kNoEnviado, kNoLlega, R::Si, O::ClienteHttps},
    {P::EnvioRest, C::Silencio, kNoEnviado, kNoLlega, R::Si, O::ClienteHttps},
    {P::EnvioRest, C::Ilegible, kNoEnviado, kNoLlega, R::Si, O::ClienteHttps},
    {P::EnvioRest, C::Tls, kNoEnviado, kNoLlega, R::Si, O::BibliotecaTls},
    {P::EnvioRest, C::Certificado, kCertificadoServicio, kNoLlega, R::No, O::BibliotecaTls},
    {P::EnvioRest, C::Otra, kNoEnviado, kNoLlega, R::No, O::ClienteHttps},
    // REST: the last byte went and no answer came.
    {P::FinRest, C::Reinicio, "El servicio de correo cortó la conexión una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::UnaVezMas, O::ClienteHttps},
    {P::FinRest, C::Cierre, "Se perdió la conexión con el servicio de correo una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::UnaVezMas, O::ClienteHttps},
    {P::FinRest, C::Silencio, "El servicio de correo no respondió una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::UnaVezMas, O::ClienteHttps},
    {P::FinRest, C::Ilegible, "El servicio de correo dio una respuesta que no se pudo leer una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::UnaVezMas, O::ClienteHttps},
    {P::FinRest, C::Tls, "La respuesta del servicio de correo no se pudo leer por la conexión segura (TLS) una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::UnaVezMas, O::BibliotecaTls},
    {P::FinRest, C::Otra, "La conexión con el servicio de correo falló una vez enviado el mensaje completo: pudo haberlo recibido.", kLlega, R::UnaVezMas, O::ClienteHttps},
});

}  // namespace

// Gives a read-only view of the rows in the order written, without copying them; the table lives
// as long as the program, so the span stays valid. It shows only the rows that exist: the
// substitutes FilaFallaCorreo makes for missing pairs do not appear in it.
std::span<const TbrlFilaFallaCorreo> TablaFallasCorreo() { return kTabla; }

// Always returns a row, by value, even for a pair the table lacks. The exact pair is looked for
// first, then, after the end of the message, the step's Otra row, and last a row built on the
// spot. For example, Conexion with Silencio is found at once; FinRest with Certificado has no row
// and gets that of FinRest with Otra; Datos with Otra has neither and gets the built one. The kind
// in the returned row can therefore differ from the one asked for.
TbrlFilaFallaCorreo FilaFallaCorreo(TbrlPasoCorreo APaso, TbrlClaseFalla AClase) {
    // Makes the test for one kind of failure within the step asked for, so that both searches
    // below use the same comparison.
    const auto es = [&](TbrlClaseFalla c) {
        // The kind is captured by copy because c is a parameter of the outer lambda and is gone
        // once that returns; APaso can stay a reference, as it lives through the whole function.
        return [&, c](const TbrlFilaFallaCorreo& f) { return f.Paso == APaso && f.Clase == c; };
    };
    // Takes the first match, so a second row for the same step and kind would never be reached;
    // each pair must appear once in the table.
    auto f = std::find_if(kTabla.begin(), kTabla.end(), es(AClase));
    // After the end, whatever the table lacks is said as the step's other failures are.
    const bool trasFinal = APaso == P::FinDatos || APaso == P::FinRest;
    // Rechazo is left out because a refusal is an answer: the server said it did not take the
    // message, while the Otra rows say that it may have arrived. FinDatos has its own Rechazo row,
    // so the exception matters for FinRest, which has none and goes on to the built row. Both
    // steps must keep their Otra row: without it this search also ends empty, and an unlisted
    // failure after the end would be reported as a message that did not arrive.
    if (f == kTabla.end() && trasFinal && AClase != C::Rechazo) f = std::find_if(kTabla.begin(), kTabla.end(), es(C::Otra));
    // Must come before any use of the row, since f may still be the end of the table after both
    // searches.
    if (f != kTabla.end()) return *f;
    // Reached by a pair missing from a step before the end, or by FinRest with Rechazo. It keeps
    // the step and kind asked for, says that the message did not arrive and allows no retry, so
    // FinDeFila makes it a FallaDefinitiva. A new kind of failure that should be tried again
    // therefore needs a row of its own.
    return {APaso, AClase, "", false, R::No, O::BibliotecaCorreo};
}

// Reduces a row to one of four outcomes. Whether the message may have arrived is decided first,
// and only then the retry. APasajera counts solely for SegunCodigo rows that did not arrive:
// Destinatario with Rechazo gives FallaPasajera when it is true and FallaDefinitiva when it is
// false, while Saludo with Silencio gives FallaPasajera and Conexion with Certificado gives
// FallaDefinitiva whatever its value.
TbrlFinEnvioCorreo FinDeFila(const TbrlFilaFallaCorreo& AFila, bool APasajera) {
    using F = TbrlFinEnvioCorreo;
    // Has to precede the switch: FinDatos with Reinicio carries Si, and the switch would make it a
    // plain FallaPasajera, losing the fact that the message may be there already. Here it becomes
    // ReinicioTrasFinal, whereas FinRest with Reinicio carries UnaVezMas and becomes SinRespuesta.
    // Any other retry value on a row that may have arrived, No included, would also end as
    // ReinicioTrasFinal.
    if (AFila.PuedeHaberLlegado) return AFila.Reintento == R::UnaVezMas ? F::SinRespuesta : F::ReinicioTrasFinal;
    switch (AFila.Reintento) {
        case R::Si: return F::FallaPasajera;
        // The table cannot settle these rows by itself, because the same refusal may be passing or
        // final; the caller brings the answer in APasajera.
        case R::SegunCodigo: return APasajera ? F::FallaPasajera : F::FallaDefinitiva;
        // Gives UnaVezMas the same outcome as above, whether or not the row says that the message
        // may have arrived.
        case R::UnaVezMas: return F::SinRespuesta;
        // Leaves the switch instead of returning, to share the final return below.
        case R::No: break;
    }
    // Also takes in any retry value the switch does not name, so an unknown one ends the sending
    // and does not repeat it.
    return F::FallaDefinitiva;
}

}  // namespace brl
