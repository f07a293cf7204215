/*
 * Keeps named semaphores in the table SEMAFOROS in two ways. A row lock lasts while the read
 * transaction stays open and goes when it ends; a user's mark is a committed row holding the
 * user's name, which stays until it is deleted. Rows missing for a lock are inserted through a
 * third transaction, so locks already held survive that commit. SetDatabase has to run before any
 * semaphore is taken, since it ties the queries to their transactions. Names are upper-cased
 * first, so case never tells two semaphores apart.
 */
#include "common/SemaforoBrl.h"

#include <stdexcept>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

constexpr int kErrorLlaveUnica = 335544665;
constexpr int kErrorDuplicado = 335544349;

std::vector<std::string> Lineas(bool espera) {
    // With lock_timeout a waiting request gives up after 10 seconds instead of blocking for as
    // long as the holder keeps the row.
    if (espera) return {"read_committed", "wait", "lock_timeout=10"};
    return {"read_committed", "nowait"};
}

std::unique_ptr<TbrlDATransaction> Transaccion(std::vector<std::string> lineas) {
    auto t = std::make_unique<TbrlDATransaction>();
    t->SetTPBMode(tpbDefault);
    t->TRParams() = std::move(lineas);
    t->SetTimeoutAction(taRollback);
    return t;
}

// A lock conflict counts like a duplicate key, because another transaction's uncommitted insert of
// the same name can show up as either.
bool EsOtroLaCreo(const db::DatabaseError& e) {
    int n = NumeroErrorIBC(e);
    return EsErrorBloqueo(n) || n == kErrorLlaveUnica || n == kErrorDuplicado || e.HasCode(kErrorLlaveUnica) ||
           e.HasCode(kErrorDuplicado);
}

std::string Mayusculas(const std::string& s) { return os::ToUpperText(s); }

}  // namespace

TbrlSemaforo::TbrlSemaforo()
    : FTransactionRead(Transaccion(Lineas(true))),
      FTransactionInsert(Transaccion({"read_committed", "nowait"})),
      FTransactionWrite(Transaccion({"read_committed", "nowait"})),
      FqrySelectWithLock(std::make_unique<TbrlDAQuery>()),
      FqryInsert(std::make_unique<TbrlDAQuery>()),
      FDataSetUsr(std::make_unique<TbrlDADataset>()) {
    // WITH LOCK makes the select itself lock the row, so nothing has to be updated to hold a
    // semaphore.
    FqrySelectWithLock->SQL().Add("SELECT CLAVE_SEMAF FROM SEMAFOROS WHERE CLAVE_SEMAF = :CLAVE_SEMAF WITH LOCK");
    FqryInsert->SQL().Add("INSERT INTO SEMAFOROS (CLAVE_SEMAF) VALUES (:CLAVE_SEMAF)");
    FDataSetUsr->SelectSQL().Add("SELECT CLAVE_SEMAF, USUARIO FROM SEMAFOROS WHERE CLAVE_SEMAF = :CLAVE_SEMAF");
    FDataSetUsr->DeleteSQL().Add("DELETE FROM SEMAFOROS WHERE CLAVE_SEMAF = :CLAVE_SEMAF");
    FDataSetUsr->InsertSQL().Add("INSERT INTO SEMAFOROS (CLAVE_SEMAF, USUARIO) VALUES (:CLAVE_SEMAF, :USUARIO)");
}

TbrlSemaforo::~TbrlSemaforo() {
    try {
        RelSemaforos();
    } catch (const std::exception&) {
        // Ending the transactions releases the locks; nothing more can be done here.
    }
}

void TbrlSemaforo::SetDatabase(TbrlDADatabase* Value) {
    FDatabase = Value;
    FqrySelectWithLock->SetTransaction(FTransactionRead.get());
    FqryInsert->SetTransaction(FTransactionInsert.get());
    FDataSetUsr->SetTransaction(FTransactionWrite.get());
    // Reading and changing a mark share one transaction, so a single commit or rollback ends both.
    FDataSetUsr->SetUpdateTransaction(FTransactionWrite.get());
    FqrySelectWithLock->SetDatabase(Value);
    FqryInsert->SetDatabase(Value);
    FDataSetUsr->SetDatabase(Value);
    for (TbrlDATransaction* t : {FTransactionRead.get(), FTransactionInsert.get(), FTransactionWrite.get()})
        t->SetDefaultDatabase(Value);
}

void TbrlSemaforo::FinLectura() {
    FqrySelectWithLock->Close();
    if (FTransactionRead->InTransaction()) FTransactionRead->Commit();
}

// Rolls back whatever is still pending, so a change must be committed before this is called.
void TbrlSemaforo::FinEscritura() {
    FDataSetUsr->Close();
    if (FTransactionWrite->InTransaction()) FTransactionWrite->Rollback();
}

// The parameters take effect when a transaction starts, so a change of mode first ends the open
// one, and its locks with it.
void TbrlSemaforo::ModoLectura(bool AEspera) {
    if (FWaitForRead == AEspera) return;
    FinLectura();
    FTransactionRead->SetTPBMode(tpbDefault);
    FTransactionRead->TRParams() = Lineas(AEspera);
    FWaitForRead = AEspera;
}

void TbrlSemaforo::CreaFila(const std::string& ANombre) {
    try {
        FTransactionInsert->StartTransaction();
        FqryInsert->Close();
        FqryInsert->ParamByName("CLAVE_SEMAF").SetAsString(ANombre);
        FqryInsert->ExecQuery();
        FTransactionInsert->Commit();
    } catch (const db::DatabaseError& e) {
        // A row created meanwhile by another program serves just as well; the error is dropped and
        // Toma selects again.
        if (!EsOtroLaCreo(e)) {
            if (FTransactionInsert->InTransaction()) FTransactionInsert->Rollback();
            throw;
        }
    }
    // After a dropped error the transaction is still open and would get in the way of the next
    // StartTransaction.
    if (FTransactionInsert->InTransaction()) FTransactionInsert->Rollback();
}

// Needs the read transaction started. For a name without a row, the first pass counts 0 rows and
// creates it, and the second can lock it and return true.
bool TbrlSemaforo::Toma(const std::string& ANombre) {
    TbrlDAQuery& q = *FqrySelectWithLock;
    for (int intento = 0; intento < kMaxIntentos; ++intento) {
        try {
            q.Close();
            q.ParamByName("CLAVE_SEMAF").SetAsString(ANombre);
            q.Open();
            int filas = 0;
            // Rows are locked as they are fetched, so the loop reads to the end rather than only
            // opening the query.
            for (; !q.Eof(); q.Next()) ++filas;
            if (filas == 1) return true;
            if (filas == 0) CreaFila(ANombre);
        } catch (const db::DatabaseError& e) {
            if (EsErrorBloqueo(NumeroErrorIBC(e))) return false;
            throw;
        }
    }
    return false;
}

// Takes all the names or none: one that can't be had releases those before it and raises. Locks
// from an earlier call are dropped at the start.
void TbrlSemaforo::GetSemaforos(const std::vector<std::string>& Semaforos) {
    try {
        FinLectura();
        ModoLectura(true);
        FTransactionRead->StartTransaction();
        FSemaforosTomados.clear();
        // Joined before any lock is tried, so the error text shows the whole request: {"a", "b"}
        // gives "A, B".
        for (size_t i = 0; i < Semaforos.size(); ++i)
            FSemaforosTomados += (i ? ", " : "") + Mayusculas(Semaforos[i]);
        for (const std::string& s : Semaforos) {
            const std::string nombre = Mayusculas(s);
            if (!Toma(nombre))
                throw TbrlSemaforoOcupado("No se pudo tomar el semáforo " + nombre + ".\rEspere unos segundos y "
                                          "reintente la operación.\r\rGetSemaforos: [" +
                                          FSemaforosTomados + "], Semáforo ocupado: [" + nombre + "]");
        }
    } catch (...) {
        RelSemaforos();
        throw;
    }
}

// Prefix "Doc" with id 12 becomes the semaphore "@DOC-12".
void TbrlSemaforo::GetSemaforoObjeto(const std::string& Prefijo, int ObjetoId) {
    GetSemaforos({"@" + Prefijo + "-" + std::to_string(ObjetoId)});
}

// On true the read transaction is left open, since it holds the lock until RelSemaforos or the
// next take.
bool TbrlSemaforo::GetSemaforoNoWait(const std::string& Semaforo) {
    FinLectura();
    ModoLectura(false);
    FTransactionRead->StartTransaction();
    try {
        bool tomado = Toma(Mayusculas(Semaforo));
        if (!tomado) FinLectura();
        return tomado;
    } catch (...) {
        FinLectura();
        throw;
    }
}

// Frees row locks only; a user's mark is already committed and needs RelSemaforoUsr.
void TbrlSemaforo::RelSemaforos() {
    FinLectura();
    FinEscritura();
    FSemaforosTomados.clear();
}

// Gives 1 when the mark was made now, 2 when this user already had it, and 0 when it was not
// obtained, with the holder in UsuarioErr if one was read.
int TbrlSemaforo::GetSemaforoUsrNoWait(const std::string& Semaforo, const std::string& Usuario,
                                       std::string& UsuarioErr) {
    FinEscritura();
    FTransactionWrite->StartTransaction();
    const std::string s = Mayusculas(Semaforo), u = Mayusculas(Usuario);
    int resultado = 0;
    TbrlDADataset& ds = *FDataSetUsr;
    try {
        ds.Close();
        ds.ParamByName("CLAVE_SEMAF").SetAsString(s);
        ds.Open();
        UsuarioErr.clear();
        if (!ds.Eof()) {
            std::string titular = ds.FieldByName("USUARIO").AsString();
            if (titular == u) {
                resultado = 2;
            } else {
                UsuarioErr = titular;
                resultado = 0;
            }
            ds.Close();
        } else {
            ds.Insert();
            ds.FieldByName("CLAVE_SEMAF").SetAsString(s);
            ds.FieldByName("USUARIO").SetAsString(u);
            ds.Post();
            // Committing makes the mark visible to other connections and keeps it past the
            // rollback in FinEscritura below.
            FTransactionWrite->Commit();
            resultado = 1;
        }
    } catch (const db::DatabaseError& e) {
        if (!EsOtroLaCreo(e)) {
            ds.Close();
            FinEscritura();
            throw;
        }
        // Another program inserted the same name between the select and the post, so it counts as
        // taken although no holder was read.
        resultado = 0;
    } catch (const std::exception&) {
        FinEscritura();
        resultado = 0;
    }
    FinEscritura();
    return resultado;
}

bool TbrlSemaforo::SemaforoUsrTomado(const std::string& Semaforo) {
    FinEscritura();
    FTransactionWrite->StartTransaction();
    bool existe = false;
    try {
        FDataSetUsr->ParamByName("CLAVE_SEMAF").SetAsString(Mayusculas(Semaforo));
        FDataSetUsr->Open();
        existe = !FDataSetUsr->Eof();
    } catch (...) {
        FinEscritura();
        throw;
    }
    // Nothing was written, so ending with a rollback loses nothing.
    FinEscritura();
    return existe;
}

// Failures are not passed on to the caller, and a mark that doesn't exist is no error.
void TbrlSemaforo::RelSemaforoUsr(const std::string& Semaforo) {
    TbrlDADataset& ds = *FDataSetUsr;
    try {
        FTransactionWrite->StartTransaction();
        ds.Close();
        ds.ParamByName("CLAVE_SEMAF").SetAsString(Mayusculas(Semaforo));
        ds.Open();
        if (!ds.Eof()) ds.Delete();
        if (FTransactionWrite->InTransaction()) FTransactionWrite->Commit();
        FSemaforosTomados.clear();
    } catch (const db::Error&) {
    } catch (const std::exception&) {
        try {
            ds.Close();
        } catch (const std::exception&) {
        }
    }
    // After the commit this just closes the dataset; after a failure it also undoes the pending
    // delete.
    try {
        FinEscritura();
    } catch (const std::exception&) {
    }
}

}  // namespace brl
