#pragma once
// The named field collections of one receiver, found by key without regard to case.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cfdi/documents/ColeccionCamposBrl.h"

namespace brl {

class TbrlColeccionesCampos {
public:
    // The collection of that key; without one, a new empty collection when Crear is
    // true, else nullptr.
    TbrlColeccionCampos* GetColeccionCampos(const std::string& ClaveColeccion, bool Crear);
    // Adds the field to the key's collection (created when needed); AddCampo's rule applies.
    TbrlCampo& AgregaCampo(const std::string& ClaveColeccion, std::unique_ptr<TbrlCampo>&& Campo);
    int Count() const { return static_cast<int>(FColecciones.size()); }

private:
    std::vector<std::pair<std::string, std::unique_ptr<TbrlColeccionCampos>>> FColecciones;
};

}  // namespace brl
