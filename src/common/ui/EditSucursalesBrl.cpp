#include "common/ui/EditSucursalesBrl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/ui/DBGridBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/HelpBrl.h"
#include "common/ui/ImgLstBrl.h"
#include "common/ui/KeyFuncs.h"
#include "common/ui/PopupMenuBrl.h"
#include "common/ui/SelectorBrl.h"
#include "platform/db/Query.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {
constexpr int kRolDato1 = Qt::UserRole + 1;
constexpr int kRolDato2 = Qt::UserRole + 2;
constexpr const char* kSinBase = "Error en EditSucursalesBrl: La base de datos no ha sido asignada";
constexpr const char* kPistaF4 = "Para buscar la sucursal por medio del nombre oprima la tecla F4.";

void CopiaNodo(const QTreeWidgetItem* de, QTreeWidgetItem* a) {
    a->setText(0, de->text(0));
    a->setData(0, kRolDato1, de->data(0, kRolDato1));
    a->setData(0, kRolDato2, de->data(0, kRolDato2));
    for (int i = 0; i < de->childCount(); ++i) CopiaNodo(de->child(i), new QTreeWidgetItem(a));
}
}  // namespace

// Tree view

TbrlTreeView::TbrlTreeView(QWidget* parent) : QTreeWidget(parent) {
    PopupMenuCtx = true;
    setHeaderHidden(true);
    setColumnCount(1);
}

QString TbrlTreeView::Dato(const QTreeWidgetItem* n, int i) {
    return n ? n->data(0, i == 1 ? kRolDato1 : kRolDato2).toString() : QString();
}
void TbrlTreeView::SetDato(QTreeWidgetItem* n, int i, const QString& v) { n->setData(0, i == 1 ? kRolDato1 : kRolDato2, v); }

QTreeWidgetItem* TbrlTreeView::BuscaTexto(const QString& Texto) const {
    for (QTreeWidgetItemIterator it(const_cast<TbrlTreeView*>(this)); *it; ++it)
        if ((*it)->text(0) == Texto) return *it;
    return nullptr;
}

void TbrlTreeView::CopiaDe(const QTreeWidget& Otro) {
    clear();
    for (int i = 0; i < Otro.topLevelItemCount(); ++i) {
        auto* n = new QTreeWidgetItem(this);
        CopiaNodo(Otro.topLevelItem(i), n);
    }
}

void TbrlTreeView::Colores() {
    QPalette p = palette();
    const QPalette s = QApplication::palette();
    p.setColor(QPalette::Text, isEnabled() ? s.color(QPalette::Text) : s.color(QPalette::Disabled, QPalette::Text));
    setPalette(p);
}

void TbrlTreeView::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    AplicaAspecto(Value);
    Colores();
}

void TbrlTreeView::changeEvent(QEvent* e) {
    QTreeWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        SigueHabilitado();
        Colores();
    }
}

// Edit

TbrlDBEditSucursales::TbrlDBEditSucursales(QWidget* parent) : QLineEdit(parent) {
    PopupMenuStd = false;
    try {
        FImageList = new TbrlSelImgLst16();
    } catch (...) {
    }
    FTreeViewSucursales = new TbrlTreeView(this);
    FTreeViewSucursales->move(5000, 0);
    FTreeViewSucursales->hide();
    FBoton = addAction(FImageList ? FImageList->Icon(3) : QIcon(), QLineEdit::TrailingPosition);
    ui::Conecta(FBoton, &QAction::triggered, this, [this] { Buscar(); });
    FPopupMenu = new QMenu(this);
    FmiSep = FPopupMenu->addSeparator();
    FmiBuscar = FPopupMenu->addAction("&Buscar sucursal");
    FmiBuscar->setProperty("HelpContext", 1055);
    if (FImageList) FmiBuscar->setIcon(FImageList->Icon(3));
    FmiQueEsEsto = FPopupMenu->addAction("¿&Qué es esto?");
    FmiQueEsEsto->setProperty("HelpContext", 1384);
    if (FImageList) FmiQueEsEsto->setIcon(FImageList->Icon(0));
    ui::Conecta(FmiBuscar, &QAction::triggered, this, [this] { Buscar(); });
    ui::Conecta(FmiQueEsEsto, &QAction::triggered, this, [this] { MuestraAyudaControl(this); });
}

TbrlDBEditSucursales::~TbrlDBEditSucursales() {
    for (QAction* a : FPopupMenu->actions()) a->disconnect();
    FDtstSucursales.reset();
    FQueryGetSucursales.reset();
    if (FTrnsLectura && FTrnsLectura->Active()) {
        try {
            FTrnsLectura->Rollback();
        } catch (...) {
        }
    }
    delete FImageList;
}

void TbrlDBEditSucursales::SetDataField(db::Query* DataSet, const std::string& Campo) {
    FLink.DataSet = DataSet;
    FLink.DataField = Campo;
    setText(QString::fromStdString(FLink.Texto()));
}

void TbrlDBEditSucursales::ChecaDatabase() {
    if (!FDatabase) throw TbrlException(kSinBase, 0, "TbrlDBEditSucursales");
    if (!FTrnsLectura) {
        FTrnsLectura = std::make_unique<TbrlDATransaction>();
        FTrnsLectura->TRParams() = {"read_committed", "rec_version", "nowait", "read"};
        FQueryGetSucursales = std::make_unique<TbrlDAQuery>();
        FQueryGetSucursales->SelectSQL() << "SELECT *" << "FROM SUCURSALES" << "WHERE SUCURSAL_ID = SUCURSAL_PADRE_ID";
        FDtstSucursales = std::make_unique<TbrlDADataset>();
        FDtstSucursales->SelectSQL() << "SELECT *" << "FROM GET_SUCURSALES_USUARIO(:USUARIO)";
    }
    FTrnsLectura->SetDefaultDatabase(FDatabase);
    for (TbrlDADataset* d : {static_cast<TbrlDADataset*>(FQueryGetSucursales.get()), FDtstSucursales.get()}) {
        d->SetDatabase(FDatabase);
        d->SetTransaction(FTrnsLectura.get());
    }
}

void TbrlDBEditSucursales::AbreSucursales() {
    ChecaDatabase();
    if (!FTrnsLectura->Active()) FTrnsLectura->StartTransaction();
    FDtstSucursales->Close();
    FDtstSucursales->ParamByName("USUARIO").SetAsString(Usuario.empty() ? "SYSDBA" : Usuario);
    FDtstSucursales->Open();
    FDtstSucursales->FetchAll();
}

bool TbrlDBEditSucursales::EsDelUsuario(int Id) {
    return FDtstSucursales->Locate("SUCURSAL_ID", db::Value(Id));
}

QTreeWidgetItem* TbrlDBEditSucursales::AgregaNodo(QTreeWidgetItem* Padre) {
    return Padre ? new QTreeWidgetItem(Padre) : new QTreeWidgetItem(FTreeViewSucursales);
}

void TbrlDBEditSucursales::AgregaHijos(int PadreId, QTreeWidgetItem* Nodo) {
    // A parent chain that loops back is walked once.
    if (!FVisitadas.insert(PadreId).second) return;
    TbrlDAQuery q;
    q.SetDatabase(FDatabase);
    q.SetTransaction(FTrnsLectura.get());
    q.SelectSQL() << "SELECT *" << "FROM SUCURSALES" << "WHERE SUCURSAL_PADRE_ID = :SUCURSAL_PADRE_ID"
                  << "      AND SUCURSAL_PADRE_ID <> SUCURSAL_ID";
    q.ParamByName("SUCURSAL_PADRE_ID").SetValue(db::Value(PadreId));
    q.Open();
    q.FetchAll();
    struct Hijo {
        int id;
        std::string nombre, tipo;
    };
    std::vector<Hijo> hijos;
    for (q.First(); !q.Eof(); q.Next()) {
        db::Field* tipo = q.FindField("TIPO_ELEMENTO");
        hijos.push_back({q.FieldByName("SUCURSAL_ID").AsInteger(), q.FieldByName("NOMBRE").AsString(),
                         tipo ? tipo->AsString() : std::string()});
    }
    q.Close();
    for (const Hijo& h : hijos) {
        QTreeWidgetItem* n = nullptr;
        if (EsDelUsuario(h.id)) {
            n = AgregaNodo(Nodo);
            n->setText(0, QString::fromStdString(h.nombre));
            TbrlTreeView::SetDato(n, 1, QString::number(h.id));
            TbrlTreeView::SetDato(n, 2, QString::fromStdString(h.tipo));
        }
        AgregaHijos(h.id, n);
    }
}

void TbrlDBEditSucursales::CargaArbolSucursales() {
    if (FArbolCargado) return;
    AbreSucursales();
    FTreeViewSucursales->clear();
    FVisitadas.clear();
    TbrlDAQuery& r = *FQueryGetSucursales;
    r.Close();
    r.Open();
    r.FetchAll();
    struct Raiz {
        int id;
        std::string nombre, tipo;
    };
    std::vector<Raiz> raices;
    for (r.First(); !r.Eof(); r.Next()) {
        db::Field* tipo = r.FindField("TIPO_ELEMENTO");
        raices.push_back({r.FieldByName("SUCURSAL_ID").AsInteger(), r.FieldByName("NOMBRE").AsString(),
                          tipo ? tipo->AsString() : std::string()});
    }
    for (const Raiz& x : raices) {
        QTreeWidgetItem* n = nullptr;
        if (EsDelUsuario(x.id)) {
            n = AgregaNodo(nullptr);
            n->setText(0, QString::fromStdString(x.nombre));
            TbrlTreeView::SetDato(n, 1, QString::number(x.id));
            TbrlTreeView::SetDato(n, 2, QString::fromStdString(x.tipo));
        }
        AgregaHijos(x.id, n);
    }
    r.Close();
    FArbolCargado = true;
}

void TbrlDBEditSucursales::Inicializa() {
    AbreSucursales();
    CargaArbolSucursales();
}

void TbrlDBEditSucursales::SetFieldId(int Id) {
    FFieldId = Id;
    CargaArbolSucursales();
    FTipoElemento = TbrlTreeView::Dato(FTreeViewSucursales->BuscaTexto(text()), 2).toStdString();
}

bool TbrlDBEditSucursales::NombreExiste(bool Msg) {
    CargaArbolSucursales();
    const bool hay = FTreeViewSucursales->BuscaTexto(text()) != nullptr;
    if (!hay && Msg) MensajeError(window(), kPistaF4);
    return hay;
}

void TbrlDBEditSucursales::EscribeCampos(bool Nulos) {
    if (!FLink.Bounded()) return;
    db::Query* ds = FLink.DataSet;
    if (db::Field* f = ds->FindField(FLink.DataField)) f->SetValue(Nulos ? db::Value() : db::Value(text().toStdString()));
    if (!DataFieldId.empty())
        if (db::Field* f = ds->FindField(DataFieldId)) f->SetValue(Nulos ? db::Value() : db::Value(FFieldId));
}

void TbrlDBEditSucursales::Buscar() {
    if (FNoEditable) return;
    FValorBusqueda = text().toStdString();
    AbreSucursales();
    CargaArbolSucursales();
    int id = -1;
    std::string nombre, tipo;
    if (BuscaSucursalEnArbol(window(), *FTreeViewSucursales, FValorBusqueda, id, nombre, tipo) == 1 && !FNoEditable) {
        setText(QString::fromStdString(nombre));
        FFieldId = id;
        FTipoElemento = tipo;
        if (FLink.Bounded()) {
            if (!FLink.Editando() && !FLink.Edita()) return;
            EscribeCampos(false);
        }
        if (OnNombreAsignado) OnNombreAsignado();
    }
    end(false);
    SimulaTecla(Qt::Key_Home, Qt::ShiftModifier, false, this);
}

bool TbrlDBEditSucursales::EnGrid() const {
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (dynamic_cast<TbrlCustomDBGrid*>(p)) return true;
    return false;
}

bool TbrlDBEditSucursales::Sale() {
    if (FNoEditable) return true;
    if (FLink.Activo() && !FLink.Editando()) return true;
    const QString t = text().trimmed();
    if (!t.isEmpty()) {
        CargaArbolSucursales();
        QTreeWidgetItem* n = FTreeViewSucursales->BuscaTexto(text());
        if (n) {
            setText(n->text(0));
            FFieldId = TbrlTreeView::Dato(n, 1).toInt();
            FTipoElemento = TbrlTreeView::Dato(n, 2).toStdString();
            EscribeCampos(false);
            if (OnNombreAsignado) OnNombreAsignado();
            return true;
        }
        if (EnGrid()) return true;
        MensajeError(window(), kPistaF4);
        RegresaFoco(this);
        selectAll();
        return false;
    }
    setText(QString());
    FFieldId = -1;
    FTipoElemento.clear();
    if (FLink.Bounded()) {
        EscribeCampos(true);
        return true;
    }
    if (DatoOpcional) return true;
    RegresaFoco(this);  // the branch is required
    return false;
}

void TbrlDBEditSucursales::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason) return;
    ui::Protege(this, [&] { Sale(); });
}

void TbrlDBEditSucursales::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F4 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        ui::Protege(this, [&] { Buscar(); });
        return;
    }
    if (isReadOnly() && (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
                         e->matches(QKeySequence::Undo)))
        return;
    QLineEdit::keyPressEvent(e);
}

void TbrlDBEditSucursales::PreparaMenu() {
    FmiBuscar->setEnabled(isEnabled() && !FNoEditable);
    FValorBusqueda = text().toStdString();
}

void TbrlDBEditSucursales::contextMenuEvent(QContextMenuEvent* e) {
    PreparaMenu();
    FPopupMenu->popup(e->globalPos());
    SimulaTecla(Qt::Key_Down, Qt::NoModifier, false, FPopupMenu);
}

void TbrlDBEditSucursales::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    setReadOnly(Value);
    AplicaAspecto(Value);
}

void TbrlDBEditSucursales::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) SigueHabilitado();
}

// Dialog

TBusquedaSucursalForm::TBusquedaSucursalForm(QWidget* owner) : QDialog(owner) {
    setWindowTitle("Buscar sucursal");
    tvArbolSucursalUsuario = new TbrlTreeView(this);
    tvArbolSucursalUsuario->PopupMenuStd = false;
    tvArbolSucursalUsuario->HelpContext = 100734;
    tvArbolSucursalUsuario->setRootIsDecorated(true);
    tvArbolSucursalUsuario->setExpandsOnDoubleClick(true);
    btnAceptar = new QPushButton("&Aceptar", this);
    btnCancelar = new QPushButton("Cancelar", this);
    AsignaContextosAyuda({{btnAceptar, 1001}, {btnCancelar, 1002}});
    auto* l = new QVBoxLayout(this);
    l->addWidget(tvArbolSucursalUsuario);
    auto* b = new QHBoxLayout();
    b->addStretch();
    b->addWidget(btnAceptar);
    b->addWidget(btnCancelar);
    l->addLayout(b);
    resize(320, 360);
    FMenu = new QMenu(this);
    miExpandir = FMenu->addAction("&Expandir elementos");
    miContraer = FMenu->addAction("&Contraer elementos");
    FMenu->addSeparator();
    miQueEsEsto = FMenu->addAction("¿Qué es esto?");
    SetPopupMenu(tvArbolSucursalUsuario, FMenu);
    ui::Conecta(miExpandir, &QAction::triggered, this, [this] {
        tvArbolSucursalUsuario->expandAll();
        tvArbolSucursalUsuario->scrollToTop();
    });
    ui::Conecta(miContraer, &QAction::triggered, this, [this] { tvArbolSucursalUsuario->collapseAll(); });
    ui::Conecta(miQueEsEsto, &QAction::triggered, this, [this] { MuestraAyudaControl(tvArbolSucursalUsuario); });
    ui::Conecta(btnAceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { done(2); });
    ui::Conecta(tvArbolSucursalUsuario, &QTreeWidget::currentItemChanged, this,
                [this](QTreeWidgetItem* n) { btnAceptar->setEnabled(n != nullptr); });
    btnAceptar->setEnabled(false);
}

void TBusquedaSucursalForm::Aceptar() {
    QTreeWidgetItem* n = tvArbolSucursalUsuario->currentItem();
    if (!n) return;
    FIdEncontrado = TbrlTreeView::Dato(n, 1).toInt();
    FNombreEncontrado = n->text(0);
    FTipoElemento = TbrlTreeView::Dato(n, 2);
    done(1);
}

void TBusquedaSucursalForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (QTreeWidgetItem* n = tvArbolSucursalUsuario->BuscaTexto(FValor)) {
        tvArbolSucursalUsuario->setCurrentItem(n);
        tvArbolSucursalUsuario->scrollToItem(n);
    }
    tvArbolSucursalUsuario->setFocus();
}

int BuscaSucursalEnArbol(QWidget* AOwner, const QTreeWidget& Arbol, const std::string& Texto, int& Id,
                         std::string& Nombre, std::string& Tipo) {
    TBusquedaSucursalForm f(AOwner);
    f.miExpandir->setText("&Expandir sucursales");
    f.miContraer->setText("&Contraer sucursales");
    f.tvArbolSucursalUsuario->CopiaDe(Arbol);
    f.FValor = QString::fromStdString(Texto);
    const int r = f.exec();
    if (r == 1) {
        Id = f.FIdEncontrado;
        Nombre = f.FNombreEncontrado.toStdString();
        Tipo = f.FTipoElemento.toStdString();
    }
    return r;
}

}  // namespace brl
