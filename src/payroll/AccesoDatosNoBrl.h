#pragma once
// Small helpers the payroll objects share to bind their queries and read columns.
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/DADatasetBrl.h"

namespace brl {

// Stores nothing: closes the queries and binds them to the transaction and its
// default database (raising MensajeSinBD when it has none); nullptr only unbinds.
void VinculaQueries(TbrlDATransaction* Transaccion, std::initializer_list<TbrlDADataset*> Queries,
                    const char* MensajeSinBD);
// Raises MensajeSinTransaccion without a transaction; starts an inactive one.
void ValidaTransaccion(TbrlDATransaction* Transaccion, const char* MensajeSinTransaccion);
// Builds a query's text from its lines.
void AsignaSQL(TbrlDADataset& Query, std::initializer_list<std::string_view> Lineas);

inline std::string LeeTexto(TbrlDADataset& D, std::string_view Campo) { return D.FieldByName(Campo).AsString(); }
inline int LeeEntero(TbrlDADataset& D, std::string_view Campo) { return D.FieldByName(Campo).AsInteger(); }
inline double LeeReal(TbrlDADataset& D, std::string_view Campo) { return D.FieldByName(Campo).AsFloat(); }
inline TDateTime LeeFecha(TbrlDADataset& D, std::string_view Campo) { return D.FieldByName(Campo).AsDateTime(); }
inline bool LeeLogico(TbrlDADataset& D, std::string_view Campo) { return D.FieldByName(Campo).AsBoolean(); }
// An 'S'/'N' flag.
inline bool LeeS(TbrlDADataset& D, std::string_view Campo) { return D.FieldByName(Campo).AsString() == "S"; }
inline bool EsNulo(TbrlDADataset& D, std::string_view Campo) { return D.FieldByName(Campo).IsNull(); }

// A text literal of SQL: the value in single quotes, quotes inside doubled.
std::string QuotedStr(const std::string& Valor);

}  // namespace brl
