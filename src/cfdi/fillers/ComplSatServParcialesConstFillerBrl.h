#pragma once
// Adds the partial-construction-services complement that the sales system stores as
// finished XML in DATOS_ADICIONALES (record type "2"), unchanged; nothing when there is none.
#include <string>

#include "cfdi/fillers/ComplSatFillerBaseBrl.h"

namespace brl {

class TbrlCompSat;

class TbrlComplSatServParcialesConstFiller : public TbrlComplSatFillerBase {
public:
    TbrlComplSatServParcialesConstFiller();
    void AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId, const std::string& aNomTabla);
};

}  // namespace brl
