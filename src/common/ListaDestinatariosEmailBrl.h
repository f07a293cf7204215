#pragma once
// Recipients parsed from a ";"-separated text, in the order of the text.
#include <memory>
#include <string>
#include <vector>

#include "common/DestinatarioEmailBrl.h"

namespace brl {

class TbrlListaDestinatariosEmail {
public:
    TbrlListaDestinatariosEmail() = default;
    // Stops at the first item that does not load; the list is then empty.
    bool LoadFromString(const std::string& ADestinatarioStr, std::string& DescError);

    int Count() const { return static_cast<int>(FListaDestinatarios.size()); }
    const TbrlDestinatarioEmail& Destinatario(int Index) const { return *FListaDestinatarios.at(Index); }

private:
    std::vector<std::unique_ptr<TbrlDestinatarioEmail>> FListaDestinatarios;
};

}  // namespace brl
