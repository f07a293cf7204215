#pragma once
// How an integrated daily salary was obtained, filled by the calculator on request.
#include <memory>

#include "payroll/MemTableBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlEmpleado;

class TbrlDetalleCalcSdi {
public:
    TbrlDetalleCalcSdi();
    ~TbrlDetalleCalcSdi();
    TbrlDetalleCalcSdi(const TbrlDetalleCalcSdi&) = delete;
    TbrlDetalleCalcSdi& operator=(const TbrlDetalleCalcSdi&) = delete;

    // Copies the employee's data (LoadFromEmp).
    void AsignarEmp(const TbrlEmpleado& Emp);
    TbrlEmpleado& Empleado() const { return *FEmpleado; }
    // Open; one row per variable concept that adds to the variable part:
    // CONCEPTO_NO_ID, NOMBRE_ABREV, IMPORTE.
    TbrlMemTable& ConceptosVar() const { return *FdtstConceptosVar; }

    TDateTime Fecha;
    double SalHora = 0;
    double SalDiaFijo = 0;
    double PctjeIntegracion = 0;  // a fraction
    double SdiFijo = 0;
    double ImporteVar = 0;
    double DiasTrab = 0;
    double SdiVariable = 0;
    double SdiMixto = 0;
    double SdiJsr = 0;
    double LimiteInf = 0;
    double DiasLimite = 0;
    double LimiteSup = 0;
    int EstatusTope = 0;  // 0 not capped, 1 raised to the lower limit, 2 lowered to the upper one
    double SdiTopado = 0;

private:
    std::unique_ptr<TbrlEmpleado> FEmpleado;
    std::unique_ptr<TbrlMemTable> FdtstConceptosVar;
};

}  // namespace brl
