#pragma once
// What the apps server's persistors share: the transaction they work in (their own,
// on a connection of the process pool, or the caller's) and the mapping of database
// failures to the server's answers.
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

#include "appsserver/config/PoolConexionesBrl.h"
#include "common/DADatabaseBrl.h"

namespace brl {

class TbrlTransaccionPersistor {
public:
    // Own connection from the process pool (its failure raises "No fue posible
    // conectarse a la base de datos.") and own transaction: read committed,
    // "read_committed", "rec_version", "nowait", as the routes' transactions.
    explicit TbrlTransaccionPersistor(const TBrlDatosConexionBD& ADatosConexion);
    // The caller's transaction and its connection; never committed, rolled back or freed here.
    explicit TbrlTransaccionPersistor(TbrlDATransaction& ATransaction);
    // Rolls back an active own transaction, frees it and gives the connection back.
    ~TbrlTransaccionPersistor();
    TbrlTransaccionPersistor(const TbrlTransaccionPersistor&) = delete;
    TbrlTransaccionPersistor& operator=(const TbrlTransaccionPersistor&) = delete;

    TbrlDATransaction& Transaction() { return *FTransaction; }
    TbrlDADatabase* Database() const { return FTransaction->GetDefaultDatabase(); }
    // True when the transaction belongs to the caller.
    bool TransConfigurada() const { return FTransConfigurada; }

    // Starts the transaction when it is not active.
    void Inicia();
    // Rolls the own transaction back when it is active (never the caller's).
    void Cancela() noexcept;
    // Commits the own transaction when it is active (never the caller's).
    void Confirma();

private:
    bool FTransConfigurada = false;
    TbrlConexionPool FConnection;
    std::unique_ptr<TbrlDATransaction> FTransPropia;
    TbrlDATransaction* FTransaction = nullptr;
};

// A new transaction with the options of the apps server's requests.
std::unique_ptr<TbrlDATransaction> CreaTransaccionApps();

// Rethrows a persistor's failure as the server answers it: a database error gives
// TbrlException 440 "Problema de compatibilidad en el servidor." for the schema
// errors and otherwise 441 "Ocurrió un problema en el servidor." with the database's
// text as its reference and the database error nested; every other failure passes
// unchanged.
[[noreturn]] void LanzaErrorPersistor(std::exception_ptr AError, const std::string& AClase,
                                      const std::string& AOperacion);

// Runs AOperacion inside the frame of a persistor operation: the own transaction is
// restarted, committed at the end when AEscribe (rolled back otherwise); any failure
// rolls it back and goes through LanzaErrorPersistor.
template <class F>
auto EjecutaEnTransaccion(TbrlTransaccionPersistor& T, bool AEscribe, const char* AClase, const char* AOperacion,
                          F&& AOperacionFn) -> decltype(AOperacionFn()) {
    try {
        T.Cancela();
        T.Inicia();
        if constexpr (std::is_void_v<decltype(AOperacionFn())>) {
            AOperacionFn();
            AEscribe ? T.Confirma() : T.Cancela();
        } else {
            auto r = AOperacionFn();
            AEscribe ? T.Confirma() : T.Cancela();
            return r;
        }
    } catch (...) {
        T.Cancela();
        LanzaErrorPersistor(std::current_exception(), AClase, AOperacion);
    }
}

}  // namespace brl
