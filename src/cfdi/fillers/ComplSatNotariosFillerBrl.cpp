/*
 * Leaves the work to the base class: the constructor calls ConsultaDatosAdicionales once, and
 * AgregaComplemento supplies the mapper type, the node name, the owning table and id, and the
 * record type.
 */
#include "cfdi/fillers/ComplSatNotariosFillerBrl.h"

#include "cfdi/documents/ComplSatNotariosMapperBrl.h"

namespace brl {

TbrlComplSatNotariosFiller::TbrlComplSatNotariosFiller() : TbrlComplSatFillerBase("CfdFiller") {
    ConsultaDatosAdicionales();
}

void TbrlComplSatNotariosFiller::AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId, const std::string& aNomTabla) {
    AgregaTextoGuardado<TbrlComplSatNotariosMapper>(aCompSat.Complemento(), "notariospublicos:NotariosPublicos",
                                                    aNomTabla, aDoctoId, "1");
}

}  // namespace brl
