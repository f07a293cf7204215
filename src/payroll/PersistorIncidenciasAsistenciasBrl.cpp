/*
 * Turns rows of INCIDENCIAS_ASISTENCIAS into a list of incidence objects. Both public queries end
 * in Lee, which sets the common parameters, walks the rows and hands over the list; the query by
 * type only adds its own parameter first. SetTransaction must be called before either, and the two
 * query objects are reused from call to call.
 */
#include "payroll/PersistorIncidenciasAsistenciasBrl.h"

#include <stdexcept>

#include "payroll/AccesoDatosNoBrl.h"

namespace brl {

TbrlPersistorIncidenciasAsistencia::TbrlPersistorIncidenciasAsistencia()
    : FQryConsultaIncidencias(std::make_unique<TbrlDAQuery>()),
      FQryConsultaIncidenciasTipo(std::make_unique<TbrlDAQuery>()) {
    AsignaSQL(*FQryConsultaIncidencias,
              {"SELECT * FROM INCIDENCIAS_ASISTENCIAS", "WHERE EMPLEADO_ID = :EMPLEADO_ID",
               "AND FECHA BETWEEN :FECHA_INI AND :FECHA_FIN", "ORDER BY FECHA ASC"});
    AsignaSQL(*FQryConsultaIncidenciasTipo,
              {"SELECT * FROM INCIDENCIAS_ASISTENCIAS", "WHERE EMPLEADO_ID = :EMPLEADO_ID",
               "AND FECHA BETWEEN :FECHA_INI AND :FECHA_FIN", "AND TIPO = :TIPO", "ORDER BY FECHA ASC"});
}

// Defined here because unique_ptr needs the complete TbrlDAQuery type to destroy the queries.
TbrlPersistorIncidenciasAsistencia::~TbrlPersistorIncidenciasAsistencia() = default;

// Closes each query before moving it to another transaction, so no cursor stays open on the old
// one. A null argument unbinds the queries, and later reads then raise an error.
void TbrlPersistorIncidenciasAsistencia::SetTransaction(TbrlDATransaction* aTransaction) {
    FTransaccion = aTransaction;
    for (TbrlDAQuery* q : {FQryConsultaIncidencias.get(), FQryConsultaIncidenciasTipo.get()}) {
        q->Close();
        q->SetTransaction(aTransaction);
        q->SetDatabase(aTransaction ? aTransaction->DefaultDatabase() : nullptr);
    }
}

// Works for either query, as both name these three parameters and return the same columns. An
// inverted date range matches no row and gives an empty list.
std::unique_ptr<TbrlIncidenciasAsistencia> TbrlPersistorIncidenciasAsistencia::Lee(TbrlDAQuery& q, int aEmpleadoId,
                                                                                   TDateTime aFechaIni,
                                                                                   TDateTime aFechaFin) {
    if (!FTransaccion || !FTransaccion->DefaultDatabase())
        throw std::runtime_error("Base de datos no asignada en TbrlPersistorIncidenciasAsistencia.");
    // A transaction started here stays open after the read; ending it is left to whoever owns the
    // transaction.
    if (!FTransaccion->InTransaction()) FTransaccion->StartTransaction();
    auto lista = std::make_unique<TbrlIncidenciasAsistencia>();
    // Closing first also clears a cursor left open by an earlier read that failed halfway.
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
    q.ParamByName("FECHA_INI").SetAsDate(aFechaIni);
    q.ParamByName("FECHA_FIN").SetAsDate(aFechaFin);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        auto inc = std::make_unique<TbrlIncidenciaAsistencia>(
            LeeEntero(q, "EMPLEADO_ID"), LeeTexto(q, "TIPO"), LeeFecha(q, "FECHA"), LeeTexto(q, "TIPO_PERMISO"),
            LeeTexto(q, "HORAS_EXT"), LeeTexto(q, "HORAS_FALTAS"));
        inc->SetEstatusHorasExtras(LeeTexto(q, "ESTATUS_HORAS_EXTRAS"));
        inc->SetEsCapturaManual(LeeLogico(q, "ES_CAPTURA_MANUAL"));
        // The list takes ownership of the incidence, so inc must not be used after this line.
        lista->AgregaIncidencia(std::move(inc));
    }
    q.Close();
    return lista;
}

std::unique_ptr<TbrlIncidenciasAsistencia> TbrlPersistorIncidenciasAsistencia::ConsultaIncidencias(
    int aEmpleadoId, TDateTime aFechaIni, TDateTime aFechaFin) {
    return Lee(*FQryConsultaIncidencias, aEmpleadoId, aFechaIni, aFechaFin);
}

std::unique_ptr<TbrlIncidenciasAsistencia> TbrlPersistorIncidenciasAsistencia::ConsultaIncidenciasTipo(
    int aEmpleadoId, TDateTime aFechaIni, TDateTime aFechaFin, TTipoIncidAsistencia aTipoIncidencia) {
    FQryConsultaIncidenciasTipo->Close();
    // TIPO has to be set before Lee, which fills only the parameters shared by both queries and
    // then opens.
    FQryConsultaIncidenciasTipo->ParamByName("TIPO").SetAsString(LetraTipoIncidAsistencia(aTipoIncidencia));
    return Lee(*FQryConsultaIncidenciasTipo, aEmpleadoId, aFechaIni, aFechaFin);
}

}  // namespace brl
