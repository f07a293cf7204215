#include "appsserver/login/FrentesConfiablesBrl.h"

#include "appsserver/config/AjustesDespliegueBrl.h"

namespace brl {

std::optional<std::string> TbrlFrentesConfiables::Cliente(const std::string& APar,
                                                          const std::vector<std::string>& AReenviadoPor) const {
    const std::string par = Normaliza(APar).value_or(APar);
    if (!Contiene(par)) return par;
    std::optional<std::string> ultima;
    for (const std::string& valor : AReenviadoPor)
        for (const std::string& parte : http::TRedesIp::Partes(valor)) ultima = parte;
    if (!ultima) return par;
    return Normaliza(*ultima);
}

const TbrlFrentesConfiables& TbrlFrentesConfiables::Proceso() {
    static const TbrlFrentesConfiables frentes(
        TbrlAjustesDespliegue().Valor(TbrlAjustesDespliegue::FrentesConfiables).value_or(""));
    return frentes;
}

}  // namespace brl
