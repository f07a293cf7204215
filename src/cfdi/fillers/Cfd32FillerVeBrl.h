#pragma once
// CFDI 3.2 fillers of a sales document (DOCTOS_VE: invoices, returns and the other
// types) and of a point-of-sale document (DOCTOS_PV). The first pass fills the whole
// document; the final pass sets series, folio and date, and for sales the customs data
// and the foreign-trade completion.
#include <cstdint>
#include <memory>
#include <string>

#include "cfdi/fillers/Cfd32FillerBrl.h"

namespace brl {

class TbrlComplSatImpLocalFiller;
class TbrlComplSatDonatFiller;
class TbrlComplSatIeduFiller;
class TbrlComplSatNotariosFiller;
class TbrlComplSatServParcialesConstFiller;
class TbrlComplSatAcreditamientoIepsFiller;
class TbrlComplSatIneFiller;
class TbrlComplSatComercioExtFiller;

// What the sales and point-of-sale kinds share: the document's datasets by system key,
// the IEPS-included prices, the GTIN key and the customs rows.
class TbrlCfd32FillerDoctos : public TbrlCfd32Filler {
public:
    ~TbrlCfd32FillerDoctos() override;
    void SetTransaction(TbrlDATransaction* Value) override;

protected:
    // The datasets this class adds, closed with it and bound to its transaction.
    std::vector<TbrlDADataset*> DatasetsDoctos() const;
    // Clave "VE" or "PV": tables DOCTOS_<Clave>, DOCTOS_<Clave>_DET, IMPUESTOS_DOCTOS_<Clave>.
    explicit TbrlCfd32FillerDoctos(const std::string& Clave);
    TbrlDADataset& Abre(TbrlDADataset& d, const char* Param, int Valor);
    std::string LeePreferencia(const std::string& Nombre);
    // Reads type, folio, date and the ids of the open document; customer IEPS.
    void LeeEncabezado(int DoctoId);
    // Concepts of the detail rows: IEPS-included prices, the difference D on the first
    // IEPS-carrying row, GTIN keys and notes; Cada runs for each kept row with its
    // concept and article. Returns whether D is still pending.
    template <class F>
    bool AgregaConceptosDetalle(int DoctoId, bool SaltaSinUnidades, double D, bool Pendiente, F&& Cada);
    void AgregaPedimentos(TbrlConceptoCompSat& Concepto, int DetalleId, int ArticuloId);
    // With IEPS in the prices: the document's subtotal, discounts and taxes, in
    // ten-thousandths, as the IEPS-included totals give them (unchanged when it has none).
    void LeeTotalesIepsIncluido(int DoctoId, std::int64_t& Subtotal, std::int64_t& DsctoArts, std::int64_t& DsctoExtra,
                                std::int64_t& Impuestos);
    // Transfers of the document's taxes; Descuenta gives the amount to take off an IVA
    // row of that rate. Returns the sum in ten-thousandths and whether any was added.
    template <class F>
    bool AgregaTraslados(int DoctoId, bool DescartaCeros, std::int64_t& Suma, F&& Descuenta);

    std::string FClave;
    std::unique_ptr<TbrlDADataset> FdtstDocto, FdtstImptesDocto, FdtstConceptosDoc, FdtstArtImp, FdtstPedimento,
        FdtstTraslados, FdtstImptesDoctoIepsIncl, FdtstImptesPartidaIepsIncl;
    std::unique_ptr<TbrlDAQuery> FSpPreferEmpresa, FqryExisteIeps;
    std::unique_ptr<TbrlComplSatImpLocalFiller> FComplSatImpLocalFiller;

    std::string FTipoDocto, FFolioDocto;
    TDateTime FFecha, FHora;
    int FDirCliId = 0, FMonedaId = 0, FClienteId = 0, FLugarExpedicionId = 0;
    double FTipoCambio = 1;
    bool FSujetoIeps = false, FIepsIncluido = false;
};

class TbrlCfd32FillerVe : public TbrlCfd32FillerDoctos {
public:
    TbrlCfd32FillerVe();
    ~TbrlCfd32FillerVe() override;
    void SetTransaction(TbrlDATransaction* Value) override;
    void FillFromDoc(int DoctoId) override;

private:
    // The datasets this class adds, closed with it and bound to its transaction.
    std::vector<TbrlDADataset*> DatasetsPropios() const;
    void LlenadoCompleto(int DoctoId);
    void PasoFinal(int DoctoId);
    void LeeArticulosFletesYOtros();
    // The RFC of the origin sale of a return ("" when there is none).
    std::string RfcOrigenDevolucion(int DoctoId);
    bool VersionConComplementos() const;

    std::unique_ptr<TbrlDADataset> FdtstRetenciones, FdtstVencimientos, FdtstDoctosRelacionadosVe,
        FdtstDoctosRelacionadosDevAb;
    std::unique_ptr<TbrlDAQuery> FqryGetRfcDoctoRelacionado, FqryGetRfcDirCli;
    bool FletesYOtros = false;
    int FArtFletesId = 0, FArtOtrosId = 0;
    std::string FOrdenCompra, FSubtipoDocto, FCondicionPago;
    std::unique_ptr<TbrlComplSatDonatFiller> FComplSatDonatFiller;
    std::unique_ptr<TbrlComplSatIeduFiller> FComplSatIeduFiller;
    std::unique_ptr<TbrlComplSatNotariosFiller> FComplSatNotariosFiller;
    std::unique_ptr<TbrlComplSatServParcialesConstFiller> FComplSatServParcialesConstFiller;
    std::unique_ptr<TbrlComplSatAcreditamientoIepsFiller> FComplSatAcreditamientoIEPSFiller;
    std::unique_ptr<TbrlComplSatIneFiller> FComplSatIneFiller;
    std::unique_ptr<TbrlComplSatComercioExtFiller> FComplSatComercioExtFiller;
};

class TbrlCfd32FillerPv : public TbrlCfd32FillerDoctos {
public:
    TbrlCfd32FillerPv();
    ~TbrlCfd32FillerPv() override;
    void SetTransaction(TbrlDATransaction* Value) override;
    void FillFromDoc(int DoctoId) override;

private:
    // The datasets this class adds, closed with it and bound to its transaction.
    std::vector<TbrlDADataset*> DatasetsPropios() const;
    std::unique_ptr<TbrlDAQuery> FqryNumVencCli, FqryNumTicketsCredito;
};

}  // namespace brl
