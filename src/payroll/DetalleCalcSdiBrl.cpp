/*
 * Gives the salary detail its own employee copy and a table opened during construction, ready for
 * rows.
 */
#include "payroll/DetalleCalcSdiBrl.h"

#include "payroll/EmpleadoBrl.h"

namespace brl {

TbrlDetalleCalcSdi::TbrlDetalleCalcSdi()
    : FEmpleado(std::make_unique<TbrlEmpleado>()), FdtstConceptosVar(std::make_unique<TbrlMemTable>()) {
    FdtstConceptosVar->AddFieldDef("CONCEPTO_NO_ID", memtable::FieldType::Integer);
    FdtstConceptosVar->AddFieldDef("NOMBRE_ABREV", memtable::FieldType::String, 30);
    FdtstConceptosVar->AddFieldDef("IMPORTE", memtable::FieldType::Float);
    FdtstConceptosVar->Open();
}

// Defined here because unique_ptr needs the complete TbrlEmpleado to delete it.
TbrlDetalleCalcSdi::~TbrlDetalleCalcSdi() = default;

void TbrlDetalleCalcSdi::AsignarEmp(const TbrlEmpleado& Emp) { FEmpleado->LoadFromEmp(Emp); }

}  // namespace brl
