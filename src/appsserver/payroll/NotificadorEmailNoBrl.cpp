/*
 * Fills the mail parameters for one payslip ZIP and leaves the sending to the inherited
 * EnviaCorreo.
 */
#include "appsserver/payroll/NotificadorEmailNoBrl.h"

#include "appsserver/notify/PlantillaCorreoBrl.h"

namespace brl {

bool TBrlNotificadorEmailNo::EnviaArchivo(const std::string& aEmailUsuario, const std::string& aRutaArchivo,
                                          const std::string& aClaveMensaje,
                                          const std::function<void()>& aAntesDelMensaje) {
    FParams.SetParamValue("DESTINATARIO", aEmailUsuario + "|" + aEmailUsuario);
    // An empty key is left out rather than stored as an empty value.
    if (!aClaveMensaje.empty()) FParams.SetParamValue("CLAVE_ID_MENSAJE", aClaveMensaje);
    FParams.SetParamValue("ASUNTO", "Brelanto | Pagos de nómina");
    FParams.SetParamValue("ARCHIVO_ADJUNTO", aRutaArchivo);
    FParams.SetParamValue(
        "CUERPO_MENSAJE",
        CuerpoCorreoMovil("<p>Has solicitado tus pagos de nómina mediante la aplicación móvil Brelanto. </p>"));
    EnviaCorreo(aAntesDelMensaje);
    // Reached only when EnviaCorreo did not raise; false is never returned.
    return true;
}

}  // namespace brl
