#pragma once
// Mapper of the retail complement 1.3.1 (detallista:detallista): its part of the
// original string only.
#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

class TbrlComplSatDetallistaMapperV131 : public TbrlComplSatMapper {
public:
    TbrlComplSatDetallistaMapperV131() { SetNombreComplemento("detallista:detallista"); }
    // Element names are taken under the prefix the element itself carries.
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
};

}  // namespace brl
