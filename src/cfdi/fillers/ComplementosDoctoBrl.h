#pragma once
// The complement fillers of a business-document filler (sales, point of sale,
// receivables, transfers): each is created on first need for the filler's system key,
// bound to the filler's current transaction, and kept for the next documents.
#include <memory>
#include <string>

namespace brl {

class TbrlDATransaction;
class TbrlComplSatImpLocalFiller;
class TbrlComplSatDonatFiller;
class TbrlComplSatIeduFiller;
class TbrlComplSatNotariosFiller;
class TbrlComplSatServParcialesConstFiller;
class TbrlComplSatIneFiller;
class TbrlComplSatComercioExtFiller;
class TbrlComplSatLeyendasFiscFiller;
class TbrlComplSatCartaPorteFiller;
class TbrlComplSatPagosFiller;

class TbrlComplementosDocto {
public:
    explicit TbrlComplementosDocto(std::string ClaveSistema);
    ~TbrlComplementosDocto();
    TbrlComplementosDocto(const TbrlComplementosDocto&) = delete;
    TbrlComplementosDocto& operator=(const TbrlComplementosDocto&) = delete;

    // Kept for the fillers created later; those that exist are bound again.
    void SetTransaction(TbrlDATransaction* Value);

    TbrlComplSatImpLocalFiller& ImpLocal();
    TbrlComplSatDonatFiller& Donat();
    TbrlComplSatIeduFiller& Iedu();
    TbrlComplSatNotariosFiller& Notarios();
    TbrlComplSatServParcialesConstFiller& ServParciales();
    TbrlComplSatIneFiller& Ine();
    TbrlComplSatComercioExtFiller& ComercioExt();
    TbrlComplSatLeyendasFiscFiller& LeyendasFisc();
    TbrlComplSatCartaPorteFiller& CartaPorte();
    TbrlComplSatPagosFiller& Pagos();

    // The document versions that carry the donations and schools complements: above
    // "2.0" and below "3.0", or above "3.0" (compared as texts).
    static bool VersionAdmiteComplementos(const std::string& Version);

private:
    std::string FClaveSistema;
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlComplSatImpLocalFiller> FImpLocal;
    std::unique_ptr<TbrlComplSatDonatFiller> FDonat;
    std::unique_ptr<TbrlComplSatIeduFiller> FIedu;
    std::unique_ptr<TbrlComplSatNotariosFiller> FNotarios;
    std::unique_ptr<TbrlComplSatServParcialesConstFiller> FServParciales;
    std::unique_ptr<TbrlComplSatIneFiller> FIne;
    std::unique_ptr<TbrlComplSatComercioExtFiller> FComercioExt;
    std::unique_ptr<TbrlComplSatLeyendasFiscFiller> FLeyendasFisc;
    std::unique_ptr<TbrlComplSatCartaPorteFiller> FCartaPorte;
    std::unique_ptr<TbrlComplSatPagosFiller> FPagos;
};

}  // namespace brl
