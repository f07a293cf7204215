/*
 * Loads one pay-frequency row from the database and serves its values through plain getters.
 * SetTransaction has to come first, because both LoadFromId and LoadFromDataset raise without a
 * transaction. LoadFromId runs the object's own query and passes the row to LoadFromDataset, which
 * callers can also give a dataset of theirs; LoadFromFrepag copies another object without a query.
 */
#include "payroll/FrecPagoBrl.h"

#include "payroll/AccesoDatosNoBrl.h"

namespace brl {

TbrlFrepag::TbrlFrepag() : FqryFrepag(std::make_unique<TbrlDAQuery>()) {
    AsignaSQL(*FqryFrepag, {"SELECT * FROM FRECUENCIAS_PAGO", "WHERE FREPAG_ID = :FREPAG_ID"});
}

TbrlFrepag::~TbrlFrepag() = default;

void TbrlFrepag::SetTransaction(TbrlDATransaction* Value) {
    FTransaction = Value;
    VinculaQueries(Value, {FqryFrepag.get()},
                   "Error: La base de datos no se ha asignado a la transacción del objeto de la Frecuencia de pago.");
}

// Keeps FEsHoras in step with the type: "H" gives true, while "h", an empty text or another letter
// gives false.
void TbrlFrepag::SetTipoPago(const std::string& Value) {
    FTipoPago = Value;
    FEsHoras = Value == "H";
}

void TbrlFrepag::LoadFromId(int aFrecPagoId) {
    ValidaTransaccion(FTransaction, "Error: La transacción no se ha asignado al objeto Frecuencia de pago.");
    FFrepagId = aFrecPagoId;
    FqryFrepag->Close();
    FqryFrepag->ParamByName("FREPAG_ID").SetAsInteger(aFrecPagoId);
    FqryFrepag->Open();
    // Nothing is raised for a missing row, so callers have to test FrepagId for -1 before using
    // the other values, which may belong to an earlier load.
    if (FqryFrepag->IsEmpty())
        FFrepagId = -1;
    else
        LoadFromDataset(FqryFrepag.get());
    FqryFrepag->Close();
}

void TbrlFrepag::LoadFromDataset(TbrlDADataset* d) {
    // Tested before the dataset, so a nullptr dataset still raises when there is no transaction.
    if (!FTransaction)
        throw std::runtime_error("Error: La transacción no se ha asignado al objeto de la Frecuencia de pago.");
    if (!d) return;
    FFrepagId = LeeEntero(*d, "FREPAG_ID");
    FNombre = LeeTexto(*d, "NOMBRE");
    FDiasPeriodo = LeeReal(*d, "DIAS_PERIODO");
    FDiasACot = LeeReal(*d, "DIAS_A_COT");
    // Uses the setter so that FEsHoras follows the loaded type.
    SetTipoPago(LeeTexto(*d, "TIPO_PAGO"));
    FHorasPeriodo = LeeReal(*d, "HORAS_PERIODO");
    FTipoProceso = LeeTexto(*d, "TIPO_PROCESO");
    FSeptimoDia = LeeS(*d, "SEPTIMO_DIA");
    FDiasNetosSeptimo = LeeReal(*d, "DIAS_NETOS");
    FDesglSeptimo = LeeS(*d, "DESGL_SEPTIMO");
    FIncapSeptimo = LeeS(*d, "INCAP_SEPTIMO");
    FTarifaIsr = LeeTexto(*d, "TARIFA_ISR");
    FPeriodoTablaIsr = LeeReal(*d, "PERIODO_TABLA_ISR");
    FHacerAjuste = LeeS(*d, "HACER_AJUSTE");
    FHacerDevol = LeeS(*d, "HACER_DEVOL");
    FCalcIsr = LeeS(*d, "CALC_ISR");
    FCalcImss = LeeS(*d, "CALC_IMSS");
    FTipoPoliza = LeeTexto(*d, "TIPO_POLIZA");
    FDescripcionPoliza = LeeTexto(*d, "DESCRIPCION_POLIZA");
}

// A field added to LoadFromDataset has to be added here too, or the copy keeps its old value.
void TbrlFrepag::LoadFromFrepag(const TbrlFrepag& o) {
    FFrepagId = o.FFrepagId;
    FNombre = o.FNombre;
    FDiasPeriodo = o.FDiasPeriodo;
    FDiasACot = o.FDiasACot;
    FTipoPago = o.FTipoPago;
    FHorasPeriodo = o.FHorasPeriodo;
    FTipoProceso = o.FTipoProceso;
    FSeptimoDia = o.FSeptimoDia;
    FDiasNetosSeptimo = o.FDiasNetosSeptimo;
    FDesglSeptimo = o.FDesglSeptimo;
    FIncapSeptimo = o.FIncapSeptimo;
    FTarifaIsr = o.FTarifaIsr;
    FPeriodoTablaIsr = o.FPeriodoTablaIsr;
    FHacerAjuste = o.FHacerAjuste;
    FHacerDevol = o.FHacerDevol;
    FCalcIsr = o.FCalcIsr;
    FCalcImss = o.FCalcImss;
    FTipoPoliza = o.FTipoPoliza;
    FDescripcionPoliza = o.FDescripcionPoliza;
    FEsHoras = o.FEsHoras;
}

}  // namespace brl
