/*
 * Reads attendance data from the database: registrations, non-working days, disabilities,
 * incidences and vacations. Each reader prepares its SQL in the constructor, and SetTransaction
 * must bind its queries before the first look-up. A look-up then closes its query, sets the
 * parameters, executes, takes what it needs from the rows and closes again. Because the queries
 * are members reused from call to call, one reader serves one look-up at a time. Yes-or-no
 * questions go through HayFila; the others build objects that the caller owns.
 */
#include "appsserver/attendance/LectoresAsistenciaBrl.h"

#include "appsserver/attendance/AccesoDatosAsistenciaBrl.h"
#include "appsserver/attendance/HorasAsistenciaBrl.h"

namespace brl {

using asistencia::AsignaSQL;
using asistencia::VinculaQueries;

namespace {

// True when the query gives a row.
bool HayFila(TbrlDAQuery& q) {
    // Expects a closed query with its parameters set, and leaves it closed. The answer is taken
    // before Close, while the cursor still tells whether there was a row.
    q.ExecQuery();
    bool hay = !q.Eof();
    q.Close();
    return hay;
}

}  // namespace

// ---- registrations ----------------------------------------------------------

TbrlLectorRegistrosAsistencia::TbrlLectorRegistrosAsistencia()
    : FQryRegistrosAsistencia(std::make_unique<TbrlDAQuery>()),
      FQryRegistroAsistenciaAnt(std::make_unique<TbrlDAQuery>()),
      FQryRegistroAsistenciaTipoAnt(std::make_unique<TbrlDAQuery>()) {
    // BETWEEN includes both ends, and the newest registration comes first.
    AsignaSQL(*FQryRegistrosAsistencia,
              {"SELECT * ", "FROM REGISTROS_ASISTENCIA ",
               "WHERE FECHA_HORA_REGISTRO BETWEEN :FECHA_INI AND :FECHA_FIN AND EMPLEADO_ID = :EMPLEADO_ID ",
               "ORDER BY FECHA_HORA_REGISTRO DESC"});
    // Descending order with FIRST 1 gives the latest registration before :FECHA; the strict <
    // leaves out one at exactly that moment.
    AsignaSQL(*FQryRegistroAsistenciaAnt,
              {"SELECT FIRST 1 * ", "FROM REGISTROS_ASISTENCIA ",
               "WHERE FECHA_HORA_REGISTRO < :FECHA AND EMPLEADO_ID = :EMPLEADO_ID ",
               "ORDER BY FECHA_HORA_REGISTRO DESC "});
    // The same search narrowed to one TIPO, so a later registration of another type does not hide
    // the one sought.
    AsignaSQL(*FQryRegistroAsistenciaTipoAnt,
              {"SELECT FIRST 1 * ", "FROM REGISTROS_ASISTENCIA ",
               "WHERE FECHA_HORA_REGISTRO < :FECHA AND EMPLEADO_ID = :EMPLEADO_ID AND TIPO = :TIPO ",
               "ORDER BY FECHA_HORA_REGISTRO DESC "});
}

TbrlLectorRegistrosAsistencia::~TbrlLectorRegistrosAsistencia() = default;

void TbrlLectorRegistrosAsistencia::SetTransaction(TbrlDATransaction* aTransaction) {
    // Kept besides binding the queries, because RegistroDeFila hands it to each employee it loads.
    FTransaction = aTransaction;
    VinculaQueries(aTransaction,
                   {FQryRegistrosAsistencia.get(), FQryRegistroAsistenciaAnt.get(), FQryRegistroAsistenciaTipoAnt.get()});
}

// Turns the current row into a registration without moving the cursor; the caller advances and
// closes. It needs the transaction set, since the employee is loaded through it.
std::unique_ptr<TbrlRegistroAsistencia> TbrlLectorRegistrosAsistencia::RegistroDeFila(TbrlDAQuery& q) {
    auto r = std::make_unique<TbrlRegistroAsistencia>();
    r->SetId(q.FieldByName("REGISTRO_ASISTENCIA_ID").AsInteger());
    r->SetFechaHoraRegistro(q.FieldByName("FECHA_HORA_REGISTRO").AsDateTime());
    r->SetTipoRegistro(StrToTipoRegistro(q.FieldByName("TIPO").AsString()));
    const db::Field& incid = q.FieldByName("INCIDENCIA_ASISTENCIA_ID");
    // A registration without an incidence has NULL here, and -1 stands for that in the object.
    r->SetIncidenciaAsistenciaId(incid.IsNull() ? -1 : incid.AsInteger());
    auto empleado = std::make_unique<TbrlEmpleado>();
    empleado->SetTransaction(FTransaction);
    // One load per row, even when all rows belong to the same employee: 60 registrations mean 60
    // loads, which counts when asking for long periods.
    empleado->LoadFromId(q.FieldByName("EMPLEADO_ID").AsInteger());
    r->SetEmpleado(std::move(empleado));
    return r;
}

ArrayRegistroAsistencia TbrlLectorRegistrosAsistencia::GetRegistrosAsistencia(TDateTime aFechaInicio,
                                                                              TDateTime aFechaFinal,
                                                                              int aEmpleadoId) {
    TbrlDAQuery& q = *FQryRegistrosAsistencia;
    // An exception while a row is converted skips the Close at the end, so a cursor may remain
    // from an earlier call; it is closed before new parameters are set.
    q.Close();
    // The limits are what InicioDia and FinDia make of the two arguments, not the arguments as
    // given.
    q.ParamByName("FECHA_INI").SetAsDateTime(asistencia::InicioDia(aFechaInicio));
    q.ParamByName("FECHA_FIN").SetAsDateTime(asistencia::FinDia(aFechaFinal));
    q.ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
    q.ExecQuery();
    ArrayRegistroAsistencia registros;
    // Each row is converted before Next, as RegistroDeFila reads whatever row the cursor stands
    // on. No rows give an empty list.
    for (; !q.Eof(); q.Next()) registros.push_back(RegistroDeFila(q));
    q.Close();
    return registros;
}

// Looks for the latest registration before InicioDia(aFecha), not before aFecha itself. When there
// is none it returns aFecha unchanged, so no separate signal tells the caller that nothing was
// found.
TDateTime TbrlLectorRegistrosAsistencia::GetFechaRegistroAsistenciaAnterior(TDateTime aFecha, int aEmpleadoId) {
    TbrlDAQuery& q = *FQryRegistroAsistenciaAnt;
    q.Close();
    q.ParamByName("FECHA").SetAsDateTime(asistencia::InicioDia(aFecha));
    q.ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
    q.ExecQuery();
    // The value is taken out before Close, because the field belongs to the open row.
    TDateTime resultado = q.Eof() ? aFecha : q.FieldByName("FECHA_HORA_REGISTRO").AsDateTime();
    q.Close();
    return resultado;
}

// Gives null when the employee has no earlier registration of that type, so the caller must test
// the result. The limit is InicioDia(aFecha), as in GetFechaRegistroAsistenciaAnterior.
std::unique_ptr<TbrlRegistroAsistencia> TbrlLectorRegistrosAsistencia::GetUltimoRegistro(TDateTime aFecha,
                                                                                         int aEmpleadoId,
                                                                                         TTipoRegistro aTipoRegistro) {
    TbrlDAQuery& q = *FQryRegistroAsistenciaTipoAnt;
    q.Close();
    q.ParamByName("FECHA").SetAsDateTime(asistencia::InicioDia(aFecha));
    q.ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
    // The type is compared as its stored text; RegistroDeFila makes the opposite conversion with
    // StrToTipoRegistro.
    q.ParamByName("TIPO").SetAsString(TipoRegistroToStr(aTipoRegistro));
    q.ExecQuery();
    std::unique_ptr<TbrlRegistroAsistencia> r;
    if (!q.Eof()) r = RegistroDeFila(q);
    q.Close();
    return r;
}

// ---- non-working days ---------------------------------------------------------

TbrlLectorDiasInhabiles::TbrlLectorDiasInhabiles() : FQryDiasInhabiles(std::make_unique<TbrlDAQuery>()) {
    AsignaSQL(*FQryDiasInhabiles, {"SELECT * ", "FROM DIAS_INHABILES ", "WHERE FECHA = :FECHA ", "ORDER BY FECHA ASC "});
}

TbrlLectorDiasInhabiles::~TbrlLectorDiasInhabiles() = default;

void TbrlLectorDiasInhabiles::SetTransaction(TbrlDATransaction* aTransaction) {
    FTransaction = aTransaction;
    VinculaQueries(aTransaction, {FQryDiasInhabiles.get()});
}

bool TbrlLectorDiasInhabiles::EsDiaInhabil(TDateTime aFecha) {
    FQryDiasInhabiles->Close();
    // Only the day is compared: the SQL asks for equality, and a time of day left in the parameter
    // could miss the row.
    FQryDiasInhabiles->ParamByName("FECHA").SetAsDate(aFecha.DatePart());
    return HayFila(*FQryDiasInhabiles);
}

// ---- disabilities -------------------------------------------------------------

TbrlLectorIncapacidadesEmpleado::TbrlLectorIncapacidadesEmpleado()
    : FQryIncapacidades(std::make_unique<TbrlDAQuery>()) {
    // DIAS counts the first day, hence the - 1: a disability from the 10th with DIAS 3 covers the
    // 10th, 11th and 12th, and with DIAS 1 only the 10th. With DIAS 0 the end falls before the
    // start and no day matches. The cast gives the parameter a DATE type to compare with.
    AsignaSQL(*FQryIncapacidades,
              {"SELECT * ", "FROM INCAPACIDADES ", "WHERE EMPLEADO_ID = :EMPLEADO_ID AND ",
               "CAST(:FECHA_BUSQ AS DATE) BETWEEN \"FECHA\" AND DATEADD(DIAS - 1 DAY TO \"FECHA\") "});
}

TbrlLectorIncapacidadesEmpleado::~TbrlLectorIncapacidadesEmpleado() = default;

void TbrlLectorIncapacidadesEmpleado::SetTransaction(TbrlDATransaction* aTransaction) {
    FTransaction = aTransaction;
    VinculaQueries(aTransaction, {FQryIncapacidades.get()});
}

// True as soon as one disability of the employee covers the day; overlapping ones make no
// difference.
bool TbrlLectorIncapacidadesEmpleado::EsIncapacidadesEmpleado(TDateTime aFecha, int aEmpleadoId) {
    FQryIncapacidades->Close();
    FQryIncapacidades->ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
    FQryIncapacidades->ParamByName("FECHA_BUSQ").SetAsDate(aFecha.DatePart());
    return HayFila(*FQryIncapacidades);
}

// ---- incidences ---------------------------------------------------------------

TbrlLectorIncidenciasAsistencia::TbrlLectorIncidenciasAsistencia()
    : FQryIncidAsistencia(std::make_unique<TbrlDAQuery>()) {
    // Both ends of the period are included, and the incidences come oldest first, the reverse of
    // the registrations.
    AsignaSQL(*FQryIncidAsistencia, {"SELECT * FROM INCIDENCIAS_ASISTENCIAS ", "WHERE EMPLEADO_ID = :EMPLEADO_ID AND ",
                                     "FECHA BETWEEN :FECHA_INI AND :FECHA_FIN", "ORDER BY FECHA ASC"});
}

TbrlLectorIncidenciasAsistencia::~TbrlLectorIncidenciasAsistencia() = default;

void TbrlLectorIncidenciasAsistencia::SetTransaction(TbrlDATransaction* aTransaction) {
    FTransaction = aTransaction;
    VinculaQueries(aTransaction, {FQryIncidAsistencia.get()});
}

// The result is never null: a period without incidences gives an empty list.
std::unique_ptr<TbrlIncidenciasAsistencia> TbrlLectorIncidenciasAsistencia::GetIncidenciasAsistenciaPeriodo(
    TDateTime aFechaInicio, TDateTime aFechaFinal, int aEmpleadoId) {
    TbrlDAQuery& q = *FQryIncidAsistencia;
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
    // Both limits lose their time of day, so the first and the last day count whole whatever hour
    // the caller passes.
    q.ParamByName("FECHA_INI").SetAsDate(aFechaInicio.DatePart());
    q.ParamByName("FECHA_FIN").SetAsDate(aFechaFinal.DatePart());
    q.ExecQuery();
    auto lista = std::make_unique<TbrlIncidenciasAsistencia>();
    for (; !q.Eof(); q.Next()) {
        auto i = std::make_unique<TbrlIncidenciaAsistencia>(
            q.FieldByName("EMPLEADO_ID").AsInteger(), q.FieldByName("TIPO").AsString(),
            q.FieldByName("FECHA").AsDateTime(), q.FieldByName("TIPO_PERMISO").AsString(),
            q.FieldByName("HORAS_EXT").AsString(), q.FieldByName("HORAS_FALTAS").AsString());
        // The constructor receives the employee, type, date, permission and hours; the id, the
        // overtime status and the manual capture mark are set afterwards and must be in place
        // before the list takes the object.
        i->SetId(q.FieldByName("INCIDENCIA_ASISTENCIA_ID").AsInteger());
        i->SetEstatusHorasExtras(q.FieldByName("ESTATUS_HORAS_EXTRAS").AsString());
        i->SetEsCapturaManual(q.FieldByName("ES_CAPTURA_MANUAL").AsBoolean());
        // Ownership passes to the list, so i must not be used after this.
        lista->AgregaIncidencia(std::move(i));
    }
    q.Close();
    return lista;
}

// ---- vacations ----------------------------------------------------------------

TrblLectorVacacionesEmpleado::TrblLectorVacacionesEmpleado() : FQryVacaciones(std::make_unique<TbrlDAQuery>()) {
    // The same day count as for disabilities, from FECHA_INICIAL. DATEADD works on the calendar,
    // so 5 days from the 28th of a 30-day month cover the 28th, 29th, 30th, 1st and 2nd.
    AsignaSQL(*FQryVacaciones,
              {"SELECT * ", "FROM VACACIONES ", "WHERE EMPLEADO_ID = :EMPLEADO_ID AND ",
               "CAST(:FECHA_BUSQ AS DATE) BETWEEN FECHA_INICIAL AND DATEADD(DIAS - 1 DAY TO FECHA_INICIAL) "});
}

TrblLectorVacacionesEmpleado::~TrblLectorVacacionesEmpleado() = default;

void TrblLectorVacacionesEmpleado::SetTransaction(TbrlDATransaction* aTransaction) {
    FTransaction = aTransaction;
    VinculaQueries(aTransaction, {FQryVacaciones.get()});
}

// Answers for one day only; a caller that wants a period asks day by day, each time with a new
// execution of the query.
bool TrblLectorVacacionesEmpleado::EsDiaVacacionesEmpleado(TDateTime aFecha, int aEmpleadoId) {
    FQryVacaciones->Close();
    FQryVacaciones->ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
    // The time of day is dropped so that the last day of the vacation still matches at any hour.
    FQryVacaciones->ParamByName("FECHA_BUSQ").SetAsDate(aFecha.DatePart());
    return HayFila(*FQryVacaciones);
}

}  // namespace brl
