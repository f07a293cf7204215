#pragma once
// Receivables fillers of CFDI 4.0 and 3.3: one receivables document becomes an income
// CFDI (a charge), an egress CFDI (a credit, related to the charges it settles, or to
// the advances it applies) or a payment CFDI (a collection, with the payments
// complement). Amounts are summed as integers of ten-thousandths and rounded only when
// written; the 3.3 kind has one relation node, no regime, domicile or third party.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cfdi/fillers/CfdFillerBrl.h"
#include "cfdi/fillers/ComplementosDoctoBrl.h"
#include "cfdi/fillers/ComplSatPagosFillerBrl.h"

namespace brl {

class TbrlCfdFillerCc : public TbrlCfdFiller {
public:
    explicit TbrlCfdFillerCc(const std::string& Version = "4.0");
    ~TbrlCfdFillerCc() override;

    void SetTransaction(TbrlDATransaction* Value) override;
    void FillFromDoc(int DoctoId) override;
    std::string TipoRelacionDevolucion() override;
    std::string TipoRelacionAnticipo() override;
    void CargaCfdiRelacionados(int DoctoId, const std::string& ClaveSistema) override;
    TbrlConceptoCompSat& AgregaConcepto(const std::string& ClaveProdServ, const std::string& NoIdentificacion,
                                        double Descuento, double ValorUnitario, const std::string& Descripcion,
                                        const std::string& Unidad, const std::string& ClaveUnidad,
                                        double Cantidad) override;
    void AgregaTraslado(const std::string& Impuesto, const std::string& TipoFactor, double Tasa, double Importe,
                        double Base) override;

    // The accumulated bases per tax group of the last fill.
    const std::vector<std::pair<std::string, long long>>& BasesImpuestos() const { return FListaTotBasesImptos; }

protected:
    bool FVersion33 = false;

private:
    struct TDocto;
    void LlenaCompleto(int DoctoId, const TDocto& D, TDateTime Fecha, TDateTime Hora);
    void AplicaReceptorCargo(TbrlDADataset& Fila);
    void AgregaConceptos(int DoctoId, const TDocto& D, long long& SubTotal, long long& RetIva, long long& RetIsr,
                         long long& Total);
    void AgregaTrasladosDocto(int DoctoId, const TDocto& D, long long& Trasladados, bool& HayTraslado);
    void AgregaRelaciones33(int DoctoId, const TDocto& D);
    std::string GrupoBase(const std::string& IdInterno, const std::string& TipoCalc, long double Tasa,
                          long double ImporteUnitario, const std::string& TipoIva) const;
    TbrlComplSatPagosFiller& Pagos();
    void AgregaComplementos(int DoctoId, const TDocto& D);

    std::unique_ptr<TbrlDADataset> FdtstDoctoCc, FdtstDirClientes, FdtstMonedas, FdtstTraslados, FdtstCargoAcr,
        FdtstImptesDocto, FqryNomConcepto, FdtstImptosConceptos, FqryGetInfoCargoCobro, FqryListaCargos,
        FqryLibresClientes;
    std::unique_ptr<TbrlComplSatPagosFiller> FComplSatPagosFiller;
    TbrlComplementosDocto FComplementos{"CC"};
    std::vector<std::pair<std::string, long long>> FListaTotBasesImptos;
    std::string FIdInternoNomConcepto, FTipoConcepto;
    // First concept transfer of each tax group and the sum written on the lines.
    struct TPrimeraLinea {
        std::string Grupo;
        TbrlImpuestoCompSat* Entrada;
        long long Suma;
        std::string Factor;
    };
    std::vector<TPrimeraLinea> FPrimeras;
};

class TbrlCfd33FillerCc : public TbrlCfdFillerCc {
public:
    TbrlCfd33FillerCc() : TbrlCfdFillerCc("3.3") {}
};

}  // namespace brl
