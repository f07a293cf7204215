// Sign-in, user information and configuration routes. Until their components are
// part of this server, each route runs its frame up to the component call (inputs,
// database resolution inside or outside its protected block, log lines) and then
// answers through its error path that the function is not available yet.
#include "appsserver/config/ConversionesBrl.h"
#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/rest/RestModuleBrl.h"
#include "appsserver/service/LogOlvindraBrl.h"

namespace brl {

void TRestModuleForm::RestModuleFormactLoginAction(TWebRequest& Request, TWebResponse& Response, bool&) {
    TJsonObject answer;
    TbrlLogOlvindra::RegistrarEnLog("Login");
    Response.SetStatusCode(400);
    std::string usuario, password;
    GetCredencialesBasic(Request, usuario, password);
    std::string empresa = GetParametro("Empresa", Request), conexion = GetParametro("Conexion", Request);
    try {
        auto datos = GetDatosConexionEmpresa(conexion, empresa);
        LanzaNoDisponible();
    } catch (...) {
        TErrorRest e = AsignaError(std::current_exception(), Response, answer);
        TbrlLogOlvindra::RegistrarEnLog((e.EsBrl ? "Error Login: " : "Error excepción Login: ") + e.Mensaje);
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFrmactnCodigoVerificacionAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

// ValidaCodigoVerificacion and ActualizaContrasena: "Intento" must be an integer,
// converted outside the protected block.
void TRestModuleForm::RestModuleFormactnVerificaCodigoAction(TWebRequest& Request, TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    StrToInt(GetParametro("Intento", Request));
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnActualizaContrasenaAction(TWebRequest& Request, TWebResponse& Response,
                                                                  bool&) {
    Response.SetStatusCode(400);
    StrToInt(GetParametro("Intento", Request));
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnConsultaInfoUsuarioAction(TWebRequest& Request, TWebResponse& Response,
                                                                  bool&) {
    Response.SetStatusCode(400);
    std::string usuario, password;
    GetCredencialesBasic(Request, usuario, password);
    auto datos = GetDatosConexionEmpresa(GetParametro("Conexion", Request), GetParametro("Empresa", Request));
    TbrlLogOlvindra::RegistrarEnLog("ConsultaInfoUsuario: " + usuario);
    TJsonObject answer;
    try {
        LanzaNoDisponible();
    } catch (...) {
        TErrorRest e = AsignaError(std::current_exception(), Response, answer);
        TbrlLogOlvindra::RegistrarEnLog(
            (e.EsBrl ? "Error ConsultaInfoUsuario: " : "Error excpción ConsultaInfoUsuario: ") + e.Mensaje);
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnGetConexionesAction(TWebRequest&, TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    TbrlLogOlvindra::RegistrarEnLog("GetConexiones");
    TJsonObject answer;
    try {
        LanzaNoDisponible();
    } catch (...) {
        TErrorRest e = AsignaError(std::current_exception(), Response, answer, false);
        TbrlLogOlvindra::RegistrarEnLog("GetConexiones" + e.Mensaje);
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnGetEmpresasAction(TWebRequest& Request, TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    auto datos = GetDatosConexionConfig(GetParametro("Conexion", Request));
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnGetLectoresBiometricosAction(TWebRequest&, TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    try {
        LanzaNoDisponible();
    } catch (...) {
        AsignaError(std::current_exception(), Response, answer, false);
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactngetTipoAuteticacionAction(TWebRequest&, TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    try {
        LanzaNoDisponible();
    } catch (...) {
        TErrorRest e = AsignaError(std::current_exception(), Response, answer, false);
        TbrlLogOlvindra::RegistrarEnLog("Error TipoAuteticacion: " + e.Mensaje);
    }
    EscribeRespuesta(Response, answer);
}

}  // namespace brl
