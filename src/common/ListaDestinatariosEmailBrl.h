#pragma once
// Recipients parsed from a ";"-separated text, in the order of the text.
#include <memory>
#include <string>
#include <vector>

#include "common/DestinatarioEmailBrl.h"
#include "common/IteratorBrl.h"

namespace brl {

class TbrlListaDestinatariosEmail {
public:
    TbrlListaDestinatariosEmail() = default;
    // Stops at the first item that does not load; the list is then empty.
    bool LoadFromString(const std::string& ADestinatarioStr, std::string& DescError);

    int Count() const { return static_cast<int>(FListaDestinatarios.size()); }
    const TbrlDestinatarioEmail& Destinatario(int Index) const { return *FListaDestinatarios.at(Index); }
    // Over the recipients in order; valid while the list lives and is not reloaded.
    std::unique_ptr<IBrlIterator<TbrlDestinatarioEmail>> CreateIterator() const {
        return std::make_unique<TbrlObjectListIterator<TbrlDestinatarioEmail>>(FListaDestinatarios);
    }

private:
    std::vector<std::unique_ptr<TbrlDestinatarioEmail>> FListaDestinatarios;
};

}  // namespace brl
