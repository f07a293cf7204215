/*
 * Separates what callers ask for from how it is read: code that depends on the interface can work
 * with another source of incidences. The concrete class keeps two prepared queries, one of them
 * filtered by type, and shares a single reading method between them.
 */
#pragma once
// Reads an employee's attendance incidences of a date range from INCIDENCIAS_ASISTENCIAS.
#include <memory>

#include "payroll/IncidenciasAsistenciaBrl.h"

namespace brl {

class TbrlDATransaction;
class TbrlDAQuery;

class IPersistorIncidenciasAsistencia {
public:
    // Virtual so that an implementation can be deleted through an interface pointer.
    virtual ~IPersistorIncidenciasAsistencia() = default;
    // A new list in date order, empty when there is nothing; the caller owns it.
    virtual std::unique_ptr<TbrlIncidenciasAsistencia> ConsultaIncidencias(int aEmpleadoId, TDateTime aFechaIni,
                                                                           TDateTime aFechaFin) = 0;
    // Same list as above, limited to one type of incidence.
    virtual std::unique_ptr<TbrlIncidenciasAsistencia> ConsultaIncidenciasTipo(int aEmpleadoId, TDateTime aFechaIni,
                                                                               TDateTime aFechaFin,
                                                                               TTipoIncidAsistencia aTipoIncidencia) = 0;
    // Needed before the first query; the implementation below raises an error without it.
    virtual void SetTransaction(TbrlDATransaction* aTransaction) = 0;
};

class TbrlPersistorIncidenciasAsistencia : public IPersistorIncidenciasAsistencia {
public:
    TbrlPersistorIncidenciasAsistencia();
    ~TbrlPersistorIncidenciasAsistencia() override;

    std::unique_ptr<TbrlIncidenciasAsistencia> ConsultaIncidencias(int aEmpleadoId, TDateTime aFechaIni,
                                                                   TDateTime aFechaFin) override;
    std::unique_ptr<TbrlIncidenciasAsistencia> ConsultaIncidenciasTipo(int aEmpleadoId, TDateTime aFechaIni,
                                                                       TDateTime aFechaFin,
                                                                       TTipoIncidAsistencia aTipoIncidencia) override;
    void SetTransaction(TbrlDATransaction* aTransaction) override;

private:
    // Common path of both queries; q must already have its extra parameters set.
    std::unique_ptr<TbrlIncidenciasAsistencia> Lee(TbrlDAQuery& q, int aEmpleadoId, TDateTime aFechaIni,
                                                   TDateTime aFechaFin);

    std::unique_ptr<TbrlDAQuery> FQryConsultaIncidencias;
    std::unique_ptr<TbrlDAQuery> FQryConsultaIncidenciasTipo;
    // Not owned, so it must stay alive while queries are made.
    TbrlDATransaction* FTransaccion = nullptr;
};

}  // namespace brl
