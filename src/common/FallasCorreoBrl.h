#pragma once
// The one table of what is said of a mail's failure, by both senders (SMTP and the mail
// provider's REST API) and on every path that tells one (the payslip job's entry, the
// notices' entries, the verification code's answer): each row, a step of the send and what
// met it, gives the system's sentence, whether the message may have arrived, whether it is
// tried again, and whose text is quoted as data after the sentence. A failure once the
// message's end had gone (SMTP's final CRLF.CRLF, the REST request's last byte) says that
// the message may have arrived, unless the server answered; a failure before it never does.
#include <span>

namespace brl {

// How a send ended, as both senders tell it: the closed set of outcomes the callers decide
// by, never the type of an exception.
enum class TbrlFinEnvioCorreo {
    Entregado,
    FallaPasajera,      // failed before the message's end went, for now (no connection, a 4xx, a stall, a reset)
    FallaDefinitiva,    // failed before the end, for good (a 5xx refusal, a certificate not trusted)
    SinRespuesta,       // the end went and no answer came (a time-out, a close; REST: a reset too)
    ReinicioTrasFinal,  // SMTP: a reset after the end (a server that dropped the message resets so too)
};

// Whose a text that a failure carries is.
enum class TbrlOrigenTexto {
    Ninguno,
    ServidorCorreo,    // the SMTP server's reply
    ServicioCorreo,    // the provider's REST API's answer
    BibliotecaTls,     // the TLS library's
    ClienteHttps,      // the HTTPS client's
    BibliotecaCorreo,  // the SMTP client's
};

// Texts of the system the table shares with the senders.
inline constexpr const char* kTextoEhloRechazado =
    "El servidor de correo rechazó el nombre con el que se presentó este equipo (EHLO); indíquelo en "
    "BRL_SMTP_EHLO_NAME.";
inline constexpr const char* kTextoCredencialesExpiradas =
    "Las credenciales utilizadas han expirado.\rContacte a su distribuidor Brelanto.";
inline constexpr const char* kTextoSinToken = "No se pudo renovar la llave de acceso al servicio de correo.";
inline constexpr const char* kTextoSinComprobar = "No se pudo comprobar la llave de acceso con el servicio de correo.";

// The step of the send a failure met.
enum class TbrlPasoCorreo {
    Preparacion,    // the message's making, before anything went
    Conexion,       // the connection (and the handshake of implicit TLS)
    Saludo,         // the server's greeting
    Ehlo,           // EHLO, and HELO after it
    StartTls,       // STARTTLS and its handshake
    Autenticacion,  // AUTH
    Remitente,      // MAIL FROM
    Destinatario,   // RCPT TO
    Datos,          // DATA
    Cuerpo,         // the message but its end
    FinDatos,       // the message's end went: the reply to it
    Token,          // REST: the access token's refresh
    InfoToken,      // REST: the access token's check
    EnvioRest,      // REST: the send, before the request's last byte (or an answer to it)
    FinRest,        // REST: the request's last byte went, no answer
};

// What met it.
enum class TbrlClaseFalla {
    Rechazo,      // a reply that refuses (the provider: a status but 200)
    Credencial,   // the credentials refused (535; the provider: 401, invalid_grant, a token expired or foreign)
    NombreEhlo,   // the name EHLO gave refused
    Reinicio,     // the connection reset
    Cierre,       // the connection closed (REST: or lost) without a reply
    Silencio,     // no reply within the wait
    Ilegible,     // a reply that is not one
    Larga,        // a reply too long to read
    Tls,          // a TLS handshake or record that failed
    Certificado,  // a certificate or name not trusted
    SinTls,       // the server offers no TLS
    SinServidor,  // the server's name does not resolve
    SinPuerto,    // nobody listens on the port
    Direccion,    // an address unfit for the message
    Tamano,       // the message is larger than the server takes
    Adjunto,      // an attachment that can't be read
    Otra,         // any other failure
};

enum class TbrlReintentoCorreo {
    No,
    Si,           // on the usual retries
    SegunCodigo,  // a 4xx (the provider's 429 and 5xx) on the usual retries, any other not
    UnaVezMas,    // the whole message once more at most (it may have arrived)
};

struct TbrlFilaFallaCorreo {
    TbrlPasoCorreo Paso;
    TbrlClaseFalla Clase;
    const char* Frase;       // the system's sentence ("": the step's own text says it all)
    bool PuedeHaberLlegado;  // the server may have the message
    TbrlReintentoCorreo Reintento;
    TbrlOrigenTexto Cita;    // whose text follows, quoted (the library's when the row's is missing)
};

// Every row, in the table's order.
std::span<const TbrlFilaFallaCorreo> TablaFallasCorreo();

// The row of a step and what met it; a pair the table lacks gives a row without a sentence,
// lasting before the message's end, sent once more at most after it.
TbrlFilaFallaCorreo FilaFallaCorreo(TbrlPasoCorreo APaso, TbrlClaseFalla AClase);

// How a send that met the row ended; APasajera: its reply's status may pass (SegunCodigo).
TbrlFinEnvioCorreo FinDeFila(const TbrlFilaFallaCorreo& AFila, bool APasajera);

}  // namespace brl
