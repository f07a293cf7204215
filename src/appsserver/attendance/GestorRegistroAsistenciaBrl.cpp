/*
 * Runs one attendance registration through its collaborators in a fixed order: store, validate,
 * store and link the incidence, check earlier days, build the JSON detail. A step that returns
 * false ends the run with false, and exceptions pass through. Earlier steps are not undone here,
 * so the caller has to roll its transaction back in both cases. The detail is read or taken only
 * after a true result.
 */
#include "appsserver/attendance/GestorRegistroAsistenciaBrl.h"

#include <stdexcept>

namespace brl {

namespace {

// Each collaborator is checked when its step is reached, not up front, so a missing validator
// raises only after the registration has been stored.
template <class T>
T& Colaborador(const std::shared_ptr<T>& p, const char* aQue) {
    if (!p) throw std::runtime_error(std::string("Error en TrblGestorRegistroAsistencia: ") + aQue + " no asignado.");
    return *p;
}

}  // namespace

bool TrblGestorRegistroAsistencia::RegistraAsistencia(TbrlRegistroAsistencia& aRegistroAsistencia) {
    if (!aRegistroAsistencia.Empleado())
        throw std::runtime_error("Error en TrblGestorRegistroAsistencia: registro sin empleado.");
    auto& persistorRegistros = Colaborador(FPersistorRegistrosAsistencia, "persistor de registros");
    if (!persistorRegistros.GuardaRegistroAsistencia(aRegistroAsistencia)) return false;
    std::unique_ptr<TbrlIncidenciaAsistencia> incidencia;
    // Only a false verdict that comes with an incidence leads to storing one. False without an
    // incidence goes on like an accepted registration, and an incidence delivered with a true
    // verdict is not stored.
    if (!Colaborador(FValidadorRegistroAsistencia, "validador").ValidaRegistroAsistencia(aRegistroAsistencia, incidencia) &&
        incidencia) {
        if (!Colaborador(FPersistorIncidenciasAsistencia, "persistor de incidencias")
                 .RegistraIncidenciaAsistencia(*incidencia, true))
            return false;
        // The id is read after the incidence persistor has run, and the registration is then
        // written a second time to carry the link.
        aRegistroAsistencia.SetIncidenciaAsistenciaId(incidencia->Id());
        if (!persistorRegistros.ActualizaRegistroAsistencia(aRegistroAsistencia)) return false;
    }
    if (!Colaborador(FGestorAsistenciasAnteriores, "gestor de asistencias anteriores")
             .ValidaAsistencias(*aRegistroAsistencia.Empleado(), TDateTime(-1), aRegistroAsistencia.FechaHoraRegistro()))
        return false;
    // Built last, so a failed run leaves the detail of an earlier success in place; callers must
    // go by the return value, not by whether a detail exists.
    ArmaJsonDetalle(aRegistroAsistencia, incidencia.get());
    return true;
}

void TrblGestorRegistroAsistencia::ArmaJsonDetalle(const TbrlRegistroAsistencia& aRegistro,
                                                   const TbrlIncidenciaAsistencia* aIncidencia) {
    const TbrlEmpleado& emp = *aRegistro.Empleado();
    const TbrlTurno& turno = emp.Turno();
    // The day settings attached to the registration win; the shift's settings for the
    // registration's date are only the fallback, and they may be null too.
    const TbrlTurnoDet* dia = aRegistro.ConfigTurnoDia();
    if (!dia) dia = turno.GetConfiguracionDia(DiaDeFecha(aRegistro.FechaHoraRegistro()));
    // "00:00" stays when the day has no settings or an open schedule. Otherwise the time depends
    // on the registration's type, although it is sent under HORA_ENTRADA.
    std::string hora = "00:00";
    if (dia && dia->TipoHorario != TTipoHorario::thAbierto) hora = HoraTurnoDeTipo(*dia, aRegistro.TipoRegistro()).Format("hh:nn");

    auto detalle = std::make_unique<http::TJsonObject>();
    detalle->AddPair("ID", std::to_string(aRegistro.Id()));
    detalle->AddPair("FECHA_HORA_REGISTRO", aRegistro.FechaHoraRegistro().Format("dd/mm/yyyy hh:nn:ss"));
    detalle->AddPair("HORA_ENTRADA", hora);
    detalle->AddPair("TIPO_REGISTRO", TipoRegistroToStr(aRegistro.TipoRegistro()));
    detalle->AddPair("TOLERANCIA_ENTRADA", turno.ToleranciaEntrada());
    detalle->AddPair("TOLERANCIA_RETARDO", turno.ToleranciaRetardo());
    detalle->AddPair("TOLERANCIA_SALIDA", turno.ToleranciaSalida());
    http::TJsonObject empleado;
    empleado.AddPair("NOMBRE", emp.NombreCompleto());
    empleado.AddPair("NUMERO", std::to_string(emp.Numero()));
    empleado.AddPair("PUESTO", emp.NombrePuesto());
    empleado.AddPair("DEPARTAMENTO", emp.NombreDepto());
    empleado.AddPair("RFC", emp.Rfc());
    empleado.AddPair("CURP", emp.Curp());
    empleado.AddPair("NSS", emp.RegImss());
    empleado.AddPair("FECHA_INGRESO", emp.FechaIngreso().Format("dd/mm/yyyy"));
    empleado.AddPair("IMAGEN", emp.Imagen());
    detalle->AddPair("EMPLEADO", std::move(empleado));
    // The id is above zero only once a stored incidence was linked, so an incidence that was not
    // stored stays out of the answer.
    if (aRegistro.IncidenciaAsistenciaId() > 0 && aIncidencia) {
        http::TJsonObject incidencia;
        incidencia.AddPair("TIPO", aIncidencia->Tipo());
        incidencia.AddPair("FECHA", aIncidencia->Fecha().Format("dd/mm/yyyy"));
        incidencia.AddPair("TIPO_PERMISO", aIncidencia->TipoPermiso());
        incidencia.AddPair("HORAS_EXTRAS", aIncidencia->HorasExtras());
        incidencia.AddPair("HORAS_FALTAS", aIncidencia->HorasFaltas());
        detalle->AddPair("INCIDENCIA", std::move(incidencia));
    }
    FJsonDetalle = std::move(detalle);
}

}  // namespace brl
