/*
 * Claims an identification by inserting its row and letting the database's unique key decide, with
 * no query beforehand that another transaction could overtake. The constructor sets the two SQL
 * texts; Toma binds them to the transaction, inserts, and then clears old rows. Nothing is
 * committed here, so the claim stands or falls with the caller's transaction.
 */
#include "appsserver/attendance/TomaIdentificacionLectorBrl.h"

#include <stdexcept>

#include "appsserver/attendance/AccesoDatosAsistenciaBrl.h"
#include "common/DADatasetBrl.h"
#include "platform/db/Error.h"

namespace brl {

namespace {

constexpr int kErrorIndiceUnico = 335544349;
constexpr int kErrorLlaveUnica = 335544665;
constexpr int kErrorTablaDesconocida = 335544580;

// A key violation, a lock and an update conflict count alike: another transaction got to the row
// first. Toma applies this to the insert and to the cleanup.
bool OtraLaTiene(const db::DatabaseError& e) {
    return EsErrorBloqueo(NumeroErrorIBC(e)) || e.HasCode(kErrorLlaveUnica) || e.HasCode(kErrorIndiceUnico) ||
           e.HasCode(kErrorBloqueoNoWait) || e.HasCode(kErrorUpdateConflict);
}

}  // namespace

TbrlTomaIdentificacionLector::TbrlTomaIdentificacionLector(TbrlDATransaction* aTransaccion)
    : FTransaccion(aTransaccion), FInserta(std::make_unique<TbrlDAQuery>()), FOlvida(std::make_unique<TbrlDAQuery>()) {
    asistencia::AsignaSQL(*FInserta, {"INSERT INTO IDENTIFICACIONES_TOMADAS ",
                                      "(LECTOR, IDENTIFICACION, NUMERO_REGISTRO, FECHA_TOMA) ",
                                      "VALUES (:LECTOR, :IDENTIFICACION, :NUMERO_REGISTRO, CURRENT_TIMESTAMP)"});
    asistencia::AsignaSQL(*FOlvida, {"DELETE FROM IDENTIFICACIONES_TOMADAS ",
                                     "WHERE FECHA_TOMA < DATEADD(-1 DAY TO CURRENT_TIMESTAMP)"});
}

TbrlTomaIdentificacionLector::~TbrlTomaIdentificacionLector() = default;

bool TbrlTomaIdentificacionLector::Toma(const std::string& aLector, const std::string& aIdentificacion, int aNumero) {
    asistencia::RequiereTransaccion(FTransaccion, "TbrlTomaIdentificacionLector");
    asistencia::VinculaQueries(FTransaccion, {FInserta.get(), FOlvida.get()});
    try {
        FInserta->ParamByName("LECTOR").SetAsString(aLector);
        FInserta->ParamByName("IDENTIFICACION").SetAsString(aIdentificacion);
        FInserta->ParamByName("NUMERO_REGISTRO").SetAsInteger(aNumero);
        FInserta->ExecQuery();
    } catch (const db::DatabaseError& e) {
        // Closed before the error is sorted out, so each way out of this block leaves the query
        // closed.
        FInserta->Close();
        if (OtraLaTiene(e)) return false;
        if (e.HasCode(kErrorTablaDesconocida)) throw std::runtime_error(MensajeSinTabla);
        throw;
    }
    FInserta->Close();
    // Rows another claim is removing stay for it.
    try {
        // Runs only after a successful insert. A claim made on Tuesday at 10:00 removes rows from
        // before Monday at 10:00, so the new row stays.
        FOlvida->ExecQuery();
    } catch (const db::DatabaseError& e) {
        if (!OtraLaTiene(e)) throw;
    }
    FOlvida->Close();
    return true;
}

}  // namespace brl
