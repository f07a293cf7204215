/*
 * Runs jobs on a limited number of worker threads and holds a limited number more in arrival
 * order. Reserva counts a place, Agregar turns it into a new worker or a waiting entry, and
 * Trabaja runs one job after another until none waits. Their common state sits behind one mutex
 * and is owned jointly by the queue, its workers and its reservations, so a worker can outlive the
 * queue. Jobs and end notices run without the mutex, because they may call the queue. Detener
 * closes the queue, waits, ends the children and reports what was left.
 */
#include "appsserver/service/ColaTrabajosBrl.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "appsserver/config/HilosServicioBrl.h"
#include "platform/os/ChildProcess.h"

namespace brl {

struct TEstadoColaTrabajos {
    // Out-of-range bounds are raised, not refused: 0 workers become 1, since without a worker no
    // waiting job would ever start.
    TEstadoColaTrabajos(int ASimultaneos, int AMaximo)
        : Simultaneos(std::max(1, ASimultaneos)), MaximoEnEspera(std::max(0, AMaximo)) {}

    const int Simultaneos;
    const int MaximoEnEspera;
    mutable std::mutex Mutex;
    std::condition_variable Termino;  // a worker ended
    struct TEnCurso {
        std::string Descripcion;
        std::shared_ptr<os::ChildWatch> Vigilante;  // ends the job's child at the stop
    };
    std::deque<std::pair<std::string, TbrlColaTrabajos::TTrabajo>> Espera;
    // Holds one entry per worker whenever the mutex is free: a worker swaps its finished entry for
    // the next job's, or leaves the count, within one lock.
    std::map<std::uint64_t, TEnCurso> EnCurso;
    std::vector<std::string> Interrumpidos;  // ended because the stop ended their child
    std::uint64_t Siguiente = 0;
    int Trabajadores = 0;
    int Reservadas = 0;
    bool Detenida = false;    // takes no more jobs
    bool Terminando = false;  // starts no more waiting jobs
    std::function<void()> AvisoTermino;

    // Call with Mutex held. With bounds 2 and 3, two workers, one waiting job and one reservation
    // make 4 of 5 places, so one more can be reserved.
    int Ocupadas() const { return Trabajadores + static_cast<int>(Espera.size()) + Reservadas; }
};

void TbrlColaTrabajos::Trabaja(std::shared_ptr<TEstadoColaTrabajos> e, std::uint64_t id, TTrabajo trabajo) {
    for (;;) {
        std::shared_ptr<os::ChildWatch> vigilante;
        {
            std::lock_guard<std::mutex> l(e->Mutex);
            // The shared copy keeps the watch alive for the Interrupted test below, and lets
            // Detener end the child while the job runs.
            vigilante = e->EnCurso.at(id).Vigilante;
        }
        {
            os::ChildWatch::Scope alcance(*vigilante);
            try {
                trabajo();
            } catch (...) {
            }
        }
        // Frees what the job captured before it is reported as ended, and outside the mutex: a
        // captured reservation, for one, locks it when destroyed. An empty trabajo is also what
        // ends the loop below.
        trabajo = nullptr;
        std::function<void()> aviso;
        {
            std::lock_guard<std::mutex> l(e->Mutex);
            auto fin = e->EnCurso.find(id);
            // The entry is about to go, so the name of a job whose child the stop ended is saved
            // for Detener's answer.
            if (vigilante->Interrupted()) e->Interrumpidos.push_back(std::move(fin->second.Descripcion));
            e->EnCurso.erase(fin);
            aviso = e->AvisoTermino;
            if (e->Espera.empty() || e->Terminando) {
                --e->Trabajadores;
                e->Termino.notify_all();
            } else {
                // The worker takes the next job without leaving the count: two workers and one
                // waiting job (3 places) become two workers and none waiting (2), so exactly the
                // finished job's place is freed.
                id = e->Siguiente++;
                e->EnCurso.emplace(id, TEstadoColaTrabajos::TEnCurso{std::move(e->Espera.front().first),
                                                                     std::make_shared<os::ChildWatch>()});
                trabajo = std::move(e->Espera.front().second);
                e->Espera.pop_front();
            }
        }
        // Called after the place was freed, so Libres asked from inside the notice already counts
        // it. This worker's next job starts when the notice returns.
        if (aviso) {
            try {
                aviso();
            } catch (...) {
            }
        }
        if (!trabajo) return;
    }
}

TbrlColaTrabajos::TbrlColaTrabajos(int ASimultaneos, int AMaximoEnEspera)
    : FEstado(std::make_shared<TEstadoColaTrabajos>(ASimultaneos, AMaximoEnEspera)) {}

TbrlColaTrabajos::~TbrlColaTrabajos() {
    try {
        Detener(std::chrono::steady_clock::now(), std::chrono::milliseconds(0));
    } catch (...) {
        // What the stop would answer is lost; nothing more starts and the children go.
        try {
            std::lock_guard<std::mutex> l(FEstado->Mutex);
            FEstado->Detenida = FEstado->Terminando = true;
            for (const auto& [id, c] : FEstado->EnCurso) c.Vigilante->Terminate();
        } catch (...) {
        }
    }
}

TbrlColaTrabajos::TReserva::TReserva(TReserva&& AOtra) noexcept : FEstado(std::move(AOtra.FEstado)) {}

TbrlColaTrabajos::TReserva& TbrlColaTrabajos::TReserva::operator=(TReserva&& AOtra) noexcept {
    if (this != &AOtra) {
        // The place held until now moves into suelta, whose destructor gives it back at the end of
        // this block. Overwriting FEstado directly would leave that place counted for good.
        TReserva suelta(std::move(*this));
        FEstado = std::move(AOtra.FEstado);
    }
    return *this;
}

TbrlColaTrabajos::TReserva::~TReserva() {
    // Empty after a move or once Agregar has filled the place, so a place is not given back twice.
    if (!FEstado) return;
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    --FEstado->Reservadas;
}

TbrlColaTrabajos::TReserva TbrlColaTrabajos::Reserva() {
    TReserva r;
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    // The test and the count share one lock, so two callers can't both get the last place.
    if (FEstado->Detenida || FEstado->Ocupadas() >= FEstado->Simultaneos + FEstado->MaximoEnEspera) return r;
    ++FEstado->Reservadas;
    r.FEstado = FEstado;
    return r;
}

bool TbrlColaTrabajos::Agregar(TReserva&& AReserva, std::string ADescripcion, TTrabajo ATrabajo) {
    // An empty reservation holds null and fails this test too. The reservation is left as it was,
    // so another queue's place stays held.
    if (AReserva.FEstado != FEstado) return false;
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    // The place is filled (or let go when the queue stopped) under this same lock.
    AReserva.FEstado.reset();
    // The reservation was emptied by hand because its destructor would lock this same mutex and
    // subtract the place again.
    --FEstado->Reservadas;
    if (FEstado->Detenida) return false;
    // A worker ends when nobody waits or the stop is finishing, so a free worker here means an
    // empty Espera and the new job overtakes none. The bounds need no second test, as the
    // reservation already counted the place.
    if (FEstado->Trabajadores < FEstado->Simultaneos) {
        const std::uint64_t id = FEstado->Siguiente++;
        FEstado->EnCurso.emplace(id, TEstadoColaTrabajos::TEnCurso{std::move(ADescripcion),
                                                                   std::make_shared<os::ChildWatch>()});
        ++FEstado->Trabajadores;
        // The entry and the count are made before the thread starts because Trabaja looks its id
        // up at once. If no thread can be had, both are undone and the job is lost with the false
        // answer.
        if (!TbrlHilosServicio::Inicia([e = FEstado, id, t = std::move(ATrabajo)]() mutable {
                Trabaja(std::move(e), id, std::move(t));
            })) {
            FEstado->EnCurso.erase(id);
            --FEstado->Trabajadores;
            return false;
        }
        return true;
    }
    FEstado->Espera.emplace_back(std::move(ADescripcion), std::move(ATrabajo));
    return true;
}

bool TbrlColaTrabajos::Agregar(std::string ADescripcion, TTrabajo ATrabajo) {
    TReserva r = Reserva();
    return r && Agregar(std::move(r), std::move(ADescripcion), std::move(ATrabajo));
}

int TbrlColaTrabajos::Libres() const {
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    if (FEstado->Detenida) return 0;
    // A snapshot: the places may be gone by the next call, and just a reservation secures one.
    return std::max(0, FEstado->Simultaneos + FEstado->MaximoEnEspera - FEstado->Ocupadas());
}

void TbrlColaTrabajos::SetAvisoTermino(std::function<void()> AAviso) {
    std::lock_guard<std::mutex> l(FEstado->Mutex);
    FEstado->AvisoTermino = std::move(AAviso);
}

TbrlColaTrabajos::TPendientes TbrlColaTrabajos::Detener(std::chrono::steady_clock::time_point ALimite,
                                                        std::chrono::milliseconds AGracia) {
    TPendientes r;
    std::deque<std::pair<std::string, TTrabajo>> descartados;  // freed outside the lock
    std::vector<std::shared_ptr<os::ChildWatch>> vigilantes;
    std::unique_lock<std::mutex> l(FEstado->Mutex);
    if (FEstado->Detenida) return r;
    FEstado->Detenida = true;
    // Waiting jobs go on starting until the limit.
    FEstado->Termino.wait_until(l, ALimite, [this] { return FEstado->Trabajadores == 0; });
    FEstado->Terminando = true;
    for (auto& [d, t] : FEstado->Espera) r.EnEspera.push_back(d);
    descartados.swap(FEstado->Espera);
    // Shared copies, since the workers erase their entries as soon as the lock is released.
    for (const auto& [id, c] : FEstado->EnCurso) vigilantes.push_back(c.Vigilante);
    l.unlock();
    // The runs still going are ended (killed halfway through the grace when SIGTERM was
    // not enough: a stopped or hung run); their jobs get a moment to clean up.
    for (const auto& v : vigilantes) v->Terminate(AGracia / 2);
    l.lock();
    if (!vigilantes.empty())
        FEstado->Termino.wait_for(l, AGracia, [this] { return FEstado->Trabajadores == 0; });
    // Say A and B run and C waits at the limit; A returns once its child is ended and B hangs.
    // EnCurso then names A and B, EnEspera names C, and SinTerminar is true. No job is named
    // twice, as Trabaja saves the name and erases the entry under one lock.
    r.EnCurso = std::move(FEstado->Interrumpidos);
    for (const auto& [id, c] : FEstado->EnCurso) r.EnCurso.push_back(c.Descripcion);
    r.SinTerminar = !FEstado->EnCurso.empty();
    l.unlock();
    // Freed without the lock, as the dropped jobs' captures may use the queue in their
    // destructors.
    descartados.clear();
    return r;
}

bool TbrlColaTrabajos::Interrumpido() {
    const os::ChildWatch* w = os::ChildWatch::Current();
    // A thread with no current watch answers false.
    return w && w->Interrupted();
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
    TbrlAjustesDespliegue ajustes;
    TAjustes r;
    r.Simultaneos = ajustes.Entero(TbrlAjustesDespliegue::ExportacionesSimultaneas);
    r.MaximoEnEspera = ajustes.Entero(TbrlAjustesDespliegue::ColaExportaciones);
    return r;
}

TbrlColaTrabajos& TbrlColaTrabajos::ExportacionesPagos() {
    // Never freed: a job left running at the stop still reaches it.
    static TbrlColaTrabajos* cola = [] {
        // Read once, on the first call; later changes to the settings do not alter the queue
        // already made.
        const TAjustes a = AjustesExportacionesPagos();
        return new TbrlColaTrabajos(a.Simultaneos, a.MaximoEnEspera);
    }();
    return *cola;
}

}  // namespace brl
