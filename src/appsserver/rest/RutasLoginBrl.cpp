// Sign-in, user information and configuration routes.
// Routes whose components are not part of this server yet answer through the
// frame's error path (status 400, {"message": ...}).
#include "appsserver/rest/RestModuleBrl.h"

namespace brl {

void TRestModuleForm::RestModuleFormactLoginAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnGetEmpresasAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnGetConexionesAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnConsultaInfoUsuarioAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFrmactnCodigoVerificacionAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnVerificaCodigoAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnActualizaContrasenaAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactnGetLectoresBiometricosAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

void TRestModuleForm::RestModuleFormactngetTipoAuteticacionAction(TWebRequest&, TWebResponse& Response, bool&) {
    RutaNoDisponible(Response);
}

}  // namespace brl
