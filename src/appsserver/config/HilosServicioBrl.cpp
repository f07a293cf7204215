/*
 * Runs functions on threads of their own and keeps a record of each in one registry for the
 * process. Inicia adds the record, the thread marks it as ended, and a later Inicia or Espera
 * joins and erases it. For the stop, Detener raises a flag that running work must poll through
 * Deteniendo, Espera waits with a limit, and Pendientes names what is still running.
 */
#include "appsserver/config/HilosServicioBrl.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace brl {

namespace {

// Id and Termino are written by the thread itself under the registry's Mutex, so they must be read
// under it too.
struct THilo {
    std::thread Hilo;
    bool Termino = false;
    std::string Nombre;  // where it was started
    long Id = 0;         // the system's thread id, once it runs
};

struct TRegistro {
    std::mutex Mutex;
    std::condition_variable Fin;
    // A list, because each thread keeps an iterator to its own record, which must stay valid while
    // others are added and erased.
    std::list<THilo> Hilos;
    int Vivos = 0;
    std::atomic<bool> Deteniendo{false};

    // Under Mutex: joins the threads that have returned (each is only leaving by then).
    void Recoge() {
        for (auto i = Hilos.begin(); i != Hilos.end();) {
            if (!i->Termino) {
                ++i;
                continue;
            }
            // The thread sets Termino under Mutex and takes no lock afterwards, so joining while
            // holding Mutex can't deadlock.
            if (i->Hilo.joinable()) i->Hilo.join();
            i = Hilos.erase(i);
        }
    }
};

// Never destroyed: a thread left running at the end of the process still reaches it.
TRegistro& Registro() {
    static TRegistro* r = new TRegistro;
    return *r;
}

}  // namespace

bool TbrlHilosServicio::Inicia(std::function<void()> AFuncion, std::source_location ADonde) {
    TRegistro& r = Registro();
    // Held until the return: the new thread blocks on its first lock until its handle is stored
    // and Vivos counts it, so even a very short function can't be counted out before it is counted
    // in.
    std::lock_guard<std::mutex> l(r.Mutex);
    r.Recoge();
    auto i = r.Hilos.emplace(r.Hilos.end());
    i->Nombre = std::string(ADonde.function_name()) + " (" +
                std::filesystem::path(ADonde.file_name()).filename().string() + ":" + std::to_string(ADonde.line()) +
                ")";
    try {
        i->Hilo = std::thread([&r, i, f = std::move(AFuncion)]() mutable {
            {
                std::lock_guard<std::mutex> inicio(r.Mutex);
                i->Id = static_cast<long>(::syscall(SYS_gettid));
            }
            try {
                // An exception that left a thread's function would end the process through
                // std::terminate, so all are swallowed.
                f();
            } catch (...) {
            }
            f = nullptr;  // what it holds goes before the thread counts as ended
            std::lock_guard<std::mutex> fin(r.Mutex);
            i->Termino = true;
            --r.Vivos;
            r.Fin.notify_all();
        });
    } catch (const std::system_error&) {
        r.Hilos.erase(i);
        return false;
    }
    ++r.Vivos;
    return true;
}

void TbrlHilosServicio::Detener() { Registro().Deteniendo = true; }

bool TbrlHilosServicio::Deteniendo() { return Registro().Deteniendo; }

bool TbrlHilosServicio::Espera(std::chrono::steady_clock::time_point ALimite) {
    TRegistro& r = Registro();
    std::unique_lock<std::mutex> l(r.Mutex);
    // The wait releases Mutex, which the ending threads need in order to lower Vivos. A thread
    // started by Inicia must not wait here, since it would be counting itself.
    const bool todos = r.Fin.wait_until(l, ALimite, [&r] { return r.Vivos == 0; });
    r.Recoge();
    return todos;
}

int TbrlHilosServicio::Vivos() {
    TRegistro& r = Registro();
    std::lock_guard<std::mutex> l(r.Mutex);
    return r.Vivos;
}

std::vector<std::string> TbrlHilosServicio::Pendientes() {
    TRegistro& r = Registro();
    std::lock_guard<std::mutex> l(r.Mutex);
    std::vector<std::string> nombres;
    for (const THilo& h : r.Hilos)
        if (!h.Termino) nombres.push_back(h.Nombre + (h.Id ? ", hilo " + std::to_string(h.Id) : std::string()));
    return nombres;
}

}  // namespace brl
