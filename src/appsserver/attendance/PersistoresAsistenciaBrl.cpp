/*
 * Writes attendance registrations and incidences with queries whose SQL is set once in the
 * constructors and which are reused by later calls. SetTransaction has to come before the first
 * write, because it binds the queries and the id procedure to the transaction. A new registration
 * is checked against the employee's shift, given an id and inserted; an update works out the shift
 * time again. An incidence either adds its hours to a row already stored or goes in as a new one.
 * No method here commits or rolls back, so the writes stand or fall with the caller's transaction.
 */
#include "appsserver/attendance/PersistoresAsistenciaBrl.h"

#include <stdexcept>

#include "appsserver/attendance/AccesoDatosAsistenciaBrl.h"
#include "appsserver/attendance/HorasAsistenciaBrl.h"
#include "appsserver/attendance/RegistroAsistenciaBrl.h"
#include "common/DAStoredProcBrl.h"

namespace brl {

using asistencia::AsignaSQL;

namespace {

// Firebird: an exception raised by a trigger or procedure.
constexpr int kErrorExcepcionUsuario = 335544517;

// An empty text becomes NULL, so a column that does not apply holds no value instead of a blank
// one. Inserta relies on this when it passes an empty string for such columns.
void AsignaTextoONulo(TbrlDAParam& p, const std::string& v) {
    if (v.empty())
        p.SetNull(db::DataType::String);
    else
        p.SetAsString(v);
}

}  // namespace

std::string SumaDuraciones(const std::string& aPrimera, const std::string& aSegunda) {
    // Hours are the first two characters and minutes the next two; the total is taken in minutes
    // so that the carry comes out right. With "0850" and "0125" this gives 9 hours and 75 minutes,
    // 9 * 60 + 75 = 615, which is 10 hours 15 minutes.
    int horas = asistencia::ParteDuracion(aPrimera, 0, 2) + asistencia::ParteDuracion(aSegunda, 0, 2);
    int minutos = asistencia::ParteDuracion(aPrimera, 2, 2) + asistencia::ParteDuracion(aSegunda, 2, 2);
    return MinutosADuracion(horas * 60 + minutos);
}

// ---- registrations ----------------------------------------------------------

TbrlPersistorRegistroAsistencia::TbrlPersistorRegistroAsistencia()
    : FQryInsertaRegAsistencia(std::make_unique<TbrlDAQuery>()),
      FQryActualizaRegAsistencia(std::make_unique<TbrlDAQuery>()),
      FStoredProcedure(std::make_unique<TbrlDAStoredProc>()) {
    AsignaSQL(*FQryInsertaRegAsistencia,
              {"INSERT INTO REGISTROS_ASISTENCIA ",
               "(REGISTRO_ASISTENCIA_ID, EMPLEADO_ID, TIPO, FECHA_HORA_REGISTRO, HORA_TURNO, INCIDENCIA_ASISTENCIA_ID) ",
               "VALUES (:REGISTRO_ASISTENCIA_ID, :EMPLEADO_ID, :TIPO, :FECHA_HORA_REGISTRO, :HORA_TURNO, ",
               ":INCIDENCIA_ASISTENCIA_ID) "});
    AsignaSQL(*FQryActualizaRegAsistencia,
              {"UPDATE REGISTROS_ASISTENCIA ",
               "SET EMPLEADO_ID = :EMPLEADO_ID, TIPO = :TIPO, FECHA_HORA_REGISTRO = :FECHA_HORA_REGISTRO, ",
               "HORA_TURNO = :HORA_TURNO, INCIDENCIA_ASISTENCIA_ID = :INCIDENCIA_ASISTENCIA_ID ",
               "WHERE REGISTRO_ASISTENCIA_ID = :REGISTRO_ASISTENCIA_ID "});
    FStoredProcedure->SetStoredProcName("GEN_CATALOGO_ID");
}

TbrlPersistorRegistroAsistencia::~TbrlPersistorRegistroAsistencia() = default;

void TbrlPersistorRegistroAsistencia::SetTransaction(TbrlDATransaction* aTransaction) {
    FTransaction = aTransaction;
    // A query added to this class has to join this list too, or it is not bound to the
    // transaction.
    asistencia::VinculaQueries(aTransaction, {FQryInsertaRegAsistencia.get(), FQryActualizaRegAsistencia.get()});
    asistencia::VinculaProc(aTransaction, *FStoredProcedure);
}

namespace {

// Sets the parameters that the insert and the update have in common; each caller sets
// REGISTRO_ASISTENCIA_ID itself. The employee is dereferenced without a test, so callers go
// through EmpleadoDe first.
void AsignaValoresRegistro(TbrlDAQuery& q, const TbrlRegistroAsistencia& r, const TbrlTurnoDet& dia) {
    q.ParamByName("EMPLEADO_ID").SetAsInteger(r.Empleado()->EmpleadoId());
    q.ParamByName("TIPO").SetAsString(TipoRegistroToStr(r.TipoRegistro()));
    q.ParamByName("FECHA_HORA_REGISTRO").SetAsDateTime(r.FechaHoraRegistro());
    // Derived from the shift at each write, so updating a record whose kind or moment has changed
    // also replaces the stored shift time.
    q.ParamByName("HORA_TURNO").SetAsTime(HoraTurnoDeTipo(dia, r.TipoRegistro()));
    // The -1 of a record without an incidence, and 0 as well, are stored as NULL rather than as a
    // reference to a row.
    if (r.IncidenciaAsistenciaId() > 0)
        q.ParamByName("INCIDENCIA_ASISTENCIA_ID").SetAsInteger(r.IncidenciaAsistenciaId());
    else
        q.ParamByName("INCIDENCIA_ASISTENCIA_ID").SetNull(db::DataType::Integer);
}

TbrlEmpleado& EmpleadoDe(const TbrlRegistroAsistencia& r) {
    if (!r.Empleado()) throw std::runtime_error("Error en TbrlPersistorRegistroAsistencia: registro sin empleado.");
    return *r.Empleado();
}

}  // namespace

bool TbrlPersistorRegistroAsistencia::GuardaRegistroAsistencia(TbrlRegistroAsistencia& aRegistroAsistencia) {
    TbrlEmpleado& empleado = EmpleadoDe(aRegistroAsistencia);
    if (empleado.TurnoId() <= 0)
        throw std::runtime_error("El turno del empleado " + empleado.NombreCompleto() + " no ha sido indicado.");
    // The checks come before NuevoId, so a refused record keeps its Id and uses up none from the
    // procedure.
    const TbrlTurnoDet& dia = ConfigDiaObligatoria(empleado, aRegistroAsistencia.FechaHoraRegistro());
    aRegistroAsistencia.SetId(asistencia::NuevoId(*FStoredProcedure));
    // A new registration starts without a link, whatever the record carried, so the insert writes
    // NULL. A link is stored later through ActualizaRegistroAsistencia.
    aRegistroAsistencia.SetIncidenciaAsistenciaId(-1);
    TbrlDAQuery& q = *FQryInsertaRegAsistencia;
    q.Close();
    q.ParamByName("REGISTRO_ASISTENCIA_ID").SetAsInteger(aRegistroAsistencia.Id());
    AsignaValoresRegistro(q, aRegistroAsistencia, dia);
    q.ExecQuery();
    return true;
}

// Finds the row by the record's Id, so the record must have been stored or read before. Problems
// leave as exceptions; true is the only value returned.
bool TbrlPersistorRegistroAsistencia::ActualizaRegistroAsistencia(TbrlRegistroAsistencia& aRegistroAsistencia) {
    const TbrlTurnoDet& dia = ConfigDiaObligatoria(EmpleadoDe(aRegistroAsistencia), aRegistroAsistencia.FechaHoraRegistro());
    TbrlDAQuery& q = *FQryActualizaRegAsistencia;
    q.Close();
    AsignaValoresRegistro(q, aRegistroAsistencia, dia);
    q.ParamByName("REGISTRO_ASISTENCIA_ID").SetAsInteger(aRegistroAsistencia.Id());
    q.ExecQuery();
    return true;
}

// ---- incidences ---------------------------------------------------------------

namespace asistencia {

TbrlPersistorIncidenciasAsistencia::TbrlPersistorIncidenciasAsistencia()
    : FQryInsertaIncidAsistencia(std::make_unique<TbrlDAQuery>()),
      FQryActualizaIncidAsistencia(std::make_unique<TbrlDAQuery>()),
      FQryGetInciAsistencia(std::make_unique<TbrlDAQuery>()),
      FStoredProcedure(std::make_unique<TbrlDAStoredProc>()) {
    AsignaSQL(*FQryInsertaIncidAsistencia,
              {"INSERT INTO INCIDENCIAS_ASISTENCIAS ",
               "(INCIDENCIA_ASISTENCIA_ID, EMPLEADO_ID, TIPO, FECHA, TIPO_PERMISO, HORAS_EXT, ESTATUS_HORAS_EXTRAS, ",
               "HORAS_FALTAS, ES_CAPTURA_MANUAL) ",
               "VALUES (:INCIDENCIA_ASISTENCIA_ID, :EMPLEADO_ID, :TIPO, :FECHA, :TIPO_PERMISO, :HORAS_EXT, ",
               ":ESTATUS_HORAS_EXTRAS, :HORAS_FALTAS, :ES_CAPTURA_MANUAL) "});
    AsignaSQL(*FQryGetInciAsistencia, {"SELECT * ", "FROM INCIDENCIAS_ASISTENCIAS ", "WHERE EMPLEADO_ID = :EMPLEADO_ID ",
                                       "AND TIPO = :TIPO ", "AND FECHA = :FECHA "});
    AsignaSQL(*FQryActualizaIncidAsistencia, {"UPDATE INCIDENCIAS_ASISTENCIAS ",
                                              "SET HORAS_EXT = :HORAS_EXT, HORAS_FALTAS = :HORAS_FALTAS ",
                                              "WHERE INCIDENCIA_ASISTENCIA_ID = :INCIDENCIA_ASISTENCIA_ID "});
    FStoredProcedure->SetStoredProcName("GEN_DOCTO_ID");
}

TbrlPersistorIncidenciasAsistencia::~TbrlPersistorIncidenciasAsistencia() = default;

void TbrlPersistorIncidenciasAsistencia::SetTransaction(TbrlDATransaction* aTransaction) {
    FTransaction = aTransaction;
    VinculaQueries(aTransaction,
                   {FQryInsertaIncidAsistencia.get(), FQryActualizaIncidAsistencia.get(), FQryGetInciAsistencia.get()});
    VinculaProc(aTransaction, *FStoredProcedure);
}

// Looks for a stored incidence of the same employee, type and day and adds the hours to the first
// one returned. False means there was none and nothing was written, which sends the caller on to
// Inserta. On success the incidence takes the Id of the stored row but keeps its own hours; the
// total is only in the database.
bool TbrlPersistorIncidenciasAsistencia::Acumula(TbrlIncidenciaAsistencia& aIncidencia) {
    TbrlDAQuery& q = *FQryGetInciAsistencia;
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(aIncidencia.EmpleadoId());
    q.ParamByName("TIPO").SetAsString(aIncidencia.Tipo());
    q.ParamByName("FECHA").SetAsDate(aIncidencia.Fecha().DatePart());
    q.ExecQuery();
    if (q.Eof()) {
        q.Close();
        return false;
    }
    // The values are copied out before Close, since they belong to the open row.
    int id = q.FieldByName("INCIDENCIA_ASISTENCIA_ID").AsInteger();
    std::string horasExt = q.FieldByName("HORAS_EXT").AsString();
    std::string horasFaltas = q.FieldByName("HORAS_FALTAS").AsString();
    q.Close();
    aIncidencia.SetId(id);
    TbrlDAQuery& u = *FQryActualizaIncidAsistencia;
    u.Close();
    // The update writes both hour columns, so the one that does not belong to the type is set to
    // NULL. An "H" row holding "0130" that receives "0045" ends with HORAS_EXT "0215" and no
    // HORAS_FALTAS.
    if (aIncidencia.Tipo() == "H") {
        u.ParamByName("HORAS_EXT").SetAsString(SumaDuraciones(horasExt, aIncidencia.HorasExtras()));
        u.ParamByName("HORAS_FALTAS").SetNull(db::DataType::String);
    } else {
        u.ParamByName("HORAS_FALTAS").SetAsString(SumaDuraciones(horasFaltas, aIncidencia.HorasFaltas()));
        u.ParamByName("HORAS_EXT").SetNull(db::DataType::String);
    }
    u.ParamByName("INCIDENCIA_ASISTENCIA_ID").SetAsInteger(id);
    u.ExecQuery();
    return true;
}

void TbrlPersistorIncidenciasAsistencia::Inserta(TbrlIncidenciaAsistencia& aIncidencia) {
    // The Id is set before the insert runs, so it is already on the object if the insert fails;
    // RegistraIncidenciaAsistencia resets it in the case it absorbs.
    aIncidencia.SetId(NuevoId(*FStoredProcedure));
    TbrlDAQuery& q = *FQryInsertaIncidAsistencia;
    q.Close();
    bool horasExtras = aIncidencia.Tipo() == "H";
    q.ParamByName("INCIDENCIA_ASISTENCIA_ID").SetAsInteger(aIncidencia.Id());
    q.ParamByName("EMPLEADO_ID").SetAsInteger(aIncidencia.EmpleadoId());
    q.ParamByName("TIPO").SetAsString(aIncidencia.Tipo());
    // Only the day is stored, and Acumula searches by the day in the same way. With a time left in
    // either place, the equality on FECHA could miss the row.
    q.ParamByName("FECHA").SetAsDate(aIncidencia.Fecha().DatePart());
    AsignaTextoONulo(q.ParamByName("TIPO_PERMISO"), aIncidencia.TipoPermiso());
    // Hours and status of overtime are kept only for type "H", and absence hours only for a
    // partial absence, even if the object carries other texts.
    AsignaTextoONulo(q.ParamByName("HORAS_EXT"), horasExtras ? aIncidencia.HorasExtras() : std::string());
    AsignaTextoONulo(q.ParamByName("ESTATUS_HORAS_EXTRAS"), horasExtras ? aIncidencia.EstatusHorasExtras() : std::string());
    AsignaTextoONulo(q.ParamByName("HORAS_FALTAS"), aIncidencia.EsFaltaParcial() ? aIncidencia.HorasFaltas() : std::string());
    q.ParamByName("ES_CAPTURA_MANUAL").SetAsBoolean(aIncidencia.EsCapturaManual());
    q.ExecQuery();
}

bool TbrlPersistorIncidenciasAsistencia::RegistraIncidenciaAsistencia(TbrlIncidenciaAsistencia& aIncidenciaAsistencia,
                                                                      bool aAcumular) {
    // The order of the conditions matters: Acumula writes to the database, so it must run only
    // once accumulation is asked for and the type has hours to add. Its errors are outside the try
    // and reach the caller.
    if (aAcumular && (aIncidenciaAsistencia.Tipo() == "H" || aIncidenciaAsistencia.EsFaltaParcial()) &&
        Acumula(aIncidenciaAsistencia))
        return true;
    try {
        Inserta(aIncidenciaAsistencia);
    } catch (const db::DatabaseError& e) {
        // Only a database exception raised during accumulation is absorbed; other errors, and all
        // errors without aAcumular, go on to the caller. The method still returns true after
        // absorbing one, so the Id of -1 is what tells that nothing was stored.
        if (!aAcumular || e.Number() != kErrorExcepcionUsuario) throw;
        aIncidenciaAsistencia.SetId(-1);
    }
    return true;
}

}  // namespace asistencia

}  // namespace brl
