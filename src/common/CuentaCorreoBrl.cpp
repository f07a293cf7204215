#include "common/CuentaCorreoBrl.h"

#include "common/EncryptBrl.h"
#include "common/SecretosBrl.h"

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

std::string DesencriptaPassword(const std::string& APassword) {
    return Desencripta(APassword, SecretosConfig().LlaveCorreo);
}

std::string EncriptaPassword(const std::string& APassword) { return Encripta(APassword, SecretosConfig().LlaveCorreo); }

}  // namespace brl
