#include "appsserver/login/LoginUsrExternoBrl.h"

#include <optional>

#include "appsserver/config/IntentosContrasenaBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/login/GeneradorCodVerificacionBrl.h"
#include "appsserver/login/NotificadorEmailCodVerificacionBrl.h"
#include "appsserver/login/PersistorRestablecerContrasenaBrl.h"
#include "common/EncryptBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

namespace {

const char* const kClase = "TbrlLoginUsrExterno";

[[noreturn]] void Rechaza(const char* aMensaje, const char* aOperacion) {
    throw TbrlException(aMensaje, 400, kClase, aOperacion, "");
}

}  // namespace

TbrlLoginUsrExterno::TbrlLoginUsrExterno(const TBrlDatosConexionBD* aDatosConexion, std::string aSistema,
                                         const TBrlDatosCorreo* aDatosCorreo)
    : FDatosConexionBD(aDatosConexion), FDatosCorreo(aDatosCorreo), FSistema(std::move(aSistema)) {}

const TBrlDatosConexionBD& TbrlLoginUsrExterno::DatosConexion() const {
    if (!FDatosConexionBD) Rechaza(MensajeSinConexion, "DatosConexion");
    return *FDatosConexionBD;
}

bool TbrlLoginUsrExterno::VerificaContrasenaUsuario(std::string& aUsuario, std::string& aContrasena,
                                                    const std::string& aTokenDispositivo) {
    TBrlPersistorRestablecerContrasena persistor(FSistema, DatosConexion());
    persistor.UsuarioValido(aUsuario);
    const std::string hash = persistor.GetContrasenaUsuario(aUsuario);
    // Counted per account: however the RFC was typed, the stored one.
    std::optional<TbrlIntentosContrasena::TComprobacion> comprobacion;
    if (FIntentos)
        comprobacion.emplace(FIntentos->Comprueba("RFC\n" + DatosConexion().DatabasePath() + "\n" + aUsuario,
                                                  "del RFC " + TbrlLogOlvindra::ValorEnLinea(aUsuario) + FLugar));
    if (!VerificaContrasena(aContrasena, hash)) {
        if (comprobacion) comprobacion->Fallo();
        Rechaza(MensajeContrasena, "VerificaContrasenaUsuario");
    }
    if (comprobacion) comprobacion->Acierto();
    if (!aTokenDispositivo.empty()) persistor.ActualizaDeviceId(aUsuario, aTokenDispositivo);
    return true;
}

bool TbrlLoginUsrExterno::GeneraCodigoVerificacion(const std::string& aUsuario) {
    if (!FDatosCorreo) Rechaza(MensajeSinCorreo, "GeneraCodigoVerificacion");
    TBrlPersistorRestablecerContrasena persistor(FSistema, DatosConexion());
    const std::string codigo = TbrlGeneradorCodVerificacion().GeneraCodigo();
    const TDateTime expira = TDateTime::Now().AddSeconds(SegundosVigencia);
    persistor.GuardaCodigoVerificacion(aUsuario, codigo, expira);
    std::string email;
    persistor.GetEmailUsuario(aUsuario, email);
    TbrlNotificadorEmailCodVerificion notificador(*FDatosCorreo);
    return notificador.EnviaCodigoVerificacion(email, codigo);
}

bool TbrlLoginUsrExterno::VerificaCodigoUsuario(const std::string& aUsuario, const std::string& aCodigo,
                                                int aIntento) {
    if (aIntento > MaxIntentos) Rechaza(MensajeIntentos, "VerificaCodigoUsuario");
    TBrlPersistorRestablecerContrasena persistor(FSistema, DatosConexion());
    // The failed verifications are read and counted in one turn: verifications sent at
    // once cannot all pass the limit.
    persistor.BloqueaUsuario(aUsuario);
    VerificaCodigo(persistor, aUsuario, aCodigo);
    return true;
}

void TbrlLoginUsrExterno::VerificaCodigo(TBrlPersistorRestablecerContrasena& aPersistor, const std::string& aUsuario,
                                         const std::string& aCodigo) {
    std::string codigo;
    TDateTime expira;
    int fallidos = 0;
    aPersistor.GetInfoVerificacionCodigo(aUsuario, codigo, expira, &fallidos);
    if (codigo.empty() || expira.Serial() == 0) Rechaza(MensajeSinCodigo, "VerificaCodigoUsuario");
    if (fallidos >= MaxIntentos) Rechaza(MensajeIntentos, "VerificaCodigoUsuario");
    // The server's own clock, not the database's.
    if (!(TDateTime::Now() < expira)) Rechaza(MensajeExpirado, "VerificaCodigoUsuario");
    if (aCodigo != codigo) {
        aPersistor.GuardaIntentosCodigo(aUsuario, fallidos + 1);
        Rechaza(MensajeCodigoInvalido, "VerificaCodigoUsuario");
    }
}

bool TbrlLoginUsrExterno::ActualizaContrasena(const std::string& aUsuario, const std::string& aPassword,
                                              const std::string& aCodigo) {
    if (aPassword.empty()) Rechaza(MensajeContrasenaVacia, "ActualizaContrasena");
    const std::string hash = GeneraHashContrasena(aPassword);
    TBrlPersistorRestablecerContrasena persistor(FSistema, DatosConexion());
    // The code is checked and used up in one turn: of two changes sent at once with one
    // code, the second finds it gone.
    persistor.BloqueaUsuario(aUsuario);
    VerificaCodigo(persistor, aUsuario, aCodigo);
    return persistor.ActualizaContrasena(aUsuario, hash);
}

}  // namespace brl
