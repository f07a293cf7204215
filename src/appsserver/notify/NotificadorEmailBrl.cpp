#include "appsserver/notify/NotificadorEmailBrl.h"

#include <stdexcept>

#include "appsserver/notify/DatosCorreoBrl.h"

namespace brl {

TNotificadorEmail::TNotificadorEmail(const TBrlDatosCorreo& aDatosCorreo) : FDatosCorreo(&aDatosCorreo) {
    TNotificadorEmail::AsignaDatosCuenta();
}

void TNotificadorEmail::AsignaDatosCuenta() { AsignaCuentaCorreo(*FDatosCorreo, FParams); }

void TNotificadorEmail::EnviaCorreo(const std::function<void()>& AAntesDelMensaje) {
    FCorreo.SetParams(&FParams);
    FCorreo.SetAntesDelMensaje(AAntesDelMensaje);
    std::string descripcion, excepcion;
    if (!FCorreo.Enviar(descripcion, excepcion)) {
        const TbrlFallaEnvioCorreo& falla = FCorreo.UltimaFalla();
        throw TbrlErrorEnvioCorreo(TextoFallaCorreo(descripcion, excepcion, falla), falla,
                                   TextoFallaCorreo(descripcion, excepcion, falla, true));
    }
}

}  // namespace brl
