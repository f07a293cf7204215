#include "appsserver/login/LoginUsrExternoBrl.h"

#include <exception>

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
// What a check of the account counts, in the pause's line: passwords and codes alike.
const char* const kQueIntentos = "de contraseña o código de verificación ";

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

TbrlLoginUsrExterno::TComprobacion TbrlLoginUsrExterno::CompruebaCuenta(TbrlIntentosContrasena* aIntentos,
                                                                       const std::string& aRfc, const char* aQue) {
    if (!aIntentos) return std::nullopt;
    return aIntentos->Comprueba("RFC\n" + DatosConexion().DatabasePath() + "\n" + aRfc, FCliente,
                                std::string(aQue) + "del RFC " + TbrlLogOlvindra::ValorEnLinea(aRfc) + FLugar);
}

TbrlLoginUsrExterno::TComprobacion TbrlLoginUsrExterno::CompruebaCuenta(TbrlIntentosContrasena* aIntentos,
                                                                       TBrlPersistorRestablecerContrasena& aPersistor,
                                                                       const std::string& aUsuario, const char* aQue) {
    if (!aIntentos) return std::nullopt;
    // Counted per account: however the RFC was typed, the stored one.
    std::string rfc = aUsuario;
    try {
        aPersistor.UsuarioValido(rfc);
    } catch (const std::exception&) {
        // No one active employee (or no database): no account to count, and the
        // operation's own look-up refuses it with its message.
        return std::nullopt;
    }
    return CompruebaCuenta(aIntentos, rfc, aQue);
}

bool TbrlLoginUsrExterno::VerificaContrasenaUsuario(std::string& aUsuario, std::string& aContrasena,
                                                    const std::string& aTokenDispositivo) {
    TBrlPersistorRestablecerContrasena persistor(FSistema, DatosConexion());
    persistor.UsuarioValido(aUsuario);
    const std::string hash = persistor.GetContrasenaUsuario(aUsuario);
    TComprobacion comprobacion = CompruebaCuenta(FIntentos, aUsuario, kQueIntentos);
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
    TComprobacion emision = CompruebaCuenta(FCodigos, persistor, aUsuario, "");
    const std::string codigo = TbrlGeneradorCodVerificacion().GeneraCodigo();
    const TDateTime expira = TDateTime::Now().AddSeconds(SegundosVigencia);
    persistor.GuardaCodigoVerificacion(aUsuario, codigo, expira);
    // A code stored is a code issued, whether or not its mail goes out.
    if (emision) emision->Fallo();
    std::string email;
    persistor.GetEmailUsuario(aUsuario, email);
    TbrlNotificadorEmailCodVerificion notificador(*FDatosCorreo);
    return notificador.EnviaCodigoVerificacion(email, codigo);
}

bool TbrlLoginUsrExterno::VerificaCodigoUsuario(const std::string& aUsuario, const std::string& aCodigo,
                                                int aIntento) {
    if (aIntento > MaxIntentos) Rechaza(MensajeIntentos, "VerificaCodigoUsuario");
    TBrlPersistorRestablecerContrasena persistor(FSistema, DatosConexion());
    // The account's check first: it may wait for others of the account, which may hold
    // the user's turn.
    TComprobacion cuenta = CompruebaCuenta(FIntentos, persistor, aUsuario, kQueIntentos);
    // The failed verifications are read and counted in one turn: verifications sent at
    // once cannot all pass the limit.
    persistor.BloqueaUsuario(aUsuario);
    VerificaCodigo(persistor, aUsuario, aCodigo, cuenta);
    return true;
}

void TbrlLoginUsrExterno::VerificaCodigo(TBrlPersistorRestablecerContrasena& aPersistor, const std::string& aUsuario,
                                         const std::string& aCodigo, TComprobacion& aCuenta) {
    std::string codigo;
    TDateTime expira;
    int fallidos = 0;
    aPersistor.GetInfoVerificacionCodigo(aUsuario, codigo, expira, &fallidos);
    if (codigo.empty() || expira.Serial() == 0) Rechaza(MensajeSinCodigo, "VerificaCodigoUsuario");
    if (fallidos >= MaxIntentos) Rechaza(MensajeIntentos, "VerificaCodigoUsuario");
    // The server's own clock, not the database's.
    if (!(TDateTime::Now() < expira)) Rechaza(MensajeExpirado, "VerificaCodigoUsuario");
    if (aCodigo != codigo) {
        // Counted over every code of the account: a new code does not start it again.
        if (aCuenta) aCuenta->Fallo();
        aPersistor.GuardaIntentosCodigo(aUsuario, fallidos + 1);
        Rechaza(MensajeCodigoInvalido, "VerificaCodigoUsuario");
    }
    // A right code clears nothing of the account's count.
    aCuenta.reset();
}

bool TbrlLoginUsrExterno::ActualizaContrasena(const std::string& aUsuario, const std::string& aPassword,
                                              const std::string& aCodigo) {
    if (aPassword.empty()) Rechaza(MensajeContrasenaVacia, "ActualizaContrasena");
    TBrlPersistorRestablecerContrasena persistor(FSistema, DatosConexion());
    TComprobacion cuenta = CompruebaCuenta(FIntentos, persistor, aUsuario, kQueIntentos);
    // Hashed once the account may be checked (a paused one costs no hash), before the turn.
    const std::string hash = GeneraHashContrasena(aPassword);
    // The code is checked and used up in one turn: of two changes sent at once with one
    // code, the second finds it gone.
    persistor.BloqueaUsuario(aUsuario);
    VerificaCodigo(persistor, aUsuario, aCodigo, cuenta);
    return persistor.ActualizaContrasena(aUsuario, hash);
}

}  // namespace brl
