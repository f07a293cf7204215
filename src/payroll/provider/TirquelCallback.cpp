#include "payroll/provider/TirquelCallback.h"

#include "formulabridge/TirquelBrl.h"
#include "payroll/provider/VarsNoUnitBrl.h"

namespace brl {

void RegistraCallbacks() {
    PreparaVariablesNomina();
    SetCallbacks(&ValorVariable, &ValorConcepto, &ValorParametro, &DescUltimoError);
}

namespace {

// Registers at start and frees the provider at the end of the process.
struct TRegistroTirquel {
    TRegistroTirquel() { RegistraCallbacks(); }
    ~TRegistroTirquel() { LiberaVariablesNomina(); }
} GRegistroTirquel;

}  // namespace

}  // namespace brl
