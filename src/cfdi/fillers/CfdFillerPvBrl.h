#pragma once
// Point-of-sale fillers of CFDI 4.0 and 3.3 (system "PV"): invoices of tickets, payment
// receipts, credit documents related to the invoices of the returned tickets, and global
// invoices to the general public with one concept per ticket. The 3.3 kind writes no
// Exportacion, no global-invoice information and no third party, keeps one relation
// node and leaves exempt transfers out of the document's taxes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cfdi/fillers/CfdFillerBrl.h"
#include "cfdi/fillers/ComplementosDoctoBrl.h"

namespace brl {

class TbrlCfdFillerPv : public TbrlCfdFiller {
public:
    explicit TbrlCfdFillerPv(const std::string& Version = "4.0");
    ~TbrlCfdFillerPv() override;

    void SetTransaction(TbrlDATransaction* Value) override;
    void FillFromDoc(int DoctoId) override;
    std::string TipoRelacionDevolucion() override;
    void CargaCfdiRelacionados(int DoctoId, const std::string& ClaveSistema) override;

    // Spreads R over the discounts of the concepts that have one, pass after pass; stops
    // after a pass that places nothing and returns what is left (0 when all is placed).
    static double RepartirDescuento(TbrlConceptosCompSat& Conceptos, double R);

private:
    // The kind's own datasets, queries and procedure.
    std::vector<TbrlDADataset*> DatasetsPropios() const;
    const char* NombreKind() const { return FVersion33 ? "TbrlCfd33FillerPv" : "TbrlCfdFillerPv"; }
    void LlenadoCompleto();
    void AgregaConceptosPartidas();
    void AgregaConceptosFacturaGlobal();
    // Key, rate and factor type of a tax row by the tax-row rules; false when the IEPS
    // filter leaves the row out.
    bool ReglasImpuesto(TbrlDADataset& Fila, bool Traslado, std::string& Clave, double& Tasa, std::string& Factor,
                        std::string& Grupo);
    double BaseTraslado(TbrlDADataset& Fila, double Importe, double Tasa, const std::string& Factor);

    bool FVersion33 = false;
    std::unique_ptr<TbrlDADataset> FdtstDoctoPv, FdtstImptesDocto, FdtstImptesDoctoIepsIncl, FdtstImptesPartidaIepsIncl,
        FdtstArtImp, FdtstPedimento, FdtstRetenciones, FdtstRetencionesConceptos, FdtstTraslados, FdtstTrasladosConceptos,
        FdtstTotalRetencionesDetalle, FdtstTicketsDevueltos, FdtstTicketsGlobal;
    std::unique_ptr<TbrlDAQuery> FdtstTotalImpuestoDetalle, FqryExisteIeps, FSpPreferEmpresa;
    TbrlComplementosDocto FComplementos{"PV"};

    // One fill.
    int FDoctoId = 0;
    std::string FTipoDocto, FFolioDocto, FMetodoPago, FUsoCfdi, FPeriodicidad;
    TDateTime FFecha, FHora, FFechaIniGlobal;
    int FDirCliId = 0, FMonedaId = 0, FClienteFacId = 0, FLugarExpedicionId = 0, FTerceroCoId = 0;
    double FTipoCambio = 1;
    bool FGlobal = false, FCredito = false, FSujetoIeps = false, FIepsIncluido = false;
    std::int64_t FSubtotal = 0, FTotalAPagar = 0, FTotalRetenciones = 0, FTotalImpuestos = 0;
    double FDsctoArts = 0, FDsctoExtra = 0;
    double FAjuste = 0;
    bool FAjusteAplicado = false;
};

class TbrlCfd33FillerPv : public TbrlCfdFillerPv {
public:
    TbrlCfd33FillerPv() : TbrlCfdFillerPv("3.3") {}
};

}  // namespace brl
