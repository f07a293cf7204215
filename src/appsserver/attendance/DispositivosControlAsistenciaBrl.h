#pragma once
// The phones and tablets known to the company as attendance devices (table
// DISPOSITIVOS_CONTROL_ASIST, their keys in CLAVES_DISPOSITIVOS_ASIST): the status of a
// device by its IMEI, the proof a request gives of the device it acts for, and the
// registration of a new, pending device (which gives no key: only the administrator's
// command does). Each component works on its own pooled connection and its own
// transaction, never on the request's.
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "appsserver/config/PoolConexionesBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlDAQuery;
class TbrlIntentosContrasena;

enum class TEstadoRegDispositivo { teAutorizado, tePendiente, teNoAutorizado };

// "A", "P", "N".
std::string LetraEstadoRegDispositivo(TEstadoRegDispositivo aEstado);
// The status of a device's ESTATUS: 'P' pending, 'A' authorised, any other (or no
// such device) not authorised.
TEstadoRegDispositivo EstadoRegDispositivo(const std::optional<std::string>& aEstatus);

// What makes an IMEI or a device name (UTF-8, ASCII spaces trimmed) unfit to be stored
// and shown in the back office as it reads: " está vacío", " no es texto UTF-8 válido",
// " excede los N caracteres permitidos", " contiene caracteres de control o espacios que
// no son el espacio común" (control characters, no-break and other non-ASCII spaces,
// zero-width and direction marks) or " contiene caracteres que no se pueden guardar"
// (outside the column's ISO-8859-1, GuardableEnColumna); none when it is fit.
std::optional<std::string> DefectoTextoDispositivo(std::string_view aTexto, std::size_t aLongitud);
// A device name as a person reads it, to compare names for duplicates: in upper case,
// without what does not show, its runs of spaces (of any kind) as one, trimmed.
std::string NombreDispositivoComoSeLee(std::string_view aNombre);

// A registration of an IMEI or name the company has already.
class TbrlDispositivoDuplicado : public std::runtime_error {
public:
    TbrlDispositivoDuplicado() : std::runtime_error("Ya existe un dispositivo registrado con el IMEI y/o nombre indicado.") {}
};

// Whether a request may use the company's biometric readers (wait at one, copy the
// employees to one): only from a device the company authorised, named by its IMEI;
// without an IMEI only when the deployment allows it (LectorSinDispositivo=1).
//
//   IMEI    allowed without   the device's row   access
//   none    no                -                  SinImei (refused)
//   none    yes               -                  SinDispositivo
//   given   either            none               NoRegistrado (refused)
//   given   either            'P'                Pendiente (refused)
//   given   either            'A'                Autorizado
//   given   either            any other          Rechazado (refused)
enum class TAccesoLector { Autorizado, SinDispositivo, SinImei, NoRegistrado, Pendiente, Rechazado };
TAccesoLector AccesoLector(const std::string& aImei, bool aPermiteSinDispositivo,
                           const std::optional<std::string>& aEstatus);
// The refusal's text; nullptr when the access is allowed.
const char* MensajeAccesoLector(TAccesoLector aAcceso);
// LectorSinDispositivo of the deployment settings (read once per process).
bool LectorSinDispositivoProceso();

// A device of the company as its proof needs it: its status and the digest of its key
// (none: the administrator's command never gave its row one).
struct TDispositivoRegistrado {
    std::string Estatus;
    std::optional<std::string> ResumenClave;
};

// How a request that acts for a device showed which device it is:
//
//   key (Bearer)   the device of the IMEI                IMEI alone allowed   proof
//   given          has that key                          either               Clave
//   given          has none, another key, no such device either               Ninguna (refused)
//   none           any                                   yes                  SoloImei
//   none           any                                   no                   Ninguna (refused)
enum class TPruebaDispositivo { Clave, SoloImei, Ninguna };
TPruebaDispositivo PruebaDispositivo(const std::optional<std::string>& aClave, bool aPermiteSinClave,
                                     const std::optional<TDispositivoRegistrado>& aDispositivo);
// The refusal of Ninguna, the same whichever part is wrong.
constexpr const char* MensajeDispositivoNoIdentificado =
    "El dispositivo no se identificó: su IMEI y la clave de su encabezado Authorization (Bearer) no corresponden "
    "a un dispositivo de la empresa. Consulta a tu administrador Brelanto.";
// DispositivoSinClave of the deployment settings (read once per process): a request
// without a key is judged by its IMEI alone.
bool DispositivoSinClaveProceso();
// The process's counts of the device checks that can be guessed (an IMEI alone where
// the deployment allows it, a registration of a device the company has), per company
// database and client address (IntentosContrasenaFallidos and
// PausaIntentosContrasenaSegundos of the deployment settings; no bound over all
// addresses: a stranger's failures never pause a kiosk elsewhere). A request that shows
// a key is never counted nor paused: 256 random bits are no guess.
TbrlIntentosContrasena& IntentosDispositivosProceso();

class IbrlLectorDispositivosControlAsistencia {
public:
    virtual ~IbrlLectorDispositivosControlAsistencia() = default;
    virtual TEstadoRegDispositivo GetEstatusDispositivo(const std::string& aImei) = 0;
    virtual void SetDatosConexion(const TBrlDatosConexionBD& aDatosConexion) = 0;
};

class IbrlPersistorDispositivoControlAsistencia {
public:
    virtual ~IbrlPersistorDispositivoControlAsistencia() = default;
    virtual bool RegistraDispositivoControlAsistencia(const std::string& aNombre, const std::string& aImei) = 0;
    virtual void SetDatosConexion(const TBrlDatosConexionBD& aDatosConexion) = 0;
};

// The query, the own read-committed "nowait" transaction and the own connection of
// both components.
class TbrlComponenteDispositivos {
public:
    explicit TbrlComponenteDispositivos(TbrlPoolConexiones& aPool);
    ~TbrlComponenteDispositivos();
    TbrlComponenteDispositivos(const TbrlComponenteDispositivos&) = delete;
    TbrlComponenteDispositivos& operator=(const TbrlComponenteDispositivos&) = delete;

protected:
    void Conecta(const TBrlDatosConexionBD& aDatosConexion);

    TbrlPoolConexiones& FPool;
    std::unique_ptr<TbrlDAQuery> FQryDispControlAsistencia;
    std::unique_ptr<TbrlDATransaction> FTransaction;
    TbrlConexionPool FConnection;
};

class TbrlLectorDispositivosControlAsist : public IbrlLectorDispositivosControlAsistencia, TbrlComponenteDispositivos {
public:
    explicit TbrlLectorDispositivosControlAsist(TbrlPoolConexiones& aPool);
    // With several rows of one IMEI the first decides; no row, or a status other
    // than 'A' and 'P', is not authorised.
    TEstadoRegDispositivo GetEstatusDispositivo(const std::string& aImei) override;
    // The ESTATUS of the device's first row; none when the company has no such device.
    std::optional<std::string> GetEstatusRegistrado(const std::string& aImei);
    // The device's first row and its key, the key only when it was given for that row
    // (its identifier); none when the company has no such device. A database without the
    // key table raises the compatibility answer (logged with the script to apply).
    std::optional<TDispositivoRegistrado> GetDispositivo(const std::string& aImei);
    void SetDatosConexion(const TBrlDatosConexionBD& aDatosConexion) override;
    ~TbrlLectorDispositivosControlAsist();

private:
    std::unique_ptr<TbrlDAQuery> FQryClave;
    std::string FBaseDatos;
};

class TbrlPersistorDispositivosControlAsistencia : public IbrlPersistorDispositivoControlAsistencia,
                                                   TbrlComponenteDispositivos {
public:
    static constexpr const char* MensajeMaximoPendientes =
        "Se alcanzó el máximo de dispositivos pendientes de autorización de la empresa. Consulta a tu "
        "administrador Brelanto.";
    static constexpr const char* MensajeMaximoDireccion =
        "Se alcanzó el máximo de dispositivos nuevos registrados desde esta dirección. Intente de nuevo más tarde.";
    static constexpr const char* MensajeOcupado =
        "Otro registro de dispositivo de la empresa se está procesando en este momento.\r\n"
        "Espere unos segundos y reintente la operación.";

    // The bounds of new devices: pending ones of the company, and pending ones one
    // client address registered within Pausa.
    struct TLimites {
        int Pendientes;
        int PorDireccion;
        std::chrono::seconds Pausa;
    };

    // At most aMaximoPendientes devices of the company pending authorisation, any number
    // from one address.
    TbrlPersistorDispositivosControlAsistencia(TbrlPoolConexiones& aPool, int aMaximoPendientes);
    TbrlPersistorDispositivosControlAsistencia(TbrlPoolConexiones& aPool, const TLimites& aLimites);
    // DispositivosPendientesEmpresa, DispositivosNuevosPorDireccion and
    // PausaIntentosContrasenaSegundos of the deployment settings (read once per process).
    explicit TbrlPersistorDispositivosControlAsistencia(TbrlPoolConexiones& aPool);
    ~TbrlPersistorDispositivosControlAsistencia();
    // The client address the registrations come from (an IPv6 one by its /64).
    void SetCliente(const std::string& aCliente) { FCliente = aCliente; }
    // Inserts the device as pending, keeps the client address and the time (no key), and
    // commits. An IMEI the company has, or a name that reads as one it has (case and
    // spaces aside), raises TbrlDispositivoDuplicado. A new device past a bound (the
    // address's first, then the company's) raises MensajeMaximoDireccion or
    // MensajeMaximoPendientes; neither stores anything. One registration (or
    // administrator's command) of the company at a time, whichever process serves it (the
    // semaphore "@APPS_DISPOSITIVOS-0", waited for up to 10 seconds), so that the counts
    // and the names hold over every instance.
    bool RegistraDispositivoControlAsistencia(const std::string& aNombre, const std::string& aImei) override;
    void SetDatosConexion(const TBrlDatosConexionBD& aDatosConexion) override;
    static const TLimites& LimitesProceso();
    static int MaximoPendientesProceso();

private:
    bool NombreRegistrado(const std::string& aNombre);
    long long PendientesDelCliente(TDateTime aAhoraUtc);

    TLimites FLimites;
    std::unique_ptr<TbrlDAQuery> FQryPendientes;
    std::unique_ptr<TbrlDAQuery> FQryDelCliente;
    std::unique_ptr<TbrlDAQuery> FQryNombres;
    std::string FBaseDatos;
    std::string FCliente;
};

}  // namespace brl
