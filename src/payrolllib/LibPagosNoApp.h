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
    // report success, larger ones wrap), 100 for anything else.
    static int CodigoSalida(const std::exception& e);
};

}  // namespace brl
