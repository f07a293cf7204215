#pragma once
// External users of the mobile application: sign-in with the RFC and the password
// kept as a bcrypt hash, and the password reset with a four-digit code e-mailed to
// the employee, valid for 300 seconds of the server's clock and for three failed
// verifications.
#include <string>
#include <utility>

namespace brl {

class TBrlDatosConexionBD;
class TBrlDatosCorreo;
class TBrlPersistorRestablecerContrasena;
class TbrlIntentosContrasena;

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

    // Neither is owned; the mail account serves only the code e-mail.
    TbrlLoginUsrExterno(const TBrlDatosConexionBD* aDatosConexion, std::string aSistema,
                        const TBrlDatosCorreo* aDatosCorreo = nullptr);

    // True when the password matches the stored hash (failures raise); aUsuario
    // becomes the employee's RFC as stored. A non-empty device token is recorded. With
    // LimitaIntentos, an account whose failed checks reach the bound is refused with
    // TbrlIntentosContrasena::MensajeExcedido before its password is compared.
    bool VerificaContrasenaUsuario(std::string& aUsuario, std::string& aContrasena,
                                   const std::string& aTokenDispositivo);
    // Stores a new code (committed at once) and mails it to the employee.
    bool GeneraCodigoVerificacion(const std::string& aUsuario);
    // True when the code is the current one, not expired and not refused three times
    // (failures raise; a wrong code counts one failed verification).
    bool VerificaCodigoUsuario(const std::string& aUsuario, const std::string& aCodigo, int aIntento);
    // Checks the code as a first attempt, stores the new password's hash and clears the
    // code. An empty password is refused before anything is read.
    bool ActualizaContrasena(const std::string& aUsuario, const std::string& aPassword, const std::string& aCodigo);

    void CambiaDatosConexionBD(const TBrlDatosConexionBD* aDatosConexion) { FDatosConexionBD = aDatosConexion; }
    void CambiaSistema(const std::string& aSistema) { FSistema = aSistema; }

    // From now on VerificaContrasenaUsuario counts its checks in aIntentos (not owned),
    // the account being the company database and the employee's RFC as stored; aLugar
    // follows the RFC in the pause's log line (" de la empresa ... en <route>", escaped).
    void LimitaIntentos(TbrlIntentosContrasena* aIntentos, std::string aLugar) {
        FIntentos = aIntentos;
        FLugar = std::move(aLugar);
    }

private:
    const TBrlDatosConexionBD& DatosConexion() const;
    // The checks of a code against the stored one (the persistor holds the user's turn);
    // a wrong code is counted and refused.
    void VerificaCodigo(TBrlPersistorRestablecerContrasena& aPersistor, const std::string& aUsuario,
                        const std::string& aCodigo);

    const TBrlDatosConexionBD* FDatosConexionBD;
    const TBrlDatosCorreo* FDatosCorreo;
    std::string FSistema;
    TbrlIntentosContrasena* FIntentos = nullptr;
    std::string FLugar;
};

}  // namespace brl
