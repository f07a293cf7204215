#include "cfdi/documents/ComplSatMapperFactoryBrl.h"

#include "cfdi/documents/ComplSatNominaMapperV12Brl.h"

namespace brl {

namespace {

struct TFilaMapper {
    const char* Nombre;
    const char* Version;
    TbrlComplSatMapperClass Clase;
};

// Tested top to bottom.
const TFilaMapper kMappers[] = {
    {"nomina12:Nomina", "1.2", &CreaComplSatMapper<TbrlComplSatNominaMapperV12>},
};

}  // namespace

TbrlComplSatMapperClass TbrlComplSatMapperFactory::GetClass(const std::string& NombreComplemento,
                                                            const std::string& Version) {
    for (const TFilaMapper& f : kMappers)
        if (NombreComplemento == f.Nombre && Version == f.Version) return f.Clase;
    return nullptr;
}

std::unique_ptr<TbrlComplSatMapper> TbrlComplSatMapperFactory::CreateInstance(const std::string& NombreComplemento,
                                                                             const std::string& Version) {
    TbrlComplSatMapperClass clase = GetClass(NombreComplemento, Version);
    return clase ? clase() : nullptr;
}

}  // namespace brl
