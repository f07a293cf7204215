#pragma once
// The document mapper of a CFDI schema version, by the exact version text.
#include <memory>
#include <string>

#include "cfdi/documents/CompSatMapperBrl.h"

namespace brl {

class TbrlCompSatMapperFactory {
public:
    // The creator of the version's mapper; nullptr for any other text.
    static TbrlCompSatMapperClass GetClass(const std::string& VersionEsquema);
    // A new mapper owned by the caller. An unknown version raises std::runtime_error
    // "Error en TbrlCompSatMapperFactory, versión de esquema desconocida: " + the version.
    static std::unique_ptr<TbrlCompSatMapper> CreateInstance(const std::string& VersionEsquema);
};

}  // namespace brl
