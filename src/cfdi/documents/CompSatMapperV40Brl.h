/*
 * Declares the 4.0 mapper on the same template as 3.3. The unit struct supplies the 4.0 binding
 * and version text, while the class replaces the original-string steps whose values or order
 * changed.
 */
#pragma once
// CFDI 4.0: reads and writes the version's XML and gives its original string.
#include <memory>
#include <string>

#include "cfdi/bindings/Cfdiv40.h"
#include "cfdi/documents/MapeoCfdi33Brl.h"

namespace brl {

struct TbrlUnidadCfdiv40 {
    using Comprobante = Cfdiv40::IXMLComprobante;
    static constexpr const char* kVersion = "4.0";
    static std::shared_ptr<Comprobante> Load(const std::string& s) { return Cfdiv40::LoadComprobante(s); }
    static std::shared_ptr<Comprobante> New() { return Cfdiv40::NewComprobante(); }
};

// Beyond the steps 3.3 overrides, this class also replaces the issuer and transferred-tax steps.
class TbrlCompSatMapperV40 : public TbrlCompSatMapperCfdi33<TbrlUnidadCfdiv40> {
public:
    std::string GetSchemaLocations() override;

protected:
    void AportaComprobante(TbrlCompSat& aCompSat) override;
    void AportaEmisor(TbrlCompSat& aCompSat) override;
    void AportaReceptor(TbrlCompSat& aCompSat) override;
    void AportaConceptos(TbrlCompSat& aCompSat) override;
    void AportaTraslados(TbrlCompSat& aCompSat) override;
};

}  // namespace brl
