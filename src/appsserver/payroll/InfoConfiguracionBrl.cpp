/*
 * Answers configuration queries as JSON from two sources: the service's settings, loaded anew in
 * each call, and the EMPRESAS table, read through a transaction. The persistor does the work;
 * TBrlInfoConfiguracion creates a temporary one per call, with a database connection only for the
 * company list. A failure while reading the table goes through LanzaErrorPersistor.
 */
#include "appsserver/payroll/InfoConfiguracionBrl.h"

#include <string>
#include <vector>

#include "appsserver/config/ConfigServicioBrl.h"
#include "appsserver/notify/PersistorBaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "payroll/AccesoDatosNoBrl.h"

namespace brl {

namespace {

const char* const kClase = "TBrlPersistorInfoConfiguracion";

// Gives one member holding an array of objects: "Empresas" with A and B becomes
// {"Empresas":[{"nombre":"A"},{"nombre":"B"}]}. No names give an empty array, not a missing
// member.
http::TJsonObject ListaNombres(const char* aMiembro, const std::vector<std::string>& aNombres) {
    http::TJsonArray lista;
    for (const std::string& n : aNombres) {
        http::TJsonObject o;
        o.AddPair("nombre", n);
        lista.Add(std::move(o));
    }
    http::TJsonObject r;
    r.AddPair(aMiembro, std::move(lista));
    return r;
}

}  // namespace

// Leaves FTransaccion null: the settings methods work without it, while GetEmpresas raises its 400
// error.
TBrlPersistorInfoConfiguracion::TBrlPersistorInfoConfiguracion() = default;

TBrlPersistorInfoConfiguracion::TBrlPersistorInfoConfiguracion(const TBrlDatosConexionBD& aDatosConexion)
    : FTransaccion(std::make_unique<TbrlTransaccionPersistor>(aDatosConexion)) {
    PreparaConsultas();
}

TBrlPersistorInfoConfiguracion::TBrlPersistorInfoConfiguracion(TbrlDATransaction& aTransaction)
    : FTransaccion(std::make_unique<TbrlTransaccionPersistor>(aTransaction)) {
    PreparaConsultas();
}

TBrlPersistorInfoConfiguracion::~TBrlPersistorInfoConfiguracion() {
    // The query goes before its transaction and connection.
    FibsqlEmpresas.reset();
    FTransaccion.reset();
}

// Needs FTransaccion already set, as the query is bound to its database and transaction.
void TBrlPersistorInfoConfiguracion::PreparaConsultas() {
    FibsqlEmpresas = std::make_unique<TbrlDAQuery>();
    AsignaSQL(*FibsqlEmpresas, {"SELECT * FROM EMPRESAS"});
    FibsqlEmpresas->SetDatabase(FTransaccion->Database());
    FibsqlEmpresas->SetTransaction(&FTransaccion->Transaction());
}

http::TJsonObject TBrlPersistorInfoConfiguracion::GetConexiones() {
    TbrlConfigServicio config;
    config.Load();
    return ListaNombres("Conexiones", config.GetNombresConexiones());
}

http::TJsonObject TBrlPersistorInfoConfiguracion::GetLectoresBiometricos() {
    TbrlConfigServicio config;
    config.Load();
    return ListaNombres("LectoresBiometricos", config.GetNombresLectoresBiometricos());
}

http::TJsonObject TBrlPersistorInfoConfiguracion::GetTipoAuntenticacion() {
    TbrlConfigServicio config;
    config.Load();
    std::string tipo = config.TipoAutenticacion();
    http::TJsonObject r;
    // An empty setting is answered as "C", so the member is never an empty text.
    r.AddPair("TipoAuntenticacion", tipo.empty() ? std::string("C") : tipo);
    return r;
}

http::TJsonObject TBrlPersistorInfoConfiguracion::GetEmpresas() {
    if (!FTransaccion)
        throw TbrlException("No se han configurado los datos de la conexión del Config.", 400, kClase, "GetEmpresas",
                            "");
    try {
        // An active transaction is reused and, on success, left open: an own one ends with the
        // persistor, a caller's with the caller.
        FTransaccion->Inicia();
        TbrlDAQuery& q = *FibsqlEmpresas;
        q.Close();
        q.Open();
        std::vector<std::string> nombres;
        for (; !q.Eof(); q.Next()) nombres.push_back(q.FieldByName("NOMBRE_CORTO").AsString());
        q.Close();
        return ListaNombres("Empresas", nombres);
    } catch (...) {
        // Cancela catches its own rollback errors, so current_exception below still gives the
        // failure that brought control here.
        FTransaccion->Cancela();
        LanzaErrorPersistor(std::current_exception(), kClase, "GetEmpresas");
    }
}

http::TJsonObject TBrlInfoConfiguracion::GetConexiones() { return TBrlPersistorInfoConfiguracion().GetConexiones(); }

http::TJsonObject TBrlInfoConfiguracion::GetLectoresBiometricos() {
    return TBrlPersistorInfoConfiguracion().GetLectoresBiometricos();
}

http::TJsonObject TBrlInfoConfiguracion::GetTipoAuntenticacion() {
    return TBrlPersistorInfoConfiguracion().GetTipoAuntenticacion();
}

http::TJsonObject TBrlInfoConfiguracion::GetEmpresas() {
    if (!FDatosConexionBD)
        throw TbrlException("No se han configurado los datos de la conexión del Config.", 400, "TBrlInfoConfiguracion",
                            "GetEmpresas", "");
    // The temporary persistor lives until the JSON is built, then gives its connection back to the
    // pool.
    return TBrlPersistorInfoConfiguracion(*FDatosConexionBD).GetEmpresas();
}

}  // namespace brl
