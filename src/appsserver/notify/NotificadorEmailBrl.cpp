/*
 * Binds a mail account to a sender: the account's values go into the parameter bag at
 * construction, and each send passes that bag on and turns a false answer into a typed exception.
 */
#include "appsserver/notify/NotificadorEmailBrl.h"

#include <stdexcept>

#include "appsserver/notify/DatosCorreoBrl.h"

namespace brl {

TNotificadorEmail::TNotificadorEmail(const TBrlDatosCorreo& aDatosCorreo) : FDatosCorreo(&aDatosCorreo) {
    // The call cannot reach a derived override: during construction virtual dispatch stops at this
    // class.
    TNotificadorEmail::AsignaDatosCuenta();
}

void TNotificadorEmail::AsignaDatosCuenta() { AsignaCuentaCorreo(*FDatosCorreo, FParams); }

TbrlErrorEnvioCorreo ErrorEnvioCorreo(const TbrlCorreo& ACorreo, const std::string& aDescError,
                                      const std::string& aTextoExcepcion) {
    const TbrlFallaEnvioCorreo& falla = ACorreo.UltimaFalla();
    return TbrlErrorEnvioCorreo(TextoFallaCorreo(aDescError, aTextoExcepcion, falla), falla);
}

void TNotificadorEmail::EnviaCorreo(const std::function<void()>& AAntesDelMensaje) {
    FCorreo.SetParams(&FParams);
    FCorreo.SetAntesDelMensaje(AAntesDelMensaje);
    std::string descripcion, excepcion;
    if (!FCorreo.Enviar(descripcion, excepcion)) throw ErrorEnvioCorreo(FCorreo, descripcion, excepcion);
}

}  // namespace brl
