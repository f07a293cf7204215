/*
 * Binds queries to a transaction and builds the SQL text and literals that the payroll objects
 * use.
 */
#include "payroll/AccesoDatosNoBrl.h"

#include <stdexcept>

namespace brl {

void VinculaQueries(TbrlDATransaction* Transaccion, std::initializer_list<TbrlDADataset*> Queries,
                    const char* MensajeSinBD) {
    // Closing comes before the check, so a failure leaves every query closed but still with its
    // earlier binding.
    for (TbrlDADataset* q : Queries) q->Close();
    TbrlDADatabase* bd = Transaccion ? Transaccion->DefaultDatabase() : nullptr;
    if (Transaccion && !bd) throw std::runtime_error(MensajeSinBD);
    for (TbrlDADataset* q : Queries) {
        q->SetTransaction(Transaccion);
        // A null transaction leaves each query's database as it was.
        if (bd) q->SetDatabase(bd);
    }
}

void ValidaTransaccion(TbrlDATransaction* Transaccion, const char* MensajeSinTransaccion) {
    if (!Transaccion) throw std::runtime_error(MensajeSinTransaccion);
    if (!Transaccion->InTransaction()) Transaccion->StartTransaction();
}

void AsignaSQL(TbrlDADataset& Query, std::initializer_list<std::string_view> Lineas) {
    Query.SQL().Clear();
    for (std::string_view l : Lineas) Query.SQL().Add(l);
}

std::string QuotedStr(const std::string& Valor) {
    std::string r = "'";
    for (char c : Valor) {
        r += c;
        // Doubling the quote keeps it inside the literal: D'A becomes 'D''A'.
        if (c == '\'') r += '\'';
    }
    return r + "'";
}

}  // namespace brl
