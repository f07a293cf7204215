// Attendance routes.
// Routes whose components are not part of this server yet answer through the
// frame's error path (status 400, {"message": ...}).
#include "appsserver/rest/RestModuleBrl.h"

namespace brl {

void TRestModuleForm::RestModuleFormactnValidaDispControlAsistenciaAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnRegistraDispositivoAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnRegistraAsistenciaAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnSincronizaEmpLectorBiomAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

}  // namespace brl
