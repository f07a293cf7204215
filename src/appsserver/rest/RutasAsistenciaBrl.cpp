// Attendance routes. Until their components are part of this server, each route
// runs its frame up to the component call (inputs, log lines, the company's
// database, the transaction and pooled connection where the route takes them) and
// then answers through its error path that the function is not available yet.
#include "appsserver/attendance/ConfigLectorBiometricoBrl.h"
#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/rest/RestModuleBrl.h"
#include "appsserver/service/LogOlvindraBrl.h"
#include "common/DADatabaseBrl.h"

namespace brl {

void TRestModuleForm::RestModuleFormactnRegistraAsistenciaAction(TWebRequest& Request, TWebResponse& Response,
                                                                 bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    TbrlLogOlvindra::RegistrarEnLog("RegistraAsistencia");
    std::string empresa = GetParametro("Empresa", Request), conexion = GetParametro("Conexion", Request);
    std::unique_ptr<TBrlDatosConexionBD> datos;
    TbrlConexionPool conexionBD;  // declared first: freed after the transaction on it
    std::unique_ptr<TbrlDATransaction> transaccion;
    try {
        datos = GetDatosConexionEmpresa(conexion, empresa);
        transaccion = CrearTransaccion();
        conexionBD = PoolConexiones().NuevaConexion(*datos);
        transaccion->SetDefaultDatabase(conexionBD.get());
    } catch (...) {
        TErrorRest e = AsignaError(std::current_exception(), Response, answer);
        TbrlLogOlvindra::RegistrarEnLog("Error conexión al registrar asistencia :" + e.Mensaje);
        EscribeRespuesta(Response, answer);
        return;
    }
    try {
        LanzaNoDisponible();
    } catch (...) {
        TErrorRest e = AsignaError(std::current_exception(), Response, answer);
        TbrlLogOlvindra::RegistrarEnLog("Error Registro de asistencia empleado :" + e.Mensaje);
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnRegistraDispositivoAction(TWebRequest& Request, TWebResponse& Response,
                                                                  bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    std::string imei = GetParametro("IMEI", Request);
    TbrlLogOlvindra::RegistrarEnLog("RegistraDispositivo: " + GetParametro("NOMBRE_DISPOSITIVO", Request) +
                                    " IMEI: " + imei);
    try {
        auto datos = GetDatosConexionEmpresa(GetParametro("Conexion", Request), GetParametro("Empresa", Request));
        LanzaNoDisponible();
    } catch (...) {
        TErrorRest e = AsignaError(std::current_exception(), Response, answer, false);
        TbrlLogOlvindra::RegistrarEnLog("Error RegistraDispositivo" + e.Mensaje);
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnValidaDispControlAsistenciaAction(TWebRequest& Request,
                                                                          TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    TbrlLogOlvindra::RegistrarEnLog("ValidaDispControlAsistencia");
    std::string imei = GetParametro("IMEI", Request);
    TbrlLogOlvindra::RegistrarEnLog("ValidaDispControlAsistencia  IMEI: " + imei);
    try {
        auto datos = GetDatosConexionEmpresa(GetParametro("Conexion", Request), GetParametro("Empresa", Request));
        LanzaNoDisponible();
    } catch (...) {
        TErrorRest e = AsignaError(std::current_exception(), Response, answer, false);
        TbrlLogOlvindra::RegistrarEnLog("Error al validar dispositivo: " + e.Mensaje);
    }
    TbrlLogOlvindra::RegistrarEnLog("Validó dispositivo. IMEI:" + imei);
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnSincronizaEmpLectorBiomAction(TWebRequest& Request, TWebResponse& Response,
                                                                      bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    try {
        auto datos = GetDatosConexionEmpresa(GetParametro("Conexion", Request), GetParametro("Empresa", Request));
        auto lector = GetConfigLectorBiometrico(GetParametro("NOMBRE_DISPOSITIVO", Request));
        auto conexionBD = PoolConexiones().NuevaConexion(*datos);
        auto transaccion = CrearTransaccion();
        transaccion->SetDefaultDatabase(conexionBD.get());
        LanzaNoDisponible();
    } catch (...) {
        AsignaError(std::current_exception(), Response, answer, false);
    }
    EscribeRespuesta(Response, answer);
}

}  // namespace brl
