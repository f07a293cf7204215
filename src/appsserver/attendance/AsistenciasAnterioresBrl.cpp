/*
 * Goes through a range of days for one employee, skips those with a registration and puts the rest
 * to the validator, whose absences go to the persistor. The collaborators come in through setters
 * and are checked only when used, so a missing one raises at the first day that needs it.
 */
#include "appsserver/attendance/AsistenciasAnterioresBrl.h"

#include <stdexcept>

#include "appsserver/attendance/HorasAsistenciaBrl.h"
#include "payroll/TurnoBrl.h"

namespace brl {

namespace {

template <class T>
T& Requerido(const std::shared_ptr<T>& p, const char* aClase, const char* aQue) {
    if (!p) throw std::runtime_error(std::string("Error en ") + aClase + ": " + aQue + " no asignado.");
    return *p;
}

}  // namespace

// The checks run in order and the first that excuses the day ends the method, so later readers are
// not asked. The output parameter is written only on the way to false.
bool TbrlValidadorFaltaAsistencia::ValidaAsistencia(TbrlEmpleado& aEmpleado, TDateTime aFecha,
                                                    std::unique_ptr<TbrlIncidenciaAsistencia>& aIncidenciaAsistencia) {
    const char* clase = "TbrlValidadorFaltaAsistencia";
    if (Requerido(FLectordiasInhabiles, clase, "lector de días inhábiles").EsDiaInhabil(aFecha)) return true;
    const TbrlTurnoDet* dia = aEmpleado.Turno().GetConfiguracionDia(DiaDeFecha(aFecha));
    if (!dia || dia->TipoDia == TTipoDia::ttdDescanso) return true;
    int id = aEmpleado.EmpleadoId();
    if (Requerido(FLectorIncapacidadesEmp, clase, "lector de incapacidades").EsIncapacidadesEmpleado(aFecha, id))
        return true;
    if (Requerido(FLectorVacacionesEmp, clase, "lector de vacaciones").EsDiaVacacionesEmpleado(aFecha, id)) return true;
    auto incidencias = Requerido(FLectorIncidenciasAsistencia, clase, "lector de incidencias")
                           .GetIncidenciasAsistenciaPeriodo(aFecha, aFecha, id);
    for (int i = 0; i < incidencias->NumIncidencias(); ++i) {
        const TbrlIncidenciaAsistencia& inc = incidencias->GetIncidenciaPorIndex(i);
        // A "P" of another permission type does not excuse the day: the loop goes on, and with
        // nothing else found the day becomes an absence.
        if (inc.Tipo() == "F" || (inc.Tipo() == "P" && (inc.TipoPermiso() == "F" || inc.TipoPermiso() == "G")))
            return true;
    }
    auto falta = std::make_unique<TbrlIncidenciaAsistencia>();
    falta->SetTipo("F");
    falta->SetFecha(aFecha);
    falta->SetEmpleadoId(id);
    aIncidenciaAsistencia = std::move(falta);
    return false;
}

bool TbrlGestorAsistenciasAnteriores::ValidaAsistencias(TbrlEmpleado& aEmpleado, TDateTime aFechaIni,
                                                        TDateTime aFechaFin) {
    const char* clase = "TbrlGestorAsistenciasAnteriores";
    IbrlLectorRegistrosAsistencia& lector = Requerido(FLectorRegistrosAsistencia, clase, "lector de registros");
    if (aFechaIni == TDateTime(-1)) aFechaIni = lector.GetFechaRegistroAsistenciaAnterior(aFechaFin, aEmpleado.EmpleadoId());
    ArrayRegistroAsistencia registros = lector.GetRegistrosAsistencia(aFechaIni, aFechaFin, aEmpleado.EmpleadoId());
    // Only the dates are compared, so the last day counts whatever the hours: from the 3rd at
    // 18:00 to the 5th at 08:00 the walk covers the 3rd, 4th and 5th. A start after the end visits
    // no day.
    for (TDateTime dia = aFechaIni; dia.DatePart() <= aFechaFin.DatePart(); dia = asistencia::MasDias(dia, 1)) {
        bool asistio = false;
        for (const auto& r : registros)
            if (asistencia::MismaFecha(r->FechaHoraRegistro(), dia)) {
                asistio = true;
                break;
            }
        if (asistio) continue;
        std::unique_ptr<TbrlIncidenciaAsistencia> falta;
        if (!Requerido(FValidadorAsistencia, clase, "validador de asistencias").ValidaAsistencia(aEmpleado, dia, falta) &&
            falta) {
            // A refused store ends the walk at once, leaving later days unjudged; nothing here
            // undoes the absences stored before it.
            if (!Requerido(FPersistorIncidenciasAsistencia, clase, "persistor de incidencias")
                     .RegistraIncidenciaAsistencia(*falta, true))
                return false;
        }
    }
    // True also when absences were found and stored: the result tells of the storing, not of the
    // attendance.
    return true;
}

}  // namespace brl
