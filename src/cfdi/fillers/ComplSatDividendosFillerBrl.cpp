/*
 * Copies the named values of the certificate's stored row into a dividends model, marks the first
 * withheld tax where it applies, and attaches a version 1.0 mapper filled from that model. The row
 * is read by the base class, so its transaction must be set before AgregaComplemento is called.
 */
#include "cfdi/fillers/ComplSatDividendosFillerBrl.h"

#include <stdexcept>

#include "cfdi/documents/ComplSatDividendosMapperV1Brl.h"
#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "cfdi/fillers/ConstRetFuncsBrl.h"

namespace brl {

TbrlComplSatDividendosFiller::TbrlComplSatDividendosFiller()
    : TbrlComplSatConstRetFiller("1", "ComplSatDividendosFiller") {}

std::string TbrlComplSatDividendosFiller::FormateaImporte(double Valor, double Paso) {
    return TextoImporteConstRet(Valor, Paso, 6, 2);
}

void TbrlComplSatDividendosFiller::AgregaComplemento(TbrlConstRetSat& aCompSat, int aRetencionId) {
    std::unique_ptr<TbrlParametrosCaptura> datos = LeeDatos(aRetencionId);
    if (!datos) return;
    TbrlComplSatDividendos modelo;
    TbrlDividOUtilComplSatDividendos& d = modelo.DividOUtil();
    d.SetCveTipDivOUtil(datos->GetParamValue("TIPO_DIVIDENDO"));
    d.SetMontISRAcredRetMexico(datos->GetParamValue("ISR_ACRED_RET_MEX"));
    // Constant: no stored value feeds the tax withheld abroad.
    d.SetMontISRAcredRetExtranjero("0.00");
    d.SetTipoSocDistrDiv(datos->GetParamValue("TIPO_SOCIEDAD"));
    d.SetMontISRAcredNal(datos->GetParamValue("ISR_ACRED_NAL"));
    d.SetMontDivAcumNal(datos->GetParamValue("DIV_ACUM_NAL"));
    std::string proporcion = datos->GetParamValue("PROPORCION_REM");
    // The remainder part of the model is touched only when a proportion was stored.
    if (!proporcion.empty()) modelo.Remanente().SetProporcionRem(proporcion);
    TbrlImpRetenidosConstRetSat& imps = aCompSat.Totales().ImpRetenidos();
    // The count is tested first because a certificate may have no withheld taxes.
    if (imps.Count() > 0 && imps.GetImpRetenido(0).Impuesto() == "01")
        imps.GetImpRetenido(0).SetTipoPagoRet("Pago definitivo");
    std::unique_ptr<TbrlComplSatMapper> m = TbrlComplSatMapperFactory::CreateInstance("dividendos:Dividendos", "1.0");
    auto* mapper = dynamic_cast<TbrlComplSatDividendosMapperV1*>(m.get());
    // Catches both a null result and a mapper of another class before the pointer is used.
    if (!mapper) throw std::runtime_error("Error en TbrlComplSatDividendosFiller: Complemento inexistente.");
    mapper->SetNodeFromComplSat(modelo);
    aCompSat.Complemento().AddMapper(std::move(m));
}

}  // namespace brl
