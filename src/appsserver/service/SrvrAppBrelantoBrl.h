#pragma once
// The apps server's service object: on start it opens the HTTP server on the fixed
// port with the REST module behind it (header and idle deadlines from the
// deployment settings PlazoCabecerasSegundos and PlazoInactividadSegundos); start, stop, pause and shutdown each write
// their line to the server log. The work it keeps besides the requests (the payslip
// jobs) starts before the HTTP server listens. The stop closes the HTTP server and
// gives the requests being served and that work one limit, after which both are left.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/http/HttpServer.h"
#include "platform/http/WebModule.h"
#include "platform/service/ServiceHost.h"

namespace brl {

// Work the service keeps besides its requests.
class IbrlTrabajosServicio {
public:
    virtual ~IbrlTrabajosServicio() = default;
    // Starts it; a store it cannot reach now never keeps the service from starting.
    virtual void Inicia() = 0;
    // Stops it: waits until ALimite, then ends what still runs, which gets AGracia to
    // return, and has returned by AFin. True when something still runs unattended (the
    // process must then end without destroying what it uses).
    virtual bool Detiene(std::chrono::steady_clock::time_point ALimite, std::chrono::milliseconds AGracia,
                         std::chrono::steady_clock::time_point AFin) = 0;
};

class TSrvrAppBrelanto : public service::TService {
public:
    // AModuleClass: the web module that serves every request.
    explicit TSrvrAppBrelanto(http::TWebModuleFactory AModuleClass);
    ~TSrvrAppBrelanto() override;

    // The HTTP port: a settings object's Puerto, which is always 53279.
    static int GetPuerto();
    // Tests only: listen on this port instead (0 keeps the fixed port).
    void SetPuertoPrueba(std::uint16_t APuerto) { FPuertoPrueba = APuerto; }
    // The stop deadline of the deployment settings (PlazoDetencionSegundos, 10 s by default).
    static std::chrono::milliseconds PlazoDetencion();
    // What a stop keeps of its deadline after its wait: three seconds, or the whole of a
    // shorter deadline. A third of it for the runs ended to return, a third for the
    // store of the jobs to be told, the last for the log and the end of the process.
    static std::chrono::milliseconds ReservaDetencion(std::chrono::milliseconds APlazo);
    // How long a stop waits for the requests being served and the payslip exports taken:
    // EsperaExportacionesDetencionSegundos (5 s by default), and at most the stop
    // deadline less its reserve.
    static std::chrono::milliseconds EsperaExportaciones();
    // The work started and stopped with the service (not owned; none by default).
    void SetTrabajos(IbrlTrabajosServicio* ATrabajos) { FTrabajos = ATrabajos; }
    // Called once the HTTP server listens (none by default): the start's checks of the
    // databases and of the readers' serial numbers, on threads of their own.
    void SetAlIniciar(std::function<void()> AAlIniciar) { FAlIniciar = std::move(AAlIniciar); }
    // After the stop: a request or a job was still running (its thread goes on).
    bool TrabajosInconclusos() const { return FTrabajosInconclusos; }
    // Until when the process waits, after the stop, for the threads it started to return
    // (a third of the reserve from now when the service was never stopped).
    std::chrono::steady_clock::time_point LimiteHilos() const;
    // Waits until LimiteHilos for those threads; each one still running then is named in
    // the server log and on standard error. False when one is (the process then ends
    // with a status other than 0).
    bool EsperaHilos() const;
    // The port actually bound (after start).
    std::uint16_t PuertoActivo() const;

    void ServiceCreate() override;
    void ServiceStart(bool& Started) override;
    void ServiceStop(bool& Stopped) override;
    void ServicePause(bool& Paused) override;
    void ServiceShutdown() override;

    // The process's web-request handler (32 module instances at most).
    static http::TWebRequestHandler& WebRequestHandler();

private:
    http::TWebModuleFactory FModuleClass;
    std::unique_ptr<http::THttpServer> FServer;
    std::uint16_t FPuertoPrueba = 0;
    IbrlTrabajosServicio* FTrabajos = nullptr;
    std::function<void()> FAlIniciar;
    bool FTrabajosInconclusos = false;
    std::optional<std::chrono::steady_clock::time_point> FLimiteHilos;
};

}  // namespace brl
