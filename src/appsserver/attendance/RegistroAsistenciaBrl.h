#pragma once
// One attendance registration of one employee: its moment, its kind, the employee
// (owned, with its shift), the linked incidence and the shift day it was judged
// against (borrowed from the employee's shift).
#include <memory>
#include <string>
#include <vector>

#include "payroll/EmpleadoBrl.h"
#include "payroll/TurnoBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

enum class TTipoRegistro { trEntrada, trSalida, trInicioComida, trFincomida };

// "E", "S", "N", "A".
std::string TipoRegistroToStr(TTipoRegistro tipo);
// Exact comparison: "E" entry, "N" start of meal, "A" end of meal; anything else exit.
TTipoRegistro StrToTipoRegistro(const std::string& texto);

class TbrlRegistroAsistencia {
public:
    // An empty record (filled by the record reader): Id -1, no moment (-1).
    TbrlRegistroAsistencia();
    // A new registration; takes ownership of the employee.
    TbrlRegistroAsistencia(TDateTime aFechaHoraRegistro, TTipoRegistro aTipoRegistro,
                           std::unique_ptr<TbrlEmpleado> aEmpleado);
    TbrlRegistroAsistencia(const TbrlRegistroAsistencia&) = delete;
    TbrlRegistroAsistencia& operator=(const TbrlRegistroAsistencia&) = delete;

    int Id() const { return FId; }
    void SetId(int v) { FId = v; }
    TDateTime FechaHoraRegistro() const { return FFechaHoraRegistro; }
    void SetFechaHoraRegistro(TDateTime v) { FFechaHoraRegistro = v; }
    TTipoRegistro TipoRegistro() const { return FTipoRegistro; }
    void SetTipoRegistro(TTipoRegistro v) { FTipoRegistro = v; }
    TbrlEmpleado* Empleado() const { return FEmpleado.get(); }
    void SetEmpleado(std::unique_ptr<TbrlEmpleado> v) { FEmpleado = std::move(v); }
    int IncidenciaAsistenciaId() const { return FIncidenciaAsistenciaId; }
    void SetIncidenciaAsistenciaId(int v) { FIncidenciaAsistenciaId = v; }
    TbrlTurnoDet* ConfigTurnoDia() const { return FConfigTurnoDia; }
    void SetConfigTurnoDia(TbrlTurnoDet* v) { FConfigTurnoDia = v; }

private:
    int FId = -1;
    TDateTime FFechaHoraRegistro{-1};
    TTipoRegistro FTipoRegistro = TTipoRegistro::trEntrada;
    std::unique_ptr<TbrlEmpleado> FEmpleado;
    int FIncidenciaAsistenciaId = -1;
    TbrlTurnoDet* FConfigTurnoDia = nullptr;
};

using ArrayRegistroAsistencia = std::vector<std::unique_ptr<TbrlRegistroAsistencia>>;

// The shift time of a registration's kind on a shift day: entry, exit, meal start
// or meal end time.
TDateTime HoraTurnoDeTipo(const TbrlTurnoDet& aDia, TTipoRegistro aTipo);

// The employee's shift day for the weekday of a moment; raises "El turno del
// empleado <name> no tiene configurado el día." when the shift has none.
TbrlTurnoDet& ConfigDiaObligatoria(const TbrlEmpleado& aEmpleado, TDateTime aFecha);

}  // namespace brl
