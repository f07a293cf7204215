// A service whose stop never returns: it waits for a lock that a thread took and never
// gave back, having ended (as a lock of shared memory whose process was killed holding
// it). Run in the foreground with the stop deadline of its argument, in milliseconds;
// "iniciado" on standard output once it serves the signals.
//   servicio_bloqueado MS
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/service/ServiceHost.h"

namespace {

pthread_mutex_t gCandado = PTHREAD_MUTEX_INITIALIZER;

class TServicioBloqueado : public brl::service::TService {
public:
    void ServiceStart(bool& Started) override {
        std::thread([] { pthread_mutex_lock(&gCandado); }).join();
        std::printf("iniciado\n");
        std::fflush(stdout);
        Started = true;
    }
    void ServiceStop(bool& Stopped) override {
        pthread_mutex_lock(&gCandado);
        Stopped = true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    TServicioBloqueado servicio;
    servicio.Name = "servicio_bloqueado";
    brl::service::TServiceRunOptions opciones;
    opciones.Foreground = true;
    opciones.StopDeadline = std::chrono::milliseconds(std::atol(argv[1]));
    return brl::service::RunService(servicio, opciones);
}
