// Cheque numbering of the print-forms template (payroll payments paid by cheque):
// before the output every selected payment gets the next free cheque number of the
// bank account, written into the payment; a completed print advances the account's
// next number; a print that does not complete puts every payment back as it was.
// A semaphore on the bank account keeps other users off it meanwhile.
#include <cctype>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/SemaforoBrl.h"
#include "common/UtilBrl.h"
#include "common/print/ImpFormasTmpltFrm.h"
#include "platform/db/Error.h"

namespace brl {

namespace {

constexpr int kMaxCandidatos = 100000;

// The next folio: series kept, number plus one (a number part that is not numeric
// counts as 0), in the stored 9-character form.
std::string SiguienteCheque(const std::string& folio) {
    std::size_t letras = 0;
    while (letras < folio.size() && std::isalpha(static_cast<unsigned char>(folio[letras]))) ++letras;
    std::string serie = folio.substr(0, letras), numero = folio.substr(letras);
    long long n = !numero.empty() && numero.find_first_not_of("0123456789") == std::string::npos && numero.size() < 10
                      ? std::stoll(numero)
                      : 0;
    std::string siguiente = JustificaFolio(serie + std::to_string(n + 1), false);
    return siguiente.empty() ? serie + std::to_string(n + 1) : siguiente;
}

bool Existe(TbrlDATransaction& t, const std::string& sql, int cuenta, const std::string& numero, const char* campo) {
    TbrlDAQuery q;
    q.SetTransaction(&t);
    q.SQL().SetText(sql);
    q.ParamByName("CUENTA_BAN_ID").SetValue(db::Value(cuenta));
    q.ParamByName(campo).SetValue(db::Value(numero));
    q.Open();
    return !q.Eof();
}

void DatosCheque(TbrlDATransaction& t, int pago, const db::Value& cuenta, const db::Value& numero) {
    TbrlDAQuery q;
    q.SetTransaction(&t);
    q.SQL().SetText(
        "UPDATE PAGOS_NOMINA\nSET\n  CUENTA_BAN_ID = :CUENTA_BAN_ID,\n  NUM_CHEQUE = :NUM_CHEQUE\nWHERE \n  "
        "PAGO_NOMINA_ID = :PAGO_NOMINA_ID");
    q.ParamByName("CUENTA_BAN_ID").SetValue(cuenta);
    q.ParamByName("NUM_CHEQUE").SetValue(numero);
    q.ParamByName("PAGO_NOMINA_ID").SetValue(db::Value(pago));
    q.Execute();
}

void Termina(TbrlDATransaction& t) {
    if (t.Active()) t.Rollback();
}

}  // namespace

std::vector<int> TImpFormasTmpltForm::IdsSeleccionados() const {
    std::vector<int> ids;
    if (FVisor)
        for (const auto& f : FVisor->Filas) ids.push_back(IdDeFila(f));
    else
        ids.push_back(FDoctoId);
    return ids;
}

void TImpFormasTmpltForm::LiberaCuentaBancaria() {
    try {
        if (smfrCtaBan) smfrCtaBan->RelSemaforos();
    } catch (const std::exception&) {
    }
}

bool TImpFormasTmpltForm::NumeraCheques() {
    if (!EsImpresionCheques() || (FEsReimprimir && !FReasignarCheques)) return true;
    FHuboEmision = false;
    FRespCheques.clear();
    MensajesElemento();
    // Inventory: what each payment has now.
    Termina(*trnsDoctos);
    trnsDoctos->StartTransaction();
    for (int id : IdsSeleccionados()) {
        ibsqlDoctosId->Close();
        ibsqlDoctosId->ParamByName("DOCTO_ID").SetValue(db::Value(id));
        ibsqlDoctosId->Open();
        if (ibsqlDoctosId->Eof()) {
            AvisaEliminado(FUnElem);
            return false;
        }
        FRespCheques.emplace_back(id, ibsqlDoctosId->FieldByName("NUM_CHEQUE").AsString());
        if (FEsReimprimir) FRespCtaBanId = ibsqlDoctosId->FieldByName("CUENTA_BAN_ID").AsInteger();
    }
    ibsqlDoctosId->Close();
    Termina(*trnsDoctos);
    // The bank account, without waiting.
    if (!smfrCtaBan) {
        smfrCtaBan = std::make_unique<TbrlSemaforo>();
        smfrCtaBan->SetDatabase(&FCompany);
    }
    const char* ocupada = "La cuenta bancaria seleccionada está siendo modificada por otro usuario.";
    try {
        if (!smfrCtaBan->GetSemaforoNoWait("@CtaBan-" + std::to_string(FCtaBanId))) {
            LiberaCuentaBancaria();
            MuestraError(ocupada);
            return false;
        }
    } catch (const db::DatabaseError& e) {
        Termina(*trnsDoctos);
        LiberaCuentaBancaria();
        int n = NumeroErrorIBC(e);
        MuestraError(n == 335544349 || n == 335544665
                         ? std::string(ocupada)
                         : "No es posible modificar la cuenta bancaria.\r\nError #" + std::to_string(n) + ".\r\n" + e.what());
        return false;
    }
    try {
        if (FEsChequeAutom) {
            Termina(*trnsCtasBan);
            trnsCtasBan->StartTransaction();
            TbrlDAQuery q;
            q.SetTransaction(trnsCtasBan.get());
            q.SQL().SetText("SELECT SIG_CHEQUE \nFROM CUENTAS_BANCARIAS\nWHERE \n  CUENTA_BAN_ID = :CUENTA_BAN_ID");
            q.ParamByName("CUENTA_BAN_ID").SetValue(db::Value(FCtaBanId));
            q.Open();
            FSigCheque = q.Eof() ? "" : q.FieldByName("SIG_CHEQUE").AsString();
        } else {
            FSigCheque = FNumCheque;
        }
        if (FSigCheque.empty()) FSigCheque = JustificaFolio("1", false);
        FSigChequeOriginal = FSigCheque;
        trnsDoctos->StartTransaction();
        for (int id : IdsSeleccionados()) {
            for (int intento = 0;; ++intento) {
                if (intento == kMaxCandidatos) throw TbrlException("No hay números de cheque libres en la cuenta bancaria.", 0, "");
                std::string candidato = FSigCheque;
                bool libre =
                    !Existe(*trnsDoctos,
                            "SELECT PAGO_NOMINA_ID\nFROM PAGOS_NOMINA\nWHERE CUENTA_BAN_ID = :CUENTA_BAN_ID\n  AND "
                            "NUM_CHEQUE = :NUM_CHEQUE",
                            FCtaBanId, candidato, "NUM_CHEQUE") &&
                    !Existe(*trnsDoctos,
                            "SELECT DOCTO_CP_ID\nFROM DOCTOS_CP_INFO_BAN\nWHERE CUENTA_BAN_ID = :CUENTA_BAN_ID\n  AND "
                            "REFER = :REFER",
                            FCtaBanId, candidato, "REFER");
                FSigCheque = SiguienteCheque(FSigCheque);
                if (libre) {
                    DatosCheque(*trnsDoctos, id, db::Value(FCtaBanId), db::Value(candidato));
                    break;
                }
            }
        }
        trnsDoctos->Commit();
    } catch (const db::DatabaseError& e) {
        Termina(*trnsDoctos);
        Termina(*trnsCtasBan);
        LiberaCuentaBancaria();
        ReportaErrorDocto(e);
        return false;
    } catch (const TbrlException& e) {
        Termina(*trnsDoctos);
        Termina(*trnsCtasBan);
        LiberaCuentaBancaria();
        FHuboError = true;
        MuestraError(e.what());
        return false;
    }
    return true;
}

void TImpFormasTmpltForm::CompletaCheques() {
    if (!EsImpresionCheques()) return;
    FHuboEmision = true;
    if (FEsChequeAutom && FSigCheque != FSigChequeOriginal) {
        try {
            if (!trnsCtasBan->Active()) trnsCtasBan->StartTransaction();
            TbrlDAQuery q;
            q.SetTransaction(trnsCtasBan.get());
            q.SQL().SetText("UPDATE CUENTAS_BANCARIAS\nSET \n  SIG_CHEQUE = :SIG_CHEQUE\nWHERE \n  CUENTA_BAN_ID = :CUENTA_BAN_ID");
            q.ParamByName("SIG_CHEQUE").SetValue(db::Value(FSigCheque));
            q.ParamByName("CUENTA_BAN_ID").SetValue(db::Value(FCtaBanId));
            q.Execute();
            trnsCtasBan->Commit();
        } catch (const std::exception&) {
            Termina(*trnsCtasBan);
        }
    }
    LiberaCuentaBancaria();
}

void TImpFormasTmpltForm::DeshaceCheques() {
    if (FHuboEmision || !EsImpresionCheques() || (FEsReimprimir && !FReasignarCheques) || FRespCheques.empty()) return;
    Termina(*trnsDoctos);
    Termina(*trnsCtasBan);
    try {
        trnsDoctos->StartTransaction();
        for (const auto& [id, anterior] : FRespCheques) {
            if (FEsReimprimir)
                DatosCheque(*trnsDoctos, id, db::Value(FRespCtaBanId), anterior.empty() ? db::Value() : db::Value(anterior));
            else
                DatosCheque(*trnsDoctos, id, db::Value(), db::Value());
        }
        trnsDoctos->Commit();
    } catch (const db::DatabaseError& e) {
        Termina(*trnsDoctos);
        if (!FHuboError) ReportaErrorDocto(e);
    }
    FRespCheques.clear();
    LiberaCuentaBancaria();
}

}  // namespace brl
