// olvindra: the apps server. Runs as a daemon, or attached to the terminal with
// --foreground. --test-port=N makes it listen on N instead of the fixed port (tests).
// --upgrade-databases completes the server's own objects in the databases of its
// connections and ends.
// --new-device-key CONEXION EMPRESA IMEI [NOMBRE] gives an attendance device a new key
// (with NOMBRE, enrolled authorised under that name) and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "appsserver/attendance/SeriesLectoresBrl.h"
#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/rest/RestModuleBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "appsserver/esquema/EsquemaServidorBrl.h"
#include "appsserver/service/SrvrAppBrelantoBrl.h"
#include "appsserver/service/TrabajosPagosBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/db/Connection.h"
#include "platform/os/ChildProcess.h"

namespace {

void Usage() {
    std::fputs("uso: olvindra [--foreground] [--test-port=PUERTO]\n"
               "     olvindra --upgrade-databases\n"
               "     olvindra --new-device-key CONEXION EMPRESA IMEI [NOMBRE]\n",
               stderr);
}

// A failure's text with the ones nested in it.
std::string Motivo(const std::exception& e) {
    std::string m = e.what();
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& anidada) {
        m += ": " + Motivo(anidada);
    } catch (...) {
    }
    return m;
}

// A text as one line of standard error: every value in it data, its controls escaped as
// in the log, the system's own line breaks as spaces.
std::string EnUnaLinea(const std::string& ATexto) {
    std::string r = brl::TextoEnLinea(ATexto, false);
    for (std::size_t p = r.find("\r\n"); p != std::string::npos; p = r.find("\r\n", p + 1)) r.replace(p, 2, " ");
    return r;
}

// --new-device-key: the new key alone on standard output, or why not on standard error
// (where also the rows it removed for holding the name are told).
int NuevaClaveDispositivo(const std::string& conexion, const std::string& empresa, const std::string& imei,
                          const std::optional<std::string>& nombre) {
    int rc = 0;
    try {
        std::vector<std::string> quitados;
        const std::string clave = brl::TRestModuleForm::AsignaClaveDispositivo(conexion, empresa, imei, nombre, &quitados);
        std::printf("%s\n", clave.c_str());
        for (const auto& q : quitados)
            std::fprintf(stderr, "olvindra: se quitó el dispositivo no autorizado %s, que tenía ese nombre.\n", q.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "olvindra: no se emitió la clave del dispositivo %s: %s\n",
                     brl::TbrlLogOlvindra::ValorEnLinea(imei).c_str(), EnUnaLinea(Motivo(e)).c_str());
        rc = 1;
    }
    brl::TbrlLogOlvindra::Terminar(std::chrono::seconds(5));
    brl::TRestModuleForm::PoolConexiones().Cierra();
    return rc;
}

bool ParsePort(const std::string& text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < 1 || v > 65535) return false;
    port = static_cast<std::uint16_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    brl::service::TServiceRunOptions options;
    std::uint16_t testPort = 0;
    bool actualiza = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--upgrade-databases") {
            actualiza = true;
        } else if (arg == "--foreground") {
            options.Foreground = true;
        } else if (arg.rfind("--test-port=", 0) == 0 || arg == "--test-port") {
            std::string value = arg == "--test-port" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(12);
            if (!ParsePort(value, testPort)) {
                std::fprintf(stderr, "olvindra: puerto no válido: %s\n", value.c_str());
                return 2;
            }
        } else if (arg == "--new-device-key") {
            if (argc != i + 4 && argc != i + 5) {
                Usage();
                return 2;
            }
            return NuevaClaveDispositivo(argv[i + 1], argv[i + 2], argv[i + 3],
                                         argc == i + 5 ? std::optional<std::string>(argv[i + 4]) : std::nullopt);
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "olvindra: opción desconocida: %s\n", arg.c_str());
            Usage();
            return 2;
        }
    }

    if (actualiza) {
        if (argc != 2) {
            std::fputs("olvindra: --upgrade-databases no lleva otras opciones\n", stderr);
            Usage();
            return 2;
        }
        const int rc = brl::TbrlEsquemaServidor::ActualizaBases(std::cout, std::cerr);
        brl::db::ShutdownClient();
        return rc;
    }

    brl::TSrvrAppBrelanto service([] { return std::make_unique<brl::TRestModuleForm>(); });
    service.SetPuertoPrueba(testPort);
    brl::TbrlTrabajosPagos::Proceso().SetEnvio(&brl::TRestModuleForm::EnvioTrabajosPagos());
    service.SetTrabajos(&brl::TbrlTrabajosPagos::Proceso());
    service.SetAlIniciar([] {
        brl::TbrlEsquemaServidor::RevisaAlIniciar();
        brl::TbrlSeriesLectores::RevisaAlIniciar();
    });
    options.StopDeadline = brl::TSrvrAppBrelanto::PlazoDetencion();
    int rc = brl::service::RunService(service, options);
    // Every thread the service started returns before the process ends (one that does
    // not is named and the status is 1), unless the stop left work running that its
    // entries tell of; the log's lines are written.
    const bool hilos = service.TrabajosInconclusos() || service.EsperaHilos();
    brl::TbrlLogOlvindra::Terminar(std::chrono::seconds(5));
    if (!hilos && rc == 0) rc = 1;
    // A request, a payslip job or another thread left running still uses the process's
    // objects and libraries: the process ends without destroying them. So it does after
    // a pelvaro run ended by a signal (the stop's, a deadline's, a crash): killed inside
    // the embedded engine, the run may have left the lock table of a database it shared
    // with this process held for good, and a commit or detach there would wait for it.
    if (service.TrabajosInconclusos() || !hilos || brl::os::ChildrenEndedBySignal() > 0) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    // Nothing else runs: the pool's sweeper ends and its connections close.
    brl::TRestModuleForm::PoolConexiones().Cierra();
    return rc;
}
