#pragma once
// Adds the bill-of-lading complement that DATOS_ADICIONALES keeps as finished XML for a
// transfer ("DOCTOS_TR", record type "1") or a sales document ("DOCTOS_VE", "7"):
// "cartaporte20:CartaPorte" for a text of Version "2.0", "cartaporte:CartaPorte" for
// any other.
#include <string>

#include "cfdi/fillers/ComplSatFillerBaseBrl.h"

namespace brl {

class TbrlCompSat;

class TbrlComplSatCartaPorteFiller : public TbrlComplSatFillerBase {
public:
    TbrlComplSatCartaPorteFiller();
    // Nothing without a stored text; a version without mapper, or a table other than
    // those two, raises.
    void AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId, const std::string& aNomTabla);
};

}  // namespace brl
