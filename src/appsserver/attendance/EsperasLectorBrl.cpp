/*
 * Bounds how many slow operations run at once with a counter kept under a mutex. Toma counts a
 * caller in or throws at once, and the turn it returns counts it out once, when it is released,
 * overwritten or destroyed. The two process-wide instances keep separate counts, so filling one
 * leaves the places of the other free.
 */
#include "appsserver/attendance/EsperasLectorBrl.h"

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "common/ExceptionBrl.h"

namespace brl {

TbrlEsperasLector::TbrlEsperasLector(int aMaximo, const char* aMensajeOcupado)
    : FMaximo(aMaximo), FMensajeOcupado(aMensajeOcupado) {}

TbrlEsperasLector& TbrlEsperasLector::Proceso() {
    // Never freed: a request still waiting at the end of the process holds a place.
    static TbrlEsperasLector* esperas = [] {
        TbrlAjustesDespliegue a;
        return new TbrlEsperasLector(a.Entero(TbrlAjustesDespliegue::EsperasLectorSimultaneas));
    }();
    return *esperas;
}

TbrlEsperasLector& TbrlEsperasLector::Sincronizaciones() {
    // Never freed: a synchronisation still running at the end of the process holds a place.
    static TbrlEsperasLector* sincronizaciones = [] {
        TbrlAjustesDespliegue a;
        return new TbrlEsperasLector(a.Entero(TbrlAjustesDespliegue::SincronizacionesLectorSimultaneas),
                                     MensajeSincronizacionesOcupado);
    }();
    return *sincronizaciones;
}

TbrlEsperasLector::TTurno& TbrlEsperasLector::TTurno::operator=(TTurno&& o) noexcept {
    if (this != &o) {
        // The place already held goes back first; overwriting the pointer alone would leave it
        // counted for good.
        Libera();
        FEsperas = o.FEsperas;
        o.FEsperas = nullptr;
    }
    return *this;
}

void TbrlEsperasLector::TTurno::Libera() noexcept {
    if (FEsperas) FEsperas->Devuelve();
    FEsperas = nullptr;
}

TbrlEsperasLector::TTurno TbrlEsperasLector::Toma() {
    {
        // Test and increment share one lock, so two callers cannot both take the last place: with
        // FMaximo 8 and 7 taken, one gets it and the other throws.
        std::lock_guard lock(FMutex);
        if (FEnEspera < FMaximo) {
            ++FEnEspera;
            return TTurno(this);
        }
    }
    throw TbrlException(FMensajeOcupado, CodigoOcupado, "TbrlEsperasLector", "Toma", "");
}

int TbrlEsperasLector::EnEspera() const {
    std::lock_guard lock(FMutex);
    return FEnEspera;
}

void TbrlEsperasLector::Devuelve() noexcept {
    std::lock_guard lock(FMutex);
    --FEnEspera;
}

}  // namespace brl
