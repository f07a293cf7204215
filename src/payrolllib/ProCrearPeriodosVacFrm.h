#pragma once
// The batch process that creates or brings up to date the vacation period of the year
// of every active employee (PERIODOS_VAC), in one transaction. It never shows itself.
#include <memory>
#include <string>

#include "common/ui/ProcesoTmpltFrm.h"
#include "platform/os/DateTime.h"

namespace brl {

class TBrlDataModule;
class TbrlDATransaction;
class TbrlDAQuery;

class TProCrearPeriodosVacForm : public TProcesoTmpltForm {
public:
    explicit TProCrearPeriodosVacForm(TBrlDataModule& ADM);
    ~TProCrearPeriodosVacForm() override;

    void SetAnoProceso(int AAno) { FAno = AAno; }
    int AnoProceso() const { return FAno; }

    // The anniversary in a year; 29 February gives 1 March in a common year.
    static TDateTime FechaAniversario(int AAno, int AMes, int ADia);

protected:
    bool ValidarDatos() override { return true; }
    bool PreCalculo() override;
    int Proceso() override;
    void msgProcesoOk() override {}
    void msgProcesoCancelado() override {}
    void msgErrorProceso() override;

private:
    void ProcesaEmpleado(int AEmpleadoId, TDateTime AInicio, TDateTime AFin);

    TBrlDataModule& FDM;
    int FAno = 0;
    bool FConVigencia = false;
    int FNumMesesVigencia = 0;
    std::string FMsgError;
    std::unique_ptr<TbrlDATransaction> FTransaccion;
    std::unique_ptr<TbrlDAQuery> FEmpleados;
};

}  // namespace brl
