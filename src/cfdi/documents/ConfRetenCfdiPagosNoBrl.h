#pragma once
// Splits the withholdings of one payroll payment between its ordinary perceptions and
// its indemnity (separation) perceptions, as the payroll CFDI needs them.
#include <cstdint>
#include <memory>

namespace brl {

class TbrlDATransaction;
class TbrlDAQuery;
class TbrlMemTable;

class TbrlConfRetenCfdiPagosNo {
public:
    TbrlConfRetenCfdiPagosNo();
    ~TbrlConfRetenCfdiPagosNo();

    TbrlDATransaction* Transaction() const { return FTransaction; }
    void SetTransaction(TbrlDATransaction* Value);
    std::int32_t PagoNominaId() const { return FPagoNominaId; }
    void SetPagoNominaId(std::int32_t Value) { FPagoNominaId = Value; }

    // One row per withholding line of the payment (PAGO_NOMINA_DET_ID, IMPORTE_ORD,
    // IMPORTE_INDEM, NOMBRE, UNIDADES, TIPO_CALC, ID_INTERNO); the caller owns the table.
    // Computes the totals below as well.
    std::unique_ptr<TbrlMemTable> GetConceptosRetencionCFDI(std::int32_t aPagoNominaId);

    // Computed on first read for PagoNominaId; before any computation with PagoNominaId
    // 0 or below they raise std::runtime_error "Error en TbrlConfRetenCfdiPagosNo: no se
    // han calculado los importes".
    double TotalRetenciones();
    double TotalPercepOrdinarias();
    double TotalPercepIndemnizacion();
    double ImporteRetencionIndem();

private:
    void Calcula();

    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FqryConceptos;
    std::unique_ptr<TbrlDAQuery> FqryDatosAdicionales;
    double FImporteRetencionIndem = 0;
    bool FImportesCalculados = false;
    std::int32_t FPagoNominaId = 0;
    double FTotalRetenciones = 0;
    double FTotalPercepOrd = 0;
    double FTotalPercepIndem = 0;
};

}  // namespace brl
