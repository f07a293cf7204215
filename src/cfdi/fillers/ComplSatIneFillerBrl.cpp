/*
 * Leaves reading and checking to the base class; the constructor creates the stored-text query at
 * once, so that it already exists when the transaction is set.
 */
#include "cfdi/fillers/ComplSatIneFillerBrl.h"

#include "cfdi/documents/ComplSatIneMapperBrl.h"

namespace brl {

TbrlComplSatIneFiller::TbrlComplSatIneFiller() : TbrlComplSatFillerBase("CfdFiller") { ConsultaDatosAdicionales(); }

// Tables other than "DOCTOS_CC" read record type "3".
void TbrlComplSatIneFiller::AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId, const std::string& aNomTabla) {
    AgregaTextoGuardado<TbrlComplSatIneMapper>(aCompSat.Complemento(), "ine:INE", aNomTabla, aDoctoId,
                                               aNomTabla == "DOCTOS_CC" ? "2" : "3");
}

}  // namespace brl
