#pragma once
// The threads the apps server starts besides the HTTP server's (the payslip queue's
// workers, the jobs' poller and heartbeat, the stop's last write to the stores, the
// reader synchronisations): each is known here from its start to its end, so that the
// stop can ask the long ones to end at their next safe point and the process waits for
// every one before it exits.
#include <chrono>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

namespace brl {

class TbrlHilosServicio {
public:
    // Runs AFuncion on a thread of its own (its failures stay inside it); false when no
    // thread could be made (AFuncion is not run). The thread is known by where it was
    // started (ADonde).
    static bool Inicia(std::function<void()> AFuncion, std::source_location ADonde = std::source_location::current());
    // The stop has begun: work that goes on for long ends at its next safe point.
    static void Detener();
    static bool Deteniendo();
    // Waits until every thread started here has returned, and joins them; false when
    // some still run at ALimite (those go on, unjoined).
    static bool Espera(std::chrono::steady_clock::time_point ALimite);
    // Threads started and not yet returned.
    static int Vivos();
    // Those threads, each by where it was started and its thread id.
    static std::vector<std::string> Pendientes();
};

}  // namespace brl
