/*
 * Keeps collections in a plain list searched in order, and creates a missing one on demand, so
 * adding a field under a new key needs no prior setup.
 */
#include "cfdi/documents/ColeccionesCamposBrl.h"

#include "platform/os/Encoding.h"

namespace brl {

TbrlColeccionCampos* TbrlColeccionesCampos::GetColeccionCampos(const std::string& ClaveColeccion, bool Crear) {
    for (const auto& [clave, coleccion] : FColecciones)
        if (os::SameTextNoCase(clave, ClaveColeccion)) return coleccion.get();
    if (!Crear) return nullptr;
    FColecciones.emplace_back(ClaveColeccion, std::make_unique<TbrlColeccionCampos>());
    // Stays valid when the vector grows, because the unique_ptr moves and the collection does not.
    return FColecciones.back().second.get();
}

TbrlCampo& TbrlColeccionesCampos::AgregaCampo(const std::string& ClaveColeccion, std::unique_ptr<TbrlCampo>&& Campo) {
    return GetColeccionCampos(ClaveColeccion, true)->AddCampo(std::move(Campo));
}

}  // namespace brl
