#pragma once
// The e-mail that carries a verification code.
#include <string>

#include "appsserver/notify/NotificadorEmailBrl.h"

namespace brl {

class TbrlNotificadorEmailCodVerificion : public TNotificadorEmail {
public:
    static constexpr const char* Asunto = "Brelanto | Codigo de verificación";
    using TNotificadorEmail::TNotificadorEmail;

    // Sends the code to the address; a failed send raises the sender's description
    // followed by its exception text, the server's or a library's text quoted as such.
    bool EnviaCodigoVerificacion(const std::string& aEmailUsuario, const std::string& aCodigoVerificacion);

    // The HTML fragment of the code.
    static std::string ContenidoCodigo(const std::string& aCodigoVerificacion);
};

}  // namespace brl
