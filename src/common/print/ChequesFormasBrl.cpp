// Cheque numbering of the print-forms template (payroll payments, supplier payments
// and bank movements paid by cheque): before the output every selected document gets
// the next free cheque number of the bank account, written into the document; a
// completed print advances the account's next number; a print that does not complete
// puts every document back as it was. A semaphore on the bank account keeps other
// users off it meanwhile.
#include <cctype>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/SemaforoBrl.h"
#include "common/UtilBrl.h"
#include "common/print/ImpFormasTmpltFrm.h"
#include "platform/db/Error.h"
#include "platform/os/Encoding.h"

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

const char* const kSqlPagoNomina =
    "UPDATE PAGOS_NOMINA\nSET\n  CUENTA_BAN_ID = :CUENTA_BAN_ID,\n  NUM_CHEQUE = :NUM_CHEQUE\nWHERE \n  "
    "PAGO_NOMINA_ID = :PAGO_NOMINA_ID";
const char* const kSqlPagoProveedor =
    "UPDATE OR INSERT INTO DOCTOS_CP_INFO_BAN\n  (DOCTO_CP_ID, TIPO_MOV_FISCAL, METODO_PAGO, BENEFICIARIO_ID,\n"
    "   CUENTA_BAN_ID, CUENTA_BAN_DEST, BANCO_DEST, REFER)\nVALUES\n  (:DOCTO_CP_ID, 'C', NULL, :BENEFICIARIO_ID,\n"
    "   :CUENTA_BAN_ID, NULL, NULL, :REFER)\nMATCHING (DOCTO_CP_ID)";
const char* const kSqlMovtoBancario = "UPDATE DOCTOS_BA\nSET REFER = :REFER\nWHERE DOCTO_BA_ID = :DOCTO_BA_ID";

db::Value Texto(const std::string& s) { return s.empty() ? db::Value() : db::Value(s); }
db::Value Entero(int v) { return v < 0 ? db::Value() : db::Value(v); }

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

TImpFormasTmpltForm::TipoCheque TImpFormasTmpltForm::Tipo() const {
    if (EsPagoNo && FEsCheque) return TipoCheque::PagoNomina;
    if (EsCreditoCxp && FEsPago) return TipoCheque::PagoProveedor;
    if (EsMovtoBa && FEsCheque) return TipoCheque::MovtoBancario;
    return TipoCheque::Ninguno;
}

bool TImpFormasTmpltForm::LeeDatosCheque(TbrlDAQuery& q) {
    FNumChequeAux.clear();
    FBeneficiarioAux.clear();
    FCtaBanIdAux = FConceptoIdAux = -1;
    FInfoBanAux = false;
    auto texto = [](TbrlDAQuery& d, const char* n) {
        db::Field* f = d.FindField(n);
        return f && !f->IsNull() ? f->AsString() : std::string();
    };
    auto entero = [](TbrlDAQuery& d, const char* n) {
        db::Field* f = d.FindField(n);
        return f && !f->IsNull() ? f->AsInteger() : -1;
    };
    switch (Tipo()) {
        case TipoCheque::Ninguno: return true;
        case TipoCheque::PagoNomina:
            FNumChequeAux = texto(q, "NUM_CHEQUE");
            FCtaBanIdAux = entero(q, "CUENTA_BAN_ID");
            return true;
        case TipoCheque::MovtoBancario:
            FNumChequeAux = texto(q, "REFER");
            FCtaBanIdAux = entero(q, "CUENTA_BAN_ID");
            FConceptoIdAux = entero(q, "CONCEPTO_BA_ID");
            return true;
        case TipoCheque::PagoProveedor: break;
    }
    // A supplier payment's bank data: in its own row, or in its DOCTOS_CP_INFO_BAN row.
    std::unique_ptr<TbrlDAQuery> info;
    TbrlDAQuery* fuente = &q;
    if (!q.FindField("REFER")) {
        info = std::make_unique<TbrlDAQuery>();
        info->SetTransaction(trnsDoctos.get());
        info->SQL().SetText("SELECT * FROM DOCTOS_CP_INFO_BAN WHERE DOCTO_CP_ID = :DOCTO_CP_ID");
        info->ParamByName("DOCTO_CP_ID").SetValue(db::Value(FDoctoIdAux));
        info->Open();
        if (info->Eof()) return true;  // no bank data yet
        fuente = info.get();
    }
    FInfoBanAux = true;
    std::string tipo = texto(*fuente, "TIPO_MOV_FISCAL");
    if (!tipo.empty() && tipo != "C") return false;
    FBeneficiarioAux = texto(*fuente, "BENEFICIARIO_ID");
    FNumChequeAux = texto(*fuente, "REFER");
    FCtaBanIdAux = entero(*fuente, "CUENTA_BAN_ID");
    return true;
}

void TImpFormasTmpltForm::DatosCheque(const std::map<std::string, db::Value>& valores) {
    std::string sql = FSqlDatosCheque;
    if (sql.empty())
        sql = Tipo() == TipoCheque::PagoProveedor   ? kSqlPagoProveedor
              : Tipo() == TipoCheque::MovtoBancario ? kSqlMovtoBancario
                                                    : kSqlPagoNomina;
    TbrlDAQuery q;
    q.SetTransaction(trnsDoctos.get());
    q.SQL().SetText(sql);
    db::Params& ps = q.GetParams();
    for (std::size_t i = 0; i < ps.Count(); ++i) {
        auto it = valores.find(ps[i].Name());
        ps[i].SetValue(it == valores.end() ? db::Value() : it->second);
    }
    q.Execute();
}

bool TImpFormasTmpltForm::ObtieneBeneficiario(int id, std::string& beneficiario) {
    db::Value proveedor;
    if (FVisor)
        for (const auto& f : FVisor->Filas)
            if (IdDeFila(f) == id) {
                auto it = f.find("PROVEEDOR_ID");
                if (it != f.end()) proveedor = it->second;
            }
    if (proveedor.IsNull()) {
        ibsqlDoctosId->Close();
        ibsqlDoctosId->ParamByName("DOCTO_ID").SetValue(db::Value(id));
        ibsqlDoctosId->Open();
        if (!ibsqlDoctosId->Eof() && ibsqlDoctosId->FindField("PROVEEDOR_ID"))
            proveedor = ibsqlDoctosId->FieldByName("PROVEEDOR_ID").AsVariant();
        ibsqlDoctosId->Close();
    }
    TbrlDAQuery q;
    q.SetTransaction(trnsDoctos.get());
    q.SQL().SetText("SELECT NOMBRE, RFC_CURP\nFROM PROVEEDORES\nWHERE PROVEEDOR_ID = :PROVEEDOR_ID");
    q.ParamByName("PROVEEDOR_ID").SetValue(proveedor);
    q.Open();
    std::string nombre = q.Eof() ? "" : q.FieldByName("NOMBRE").AsString();
    std::string rfc = q.Eof() ? "" : os::Trim(q.FieldByName("RFC_CURP").AsString());
    q.Close();
    if (rfc.empty()) {
        FHuboError = true;
        MuestraError("El proveedor " + nombre + " no tiene asignado su RFC.\r\nIndíquelo en el proveedor.");
        return false;
    }
    TbrlDAQuery sp;
    sp.SetTransaction(trnsDoctos.get());
    sp.SQL().SetText("EXECUTE PROCEDURE GET_BENEFICIARIO(:V_RFC, :V_NOMBRE)");
    sp.ParamByName("V_RFC").SetValue(db::Value(rfc));
    sp.ParamByName("V_NOMBRE").SetValue(db::Value(nombre));
    sp.Execute();
    beneficiario = sp.FieldByName("BENEFICIARIO_ID").AsString();
    sp.Close();
    return true;
}

void TImpFormasTmpltForm::LiberaCuentaBancaria() {
    try {
        if (smfrCtaBan) smfrCtaBan->RelSemaforos();
    } catch (const std::exception&) {
    }
}

bool TImpFormasTmpltForm::NumeraCheques() {
    if (!EsImpresionCheques() || (FEsReimprimir && !FReasignarCheques)) return true;
    const TipoCheque tipo = Tipo();
    FHuboEmision = false;
    FRespCheques.clear();
    FRespBeneficiarios.clear();
    FRespRefs.clear();
    FRespInfoBan.clear();
    MensajesElemento();
    // Inventory: what each document has now.
    Termina(*trnsDoctos);
    trnsDoctos->StartTransaction();
    int cuentaCo = -1;
    bool cuentaCoBuscada = false;
    std::map<int, std::string> propias;  // bank movements' own references
    try {
        for (int id : IdsSeleccionados()) {
            ibsqlDoctosId->Close();
            ibsqlDoctosId->ParamByName("DOCTO_ID").SetValue(db::Value(id));
            ibsqlDoctosId->Open();
            FDoctoIdAux = id;
            if (ibsqlDoctosId->Eof() || !LeeDatosCheque(*ibsqlDoctosId)) {
                AvisaEliminado(FUnElem);
                return false;
            }
            FRespCheques.emplace_back(id, FNumChequeAux);
            FRespBeneficiarios.emplace_back(id, FBeneficiarioAux);
            FRespInfoBan[id] = {FInfoBanAux, FCtaBanIdAux};
            propias[id] = FNumChequeAux;
            if (FEsReimprimir) FRespCtaBanId = FCtaBanIdAux;
            if (tipo != TipoCheque::MovtoBancario) continue;
            TbrlDAQuery poliza;
            poliza.SetTransaction(trnsDoctos.get());
            poliza.SQL().SetText("SELECT *\nFROM GET_POLIZA_MOVTO_BA(:DOCTO_BA_ID)");
            poliza.ParamByName("DOCTO_BA_ID").SetValue(db::Value(id));
            poliza.Open();
            TRefCo ref;
            if (!poliza.Eof() && poliza.FieldByName("NUM_LIGAS").AsInteger() >= 1) {
                if (!cuentaCoBuscada) {
                    cuentaCoBuscada = true;
                    TbrlDAQuery cco;
                    cco.SetTransaction(trnsDoctos.get());
                    cco.SQL().SetText("SELECT CUENTA_ID\nFROM CUENTAS_CO\nWHERE (CUENTA_PT = :CUENTA_PT)");
                    cco.ParamByName("CUENTA_PT").SetValue(db::Value(FCtaPtCtaBan));
                    cco.Open();
                    if (!cco.Eof()) cuentaCo = cco.FieldByName("CUENTA_ID").AsInteger();
                }
                TbrlDAQuery asiento;
                asiento.SetTransaction(trnsDoctos.get());
                asiento.SQL().SetText(
                    "SELECT * \nFROM DOCTOS_CO_DET\nWHERE (DOCTO_CO_ID = :DOCTO_CO_ID)\n  AND (CUENTA_ID = :CUENTA_ID)");
                asiento.ParamByName("DOCTO_CO_ID").SetValue(db::Value(poliza.FieldByName("DOCTO_CO_ID").AsInteger()));
                asiento.ParamByName("CUENTA_ID").SetValue(db::Value(cuentaCo));
                asiento.Open();
                if (!asiento.Eof()) {
                    ref.conAsiento = true;
                    ref.doctoCoId = asiento.FieldByName("DOCTO_CO_ID").AsInteger();
                    ref.cuentaId = asiento.FieldByName("CUENTA_ID").AsInteger();
                    ref.refer = asiento.FieldByName("REFER").AsString();
                }
            }
            FRespRefs.emplace_back(id, ref);
        }
    } catch (const db::DatabaseError& e) {
        Termina(*trnsDoctos);
        ReportaErrorDocto(e);
        return false;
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
    auto falla = [&] {
        Termina(*trnsDoctos);
        Termina(*trnsCtasBan);
        LiberaCuentaBancaria();
    };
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
        // A reprint of bank movements that reassigns numbers frees the old ones first.
        if (tipo == TipoCheque::MovtoBancario && FEsReimprimir)
            for (int id : IdsSeleccionados()) DatosCheque({{"REFER", db::Value()}, {"DOCTO_BA_ID", db::Value(id)}});
        std::map<int, std::string> numeros;
        for (int id : IdsSeleccionados()) {
            if (tipo == TipoCheque::MovtoBancario && !FEsReimprimir && !propias[id].empty()) {
                numeros[id] = propias[id];
                continue;
            }
            for (int intento = 0;; ++intento) {
                if (intento == kMaxCandidatos) throw TbrlException("No hay números de cheque libres en la cuenta bancaria.", 0, "");
                const std::string candidato = FSigCheque;
                bool escrito = false;
                const char* kSqlCp = "SELECT DOCTO_CP_ID\nFROM DOCTOS_CP_INFO_BAN\nWHERE CUENTA_BAN_ID = :CUENTA_BAN_ID\n  AND "
                                     "REFER = :REFER";
                if (tipo == TipoCheque::PagoNomina) {
                    if (!Existe(*trnsDoctos,
                                "SELECT PAGO_NOMINA_ID\nFROM PAGOS_NOMINA\nWHERE CUENTA_BAN_ID = :CUENTA_BAN_ID\n  AND "
                                "NUM_CHEQUE = :NUM_CHEQUE",
                                FCtaBanId, candidato, "NUM_CHEQUE") &&
                        !Existe(*trnsDoctos, kSqlCp, FCtaBanId, candidato, "REFER")) {
                        DatosCheque({{"CUENTA_BAN_ID", db::Value(FCtaBanId)},
                                     {"NUM_CHEQUE", db::Value(candidato)},
                                     {"PAGO_NOMINA_ID", db::Value(id)}});
                        escrito = true;
                    }
                } else if (tipo == TipoCheque::PagoProveedor) {
                    if (!Existe(*trnsDoctos, kSqlCp, FCtaBanId, candidato, "REFER")) {
                        std::string beneficiario;
                        if (!ObtieneBeneficiario(id, beneficiario)) {
                            falla();
                            DeshaceCheques();
                            return false;
                        }
                        DatosCheque({{"DOCTO_CP_ID", db::Value(id)},
                                     {"BENEFICIARIO_ID", Texto(beneficiario)},
                                     {"CUENTA_BAN_ID", db::Value(FCtaBanId)},
                                     {"REFER", db::Value(candidato)}});
                        escrito = true;
                    }
                } else {
                    try {
                        DatosCheque({{"REFER", db::Value(candidato)}, {"DOCTO_BA_ID", db::Value(id)}});
                        escrito = true;
                    } catch (const db::DatabaseError& e) {
                        // The database refuses a number the account already has.
                        if (NumeroErrorIBC(e) != 335544517 ||
                            std::string(e.what()).find("El número de cheque ya existe en la cuenta bancaria") ==
                                std::string::npos)
                            throw;
                    }
                }
                FSigCheque = SiguienteCheque(FSigCheque);
                if (escrito) {
                    numeros[id] = candidato;
                    break;
                }
            }
        }
        // The entry line of the bank's ledger account takes the cheque number.
        for (const auto& [id, ref] : FRespRefs) {
            if (!ref.conAsiento) continue;
            try {
                TbrlDAQuery u;
                u.SetTransaction(trnsDoctos.get());
                u.SQL().SetText(
                    "UPDATE DOCTOS_CO_DET\nSET\n  REFER = :REFER\nWHERE (DOCTO_CO_ID = :DOCTO_CO_ID)\n  AND (CUENTA_ID = :CUENTA_ID)");
                u.ParamByName("REFER").SetValue(db::Value(DesjustificaFolio(numeros[id])));
                u.ParamByName("DOCTO_CO_ID").SetValue(db::Value(ref.doctoCoId));
                u.ParamByName("CUENTA_ID").SetValue(db::Value(ref.cuentaId));
                u.Execute();
            } catch (const db::DatabaseError&) {
            }
        }
        trnsDoctos->Commit();
    } catch (const db::DatabaseError& e) {
        falla();
        ReportaErrorDocto(e);
        return false;
    } catch (const TbrlException& e) {
        falla();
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
    const TipoCheque tipo = Tipo();
    Termina(*trnsDoctos);
    Termina(*trnsCtasBan);
    try {
        trnsDoctos->StartTransaction();
        if (tipo == TipoCheque::MovtoBancario && FEsReimprimir)
            for (const auto& l : FRespCheques) DatosCheque({{"REFER", db::Value()}, {"DOCTO_BA_ID", db::Value(l.first)}});
        for (std::size_t i = 0; i < FRespCheques.size(); ++i) {
            const auto& [id, anterior] = FRespCheques[i];
            const std::string beneficiario = i < FRespBeneficiarios.size() ? FRespBeneficiarios[i].second : "";
            std::map<std::string, db::Value> v;
            if (!FEsReimprimir) {
                if (tipo == TipoCheque::PagoProveedor && FRespInfoBan[id].first) {
                    // Bank data that were there before the print are put back, not deleted.
                    v = {{"CUENTA_BAN_ID", Entero(FRespInfoBan[id].second)}, {"BENEFICIARIO_ID", Texto(beneficiario)},
                         {"REFER", Texto(anterior)}, {"DOCTO_CP_ID", db::Value(id)}};
                } else if (tipo == TipoCheque::PagoProveedor) {
                    TbrlDAQuery del;
                    del.SetTransaction(trnsDoctos.get());
                    del.SQL().SetText("DELETE FROM DOCTOS_CP_INFO_BAN\nWHERE \n  DOCTO_CP_ID = :DOCTO_CP_ID");
                    del.ParamByName("DOCTO_CP_ID").SetValue(db::Value(id));
                    del.Execute();
                    continue;
                } else if (tipo == TipoCheque::MovtoBancario) {
                    v = {{"REFER", Texto(anterior)}, {"DOCTO_BA_ID", db::Value(id)}};
                } else {
                    v = {{"PAGO_NOMINA_ID", db::Value(id)}};  // bank account and number back to null
                }
            } else {
                v = {{"CUENTA_BAN_ID", Entero(FRespCtaBanId)}, {"BENEFICIARIO_ID", Texto(beneficiario)},
                     {"REFER", Texto(anterior)},           {"NUM_CHEQUE", Texto(anterior)},
                     {"PAGO_NOMINA_ID", db::Value(id)},    {"DOCTO_CP_ID", db::Value(id)},
                     {"DOCTO_BA_ID", db::Value(id)}};
            }
            if (tipo == TipoCheque::MovtoBancario)
                for (const auto& [mov, ref] : FRespRefs)
                    if (mov == id && ref.conAsiento) {
                        try {
                            TbrlDAQuery u;
                            u.SetTransaction(trnsDoctos.get());
                            u.SQL().SetText("UPDATE DOCTOS_CO_DET\nSET\n  REFER = :REFER\nWHERE (DOCTO_CO_ID = :DOCTO_CO_ID)\n"
                                            "  AND (CUENTA_ID = :CUENTA_ID)");
                            u.ParamByName("REFER").SetValue(Texto(os::Trim(ref.refer)));
                            u.ParamByName("DOCTO_CO_ID").SetValue(db::Value(ref.doctoCoId));
                            u.ParamByName("CUENTA_ID").SetValue(db::Value(ref.cuentaId));
                            u.Execute();
                        } catch (const db::DatabaseError&) {
                        }
                    }
            DatosCheque(v);
        }
        trnsDoctos->Commit();
    } catch (const db::DatabaseError& e) {
        Termina(*trnsDoctos);
        if (!FHuboError) ReportaErrorDocto(e);
    }
    FRespCheques.clear();
    FRespBeneficiarios.clear();
    FRespRefs.clear();
    FRespInfoBan.clear();
    LiberaCuentaBancaria();
}

}  // namespace brl
