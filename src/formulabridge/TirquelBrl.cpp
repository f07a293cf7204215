// The four slots of the bridge and its five exports.
#include "formulabridge/TirquelBrl.h"

#include <atomic>

namespace {

std::atomic<TirquelCallbackV> SlotV{nullptr};
std::atomic<TirquelCallbackC> SlotC{nullptr};
std::atomic<TirquelCallbackP> SlotP{nullptr};
std::atomic<TirquelCallbackDescUltErr> SlotDescUltErr{nullptr};

}  // namespace

extern "C" {

void SetCallbacks(TirquelCallbackV FuncV, TirquelCallbackC FuncC, TirquelCallbackP FuncP,
                  TirquelCallbackDescUltErr FuncDescUltErr)
{
    // Each store is atomic on its own, not the four together: a request running at the same time
    // may find one slot new and the next still old. A null argument empties its slot.
    SlotV.store(FuncV, std::memory_order_release);
    SlotC.store(FuncC, std::memory_order_release);
    SlotP.store(FuncP, std::memory_order_release);
    SlotDescUltErr.store(FuncDescUltErr, std::memory_order_release);
}

double V(const char* Nombre)
{
    // One load into a local, so the null test and the call use the same pointer even if
    // SetCallbacks runs between them.
    auto f = SlotV.load(std::memory_order_acquire);
    return f ? f(Nombre) : 0.0;
}

double C(const char* Clave)
{
    auto f = SlotC.load(std::memory_order_acquire);
    return f ? f(Clave) : 0.0;
}

double P(const char* NombreCampo)
{
    auto f = SlotP.load(std::memory_order_acquire);
    return f ? f(NombreCampo) : 0.0;
}

bool VarsNo_DescUltErr(char* Buffer)
{
    auto f = SlotDescUltErr.load(std::memory_order_acquire);
    return f ? f(Buffer) : false;
}

}  // extern "C"
