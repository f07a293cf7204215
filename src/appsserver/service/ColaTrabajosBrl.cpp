#include "appsserver/service/ColaTrabajosBrl.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "appsserver/config/AjustesDespliegueBrl.h"

namespace brl {

struct TbrlColaTrabajos::TEstado {
    TEstado(int ASimultaneos, int AMaximo) : Simultaneos(std::max(1, ASimultaneos)), MaximoEnEspera(std::max(0, AMaximo)) {}

    const int Simultaneos;
    const int MaximoEnEspera;
    mutable std::mutex Mutex;
    std::condition_variable Termino;  // a worker ended
    std::deque<std::pair<std::string, TTrabajo>> Espera;
    std::map<std::uint64_t, std::string> EnCurso;
    std::uint64_t Siguiente = 0;
    int Trabajadores = 0;
    bool Detenida = false;
};

void TbrlColaTrabajos::Trabaja(std::shared_ptr<TEstado> e, std::uint64_t id, TTrabajo trabajo) {
    for (;;) {
        try {
            trabajo();
        } catch (...) {
        }
        trabajo = nullptr;
        std::lock_guard<std::mutex> l(e->Mutex);
        e->EnCurso.erase(id);
        if (e->Espera.empty()) {
            --e->Trabajadores;
            e->Termino.notify_all();
            return;
        }
        id = e->Siguiente++;
        e->EnCurso.emplace(id, std::move(e->Espera.front().first));
        trabajo = std::move(e->Espera.front().second);
        e->Espera.pop_front();
    }
}

TbrlColaTrabajos::TbrlColaTrabajos(int ASimultaneos, int AMaximoEnEspera)
    : FEstado(std::make_shared<TEstado>(ASimultaneos, AMaximoEnEspera)) {}

TbrlColaTrabajos::~TbrlColaTrabajos() { Detener(std::chrono::steady_clock::now()); }

bool TbrlColaTrabajos::Agregar(std::string ADescripcion, TTrabajo ATrabajo) {
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    if (FEstado->Detenida) return false;
    if (FEstado->Trabajadores < FEstado->Simultaneos) {
        const std::uint64_t id = FEstado->Siguiente++;
        FEstado->EnCurso.emplace(id, std::move(ADescripcion));
        ++FEstado->Trabajadores;
        try {
            std::thread(Trabaja, FEstado, id, std::move(ATrabajo)).detach();
        } catch (const std::system_error&) {
            FEstado->EnCurso.erase(id);
            --FEstado->Trabajadores;
            return false;
        }
        return true;
    }
    if (static_cast<int>(FEstado->Espera.size()) >= FEstado->MaximoEnEspera) return false;
    FEstado->Espera.emplace_back(std::move(ADescripcion), std::move(ATrabajo));
    return true;
}

TbrlColaTrabajos::TPendientes TbrlColaTrabajos::Detener(std::chrono::steady_clock::time_point ALimite) {
    TPendientes r;
    std::deque<std::pair<std::string, TTrabajo>> descartados;  // freed outside the lock
    {
        std::unique_lock<std::mutex> l(FEstado->Mutex);
        if (FEstado->Detenida) return r;
        FEstado->Detenida = true;
        FEstado->Termino.wait_until(l, ALimite, [this] { return FEstado->Trabajadores == 0; });
        for (const auto& [id, d] : FEstado->EnCurso) r.EnCurso.push_back(d);
        for (auto& [d, t] : FEstado->Espera) r.EnEspera.push_back(d);
        descartados.swap(FEstado->Espera);
    }
    return r;
}

int TbrlColaTrabajos::Simultaneos() const { return FEstado->Simultaneos; }
int TbrlColaTrabajos::MaximoEnEspera() const { return FEstado->MaximoEnEspera; }

std::size_t TbrlColaTrabajos::EnCurso() const {
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    return FEstado->EnCurso.size();
}

std::size_t TbrlColaTrabajos::EnEspera() const {
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    return FEstado->Espera.size();
}

TbrlColaTrabajos::TAjustes TbrlColaTrabajos::AjustesExportacionesPagos() {
    const unsigned procesadores = std::thread::hardware_concurrency();
    TbrlAjustesDespliegue ajustes;
    TAjustes r;
    r.Simultaneos = ajustes.Entero(TbrlAjustesDespliegue::ExportacionesSimultaneas,
                                   procesadores == 0 ? 1 : static_cast<int>(std::min(procesadores, 1024u)), 1, 1024);
    r.MaximoEnEspera = ajustes.Entero(TbrlAjustesDespliegue::ColaExportaciones, 100, 0, 100000);
    return r;
}

TbrlColaTrabajos& TbrlColaTrabajos::ExportacionesPagos() {
    // Never freed: a job left running at the stop still reaches it.
    static TbrlColaTrabajos* cola = [] {
        const TAjustes a = AjustesExportacionesPagos();
        return new TbrlColaTrabajos(a.Simultaneos, a.MaximoEnEspera);
    }();
    return *cola;
}

}  // namespace brl
