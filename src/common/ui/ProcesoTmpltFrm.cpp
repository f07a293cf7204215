#include "common/ui/ProcesoTmpltFrm.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DAStoredProcBrl.h"
#include "common/ExceptionBrl.h"
#include "common/RegistryBrl.h"
#include "common/SemaforoBrl.h"
#include "common/ui/ButtonBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/DlgSelClasifReportesFrm.h"
#include "common/ui/EditNombreBrl.h"
#include "common/ui/SelectorBrl.h"
#include "common/ui/VisorBrl.h"
#include "platform/memtable/MemTable.h"
#include "platform/ui/ExceptionHandling.h"
#include "platform/ui/MessageService.h"

namespace brl {

namespace {

std::unique_ptr<TbrlDATransaction> Transaccion(std::vector<std::string> lineas) {
    auto t = std::make_unique<TbrlDATransaction>();
    t->SetTPBMode(tpbDefault);
    t->TRParams() = std::move(lineas);
    return t;
}

std::string Literal(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        r += c;
        if (c == '\'') r += '\'';
    }
    return r + "'";
}

std::string Recorta(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

const char* const kSeleccioneClasif = "<Seleccione los clasificadores>";

// The catalogue's rows that are not hidden, when it has the OCULTO field.
bool Visible(TbrlDADataset& t) {
    return !t.FindField("OCULTO") || t.FieldByName("OCULTO").AsString() == "N";
}

// Moves to the first row not hidden; false when there is none.
bool PrimeroVisible(TbrlDADataset& t) {
    for (t.First(); !t.Eof(); t.Next())
        if (Visible(t)) return true;
    return false;
}

bool TieneFilas(const TbrlSelector* s) {
    return s && s->LookupTable && s->LookupTable->Active() && !s->LookupTable->IsEmpty();
}

}  // namespace

// Runs a handler when a watched control loses the focus (the selectors' exit).
class TSalidaSelector : public QObject {
public:
    TSalidaSelector(QObject* parent, std::function<void(QObject*)> f) : QObject(parent), FAlSalir(std::move(f)) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::FocusOut) ui::Protege(parent(), [&] { FAlSalir(o); });
        return false;
    }

private:
    std::function<void(QObject*)> FAlSalir;
};

std::string TFiltroProceso::GetDisplayField() const {
    if (!Selector || Selector->Selected.empty()) return "";
    const std::string& l = Selector->Selected.front();
    return l.substr(0, l.find('\t'));
}

std::string TFiltroProceso::GetLookupField() const { return Selector ? Selector->LookupField : ""; }

void TbrlComboClasif::showPopup() {
    if (OnDropDown) ui::Protege(this, [&] { OnDropDown(); });
}

void TbrlComboClasif::keyPressEvent(QKeyEvent* e) {
    if (e->modifiers() & Qt::AltModifier) return;
    if (e->key() == Qt::Key_F1) return;
    if (e->key() == Qt::Key_F4) {
        showPopup();
        return;
    }
    e->ignore();  // the form's own keys (Enter as Tab)
    const QString t = e->text();
    const int c = t.size() == 1 ? t.at(0).unicode() : 0;
    if ((c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c == 32) showPopup();
}

TProcesoTmpltForm::TProcesoTmpltForm(QWidget* AOwner)
    : TbrlFormaProceso(AOwner),
      FtrnsBrelanto(Transaccion({"read_committed", "rec_version", "nowait"})),
      FtrnsReportes(Transaccion({"concurrency", "nowait"})),
      FtrnsSp(Transaccion({"read_committed", "rec_version", "nowait"})),
      FdtstJoin(std::make_unique<TbrlDADataset>()),
      FsmfrProceso(std::make_unique<TbrlSemaforo>()),
      FspReporteId(std::make_unique<TbrlDAStoredProc>()) {
    setObjectName("ProcesoTmpltForm");
    setWindowTitle("Proceso - xxx");
    resize(420, 220);
    grbxGrupo = new QGroupBox(" Grupo de XXX ", this);
    grbxGrupo->setGeometry(8, 8, 404, 150);
    rdbtnTodos = new QRadioButton("&Todos", grbxGrupo);
    rdbtnTodos->setObjectName("rdbtnTodos");
    rdbtnTodos->setGeometry(12, 20, 200, 20);
    rdbtnAgrupados = new QRadioButton("Los XXX &agrupados en:", grbxGrupo);
    rdbtnAgrupados->setObjectName("rdbtnAgrupados");
    rdbtnAgrupados->setGeometry(12, 44, 200, 20);
    chkbxPrimElem = new TbrlCheckBox("Primer Elemento:", grbxGrupo);
    chkbxPrimElem->setObjectName("chkbxPrimElem");
    chkbxPrimElem->setGeometry(28, 68, 126, 20);
    slctrPrimElem = new TbrlSelector(grbxGrupo);
    slctrPrimElem->setObjectName("slctrPrimElem");
    slctrPrimElem->setGeometry(156, 67, 232, 22);
    slctrPrimElem->SetEnabledBrl(false);
    rdbtnClasificados = new QRadioButton("Los XXX con los &clasificadores:", grbxGrupo);
    rdbtnClasificados->setObjectName("rdbtnClasificados");
    rdbtnClasificados->setGeometry(12, 92, 250, 20);
    rdbtnClasificados->hide();
    cmbxClasifValores = new TbrlComboClasif(grbxGrupo);
    cmbxClasifValores->setObjectName("cmbxClasifValores");
    cmbxClasifValores->setGeometry(28, 116, 360, 22);
    cmbxClasifValores->setEditable(false);
    cmbxClasifValores->addItem(kSeleccioneClasif);
    cmbxClasifValores->setToolTip(kSeleccioneClasif);
    cmbxClasifValores->hide();
    cmbxClasifValores->OnDropDown = [this] { cmbxClasifValoresDropDown(); };
    btnAplicar = new QPushButton("&Aplicar", this);
    btnAplicar->setObjectName("btnAplicar");
    btnAplicar->setGeometry(256, 180, 75, 25);
    btnCancelar = new QPushButton("Cancelar", this);
    btnCancelar->setObjectName("btnCancelar");
    btnCancelar->setGeometry(337, 180, 75, 25);
    for (QRadioButton* r : {rdbtnTodos, rdbtnClasificados}) ConectaEleccion(r);
    ui::Conecta(chkbxPrimElem, &QCheckBox::clicked, this, [this] { chkbxPrimElemClick(chkbxPrimElem); });
    FSalidaSelector = new TSalidaSelector(this, [this](QObject* o) { slctrPrimElemExit(o); });
    slctrPrimElem->installEventFilter(FSalidaSelector);
    chkbxPrimElem->HelpContext = 1000;
    slctrPrimElem->HelpContext = 1000;
    for (auto [w, contexto] : {std::pair<QWidget*, int>{rdbtnTodos, 1000}, {rdbtnAgrupados, 1000}, {btnAplicar, 1003},
                               {btnCancelar, 1002}})
        w->setProperty("HelpContext", contexto);
    FdtstClasifValor = std::make_unique<memtable::MemTable>();
    {
        using memtable::FieldType;
        auto& t = *FdtstClasifValor;
        t.AddFieldDef("CLASIFICADOR_ID", FieldType::Integer);
        t.AddFieldDef("NOMBRE_CLASIFICADOR", FieldType::String, 50);
        t.AddFieldDef("VALOR_CLASIF_ID", FieldType::Integer);
        t.AddFieldDef("NOMBRE_VALOR", FieldType::String, 50);
        t.CreateTable();
        memtable::IndexOptions unico;
        unico.Unique = true;
        t.AddIndex("iClasificador", "NOMBRE_CLASIFICADOR", unico);
        t.Open();
    }
    ui::Conecta(btnAplicar, &QPushButton::clicked, this, [this] { Aplicar(); });
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { done(mrCancel); });
    FdtstJoin->SetTransaction(FtrnsReportes.get());
    FspReporteId->SetTransaction(FtrnsSp.get());
    FspReporteId->SetStoredProcName("GET_REPORTE_ID");
}

TProcesoTmpltForm::~TProcesoTmpltForm() {
    try {
        FdtstJoin->Close();
        if (FtrnsBrelanto->Active()) FtrnsBrelanto->Commit();
        if (FtrnsReportes->Active()) FtrnsReportes->Commit();
    } catch (const std::exception&) {
        // the connection went away first
    }
}

void TProcesoTmpltForm::SetDatabase(TbrlDADatabase* Empresa) {
    FEmpresa = Empresa;
    for (auto* t : {FtrnsBrelanto.get(), FtrnsReportes.get(), FtrnsSp.get()}) t->SetDefaultDatabase(Empresa);
    FdtstJoin->SetDatabase(Empresa);
    FspReporteId->SetDatabase(Empresa);
    FsmfrProceso->SetDatabase(Empresa);
    if (Empresa && Empresa->Connected() && !FtrnsBrelanto->Active()) FtrnsBrelanto->StartTransaction();
}

void TProcesoTmpltForm::SetConfigDatabase(TbrlDADatabase* Config) {
    FRegistro = std::make_unique<TbrlRegistry>();
    FRegistro->SetDataBase(Config);
}

void TProcesoTmpltForm::ConectaEleccion(QRadioButton* r) {
    ui::Conecta(r, &QRadioButton::clicked, this, [this, r] { rdbtnTodosClick(r); });
}

void TProcesoTmpltForm::SetRdbtnSeleccionados(QRadioButton* r) {
    FrdbtnSeleccionados = r;
    if (r) ConectaEleccion(r);
}

void TProcesoTmpltForm::SetRdbtnUnElemento(QRadioButton* r) {
    FrdbtnUnElemento = r;
    if (r) ConectaEleccion(r);
}

QObject* TProcesoTmpltForm::DuenoMensajes() {
    if (QWidget* p = parentWidget(); p && !isWindow()) return p->window();
    return this;
}

void TProcesoTmpltForm::AplicaColorClasif() {
    const bool activo = rdbtnClasificados->isEnabled() && rdbtnClasificados->isChecked();
    cmbxClasifValores->setEnabled(activo);
    QPalette p = cmbxClasifValores->palette();
    p.setColor(QPalette::Base, activo ? palette().color(QPalette::Active, QPalette::Base)
                                      : palette().color(QPalette::Active, QPalette::Button));
    cmbxClasifValores->setPalette(p);
}

void TProcesoTmpltForm::rdbtnTodosClick(QObject* Sender) {
    if (FrdbtnUnElemento && FFiltroUnElemento) FFiltroUnElemento->setEnabled(Sender == FrdbtnUnElemento);
    for (const auto& f : FListaFiltrosProceso) {
        f->CheckBox->setEnabled(rdbtnAgrupados->isChecked());
        if (f->Selector) {
            f->Selector->SetEnabledBrl(f->CheckBox->isEnabled() && f->CheckBox->isChecked());
            f->Selector->setEditText(QString::fromStdString(f->FDisplayText));
        }
    }
    AplicaColorClasif();
}

TFiltroProceso* TProcesoTmpltForm::FiltroDe(QObject* Sender) const {
    for (const auto& f : FListaFiltrosProceso)
        if (f->CheckBox == Sender || f->Selector == Sender) return f.get();
    return nullptr;
}

void TProcesoTmpltForm::AddFiltroProceso(QCheckBox* ACheckBox, TbrlSelector* ASelector, const std::string& ADescripcion) {
    if (!ACheckBox) return;
    if (!TieneFilas(ASelector)) {
        ACheckBox->setEnabled(false);
        return;
    }
    auto f = std::make_unique<TFiltroProceso>();
    f->CheckBox = ACheckBox;
    f->Selector = ASelector;
    f->FDescripcion = ADescripcion;
    if (ACheckBox != chkbxPrimElem)
        ui::Conecta(ACheckBox, &QCheckBox::clicked, this, [this, ACheckBox] { chkbxPrimElemClick(ACheckBox); });
    if (ASelector != slctrPrimElem) ASelector->installEventFilter(FSalidaSelector);
    FListaFiltrosProceso.push_back(std::move(f));
}

void TProcesoTmpltForm::HabilitaLosAgrupados() {
    bool hay = false;
    for (const auto& f : FListaFiltrosProceso) hay = hay || TieneFilas(f->Selector);
    rdbtnAgrupados->setEnabled(hay);
}

void TProcesoTmpltForm::chkbxPrimElemClick(QObject* Sender) {
    TFiltroProceso* f = FiltroDe(Sender);
    if (!f || f->CheckBox != Sender || !f->Selector) return;
    TbrlSelector& s = *f->Selector;
    s.SetEnabledBrl(f->CheckBox->isChecked());
    std::string texto = f->FDisplayText;
    if (texto.empty() && s.LookupTable && s.LookupTable->Active() && !s.LookupTable->Eof()) {
        if (!Visible(*s.LookupTable)) PrimeroVisible(*s.LookupTable);
        if (!s.LookupTable->Eof()) texto = s.LookupTable->FieldByName(f->GetDisplayField()).AsString();
    }
    s.setEditText(QString::fromStdString(texto));
    if (!texto.empty()) s.DatoExiste();
}

void TProcesoTmpltForm::slctrPrimElemExit(QObject* Sender) {
    TFiltroProceso* f = FiltroDe(Sender);
    if (!f || f->Selector != Sender) return;
    f->FDisplayText = f->Selector->currentText().toStdString();
}

void TProcesoTmpltForm::cmbxClasifValoresDropDown() {
    if (!FEmpresa) return;
    std::string leyenda;
    if (SeleccionaClasificadores(this, *FEmpresa, TipoClasificador, *FdtstClasifValor, leyenda, true, 2) == mrOk) {
        cmbxClasifValores->setItemText(0, QString::fromStdString(leyenda));
        cmbxClasifValores->setToolTip(QString::fromStdString(leyenda));
    }
}

std::vector<TbrlClasifValor> TProcesoTmpltForm::ValoresClasif() {
    std::vector<TbrlClasifValor> r;
    auto& t = *FdtstClasifValor;
    for (t.First(); !t.Eof() && r.size() < 3; t.Next())
        r.push_back({t.FieldByName("NOMBRE_CLASIFICADOR").AsString(), t.FieldByName("NOMBRE_VALOR").AsString()});
    return r;
}

bool TProcesoTmpltForm::GetHayClasificadores() {
    if (TipoClasificador.empty() || !FEmpresa) return false;
    TbrlDAQuery q;
    q.SetDatabase(FEmpresa);
    q.SetTransaction(FtrnsSp.get());
    q.SQL() << "SELECT COUNT(*) AS NUM_CLASIF" << "FROM CLASIFICADORES_CAT" << "WHERE TIPO_OBJETO = :TIPO_OBJETO";
    int n = 0;
    try {
        if (!FtrnsSp->Active()) FtrnsSp->StartTransaction();
        q.ParamByName("TIPO_OBJETO").SetAsString(TipoClasificador);
        q.ExecQuery();
        n = q.FieldByName("NUM_CLASIF").AsInteger();
        q.Close();
    } catch (...) {
        q.Close();
        if (FtrnsSp->Active()) FtrnsSp->Commit();
        throw;
    }
    if (FtrnsSp->Active()) FtrnsSp->Commit();
    return n > 0;
}

int TProcesoTmpltForm::ShowProceso(TbrlVisor* AVisor) {
    FVisor = AVisor;
    InicializarOpciones();
    HabilitaLosAgrupados();
    rdbtnClasificados->setVisible(HayTipoClasificador());
    rdbtnClasificados->setEnabled(GetHayClasificadores());
    cmbxClasifValores->setVisible(HayTipoClasificador());
    AplicaColorClasif();
    PrepararForma();
    if (MostrarFormaModal) {
        if (!ui::HayPantalla()) return mrCancel;  // nobody to press "&Aplicar"
        return exec();
    }
    show();
    return 0;
}

int TProcesoTmpltForm::ShowProcesoId(int AId) {
    FDoctoId = AId;
    return ShowProceso(nullptr);
}

void TProcesoTmpltForm::InicializarOpciones() {
    for (const auto& f : FListaFiltrosProceso) {
        if (!f->Selector || !f->Selector->LookupTable || !f->Selector->LookupTable->Active()) continue;
        TbrlDADataset& t = *f->Selector->LookupTable;
        if (!PrimeroVisible(t)) continue;
        if (t.FindField("ES_PREDET")) {
            const int primero = t.RecNo();
            while (!t.Eof() && !(Visible(t) && t.FieldByName("ES_PREDET").AsString() == "S")) t.Next();
            if (t.Eof()) {
                t.First();
                t.MoveBy(primero - 1);
            }
        }
        f->FDisplayText = t.FieldByName(f->GetDisplayField()).AsString();
        f->Selector->SetValue(t.FieldByName(f->GetLookupField()).AsString());
    }
    rdbtnTodos->setChecked(true);
    rdbtnTodosClick(rdbtnTodos);
    if (FrdbtnSeleccionados) {
        FrdbtnSeleccionados->setEnabled(false);
        const int umbral = FrdbtnUnElemento ? 1 : 0;
        if (FVisor && VistaEje.find(FVisor->NomGrid()) != std::string::npos &&
            FVisor->SelectedCount() > umbral) {
            FrdbtnSeleccionados->setEnabled(true);
            FrdbtnSeleccionados->setChecked(true);
            rdbtnTodosClick(FrdbtnSeleccionados);
        }
    }
    if (FrdbtnUnElemento && FVisor && FVisor->SelectedCount() == 1 &&
        VistaEje.find(FVisor->NomGrid()) != std::string::npos) {
        FVisor->GotoSelected(0);
        if (FFiltroUnElemento) InicializaUnElemento(*FFiltroUnElemento, FVisor->DataSet());
        FrdbtnUnElemento->setChecked(true);
        rdbtnTodosClick(FrdbtnUnElemento);
    }
    if (SalvarOpciones && !CargaOpcionesProceso(NombreProceso)) InicializarOtrasOpciones();
}

void TProcesoTmpltForm::InicializaUnElemento(TbrlDBEditNombre& AEdit, TbrlDADataset& ADataSet) {
    AEdit.setText(QString::fromStdString(ADataSet.FieldByName(AEdit.DataLink().DataField).AsString()));
    AEdit.FieldId = ADataSet.FieldByName(AEdit.DataFieldId).AsInteger();
}

bool TProcesoTmpltForm::AbreOpciones(bool crear) {
    if (!FRegistro) return false;
    return FRegistro->OpenKey(PrefijoRegistroUsuario + "\\" + NombreProceso, crear);
}

bool TProcesoTmpltForm::CargaOpcionesProceso(const std::string& ANombreProceso) {
    if (!FRegistro || !FRegistro->OpenKey(PrefijoRegistroUsuario + "\\" + ANombreProceso, false)) return false;
    CargaOtrasOpciones();
    return true;
}

bool TProcesoTmpltForm::ValidarPeriodo() {
    if (FechaInicial && FechaFinal && FechaInicial->date().isValid() && FechaFinal->date().isValid() &&
        FechaInicial->date() > FechaFinal->date()) {
        FechaFinal->setFocus();
        MensajeError(DuenoMensajes(), "El período indicado no puede ser procesado.\r\nFavor de verificar las fechas.");
        return false;
    }
    return true;
}

bool TProcesoTmpltForm::GetSemaforoProceso() {
    if (ClaveSemaforo.empty()) return true;
    return FsmfrProceso->GetSemaforoNoWait(ClaveSemaforo);
}

void TProcesoTmpltForm::RelSemaforoProceso() {
    if (!ClaveSemaforo.empty()) FsmfrProceso->RelSemaforos();
}

void TProcesoTmpltForm::Aplicar() {
    if (!ValidarPeriodo()) return;
    if (!ValidarDatos()) return;
    if (FrdbtnUnElemento && FrdbtnUnElemento->isChecked() && (!FFiltroUnElemento || FFiltroUnElemento->text().isEmpty()))
        throw TbrlException(
            "No se indicó el elemento a procesar. Esto se debió haber validado en la función ValidarDatos.", 0,
            "TProcesoTmpltForm", "Aplicar", "");
    int resultado = 0;
    try {
        if (!GetSemaforoProceso()) {
            MensajeError(DuenoMensajes(), "El proceso está siendo efectuado por otro usuario.");
            RelSemaforoProceso();
            return;
        }
        if (SalvarOpciones && AbreOpciones(true)) SalvaOtrasOpciones();
        PrepararProceso();
        InicializarProceso();
        if (!PreCalculo()) {
            RelSemaforoProceso();
            return;
        }
        resultado = MostrarProgreso ? MuestraProgreso(MaxValueProgreso(), TextoProceso, CaptionCancelar) : Proceso();
    } catch (...) {
        RelSemaforoProceso();
        throw;
    }
    RelSemaforoProceso();
    switch (resultado) {
        case mrOk:
            if (SalvarOpciones && AbreOpciones(true)) FinProcesoSalvaOpciones();
            FinProcesoOk();
            msgProcesoOk();
            break;
        case mrCancel:
            FinProcesoCancelado();
            msgProcesoCancelado();
            break;
        case mrAbort:
            FinErrorProceso();
            msgErrorProceso();
            break;
        default:
            break;
    }
    if (FtrnsReportes->Active()) {
        FdtstJoin->Close();
        FtrnsReportes->Rollback();
    }
    CerrarProceso(resultado);
}

void TProcesoTmpltForm::AgregaCondicion(const std::string& Condicion) {
    auto& sql = FdtstJoin->SelectSQL();
    sql.Add(sql.Text().find("WHERE") != std::string::npos ? "AND" : "WHERE");
    sql.Add(Condicion);
}

std::vector<std::string> TProcesoTmpltForm::JoinClasificadores(const std::vector<TbrlClasifValor>& valores,
                                                               const std::string& tablaEjeClasif,
                                                               const std::string& campoEjeClasif) {
    std::string args = "'A'";
    for (std::size_t i = 0; i < 3; ++i) {
        if (i < valores.size())
            args += ", " + Literal(valores[i].NombreClasificador) + ", " + Literal(valores[i].NombreValor);
        else
            args += ", NULL, NULL";
    }
    return {"JOIN ORSP_GET_ELEMS_N_VAL_CLASIF(" + args + ") GENVC",
            "ON (" + tablaEjeClasif + "." + campoEjeClasif + " = GENVC.ELEMENTO_ID)"};
}

void TProcesoTmpltForm::PrepararProceso() {
    if (FtrnsReportes->Active()) {
        FdtstJoin->Close();
        FtrnsReportes->Commit();
    }
    FdtstJoin->Close();
    auto& sql = FdtstJoin->SelectSQL();
    sql.Clear();
    GetQuery(sql);
    if (sql.IsBlank()) {
        FHayQuery = false;
        return;
    }
    FHayQuery = true;
    const std::string eje = TablaEje.empty() ? CampoEje : TablaEje + "." + CampoEje;
    if (rdbtnAgrupados->isChecked())
        for (const auto& f : FListaFiltrosProceso) {
            TbrlSelector* sel = f->Selector;
            if (!sel || !sel->isEnabled() || sel->currentText().isEmpty()) continue;
            sel->DatoExiste();
            const std::string campo = f->GetLookupField();
            std::string tabla;
            if (!Recorta(TablaEje).empty())
                tabla = Recorta(TablaEjeAlterno).empty() || campo != CampoEjeAlterno ? TablaEje : TablaEjeAlterno;
            AgregaCondicion((tabla.empty() ? "" : tabla + ".") + campo + " = " + Literal(sel->Value()));
        }
    int reporte = 0;
    const bool seleccionados = FrdbtnSeleccionados && FrdbtnSeleccionados->isChecked();
    if (seleccionados) {
        try {
            if (!FtrnsSp->Active()) FtrnsSp->StartTransaction();
            FspReporteId->ExecProc();
            reporte = FspReporteId->GetParams()[0].AsInteger();
            FtrnsSp->Commit();
        } catch (...) {
            if (FtrnsSp->Active()) FtrnsSp->Rollback();
            throw;
        }
        sql.Add("JOIN BOOKMARKS_REPORTES");
        sql.Add("ON (OBJETO_ID = " + eje);
        sql.Add("AND REPORTE_ID =" + std::to_string(reporte) + ")");
    }
    if (FrdbtnUnElemento && FrdbtnUnElemento->isChecked() && FFiltroUnElemento)
        AgregaCondicion(eje + "= " + std::to_string(FFiltroUnElemento->FieldId));
    if (rdbtnClasificados->isChecked())
        for (const auto& l : JoinClasificadores(ValoresClasif(), TablaEjeClasif, CampoEjeClasif)) sql.Add(l);
    AgregaCondiciones();
    AgregaOrderBy(sql);
    FtrnsReportes->StartTransaction();
    if (seleccionados) EscribeSeleccionados(reporte);
    AsignaParametrosQuery();
    FdtstJoin->Open();
}

void TProcesoTmpltForm::EscribeSeleccionados(int reporte) {
    TbrlDAQuery ins;
    ins.SetDatabase(FEmpresa);
    ins.SetTransaction(FtrnsReportes.get());
    ins.SQL() << "INSERT INTO BOOKMARKS_REPORTES (REPORTE_ID, OBJETO_ID) VALUES (:REPORTE_ID, :OBJETO_ID)";
    auto inserta = [&](int objeto) {
        ins.ParamByName("REPORTE_ID").SetAsInteger(reporte);
        ins.ParamByName("OBJETO_ID").SetAsInteger(objeto);
        ins.ExecQuery();
    };
    if (!FVisor) {
        inserta(FDoctoId);
        return;
    }
    for (int i = 0; i < FVisor->SelectedCount(); ++i) {
        FVisor->GotoSelected(i);
        inserta(FVisor->DataSet().FieldByName(CampoEje).AsInteger());
    }
}

int TProcesoTmpltForm::MaxValueProgreso() {
    if (!FdtstJoin->Active()) return 0;
    FdtstJoin->Last();
    return FdtstJoin->RecordCount();
}

int TProcesoTmpltForm::Proceso() {
    if (!FdtstJoin->Active())
        throw TbrlException("Si no hay query, se debe hacer override a Proceso.", 0, "TProcesoTmpltForm", "Proceso", "");
    for (FdtstJoin->First(); !FdtstJoin->Eof(); FdtstJoin->Next()) {
        if (ProcesoCancelado()) return mrCancel;
        if (!ProcesaRegistro()) return mrAbort;
        IncProgreso(1);
    }
    return mrOk;
}

int TProcesoTmpltForm::MuestraProgreso(int Maximo, const std::string& Texto, const std::string& Cancelar) {
    FProgreso = CreaVentanaProgreso(this);
    TDatosProgreso d;
    d.Caption = NombreSistema();
    d.Maximo = Maximo;
    d.Texto = Texto;
    d.CaptionCancelar = Cancelar;
    d.HayListaMensajes = HayListaMensajes;
    d.TituloVentanaMensajes = TituloVentanaMensajes;
    auto ventana = FProgreso;
    int r = 0;
    try {
        r = ventana->Ejecuta(d, [this] { return Proceso(); });
    } catch (...) {
        FProgreso.reset();
        throw;
    }
    FProgreso.reset();
    return r;
}

void TProcesoTmpltForm::IncProgreso(int Incremento) {
    if (FProgreso) FProgreso->IncProgreso(Incremento);
}

void TProcesoTmpltForm::ResetProgreso(int Maximo, const std::string& Texto) {
    if (FProgreso) FProgreso->ResetProgreso(Maximo, Texto);
}

bool TProcesoTmpltForm::ProcesoCancelado() const { return FProgreso && FProgreso->ProcesoCancelado(); }

void TProcesoTmpltForm::msgProcesoOk() { MensajeInformacion(DuenoMensajes(), "Proceso concluido."); }
void TProcesoTmpltForm::msgErrorProceso() { MensajeError(DuenoMensajes(), "Proceso terminado por error encontrado."); }
void TProcesoTmpltForm::msgProcesoCancelado() { MensajeInformacion(DuenoMensajes(), "Proceso cancelado."); }

void TProcesoTmpltForm::CerrarProceso(int ModalResult) {
    const int r = ModalResult == mrOk && CerrarForma ? mrOk : 0;
    setResult(r);
    if (r == mrOk && isModal() && isVisible()) done(r);
}

}  // namespace brl
