#pragma once
// Adds the payments-abroad complement (pagosaextranjeros:Pagosaextranjeros 1.0) to a
// withholding certificate from the record's DATOS_ADICIONALES row of kind '2'.
#include "cfdi/documents/ConstRetSatBrl.h"
#include "cfdi/fillers/ComplSatConstRetFillerBrl.h"

namespace brl {

class TbrlComplSatPagosExtranjerosFiller : public TbrlComplSatConstRetFiller {
public:
    TbrlComplSatPagosExtranjerosFiller();
    // No row: no complement and no error. ES_BENEF_EFECT "NO" (exactly) fills the
    // non-beneficiary part, anything else the beneficiary part.
    void AgregaComplemento(TbrlConstRetSat& aCompSat, int aRetencionId);
};

}  // namespace brl
