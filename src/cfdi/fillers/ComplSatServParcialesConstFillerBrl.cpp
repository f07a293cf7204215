/*
 * Ties the base class's stored-text routine to one mapper type, node name and record type; the
 * constructor calls ConsultaDatosAdicionales once, so that call has been made before any
 * AgregaComplemento.
 */
#include "cfdi/fillers/ComplSatServParcialesConstFillerBrl.h"

#include "cfdi/documents/ComplSatServParcialesConstMapperBrl.h"

namespace brl {

TbrlComplSatServParcialesConstFiller::TbrlComplSatServParcialesConstFiller()
    : TbrlComplSatFillerBase("ComplSatServParcialesConstFiller") {
    ConsultaDatosAdicionales();
}

void TbrlComplSatServParcialesConstFiller::AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId,
                                                             const std::string& aNomTabla) {
    AgregaTextoGuardado<TbrlComplSatServParcialesConstMapper>(
        aCompSat.Complemento(), "servicioparcial:parcialesconstruccion", aNomTabla, aDoctoId, "2");
}

}  // namespace brl
