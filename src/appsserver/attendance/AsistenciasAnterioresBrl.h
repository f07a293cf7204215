#pragma once
// Absences of the days an employee registered nothing: the absence validator judges
// one day, the previous-days manager walks the days between the employee's previous
// registration and this one and stores an absence for each day the validator finds.
#include <memory>

#include "appsserver/attendance/ILectoresAsistenciaBrl.h"
#include "appsserver/attendance/IPersistoresAsistenciaBrl.h"
#include "payroll/EmpleadoBrl.h"

namespace brl {

class IbrlValidadorAsistencia {
public:
    virtual ~IbrlValidadorAsistencia() = default;
    // True when the day is no absence; false with a new absence incidence.
    virtual bool ValidaAsistencia(TbrlEmpleado& aEmpleado, TDateTime aFecha,
                                  std::unique_ptr<TbrlIncidenciaAsistencia>& aIncidenciaAsistencia) = 0;
    virtual void SetLectorDiasInhabiles(std::shared_ptr<IBrlLectorDiasInhabiles> aLector) = 0;
    virtual void setLectorIncapacidadesEmpleado(std::shared_ptr<IbrlLectorIncapacidadesEmpleado> aLector) = 0;
    virtual void setLectorIncidenciasAsistencia(std::shared_ptr<IbrlLectorIncidenciasAsistencia> aLector) = 0;
    virtual void SetLectorVacacionesEmpleado(std::shared_ptr<IbrlLectorVacacionesEmpleado> aLector) = 0;
};

// A day is no absence when it is a non-working day, a rest day of the shift (a
// weekday without a row counts as one), a day of a disability or of a vacation, or
// already covered by an absence or by a permission of type "F" or "G".
class TbrlValidadorFaltaAsistencia : public IbrlValidadorAsistencia {
public:
    bool ValidaAsistencia(TbrlEmpleado& aEmpleado, TDateTime aFecha,
                          std::unique_ptr<TbrlIncidenciaAsistencia>& aIncidenciaAsistencia) override;
    void SetLectorDiasInhabiles(std::shared_ptr<IBrlLectorDiasInhabiles> aLector) override {
        FLectordiasInhabiles = std::move(aLector);
    }
    void setLectorIncapacidadesEmpleado(std::shared_ptr<IbrlLectorIncapacidadesEmpleado> aLector) override {
        FLectorIncapacidadesEmp = std::move(aLector);
    }
    void setLectorIncidenciasAsistencia(std::shared_ptr<IbrlLectorIncidenciasAsistencia> aLector) override {
        FLectorIncidenciasAsistencia = std::move(aLector);
    }
    void SetLectorVacacionesEmpleado(std::shared_ptr<IbrlLectorVacacionesEmpleado> aLector) override {
        FLectorVacacionesEmp = std::move(aLector);
    }

private:
    std::shared_ptr<IBrlLectorDiasInhabiles> FLectordiasInhabiles;
    std::shared_ptr<IbrlLectorIncapacidadesEmpleado> FLectorIncapacidadesEmp;
    std::shared_ptr<IbrlLectorVacacionesEmpleado> FLectorVacacionesEmp;
    std::shared_ptr<IbrlLectorIncidenciasAsistencia> FLectorIncidenciasAsistencia;
};

class IbrlGestorAsistenciasAnteriores {
public:
    virtual ~IbrlGestorAsistenciasAnteriores() = default;
    // aFechaIni exactly -1: from the employee's previous registration.
    virtual bool ValidaAsistencias(TbrlEmpleado& aEmpleado, TDateTime aFechaIni, TDateTime aFechaFin) = 0;
    virtual void SetPersistorIncidenciasAsistencia(std::shared_ptr<IbrlPersistorIncidenciasAsistencia> aPersistor) = 0;
    virtual void SetValidadorAsistencias(std::shared_ptr<IbrlValidadorAsistencia> aValidador) = 0;
    virtual void SetLectorRegistrosAsistencia(std::shared_ptr<IbrlLectorRegistrosAsistencia> aLector) = 0;
};

class TbrlGestorAsistenciasAnteriores : public IbrlGestorAsistenciasAnteriores {
public:
    bool ValidaAsistencias(TbrlEmpleado& aEmpleado, TDateTime aFechaIni, TDateTime aFechaFin) override;
    void SetPersistorIncidenciasAsistencia(std::shared_ptr<IbrlPersistorIncidenciasAsistencia> aPersistor) override {
        FPersistorIncidenciasAsistencia = std::move(aPersistor);
    }
    void SetValidadorAsistencias(std::shared_ptr<IbrlValidadorAsistencia> aValidador) override {
        FValidadorAsistencia = std::move(aValidador);
    }
    void SetLectorRegistrosAsistencia(std::shared_ptr<IbrlLectorRegistrosAsistencia> aLector) override {
        FLectorRegistrosAsistencia = std::move(aLector);
    }

private:
    std::shared_ptr<IbrlValidadorAsistencia> FValidadorAsistencia;
    std::shared_ptr<IbrlPersistorIncidenciasAsistencia> FPersistorIncidenciasAsistencia;
    std::shared_ptr<IbrlLectorRegistrosAsistencia> FLectorRegistrosAsistencia;
};

}  // namespace brl
