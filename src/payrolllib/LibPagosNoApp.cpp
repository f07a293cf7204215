#include "payrolllib/LibPagosNoApp.h"

#include <iostream>
#include <stdexcept>

#include "common/ExceptionBrl.h"
#include "payrolllib/BrelantoDM.h"
#include "payrolllib/EnviadorPagosNoApp.h"
#include "payrolllib/GeneradorPeriodosVacAppNominaBrl.h"
#include "payrolllib/PagosNoRepFrm.h"
#include "payrolllib/ProCrearPeriodosVacFrm.h"
#include "platform/ui/MessageService.h"

namespace brl {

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
        int a = std::stoi(ano, &fin);
        if (fin != ano.size()) throw std::invalid_argument("El año \"" + ano + "\" no es válido.");
        return std::make_unique<TbrlGeneradorPeriodosVacacionales>(std::make_unique<TProCrearPeriodosVacForm>(ADM), a);
    }
    return std::make_unique<TbrlEmisorPagosNoApp>(ADM, std::make_unique<TPagosNoRepForm>(ADM), AArgs);
}

int TbrlLibPagosNoApp::Run(const std::vector<std::string>& AArgs) {
    ui::SetTituloAplicacion("Nomina - exportar pagos de nomina");
    int codigo = 0;
    std::unique_ptr<TBrlDataModule> dm;
    std::unique_ptr<IbrlProcesoLibreria> proceso;
    try {
        dm = std::make_unique<TBrlDataModule>(AArgs);
        proceso = CrearProceso(*dm, AArgs.size() > 6 ? AArgs[6] : std::string(), AArgs);
        proceso->IniciarProceso();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        codigo = CodigoSalida(e);
    }
    try {
        proceso.reset();
        dm.reset();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        if (codigo == 0) codigo = 100;
    }
    return codigo;
}

}  // namespace brl
