/*
 * Splits a text at ";" and loads one owned recipient from each item, building the list anew on
 * each call.
 */
#include "common/ListaDestinatariosEmailBrl.h"

#include "common/UtilBrl.h"

namespace brl {

bool TbrlListaDestinatariosEmail::LoadFromString(const std::string& ADestinatarioStr, std::string& DescError) {
    FListaDestinatarios.clear();
    std::vector<std::string> items;
    Separa(ADestinatarioStr, ";", items);
    for (const auto& item : items) {
        // Empty items, such as a trailing ";" may leave, are neither recipients nor errors.
        if (item.empty()) continue;
        auto d = std::make_unique<TbrlDestinatarioEmail>();
        std::string desc;
        if (!d->LoadFromString(item, desc)) {
            DescError = "Dirección incorrecta: " + item + "\r" + desc;
            FListaDestinatarios.clear();
            return false;
        }
        FListaDestinatarios.push_back(std::move(d));
    }
    // A text of nothing but empty items fails too.
    if (FListaDestinatarios.empty()) {
        DescError = "La lista de destinatarios debe contener al menos un destinatario.";
        return false;
    }
    return true;
}

}  // namespace brl
