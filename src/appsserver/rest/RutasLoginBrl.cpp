// Sign-in, verification codes, the signed-in employee's information and the
// configuration the mobile application reads before signing in.
#include "appsserver/config/ConversionesBrl.h"
#include "appsserver/login/LoginUsrExternoBrl.h"
#include "appsserver/login/PersistorRestablecerContrasenaBrl.h"
#include "appsserver/notify/DatosCorreoBrl.h"
#include "appsserver/notify/PersistorInfoCuentasCorreoBrl.h"
#include "appsserver/payroll/InfoConfiguracionBrl.h"
#include "appsserver/payroll/InfoNominaBrl.h"
#include "appsserver/rest/RestModuleBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "common/ExceptionBrl.h"

namespace brl {

// ---- request context of the sign-in ------------------------------------------

std::unique_ptr<TBrlDatosCorreo> TRestModuleForm::GetDatosCorreo(const std::string& AConexion,
                                                                 const std::string& AEmpresa) {
    // The mail account is looked up in the connection's configuration database, with the company
    // as the search key. The settings object is declared before the persistor built from it, so it
    // is destroyed after it.
    std::unique_ptr<TBrlDatosConexionBD> config = GetDatosConexionConfig(AConexion);
    TBrlPersistorDatosCorreo persistor(*config);
    return persistor.GetDatosCorreo(AEmpresa);
}

// Credential check shared by the routes that act for an employee. The result of the password check
// is not examined here, so a refusal reaches the caller only as an exception, and a normal return
// is taken as accepted. Call it inside the block that turns exceptions into an answer.
void TRestModuleForm::VerificaUsuario(const TWebRequest& Request, const TBrlDatosConexionBD& ADatosConexion,
                                      const std::string& AUsuario, const std::string& APassword) {
    // The fixed "NO" takes the place of the "Sistema" parameter that the sign-in route passes, and
    // the device id below is empty, since these routes read neither from the request.
    TbrlLoginUsrExterno login(&ADatosConexion, "NO");
    login.LimitaIntentos(&IntentosContrasena(), nullptr, LugarIntentos(Request), ClienteIntentos(Request));
    // The check works on its own copies, so whatever it does to them, the caller goes on with the
    // name it passed in.
    std::string usuario = AUsuario, password = APassword;
    login.VerificaContrasenaUsuario(usuario, password, "");
}

// ---- sign-in and verification codes --------------------------------------------

void TRestModuleForm::RestModuleFormactLoginAction(TWebRequest& Request, TWebResponse& Response, bool&) {
    TJsonObject answer;
    TbrlLogOlvindra::RegistrarEnLog("Login");
    // The response starts as 400 and turns to 200 only as the last step of the protected block, so
    // no early exit can leave a success status behind.
    Response.SetStatusCode(400);
    std::string usuario, password;
    GetCredencialesBasic(Request, usuario, password);
    const std::string empresa = GetParametro("Empresa", Request), conexion = GetParametro("Conexion", Request);
    const std::string sistema = GetParametro("Sistema", Request), deviceId = GetParametro("DeviceId", Request);
    try {
        // The sign-in object receives a raw pointer to these settings. They are declared first and
        // so outlive it.
        std::unique_ptr<TBrlDatosConexionBD> datos = GetDatosConexionEmpresa(conexion, empresa);
        // Placed ahead of the password check, so an exception raised here ends the request before
        // the password is looked at.
        ValidaTexto("DeviceId", deviceId);
        TbrlLoginUsrExterno login(datos.get(), sistema);
        // The second counter is the one for issued codes. It is null because this route issues
        // none.
        login.LimitaIntentos(&IntentosContrasena(), nullptr, LugarIntentos(Request), ClienteIntentos(Request));
        // The name is added after the check has run, so the answer carries the text as the check
        // left it. If the check returns false without throwing, the answer has no "Usuario" pair
        // and the status is still 200.
        if (login.VerificaContrasenaUsuario(usuario, password, deviceId)) answer.AddPair("Usuario", usuario);
        Response.SetStatusCode(200);
    } catch (...) {
        // AsignaError fills the response and the answer. What it returns is needed only for the
        // log, where EsBrl selects the prefix.
        TErrorRest e = AsignaError(std::current_exception(), Response, answer);
        TbrlLogOlvindra::RegistrarEnLog((e.EsBrl ? "Error Login: " : "Error excepción Login: ") + e.EnLog());
    }
    EscribeRespuesta(Response, answer);
}

namespace {

// A company database without the sign-in's own tables is named in the log with the script
// that makes them.
void RegistraSinTablas(std::exception_ptr AError, const std::string& ALugar) {
    // Rethrowing is the way to look at the type of an exception held by pointer. Both handlers end
    // here, so this function only adds a log line and the caller still answers the error itself.
    try {
        std::rethrow_exception(AError);
    } catch (const TbrlException& e) {
        // Both the code and the reference must match. A 440 with any other reference writes
        // nothing here.
        if (e.CodigoError() == 440 && e.Referencia() == TBrlPersistorRestablecerContrasena::MensajeSinTablas)
            TbrlLogOlvindra::RegistrarEnLog("Error 440" + ALugar + ": " + e.Referencia());
    } catch (...) {
    }
}

// The three code routes: the company's mail account and database, then the operation.
template <class F>
void RutaCodigo(TRestModuleForm::TWebRequest& Request, TRestModuleForm::TWebResponse& Response, bool AConvierteIntento, F&& AOperacion) {
    using R = TRestModuleForm;
    // Stays an empty object on success, because the operations return nothing to add. For these
    // routes the status alone tells the application that the step worked.
    R::TJsonObject answer;
    Response.SetStatusCode(400);
    std::string usuario, password;
    R::GetCredencialesBasic(Request, usuario, password);
    const std::string empresa = R::GetParametro("Empresa", Request), conexion = R::GetParametro("Conexion", Request);
    const std::string sistema = R::GetParametro("Sistema", Request), codigo = R::GetParametro("Codigo", Request);
    // Outside the protected block: a text that is no integer ends with the 500 page.
    const int intento = AConvierteIntento ? StrToInt(R::GetParametro("Intento", Request)) : 0;
    try {
        // Both lookups are inside the protected block, so an unknown connection or company that
        // makes them throw gets a normal error answer. The mail account comes first, so if both
        // would fail, its error is the one reported.
        std::unique_ptr<TBrlDatosCorreo> correo = R::GetDatosCorreo(conexion, empresa);
        std::unique_ptr<TBrlDatosConexionBD> datos = R::GetDatosConexionEmpresa(conexion, empresa);
        // Holds raw pointers to the database settings and the mail account. Both are declared
        // above it and are destroyed after it.
        TbrlLoginUsrExterno login(datos.get(), sistema, correo.get());
        // Wrong codes are counted with the account's wrong passwords, codes issued apart.
        login.LimitaIntentos(&R::IntentosContrasena(), &R::CodigosVerificacion(), R::LugarIntentos(Request),
                             R::ClienteIntentos(Request));
        // Each route's lambda receives the same five arguments and uses the ones it needs. An
        // exception from it skips the 200 below.
        AOperacion(login, usuario, password, codigo, intento);
        Response.SetStatusCode(200);
    } catch (...) {
        // Must run inside this handler: outside it current_exception() is null, and rethrowing a
        // null pointer is undefined. The inner handlers finish before the next line, which
        // therefore still sees the original exception.
        RegistraSinTablas(std::current_exception(), R::LugarIntentos(Request));
        R::AsignaError(std::current_exception(), Response, answer);
    }
    R::EscribeRespuesta(Response, answer);
}

}  // namespace

// Passes false, so "Intento" is not converted and may hold any text. The operation would receive 0
// and ignores it.
void TRestModuleForm::RestModuleFrmactnCodigoVerificacionAction(TWebRequest& Request, TWebResponse& Response,
                                                                bool&) {
    RutaCodigo(Request, Response, false,
               [](TbrlLoginUsrExterno& login, const std::string& usuario, const std::string&, const std::string&,
                  int) { login.GeneraCodigoVerificacion(usuario); });
}

// Passes true because the attempt number is part of this check: "Intento" = "2" reaches
// VerificaCodigoUsuario as the integer 2.
void TRestModuleForm::RestModuleFormactnVerificaCodigoAction(TWebRequest& Request, TWebResponse& Response, bool&) {
    RutaCodigo(Request, Response, true,
               [](TbrlLoginUsrExterno& login, const std::string& usuario, const std::string&,
                  const std::string& codigo, int intento) { login.VerificaCodigoUsuario(usuario, codigo, intento); });
}

// The Basic password is the new password; "Intento" must be an integer but is not used.
void TRestModuleForm::RestModuleFormactnActualizaContrasenaAction(TWebRequest& Request, TWebResponse& Response,
                                                                  bool&) {
    // The code goes along with the new password in one call, since this handler keeps nothing from
    // an earlier verification request.
    RutaCodigo(Request, Response, true,
               [](TbrlLoginUsrExterno& login, const std::string& usuario, const std::string& password,
                  const std::string& codigo, int) { login.ActualizaContrasena(usuario, password, codigo); });
}

// ---- the signed-in employee ------------------------------------------------------

void TRestModuleForm::RestModuleFormactnConsultaInfoUsuarioAction(TWebRequest& Request, TWebResponse& Response,
                                                                  bool&) {
    Response.SetStatusCode(400);
    std::string usuario, password;
    GetCredencialesBasic(Request, usuario, password);
    // Resolved outside the protected block, so an exception here leaves the handler before
    // EscribeRespuesta is reached.
    std::unique_ptr<TBrlDatosConexionBD> datos =
        GetDatosConexionEmpresa(GetParametro("Conexion", Request), GetParametro("Empresa", Request));
    // Written before the password check, so the entry shows the name the request gave, not a
    // confirmed employee.
    TbrlLogOlvindra::RegistrarEnLog("ConsultaInfoUsuario: " + TbrlLogOlvindra::ValorEnLinea(usuario));
    TBrlInfoNomina info;
    info.SetDatosConexionBD(datos.get());
    TJsonObject answer;
    try {
        // Has to come before the query: a refusal throws, and the employee's data is then never
        // read.
        VerificaUsuario(Request, *datos, usuario, password);
        answer = info.GetInfoUsuario(usuario);
        Response.SetStatusCode(200);
    } catch (...) {
        // Starts the error answer from an empty object, so nothing of the employee's data can
        // travel with an error.
        answer = TJsonObject();
        TErrorRest e = AsignaError(std::current_exception(), Response, answer);
        TbrlLogOlvindra::RegistrarEnLog(
            (e.EsBrl ? "Error ConsultaInfoUsuario: " : "Error excpción ConsultaInfoUsuario: ") + e.EnLog());
    }
    EscribeRespuesta(Response, answer);
}

// ---- configuration ---------------------------------------------------------------

void TRestModuleForm::RestModuleFormactnGetConexionesAction(TWebRequest&, TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    // Built without connection settings, because this list is what the application needs before it
    // can name a connection.
    TBrlInfoConfiguracion info;
    TbrlLogOlvindra::RegistrarEnLog("GetConexiones");
    TJsonObject answer;
    try {
        answer = info.GetConexiones();
        Response.SetStatusCode(200);
    } catch (...) {
        // The three routes that work without a connection pass false here, while those that
        // resolve one keep the default.
        TErrorRest e = AsignaError(std::current_exception(), Response, answer, false);
        TbrlLogOlvindra::RegistrarEnLog("GetConexiones" + e.EnLog());
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnGetEmpresasAction(TWebRequest& Request, TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    // Uses the connection's configuration database rather than a company's, since the company has
    // not been chosen yet. The lookup is outside the protected block, so its exceptions leave the
    // handler.
    std::unique_ptr<TBrlDatosConexionBD> datos = GetDatosConexionConfig(GetParametro("Conexion", Request));
    TBrlInfoConfiguracion info(datos.get());
    TJsonObject answer;
    try {
        answer = info.GetEmpresas();
        Response.SetStatusCode(200);
    } catch (...) {
        AsignaError(std::current_exception(), Response, answer);
    }
    EscribeRespuesta(Response, answer);
}

// Takes nothing from the request and asks for no credentials. Unlike GetConexiones, it writes no
// log line of its own, either at the start or on failure.
void TRestModuleForm::RestModuleFormactnGetLectoresBiometricosAction(TWebRequest&, TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    TBrlInfoConfiguracion info;
    TJsonObject answer;
    try {
        answer = info.GetLectoresBiometricos();
        Response.SetStatusCode(200);
    } catch (...) {
        AsignaError(std::current_exception(), Response, answer, false);
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactngetTipoAuteticacionAction(TWebRequest&, TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    TBrlInfoConfiguracion info;
    TJsonObject answer;
    try {
        answer = info.GetTipoAuntenticacion();
        Response.SetStatusCode(200);
    } catch (...) {
        // The error is answered and also logged, whereas a successful call leaves no entry from
        // this route.
        TErrorRest e = AsignaError(std::current_exception(), Response, answer, false);
        TbrlLogOlvindra::RegistrarEnLog("Error TipoAuteticacion: " + e.EnLog());
    }
    EscribeRespuesta(Response, answer);
}

}  // namespace brl
