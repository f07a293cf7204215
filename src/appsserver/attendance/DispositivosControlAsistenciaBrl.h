#pragma once
// The phones and tablets known to the company as attendance devices (table
// DISPOSITIVOS_CONTROL_ASIST): the status of a device by its IMEI and the
// registration of a new, pending device. Each component works on its own pooled
// connection and its own transaction, never on the request's.
#include <memory>
#include <optional>
#include <string>

#include "appsserver/config/PoolConexionesBrl.h"

namespace brl {

class TbrlDAQuery;

enum class TEstadoRegDispositivo { teAutorizado, tePendiente, teNoAutorizado };

// "A", "P", "N".
std::string LetraEstadoRegDispositivo(TEstadoRegDispositivo aEstado);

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
    void SetDatosConexion(const TBrlDatosConexionBD& aDatosConexion) override { Conecta(aDatosConexion); }
};

class TbrlPersistorDispositivosControlAsistencia : public IbrlPersistorDispositivoControlAsistencia,
                                                   TbrlComponenteDispositivos {
public:
    static constexpr const char* MensajeMaximoPendientes =
        "Se alcanzó el máximo de dispositivos pendientes de autorización de la empresa. Consulta a tu "
        "administrador Brelanto.";
    static constexpr const char* MensajeOcupado =
        "Otro registro de dispositivo de la empresa se está procesando en este momento.\r\n"
        "Espere unos segundos y reintente la operación.";

    // At most aMaximoPendientes devices of the company pending authorisation.
    TbrlPersistorDispositivosControlAsistencia(TbrlPoolConexiones& aPool, int aMaximoPendientes);
    // DispositivosPendientesEmpresa of the deployment settings (read once per process).
    explicit TbrlPersistorDispositivosControlAsistencia(TbrlPoolConexiones& aPool);
    ~TbrlPersistorDispositivosControlAsistencia();
    // Inserts the device as pending and commits; a duplicate IMEI or name raises
    // "Ya existe un dispositivo registrado con el IMEI y/o nombre indicado.", and a new
    // device while the company already has its most pending ones MensajeMaximoPendientes,
    // storing nothing. One registration of the company at a time, whichever process
    // serves it (the semaphore "@APPS_DISPOSITIVOS-0", waited for up to 10 seconds).
    bool RegistraDispositivoControlAsistencia(const std::string& aNombre, const std::string& aImei) override;
    void SetDatosConexion(const TBrlDatosConexionBD& aDatosConexion) override;
    static int MaximoPendientesProceso();

private:
    int FMaximoPendientes;
    std::unique_ptr<TbrlDAQuery> FQryPendientes;
};

}  // namespace brl
