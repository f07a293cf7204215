/*
 * Turns a schema version text into a new document mapper. A constant table pairs each version with
 * a creator function; GetClass searches it and CreateInstance calls what it finds, or throws.
 * Supporting another version takes one more row.
 */
#include "cfdi/documents/CompSatMapperFactoryBrl.h"

#include <stdexcept>

#include "cfdi/documents/CompSatMapperCfdv3Brl.h"
#include "cfdi/documents/CompSatMapperV33Brl.h"
#include "cfdi/documents/CompSatMapperV40Brl.h"

namespace brl {

namespace {

// Each instantiation is a plain function, so its address fits TbrlCompSatMapperClass.
template <class T>
std::unique_ptr<TbrlCompSatMapper> Crea() {
    return std::make_unique<T>();
}

struct TFilaVersion {
    const char* Version;
    TbrlCompSatMapperClass Clase;
};

// Row order carries no meaning, since a match needs the exact text.
const TFilaVersion kVersiones[] = {
    {"2.2", &Crea<TbrlCompSatMapperV22>}, {"3.2", &Crea<TbrlCompSatMapperV32>}, {"3.3", &Crea<TbrlCompSatMapperV33>},
    {"2.0", &Crea<TbrlCompSatMapperV2>},  {"3.0", &Crea<TbrlCompSatMapperV3>},  {"4.0", &Crea<TbrlCompSatMapperV40>},
};

}  // namespace

TbrlCompSatMapperClass TbrlCompSatMapperFactory::GetClass(const std::string& VersionEsquema) {
    // The whole text is compared: "4.0" finds a row, "4" or "4.00" doesn't.
    for (const TFilaVersion& f : kVersiones)
        if (VersionEsquema == f.Version) return f.Clase;
    return nullptr;
}

std::unique_ptr<TbrlCompSatMapper> TbrlCompSatMapperFactory::CreateInstance(const std::string& VersionEsquema) {
    TbrlCompSatMapperClass clase = GetClass(VersionEsquema);
    // Must come before the call below, because calling a null function pointer is undefined.
    if (!clase)
        throw std::runtime_error("Error en TbrlCompSatMapperFactory, versión de esquema desconocida: " + VersionEsquema);
    return clase();
}

}  // namespace brl
