/*
 * Wraps the code in an HTML fragment and sends it through the inherited sender; recipient, subject
 * and body go into FParams before EnviaCorreo, which takes no arguments.
 */
#include "appsserver/login/NotificadorEmailCodVerificacionBrl.h"

#include "appsserver/notify/PlantillaCorreoBrl.h"

namespace brl {

std::string TbrlNotificadorEmailCodVerificion::ContenidoCodigo(const std::string& aCodigoVerificacion) {
    return "<p>Has solicitado establecer una nueva contraseña mediante la aplicación móvil Brelanto. </p>"
           "<p>Tu código de verificación es: <b style=\"font-size:20px;\">" +
           aCodigoVerificacion + "</b></p>";
}

bool TbrlNotificadorEmailCodVerificion::EnviaCodigoVerificacion(const std::string& aEmailUsuario,
                                                                 const std::string& aCodigoVerificacion) {
    FParams.SetParamValue("DESTINATARIO", aEmailUsuario);
    FParams.SetParamValue("ASUNTO", Asunto);
    FParams.SetParamValue("CUERPO_MENSAJE", CuerpoCorreoMovil(ContenidoCodigo(aCodigoVerificacion)));
    EnviaCorreo();
    // Reached only when EnviaCorreo did not throw: a failed send is an exception, never a false.
    return true;
}

}  // namespace brl
