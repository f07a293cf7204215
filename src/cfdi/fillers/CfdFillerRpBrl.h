#pragma once
// Payment-receipt fillers of CFDI 4.0 and 3.3: a receipt that groups receivables
// collections becomes a payment CFDI ("P", currency "XXX", zero totals, the one concept
// of a payment) with the payments complement, one payment per collection. The receiver
// is the one of the first collection's first charge.
#include <memory>
#include <string>

#include "cfdi/fillers/CfdFillerBrl.h"
#include "cfdi/fillers/ComplSatPagosFillerBrl.h"

namespace brl {

class TbrlCfdFillerRp : public TbrlCfdFiller {
public:
    explicit TbrlCfdFillerRp(const std::string& Version = "4.0");
    ~TbrlCfdFillerRp() override;

    void SetTransaction(TbrlDATransaction* Value) override;
    void FillFromDoc(int DoctoId) override;

protected:
    bool FVersion33 = false;

private:
    void AsignaReceptorRp(int ClienteId, TDateTime Fecha, int DoctoId);

    std::unique_ptr<TbrlDADataset> FdtstDoctoRp, FdtstDoctoRpDet, FqryListaCargos, FdtstDirCliRp, FqryPaisRp;
    std::unique_ptr<TbrlComplSatPagosFiller> FComplSatPagosFiller;
};

class TbrlCfd33FillerRp : public TbrlCfdFillerRp {
public:
    TbrlCfd33FillerRp() : TbrlCfdFillerRp("3.3") {}
};

}  // namespace brl
