#include "common/ui/ProcesoTmpltFrm.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DAStoredProcBrl.h"
#include "common/ExceptionBrl.h"
#include "common/RegistryBrl.h"
#include "common/SemaforoBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/VisorBrl.h"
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

}  // namespace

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
    rdbtnClasificados = new QRadioButton("Los XXX con los &clasificadores:", grbxGrupo);
    rdbtnClasificados->setObjectName("rdbtnClasificados");
    rdbtnClasificados->setGeometry(12, 92, 250, 20);
    rdbtnClasificados->hide();
    cmbxClasifValores = new QComboBox(grbxGrupo);
    cmbxClasifValores->setObjectName("cmbxClasifValores");
    cmbxClasifValores->setGeometry(28, 116, 360, 22);
    cmbxClasifValores->setEditable(false);
    cmbxClasifValores->addItem("<Seleccione los clasificadores>");
    cmbxClasifValores->setToolTip("<Seleccione los clasificadores>");
    cmbxClasifValores->hide();
    btnAplicar = new QPushButton("&Aplicar", this);
    btnAplicar->setObjectName("btnAplicar");
    btnAplicar->setGeometry(256, 180, 75, 25);
    btnCancelar = new QPushButton("Cancelar", this);
    btnCancelar->setObjectName("btnCancelar");
    btnCancelar->setGeometry(337, 180, 75, 25);
    for (QRadioButton* r : {rdbtnTodos, rdbtnClasificados})
        QObject::connect(r, &QRadioButton::clicked, this, [this, r] { ManejaEleccion(r); });
    QObject::connect(btnAplicar, &QPushButton::clicked, this, [this] { Aplicar(); });
    QObject::connect(btnCancelar, &QPushButton::clicked, this, [this] { done(mrCancel); });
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

void TProcesoTmpltForm::SetRdbtnSeleccionados(QRadioButton* r) {
    FrdbtnSeleccionados = r;
    if (r) QObject::connect(r, &QRadioButton::clicked, this, [this, r] { ManejaEleccion(r); });
}

void TProcesoTmpltForm::SetRdbtnUnElemento(QRadioButton* r) {
    FrdbtnUnElemento = r;
    if (r) QObject::connect(r, &QRadioButton::clicked, this, [this, r] { ManejaEleccion(r); });
}

QObject* TProcesoTmpltForm::DuenoMensajes() {
    if (QWidget* p = parentWidget(); p && !isWindow()) return p->window();
    return this;
}

void TProcesoTmpltForm::ManejaEleccion(QRadioButton* sender) {
    (void)sender;
    cmbxClasifValores->setEnabled(rdbtnClasificados->isEnabled() && rdbtnClasificados->isChecked());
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
    rdbtnClasificados->setVisible(HayTipoClasificador());
    rdbtnClasificados->setEnabled(GetHayClasificadores());
    cmbxClasifValores->setVisible(HayTipoClasificador());
    cmbxClasifValores->setEnabled(rdbtnClasificados->isEnabled() && rdbtnClasificados->isChecked());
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
    rdbtnTodos->setChecked(true);
    ManejaEleccion(rdbtnTodos);
    if (FrdbtnSeleccionados) {
        FrdbtnSeleccionados->setEnabled(false);
        const int umbral = FrdbtnUnElemento ? 1 : 0;
        if (FVisor && VistaEje.find(FVisor->NomGrid()) != std::string::npos &&
            FVisor->SelectedCount() > umbral) {
            FrdbtnSeleccionados->setEnabled(true);
            FrdbtnSeleccionados->setChecked(true);
        }
    }
    if (FrdbtnUnElemento && FVisor && FVisor->SelectedCount() == 1 &&
        VistaEje.find(FVisor->NomGrid()) != std::string::npos) {
        FVisor->GotoSelected(0);
        if (FFiltroUnElemento) InicializaUnElemento(*FFiltroUnElemento, FVisor->DataSet());
        FrdbtnUnElemento->setChecked(true);
    }
    if (SalvarOpciones && !CargaOpcionesProceso(NombreProceso)) InicializarOtrasOpciones();
}

void TProcesoTmpltForm::InicializaUnElemento(TbrlEditUnElemento& AEdit, TbrlDADataset& ADataSet) {
    AEdit.Texto = ADataSet.FieldByName(AEdit.CampoDato).AsString();
    AEdit.ElementoId = ADataSet.FieldByName(AEdit.CampoId).AsInteger();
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
    if (FrdbtnUnElemento && FrdbtnUnElemento->isChecked() && (!FFiltroUnElemento || FFiltroUnElemento->Texto.empty()))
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
        AgregaCondicion(eje + "= " + std::to_string(FFiltroUnElemento->ElementoId));
    if (rdbtnClasificados->isChecked())
        for (const auto& l : JoinClasificadores(ClasifValores, TablaEjeClasif, CampoEjeClasif)) sql.Add(l);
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
