#pragma once
// The vacation-periods job: the periods of one year, under the process semaphore
// "PROCESO_NO" (waited for 10 seconds; still busy: TbrlException 110).
#include <memory>

#include "payrolllib/ProcesoLibreriaBrl.h"

namespace brl {

class TProCrearPeriodosVacForm;

class TbrlGeneradorPeriodosVacacionales : public IbrlProcesoLibreria {
public:
    TbrlGeneradorPeriodosVacacionales(std::unique_ptr<TProCrearPeriodosVacForm> AForma, int AAno);
    ~TbrlGeneradorPeriodosVacacionales() override;
    void IniciarProceso() override;
    void CrearPeriodosEn(int AAno);

private:
    std::unique_ptr<TProCrearPeriodosVacForm> FProPerVacacionalesFrm;
    int FAno;
};

}  // namespace brl
