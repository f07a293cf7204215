// Payroll and vacation routes.
// Routes whose components are not part of this server yet answer through the
// frame's error path (status 400, {"message": ...}).
#include "appsserver/rest/RestModuleBrl.h"

namespace brl {

void TRestModuleForm::RestModuleFormactnGetPagosNominaAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnEnviarPagosEmailAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnGetPrestamosAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnGetInfoDiasVacacionesEmpleadoAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnSolicitarVacacionesAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnGetSolicitudesEmpleadoAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnEliminarSolicitudEmpAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnGetSolicitudesSubordinadosAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnAccionJefeVacacionesAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

}  // namespace brl
