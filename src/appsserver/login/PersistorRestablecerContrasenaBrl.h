#pragma once
// The external user of the mobile application in the company database: the active
// employee found by the RFC typed, and the items of the employee's additional data
// that sign-in and verification codes own (CLAVE, CODIGO, FECHA_HORA_CODIGO,
// INTENTOS_CODIGO, DEVICE_ID). Every write keeps the row's other items. The code asked
// from addresses the account did not sign in from lately lives apart, in the server's
// own CODIGOS_OTRAS_DIRECCIONES.
//
// The writes of one employee's items take turns over every instance
// (TbrlBloqueoEmpleado): a write reads the row only once it holds the employee's turn,
// and lets it go after its commit. BloqueaUsuario holds the turn across several
// operations (a check of the code and what follows from it) until LiberaUsuario or the
// end of the persistor; with the caller's transaction the turn stays until then too.
#include <string>

#include "appsserver/notify/BloqueoEmpleadoBrl.h"
#include "appsserver/notify/PersistorBaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "common/ValidadorRfcBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class TBrlPersistorRestablecerContrasena {
public:
    static constexpr const char* MensajeNoCorresponde =
        "El RFC indicado no corresponde a ningún empleado en la empresa.\r\nConsulta a tu administrador Brelanto.";
    static constexpr const char* MensajeMasDeUno =
        "El RFC indicado corresponde a más de un empleado en la empresa.\r\nConsulta a tu administrador Brelanto.";
    static constexpr const char* MensajeDuplicidad = "Se encontró duplicidad del usuario indicado.";
    static constexpr const char* MensajeSinEmail =
        "El usuario indicado no tiene registrada su cuenta de correo electrónico.";
    static constexpr const char* MensajeSistema = "El sistema indicado no es válido.";
    // The item that counts the failed verifications of the current code.
    static constexpr const char* CampoIntentos = "INTENTOS_CODIGO";

    // The system code is compared upper-cased; only "NO" (payroll) is known, any
    // other raises TbrlException 400 MensajeSistema before anything is opened.
    // Own pooled connection and own transaction.
    TBrlPersistorRestablecerContrasena(const std::string& aClaveSistema, const TBrlDatosConexionBD& aDatosConexion);
    // The caller's transaction (started when inactive, never ended here).
    TBrlPersistorRestablecerContrasena(const std::string& aClaveSistema, TbrlDATransaction& aTransaction);
    ~TBrlPersistorRestablecerContrasena();

    // Exactly one active employee must match; aUsuario becomes the RFC as stored.
    // A database error passes unchanged.
    void UsuarioValido(std::string& aUsuario);
    // The CLAVE item ("" when absent).
    std::string GetContrasenaUsuario(const std::string& aUsuario);
    // The EMAIL column, trimmed; blank or null raises MensajeSinEmail.
    bool GetEmailUsuario(const std::string& aUsuario, std::string& Email);
    // CODIGO and the expiry of FECHA_HORA_CODIGO (0 when absent or unreadable); the
    // failed verifications of that code in aIntentos when given.
    void GetInfoVerificacionCodigo(const std::string& aUsuario, std::string& aCodigoVerificacion,
                                   TDateTime& aHoraExpiracion, int* aIntentos = nullptr);
    // Stores a new code and its expiry with no failed verifications (the row is
    // inserted when the employee has none).
    bool GuardaCodigoVerificacion(const std::string& aUsuario, const std::string& aCodigoVerificacion,
                                  TDateTime aHoraExpiracion);
    bool GuardaIntentosCodigo(const std::string& aUsuario, int aIntentos);
    // Stores the password hash as CLAVE and, with aBorraCodigo, clears the code (CODIGO)
    // that allowed it.
    bool ActualizaContrasena(const std::string& aUsuario, const std::string& aContrasena, bool aBorraCodigo = true);
    bool ActualizaDeviceId(const std::string& aUsuario, const std::string& aDeviceId);

    // A database without a table or column of the sign-in's own (CODIGOS_FALLIDOS_CUENTAS,
    // CODIGOS_EMITIDOS_CUENTAS, DIRECCIONES_CONOCIDAS, CODIGOS_OTRAS_DIRECCIONES) answers their operations with
    // TbrlException 440 whose reference is this text.
    static constexpr const char* MensajeSinTablas =
        "A la base de datos de la empresa le faltan tablas o columnas de db/company/99-verificacion-cuentas.sql; "
        "ejecute olvindra --upgrade-databases.";

    // The wrong verification codes of the account of the RFC as stored over all its
    // codes since its last right code (CODIGOS_FALLIDOS_CUENTAS; 0 without a row): those
    // from the addresses it signed in from lately and those from any other, apart.
    struct TCodigosFallidos {
        int Desconocidas = 0;
        int Conocidas = 0;
        int De(bool aConocida) const { return aConocida ? Conocidas : Desconocidas; }
    };
    TCodigosFallidos GetCodigosFallidos(const std::string& aRfc);
    // Stores one more of its kind and gives the count it reached (the user's turn held,
    // so that instances on one database count one after another); a right code clears both.
    int SumaCodigoFallido(const std::string& aRfc, bool aConocida, TDateTime aAhoraUtc);
    void BorraCodigosFallidos(const std::string& aRfc);
    // The codes issued to the account of the kind in the hour up to aAhoraUtc
    // (CODIGOS_EMITIDOS_CUENTAS). GuardaCodigoEmitido records one at aAhoraUtc and lets
    // the account's rows out of the hour go; with the user's turn held, as above.
    int GetCodigosEmitidos(const std::string& aRfc, bool aConocida, TDateTime aAhoraUtc);
    void GuardaCodigoEmitido(const std::string& aRfc, bool aConocida, TDateTime aAhoraUtc);
    // The code of the account of the RFC as stored asked from the addresses other than
    // those it signed in from lately (CODIGOS_OTRAS_DIRECCIONES): as GetInfoVerificacionCodigo,
    // its expiry on the server's local clock. GuardaCodigoOtrasDirecciones stores a new one
    // in the place of the one before, with no failed verifications.
    void GetCodigoOtrasDirecciones(const std::string& aRfc, std::string& aCodigoVerificacion,
                                   TDateTime& aHoraExpiracion, int* aIntentos = nullptr);
    void GuardaCodigoOtrasDirecciones(const std::string& aRfc, const std::string& aCodigoVerificacion,
                                      TDateTime aHoraExpiracion);
    void GuardaIntentosCodigoOtrasDirecciones(const std::string& aRfc, int aIntentos);
    void BorraCodigoOtrasDirecciones(const std::string& aRfc);
    // When the account last signed in with its right password from the client aRed
    // (DIRECCIONES_CONOCIDAS, UTC; 0 when never, as far as kept). GuardaDireccionConocida
    // records it now and keeps the aMaximo most recent addresses of the account.
    TDateTime GetDireccionConocida(const std::string& aRfc, const std::string& aRed);
    void GuardaDireccionConocida(const std::string& aRfc, const std::string& aRed, TDateTime aAhoraUtc,
                                 int aMaximo);

    // Waits for the turn of the user's employee (the look-up's refusals as in the reads;
    // TbrlException 400 when the turn does not come in time) and keeps it.
    void BloqueaUsuario(const std::string& aUsuario);
    void LiberaUsuario() noexcept { FTurno.Libera(); }

    // The stored form of an expiry: dd/mm/yyyy hh:nn:ss (no time at midnight).
    static std::string FechaHoraATexto(TDateTime aFechaHora);
    static TDateTime TextoAFechaHora(const std::string& aTexto);

private:
    // The table of the system code (raises for an unknown code); the other names follow it.
    static std::string TablaDeSistema(const std::string& aClaveSistema);
    void AsignaNombres();
    void PreparaConsultas();
    // Runs the user query and checks that one row came: its EMPLEADO_ID.
    int BuscaEmpleado(const std::string& aUsuario, bool aEscritura);
    // The additional data of the employee into the bag; false when it has no row.
    bool LeeDatos(int aEmpleadoId, TbrlParametrosCaptura& aDatos);
    // Reads the row, lets AModifica set its items and writes it back.
    template <class F>
    bool EscribeDatos(const char* aOperacion, const std::string& aUsuario, F&& AModifica);

    std::string FTabla;
    std::string FCampoUsuario;
    std::string FCampoContrasena;
    std::string FTipoReg;
    std::string FCampoCodigo;
    std::string FCampoTiempoExp;
    std::string FCampoEmail;
    std::string FCampoDispositivoID;
    TbrlTransaccionPersistor FTransaccion;  // own or the caller's (TransConfigurada)
    // On FTransaccion's connection: declared after it, so it goes first.
    TbrlBloqueoEmpleado FTurno{TbrlBloqueoEmpleado::CuentaUsuario};
    TbrlDAQuery FibsqlUsuario;
    TbrlDAQuery FibsqlDatosAdicionalesUsuario;
    TbrlDAQuery FibsqlUpdateCodigoFechaExp;
    TbrlDAQuery FibsqlInsertCodigoFechaExp;
    TbrlValidadorRfc FValidadorRfc;
};

}  // namespace brl
