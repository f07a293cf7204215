#include "appsserver/service/SrvrAppBrelantoBrl.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "appsserver/config/ConfigServicioBrl.h"
#include "appsserver/config/HilosServicioBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "common/SecretosBrl.h"

namespace brl {

TSrvrAppBrelanto::TSrvrAppBrelanto(http::TWebModuleFactory AModuleClass) : FModuleClass(std::move(AModuleClass)) {
    Name = "SrvrAppBrelanto";
    DisplayName = "Servidor de Apps Brelanto";
}

TSrvrAppBrelanto::~TSrvrAppBrelanto() = default;

http::TWebRequestHandler& TSrvrAppBrelanto::WebRequestHandler() {
    static http::TWebRequestHandler handler(32);
    return handler;
}

int TSrvrAppBrelanto::GetPuerto() {
    TbrlConfigServicio config;  // not loaded: the port is never read from the file
    return config.Puerto();
}

std::uint16_t TSrvrAppBrelanto::PuertoActivo() const { return FServer ? FServer->Port() : 0; }

void TSrvrAppBrelanto::ServiceCreate() {
    if (FModuleClass) WebRequestHandler().SetWebModuleClass(FModuleClass);
    // The payroll program checks that the process that started it still lives (this
    // one, after the daemon's fork; no other thread runs yet).
    ::setenv("BRL_PID_OLVINDRA", std::to_string(::getpid()).c_str(), 1);
}

void TSrvrAppBrelanto::ServiceStart(bool& Started) {
    http::THttpServerOptions options;
    TbrlAjustesDespliegue ajustes;
    // What the deployment settings hold that is not used as written, one line each.
    for (const std::string& l : ajustes.Observaciones()) TbrlLogOlvindra::EscribirLineaLog(l);
    options.HeaderTimeoutSeconds = ajustes.Entero(TbrlAjustesDespliegue::PlazoCabeceras);
    options.KeepAliveSeconds = ajustes.Entero(TbrlAjustesDespliegue::PlazoInactividad);
    options.Port = static_cast<std::uint16_t>(FPuertoPrueba ? FPuertoPrueba : GetPuerto());
    auto server = std::make_unique<http::THttpServer>(WebRequestHandler(), options);
    // The port first: a start that cannot have it takes no kept job. Then the kept jobs,
    // so that those accepted before this start keep their turn, then the requests.
    server->Bind();
    if (FTrabajos) FTrabajos->Inicia();
    try {
        server->Activate();
    } catch (...) {
        if (FTrabajos) {
            const auto ahora = std::chrono::steady_clock::now();
            FTrabajosInconclusos =
                FTrabajos->Detiene(ahora, std::chrono::milliseconds(0), ahora + ReservaDetencion(PlazoDetencion()) / 3);
        }
        throw;
    }
    FServer = std::move(server);
    TbrlLogOlvindra::RegistrarEnLog(LlaveCorreoIntegrada()
                                        ? "Se inició servicio Olvindra. Las contraseñas de correo se descifran con la "
                                          "llave integrada del programa (no se indicó BRL_LLAVE_CORREO)."
                                        : "Se inició servicio Olvindra.");
    if (FAlIniciar) FAlIniciar();
    Started = true;
}

std::chrono::milliseconds TSrvrAppBrelanto::PlazoDetencion() {
    TbrlAjustesDespliegue ajustes;
    return std::chrono::seconds(ajustes.Entero(TbrlAjustesDespliegue::PlazoDetencion));
}

std::chrono::milliseconds TSrvrAppBrelanto::ReservaDetencion(std::chrono::milliseconds APlazo) {
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(TbrlAjustesDespliegue::ReservaDetencion), APlazo);
}

std::chrono::milliseconds TSrvrAppBrelanto::EsperaExportaciones() {
    // Within the stop's own deadline: after the wait, the reserve (ReservaDetencion) is
    // left for the runs ended to clean up, the store to be told and the process to end.
    TbrlAjustesDespliegue ajustes;
    return std::chrono::seconds(ajustes.EsperaExportacionesDetencionUsada());
}

void TSrvrAppBrelanto::ServiceStop(bool& Stopped) {
    // One limit for the requests being served and the exports taken, which go on
    // meanwhile: the drain never eats the exports' wait. Then the reserve: the runs
    // ended at the limit get a third of it to clean up, the store another to be told.
    const auto limite = std::chrono::steady_clock::now() + EsperaExportaciones();
    const std::chrono::milliseconds tercio = ReservaDetencion(PlazoDetencion()) / 3;
    // Long work (a reader synchronisation) ends at its next safe point; every thread
    // started has until half the last third to return.
    TbrlHilosServicio::Detener();
    FLimiteHilos = limite + 2 * tercio + tercio / 2;
    const bool peticiones = FServer && !FServer->Deactivate(limite);
    FServer.reset();
    const bool trabajos = FTrabajos && FTrabajos->Detiene(limite, tercio, limite + 2 * tercio);
    FTrabajosInconclusos = peticiones || trabajos;
    TbrlLogOlvindra::RegistrarEnLog("Se detuvo servicio Olvindra.");
    Stopped = true;
}

std::chrono::steady_clock::time_point TSrvrAppBrelanto::LimiteHilos() const {
    if (FLimiteHilos) return *FLimiteHilos;
    return std::chrono::steady_clock::now() + ReservaDetencion(PlazoDetencion()) / 3;
}

bool TSrvrAppBrelanto::EsperaHilos() const {
    if (TbrlHilosServicio::Espera(LimiteHilos())) return true;
    const std::vector<std::string> pendientes = TbrlHilosServicio::Pendientes();
    for (const std::string& h : pendientes) {
        const std::string linea = "Un hilo no terminó dentro del plazo de la detención: " + h + ".";
        TbrlLogOlvindra::RegistrarEnLog(linea);
        std::fprintf(stderr, "%s: %s\n", Name.c_str(), linea.c_str());
    }
    std::fflush(stderr);
    return pendientes.empty();
}

void TSrvrAppBrelanto::ServicePause(bool& Paused) {
    TbrlLogOlvindra::RegistrarEnLog("Se pausó servicio Olvindra.");
    Paused = true;
}

void TSrvrAppBrelanto::ServiceShutdown() { TbrlLogOlvindra::RegistrarEnLog("Se apagó servicio Olvindra."); }

}  // namespace brl
