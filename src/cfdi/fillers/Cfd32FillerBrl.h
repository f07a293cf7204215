#pragma once
// Root of the CFDI 3.2 fillers of business documents (sales, point of sale,
// receivables): the receiver and the place of issue with their addresses, the currency,
// concepts with unit and key, taxes by name, the method of payment as a list of fiscal
// keys, and the advances applied to an invoice. The number texts, the folio split, the
// addenda and the shared datasets come from the filler root.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cfdi/fillers/CfdFillerBrl.h"

namespace brl {

class TbrlCfd32Filler : public TbrlCfdFiller {
public:
    TbrlCfd32Filler();
    ~TbrlCfd32Filler() override;

    void SetTransaction(TbrlDATransaction* Value) override;

    using TbrlCfdFiller::AgregaConcepto;
    using TbrlCfdFiller::AgregaConceptoArticulo;
    using TbrlCfdFiller::AgregaTraslado;
    using TbrlCfdFiller::AsignaReceptor;

    // yyyy-mm-ddThh:nn:ss
    std::string TextoFechaHora(TDateTime FechaHora) { return FormateaFechaHora(FechaHora); }
    // The date's day plus the time's fraction of a day.
    void AsignaFecha(TDateTime Hora, TDateTime Fecha) { AsignaFechaHora(Fecha, Hora); }
    // Amounts: at least 2 and at most 6 decimals; quantities at most 5.
    std::string TextoImporte(double Paso, double Valor) { return ImporteATexto(2, Paso, Valor); }
    std::string TextoCantidad(double Paso, double Valor) { return CantidadATexto(Paso, Valor); }

    // "MXN" and "1.00" for the local currency, else its fiscal key and the rate.
    void AsignaMoneda(int MonedaId, double TipoCambio) override;
    // The receiver with its address, which must be complete.
    void AsignaReceptor(int DirCliId);
    // A branch (ES_PPAL 'N') fills ExpedidoEn; the main place leaves it as it was.
    void AsignaExpedidoEn(int LugarExpedicionId);
    // Municipality and state of ExpedidoEn when it has a street, else of the issuer.
    void AsignaLugarExpedicion32();
    TbrlConceptoCompSat& AgregaConceptoArticulo(const std::string& Unidad, int ArticuloId, double ValorUnitario,
                                                const std::string& NoIdentificacion, double Cantidad);
    TbrlConceptoCompSat& AgregaConcepto(const std::string& Unidad, const std::string& Descripcion,
                                        double ValorUnitario, const std::string& NoIdentificacion, double Cantidad);
    void AgregaRetencion(const std::string& Impuesto, double Importe) override;
    void AgregaTraslado(const std::string& Impuesto, double Importe, double Tasa);
    void AgregaAddendas(int DoctoId, const std::string& ClaveSistema) { AgregaAddenda(DoctoId, ClaveSistema); }
    // The fiscal keys (or names) of the recorded payment forms, separated by ",";
    // without forms the document keeps what it had.
    void AsignaMetodoDePago(int DoctoId, const std::string& ClaveSistema, const std::string& NomTablaDoctos);

    // A number written with "." whatever the process locale; false when the whole text
    // is not one.
    static bool TextoANumero(const std::string& Texto, double& Valor);

protected:
    // The datasets this class adds, closed with it and bound to its transaction.
    std::vector<TbrlDADataset*> DatasetsCfd32() const;
    // The RFC of a credited charge (RFC_RECEPTOR of GET_INFO_CARGO_COBRO), empty when none.
    std::string RfcCargo(int CargoId);
    // A valid RFC becomes the receiver's in standardised form; an invalid one raises.
    void AsignaRfcReceptor(const std::string& Rfc);
    // Advances of the table that are selected and carry tax: one negative concept each,
    // subtotal and total lowered, the tax summed by its rate text. Rfc, when empty, takes
    // the advance's charge RFC, else that of the customer's main address.
    // Amounts in ten-thousandths.
    struct Anticipos {
        std::int64_t Importe = 0;
        std::int64_t Impuesto = 0;
        std::vector<std::pair<double, std::int64_t>> ImpuestoPorTasa;
    };
    Anticipos AgregaConceptosAnticipos(std::string& Rfc, int ClienteId, bool ExigeDireccion);
    // The advances' tax at that rate (matched as a number).
    static std::int64_t ImpuestoAnticipo(const Anticipos& A, double Tasa);
    // RFC_CURP of the customer's main address; none gives "" or, with Exige, raises the
    // address message.
    std::string RfcDireccionPrincipal(int ClienteId, bool Exige);
    std::string NombreConceptoCc(int DoctoCcId);

    std::unique_ptr<TbrlDADataset> FdtstCiudad, FDtstCiudadAlmacen, FdtstGetInfoCargoCobro;
    std::unique_ptr<TbrlDAQuery> FqryNomConcepto, FqryRfcDirPpal;
    // The receivables kind names its concepts "nombre del concepto".
    const char* FEtiquetaDescripcion = "descripción del artículo";
};

}  // namespace brl
