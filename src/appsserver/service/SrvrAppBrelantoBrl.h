#pragma once
// The apps server's service object: on start it opens the HTTP server on the fixed
// port with the REST module behind it (header and idle deadlines from the
// deployment settings PlazoCabecerasSegundos and PlazoInactividadSegundos); start, stop, pause and shutdown each write
// their line to the server log. The stop closes the HTTP server, then waits a bounded
// time for the payslip exports taken and writes one error-log line for each it leaves.
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/http/HttpServer.h"
#include "platform/http/WebModule.h"
#include "platform/service/ServiceHost.h"

namespace brl {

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
    // How long a stop waits for the payslip exports taken: EsperaExportacionesDetencionSegundos
    // (5 s by default), and at most the stop deadline less two seconds.
    static std::chrono::milliseconds EsperaExportaciones();
    // After the stop: some export was still running (its thread goes on).
    bool ExportacionesInconclusas() const { return FExportacionesInconclusas; }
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
    bool FExportacionesInconclusas = false;
};

}  // namespace brl
