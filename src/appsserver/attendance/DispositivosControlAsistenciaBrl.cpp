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

// The ESTATUS of the first row that the query of the IMEI gives; none without a row.
std::optional<std::string> EstatusDeImei(TbrlDAQuery& q, const std::string& aImei) {
    q.Close();
    q.ParamByName("IMEI").SetAsString(aImei);
    q.ExecQuery();
    std::optional<std::string> estatus;
    if (!q.Eof()) estatus = q.FieldByName("ESTATUS").AsString();
    q.Close();
    return estatus;
}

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
    asistencia::AsignaSQL(*FQryClave,
                          {"SELECT RESUMEN_CLAVE, CLAVE_ANULADA FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = :IMEI"});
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
    // A voided key serves nobody: the device is as one without a key.
    if (!q.Eof() && !q.FieldByName("RESUMEN_CLAVE").IsNull() && q.FieldByName("CLAVE_ANULADA").AsInteger() == 0)
        resumen = q.FieldByName("RESUMEN_CLAVE").AsString();
    q.Close();
    if (!estatus) return std::nullopt;
    return TDispositivoRegistrado{*estatus, resumen};
}

std::optional<std::string> TbrlLectorDispositivosControlAsist::GetEstatusRegistrado(const std::string& aImei) {
    if (!FConnection) throw std::runtime_error(TbrlPoolConexiones::MensajeSinConexion);
    // DISPOSITIVOS_CONTROL_ASIST.IMEI holds 40 characters: a longer IMEI is no device's.
    if (!CabeEnColumna(aImei, 40)) return std::nullopt;
    return EstatusDeImei(*FQryDispControlAsistencia, aImei);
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
    : TbrlPersistorDispositivosControlAsistencia(aPool, {aMaximoPendientes, std::numeric_limits<int>::max(),
                                                         std::chrono::seconds(1)}) {}

TbrlPersistorDispositivosControlAsistencia::TbrlPersistorDispositivosControlAsistencia(TbrlPoolConexiones& aPool,
                                                                                       const TLimites& aLimites)
    : TbrlComponenteDispositivos(aPool),
      FLimites(aLimites),
      FQryPendientes(std::make_unique<TbrlDAQuery>()),
      FQryDelCliente(std::make_unique<TbrlDAQuery>()),
      FQryEstatus(std::make_unique<TbrlDAQuery>()) {
    asistencia::AsignaSQL(*FQryDispControlAsistencia,
                          {"INSERT INTO DISPOSITIVOS_CONTROL_ASIST ", "(DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) ",
                           "VALUES(-1, :NOMBRE, :IMEI, 'P') "});
    asistencia::AsignaSQL(*FQryPendientes, {"SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE ESTATUS = 'P'"});
    // The devices still pending that the address registered within the pause (a time
    // that a clock set back left ahead counts no longer than that either).
    asistencia::AsignaSQL(*FQryDelCliente,
                          {"SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST C ",
                           "WHERE C.DIRECCION_REGISTRO = :DIRECCION AND C.FECHA_REGISTRO > :DESDE ",
                           "AND C.FECHA_REGISTRO < :HASTA AND EXISTS (SELECT 1 FROM DISPOSITIVOS_CONTROL_ASIST D ",
                           "WHERE D.IMEI = C.IMEI AND D.ESTATUS = 'P')"});
    asistencia::AsignaSQL(*FQryEstatus, {"SELECT ESTATUS FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = :IMEI"});
}

TbrlPersistorDispositivosControlAsistencia::TbrlPersistorDispositivosControlAsistencia(TbrlPoolConexiones& aPool)
    : TbrlPersistorDispositivosControlAsistencia(aPool, LimitesProceso()) {}

TbrlPersistorDispositivosControlAsistencia::~TbrlPersistorDispositivosControlAsistencia() = default;

void TbrlPersistorDispositivosControlAsistencia::SetDatosConexion(const TBrlDatosConexionBD& aDatosConexion) {
    for (TbrlDAQuery* q : {FQryPendientes.get(), FQryDelCliente.get(), FQryEstatus.get()}) q->Close();
    Conecta(aDatosConexion);
    asistencia::VinculaQueries(FTransaction.get(), {FQryPendientes.get(), FQryDelCliente.get(), FQryEstatus.get()});
    FBaseDatos = aDatosConexion.DatabasePath();
}

const TbrlPersistorDispositivosControlAsistencia::TLimites& TbrlPersistorDispositivosControlAsistencia::LimitesProceso() {
    static const TLimites limites = [] {
        TbrlAjustesDespliegue a;
        return TLimites{a.Entero(TbrlAjustesDespliegue::DispositivosPendientesEmpresa),
                        a.Entero(TbrlAjustesDespliegue::DispositivosNuevosPorDireccion),
                        std::chrono::seconds(a.Entero(TbrlAjustesDespliegue::PausaIntentosContrasena))};
    }();
    return limites;
}

int TbrlPersistorDispositivosControlAsistencia::MaximoPendientesProceso() { return LimitesProceso().Pendientes; }

void TbrlPersistorDispositivosControlAsistencia::AnulaSiPendiente(const std::string& aImei) {
    // Whoever sent the first registration, and whoever this one: neither key is
    // known to be the kiosk's, so none serves until the administrator gives one.
    if (!FTransaction->InTransaction()) FTransaction->StartTransaction();
    if (EstatusDeImei(*FQryEstatus, aImei) == "P") {
        FAnulacion = TAnulacion{AnulaClavesDispositivo(*FTransaction, aImei, FBaseDatos)};
        FTransaction->Commit();
    }
    if (FTransaction->InTransaction()) FTransaction->Rollback();
}

long long TbrlPersistorDispositivosControlAsistencia::PendientesDelCliente(TDateTime aAhoraUtc) {
    TbrlDAQuery& q = *FQryDelCliente;
    q.Close();
    q.ParamByName("DIRECCION").SetAsString(FCliente);
    const double pausa = static_cast<double>(FLimites.Pausa.count());
    q.ParamByName("DESDE").SetAsDateTime(aAhoraUtc.AddSeconds(-pausa));
    q.ParamByName("HASTA").SetAsDateTime(aAhoraUtc.AddSeconds(pausa));
    try {
        q.ExecQuery();
    } catch (const db::DatabaseError& e) {
        q.Close();
        LanzaErrorClaves(e, FBaseDatos);
    }
    const long long n = q.Fields(0).AsLargeInt();
    q.Close();
    return n;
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
    FAnulacion.reset();
    TbrlDAQuery& q = *FQryDispControlAsistencia;
    q.Close();
    q.ParamByName("NOMBRE").SetAsString(aNombre);
    q.ParamByName("IMEI").SetAsString(aImei);
    try {
        q.ExecQuery();
    } catch (const db::DatabaseError& e) {
        if (FTransaction->InTransaction()) FTransaction->Rollback();
        if (!e.HasCode(kErrorIndiceUnico) && !e.HasCode(kErrorLlaveUnica)) throw;
        AnulaSiPendiente(aImei);
        throw TbrlDispositivoDuplicado();
    }
    // A device already registered was refused above, whatever the counts: only a new
    // one is counted, with those the address registered lately, and with the pending
    // ones of the company (this one included). The device and its key are stored
    // together, or neither.
    std::string clave;
    try {
        const TDateTime ahora = TDateTime::NowUtc();
        if (PendientesDelCliente(ahora) >= FLimites.PorDireccion) throw std::runtime_error(MensajeMaximoDireccion);
        TbrlDAQuery& p = *FQryPendientes;
        p.Close();
        p.ExecQuery();
        const long long pendientes = p.Fields(0).AsLargeInt();
        p.Close();
        if (pendientes > FLimites.Pendientes) throw std::runtime_error(MensajeMaximoPendientes);
        const TOrigenRegistro origen{FCliente, ahora};
        clave = GuardaClaveDispositivo(*FTransaction, aImei, FBaseDatos, &origen);
    } catch (...) {
        if (FTransaction->InTransaction()) FTransaction->Rollback();
        throw;
    }
    FTransaction->Commit();
    FClave = std::move(clave);
    return true;
}

}  // namespace brl
