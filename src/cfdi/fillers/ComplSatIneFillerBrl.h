#pragma once
// Adds the electoral-process complement that the sales and receivables systems store as
// finished XML in DATOS_ADICIONALES (record type "3" for "DOCTOS_VE", "2" for
// "DOCTOS_CC"), unchanged; nothing when there is none.
#include <string>

#include "cfdi/fillers/ComplSatFillerBaseBrl.h"

namespace brl {

class TbrlCompSat;

class TbrlComplSatIneFiller : public TbrlComplSatFillerBase {
public:
    TbrlComplSatIneFiller();
    void AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId, const std::string& aNomTabla);
};

}  // namespace brl
