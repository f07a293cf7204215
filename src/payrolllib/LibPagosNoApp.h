#pragma once
// The entry of the payroll library application: one run, one job (the payroll-payment
// export, or the vacation periods of a year with the job word "vacaciones"), and its
// outcome as the exit code.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "payrolllib/ProcesoLibreriaBrl.h"

namespace brl {

class TBrlDataModule;

class TbrlLibPagosNoApp {
public:
    // AArgs: the command line, position 0 the program. Answers the exit code.
    int Run(const std::vector<std::string>& AArgs);
    std::unique_ptr<IbrlProcesoLibreria> CrearProceso(TBrlDataModule& ADM, const std::string& APalabra,
                                                      const std::vector<std::string>& AArgs);
    // The exit code of a failure: a domain error's code when it is 1..255 (0 would
    // report success, larger ones wrap; kCodigoBaseInaccesible for a database out of
    // reach, also any failure met once a connection of the run was lost), 100 for
    // anything else.
    static int CodigoSalida(const std::exception& e);
    // The framework's exception hook while Run runs: it shows nothing. The first failure
    // that a window's handler or event let go (a domain error with its message and
    // code; anything else as "Error desconocido." and its message) ends the run once the
    // job returns, as if the job had raised it.
    static void ManejaExcepcion(void* Sender, std::exception_ptr E);
    // The failure the hook kept, taken (null when none).
    static std::exception_ptr TomaFallaPendiente();
};

}  // namespace brl
