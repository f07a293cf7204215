#pragma once
// Adds the local-taxes complement (implocal:ImpuestosLocales) to a sales ("VE"),
// point-of-sale ("PV") or receivables ("CC") CFDI from the document's taxes that are
// not federal ones.
#include <string>

#include "cfdi/fillers/ComplSatFillerBaseBrl.h"

namespace brl {

class TbrlCompSat;

class TbrlComplSatImpLocalFiller : public TbrlComplSatFillerBase {
public:
    // Only "VE", "PV" and "CC"; any other key raises.
    explicit TbrlComplSatImpLocalFiller(const std::string& aClaveSistema);

    virtual std::string FormateaImporte(double Valor, double Unidad) { return TextoImporte(Valor, Unidad); }
    // Nothing when the document has no local tax.
    void AgregaComplemento(TbrlCompSat& aCompSat, int DoctoId);

private:
    TbrlDAQuery* FqryImpLocales;
};

}  // namespace brl
