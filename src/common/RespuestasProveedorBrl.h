#pragma once
// What the mail provider's REST API answers means for a mail: its token endpoint (the
// account's access token refreshed), its token-information endpoint (that token checked)
// and its send endpoint. Their answers are outside input: these functions read only their
// status and body, whatever those hold, and tell each failure as one of the senders'
// closed set of outcomes (IEmailSenderBrl.h). Before anything of the message went, no
// answer (no connection, a time-out, a reset: what the path can make), 429 and 5xx pass by
// themselves; a refused credential (401, invalid_grant, a token expired or issued to
// another client), a certificate not trusted and the provider's other answers last.
#include <cstddef>
#include <string>

#include "common/IEmailSenderBrl.h"

namespace brl {

// What a step of the connection met: Conectar's code (0 passed; 4 credentials refused,
// expired or foreign; 5 any other failure), its text and, unless it passed, its outcome.
struct TbrlPasoProveedor {
    int Codigo = 0;
    std::string Mensaje;
    TbrlFallaEnvioCorreo Falla;
};

// The token endpoint's refusal (AEstado its status, AError its "error" code) or no answer
// (AEstado 0, APasajera: it may pass); ATexto the failure's text.
TbrlPasoProveedor FallaTokenProveedor(int AEstado, const std::string& AError, bool APasajera,
                                      const std::string& ATexto);

// The token-information endpoint's answer to the check of an access token that must have
// been issued to the client AClienteId. AEstado 0: no answer (ATexto the network's failure,
// APasajera: it may pass).
TbrlPasoProveedor RespuestaInfoToken(int AEstado, const std::string& ACuerpo, const std::string& ATexto,
                                     bool APasajera, const std::string& AClienteId);

// The send endpoint's answer other than 200. AEstado 0: no answer (AExcepcion the network's
// failure; AFinEnviado: the request's last byte had gone; APasajera: it may pass).
TbrlFallaEnvioCorreo FallaEnvioProveedor(int AEstado, const std::string& ACuerpo, const std::string& AExcepcion,
                                         bool AFinEnviado, bool APasajera);

// The most bytes of the provider's own text (or of the network's) a failure carries.
constexpr std::size_t kMaxTextoProveedor = 500;

}  // namespace brl
