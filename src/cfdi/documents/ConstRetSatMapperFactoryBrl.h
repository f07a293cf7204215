#pragma once
// Picks the withholding-certificate mapper for a schema version ("1.0", "2.0"),
// compared exactly.
#include <memory>
#include <string>

#include "cfdi/documents/ConstRetSatMapperBrl.h"

namespace brl {

class TbrlConstRetSatMapperFactory {
public:
    // nullptr for any other version.
    static TbrlConstRetSatMapperClass GetClass(const std::string& VersionEsquema);
    // A new mapper owned by the caller; another version raises std::runtime_error
    // "Error en TbrlConstRetSatMapperFactory, versión de esquema desconocida: " + version.
    static std::unique_ptr<TbrlConstRetSatMapper> CreateInstance(const std::string& VersionEsquema);
};

// The digest of a withholding certificate's seal: "SHA1" for 1.0, "SHA256" for 2.0.
// Another version raises the factory's error.
std::string MetodoDigestionConstRet(const std::string& Version);

// Checks the certificate's Sello against its own Cert and original string: 0 valid,
// 1 not valid, 2 the check could not run (no certificate, a seal or certificate that is
// not Base64). A certificate with a complement that no mapper handles raises
// TbrlException naming it.
int VerificaSelloConstRetSat(const TbrlConstRetSat& aConstRetSat);

}  // namespace brl
