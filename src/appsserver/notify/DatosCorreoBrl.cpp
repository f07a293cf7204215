/*
 * Copies a mail account into the parameter bag that a mail is sent with. FRemitente and FEmpresaId
 * are left out, and the port goes in as text, so 587 becomes "587".
 */
#include "appsserver/notify/DatosCorreoBrl.h"

#include "common/ParametrosCapturaBrl.h"

namespace brl {

void AsignaCuentaCorreo(const TBrlDatosCorreo& aCuenta, TbrlParametrosCaptura& aParams) {
    aParams.SetParamValue("SERVIDOR", aCuenta.FServidor);
    aParams.SetParamValue("PUERTO", std::to_string(aCuenta.FPuerto));
    aParams.SetParamValue("PROVEEDOR", aCuenta.FProveedorAutenticacion);
    aParams.SetParamValue("REFRESH_TOKEN", aCuenta.FRefreshTokenCorreo);
    aParams.SetParamValue("USUARIO", aCuenta.FDirCorreo);
    aParams.SetParamValue("PASSWORD", aCuenta.FPassword);
    aParams.SetParamValue("REMITENTE", aCuenta.FDirCorreo);
}

}  // namespace brl
