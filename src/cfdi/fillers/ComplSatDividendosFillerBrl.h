#pragma once
// Adds the dividends complement (dividendos:Dividendos 1.0) to a withholding
// certificate from the record's DATOS_ADICIONALES row of kind '1' (name=value lines).
#include "cfdi/documents/ConstRetSatBrl.h"
#include "cfdi/fillers/ComplSatConstRetFillerBrl.h"

namespace brl {

class TbrlComplSatDividendosFiller : public TbrlComplSatConstRetFiller {
public:
    TbrlComplSatDividendosFiller();
    // No row: no complement and no error. When the certificate's first withheld tax has
    // Impuesto "01", its TipoPagoRet becomes "Pago definitivo".
    void AgregaComplemento(TbrlConstRetSat& aCompSat, int aRetencionId);
    // Rounded to the step (unless 0), six decimals (at least two), four on overflow.
    virtual std::string FormateaImporte(double Valor, double Paso);
};

}  // namespace brl
