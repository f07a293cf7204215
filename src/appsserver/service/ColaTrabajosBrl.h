#pragma once
// Work that outlives its request (the payslip exports): at most a given number of jobs
// run at once, each on a worker thread of the queue, and a bounded number more wait
// their turn in order of arrival; past that a job is refused at once. A place can be
// reserved first and filled later (the route keeps its job durably in between). The
// service's stop waits a bounded time for the jobs taken and names those it leaves.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brl {

struct TEstadoColaTrabajos;  // shared by the queue, its workers and its reservations

class TbrlColaTrabajos {
public:
    using TTrabajo = std::function<void()>;

    // ASimultaneos at least 1; AMaximoEnEspera at least 0.
    TbrlColaTrabajos(int ASimultaneos, int AMaximoEnEspera);
    // Stops at once (see Detener): their children ended, jobs still running go on by
    // themselves. Never throws.
    ~TbrlColaTrabajos();
    TbrlColaTrabajos(const TbrlColaTrabajos&) = delete;
    TbrlColaTrabajos& operator=(const TbrlColaTrabajos&) = delete;

    // A place held in the queue until it is filled (Agregar) or let go (destroyed).
    class TReserva {
    public:
        TReserva() = default;
        TReserva(TReserva&& AOtra) noexcept;
        TReserva& operator=(TReserva&& AOtra) noexcept;
        ~TReserva();
        explicit operator bool() const { return static_cast<bool>(FEstado); }

    private:
        friend class TbrlColaTrabajos;
        std::shared_ptr<TEstadoColaTrabajos> FEstado;
    };
    // A place, or an empty reservation when every place is taken (running, waiting or
    // reserved) or the queue has stopped.
    TReserva Reserva();
    // Fills the reserved place with the job; false (the job not taken) when the queue
    // stopped meanwhile or the reservation is empty or another queue's.
    bool Agregar(TReserva&& AReserva, std::string ADescripcion, TTrabajo ATrabajo);
    // Reserva and Agregar at once: false when no place is free.
    bool Agregar(std::string ADescripcion, TTrabajo ATrabajo);

    // Places free now: Simultaneos + MaximoEnEspera less those running, waiting and reserved.
    int Libres() const;
    // Called (on the worker's thread, without the queue's lock) each time a job ends.
    void SetAvisoTermino(std::function<void()> AAviso);

    struct TPendientes {
        std::vector<std::string> EnCurso;   // started and not finished
        std::vector<std::string> EnEspera;  // never started: dropped
        bool SinTerminar = false;           // a job still runs: it goes on unattended
    };
    // Takes no more jobs and waits until ALimite for the jobs taken (waiting ones go on
    // starting meanwhile). Then the waiting ones are dropped, the child program each
    // running job runs (RunChild on its worker) is ended (SIGKILL half AGracia later
    // when it has not ended by then), and the jobs get AGracia to return. Answers the jobs left; a job that still runs goes on without anybody
    // waiting for it. A second call answers nothing.
    TPendientes Detener(std::chrono::steady_clock::time_point ALimite, std::chrono::milliseconds AGracia);

    // Whether the calling worker's job had its child ended by the stop (its failure is
    // then the stop's to report).
    static bool Interrumpido();

    int Simultaneos() const;
    int MaximoEnEspera() const;
    std::size_t EnCurso() const;
    std::size_t EnEspera() const;

    // The bounds of the payslip exports in the deployment settings, read now:
    // ExportacionesPagosSimultaneas (1 to 1024, the number of processors by default)
    // and ColaExportacionesPagos (0 to 100000, 100 by default).
    struct TAjustes {
        int Simultaneos = 1;
        int MaximoEnEspera = 0;
    };
    static TAjustes AjustesExportacionesPagos();
    // The process's queue of payslip exports, made with those settings on first use.
    static TbrlColaTrabajos& ExportacionesPagos();

private:
    // One worker: runs its job, then the waiting ones while there are any.
    static void Trabaja(std::shared_ptr<TEstadoColaTrabajos> AEstado, std::uint64_t AId, TTrabajo ATrabajo);
    std::shared_ptr<TEstadoColaTrabajos> FEstado;
};

}  // namespace brl
