#pragma once
// Binding of the attendance components' queries and procedures to a transaction.
#include <initializer_list>
#include <string_view>

#include "common/DADatasetBrl.h"
#include "common/DAStoredProcBrl.h"
#include "payroll/AccesoDatosNoBrl.h"

namespace brl::asistencia {

using brl::AsignaSQL;

// Closes the queries and binds them to the transaction and its default database
// (none when the transaction is empty).
void VinculaQueries(TbrlDATransaction* aTransaction, std::initializer_list<TbrlDADataset*> aQueries);
void VinculaProc(TbrlDATransaction* aTransaction, TbrlDAStoredProc& aProc);
// Raises when no transaction was given.
void RequiereTransaccion(TbrlDATransaction* aTransaction, const char* aClase);
// Runs the id procedure (no inputs) and returns its first output value.
int NuevoId(TbrlDAStoredProc& aProc);

}  // namespace brl::asistencia
