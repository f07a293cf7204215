/*
 * Creates the vacation periods of one year by driving a form without user action, while holding a
 * semaphore that keeps a second run out.
 */
#include "payrolllib/GeneradorPeriodosVacAppNominaBrl.h"

#include "common/ExceptionBrl.h"
#include "common/SemaforoBrl.h"
#include "payrolllib/BrelantoDM.h"
#include "payrolllib/ProCrearPeriodosVacFrm.h"

namespace brl {

TbrlGeneradorPeriodosVacacionales::TbrlGeneradorPeriodosVacacionales(std::unique_ptr<TProCrearPeriodosVacForm> AForma,
                                                                     int AAno)
    : FProPerVacacionalesFrm(std::move(AForma)), FAno(AAno) {}

// Defined here, where the form's type is complete, because unique_ptr needs that to delete it.
TbrlGeneradorPeriodosVacacionales::~TbrlGeneradorPeriodosVacacionales() = default;

void TbrlGeneradorPeriodosVacacionales::IniciarProceso() { CrearPeriodosEn(FAno); }

void TbrlGeneradorPeriodosVacacionales::CrearPeriodosEn(int AAno) {
    TbrlSemaforo semaforo;
    semaforo.SetDatabase(&BrlDataModule()->dtbsBrelanto);
    try {
        // Taken before the form is touched, so a busy semaphore leaves nothing half done. Any
        // runtime_error here is reported as busy.
        semaforo.GetSemaforos({"PROCESO_NO"});
    } catch (const std::runtime_error&) {
        throw TbrlException("El proceso está siendo efectuado por otro usuario.", 110,
                            "TbrlGeneradorPeriodosVacacionales", "CrearPeriodosEn", "");
    }
    FProPerVacacionalesFrm->SetAnoProceso(AAno);
    FProPerVacacionalesFrm->Aplicar();
    semaforo.RelSemaforos();
}

}  // namespace brl
