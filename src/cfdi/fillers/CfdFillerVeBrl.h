#pragma once
// Sales-document fillers of CFDI 4.0 and 3.3 (system "VE"): an invoice becomes an
// income CFDI, any other sales document an expense CFDI, and a return a credit note
// related to the returned invoice. The database gives the totals and the tax rows; the
// differences between the document's tax totals and its lines' rounded taxes go to the
// first line of each tax. The 3.3 kind keeps one relation node, writes no Exportacion
// and no third parties, and passes the concept bases unrounded.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cfdi/fillers/CfdFillerBrl.h"
#include "cfdi/fillers/ComplementosDoctoBrl.h"

namespace brl {

class TbrlCfdFillerVe : public TbrlCfdFiller {
public:
    explicit TbrlCfdFillerVe(const std::string& Version = "4.0");
    ~TbrlCfdFillerVe() override;

    void SetTransaction(TbrlDATransaction* Value) override;
    void FillFromDoc(int DoctoId) override;
    std::string TipoRelacionDevolucion() override;
    void CargaCfdiRelacionados(int DoctoId, const std::string& ClaveSistema) override;

private:
    // The kind's own datasets, queries and procedure.
    std::vector<TbrlDADataset*> DatasetsPropios() const;
    const char* NombreKind() const { return FVersion33 ? "TbrlCfd33FillerVe" : "TbrlCfdFillerVe"; }
    void LlenadoCompleto();
    void PasoFinal();
    void LeeArticulosFletesYOtros();
    void AgregaRelacionRemisiones(int DoctoId);
    void AgregaRelacionDevolucionAbierta(const std::string& Folio, int CfdiId);
    void AsignaRfcDoctoRelacionado();
    void RetencionesDocumento();
    void AgregaConceptos();
    void AgregaImpuestosConceptoEspecial(int DetalleId, TbrlConceptoCompSat& Concepto);
    void TrasladosYTotales();
    void AgregaComplementos();
    void RevisaCuentaPredial();
    // A tax row's factor type ("Tasa", "Cuota", or the last one set for other values).
    std::string TipoFactor(const std::string& TipoCalc);

    bool FVersion33 = false;
    std::unique_ptr<TbrlDADataset> FdtstDoctoVe, FdtstImptesDocto, FdtstImptesDoctoIepsIncl, FdtstImptesPartidaIepsIncl,
        FdtstCfiRelacionadoDevVtaAbierta, FdtstArtImp, FdtstPedimento, FdtstRetenciones, FdtstRetencionesConceptos,
        FdtstTraslados, FdtstTrasladosConceptos, FdtstImptosConceptosEspeciales, FdtstTotalRetencionesDetalle;
    std::unique_ptr<TbrlDAQuery> FdtstTotalImpuestoDetalle, FSpPreferEmpresa, FqryExisteIeps, FqryGetRfcDoctoRelacionado,
        FqryGetRfcDirCli, FqryGetRfcCliente, FqryLibresArticulos, FDtstCfdiRelacionadosRemisiones,
        FDtstCfdiRelacionadosDevVta;
    TbrlComplementosDocto FComplementos{"VE"};
    bool FletesYOtros = false;
    bool FPrimeraVezChecarPredial = true;
    int FArtFletesId = 0;
    int FArtOtrosId = 0;

    // One fill.
    int FDoctoId = 0;
    std::string FTipoDocto, FSubtipoDocto, FFolioDocto, FOrdenCompra, FUsoCfdi, FMetodoPago, FCondicionPago;
    TDateTime FFecha, FHora;
    int FDirCliId = 0, FMonedaId = 0, FClienteId = 0, FLugarExpedicionId = 0, FCfdiFactDevueltaId = 0;
    double FTipoCambio = 1;
    bool FSujetoIeps = false, FIepsIncluido = false, FDiferenciaIepsPendiente = false, FAplicaIedu = false;
    std::int64_t FSubtotal = 0, FFletes = 0, FOtrosCargos = 0, FTotalAPagar = 0, FTotalRetenciones = 0,
                 FTotalImpuestos = 0, FDiferenciaIeps = 0;
    double FDsctoArts = 0, FDsctoExtra = 0;
    std::int64_t FRetIva = 0, FRetIsr = 0;
    bool FHayListaRetenciones = false;
    TbrlListaValores FDifRetenciones, FDifTraslados;
    double FTotalRetenido = 0, FTotalTrasladado = 0;
    bool FHuboRetencion = false, FHuboTraslado = false;
    std::string FTipoFactor;
};

class TbrlCfd33FillerVe : public TbrlCfdFillerVe {
public:
    TbrlCfd33FillerVe() : TbrlCfdFillerVe("3.3") {}
};

}  // namespace brl
