/*
 * Guards the borrowed references of the payroll facade: each getter turns a pointer that was never
 * set into a 400 error and otherwise hands out a reference, which the employee query uses to open
 * its persistor.
 */
#include "appsserver/payroll/InfoNominaBrl.h"

#include "appsserver/payroll/PersistorInfoNominaBrl.h"
#include "common/ExceptionBrl.h"

namespace brl {

namespace {
const char* const kClase = "TBrlInfoNomina";
}

const TBrlDatosConexionBD& TBrlInfoNomina::RequiereConexion() const {
    if (!FDatosConexionBD) throw TbrlException(MensajeSinConexion, 400, kClase, "RequiereConexion", "");
    return *FDatosConexionBD;
}

const TBrlDatosConexionBD& TBrlInfoNomina::RequiereConexionConfig() const {
    if (!FDatosConexionConfig) throw TbrlException(MensajeSinConexionConfig, 400, kClase, "RequiereConexionConfig", "");
    return *FDatosConexionConfig;
}

const TBrlDatosCorreo& TBrlInfoNomina::RequiereCorreo() const {
    if (!FDatosCorreo) throw TbrlException(MensajeSinCorreo, 400, kClase, "RequiereCorreo", "");
    return *FDatosCorreo;
}

// With no connection set, the exception leaves before the persistor is built.
http::TJsonObject TBrlInfoNomina::GetInfoUsuario(const std::string& aUsuario) {
    TBrlPersistorInfoNomina persistor(RequiereConexion());
    return persistor.GetInfoUsuario(aUsuario);
}

}  // namespace brl
