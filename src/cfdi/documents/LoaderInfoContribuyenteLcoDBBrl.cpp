/*
 * Looks up one RFC in RFCS_LCO and copies its row into a result object that is reused between
 * calls. SetTransaccion must bind a transaction before Cargar can query; Cargar then reports
 * database errors through its output parameters instead of throwing them.
 */
#include "cfdi/documents/LoaderInfoContribuyenteLcoDBBrl.h"

#include "common/DADatasetBrl.h"
#include "common/DADatabaseBrl.h"

namespace brl {

TbrlLoaderInfoContribuyenteLcoDB::TbrlLoaderInfoContribuyenteLcoDB() : FQryConsulta(std::make_unique<TbrlDAQuery>()) {
    FQryConsulta->SQL() << "SELECT RFC, NOMBRE_FISCAL, DOMICILIO_FISCAL, ESTATUS_VERIFICACION"
                        << "FROM RFCS_LCO"
                        << "WHERE RFC = :RFC;";
}

TbrlLoaderInfoContribuyenteLcoDB::~TbrlLoaderInfoContribuyenteLcoDB() = default;

void TbrlLoaderInfoContribuyenteLcoDB::SetTransaccion(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    // The cursor belongs to the old transaction, so it is closed before the query is bound to the
    // new one.
    FQryConsulta->Close();
    FTransaction = Value;
    FQryConsulta->SetTransaction(Value);
    FQryConsulta->SetDatabase(Value ? Value->DefaultDatabase() : nullptr);
}

TBrlInfoContribuyente& TbrlLoaderInfoContribuyenteLcoDB::Cargar(const std::string& ARFC, bool& HuboError,
                                                                std::string& DescError, std::string& TextoExcepcion) {
    FInfoContribuyente.SetRFC(ARFC);
    DescError.clear();
    TextoExcepcion.clear();
    // Assumes failure and is cleared only after the last field has been read, so an exception at
    // any step leaves it true.
    HuboError = true;
    try {
        FQryConsulta->Close();
        FQryConsulta->ParamByName("RFC").SetAsString(ARFC);
        FQryConsulta->Open();
        // Without a row the three fields are blanked, so the previous taxpayer's data does not
        // remain.
        bool hay = !FQryConsulta->Eof();
        FInfoContribuyente.SetNombreFiscal(hay ? FQryConsulta->FieldByName("NOMBRE_FISCAL").AsString() : "");
        FInfoContribuyente.SetDomicilioFiscal(hay ? FQryConsulta->FieldByName("DOMICILIO_FISCAL").AsString() : "");
        FInfoContribuyente.SetEstatusVerificacion(hay ? FQryConsulta->FieldByName("ESTATUS_VERIFICACION").AsString()
                                                      : "");
        HuboError = false;
    } catch (const std::exception& e) {
        DescError = "No fue posible cargar el registro en la tabla RFCS_LCO.";
        TextoExcepcion = e.what();
    }
    // A failing close does not change the outcome already reported.
    try {
        FQryConsulta->Close();
    } catch (const std::exception&) {
    }
    return FInfoContribuyente;
}

}  // namespace brl
