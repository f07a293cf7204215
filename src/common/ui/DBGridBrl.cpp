#include "common/ui/DBGridBrl.h"

#include <algorithm>
#include <chrono>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "common/ExceptionBrl.h"
#include "common/UtilBrl.h"
#include "common/ui/DBComboBoxBrl.h"
#include "common/ui/DBEditCalc.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/EditNombreBrl.h"
#include "common/ui/ImgLstBrl.h"
#include "common/ui/KeyFuncs.h"
#include "common/ui/PopupMenuBrl.h"
#include "common/ui/SelectorBrl.h"
#include "platform/db/Query.h"
#include "platform/os/Encoding.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/DatasetModels.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {
std::int64_t RelojSistema() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
std::function<std::int64_t()> g_reloj = RelojSistema;
std::int64_t g_ultimaTecla = 0;
bool g_hayTecla = false;

bool Contiene(const std::string& f, const char* s) { return f.find(s) != std::string::npos; }

// The in-place editors of the detail grid hand the grid the keys of its rules.
class DelegadoDetalle : public QStyledItemDelegate {
public:
    explicit DelegadoDetalle(TbrlDBGridDetalle* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // A column with an in-place control edits through it; the others through text.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        if (QWidget* c = grid_->ControlColumna(i.column())) return grid_->AbreControl(c, i.row(), i.column()) ? c : nullptr;
        return QStyledItemDelegate::createEditor(parent, o, i);
    }
    void setEditorData(QWidget* e, const QModelIndex& i) const override {
        if (!grid_->EsControl(e)) QStyledItemDelegate::setEditorData(e, i);  // a control shows its field
    }
    void setModelData(QWidget* e, QAbstractItemModel* m, const QModelIndex& i) const override {
        if (grid_->EsControl(e)) return void(ui::Protege(grid_, [&] { grid_->EscribeControl(e); }));
        QStyledItemDelegate::setModelData(e, m, i);
    }
    void destroyEditor(QWidget* e, const QModelIndex& i) const override {
        if (grid_->EsControl(e)) return void(ui::Protege(grid_, [&] { grid_->CierraControl(e); }));  // the grid keeps it
        QStyledItemDelegate::destroyEditor(e, i);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        // Another window taking the focus (the calculator, the search or a message the
        // control opened) leaves the control open.
        if (w && e->type() == QEvent::FocusOut && grid_->EsControl(w) &&
            (static_cast<QFocusEvent*>(e)->reason() == Qt::ActiveWindowFocusReason ||
             QApplication::activeWindow() != w->window()))
            return false;
        if (w && (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (TbrlDBGridDetalle::EsTeclaDeRejilla(k)) {
                if (e->type() == QEvent::KeyPress) ui::Protege(grid_, [&] { grid_->TeclaEditor(w, k); });
                e->accept();
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(o, e);
    }

private:
    TbrlDBGridDetalle* grid_;
};
}  // namespace

TbrlCustomDBGrid::TbrlCustomDBGrid(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
}

void TbrlCustomDBGrid::SetDataSet(db::Query* DataSet, std::vector<std::string> Campos) {
    FDataSet = DataSet;
    FCampos = Campos;
    delete FModel;
    FModel = DataSet ? CreaModelo(*DataSet, std::move(Campos)) : nullptr;
    if (FModel) {
        FModel->SetEditable(FEditaCeldas && !FNoEditable);
        FModel->OnError = [this](const std::string& m) {
            FFalloEscritura = true;
            MensajeError(this, "El valor no es válido: " + m);
        };
    }
    setModel(FModel);
    SincronizaVista();
}

ui::QueryModel* TbrlCustomDBGrid::CreaModelo(db::Query& DataSet, std::vector<std::string> Campos) {
    return new ui::QueryModel(DataSet, std::move(Campos), this);
}

void TbrlCustomDBGrid::AjustaModelo(int Fila) {
    if (!FModel) return;
    const bool previo = FMoviendo;
    FMoviendo = true;
    FModel->Ajusta(Fila);
    FMoviendo = previo;
}

bool TbrlCustomDBGrid::ConcluyePendiente() {
    if (!FDataSet || !FDataSet->Active() || FDataSet->State() == db::DatasetState::Browse) return true;
    const int fila = FDataSet->RecNo() - 1;
    if (FDataSet->Modified()) {
        for (int c = 0; FModel && c < FModel->columnCount(); ++c) {
            db::Field* f = FModel->Campo(c);
            if (f && f->Required() && f->IsNull()) {
                MensajeError(this, "El campo '" + f->FieldName() + "' debe tener un valor.");
                const bool previo = FMoviendo;
                FMoviendo = true;
                setCurrentIndex(FModel->index(fila, c));
                FMoviendo = previo;
                return false;
            }
        }
        try {
            FDataSet->Post();
        } catch (const std::exception& e) {
            MensajeError(this, std::string("No se pudo guardar el renglón: ") + e.what());
            return false;
        }
    } else {
        FDataSet->Cancel();
    }
    AjustaModelo(fila);
    return true;
}

void TbrlCustomDBGrid::Recarga() {
    // The view's own choice of a current row after the reset must not move the dataset.
    FMoviendo = true;
    if (FModel) FModel->Recarga();
    FMoviendo = false;
    SincronizaVista();
}

std::string TbrlCustomDBGrid::CampoColumna(int Columna) const {
    if (!FModel || Columna < 0 || Columna >= FModel->columnCount()) return {};
    return FModel->NombreCampo(Columna);
}

void TbrlCustomDBGrid::SincronizaVista() {
    if (!FDataSet || !FDataSet->Active() || !FModel) return;
    const int r = FDataSet->RecNo() - 1;
    if (r < 0) return;
    if (r >= FModel->rowCount()) AjustaModelo(r);
    FMoviendo = true;
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(FModel->index(r, col));
    FMoviendo = false;
}

// Leaving a row posts its pending change (or cancels an untouched one); a row that
// cannot be posted keeps the view on it.
void TbrlCustomDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);  // an open editor writes its text first
    ui::Protege(this, [&] {
        if (FMoviendo || !FDataSet || !FDataSet->Active() || !current.isValid()) return;
        if (current.row() == previous.row() && previous.isValid()) return;
        int destino = current.row();
        if (FDataSet->State() != db::DatasetState::Browse) {
            const int pendiente = FDataSet->RecNo() - 1;
            if (pendiente == destino) return;
            const int antes = FModel->rowCount();
            if (!ConcluyePendiente()) {
                if (currentIndex().row() != pendiente) {
                    FMoviendo = true;
                    setCurrentIndex(FModel->index(pendiente, current.column()));
                    FMoviendo = false;
                }
                return;
            }
            if (FModel->rowCount() < antes && pendiente < destino) --destino;  // the new row went away
        }
        if (FDataSet->IsEmpty()) return;
        destino = std::clamp(destino, 0, FDataSet->RecordCount() - 1);
        if (FDataSet->RecNo() != destino + 1) {
            FDataSet->First();
            FDataSet->MoveBy(destino);
        }
        if (destino != current.row()) SincronizaVista();
    });
}

bool TbrlCustomDBGrid::Navegando() const { return FDataSet && FDataSet->State() == db::DatasetState::Browse; }

void TbrlCustomDBGrid::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    AplicaAspecto(Value);
}

void TbrlCustomDBGrid::changeEvent(QEvent* e) {
    QTableView::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) SigueHabilitado();
}

// Browsing grid

TbrlDBGrid::TbrlDBGrid(QWidget* parent) : TbrlCustomDBGrid(parent) {
    PopupMenuStd = true;
    PopupMenuCtx = false;
}

void TbrlDBGrid::SetRelojBusqueda(std::function<std::int64_t()> Reloj) {
    g_reloj = Reloj ? std::move(Reloj) : RelojSistema;
    g_hayTecla = false;
}

void TbrlDBGrid::DefineCampoBusqInc() {
    const int c = currentIndex().isValid() ? currentIndex().column() : 0;
    FNomCampoBusqInc = CampoColumna(c);
}

void TbrlDBGrid::ProcessSearchKey(QChar Key) {
    if (Key == QChar(8) || Key == QChar(27)) {
        FSearchText.clear();
        return;
    }
    if (Key.unicode() < 32 || Key.unicode() > 255) return;
    const std::int64_t ahora = g_reloj();
    if (g_hayTecla && ahora - g_ultimaTecla > kPausaBusqueda) FSearchText.clear();
    const bool multiple =
        selectionMode() == QAbstractItemView::MultiSelection || selectionMode() == QAbstractItemView::ExtendedSelection;
    if (Key == ' ' && multiple && FSearchText.empty() && FDataSet &&
        FDataSet->Active() && !FDataSet->IsEmpty()) {
        const QModelIndex i = currentIndex();
        if (i.isValid())
            selectionModel()->select(i, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        return;
    }
    g_ultimaTecla = ahora;
    g_hayTecla = true;
    if (static_cast<int>(FSearchText.size()) >= kMaxBusqueda) return;
    if (!FDataSet || !FDataSet->Active()) return;
    const std::string candidato = FSearchText + QString(Key).toStdString();
    ui::CursorEspera espera;
    DefineCampoBusqInc();
    const std::string F = os::ToUpperText(FNomCampoBusqInc);
    try {
        if ((Contiene(F, "FOLIO") || Contiene(F, "POLIZA")) && ValidaFolio(candidato, false)) {
            FDataSet->Locate(FNomCampoBusqInc, db::Value(JustificaFolio(candidato, false)), {true, false});
            FSearchText = candidato;
        } else if (Contiene(F, "CUENTA_JT")) {
            FDataSet->Locate("CUENTA_PT", db::Value(candidato), {true, true});
            FSearchText = candidato;
        } else if (Contiene(F, "NUMERO")) {
            FDataSet->Locate("NUMERO", db::Value(candidato), {false, false});
            FSearchText = candidato;
        } else if (FDataSet->Locate(FNomCampoBusqInc, db::Value(candidato), {true, true})) {
            FSearchText = candidato;
        }
    } catch (...) {
        // a text on a numeric field: no match
    }
    SincronizaVista();
}

void TbrlDBGrid::keyPressEvent(QKeyEvent* e) {
    ui::Protege(this, [&] {
        if (UsarScrollHrz && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) && e->modifiers() == Qt::NoModifier) {
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + (e->key() == Qt::Key_Left ? -1 : 1));
            return;
        }
        const QString t = e->text();
        if (Navegando() && !t.isEmpty() && !(e->modifiers() & Qt::ControlModifier)) {
            if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
                if (OnEnterKey) OnEnterKey();
                return;
            }
            ProcessSearchKey(t.at(0));
            return;
        }
        TbrlCustomDBGrid::keyPressEvent(e);
    });
}

// Detail grid

TbrlDBGridDetalle::TbrlDBGridDetalle(QWidget* parent) : TbrlCustomDBGrid(parent) {
    PopupMenuStd = false;
    FEditaCeldas = true;
    setItemDelegate(new DelegadoDetalle(this));
    AplicaEdicion();
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    try {
        FImageList = new TbrlSelImgLst16();
    } catch (...) {
    }
    FPopupMenuStd = new QMenu(this);
    FMenuItemInsertar = FPopupMenuStd->addAction("&Insertar renglón");
    FMenuItemInsertar->setProperty("HelpContext", 1053);
    FMenuItemEliminar = FPopupMenuStd->addAction("&Eliminar renglón");
    FMenuItemEliminar->setProperty("HelpContext", 1054);
    FMenuItemSep = FPopupMenuStd->addSeparator();
    FMenuItemQueEsEsto = FPopupMenuStd->addAction("¿&Qué es esto?");
    FMenuItemQueEsEsto->setProperty("HelpContext", 1384);
    if (FImageList) FMenuItemQueEsEsto->setIcon(FImageList->Icon(0));
    ui::Conecta(FMenuItemInsertar, &QAction::triggered, this, [this] {
        if (!FDataSet || !FDataSet->Active() || !ConcluyePendiente()) return;
        FDataSet->Append();
        AjustaModelo(FDataSet->RecNo() - 1);
        SincronizaVista();
    });
    ui::Conecta(FMenuItemEliminar, &QAction::triggered, this, [this] {
        if (!FDataSet || !FDataSet->Active() || FDataSet->IsEmpty()) return;
        try {
            FDataSet->Delete();
        } catch (const std::exception& e) {
            MensajeError(this, std::string("No se pudo eliminar el renglón: ") + e.what());
        }
        Recarga();
    });
    ui::Conecta(FMenuItemQueEsEsto, &QAction::triggered, this, [this] { MuestraAyudaControl(this); });
}

TbrlDBGridDetalle::~TbrlDBGridDetalle() { delete FImageList; }

void TbrlDBGridDetalle::SetNoEditable(bool Value) {
    TbrlCustomDBGrid::SetNoEditable(Value);
    AplicaEdicion();
}

void TbrlDBGridDetalle::AplicaEdicion() {
    setEditTriggers(FNoEditable ? QAbstractItemView::NoEditTriggers
                                : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed);
    if (FModel) FModel->SetEditable(!FNoEditable);
}

bool TbrlDBGridDetalle::EsTeclaDeRejilla(const QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool alt = e->modifiers() & Qt::AltModifier;
    switch (e->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_F6:
        case Qt::Key_Insert: return true;
        case Qt::Key_Up:
        case Qt::Key_Down: return !alt;
        case Qt::Key_Home:
        case Qt::Key_End: return ctrl;
        default: return false;
    }
}

void TbrlDBGridDetalle::TeclaEditor(QWidget* Editor, QKeyEvent* e) {
    if (e->key() != Qt::Key_Escape) {
        FFalloEscritura = false;
        commitData(Editor);
        if (FFalloEscritura) return;  // the editor stays with its text
    }
    closeEditor(Editor, QAbstractItemDelegate::NoHint);
    setFocus();
    keyPressEvent(e);
}

namespace {
// The five kinds of in-place control, bound to a field (or to none).
bool EnlazaControl(QWidget* c, db::Query* DataSet, const std::string& Campo) {
    if (auto* s = dynamic_cast<TbrlSelector*>(c)) s->SetDataField(DataSet, Campo);
    else if (auto* d = dynamic_cast<TbrlDBEditDate*>(c)) d->SetDataField(DataSet, Campo);
    else if (auto* n = dynamic_cast<TbrlDBEditNombre*>(c)) n->SetDataField(DataSet, Campo);
    else if (auto* b = dynamic_cast<TbrlDBComboBox*>(c)) b->SetDataField(DataSet, Campo);
    else if (auto* k = dynamic_cast<TbrlDBEditCalc*>(c)) k->SetDataField(DataSet, Campo);
    else return false;
    return true;
}
bool EsControlDeCelda(QWidget* c) {
    return dynamic_cast<TbrlSelector*>(c) || dynamic_cast<TbrlDBEditDate*>(c) || dynamic_cast<TbrlDBEditNombre*>(c) ||
           dynamic_cast<TbrlDBComboBox*>(c) || dynamic_cast<TbrlDBEditCalc*>(c);
}
std::string Mayusculas(const std::string& s) { return QString::fromStdString(s).toUpper().toStdString(); }
}  // namespace

void TbrlDBGridDetalle::SetControlColumna(const std::string& Campo, QWidget* Control) {
    const std::string clave = Mayusculas(Campo);
    if (!Control) {
        FControles.erase(clave);
        return;
    }
    if (!EsControlDeCelda(Control))
        throw TbrlException("Error en TbrlDBGridDetalle: el control de la columna '" + Campo +
                                "' no puede editar celdas.",
                            0, "TbrlDBGridDetalle");
    Control->hide();
    Control->setParent(viewport());
    FControles[clave] = Control;
}

QWidget* TbrlDBGridDetalle::ControlColumna(int Columna) const {
    const auto i = FControles.find(Mayusculas(CampoColumna(Columna)));
    return i == FControles.end() ? nullptr : i->second.data();
}

bool TbrlDBGridDetalle::EsControl(const QWidget* w) const {
    if (!w) return false;
    for (const auto& [campo, c] : FControles)
        if (c == w) return true;
    return false;
}

QWidget* TbrlDBGridDetalle::ControlCelda() const {
    const QModelIndex i = currentIndex();
    if (!i.isValid() || !FModel || FNoEditable || !(FModel->flags(i) & Qt::ItemIsEditable)) return nullptr;
    return ControlColumna(i.column());
}

bool TbrlDBGridDetalle::AbreControl(QWidget* Control, int Fila, int Columna) {
    if (!FDataSet || !FDataSet->Active() || FDataSet->IsEmpty()) return false;
    if (FDataSet->RecNo() != Fila + 1) {
        if (FDataSet->State() != db::DatasetState::Browse) return false;  // never ends a pending row
        FDataSet->First();
        FDataSet->MoveBy(Fila);
    }
    // The control writes while the dataset edits; an untouched edit is cancelled on closing.
    FEditaPorControl = false;
    FValoresAlAbrir.clear();
    if (FDataSet->State() == db::DatasetState::Browse) {
        try {
            for (std::size_t i = 0; i < FDataSet->FieldCount(); ++i) FValoresAlAbrir.push_back(FDataSet->Fields(i).AsVariant());
            FDataSet->Edit();
            FEditaPorControl = true;
        } catch (const std::exception& e) {
            MensajeError(this, std::string("No se puede modificar el renglón: ") + e.what());
            return false;
        }
    }
    if (!EnlazaControl(Control, FDataSet, CampoColumna(Columna))) return false;
    // Typing replaces the whole text, as in the text editor.
    if (auto* l = qobject_cast<QLineEdit*>(Control)) l->selectAll();
    else if (auto* c = qobject_cast<QComboBox*>(Control); c && c->lineEdit()) c->lineEdit()->selectAll();
    else if (auto* d = qobject_cast<QAbstractSpinBox*>(Control)) d->selectAll();
    return true;
}

bool TbrlDBGridDetalle::SinCambios() const {
    if (!FDataSet->Modified()) return true;
    if (FValoresAlAbrir.size() != FDataSet->FieldCount()) return false;
    for (std::size_t i = 0; i < FValoresAlAbrir.size(); ++i)
        if (!(FDataSet->Fields(i).AsVariant() == FValoresAlAbrir[i])) return false;
    return true;
}

void TbrlDBGridDetalle::EscribeControl(QWidget* Control) {
    // The edits write their text on leaving; a refused text shows the field again.
    if (auto* e = dynamic_cast<TbrlDBEdit*>(Control)) {
        try {
            if (e->DataLink().Editando()) e->DataLink().Modified = true;
            e->ActualizaCampo();
        } catch (const std::exception& x) {
            FFalloEscritura = true;
            e->Reset();
            MensajeError(this, std::string("El valor no es válido: ") + x.what());
        }
    }
    viewport()->update();
}

void TbrlDBGridDetalle::CierraControl(QWidget* Control) {
    Control->hide();
    if (auto* c = dynamic_cast<TbrlControlStd*>(Control); c && c->Link()) c->Link()->DataSet = nullptr;
    // An edit the control began and left with the record's values as they were ends here.
    if (FEditaPorControl && FDataSet && FDataSet->Active() && FDataSet->State() == db::DatasetState::Edit &&
        SinCambios())
        FDataSet->Cancel();
    FEditaPorControl = false;
    FValoresAlAbrir.clear();
    viewport()->update();
}

void TbrlDBGridDetalle::AgregaAlFinal() {
    if (!FDataSet || !FDataSet->Active() || !PermiteInsertar || FNoEditable) return;
    if (!ConcluyePendiente()) return;
    FDataSet->Append();
    AjustaModelo(FDataSet->RecNo() - 1);
    SincronizaVista();
}

void TbrlDBGridDetalle::Inicializa() {
    if (!PopupMenuEsp) SetPopupMenu(this, FPopupMenuStd);
}

void TbrlDBGridDetalle::PreparaMenu() {
    const bool activo = FDataSet && FDataSet->Active();
    FMenuItemInsertar->setEnabled(hasFocus() && PermiteInsertar && !FNoEditable && activo);
    FMenuItemEliminar->setEnabled(hasFocus() && PermiteEliminar && activo && !FDataSet->IsEmpty() && !FNoEditable);
}

void TbrlDBGridDetalle::contextMenuEvent(QContextMenuEvent* e) {
    if (!Navegando()) return TbrlCustomDBGrid::contextMenuEvent(e);
    QMenu* m = PopupMenuDe(this);
    if (!m) return;
    if (m == FPopupMenuStd) PreparaMenu();
    m->popup(e->globalPos());
    SimulaTecla(Qt::Key_Down, Qt::NoModifier, false, m);
}

void TbrlDBGridDetalle::DefVars() {
    bDefVars = true;
    bCampoSalida = !CampoSalida.empty();
    bSoloEdit = !PermiteInsertar && !PermiteEliminar;
    AColSalida = 0;
    AUltimaCol = -1;
    if (!bCampoSalida || !FModel) return;
    for (int c = 0; c < FModel->columnCount(); ++c) {
        const QString f = QString::fromStdString(CampoColumna(c));
        if (f.compare(QString::fromStdString(CampoSalida), Qt::CaseInsensitive) == 0) AColSalida = c;
        if (f.compare(QString::fromStdString(UltimoCampo), Qt::CaseInsensitive) == 0) AUltimaCol = c;
    }
}

bool TbrlDBGridDetalle::CeldaSalidaVacia() const {
    if (!FDataSet || !FDataSet->Active()) return false;
    const std::string campo = bCampoSalida ? CampoSalida : CampoColumna(AColSalida);
    db::Field* f = FDataSet->FindField(campo);
    return f && QString::fromStdString(f->AsString()).trimmed().isEmpty();
}

bool TbrlDBGridDetalle::RenglonNuevoVacio() const {
    return FDataSet && FDataSet->State() == db::DatasetState::Insert && CeldaSalidaVacia();
}

void TbrlDBGridDetalle::Cancela() {
    if (FDataSet && FDataSet->Active()) FDataSet->Cancel();
    Recarga();
}

void TbrlDBGridDetalle::Sale(bool Adelante) { QWidget::focusNextPrevChild(Adelante); }

// Tab goes through the grid's own key rules instead of the view's cell moves.
bool TbrlDBGridDetalle::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Insert) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Insert ||
            ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
             !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))) {
            keyPressEvent(k);
            return true;
        }
    }
    return TbrlCustomDBGrid::event(e);
}

void TbrlDBGridDetalle::keyPressEvent(QKeyEvent* e) {
    ui::Protege(this, [&] {
        if (!bDefVars) DefVars();
        if (FDataSet && FDataSet->Active() && FModel && FModel->rowCount() != FDataSet->RecordCount()) {
            AjustaModelo(FDataSet->RecNo() - 1);  // records the dataset added or took meanwhile
            SincronizaVista();
        }
        const bool shift = e->modifiers() & Qt::ShiftModifier;
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        const int key = e->key();
        const bool activo = FDataSet && FDataSet->Active();
        const bool vacio = activo && FDataSet->IsEmpty();
        const int col = currentIndex().isValid() ? currentIndex().column() : 0;
        const int row = currentIndex().isValid() ? currentIndex().row() : 0;
        const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        const bool atras = shift || key == Qt::Key_Backtab;
        if ((tab || enter) && activo) {
            if (vacio && Navegando() && (!bCampoSalida || col == AColSalida)) return Sale(!atras);
            if (RenglonNuevoVacio() && (!bCampoSalida || col >= AColSalida)) {
                Cancela();
                if (tab && atras) return;
                return Sale(!atras);
            }
            if (tab && Navegando() && atras && col == 0 && row == 0) return Sale(false);
            const int ultimo = AUltimaCol >= 0 ? AUltimaCol : (FModel ? FModel->columnCount() - 1 : 0);
            if (bSoloEdit && !atras && FDataSet->RecNo() == FDataSet->RecordCount() && col == ultimo) return Sale(true);
            if (bSoloEdit && atras && FDataSet->RecNo() == 1 && col == AColSalida) return Sale(false);
            if (FModel) {  // move between cells; Enter works as Tab
                int c = col + (atras ? -1 : 1), r = row;
                if (c >= FModel->columnCount()) c = 0, ++r;
                if (c < 0) c = FModel->columnCount() - 1, --r;
                if (r >= FModel->rowCount() && !bSoloEdit) {
                    AgregaAlFinal();
                    if (FDataSet->State() == db::DatasetState::Insert) setCurrentIndex(FModel->index(FDataSet->RecNo() - 1, 0));
                    return;
                }
                if (r >= 0 && r < FModel->rowCount()) setCurrentIndex(FModel->index(r, c));
                return;
            }
        }
        if (key == Qt::Key_Escape) {
            if (activo && FDataSet->State() != db::DatasetState::Browse) Cancela();
            return;
        }
        const bool alt = e->modifiers() & Qt::AltModifier;
        const bool f4 = key == Qt::Key_F4 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (((key == Qt::Key_Up || key == Qt::Key_Down) && alt) || f4) {
            // The cell's in-place control, shown, takes the key (it opens its list).
            if (QWidget* c = ControlCelda()) {
                if (!c->isVisible()) edit(currentIndex());
                if (c->isVisible()) {
                    c->setFocus();
                    QKeyEvent k(QEvent::KeyPress, key, f4 ? Qt::NoModifier : Qt::AltModifier);
                    QApplication::sendEvent(c, &k);
                }
            }
            return;
        }
        const bool insertando = activo && FDataSet->State() == db::DatasetState::Insert;
        if ((key == Qt::Key_PageUp || key == Qt::Key_PageDown || (ctrl && (key == Qt::Key_Home || key == Qt::Key_End))) &&
            insertando)
            Cancela();
        if (key == Qt::Key_Up && !(e->modifiers() & Qt::AltModifier) && activo) {
            if ((insertando && FDataSet->RecordCount() <= 1) || (Navegando() && (vacio || FDataSet->RecNo() <= 1))) {
                Cancela();
                return Sale(false);
            }
        }
        if (key == Qt::Key_Down && !(e->modifiers() & Qt::AltModifier) && activo) {
            if (RenglonNuevoVacio()) {
                Cancela();
                return Sale(!shift);
            }
            if (bSoloEdit && FDataSet->RecNo() == FDataSet->RecordCount()) return Sale(true);
            if (FDataSet->RecNo() >= FDataSet->RecordCount()) return AgregaAlFinal();  // past the last row
        }
        if (key == Qt::Key_F6 && activo) {
            if (RenglonNuevoVacio()) Cancela();
            return Sale(!shift);
        }
        if (key == Qt::Key_Insert) {
            if (ctrl && Navegando() && PermiteInsertar && !FNoEditable) AgregaAlFinal();
            return;
        }
        if (key == Qt::Key_Delete && ctrl && PermiteEliminar && (vacio || FNoEditable)) return;
        if (key == Qt::Key_Menu && Navegando()) return;
        TbrlCustomDBGrid::keyPressEvent(e);
    });
}

}  // namespace brl
