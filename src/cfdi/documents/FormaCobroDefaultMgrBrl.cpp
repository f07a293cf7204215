/*
 * Keeps, in FORMAS_COBRO_CLIENTES, the payment forms a customer has used under a system key, with
 * the last used ones marked 'S'. The constructor prepares four parameterised statements bound to
 * one shared transaction, and SetDatabase has to supply the connection before they can run. Reads,
 * writes and deletes pass the key through ClaveSistemaHistorial, so they address the same rows for
 * the same input. The writing methods report a std::exception as false, while GetDefaultFormaCobro
 * lets it reach the caller.
 */
#include "cfdi/documents/FormaCobroDefaultMgrBrl.h"

#include <set>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "payroll/MemTableBrl.h"

namespace brl {

TbrlFormaCobroDefaultMgr::TbrlFormaCobroDefaultMgr()
    : FTransaction(std::make_unique<TbrlDATransaction>()),
      FqryGetUltFormaCobCli(std::make_unique<TbrlDAQuery>()),
      FqryUpdateDesmarcarUltFormaCobCli(std::make_unique<TbrlDAQuery>()),
      FqryInsertFormaCobroCli(std::make_unique<TbrlDAQuery>()),
      FqryDeleteHistFormaCobroCliCalveSistema(std::make_unique<TbrlDAQuery>()) {
    // Firebird options: changes committed by others become visible, the last committed version of
    // a row is read even while a newer one is pending, and a lock conflict fails at once instead
    // of waiting. In the writing methods such a conflict ends as a false result.
    FTransaction->TRParams() = {"read_committed", "rec_version", "nowait"};
    FqryGetUltFormaCobCli->SQL() << "SELECT FORMA_COBRO_ID"
                                 << "FROM FORMAS_COBRO_CLIENTES"
                                 << "WHERE CLIENTE_ID=:CLIENTE_ID"
                                 << "  AND CLAVE_SISTEMA=:CLAVE_SISTEMA"
                                 << "  AND ULT_UTILIZADA='S'";
    // The filter on 'S' leaves rows that are already unmarked unwritten; matching no row is not an
    // error.
    FqryUpdateDesmarcarUltFormaCobCli->SQL() << "UPDATE FORMAS_COBRO_CLIENTES"
                                             << "SET"
                                             << "  ULT_UTILIZADA='N'"
                                             << "WHERE CLIENTE_ID=:CLIENTE_ID"
                                             << "  AND CLAVE_SISTEMA=:CLAVE_SISTEMA"
                                             << "  AND ULT_UTILIZADA='S'";
    FqryInsertFormaCobroCli->SQL() << "INSERT INTO FORMAS_COBRO_CLIENTES"
                                   << "  (FORMA_COBRO_CLI_ID,CLIENTE_ID,CLAVE_SISTEMA,FORMA_COBRO_ID,"
                                   << "   NUM_CTA_PAGO, BANCO_ID, ULT_UTILIZADA)"
                                   << "VALUES"
                                   << "  (:FORMA_COBRO_CLI_ID,:CLIENTE_ID,:CLAVE_SISTEMA,:FORMA_COBRO_ID,"
                                   << "   :NUM_CTA_PAGO, :BANCO_ID, :ULT_UTILIZADA)";
    // Matches by form and not by row id, so each row of that customer, key and form goes, whatever
    // its account, bank or mark.
    FqryDeleteHistFormaCobroCliCalveSistema->SQL() << "DELETE FROM FORMAS_COBRO_CLIENTES"
                                                   << "WHERE CLIENTE_ID=:CLIENTE_ID"
                                                   << " AND CLAVE_SISTEMA=:CLAVE_SISTEMA"
                                                   << " AND FORMA_COBRO_ID=:FORMA_COBRO_ID";
    // The queries hold a plain pointer to the transaction. FTransaction is declared before them in
    // the class, so it is destroyed after them; keep that order.
    for (TbrlDAQuery* q : {FqryGetUltFormaCobCli.get(), FqryUpdateDesmarcarUltFormaCobCli.get(),
                           FqryInsertFormaCobroCli.get(), FqryDeleteHistFormaCobroCliCalveSistema.get()})
        q->SetTransaction(FTransaction.get());
}

// No exception may leave a destructor, so a failing close or rollback is swallowed. The cursor
// closes before its transaction ends, and work still open is discarded, not committed.
TbrlFormaCobroDefaultMgr::~TbrlFormaCobroDefaultMgr() {
    try {
        FqryGetUltFormaCobCli->Close();
        if (FTransaction->InTransaction()) FTransaction->Rollback();
    } catch (const std::exception&) {
    }
}

// Value is not owned. A query added to the class has to join this loop and the one in the
// constructor.
void TbrlFormaCobroDefaultMgr::SetDatabase(TbrlDADatabase* Value) {
    FDatabase = Value;
    FTransaction->SetDefaultDatabase(Value);
    for (TbrlDAQuery* q : {FqryGetUltFormaCobCli.get(), FqryUpdateDesmarcarUltFormaCobCli.get(),
                           FqryInsertFormaCobroCli.get(), FqryDeleteHistFormaCobroCliCalveSistema.get()})
        q->SetDatabase(Value);
}

// The comparison is case sensitive: "cc" stays "cc", whereas both "CC" and "pv" give "CC".
std::string TbrlFormaCobroDefaultMgr::ClaveSistemaHistorial(const std::string& c) {
    return c == "PV" || c == "cc" || c == "ce" ? c : "CC";
}

// Opens a transaction of its own on each call, unlike LimpiaUltUtilizada, which can join an open
// one.
bool TbrlFormaCobroDefaultMgr::GetDefaultFormaCobro(int aClienteId, const std::string& aClaveSistema,
                                                    std::vector<std::string>& aFormasCobro) {
    aFormasCobro.clear();
    FTransaction->StartTransaction();
    // Closes the cursor and commits on every way out, including an exception from Open or from the
    // loop. It is declared after StartTransaction, so a failed start leaves nothing to end. Its
    // own errors are swallowed because a throw during unwinding would terminate the program.
    struct Confirma {
        TbrlDAQuery& q;
        TbrlDATransaction& t;
        ~Confirma() {
            try {
                q.Close();
                if (t.InTransaction()) t.Commit();
            } catch (const std::exception&) {
            }
        }
    } confirma{*FqryGetUltFormaCobCli, *FTransaction};
    TbrlDAQuery& q = *FqryGetUltFormaCobCli;
    q.Close();
    q.ParamByName("CLIENTE_ID").SetAsInteger(aClienteId);
    q.ParamByName("CLAVE_SISTEMA").SetAsString(ClaveSistemaHistorial(aClaveSistema));
    q.Open();
    // Several rows may carry the mark, so all are collected, with their ids as text.
    for (; !q.Eof(); q.Next()) aFormasCobro.push_back(q.FieldByName("FORMA_COBRO_ID").AsString());
    return !aFormasCobro.empty();
}

// Clears the mark on all the customer's forms under the key. propia records whether this call
// opened the transaction; when it joined an open one, commit and rollback stay with whoever
// started it.
bool TbrlFormaCobroDefaultMgr::LimpiaUltUtilizada(int aClienteId, const std::string& aClaveSistema) {
    bool propia = !FTransaction->InTransaction();
    try {
        if (propia) FTransaction->StartTransaction();
        TbrlDAQuery& q = *FqryUpdateDesmarcarUltFormaCobCli;
        q.ParamByName("CLIENTE_ID").SetAsInteger(aClienteId);
        q.ParamByName("CLAVE_SISTEMA").SetAsString(ClaveSistemaHistorial(aClaveSistema));
        q.ExecQuery();
        if (propia) FTransaction->Commit();
        return true;
    } catch (const std::exception&) {
        try {
            if (propia && FTransaction->InTransaction()) FTransaction->Rollback();
        } catch (const std::exception&) {
        }
        return false;
    }
}

// Adds one history row in its own transaction and commits it. It leaves existing marks alone, so a
// caller that wants a single last used form runs LimpiaUltUtilizada first and then inserts with
// aEsUltUtilizada true.
bool TbrlFormaCobroDefaultMgr::Inserta(int aClienteId, int aFormaCobroId, const int* aBancoId,
                                       const std::string& aClaveSistema, const std::string* aNumCtaPago,
                                       bool aEsUltUtilizada) {
    try {
        FTransaction->StartTransaction();
        TbrlDAQuery& q = *FqryInsertFormaCobroCli;
        q.ParamByName("FORMA_COBRO_CLI_ID").SetAsInteger(-1);
        q.ParamByName("CLIENTE_ID").SetAsInteger(aClienteId);
        q.ParamByName("CLAVE_SISTEMA").SetAsString(ClaveSistemaHistorial(aClaveSistema));
        q.ParamByName("FORMA_COBRO_ID").SetAsInteger(aFormaCobroId);
        // A null pointer means the caller has no such value and stores SQL NULL. The parameter is
        // set on both branches because the query object is reused and could otherwise keep the
        // previous call's value.
        if (aNumCtaPago)
            q.ParamByName("NUM_CTA_PAGO").SetAsString(*aNumCtaPago);
        else
            q.ParamByName("NUM_CTA_PAGO").SetNull(db::DataType::String);
        if (aBancoId)
            q.ParamByName("BANCO_ID").SetAsInteger(*aBancoId);
        else
            q.ParamByName("BANCO_ID").SetNull(db::DataType::Integer);
        q.ParamByName("ULT_UTILIZADA").SetAsString(aEsUltUtilizada ? "S" : "N");
        q.ExecQuery();
        FTransaction->Commit();
        return true;
    } catch (const std::exception&) {
        try {
            if (FTransaction->InTransaction()) FTransaction->Rollback();
        } catch (const std::exception&) {
        }
        return false;
    }
}

// Inserts a new row, despite the name, with account and bank as NULL.
bool TbrlFormaCobroDefaultMgr::ActualizarDatosFormaCobro(int aClienteId, int aFormaCobroId,
                                                         const std::string& aClaveSistema, bool aEsUltUtilizada) {
    return Inserta(aClienteId, aFormaCobroId, nullptr, aClaveSistema, nullptr, aEsUltUtilizada);
}

bool TbrlFormaCobroDefaultMgr::ActualizarDatosFormaCobro(int aClienteId, int aFormaCobroId, int aBancoId,
                                                         const std::string& aClaveSistema,
                                                         const std::string& aNumCtaPago, bool aEsUltUtilizada) {
    return Inserta(aClienteId, aFormaCobroId, &aBancoId, aClaveSistema, &aNumCtaPago, aEsUltUtilizada);
}

// Runs one delete per distinct form inside a single transaction, so a failure undoes the earlier
// deletes too. The dataset's cursor is moved and, on success, left at the end; an empty dataset
// commits nothing and returns true.
bool TbrlFormaCobroDefaultMgr::DepurarHistorial(TbrlMemTable& dtstFormasCobro, int aClienteId,
                                                const std::string& aClaveSistema) {
    try {
        FTransaction->StartTransaction();
        std::set<int> vistas;
        TbrlDAQuery& q = *FqryDeleteHistFormaCobroCliCalveSistema;
        for (dtstFormasCobro.First(); !dtstFormasCobro.Eof(); dtstFormasCobro.Next()) {
            int forma = dtstFormasCobro.FieldByName("FORMA_COBRO_ID").AsInteger();
            // insert reports false for a form already seen: forms 3, 5, 3 run two deletes.
            if (!vistas.insert(forma).second) continue;
            q.ParamByName("CLIENTE_ID").SetAsInteger(aClienteId);
            q.ParamByName("CLAVE_SISTEMA").SetAsString(ClaveSistemaHistorial(aClaveSistema));
            q.ParamByName("FORMA_COBRO_ID").SetAsInteger(forma);
            q.ExecQuery();
        }
        FTransaction->Commit();
        return true;
    } catch (const std::exception&) {
        try {
            if (FTransaction->InTransaction()) FTransaction->Rollback();
        } catch (const std::exception&) {
        }
        return false;
    }
}

}  // namespace brl
