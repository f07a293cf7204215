#pragma once
// Adds the IEPS-credit complement (aieps:acreditamientoIEPS) to a concept of a sales
// invoice from the article's custom field CLAVE_TAR_DIESEL.
#include <string>

#include "cfdi/fillers/ComplSatFillerBaseBrl.h"

namespace brl {

class TbrlCompSat;
class TbrlConceptoCompSat;

class TbrlComplSatAcreditamientoIepsFiller : public TbrlComplSatFillerBase {
public:
    explicit TbrlComplSatAcreditamientoIepsFiller(const std::string& aClaveSistema);

    // Nothing for an empty key; a missing field (checked on the first call only) or a
    // key that is not of 3 characters raises.
    void AgregaComplemento(TbrlConceptoCompSat& aConceptoCompSat, TbrlCompSat& aCompSat, int ArticuloId);

private:
    TbrlDAQuery* FqryLibresArticulos;
    TbrlDAQuery* FqryDatosArticulo;
    bool FPrimeraVezChecarLibresArticulos = true;
};

}  // namespace brl
