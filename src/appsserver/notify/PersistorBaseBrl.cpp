#include "appsserver/notify/PersistorBaseBrl.h"

#include <exception>

#include "appsserver/config/ConversionesBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/db/Error.h"

namespace brl {

std::unique_ptr<TbrlDATransaction> CreaTransaccionApps() {
    auto t = std::make_unique<TbrlDATransaction>();
    // Without "rec_version" a read that meets another request's uncommitted row fails
    // at once with a lock conflict.
    t->SetTPBMode(tpbDefault);
    t->TRParams().clear();
    t->TRParams().push_back("read_committed");
    t->TRParams().push_back("rec_version");
    t->TRParams().push_back("nowait");
    return t;
}

TbrlTransaccionPersistor::TbrlTransaccionPersistor(const TBrlDatosConexionBD& ADatosConexion)
    : FConnection(PoolConexionesProceso().NuevaConexion(ADatosConexion)), FTransPropia(CreaTransaccionApps()) {
    FTransaction = FTransPropia.get();
    FTransaction->SetDefaultDatabase(FConnection.get());
}

TbrlTransaccionPersistor::TbrlTransaccionPersistor(TbrlDATransaction& ATransaction)
    : FTransConfigurada(true), FTransaction(&ATransaction) {}

TbrlTransaccionPersistor::~TbrlTransaccionPersistor() {
    Cancela();
    // The transaction goes before the connection returns to the pool.
    FTransPropia.reset();
    FConnection.reset();
}

void TbrlTransaccionPersistor::Inicia() {
    if (!FTransaction->InTransaction()) FTransaction->StartTransaction();
}

void TbrlTransaccionPersistor::Cancela() noexcept {
    if (FTransConfigurada || !FTransaction->InTransaction()) return;
    try {
        FTransaction->Rollback();
    } catch (...) {
        // A broken connection: the pool drops it when it comes back.
    }
}

void TbrlTransaccionPersistor::Confirma() {
    if (!FTransConfigurada && FTransaction->InTransaction()) FTransaction->Commit();
}

void LanzaErrorPersistor(std::exception_ptr AError, const std::string& AClase, const std::string& AOperacion) {
    try {
        std::rethrow_exception(AError);
    } catch (const db::DatabaseError& e) {
        ValidaErrorCompatibilidad(e.Number());
        // The engine's error stays nested: a job tells a lost connection from its nest.
        std::throw_with_nested(TbrlException("Ocurrió un problema en el servidor.", 441, AClase, AOperacion, e.what()));
    }
}

}  // namespace brl
