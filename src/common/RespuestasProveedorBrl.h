#pragma once
// What the mail provider's REST API answers means for a mail: its token endpoint (the
// account's access token refreshed), its token-information endpoint (that token checked)
// and its send endpoint. Their answers are outside input: these functions read only their
// status and body, whatever those hold, and tell each failure by its row of the failures'
// table (FallasCorreoBrl.h): its outcome, its sentence and whose text it quotes. Before anything of the message went, no
// answer (no connection, a time-out, a reset: what the path can make), 429 and 5xx pass by
// themselves; a refused credential (401, invalid_grant, a token expired or issued to
// another client), a certificate not trusted and the provider's other answers last.
//
// Every refresh of an access token is told by the token endpoint's row, wherever it
// happens: before the connection's check, or inside a request (the token had less than the
// client's margin left), whose request then never went.
#include <cstddef>
#include <exception>
#include <string>

#include "common/IEmailSenderBrl.h"
#include "platform/http/HttpsClient.h"

namespace brl {

// What a step of the connection met: Conectar's code (0 passed; 4 credentials refused,
// expired or foreign; 5 any other failure), its text and, unless it passed, its outcome.
struct TbrlPasoProveedor {
    int Codigo = 0;
    std::string Mensaje;
    TbrlFallaEnvioCorreo Falla;
};

// What one request to the provider met, as the HTTPS client tells it (HttpsClientBrl.h).
struct TbrlSolicitudProveedor {
    int Estado = 0;          // the answer's status; 0: none came
    std::string Cuerpo;      // the answer's body, its bytes as they came
    std::string Excepcion;   // without an answer, the failure's text
    bool Pasajera = false;   // without an answer, it may pass by itself
    bool FinEnviado = false;  // without an answer, the request's last byte had gone
    bool Tls = false;        // without an answer, the text is the TLS library's
    bool Silencio = false;   // without an answer, the wait for it passed
    http::HttpsLoss Perdida = http::HttpsLoss::Other;  // without an answer, how the connection ended
    std::exception_ptr FallaToken;  // the request never went: its token's refresh failed so
};

// A refresh of the access token that failed (an http::HttpsError, also nested in another
// exception: the token endpoint's refusal, or no answer).
TbrlPasoProveedor FallaTokenProveedor(std::exception_ptr AFalla);

// The token-information endpoint's answer to the check of an access token that must have
// been issued to the client AClienteId.
TbrlPasoProveedor RespuestaInfoToken(const TbrlSolicitudProveedor& ASolicitud, const std::string& AClienteId);

// The send endpoint's answer other than 200.
TbrlFallaEnvioCorreo FallaEnvioProveedor(const TbrlSolicitudProveedor& ASolicitud);

// The most bytes of the provider's own text (or of the network's) a failure carries.
constexpr std::size_t kMaxTextoProveedor = 500;

}  // namespace brl
