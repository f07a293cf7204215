/*
 * Ties datasets and stored procedures to a caller's transaction and its default database before
 * they run. Given a null transaction, the binding calls detach both instead of failing;
 * RequiereTransaccion is the one that raises.
 */
#include "appsserver/attendance/AccesoDatosAsistenciaBrl.h"

#include <stdexcept>
#include <string>

namespace brl::asistencia {

void VinculaQueries(TbrlDATransaction* aTransaction, std::initializer_list<TbrlDADataset*> aQueries) {
    TbrlDADatabase* bd = aTransaction ? aTransaction->GetDefaultDatabase() : nullptr;
    for (TbrlDADataset* q : aQueries) {
        q->Close();
        q->SetTransaction(aTransaction);
        q->SetDatabase(bd);
    }
}

void VinculaProc(TbrlDATransaction* aTransaction, TbrlDAStoredProc& aProc) {
    aProc.SetTransaction(aTransaction);
    aProc.SetDatabase(aTransaction ? aTransaction->GetDefaultDatabase() : nullptr);
}

void RequiereTransaccion(TbrlDATransaction* aTransaction, const char* aClase) {
    if (!aTransaction) throw std::runtime_error(std::string("Error en ") + aClase + ": transacción no asignada.");
}

// The value is read before Close, while the output is still at hand. A procedure without an output
// field raises, so a missing identifier cannot pass for 0.
int NuevoId(TbrlDAStoredProc& aProc) {
    aProc.ExecProc();
    TbrlDAParam* salida = aProc.GetField(0);
    if (!salida) throw std::runtime_error("El procedimiento " + aProc.StoredProcName() + " no devolvió un identificador.");
    int id = salida->AsInteger();
    aProc.Close();
    return id;
}

}  // namespace brl::asistencia
