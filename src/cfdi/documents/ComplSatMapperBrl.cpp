/*
 * Derives a mapper's namespace declaration and schema location from one URI, so both name the same
 * namespace.
 */
#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

void TbrlComplSatMapper::AsignaNameSpace(const std::string& aPrefijo, const std::string& aNameSpace,
                                         const std::string& aSchemaLocation) {
    // Prefix "ine" and URI "u" give xmlns:ine="u".
    FNameSpace = "xmlns:" + aPrefijo + "=\"" + aNameSpace + "\"";
    FSchemaLocation = aNameSpace + " " + aSchemaLocation;
}

}  // namespace brl
