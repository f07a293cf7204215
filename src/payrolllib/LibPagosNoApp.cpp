/*
 * Runs one job of the payroll library and turns its outcome into an exit code. Run installs the
 * exception hook, builds the data module and the job chosen by CrearProceso, and starts it.
 * Failures arrive two ways: thrown by the job, or kept by the hook in a mutex-guarded global that
 * Run collects once the job returns. CodigoSalida maps either to a number.
 */
#include "payrolllib/LibPagosNoApp.h"

#include <iostream>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "common/ExceptionBrl.h"
#include "common/TextoAjenoBrl.h"
#include "payrolllib/BrelantoDM.h"
#include "payrolllib/EnviadorPagosNoApp.h"
#include "payrolllib/GeneradorPeriodosVacAppNominaBrl.h"
#include "payrolllib/PagosNoRepFrm.h"
#include "payrolllib/ProCrearPeriodosVacFrm.h"
#include "platform/ui/ExceptionHandling.h"
#include "platform/ui/MessageService.h"

namespace brl {

namespace {
std::mutex gMutexPendiente;
std::exception_ptr gFallaPendiente;
}  // namespace

// Rethrowing is how the type behind the exception_ptr is found. The lock is taken only to store
// the result, and later failures are dropped because the first is kept.
void TbrlLibPagosNoApp::ManejaExcepcion(void*, std::exception_ptr E) {
    std::exception_ptr nueva;
    try {
        std::rethrow_exception(E);
    } catch (const TbrlException& e) {
        nueva = std::make_exception_ptr(TbrlException(e.Message(), e.CodigoError(), ""));
    } catch (const std::exception& e) {
        nueva = std::make_exception_ptr(std::runtime_error(std::string("Error desconocido.\r\n") + e.what()));
    } catch (...) {
        nueva = std::make_exception_ptr(std::runtime_error("Error desconocido.\r\n"));
    }
    std::lock_guard lock(gMutexPendiente);
    if (!gFallaPendiente) gFallaPendiente = nueva;
}

std::exception_ptr TbrlLibPagosNoApp::TomaFallaPendiente() {
    std::lock_guard lock(gMutexPendiente);
    return std::exchange(gFallaPendiente, nullptr);
}

// Code 108 is returned as 108; 0 or 300 falls outside the range and becomes 100.
int TbrlLibPagosNoApp::CodigoSalida(const std::exception& e) {
    if (auto* b = dynamic_cast<const TbrlException*>(&e)) {
        const int c = b->CodigoError();
        if (c >= 1 && c <= 255) return c;
    }
    return 100;
}

std::unique_ptr<IbrlProcesoLibreria> TbrlLibPagosNoApp::CrearProceso(TBrlDataModule& ADM, const std::string& APalabra,
                                                                     const std::vector<std::string>& AArgs) {
    if (APalabra == "vacaciones") {
        std::size_t fin = 0;
        const std::string ano = AArgs.size() > 7 ? AArgs[7] : std::string();
        // stoi throws on an empty text but stops quietly at the first non-digit: "20x5" gives 20
        // with fin at 2, not 4, and is refused.
        int a = std::stoi(ano, &fin);
        if (fin != ano.size()) throw std::invalid_argument("El año \"" + ano + "\" no es válido.");
        return std::make_unique<TbrlGeneradorPeriodosVacacionales>(std::make_unique<TProCrearPeriodosVacForm>(ADM), a);
    }
    return std::make_unique<TbrlEmisorPagosNoApp>(ADM, std::make_unique<TPagosNoRepForm>(ADM), AArgs);
}

int TbrlLibPagosNoApp::Run(const std::vector<std::string>& AArgs) {
    ui::SetTituloAplicacion("Nomina - exportar pagos de nomina");
    // Clears a failure left by an earlier run, which would otherwise be blamed on this one.
    TomaFallaPendiente();
    ui::SetManejadorExcepciones([](QObject* o, std::exception_ptr e) { ManejaExcepcion(o, e); });
    int codigo = 0;
    std::unique_ptr<TBrlDataModule> dm;
    std::unique_ptr<IbrlProcesoLibreria> proceso;
    try {
        dm = std::make_unique<TBrlDataModule>(AArgs);
        proceso = CrearProceso(*dm, AArgs.size() > 6 ? AArgs[6] : std::string(), AArgs);
        proceso->IniciarProceso();
        if (auto falla = TomaFallaPendiente()) std::rethrow_exception(falla);
    } catch (const std::exception&) {
        // A failure met after a connection was lost is a database out of reach, whatever it is.
        const std::exception_ptr falla = dm ? dm->ComoPerdida(std::current_exception()) : std::current_exception();
        try {
            std::rethrow_exception(falla);
        } catch (const std::exception& e) {
            std::cerr << TextoLegible(e.what()) << std::endl;
            codigo = CodigoSalida(e);
        }
    }
    try {
        // The job is destroyed before the data module it was built on. A failure here sets the
        // code only when none was set before.
        proceso.reset();
        dm.reset();
    } catch (const std::exception& e) {
        std::cerr << TextoLegible(e.what()) << std::endl;
        if (codigo == 0) codigo = 100;
    }
    ui::SetManejadorExcepciones(nullptr);
    return codigo;
}

}  // namespace brl
