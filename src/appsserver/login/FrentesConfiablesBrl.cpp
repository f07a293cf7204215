#include "appsserver/login/FrentesConfiablesBrl.h"

#include "appsserver/config/AjustesDespliegueBrl.h"

namespace brl {

std::optional<std::string> TbrlFrentesConfiables::Cliente(const std::string& APar,
                                                          const std::vector<std::string>& AReenviadoPor) const {
    const std::string par = Normaliza(APar).value_or(APar);
    if (!Contiene(par) || AReenviadoPor.empty()) return par;
    // The headers make one list whose entries the commas separate: the last entry is the
    // front's, and an empty one names no client.
    const std::string& ultimo = AReenviadoPor.back();
    const std::vector<std::string> partes = http::TRedesIp::Partes(ultimo.substr(ultimo.rfind(',') + 1));
    if (partes.empty()) return std::nullopt;
    return Normaliza(partes.back());
}

const TbrlFrentesConfiables& TbrlFrentesConfiables::Proceso() {
    static const TbrlFrentesConfiables frentes(
        TbrlAjustesDespliegue().Valor(TbrlAjustesDespliegue::FrentesConfiables).value_or(""));
    return frentes;
}

}  // namespace brl
