#pragma once
// Adds the notaries complement that the sales and receivables systems store as finished
// XML in DATOS_ADICIONALES (record type "1"), unchanged; nothing when there is none.
#include <string>

#include "cfdi/fillers/ComplSatFillerBaseBrl.h"

namespace brl {

class TbrlCompSat;

class TbrlComplSatNotariosFiller : public TbrlComplSatFillerBase {
public:
    TbrlComplSatNotariosFiller();
    void AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId, const std::string& aNomTabla);
};

}  // namespace brl
