// Payroll and vacation routes. Until their components are part of this server, each
// route runs its frame up to the component call (inputs, database resolution inside
// or outside its protected block, conversions) and then answers through its error
// path that the function is not available yet.
#include "appsserver/config/ConversionesBrl.h"
#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/rest/RestModuleBrl.h"

namespace brl {

namespace {

// The read routes and EliminarSolicitud resolve the company outside their
// protected block.
void RutaLectura(TRestModuleForm::TWebRequest& Request, TRestModuleForm::TWebResponse& Response) {
    Response.SetStatusCode(400);
    auto datos = TRestModuleForm::GetDatosConexionEmpresa(TRestModuleForm::GetParametro("Conexion", Request),
                                                          TRestModuleForm::GetParametro("Empresa", Request));
    TRestModuleForm::RutaNoDisponible(Response);
}

}  // namespace

void TRestModuleForm::RestModuleFormactnGetPagosNominaAction(TWebRequest& Request, TWebResponse& Response, bool&) {
    RutaLectura(Request, Response);
}

void TRestModuleForm::RestModuleFormactnGetPrestamosAction(TWebRequest& Request, TWebResponse& Response, bool&) {
    RutaLectura(Request, Response);
}

void TRestModuleForm::RestModuleFormactnGetInfoDiasVacacionesEmpleadoAction(TWebRequest& Request,
                                                                            TWebResponse& Response, bool&) {
    RutaLectura(Request, Response);
}

void TRestModuleForm::RestModuleFormactnGetSolicitudesEmpleadoAction(TWebRequest& Request, TWebResponse& Response,
                                                                     bool&) {
    RutaLectura(Request, Response);
}

void TRestModuleForm::RestModuleFormactnGetSolicitudesSubordinadosAction(TWebRequest& Request,
                                                                         TWebResponse& Response, bool&) {
    RutaLectura(Request, Response);
}

void TRestModuleForm::RestModuleFormactnEliminarSolicitudEmpAction(TWebRequest& Request, TWebResponse& Response,
                                                                   bool&) {
    RutaLectura(Request, Response);
}

void TRestModuleForm::RestModuleFormactnEnviarPagosEmailAction(TWebRequest& Request, TWebResponse& Response,
                                                               bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    try {
        auto datos = GetDatosConexionEmpresa(GetParametro("Conexion", Request), GetParametro("Empresa", Request));
        LanzaNoDisponible();
    } catch (...) {
        AsignaError(std::current_exception(), Response, answer);
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnSolicitarVacacionesAction(TWebRequest& Request, TWebResponse& Response,
                                                                  bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    StrToFechaApp(GetParametro("Fecha", Request));
    StrToInt(GetParametro("DiasSolicitados", Request));  // outside the protected block
    try {
        auto datos = GetDatosConexionEmpresa(GetParametro("Conexion", Request), GetParametro("Empresa", Request));
        LanzaNoDisponible();
    } catch (...) {
        AsignaError(std::current_exception(), Response, answer);
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnAccionJefeVacacionesAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

}  // namespace brl
