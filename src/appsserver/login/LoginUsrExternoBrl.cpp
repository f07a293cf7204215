#include "appsserver/login/LoginUsrExternoBrl.h"

#include <exception>

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/config/SinEspacioBrl.h"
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

// The client's kind of address, as the lines of the account's totals name it.
const char* DeDirecciones(bool aConocida) {
    return aConocida ? " desde sus direcciones conocidas" : " desde direcciones desconocidas";
}

}  // namespace

TbrlLoginUsrExterno::TbrlLoginUsrExterno(const TBrlDatosConexionBD* aDatosConexion, std::string aSistema,
                                         const TBrlDatosCorreo* aDatosCorreo)
    : FDatosConexionBD(aDatosConexion), FDatosCorreo(aDatosCorreo), FSistema(std::move(aSistema)) {}

const TBrlDatosConexionBD& TbrlLoginUsrExterno::DatosConexion() const {
    if (!FDatosConexionBD) Rechaza(MensajeSinConexion, "DatosConexion");
    return *FDatosConexionBD;
}

const TbrlLoginUsrExterno::TLimites& TbrlLoginUsrExterno::LimitesProceso() {
    static const TLimites limites = [] {
        TbrlAjustesDespliegue a;
        return TLimites{a.Entero(TbrlAjustesDespliegue::CodigosFallidosCuenta),
                        a.Entero(TbrlAjustesDespliegue::CodigosVerificacionPorHora),
                        a.Entero(TbrlAjustesDespliegue::DiasDireccionesConocidas)};
    }();
    return limites;
}

std::optional<std::string> TbrlLoginUsrExterno::RfcCuenta(TBrlPersistorRestablecerContrasena& aPersistor,
                                                          const std::string& aUsuario) {
    // Counted per account: however the RFC was typed, the stored one.
    std::string rfc = aUsuario;
    try {
        aPersistor.UsuarioValido(rfc);
    } catch (const std::exception&) {
        // No one active employee (or no database): no account to count, and the
        // operation's own look-up refuses it with its message.
        return std::nullopt;
    }
    return rfc;
}

std::string TbrlLoginUsrExterno::Cuenta(const std::string& aRfc) const {
    return "RFC\n" + DatosConexion().DatabasePath() + "\n" + aRfc;
}

std::string TbrlLoginUsrExterno::UltimoDesde() const {
    return FCliente.empty() ? "" : " (el último desde " + TbrlLogOlvindra::ValorEnLinea(FCliente) + ")";
}

bool TbrlLoginUsrExterno::Conocida(TBrlPersistorRestablecerContrasena& aPersistor, const std::string& aRfc) {
    if (FCliente.empty()) return false;
    if (!FConocidaDesde) {
        try {
            FConocidaDesde = aPersistor.GetDireccionConocida(aRfc, FCliente);
        } catch (const TbrlException&) {
            // A database without the table knows no address.
            FConocidaDesde = TDateTime(0);
        }
    }
    return FConocidaDesde->Serial() > 0 &&
           !(*FConocidaDesde < TDateTime::NowUtc().AddSeconds(-86400.0 * FLimites.DiasConocidas));
}

bool TbrlLoginUsrExterno::DeSusDirecciones(TBrlPersistorRestablecerContrasena& aPersistor,
                                           const std::optional<std::string>& aRfc) {
    return !aRfc || FCliente.empty() || Conocida(aPersistor, *aRfc);
}

TbrlLoginUsrExterno::TComprobacion TbrlLoginUsrExterno::CompruebaCuenta(TbrlIntentosContrasena* aIntentos,
                                                                       TBrlPersistorRestablecerContrasena& aPersistor,
                                                                       const std::optional<std::string>& aRfc,
                                                                       const char* aQue) {
    if (!aIntentos || !aRfc) return std::nullopt;
    return aIntentos->Comprueba(Cuenta(*aRfc), FCliente,
                                std::string(aQue) + "del RFC " + TbrlLogOlvindra::ValorEnLinea(*aRfc) + FLugar,
                                Conocida(aPersistor, *aRfc));
}

bool TbrlLoginUsrExterno::VerificaContrasenaUsuario(std::string& aUsuario, std::string& aContrasena,
                                                    const std::string& aTokenDispositivo) {
    TBrlPersistorRestablecerContrasena persistor(FSistema, DatosConexion());
    persistor.UsuarioValido(aUsuario);
    const std::string hash = persistor.GetContrasenaUsuario(aUsuario);
    TComprobacion comprobacion = CompruebaCuenta(FIntentos, persistor, aUsuario, kQueIntentos);
    if (!VerificaContrasena(aContrasena, hash)) {
        if (comprobacion) comprobacion->Fallo();
        Rechaza(MensajeContrasena, "VerificaContrasenaUsuario");
    }
    if (comprobacion) comprobacion->Acierto();
    // The address is known from now on (written again once an hour at most).
    if (comprobacion && !(Conocida(persistor, aUsuario) &&
                          TDateTime::NowUtc().AddSeconds(-3600) < *FConocidaDesde)) {
        try {
            persistor.GuardaDireccionConocida(aUsuario, FCliente, TDateTime::NowUtc(), DireccionesPorCuenta);
        } catch (const TbrlException& e) {
            // The sign-in stands; a disk without room is named all the same.
            TbrlSinEspacio::Registra(e);
            TbrlLogOlvindra::RegistrarEnLog("No se registró la dirección " + TbrlLogOlvindra::ValorEnLinea(FCliente) +
                                            " del RFC " + TbrlLogOlvindra::ValorEnLinea(aUsuario) + FLugar + ": " +
                                            e.Message() + " " + TextoAjeno(e.Referencia()));
        }
    }
    if (!aTokenDispositivo.empty()) persistor.ActualizaDeviceId(aUsuario, aTokenDispositivo);
    return true;
}

bool TbrlLoginUsrExterno::GeneraCodigoVerificacion(const std::string& aUsuario) {
    if (!FDatosCorreo) Rechaza(MensajeSinCorreo, "GeneraCodigoVerificacion");
    TBrlPersistorRestablecerContrasena persistor(FSistema, DatosConexion());
    const std::optional<std::string> rfc = RfcCuenta(persistor, aUsuario);
    // The employee's own addresses and the others have their codes and totals apart.
    const bool propio = DeSusDirecciones(persistor, rfc);
    if (rfc && persistor.GetCodigosFallidos(*rfc).De(propio) >= FLimites.CodigosFallidos)
        Rechaza(MensajeCodigosBloqueados, "GeneraCodigoVerificacion");
    TComprobacion emision = CompruebaCuenta(FCodigos, persistor, rfc, "");
    // A code could not be used from a paused address: none is issued there (the
    // issue's check ends untold, counting nothing).
    if (rfc && FIntentos && FIntentos->EnPausa(Cuenta(*rfc), FCliente, Conocida(persistor, *rfc)))
        throw TbrlException(TbrlIntentosContrasena::MensajeExcedido, 400, kClase, "GeneraCodigoVerificacion", "");
    // The codes of the hour over every instance: counted and recorded in the user's turn,
    // so that requests sent at once to several cannot pass the bound.
    const TDateTime ahora = TDateTime::NowUtc();
    int emitidos = 0;
    if (rfc) {
        persistor.BloqueaUsuario(aUsuario);
        emitidos = persistor.GetCodigosEmitidos(*rfc, propio, ahora);
        if (emitidos >= FLimites.CodigosPorHora)
            throw TbrlException(TbrlIntentosContrasena::MensajeCodigosExcedidos, 400, kClase,
                                "GeneraCodigoVerificacion", "");
    }
    const std::string codigo = TbrlGeneradorCodVerificacion().GeneraCodigo();
    const TDateTime expira = TDateTime::Now().AddSeconds(SegundosVigencia);
    // Stored before it is recorded: a database that cannot keep it counts none.
    if (propio)
        persistor.GuardaCodigoVerificacion(aUsuario, codigo, expira);
    else
        persistor.GuardaCodigoOtrasDirecciones(*rfc, codigo, expira);
    if (rfc) {
        persistor.GuardaCodigoEmitido(*rfc, propio, ahora);
        if (emitidos + 1 == FLimites.CodigosPorHora)
            TbrlLogOlvindra::RegistrarEnLog(
                "Se excedieron los " + std::to_string(FLimites.CodigosPorHora) +
                " códigos de verificación por hora del RFC " + TbrlLogOlvindra::ValorEnLinea(*rfc) + FLugar +
                DeDirecciones(propio) + UltimoDesde() +
                ": no se emite ningún otro desde ellas hasta que el primero de ellos tenga una hora.");
    }
    // The mail goes out of the turn.
    persistor.LiberaUsuario();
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
    const std::optional<std::string> rfc = RfcCuenta(persistor, aUsuario);
    // The account's check first: it may wait for others of the account, which may hold
    // the user's turn.
    TComprobacion cuenta = CompruebaCuenta(FIntentos, persistor, rfc, kQueIntentos);
    // The failed verifications are read and counted in one turn: verifications sent at
    // once cannot all pass the limit.
    persistor.BloqueaUsuario(aUsuario);
    VerificaCodigo(persistor, aUsuario, rfc.value_or(aUsuario), aCodigo, DeSusDirecciones(persistor, rfc), cuenta);
    return true;
}

void TbrlLoginUsrExterno::VerificaCodigo(TBrlPersistorRestablecerContrasena& aPersistor, const std::string& aUsuario,
                                         const std::string& aRfc, const std::string& aCodigo, bool aPropio,
                                         TComprobacion& aCuenta) {
    // The account's total of the client's kind of address, read in the user's turn:
    // instances on one database add to it one after another, so no more than the bound
    // are ever compared.
    const TBrlPersistorRestablecerContrasena::TCodigosFallidos fallidosCuenta = aPersistor.GetCodigosFallidos(aRfc);
    if (fallidosCuenta.De(aPropio) >= FLimites.CodigosFallidos)
        Rechaza(MensajeCodigosBloqueados, "VerificaCodigoUsuario");
    std::string codigo;
    TDateTime expira;
    int fallidos = 0;
    if (aPropio)
        aPersistor.GetInfoVerificacionCodigo(aUsuario, codigo, expira, &fallidos);
    else
        aPersistor.GetCodigoOtrasDirecciones(aRfc, codigo, expira, &fallidos);
    if (codigo.empty() || expira.Serial() == 0) Rechaza(MensajeSinCodigo, "VerificaCodigoUsuario");
    if (fallidos >= MaxIntentos) Rechaza(MensajeIntentos, "VerificaCodigoUsuario");
    // The server's own clock, not the database's.
    if (!(TDateTime::Now() < expira)) Rechaza(MensajeExpirado, "VerificaCodigoUsuario");
    if (aCodigo != codigo) {
        // Counted over every code of the account: a new code does not start it again.
        if (aCuenta) aCuenta->Fallo();
        if (aPersistor.SumaCodigoFallido(aRfc, aPropio, TDateTime::NowUtc()) == FLimites.CodigosFallidos)
            TbrlLogOlvindra::RegistrarEnLog(
                "Se excedieron los " + std::to_string(FLimites.CodigosFallidos) +
                " códigos de verificación no válidos del RFC " + TbrlLogOlvindra::ValorEnLinea(aRfc) + FLugar +
                DeDirecciones(aPropio) + UltimoDesde() +
                ": no se comprueba ni se emite ningún código suyo desde ellas hasta que se use uno correcto desde "
                "las otras o el administrador borre su fila de CODIGOS_FALLIDOS_CUENTAS.");
        if (aPropio)
            aPersistor.GuardaIntentosCodigo(aUsuario, fallidos + 1);
        else
            aPersistor.GuardaIntentosCodigoOtrasDirecciones(aRfc, fallidos + 1);
        Rechaza(MensajeCodigoInvalido, "VerificaCodigoUsuario");
    }
    // A right code starts the account's totals again, and clears nothing of its count.
    if (fallidosCuenta.Desconocidas > 0 || fallidosCuenta.Conocidas > 0) aPersistor.BorraCodigosFallidos(aRfc);
    aCuenta.reset();
}

bool TbrlLoginUsrExterno::ActualizaContrasena(const std::string& aUsuario, const std::string& aPassword,
                                              const std::string& aCodigo) {
    if (aPassword.empty()) Rechaza(MensajeContrasenaVacia, "ActualizaContrasena");
    TBrlPersistorRestablecerContrasena persistor(FSistema, DatosConexion());
    const std::optional<std::string> rfc = RfcCuenta(persistor, aUsuario);
    TComprobacion cuenta = CompruebaCuenta(FIntentos, persistor, rfc, kQueIntentos);
    // Hashed once the account may be checked (a paused one costs no hash), before the turn.
    const std::string hash = GeneraHashContrasena(aPassword);
    // The code is checked and used up in one turn: of two changes sent at once with one
    // code, the second finds it gone.
    persistor.BloqueaUsuario(aUsuario);
    const bool propio = DeSusDirecciones(persistor, rfc);
    VerificaCodigo(persistor, aUsuario, rfc.value_or(aUsuario), aCodigo, propio, cuenta);
    // A code serves one password change: a strangers' one goes first, so that a failure
    // there leaves the password as it was.
    if (!propio) persistor.BorraCodigoOtrasDirecciones(*rfc);
    return persistor.ActualizaContrasena(aUsuario, hash, propio);
}

}  // namespace brl
