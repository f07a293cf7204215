#pragma once
// The payments complement of a payment CFDI from the company database: one payment per
// receivables collection ("CC"), per collection of a payment receipt ("RP") or per
// point-of-sale collection ticket passed to receivables ("PV"); the charges each payment
// settles with their balances, instalment numbers, equivalences and taxes; the
// payment-level taxes and the totals. Version 2.0 under CFDI 4.0, 1.0 under 3.3 (no
// taxes, totals or equivalences; TipoCambioDR instead). Totals are written in MXN with
// two decimals; numbers use "." whatever the locale.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cfdi/documents/ComplSatPagosBrl.h"
#include "common/DADatasetBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlCompSat;

class TbrlComplSatPagosFiller {
public:
    explicit TbrlComplSatPagosFiller(const std::string& aClaveSistema);
    virtual ~TbrlComplSatPagosFiller();
    TbrlComplSatPagosFiller(const TbrlComplSatPagosFiller&) = delete;
    TbrlComplSatPagosFiller& operator=(const TbrlComplSatPagosFiller&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    virtual void SetTransaction(TbrlDATransaction* Value);
    bool LlenadoFinal() const { return FLlenadoFinal; }
    void SetLlenadoFinal(bool Value) { FLlenadoFinal = Value; }

    // Builds the complement of document aDoctoId; only with LlenadoFinal is it added to
    // aCompSat. aDoctoOrigId: a credit left out when counting and listing ("CC").
    void AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId, int aDoctoOrigId);

    // Rounded to Unidad (when not 0), between Decimales and 6 decimals (4 when 6 do not fit).
    virtual std::string FormateaImporte(int Decimales, long double Valor, long double Unidad);
    static std::string ClaveImpuestoSat(const std::string& Letra);
    static long double UnidadDecimales(int N);
    static std::string EquivalenciaTexto(long double X);
    // The key that matches related-document and payment-level taxes: the rate as a
    // number (rounded to 1e-6), -1 for withholdings.
    static std::string ClaveLista(const std::string& IdInterno, const std::string& TipoCalc, long double Tasa,
                                  long double ImporteUnitario, const std::string& TipoIva);

    // The model of the last call, kept for inspection until the next one.
    const TbrlComplSatPagos* UltimoComplemento() const { return FUltimo.get(); }

private:
    using TLista = std::vector<std::pair<std::string, long double>>;
    static void SumaLista(TLista& Lista, const std::string& Clave, long double Valor);
    static long double ValorLista(const TLista& Lista, const std::string& Clave);

    void AgregaPagoCc(int DoctoId, int IgnorarCreditoId);
    void AgregaPagosRp(int DoctoId);
    void AgregaPagosPv(int DoctoId);
    void AgregaDoctosRelacionados(int CobroId, int IgnorarCreditoId, TbrlPagoComplSatPagos& Pago, TDateTime FechaHora,
                                  const std::string& MonedaP, double TipoCambio);
    void AgregaPagoFactoraje(int CobroId, int Cargo, TbrlDoctoRelacionadoComplSatPagos& DR,
                             TbrlPagoComplSatPagos& Pago);
    TDateTime FechaHoraCargo(const std::string& Origen, int Cargo);
    int NumParcialidad(const std::string& Origen, int Cargo, TDateTime FechaHora, int IgnorarCreditoId,
                       std::vector<int>& CargosTickets);
    void DatosBancarios(int DoctoId, TbrlPagoComplSatPagos& Pago, const std::string& FormaPago, int CuentaBanId);
    void InicializaTotales();
    void AgregaImpuestosDR(int CobroId, int CargoId, TbrlDoctoRelacionadoComplSatPagos& DR);
    void RecalculaEquivalencia(int CobroId, TbrlPagoComplSatPagos& Pago);
    void AgregaImpuestosP(int CobroId, TbrlPagoComplSatPagos& Pago);
    void AcumulaTotales(const std::string& Tipo, const TbrlImpuestoComplSatPagos& Entry,
                        const TbrlPagoComplSatPagos& Pago);
    void AsignaTotales();
    long double ImporteDocto(int DoctoId);
    TbrlDADataset& Q(std::unique_ptr<TbrlDADataset>& q);

    std::string FClaveSistema;
    bool FVersion10 = false;
    double FTipoCambioP = 0;
    bool FEsCobroFactorajeFinanciero = false;
    TbrlComplSatPagos* FComplSatPagos = nullptr;
    std::unique_ptr<TbrlComplSatPagos> FUltimo;
    int FDecimalesSoportados = 2;
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDADataset> FqryDatosCobro, FqryGetCobrosCxc, FqryGetFormaCobroPago, FqryGetDatosMoneda,
        FqryGetImporteDocto, FqryGetInfoCargo, FqryGetNumPagosCargo, FqryGetNumCreditosAplcCargo, FqryListaCargos,
        FqryTicketsFactura, FqryGetCargoTicket, FqryGetCobrosCargo, FqryGetInfoBanPago, FqryGetInfoCtaBen,
        FqryGetDepositoCobro, FqryDatosAdicionales, FqryGetImptosDR, FqryGetImptosPago, FqryGetRetencionesPago,
        FqryGetImptosPagoDet, FqryGetDatosCliente;
    long double FTotMonto = 0, FTotRetIva = 0, FTotRetIsr = 0, FTotRetIeps = 0, FTotTrasBaseIva16 = 0,
                FTotTrasIva16 = 0, FTotTrasBaseIva8 = 0, FTotTrasIva8 = 0, FTotTrasBaseIva0 = 0, FTotTrasIva0 = 0,
                FTotTrasBaseIvaExento = 0;
    TLista FListaBasesDR, FListaImportesDR;
    bool FLlenadoFinal = true;
    bool FSujetoIeps = false;
};

}  // namespace brl
