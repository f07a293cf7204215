/*
 * Hands out fillers from one slot per complement: an accessor fills its slot on the first call and
 * afterwards returns the same object, so the reference lasts as long as this container.
 * FTransaction links the two ways of binding, since Crea gives it to new fillers and
 * SetTransaction passes a new value to existing ones. A filler that uses a transaction needs both
 * its accessor and its line in SetTransaction, or it would keep the old transaction after a
 * change.
 */
#include "cfdi/fillers/ComplementosDoctoBrl.h"

#include <utility>

#include "cfdi/fillers/ComplSatCartaPorteFillerBrl.h"
#include "cfdi/fillers/ComplSatComercioExtFillerBrl.h"
#include "cfdi/fillers/ComplSatDonatFillerBrl.h"
#include "cfdi/fillers/ComplSatIeduFillerBrl.h"
#include "cfdi/fillers/ComplSatImpLocalFillerBrl.h"
#include "cfdi/fillers/ComplSatIneFillerBrl.h"
#include "cfdi/fillers/ComplSatLeyendasFiscFillerBrl.h"
#include "cfdi/fillers/ComplSatNotariosFillerBrl.h"
#include "cfdi/fillers/ComplSatPagosFillerBrl.h"
#include "cfdi/fillers/ComplSatServParcialesConstFillerBrl.h"

namespace brl {

namespace {

// Args count only on the call that creates the filler; later calls ignore them and Transaction.
template <class F, class... A>
F& Crea(std::unique_ptr<F>& Filler, TbrlDATransaction* Transaction, A&&... Args) {
    if (!Filler) {
        // Held in a local until it is bound, so an exception leaves the slot empty and the next
        // call starts again.
        auto nuevo = std::make_unique<F>(std::forward<A>(Args)...);
        nuevo->SetTransaction(Transaction);
        Filler = std::move(nuevo);
    }
    return *Filler;
}

template <class F>
void Enlaza(const std::unique_ptr<F>& Filler, TbrlDATransaction* Transaction) {
    if (Filler) Filler->SetTransaction(Transaction);
}

}  // namespace

TbrlComplementosDocto::TbrlComplementosDocto(std::string ClaveSistema) : FClaveSistema(std::move(ClaveSistema)) {}

// Defined here because unique_ptr needs the complete filler types to delete them, and the header
// only declares them.
TbrlComplementosDocto::~TbrlComplementosDocto() = default;

void TbrlComplementosDocto::SetTransaction(TbrlDATransaction* Value) {
    FTransaction = Value;
    Enlaza(FImpLocal, Value);
    Enlaza(FIedu, Value);
    Enlaza(FNotarios, Value);
    Enlaza(FServParciales, Value);
    Enlaza(FIne, Value);
    Enlaza(FComercioExt, Value);
    Enlaza(FLeyendasFisc, Value);
    Enlaza(FCartaPorte, Value);
    Enlaza(FPagos, Value);
}

TbrlComplSatImpLocalFiller& TbrlComplementosDocto::ImpLocal() { return Crea(FImpLocal, FTransaction, FClaveSistema); }

// Created without a transaction, which is why SetTransaction has no line for it.
TbrlComplSatDonatFiller& TbrlComplementosDocto::Donat() {
    if (!FDonat) FDonat = std::make_unique<TbrlComplSatDonatFiller>();
    return *FDonat;
}

TbrlComplSatIeduFiller& TbrlComplementosDocto::Iedu() { return Crea(FIedu, FTransaction, FClaveSistema); }
TbrlComplSatNotariosFiller& TbrlComplementosDocto::Notarios() { return Crea(FNotarios, FTransaction); }
TbrlComplSatServParcialesConstFiller& TbrlComplementosDocto::ServParciales() { return Crea(FServParciales, FTransaction); }
TbrlComplSatIneFiller& TbrlComplementosDocto::Ine() { return Crea(FIne, FTransaction); }
TbrlComplSatComercioExtFiller& TbrlComplementosDocto::ComercioExt() {
    return Crea(FComercioExt, FTransaction, FClaveSistema);
}
TbrlComplSatLeyendasFiscFiller& TbrlComplementosDocto::LeyendasFisc() { return Crea(FLeyendasFisc, FTransaction); }
TbrlComplSatCartaPorteFiller& TbrlComplementosDocto::CartaPorte() { return Crea(FCartaPorte, FTransaction); }
TbrlComplSatPagosFiller& TbrlComplementosDocto::Pagos() { return Crea(FPagos, FTransaction, FClaveSistema); }

// For example "2.2", "3.2" and "4.0" pass, while "2.0", "3.0" and an empty text do not.
bool TbrlComplementosDocto::VersionAdmiteComplementos(const std::string& Version) {
    return (Version > "2.0" && Version < "3.0") || Version > "3.0";
}

}  // namespace brl
