/*
 * Turns the stored capture parameters of a withholding record into a payments-abroad model, has a
 * mapper from the factory write it as a node, and hands that mapper to the certificate's
 * complements.
 */
#include "cfdi/fillers/ComplSatPagosExtranjerosFillerBrl.h"

#include <stdexcept>

#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "cfdi/documents/ComplSatPagosExtranjerosMapperBrl.h"
#include "common/ParametrosCapturaBrl.h"

namespace brl {

TbrlComplSatPagosExtranjerosFiller::TbrlComplSatPagosExtranjerosFiller()
    : TbrlComplSatConstRetFiller("2", "TbrlComplSatPagosExtranjerosFiller") {}

void TbrlComplSatPagosExtranjerosFiller::AgregaComplemento(TbrlConstRetSat& aCompSat, int aRetencionId) {
    std::unique_ptr<TbrlParametrosCaptura> datos = LeeDatos(aRetencionId);
    // A null result means there is nothing to add, and the certificate stays untouched.
    if (!datos) return;
    TbrlComplSatPagosExtranjeros modelo;
    modelo.SetEsBenefEfectDelCobro(datos->GetParamValue("ES_BENEF_EFECT"));
    // The flag is read back from the model, so the branch agrees with what the model holds.
    if (modelo.EsBenefEfectDelCobro() != "NO") {
        TbrlBeneficiarioComplSatPagosExt& b = modelo.Beneficiario();
        b.SetRfc(datos->GetParamValue("RFC_REPRESENTANTE"));
        b.SetCurp(datos->GetParamValue("CURP_REPRESENTANTE"));
        b.SetNomDenRazSocB(datos->GetParamValue("NOMBRE_REPRESENTANTE"));
        b.SetConceptoPago(datos->GetParamValue("CONCEPTO_PAGO_REPRESENTANTE"));
        b.SetDescripcionConcepto(datos->GetParamValue("DESCRIPCION_CONCEPTO_REPRESENTANTE"));
    } else {
        TbrlNoBeneficiarioComplSatPagosExt& n = modelo.NoBeneficiario();
        n.SetPaisDeResidParaEfecFisc(datos->GetParamValue("PAIS_RESID"));
        n.SetConceptoPago(datos->GetParamValue("CONCEPTO_PAGO"));
        n.SetDescripcionConcepto(datos->GetParamValue("DESCRIPCION_CONCEPTO"));
    }
    std::unique_ptr<TbrlComplSatMapper> m =
        TbrlComplSatMapperFactory::CreateInstance("pagosaextranjeros:Pagosaextranjeros", "1.0");
    // The cast gives access to SetNodeFromComplSat; a null or different mapper ends in the
    // exception below.
    auto* mapper = dynamic_cast<TbrlComplSatPagosExtranjerosMapper*>(m.get());
    if (!mapper) throw std::runtime_error("Error en TbrlComplSatPagosExtranjerosFiller: Complemento inexistente.");
    mapper->SetNodeFromComplSat(modelo);
    // Ownership moves to the complement, so m is empty afterwards.
    aCompSat.Complemento().AddMapper(std::move(m));
}

}  // namespace brl
