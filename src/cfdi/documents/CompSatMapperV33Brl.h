/*
 * Declares the 3.3 mapper: the unit struct tells the shared 3.3/4.0 template which binding to load
 * and create, and the class overrides what differs in the original string.
 */
#pragma once
// CFDI 3.3: reads and writes the version's XML and gives its original string.
#include <memory>
#include <string>

#include "cfdi/bindings/cfdiv33.h"
#include "cfdi/documents/MapeoCfdi33Brl.h"

namespace brl {

struct TbrlUnidadCfdiv33 {
    using Comprobante = cfdiv33::IXMLComprobante;
    // Version text for this unit, matching the factory's "3.3" row.
    static constexpr const char* kVersion = "3.3";
    static std::shared_ptr<Comprobante> Load(const std::string& s) { return cfdiv33::LoadComprobante(s); }
    static std::shared_ptr<Comprobante> New() { return cfdiv33::NewComprobante(); }
};

// Overrides three original-string steps; the others are inherited.
class TbrlCompSatMapperV33 : public TbrlCompSatMapperCfdi33<TbrlUnidadCfdiv33> {
public:
    std::string GetSchemaLocations() override;

protected:
    void AportaComprobante(TbrlCompSat& aCompSat) override;
    void AportaReceptor(TbrlCompSat& aCompSat) override;
    void AportaConceptos(TbrlCompSat& aCompSat) override;
};

}  // namespace brl
