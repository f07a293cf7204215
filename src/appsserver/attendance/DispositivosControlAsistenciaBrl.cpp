#include "appsserver/attendance/DispositivosControlAsistenciaBrl.h"

#include "appsserver/config/ConversionesBrl.h"

#include <limits>
#include <stdexcept>

#include "appsserver/attendance/AccesoDatosAsistenciaBrl.h"
#include "appsserver/attendance/ClavesDispositivosBrl.h"
#include "appsserver/config/AjustesDespliegueBrl.h"
#include "appsserver/login/IntentosContrasenaBrl.h"
#include "common/SemaforoBrl.h"

namespace brl {

namespace {

constexpr int kErrorIndiceUnico = 335544349;
constexpr int kErrorLlaveUnica = 335544665;

}  // namespace

std::string LetraEstadoRegDispositivo(TEstadoRegDispositivo aEstado) {
    switch (aEstado) {
        case TEstadoRegDispositivo::teAutorizado: return "A";
        case TEstadoRegDispositivo::tePendiente: return "P";
        case TEstadoRegDispositivo::teNoAutorizado: return "N";
    }
    return "N";
}

TbrlComponenteDispositivos::TbrlComponenteDispositivos(TbrlPoolConexiones& aPool)
    : FPool(aPool), FQryDispControlAsistencia(std::make_unique<TbrlDAQuery>()), FTransaction(std::make_unique<TbrlDATransaction>()) {
    FTransaction->SetTPBMode(tpbDefault);
    FTransaction->TRParams() = {"read_committed", "nowait"};
}

TbrlComponenteDispositivos::~TbrlComponenteDispositivos() {
    // Query and transaction go before the connection returns to the pool.
    FQryDispControlAsistencia.reset();
    if (FTransaction && FTransaction->InTransaction()) {
        try {
            FTransaction->Rollback();
        } catch (...) {
        }
    }
    FTransaction.reset();
    FConnection.reset();
}

void TbrlComponenteDispositivos::Conecta(const TBrlDatosConexionBD& aDatosConexion) {
    FQryDispControlAsistencia->Close();
    if (FTransaction->InTransaction()) FTransaction->Rollback();
    FTransaction->SetDefaultDatabase(nullptr);
    FConnection.reset();
    FConnection = FPool.NuevaConexion(aDatosConexion);
    FTransaction->SetDefaultDatabase(FConnection.get());
    asistencia::VinculaQueries(FTransaction.get(), {FQryDispControlAsistencia.get()});
}

TbrlLectorDispositivosControlAsist::TbrlLectorDispositivosControlAsist(TbrlPoolConexiones& aPool)
    : TbrlComponenteDispositivos(aPool), FQryClave(std::make_unique<TbrlDAQuery>()) {
    asistencia::AsignaSQL(*FQryDispControlAsistencia,
                          {"SELECT * ", "FROM DISPOSITIVOS_CONTROL_ASIST ", "WHERE IMEI = :IMEI "});
    asistencia::AsignaSQL(*FQryClave, {"SELECT RESUMEN_CLAVE FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = :IMEI"});
}

TbrlLectorDispositivosControlAsist::~TbrlLectorDispositivosControlAsist() {
    FQryClave.reset();  // before the connection goes
}

void TbrlLectorDispositivosControlAsist::SetDatosConexion(const TBrlDatosConexionBD& aDatosConexion) {
    FQryClave->Close();
    Conecta(aDatosConexion);
    asistencia::VinculaQueries(FTransaction.get(), {FQryClave.get()});
    FBaseDatos = aDatosConexion.DatabasePath();
}

std::optional<TDispositivoRegistrado> TbrlLectorDispositivosControlAsist::GetDispositivo(const std::string& aImei) {
    std::optional<std::string> estatus = GetEstatusRegistrado(aImei);
    // The key is looked for whether or not the device exists: the same work either way.
    std::optional<std::string> resumen;
    TbrlDAQuery& q = *FQryClave;
    q.Close();
    q.ParamByName("IMEI").SetAsString(CabeEnColumna(aImei, 40) ? aImei : std::string());
    try {
        q.ExecQuery();
    } catch (const db::DatabaseError& e) {
        q.Close();
        LanzaErrorClaves(e, FBaseDatos);
    }
    if (!q.Eof() && !q.FieldByName("RESUMEN_CLAVE").IsNull()) resumen = q.FieldByName("RESUMEN_CLAVE").AsString();
    q.Close();
    if (!estatus) return std::nullopt;
    return TDispositivoRegistrado{*estatus, resumen};
}

std::optional<std::string> TbrlLectorDispositivosControlAsist::GetEstatusRegistrado(const std::string& aImei) {
    if (!FConnection) throw std::runtime_error(TbrlPoolConexiones::MensajeSinConexion);
    // DISPOSITIVOS_CONTROL_ASIST.IMEI holds 40 characters: a longer IMEI is no device's.
    if (!CabeEnColumna(aImei, 40)) return std::nullopt;
    TbrlDAQuery& q = *FQryDispControlAsistencia;
    q.Close();
    q.ParamByName("IMEI").SetAsString(aImei);
    q.ExecQuery();
    std::optional<std::string> estatus;
    if (!q.Eof()) estatus = q.FieldByName("ESTATUS").AsString();
    q.Close();
    return estatus;
}

TEstadoRegDispositivo EstadoRegDispositivo(const std::optional<std::string>& aEstatus) {
    if (aEstatus == "P") return TEstadoRegDispositivo::tePendiente;
    if (aEstatus == "A") return TEstadoRegDispositivo::teAutorizado;
    return TEstadoRegDispositivo::teNoAutorizado;
}

TEstadoRegDispositivo TbrlLectorDispositivosControlAsist::GetEstatusDispositivo(const std::string& aImei) {
    return EstadoRegDispositivo(GetEstatusRegistrado(aImei));
}

TAccesoLector AccesoLector(const std::string& aImei, bool aPermiteSinDispositivo,
                           const std::optional<std::string>& aEstatus) {
    if (aImei.empty()) return aPermiteSinDispositivo ? TAccesoLector::SinDispositivo : TAccesoLector::SinImei;
    if (!aEstatus) return TAccesoLector::NoRegistrado;
    if (*aEstatus == "A") return TAccesoLector::Autorizado;
    if (*aEstatus == "P") return TAccesoLector::Pendiente;
    return TAccesoLector::Rechazado;
}

const char* MensajeAccesoLector(TAccesoLector aAcceso) {
    switch (aAcceso) {
        case TAccesoLector::Autorizado:
        case TAccesoLector::SinDispositivo: return nullptr;
        case TAccesoLector::SinImei:
            return "Indica el IMEI del dispositivo: el lector biométrico solo se usa desde un dispositivo autorizado de "
                   "la empresa.";
        case TAccesoLector::NoRegistrado:
            return "El dispositivo no está registrado en la empresa: el lector biométrico solo se usa desde un "
                   "dispositivo autorizado de la empresa.";
        case TAccesoLector::Pendiente:
            return "El dispositivo está pendiente de autorización: el lector biométrico solo se usa desde un "
                   "dispositivo autorizado de la empresa. Consulta a tu administrador Brelanto.";
        case TAccesoLector::Rechazado:
            return "El dispositivo no está autorizado: el lector biométrico solo se usa desde un dispositivo "
                   "autorizado de la empresa. Consulta a tu administrador Brelanto.";
    }
    return "El dispositivo no está autorizado.";
}

bool LectorSinDispositivoProceso() {
    static const bool permite = TbrlAjustesDespliegue().Entero(TbrlAjustesDespliegue::LectorSinDispositivo) == 1;
    return permite;
}

TPruebaDispositivo PruebaDispositivo(const std::optional<std::string>& aClave, bool aPermiteSinClave,
                                     const std::optional<TDispositivoRegistrado>& aDispositivo) {
    if (!aClave) return aPermiteSinClave ? TPruebaDispositivo::SoloImei : TPruebaDispositivo::Ninguna;
    if (aDispositivo && aDispositivo->ResumenClave && ClaveDispositivoCorresponde(*aClave, *aDispositivo->ResumenClave))
        return TPruebaDispositivo::Clave;
    return TPruebaDispositivo::Ninguna;
}

bool DispositivoSinClaveProceso() {
    static const bool permite = TbrlAjustesDespliegue().Entero(TbrlAjustesDespliegue::DispositivoSinClave) == 1;
    return permite;
}

TbrlIntentosContrasena& IntentosDispositivosProceso() {
    // Never freed: a request still being served at the end of the process reaches it.
    static TbrlIntentosContrasena* intentos = [] {
        TbrlAjustesDespliegue a;
        return new TbrlIntentosContrasena(a.Entero(TbrlAjustesDespliegue::IntentosContrasenaFallidos),
                                          std::numeric_limits<int>::max(),
                                          std::chrono::seconds(a.Entero(TbrlAjustesDespliegue::PausaIntentosContrasena)));
    }();
    return *intentos;
}

TbrlPersistorDispositivosControlAsistencia::TbrlPersistorDispositivosControlAsistencia(TbrlPoolConexiones& aPool,
                                                                                       int aMaximoPendientes)
    : TbrlComponenteDispositivos(aPool),
      FMaximoPendientes(aMaximoPendientes),
      FQryPendientes(std::make_unique<TbrlDAQuery>()) {
    asistencia::AsignaSQL(*FQryDispControlAsistencia,
                          {"INSERT INTO DISPOSITIVOS_CONTROL_ASIST ", "(DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) ",
                           "VALUES(-1, :NOMBRE, :IMEI, 'P') "});
    asistencia::AsignaSQL(*FQryPendientes, {"SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE ESTATUS = 'P'"});
}

TbrlPersistorDispositivosControlAsistencia::TbrlPersistorDispositivosControlAsistencia(TbrlPoolConexiones& aPool)
    : TbrlPersistorDispositivosControlAsistencia(aPool, MaximoPendientesProceso()) {}

TbrlPersistorDispositivosControlAsistencia::~TbrlPersistorDispositivosControlAsistencia() = default;

void TbrlPersistorDispositivosControlAsistencia::SetDatosConexion(const TBrlDatosConexionBD& aDatosConexion) {
    FQryPendientes->Close();
    Conecta(aDatosConexion);
    asistencia::VinculaQueries(FTransaction.get(), {FQryPendientes.get()});
    FBaseDatos = aDatosConexion.DatabasePath();
}

int TbrlPersistorDispositivosControlAsistencia::MaximoPendientesProceso() {
    static const int maximo = TbrlAjustesDespliegue().Entero(TbrlAjustesDespliegue::DispositivosPendientesEmpresa);
    return maximo;
}

bool TbrlPersistorDispositivosControlAsistencia::RegistraDispositivoControlAsistencia(const std::string& aNombre,
                                                                                     const std::string& aImei) {
    if (!FConnection) throw std::runtime_error(TbrlPoolConexiones::MensajeSinConexion);
    // The count and the insert hold for the company only while no other registration
    // runs between them, in this process or another.
    TbrlSemaforo turno;
    turno.SetDatabase(FConnection.get());
    try {
        turno.GetSemaforoObjeto("APPS_DISPOSITIVOS", 0);
    } catch (const TbrlSemaforoOcupado&) {
        throw std::runtime_error(MensajeOcupado);
    }
    TbrlDAQuery& q = *FQryDispControlAsistencia;
    q.Close();
    q.ParamByName("NOMBRE").SetAsString(aNombre);
    q.ParamByName("IMEI").SetAsString(aImei);
    try {
        q.ExecQuery();
    } catch (const db::DatabaseError& e) {
        if (FTransaction->InTransaction()) FTransaction->Rollback();
        if (e.HasCode(kErrorIndiceUnico) || e.HasCode(kErrorLlaveUnica)) throw TbrlDispositivoDuplicado();
        throw;
    }
    // A device already registered was refused above, whatever the count: only a new
    // one is counted, with the pending ones of the company (this one included).
    TbrlDAQuery& p = *FQryPendientes;
    p.Close();
    p.ExecQuery();
    const long long pendientes = p.Fields(0).AsLargeInt();
    p.Close();
    if (pendientes > FMaximoPendientes) {
        FTransaction->Rollback();
        throw std::runtime_error(MensajeMaximoPendientes);
    }
    // The device and its key are stored together, or neither.
    std::string clave;
    try {
        clave = GuardaClaveDispositivo(*FTransaction, aImei, FBaseDatos);
    } catch (...) {
        if (FTransaction->InTransaction()) FTransaction->Rollback();
        throw;
    }
    FTransaction->Commit();
    FClave = std::move(clave);
    return true;
}

}  // namespace brl
