#pragma once
// The first date of the attendance range of an employee in a payroll run: the day
// after a settlement or an applied ordinary run where one applies.
#include <memory>

#include "platform/os/DateTime.h"

namespace brl {

class TbrlDATransaction;
class TbrlDAQuery;
class TbrlNomina;

class TbrlCalculadorFechaIncidAsistencia {
public:
    TbrlCalculadorFechaIncidAsistencia();
    ~TbrlCalculadorFechaIncidAsistencia();
    TbrlCalculadorFechaIncidAsistencia(const TbrlCalculadorFechaIncidAsistencia&) = delete;
    TbrlCalculadorFechaIncidAsistencia& operator=(const TbrlCalculadorFechaIncidAsistencia&) = delete;

    void SetTransaction(TbrlDATransaction* Value);
    TDateTime GetFechaInicio(TbrlNomina& aNomina, int aEmpleadoId);

private:
    TDateTime FFechaIniNomOrd;
    bool FNomOrdAplicada = false;
    TDateTime FFechaNomLiq;
    int FNominaLiqId = 0;
    bool FNomLiqAplicada = false;
    std::unique_ptr<TbrlDAQuery> FQryBuscaNomOrd, FQryBuscaNomLiq, FQryEsEmpLiquidado;
    TbrlDATransaction* FTransaccion = nullptr;
    TbrlNomina* FNomina = nullptr;
};

}  // namespace brl
