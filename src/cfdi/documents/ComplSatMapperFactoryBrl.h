#pragma once
// Picks the complement mapper for a complement's qualified node name and version,
// both compared exactly (letter case included).
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

class TbrlComplSatMapperFactory {
public:
    // The creator of the mapper of that exact pair; nullptr for any other pair.
    static TbrlComplSatMapperClass GetClass(const std::string& NombreComplemento, const std::string& Version);
    // A new mapper owned by the caller; nullptr, without an error, for a pair without one.
    static std::unique_ptr<TbrlComplSatMapper> CreateInstance(const std::string& NombreComplemento,
                                                              const std::string& Version);
};

}  // namespace brl
