#pragma once
// External users of the mobile application: sign-in with the RFC and the password
// kept as a bcrypt hash, and the password reset with a four-digit code e-mailed to
// the employee, valid for 300 seconds of the server's clock and for three failed
// verifications. The addresses an account signs in from with its password are kept
// (DIRECCIONES_CONOCIDAS): the bound over all addresses leaves them open, and its codes
// are counted from them apart from all others. Of each kind, past CodigosFallidosCuenta
// wrong codes of an account over all its codes no code of it is checked or issued until
// a right one or an administrator clears the count (CODIGOS_FALLIDOS_CUENTAS), and no
// more than CodigosVerificacionPorHora codes are issued to it within an hour
// (CODIGOS_EMITIDOS_CUENTAS), over every instance on the company database.
//
// A code asked from one of its known addresses is the employee's own (his additional
// data's); one asked from any other address is the strangers', kept apart
// (CODIGOS_OTRAS_DIRECCIONES), each with its own expiry and three tries. A check or a
// password update uses the code of the kind of the address it comes from.
#include <optional>
#include <string>
#include <utility>

#include "appsserver/login/IntentosContrasenaBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class TBrlDatosConexionBD;
class TBrlDatosCorreo;
class TBrlPersistorRestablecerContrasena;

class TbrlLoginUsrExterno {
public:
    static constexpr int SegundosVigencia = 300;
    static constexpr int MaxIntentos = 3;

    static constexpr const char* MensajeContrasena = "La contraseña indicada no es válida.";
    static constexpr const char* MensajeIntentos = "El número de intentos se ha excedido.\r\nSolicite un código nuevo.";
    static constexpr const char* MensajeSinCodigo = "El usuario indicado no tiene un código de verificación generado.";
    static constexpr const char* MensajeExpirado = "El código de verificación ha expirado.";
    static constexpr const char* MensajeCodigoInvalido = "El código de verificación indicado no es válido.";
    static constexpr const char* MensajeContrasenaVacia = "La nueva contraseña no puede estar vacía.";
    static constexpr const char* MensajeSinConexion = "No se han configurado los datos de la conexión.";
    static constexpr const char* MensajeSinCorreo = "No se han configurado los datos del correo.";
    static constexpr const char* MensajeCodigosBloqueados =
        "Se excedió el número de códigos de verificación no válidos de tu cuenta.\r\nConsulta al administrador de "
        "tu empresa.";
    // The addresses kept per account (DIRECCIONES_CONOCIDAS): the most recent.
    static constexpr int DireccionesPorCuenta = 5;

    // The wrong codes of an account (CodigosFallidosCuenta) past which no code of it is
    // checked or issued, the codes it is issued within an hour (CodigosVerificacionPorHora),
    // each from its known addresses and from the others, and the days an address it
    // signed in from stays known (DiasDireccionesConocidas): the process's, from the
    // deployment settings.
    struct TLimites {
        int CodigosFallidos;
        int CodigosPorHora;
        int DiasConocidas;
    };
    static const TLimites& LimitesProceso();

    // Neither is owned; the mail account serves only the code e-mail.
    TbrlLoginUsrExterno(const TBrlDatosConexionBD* aDatosConexion, std::string aSistema,
                        const TBrlDatosCorreo* aDatosCorreo = nullptr);

    // True when the password matches the stored hash (failures raise); aUsuario
    // becomes the employee's RFC as stored. A non-empty device token is recorded. With
    // LimitaIntentos, an account whose failed checks reach the bound is refused with
    // TbrlIntentosContrasena::MensajeExcedido before its password is compared.
    bool VerificaContrasenaUsuario(std::string& aUsuario, std::string& aContrasena,
                                   const std::string& aTokenDispositivo);
    // Stores a new code (committed at once) and mails it to the employee. With
    // LimitaIntentos, past the codes that the account may be issued for the client, or
    // within the hour for its kind of address, TbrlIntentosContrasena::MensajeCodigosExcedidos,
    // before anything is stored.
    bool GeneraCodigoVerificacion(const std::string& aUsuario);
    // True when the code is the current one, not expired and not refused three times
    // (failures raise; a wrong code counts one failed verification of the code and,
    // with LimitaIntentos, one failed check of the account, as a wrong password does:
    // past the bound the code is not compared).
    bool VerificaCodigoUsuario(const std::string& aUsuario, const std::string& aCodigo, int aIntento);
    // Checks the code as a first attempt, stores the new password's hash and clears the
    // code. An empty password is refused before anything is read.
    bool ActualizaContrasena(const std::string& aUsuario, const std::string& aPassword, const std::string& aCodigo);

    void CambiaDatosConexionBD(const TBrlDatosConexionBD* aDatosConexion) { FDatosConexionBD = aDatosConexion; }
    void CambiaSistema(const std::string& aSistema) { FSistema = aSistema; }

    // From now on the password and code checks are counted in aIntentos and the codes
    // issued in aCodigos (either may be absent; not owned), the account being the company
    // database and the employee's RFC as stored, for the client address aCliente; aLugar
    // follows the RFC in the pause's log line (" de la empresa ... en <route>", escaped).
    void LimitaIntentos(TbrlIntentosContrasena* aIntentos, TbrlIntentosContrasena* aCodigos, std::string aLugar,
                        std::string aCliente) {
        FIntentos = aIntentos;
        FCodigos = aCodigos;
        FLugar = std::move(aLugar);
        FCliente = std::move(aCliente);
    }

private:
    using TComprobacion = std::optional<TbrlIntentosContrasena::TComprobacion>;
    const TBrlDatosConexionBD& DatosConexion() const;
    // The RFC as stored of the one active employee the user names; none when there is
    // no such employee (the operation's own look-up then refuses it).
    static std::optional<std::string> RfcCuenta(TBrlPersistorRestablecerContrasena& aPersistor,
                                                const std::string& aUsuario);
    // The account's key in the counts.
    std::string Cuenta(const std::string& aRfc) const;
    // The client as the lines of the account's totals name it ("" without one).
    std::string UltimoDesde() const;
    // Whether the account signed in with its password from the client lately (read
    // once; a failure to read it leaves it unknown).
    bool Conocida(TBrlPersistorRestablecerContrasena& aPersistor, const std::string& aRfc);
    // Whether the client's codes are the employee's own: from a known address, or with no
    // client given (nor an account, whose look-up then refuses it); else the strangers'.
    // Their wrong codes and the codes issued are counted in the totals of that kind.
    bool DeSusDirecciones(TBrlPersistorRestablecerContrasena& aPersistor, const std::optional<std::string>& aRfc);
    // A check of the account of the RFC as stored in aIntentos (none without it or
    // without the RFC); aQue goes before the RFC in the pause's line.
    TComprobacion CompruebaCuenta(TbrlIntentosContrasena* aIntentos, TBrlPersistorRestablecerContrasena& aPersistor,
                                  const std::optional<std::string>& aRfc, const char* aQue);
    // The checks of a code against the stored one of the kind aPropio (the persistor holds
    // the user's turn); a wrong code is counted, in the account's total of that kind too,
    // and refused. A right one clears both totals and ends aCuenta untold. Past the total
    // nothing is compared.
    void VerificaCodigo(TBrlPersistorRestablecerContrasena& aPersistor, const std::string& aUsuario,
                        const std::string& aRfc, const std::string& aCodigo, bool aPropio, TComprobacion& aCuenta);

    const TBrlDatosConexionBD* FDatosConexionBD;
    const TBrlDatosCorreo* FDatosCorreo;
    std::string FSistema;
    TbrlIntentosContrasena* FIntentos = nullptr;
    TbrlIntentosContrasena* FCodigos = nullptr;
    std::string FLugar;
    std::string FCliente;
    TLimites FLimites = LimitesProceso();
    std::optional<TDateTime> FConocidaDesde;  // the last sign-in from the client, once read
};

}  // namespace brl
