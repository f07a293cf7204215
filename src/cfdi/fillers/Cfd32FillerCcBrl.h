#pragma once
// CFDI 3.2 filler of a receivables document (DOCTOS_CC): a charge or a credit, one
// concept per amount row with the unit "No aplica". A credit names the charge it
// settles; a partial collection numbers the instalment, takes its taxes in proportion
// and names the charge's original invoice; a charge may state its tax in the concept's
// name ("&IVA 16%").
#include <memory>
#include <string>

#include "cfdi/fillers/Cfd32FillerBrl.h"

namespace brl {

class TbrlComplSatImpLocalFiller;
class TbrlComplSatDonatFiller;
class TbrlComplSatNotariosFiller;
class TbrlComplSatIneFiller;

class TbrlCfd32FillerCc : public TbrlCfd32Filler {
public:
    TbrlCfd32FillerCc();
    ~TbrlCfd32FillerCc() override;
    void SetTransaction(TbrlDATransaction* Value) override;
    void FillFromDoc(int DoctoId) override;

    // The tax stated in a concept's name: "&IVA"/"&Iva" gives "IVA", "&IEPS"/"&Ieps"
    // "IEPS", none "". The rate is the number between the blank before the first "%"
    // and it; a missing or bad number, or one out of range, raises.
    static std::string ImpuestoEnNombre(const std::string& Nombre, double& Tasa);

private:
    // The datasets this class adds, closed with it and bound to its transaction.
    std::vector<TbrlDADataset*> DatasetsPropios() const;
    struct TDocto;
    void LlenadoCompleto(int DoctoId, const TDocto& D);
    void AsignaFolioFiscalOrig(int CargoId);
    std::string DescripcionPorConcepto(const TDocto& D) const;

    std::unique_ptr<TbrlDADataset> FdtstDoctoCc, FdtstDirClientes, FdtstMonedas, FdtstTraslados,
        FdtstImpuestosLiqFactura, FdtstIepsLiqFactura, FdtstRetencionesLiqFactura, FdtstVencimientos, FdtstCargoAcr,
        FdtstGetNumPagosCargo, FdtstImptesDocto;
    bool FCobroParcial = false;
    std::unique_ptr<TbrlComplSatImpLocalFiller> FComplSatImpLocalFiller;
    std::unique_ptr<TbrlComplSatDonatFiller> FComplSatDonatFiller;
    std::unique_ptr<TbrlComplSatNotariosFiller> FComplSatNotariosFiller;
    std::unique_ptr<TbrlComplSatIneFiller> FComplSatIneFiller;
};

}  // namespace brl
