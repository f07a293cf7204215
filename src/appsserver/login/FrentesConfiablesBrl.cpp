#include "appsserver/login/FrentesConfiablesBrl.h"

#include "appsserver/config/AjustesDespliegueBrl.h"

namespace brl {

std::string TbrlFrentesConfiables::Cliente(const std::string& APar,
                                           const std::vector<std::string>& AReenviadoPor) const {
    const std::string par = Normaliza(APar).value_or(APar);
    if (!Contiene(par)) return par;
    std::string ultima;
    for (const std::string& valor : AReenviadoPor)
        for (const std::string& parte : http::TRedesIp::Partes(valor)) ultima = parte;
    return Normaliza(ultima).value_or(par);
}

const TbrlFrentesConfiables& TbrlFrentesConfiables::Proceso() {
    static const TbrlFrentesConfiables frentes(
        TbrlAjustesDespliegue().Valor(TbrlAjustesDespliegue::FrentesConfiables).value_or(""));
    return frentes;
}

}  // namespace brl
