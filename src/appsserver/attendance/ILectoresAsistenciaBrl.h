#pragma once
// Read-only views of the company database that the attendance validators use:
// registrations, non-working days, disabilities, incidences and vacations. Results
// are new objects the caller owns.
#include <memory>

#include "appsserver/attendance/RegistroAsistenciaBrl.h"
#include "payroll/IncidenciasAsistenciaBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class IbrlLectorRegistrosAsistencia {
public:
    virtual ~IbrlLectorRegistrosAsistencia() = default;
    // From 00:00:00 of the first day to 23:59:59 of the last, newest first.
    virtual ArrayRegistroAsistencia GetRegistrosAsistencia(TDateTime aFechaInicio, TDateTime aFechaFinal,
                                                           int aEmpleadoId) = 0;
    // The newest registration before aFecha's day; aFecha itself when there is none.
    virtual TDateTime GetFechaRegistroAsistenciaAnterior(TDateTime aFecha, int aEmpleadoId) = 0;
    // The newest registration of that kind before aFecha's day; none when there is none.
    virtual std::unique_ptr<TbrlRegistroAsistencia> GetUltimoRegistro(TDateTime aFecha, int aEmpleadoId,
                                                                      TTipoRegistro aTipoRegistro) = 0;
};

class IBrlLectorDiasInhabiles {
public:
    virtual ~IBrlLectorDiasInhabiles() = default;
    virtual bool EsDiaInhabil(TDateTime aFecha) = 0;
};

class IbrlLectorIncapacidadesEmpleado {
public:
    virtual ~IbrlLectorIncapacidadesEmpleado() = default;
    virtual bool EsIncapacidadesEmpleado(TDateTime aFecha, int aEmpleadoId) = 0;
};

class IbrlLectorIncidenciasAsistencia {
public:
    virtual ~IbrlLectorIncidenciasAsistencia() = default;
    virtual std::unique_ptr<TbrlIncidenciasAsistencia> GetIncidenciasAsistenciaPeriodo(TDateTime aFechaInicio,
                                                                                        TDateTime aFechaFinal,
                                                                                        int aEmpleadoId) = 0;
};

class IbrlLectorVacacionesEmpleado {
public:
    virtual ~IbrlLectorVacacionesEmpleado() = default;
    virtual bool EsDiaVacacionesEmpleado(TDateTime aFecha, int aEmpleadoId) = 0;
};

}  // namespace brl
