#include "common/ui/IBDataSetBrl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include <QObject>

#include "common/DAStoredProcBrl.h"
#include "common/ExceptionBrl.h"
#include "common/SemaforoBrl.h"
#include "common/UtilBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/FormasBaseBrl.h"
#include "platform/db/Error.h"
#include "platform/os/DateTime.h"
#include "platform/os/Encoding.h"
#include "platform/ui/Cursor.h"

namespace brl {

namespace {

constexpr int kErrorDuplicado = 335544349;
constexpr int kErrorLlaveUnica = 335544665;
constexpr int kErrorLlaveForanea = 335544466;
constexpr int kErrorExcepcion = 335544517;

std::string Capitaliza(std::string s) {
    auto u = os::Utf8ToUtf16(s);
    if (u.empty()) return s;
    return os::ToUpperText(os::Utf16ToUtf8(u.substr(0, 1))) + os::Utf16ToUtf8(u.substr(1));
}

std::vector<db::Param*> Parametros(TbrlDAStoredProc& sp, bool entradas) {
    sp.Prepare();
    std::vector<db::Param*> r;
    for (std::size_t i = 0; i < sp.GetParams().Count(); ++i) {
        auto& p = sp.GetParams()[i];
        const bool esEntrada = p.GetParamType() == db::ParamType::Input;
        if (esEntrada == entradas) r.push_back(&p);
    }
    return r;
}

}  // namespace

TbrlIBDataSet::TbrlIBDataSet(QObject* AOwner) : FOwner(AOwner), FQSelectId(std::make_unique<TbrlDADataset>()) {}
TbrlIBDataSet::~TbrlIBDataSet() = default;

void TbrlIBDataSet::SetNaturalezaElemento(TNaturalezaElem Value) {
    FNaturalezaElemento = Value;
    FNatChar = Value == neFemenino ? 'a' : 'o';
}

void TbrlIBDataSet::SetDataSetBase(TbrlIBDataSet* Value) {
    FDataSetBase = Value;
    if (!Value) return;
    SetNaturalezaElemento(Value->NaturalezaElemento());
    FNombreElemento = Value->NombreElemento();
    ConfirmaElim = Value->ConfirmaElim;
    AvisarDuplicado = Value->AvisarDuplicado;
    MsgEliminar = Value->MsgEliminar;
    SetDatabase(Value->GetDatabase());
    FSkipStoredProc = Value->FSkipStoredProc;
    FGenIdStoredProc = Value->FGenIdStoredProc;
    DeleteSQL().Assign(Value->DeleteSQL());
    UpdateSQL().Assign(Value->UpdateSQL());
    InsertSQL().Assign(Value->InsertSQL());
    SelectSQL().Assign(Value->SelectSQL());
    RefreshSQL().Assign(Value->RefreshSQL());
    FFormatos = Value->FFormatos;
    EsDocumento = Value->EsDocumento;
    PrefijoSemaforo = Value->PrefijoSemaforo;
    CampoClaveSemaforo = Value->CampoClaveSemaforo;
    NombreTabla = Value->NombreTabla;
    NombreCampoId = Value->NombreCampoId;
}

std::string TbrlIBDataSet::ElElemento(bool IniciarConMayusc) const {
    const std::string r = (FNaturalezaElemento == neFemenino ? "la " : "el ") + FNombreElemento;
    return IniciarConMayusc ? Capitaliza(r) : r;
}

std::string TbrlIBDataSet::EsteElemento(bool IniciarConMayusc) const {
    const std::string r = (FNaturalezaElemento == neFemenino ? "esta " : "este ") + FNombreElemento;
    return IniciarConMayusc ? Capitaliza(r) : r;
}

void TbrlIBDataSet::Mensaje(const std::string& texto, QObject* owner) { MensajeError(owner ? owner : FOwner, texto); }

void TbrlIBDataSet::ReiniciaTransaccion() {
    Close();
    auto* t = GetTransaction();
    if (t->Active()) t->Rollback();
    t->StartTransaction();
}

TArrOfIds TbrlIBDataSet::IdsActuales() {
    TArrOfIds r;
    for (std::size_t i = 0; i < Params().Count(); ++i) {
        db::Field* f = Active() && !IsEmpty() ? FindField(Params()[i].Name()) : nullptr;
        r.push_back(f ? f->AsVariant() : (i < FIdSalv.size() ? FIdSalv[i] : db::Value()));
    }
    return r;
}

bool TbrlIBDataSet::Skip(TSkipDir Dir, const TArrOfIds& Id) {
    ui::CursorEspera espera;
    auto& sp = *FSkipStoredProc;
    const auto entradas = Parametros(sp, true);
    const auto salidas = Parametros(sp, false);
    const std::size_t n = Params().Count();
    entradas.at(0)->SetAsInteger(static_cast<int>(Dir));
    const TArrOfIds ids = Id.empty() ? IdsActuales() : Id;
    for (std::size_t i = 0; i < n && i + 1 < entradas.size(); ++i)
        entradas[i + 1]->SetValue(i < ids.size() ? ids[i] : db::Value());
    FEnModificar = false;
    FEsNuevo = false;
    bool encontrado = false;
    auto* t = sp.GetTransaction();
    try {
        if (!t->Active()) t->StartTransaction();
        sp.ExecProc();
        encontrado = !salidas.empty() && !salidas[0]->IsNull();
        TArrOfIds salida;
        for (std::size_t i = 0; i < n && i < salidas.size(); ++i) salida.push_back(salidas[i]->GetValue());
        sp.Close();
        if (t->Active()) t->Commit();
        if (encontrado || Dir == sdFirstRec || Dir == sdLastRec) {
            if (!InTransactionBrl) ReiniciaTransaccion();
            Close();
            for (std::size_t i = 0; i < n; ++i) Params()[i].SetValue(i < salida.size() ? salida[i] : db::Value());
            Open();
            encontrado = !IsEmpty();
            if (encontrado && OnRegistroLeido) {
                bool error = false;
                OnRegistroLeido(*this, error);
                encontrado = !error;
            }
        }
    } catch (...) {
        if (t->Active()) t->Commit();
        throw;
    }
    return encontrado;
}

bool TbrlIBDataSet::GotoId(const db::Value& Id) {
    if (!InTransactionBrl) ReiniciaTransaccion();
    if (FQSelectId->SelectSQL().IsBlank()) {
        FQSelectId->SetDatabase(GetDatabase());
        FQSelectId->SetTransaction(GetTransaction());
        FQSelectId->SelectSQL() << "SELECT * FROM " + NombreTabla << "WHERE " + NombreCampoId + " = :" + NombreCampoId;
    }
    FQSelectId->Close();
    FQSelectId->GetParams()[0].SetValue(Id);
    FQSelectId->Open();
    bool r = false;
    if (!FQSelectId->IsEmpty()) {
        TArrOfIds ids;
        for (std::size_t i = 0; i < Params().Count(); ++i) ids.push_back(FQSelectId->FieldByName(Params()[i].Name()).AsVariant());
        FQSelectId->Close();
        r = Skip(sdCurrRec, ids);
    }
    FQSelectId->Close();
    return r;
}

bool TbrlIBDataSet::GotoCurrent(TbrlDADataset& F) {
    const db::Value primero = F.Fields(0).AsVariant();
    TArrOfIds ids;
    for (std::size_t i = 0; i < Params().Count(); ++i) {
        db::Field* f = F.FindField(Params()[i].Name());
        ids.push_back(f ? f->AsVariant() : db::Value());
    }
    if (Skip(sdCurrRec, ids)) return true;
    return GotoId(primero);
}

void TbrlIBDataSet::Sincroniza(TbrlDADataset& DataSet) {
    std::string nombres;
    std::vector<db::Value> valores;
    for (std::size_t i = 0; i < Params().Count(); ++i) {
        if (i) nombres += ";";
        nombres += Params()[i].Name();
        valores.push_back(FieldByName(Params()[i].Name()).AsVariant());
    }
    DataSet.Locate(nombres, valores);
}

void TbrlIBDataSet::Salva(db::Value& id0, TArrOfIds& ids) {
    if (Active() && !IsEmpty()) id0 = Fields(0).AsVariant();
    ids = IdsActuales();
}

bool TbrlIBDataSet::Vuelve(const db::Value& id0, const TArrOfIds& ids) {
    if (Skip(sdCurrRec, ids)) return true;
    return !id0.IsNull() && GotoId(id0);
}

void TbrlIBDataSet::SalvaIdActual() { Salva(FId0, FIdSalv); }
bool TbrlIBDataSet::SkipIdActual() { return Vuelve(FId0, FIdSalv); }
void TbrlIBDataSet::SalvaIdRepos() { Salva(FId0Repos, FIdRepos); }
bool TbrlIBDataSet::SkipIdRepos() { return Vuelve(FId0Repos, FIdRepos); }

bool TbrlIBDataSet::ErrorGuardar(const db::DatabaseError& e, bool PostEdit) {
    if (OnGuardarError) OnGuardarError(*this);
    if (PostEdit && State() == db::DatasetState::Insert) Fields(0).Clear();
    const std::string E = EsteElemento(false), Ec = EsteElemento(true);
    const int n = NumeroErrorIBC(e);
    const std::string texto = e.what();
    if (EsErrorBloqueo(n)) {
        Mensaje("No es posible guardar " + E + " debido a que uno de los datos indicados de otra carpeta " +
                "lo está modificando otro usuario.\rIntente más tarde.");
        FLastGuardarError = 5;
    } else if (n == kErrorDuplicado || n == kErrorLlaveUnica ||
               (n == kErrorExcepcion && texto.find("EX_LLAVE_DUPLICADA") != std::string::npos)) {
        if (!AvisarDuplicado) return false;
        Mensaje(Ec + " ya se encuentra registrad" + FNatChar + ".");
        FLastGuardarError = 4;
    } else if (n == kErrorLlaveForanea) {
        Mensaje("No es posible guardar " + E + " debido a que uno de los datos indicados de otra carpeta " +
                "acaba de ser eliminado por otro usuario.\rActualice las listas de " + E +
                " para identificar el dato eliminado.");
        FLastGuardarError = 7;
    } else if (n == kErrorExcepcion) {
        Mensaje("No es posible guardar " + E + ".\r" + texto);
        FLastGuardarError = 6;
    } else {
        Mensaje("No es posible guardar " + E + ".\rError #" + std::to_string(n) + ".\r" + texto);
        FLastGuardarError = 1;
    }
    return true;
}

bool TbrlIBDataSet::Guardar(bool PostEdit) {
    ui::CursorEspera espera;
    const bool EsAlta = State() == db::DatasetState::Insert;
    FLastGuardarError = 0;
    MostrarMsgError = true;
    const std::string Ec = EsteElemento(true);
    try {
        if (EsAlta && FGenIdStoredProc) {
            auto* t = FGenIdStoredProc->GetTransaction();
            try {
                if (!t->Active()) t->StartTransaction();
                FGenIdStoredProc->ExecProc();
                Fields(0).SetAsInteger(Parametros(*FGenIdStoredProc, false).at(0)->AsInteger());
                FGenIdStoredProc->Close();
                FEsNuevo = true;
            } catch (...) {
                if (t->Active()) t->Commit();
                throw;
            }
            if (t->Active()) t->Commit();
        }
        SalvaIdActual();
        if (State() == db::DatasetState::Edit || State() == db::DatasetState::Insert) Post();
        if (PostEdit) {
            Edit();
            FEnPostEdit = EsAlta && State() == db::DatasetState::Edit;
            return true;
        }
        FEnPostEdit = false;
        bool error = false;
        if (OnGuardar) OnGuardar(*this, EsAlta, error);
        if (error) {
            const bool eraPostEdit = FEnPostEdit;
            ReiniciaTransaccion();
            for (std::size_t i = 0; i < Params().Count(); ++i) Params()[i].Clear();
            Open();
            if (EsAlta || eraPostEdit || FEsNuevo) {
                Insert();
                FLastGuardarError = 3;
            } else if (!SkipIdActual()) {
                if (!Skip(sdPriorRec, FIdSalv)) GetFirst();
                if (MostrarMsgError) Mensaje(Ec + " acaba de ser eliminad" + FNatChar + " por otro usuario.");
                FLastGuardarError = 2;
            }
            FEnModificar = FLastGuardarError == 3;
            return false;
        }
        Close();
        if (GetTransaction()->Active()) GetTransaction()->Commit();
        if (AfterGuardar) AfterGuardar(*this);
        GetTransaction()->StartTransaction();
        if (!SkipIdActual()) {
            if (!Skip(sdPriorRec, FIdSalv)) GetFirst();
            Mensaje(Ec + " acaba de ser eliminad" + FNatChar + " por otro usuario.");
            FLastGuardarError = 8;
        }
        FEnModificar = FLastGuardarError == 3;
        return true;
    } catch (const db::DatabaseError& e) {
        if (!ErrorGuardar(e, PostEdit)) throw;
        FEnModificar = false;
        return false;
    }
}

void TbrlIBDataSet::TomaSemaforo() {
    if (!EsDocumento || !Semaforo) return;
    if (!CampoClaveSemaforo.empty())
        Semaforo->GetSemaforoObjeto(PrefijoSemaforo, FieldByName(CampoClaveSemaforo).AsInteger());
    else
        Semaforo->GetSemaforos({PrefijoSemaforo});
}

void TbrlIBDataSet::SueltaSemaforo() {
    if (EsDocumento && Semaforo) Semaforo->RelSemaforos();
}

void TbrlIBDataSet::ErrorEliminar(const db::DatabaseError& e, QObject* owner, bool fijaCodigo) {
    const std::string E = EsteElemento(false);
    const int n = NumeroErrorIBC(e);
    int codigo = 1;
    if (EsErrorBloqueo(n)) {
        Mensaje("No es posible eliminar " + E + " debido a que l" + FNatChar + " está modificando otro usuario.\r"
                "Intente más tarde.", owner);
        codigo = 5;
    } else if (n == kErrorLlaveForanea) {
        Mensaje("No es posible eliminar " + E + " porque l" + FNatChar + " tiene asignad" + FNatChar +
                " otra carpeta del sistema.", owner);
        codigo = 3;
    } else if (n == kErrorExcepcion) {
        Mensaje("No es posible eliminar " + E + ".\r" + e.what(), owner);
        codigo = 4;
    } else {
        Mensaje("No es posible eliminar " + E + ".\rError #" + std::to_string(n) + ".\r" + e.what(), owner);
    }
    if (fijaCodigo) FLastEliminarError = codigo;
}

bool TbrlIBDataSet::Eliminar() {
    ui::CursorEspera espera;
    const std::string pregunta = os::Trim(MsgEliminar).empty()
                                     ? "¿Desea eliminar permanentemente " + EsteElemento(false) + "?"
                                     : os::Trim(MsgEliminar);
    FLastEliminarError = 0;
    SalvaIdActual();
    const bool confirmado = !ConfirmaElim || PreguntaSiNo(FOwner, pregunta, true) == mrYes;
    if (confirmado) {
        try {
            bool error = false;
            if (BeforeEliminar) BeforeEliminar(TEmisor(this), error);
            if (!error) {
                TomaSemaforo();
                try {
                    Delete();
                } catch (...) {
                    SueltaSemaforo();
                    throw;
                }
                SueltaSemaforo();
                if (OnEliminar) OnEliminar(*this, error);
                if (!error) {
                    Close();
                    if (GetTransaction()->Active()) GetTransaction()->Commit();
                    if (AfterEliminar) AfterEliminar(*this);
                    GetTransaction()->StartTransaction();
                    if (!Skip(sdNextRec, FIdSalv)) GetLast();
                    return true;
                }
            }
        } catch (const db::DatabaseError& e) {
            ErrorEliminar(e, nullptr, true);
        }
    }
    FEnModificar = false;
    FEsNuevo = false;
    ReiniciaTransaccion();
    if (!SkipIdActual()) {
        if (!Skip(sdNextRec, FIdSalv)) GetLast();
        Mensaje(EsteElemento(true) + " acaba de ser eliminad" + FNatChar + " por otro usuario.");
        FLastEliminarError = 2;
    }
    return false;
}

bool TbrlIBDataSet::EliminaRegistroActual(QObject* AOwner) {
    try {
        bool error = false;
        if (BeforeEliminar) BeforeEliminar(TEmisor(AOwner), error);
        if (error) return false;
        TomaSemaforo();
        try {
            Delete();
        } catch (...) {
            SueltaSemaforo();
            throw;
        }
        SueltaSemaforo();
        FEnModificar = false;
        FEsNuevo = false;
        return true;
    } catch (const db::DatabaseError& e) {
        ErrorEliminar(e, AOwner, false);
        return false;
    }
}

void TbrlIBDataSet::Cancelar() {
    if (OnCancelar) OnCancelar(*this);
    ReiniciaTransaccion();
    FEnPostEdit = FEnModificar = FEsNuevo = false;
    Open();
}

bool TbrlIBDataSet::LockRegistroActual(QObject* AOwner, bool MsgEliminado) {
    FLastLockError = 0;
    FEsNuevo = false;
    if (State() == db::DatasetState::Edit && FEnModificar) {
        FLastLockError = 3;
        return false;
    }
    const std::string E = EsteElemento(false), Ec = EsteElemento(true);
    for (;;) {
        const bool hallado = Active() && !IsEmpty() ? GotoCurrent(*this) : Skip(sdCurrRec, IdsActuales());
        if (!hallado) break;
        try {
            FEnModificar = true;
            Edit();
            Post();
            Edit();
            return true;
        } catch (const db::DatabaseError& e) {
            FEnModificar = false;
            Cancel();
            const int n = NumeroErrorIBC(e);
            if (EsErrorBloqueo(n)) {
                if (MensajeAdvertenciaReintentar(AOwner ? AOwner : FOwner, Ec + " l" + FNatChar +
                                                                              " está modificando otro usuario.\r"
                                                                              "Intente más tarde.") == mrRetry)
                    continue;
                FLastLockError = 4;
            } else if (n == kErrorExcepcion) {
                Mensaje("No es posible modificar " + E + ".\r" + e.what(), AOwner);
                FLastLockError = 5;
            } else {
                Mensaje("No es posible modificar " + E + ".\rError #" + std::to_string(n) + ".\r" + e.what(), AOwner);
                FLastLockError = 1;
            }
            return false;
        }
    }
    FLastLockError = 2;
    FEnModificar = false;
    if (MsgEliminado) Mensaje(Ec + " acaba de ser eliminad" + FNatChar + " por otro usuario.", AOwner);
    return false;
}

bool TbrlIBDataSet::LockId(const db::Value& AId) {
    if (!GotoId(AId)) return false;
    try {
        Edit();
        Post();
        Edit();
        return true;
    } catch (const db::DatabaseError&) {
        Cancel();
        return false;
    }
}

// ---- formats ----

std::string TbrlIBDataSet::FormatoDe(const std::string& campo) const {
    const std::string c = os::ToUpperText(campo);
    for (const auto& l : FFormatos) {
        const auto k = l.find('=');
        if (k != std::string::npos && os::ToUpperText(l.substr(0, k)) == c) return l.substr(k + 1);
    }
    return {};
}

namespace {

std::vector<std::string> Lista(const std::string& f) {
    const auto fin = f.find(f[0] == '{' ? '}' : ']');
    std::vector<std::string> r;
    Separa(f.substr(1, fin == std::string::npos ? std::string::npos : fin - 1), ";", r);
    return r;
}

bool Entero(const std::string& s, int& v) {
    const auto n = db::ParseInt64(s);
    if (!n || *n < INT32_MIN || *n > INT32_MAX) return false;
    v = static_cast<int>(*n);
    return true;
}

// "[" w ";" d ";" m ";" letters "]": false when the parts are not numbers.
bool PartesNumero(const std::string& f, int& w, int& d, int& m, std::string& letras) {
    const auto p = Lista(f);
    if (p.size() < 3 || !Entero(p[0], w) || !Entero(p[1], d) || !Entero(p[2], m)) return false;
    letras = p.size() > 3 ? p[3] : "";
    return true;
}

std::vector<int> Grupos(const std::string& f, char& sep) {
    sep = f.size() > 1 ? f[1] : ':';
    std::vector<int> g;
    for (std::size_t i = 2; i < f.size(); ++i)
        if (f[i] >= '0' && f[i] <= '9') g.push_back(f[i] - '0');
    return g;
}

bool EsDigito(char c) { return c >= '0' && c <= '9'; }

// A text ValidaReal accepted, as a number: one too small to tell from 0 reads as 0.
long double LeeReal(const std::string& s) {
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    long double v = 0;
    const auto [fin, ec] = std::from_chars(first, s.data() + s.size(), v);
    return ec == std::errc() ? v : 0.0L;
}

// A formatted known by its first letter; any other text is no format.
bool FormatoConocido(const std::string& f) {
    return !f.empty() && std::string("{[FPDTS").find(f[0]) != std::string::npos;
}

// "dd/mmm/yyyy" as the "D" format shows it (Spanish month abbreviation, any case).
std::optional<TDateTime> LeeFechaMostrada(const std::string& t) {
    const auto partes = [&] {
        std::vector<std::string> r;
        Separa(os::Trim(t), "/", r);
        return r;
    }();
    int dia = 0, anio = 0;
    if (partes.size() != 3 || !Entero(partes[0], dia) || !Entero(partes[2], anio)) return std::nullopt;
    const std::string mes = os::ToLowerText(partes[1]);
    for (int m = 1; m <= 12; ++m)
        if (mes == NombreMesCorto(m) && TDateTime::IsValidDate(anio, m, dia)) return TDateTime::FromDate(anio, m, dia);
    return std::nullopt;
}

// "hh:mm:ss AM/PM" as the "T" format shows it.
std::optional<TDateTime> LeeHoraMostrada(const std::string& t) {
    const std::string s = os::ToUpperText(os::Trim(t));
    if (s.size() < 3) return std::nullopt;
    const std::string sufijo = s.substr(s.size() - 2);
    if (sufijo != "AM" && sufijo != "PM") return std::nullopt;
    std::vector<std::string> p;
    Separa(os::Trim(s.substr(0, s.size() - 2)), ":", p);
    int h = 0, m = 0, seg = 0;
    if (p.size() < 2 || p.size() > 3 || !Entero(p[0], h) || !Entero(p[1], m) || (p.size() == 3 && !Entero(p[2], seg)))
        return std::nullopt;
    if (h < 1 || h > 12 || m < 0 || m > 59 || seg < 0 || seg > 59) return std::nullopt;
    h = h % 12 + (sufijo == "PM" ? 12 : 0);
    return TDateTime::FromTime(h, m, seg);
}

}  // namespace

std::string TbrlIBDataSet::TextoFormato(const std::string& f, const db::Value& v, bool Mostrar) {
    if (!FormatoConocido(f)) return v.IsNull() ? std::string() : v.ToString();
    if (v.IsNull() && f[0] != '{') return {};
    switch (f[0]) {
        case '{': {
            const std::string codigo = v.IsNull() ? "" : v.ToString();
            for (const auto& par : Lista(f)) {
                const auto k = par.find('=');
                if (k != std::string::npos && par.substr(0, k) == codigo) return par.substr(k + 1);
            }
            return {};
        }
        case '[': {
            int w = 0, d = 0, m = 0;
            std::string letras;
            if (!PartesNumero(f, w, d, m, letras)) return v.ToString();
            return FormateaNumero(Mostrar, w, d, v.ToDouble(), m, letras);
        }
        case 'S': {
            char sep;
            const auto g = Grupos(f, sep);
            const std::string s = v.ToString();
            std::string r;
            std::size_t pos = 0;
            for (std::size_t i = 0; i < g.size() && pos < s.size(); ++i) {
                if (i) r += sep;
                r += s.substr(pos, g[i]);
                pos += g[i];
            }
            return r;
        }
        case 'F': {
            const std::string s = v.ToString();
            return s.rfind("_", 0) == 0 ? std::string() : DesjustificaFolio(s);
        }
        case 'P': {
            const std::string s = v.ToString();
            if (!ValidaFolio(s, true)) return os::Trim(s) == "-" ? std::string() : s;
            if (s.rfind("_", 0) == 0) return {};
            return DesjustificaFolio(s);
        }
        case 'D':
            return v.ToDateTime().Format("dd/mmm/yyyy");
        default: {  // 'T'
            const auto t = v.ToDateTime();
            int h = t.Hour();
            const char* ampm = h < 12 ? "AM" : "PM";
            h = h % 12 == 0 ? 12 : h % 12;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %s", h, t.Minute(), t.Second(), ampm);
            return buf;
        }
    }
}

std::string TbrlIBDataSet::TextoCampo(db::Field& campo) {
    return TextoFormato(FormatoDe(campo.FieldName()), campo.AsVariant(), true);
}

void TbrlIBDataSet::AsignaTextoCampo(db::Field& campo, const std::string& texto) {
    AsignaFormato(FormatoDe(campo.FieldName()), campo, texto);
}

void TbrlIBDataSet::AsignaFormato(const std::string& f, db::Field& campo, const std::string& texto) {
    if (!FormatoConocido(f)) {
        campo.SetAsString(texto);
        return;
    }
    switch (f[0]) {
        case '{': {
            for (const auto& par : Lista(f)) {
                const auto k = par.find('=');
                if (k != std::string::npos && par.substr(k + 1) == texto) {
                    campo.SetAsString(par.substr(0, k));
                    return;
                }
            }
            throw TbrlException("Error en conversión de tipos para " + campo.FieldName(), 0, "TbrlIBDataSet",
                                "AsignaTextoCampo", "");
        }
        case '[': {
            int w = 0, d = 0, m = 0;
            std::string letras;
            if (!PartesNumero(f, w, d, m, letras)) d = 0;
            std::string limpio;
            for (char c : texto)
                if (c != ',') limpio += c;
            limpio = os::Trim(limpio);
            long double v = 0;
            if (!limpio.empty() && ValidaReal(limpio, false, 0, 0)) v = LeeReal(limpio);
            // A number the field cannot hold changes nothing.
            const auto fuera = [&] {
                throw TbrlException("Error en conversión de tipos para " + campo.FieldName(), 0, "TbrlIBDataSet",
                                    "AsignaTextoCampo", "");
            };
            const auto tipo = campo.GetDataType();
            if (tipo == db::DataType::Float || tipo == db::DataType::Bcd) {
                const long double r = Redondea(v, std::pow(10.0L, -d));
                if (!(std::fabs(r) <= std::numeric_limits<double>::max())) fuera();
                try {
                    campo.SetAsFloat(static_cast<double>(r));
                } catch (const db::ConversionError&) {
                    fuera();  // beyond what the column's digits hold
                }
            } else {
                long double t = std::trunc(v);
                if (tipo == db::DataType::Smallint) t = std::clamp(t, -32768.0L, 32767.0L);
                const bool cabe = tipo == db::DataType::Integer ? t >= INT32_MIN && t <= INT32_MAX
                                                                : t >= -0x1p63L && t < 0x1p63L;
                if (!cabe) fuera();
                campo.SetAsLargeInt(static_cast<long long>(t));
            }
            return;
        }
        case 'S': {
            if (texto.empty()) {
                campo.Clear();
                return;
            }
            char sep;
            const auto g = Grupos(f, sep);
            std::string r;
            std::size_t pos = 0;
            bool lleno = false;
            for (int ancho : g) {
                // The separator after a full group belongs to that group.
                if (lleno && pos < texto.size() && !EsDigito(texto[pos])) ++pos;
                std::string grupo;
                while (pos < texto.size() && static_cast<int>(grupo.size()) < ancho) {
                    const char c = texto[pos++];
                    if (!EsDigito(c)) break;  // ends the group, and is skipped
                    grupo += c;
                }
                lleno = static_cast<int>(grupo.size()) == ancho;
                r += std::string(ancho - grupo.size(), '0') + grupo;
            }
            campo.SetAsString(r);
            return;
        }
        case 'F': {
            const std::string j = JustificaFolio(texto, true);
            if (j.empty()) campo.Clear(); else campo.SetAsString(j);
            return;
        }
        case 'P': {
            if (os::Trim(texto).empty()) campo.Clear();
            else if (ValidaFolio(texto, true)) campo.SetAsString(JustificaFolio(texto, true));
            else campo.SetAsString(texto);
            return;
        }
        case 'D':
        default: {  // 'T'
            // A date-time field keeps the part its format does not show.
            const bool esFecha = f[0] == 'D';
            const auto leido = esFecha ? LeeFechaMostrada(texto) : LeeHoraMostrada(texto);
            if (!leido) break;
            if (campo.GetDataType() == db::DataType::DateTime) {
                const TDateTime antes = campo.IsNull() ? TDateTime() : campo.AsDateTime();
                const TDateTime otra = esFecha ? antes.TimePart() : antes.DatePart();
                return campo.SetAsDateTime(TDateTime(leido->Serial() + otra.Serial()));
            }
            return esFecha ? campo.SetAsDate(*leido) : campo.SetAsTime(*leido);
        }
    }
    // The field's own conversion (an empty text stores NULL).
    if (os::Trim(texto).empty()) campo.Clear();
    else campo.SetAsString(texto);
}

void TbrlIBDataSet::DoAfterOpen() {
    for (std::size_t i = 0; i < FieldCount(); ++i) {
        db::Field& campo = Fields(i);
        const std::string f = FormatoDe(campo.FieldName());
        if (!FormatoConocido(f)) {
            campo.OnGetText = nullptr;
            campo.OnSetText = nullptr;
            continue;
        }
        campo.OnGetText = [f](const db::Field& c, int fila, bool Mostrar) {
            return TextoFormato(f, c.ValueAt(fila), Mostrar);
        };
        campo.OnSetText = [this, f](db::Field& c, const std::string& texto) { AsignaFormato(f, c, texto); };
    }
    TbrlDADataset::DoAfterOpen();
}

// ---- the capture form's edited element ----

void TbrlFormaCaptura::AsignaAutorizadoPor(const std::string& CampoAutorizadoPor) {
    if (!FDataSetLocal) return;
    db::Field* f = FDataSetLocal->FindField(CampoAutorizadoPor);
    if (!f) return;
    if (AutorizadoPor.empty()) f->Clear(); else f->SetAsString(AutorizadoPor);
}

}  // namespace brl
