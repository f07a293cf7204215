#include "common/CuentaCorreoBrl.h"

namespace brl {

void TbrlCuentaEnvioCorreo::Clear() {
    FCuentaCorreoId = -1;
    FOwnerType.clear();
    FOwnerId = -1;
    FDescripcion.clear();
    FServidorId = -1;
    FHost.clear();
    FPort = 0;
    FUserName.clear();
    FPassWord.clear();
    FSenderName.clear();
    FClaveProveedor = "N";
    FRefreshToken.clear();
}

}  // namespace brl
