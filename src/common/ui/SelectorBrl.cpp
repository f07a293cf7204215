#include "common/ui/SelectorBrl.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>

#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/ui/DataObjectBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/IBDataSetBrl.h"
#include "common/ui/ImgLstBrl.h"
#include "common/ui/KeyFuncs.h"
#include "common/ui/PopupMenuBrl.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

void RegresaFoco(QWidget* w) {
    QPointer<QWidget> p(w);
    QTimer::singleShot(0, w, [p] {
        if (p) p->setFocus(Qt::OtherFocusReason);
    });
}

namespace {
QAction* Item(QMenu* m, const char* caption, TbrlSelImgLst16* imgs, int imagen, int help) {
    QAction* a = m->addAction(QString::fromUtf8(caption));
    if (imgs && imagen >= 0) a->setIcon(imgs->Icon(imagen));
    a->setProperty("HelpContext", help);
    return a;
}
}  // namespace

TbrlSelector::TbrlSelector(QWidget* parent) : QComboBox(parent) {
    PopupMenuStd = false;
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    try {
        FImageList = new TbrlSelImgLst16();
    } catch (...) {
        FImageList = nullptr;
    }
    FPopupMenuStd = new QMenu(this);
    FMenuItemAbrir = Item(FPopupMenuStd, "&Abrir elemento", FImageList, 1, 1050);
    FPopupMenuStd->setDefaultAction(FMenuItemAbrir);
    FMenuItemNuevo = Item(FPopupMenuStd, "&Nuevo elemento", FImageList, 2, 1051);
    FMenuItemSep = FPopupMenuStd->addSeparator();
    FMenuItemMostrarOcultos = Item(FPopupMenuStd, "&Mostrar elementos ocultos", FImageList, -1, 100700);
    FMenuItemMostrarOcultos->setVisible(false);
    FMenuItemRefresh = Item(FPopupMenuStd, "A&ctualizar la lista", FImageList, 4, 1052);
    FMenuItemQueEsEsto = Item(FPopupMenuStd, "¿&Qué es esto?", FImageList, 0, 1384);
    FPopupMenuCtx = new QMenu(this);
    FMenuItemCtxMostrarOcultos = Item(FPopupMenuCtx, "&Mostrar elementos ocultos", FImageList, -1, 100700);
    FMenuItemCtxMostrarOcultos->setVisible(false);
    FMenuItemCtxRefresh = Item(FPopupMenuCtx, "A&ctualizar la lista", FImageList, 4, 1052);
    FMenuItemCtxQueEsEsto = Item(FPopupMenuCtx, "¿&Qué es esto?", FImageList, 0, 1384);
    FMenuActual = FPopupMenuStd;

    ui::Conecta(FMenuItemAbrir, &QAction::triggered, this, [this] {
        DatoExiste();
        AbrirObjeto(false);
    });
    ui::Conecta(FMenuItemNuevo, &QAction::triggered, this, [this] { AbrirObjeto(true); });
    for (QAction* a : {FMenuItemMostrarOcultos, FMenuItemCtxMostrarOcultos})
        ui::Conecta(a, &QAction::triggered, this, [this] { CambiaOcultos(); });
    for (QAction* a : {FMenuItemRefresh, FMenuItemCtxRefresh})
        ui::Conecta(a, &QAction::triggered, this, [this] { RefrescaLista(); });
    for (QAction* a : {FMenuItemQueEsEsto, FMenuItemCtxQueEsEsto})
        ui::Conecta(a, &QAction::triggered, this, [this] { MuestraAyudaControl(this); });
    ui::Conecta(this, &QComboBox::activated, this, [this](int i) {
        FValue = itemData(i).toString().toStdString();
        Escribe();
    });
}

TbrlSelector::~TbrlSelector() { delete FImageList; }

void TbrlSelector::SetDataField(db::Query* DataSet, const std::string& Campo) {
    FLink.DataSet = DataSet;
    FLink.DataField = Campo;
    Reset();
}

void TbrlSelector::ChecaCatalogo() const {
    if (!LookupTable) throw TbrlException("Error en Selector: LookupDataSet no asignado", 0, "TbrlSelector");
    if (!LookupTable->Active()) throw TbrlException("Error en Selector: LookupDataSet está incactivo", 0, "TbrlSelector");
}

bool TbrlSelector::TieneOculto() const { return LookupTable && LookupTable->Active() && LookupTable->FindField("OCULTO"); }

std::string TbrlSelector::CampoDisplay() const {
    if (Selected.empty()) return LookupField;
    const std::string& l = Selected.front();
    return l.substr(0, l.find('\t'));
}

void TbrlSelector::SetOcultarElementos(bool v) {
    FOcultarElementos = v;
    if (FImageList) {
        const QIcon i = v ? QIcon() : FImageList->Icon(5);
        FMenuItemMostrarOcultos->setIcon(i);
        FMenuItemCtxMostrarOcultos->setIcon(i);
    }
    FMenuItemMostrarOcultos->setCheckable(false);
    Recarga();
}

void TbrlSelector::CambiaOcultos() { SetOcultarElementos(!FOcultarElementos); }

void TbrlSelector::Recarga() {
    const QString texto = currentText();
    const QSignalBlocker b(this);
    clear();
    if (!LookupTable || !LookupTable->Active()) return;
    const bool filtra = FOcultarElementos && TieneOculto();
    const std::string disp = CampoDisplay();
    LookupTable->First();
    while (!LookupTable->Eof()) {
        if (!filtra || LookupTable->FieldByName("OCULTO").AsString() == "N")
            addItem(QString::fromStdString(LookupTable->FieldByName(disp).AsString()),
                    QString::fromStdString(LookupTable->FieldByName(LookupField).AsString()));
        LookupTable->Next();
    }
    setCurrentIndex(-1);
    setEditText(texto);
}

void TbrlSelector::Inicializa() {
    ChecaCatalogo();
    auto* ib = dynamic_cast<TbrlIBDataSet*>(LookupTable);
    if (ib && !ib->NombreElemento().empty()) {
        FMenuItemAbrir->setText(QString::fromStdString("&Abrir " + ib->NombreElemento()));
        FMenuItemNuevo->setText(QString::fromStdString(std::string("&Nuev") + ib->NatChar() + " " + ib->NombreElemento()));
    } else {
        FMenuItemAbrir->setText("&Abrir elemento");
        FMenuItemNuevo->setText("&Nuevo elemento");
    }
    FMenuActual = DataObject ? FPopupMenuStd : FPopupMenuCtx;
    Recarga();
    setEnabled(FEnabled);
    if (isEnabled() && Opcional) {
        ui::CursorEspera espera;
        if (LookupTable->IsEmpty()) setEnabled(false);
    }
    Reset();
}

void TbrlSelector::SetEnabledBrl(bool v) {
    FEnabled = v;
    setEnabled(v);
}

bool TbrlSelector::DatoExiste() {
    if (!LookupTable || !LookupTable->Active()) return false;
    ui::CursorEspera espera;
    const std::string texto = currentText().toStdString();
    if (!LookupTable->Locate(CampoDisplay(), db::Value(texto))) return false;
    FValue = LookupTable->FieldByName(LookupField).AsString();
    return true;
}

void TbrlSelector::SetValue(const std::string& v) {
    FValue = v;
    const int i = findData(QString::fromStdString(v));
    if (i >= 0) {
        setCurrentIndex(i);
        return;
    }
    // A hidden element: its text from the whole catalogue.
    if (LookupTable && LookupTable->Active() && !v.empty() && LookupTable->Locate(LookupField, db::Value(v)))
        setEditText(QString::fromStdString(LookupTable->FieldByName(CampoDisplay()).AsString()));
    else
        setEditText(QString());
}

void TbrlSelector::Reset() {
    if (FLink.Bounded()) SetValue(FLink.Valor());
}

void TbrlSelector::Escribe() {
    if (!FLink.Bounded()) return;
    if (!FLink.Edita()) return Reset();
    if (db::Field* f = FLink.Campo()) {
        if (FValue.empty())
            f->Clear();
        else
            f->SetAsString(FValue);
    }
}

void TbrlSelector::ChecaPorNulo() {
    if (currentText().isEmpty() && FLink.Editando())
        if (db::Field* f = FLink.Campo()) f->Clear();
}

void TbrlSelector::AbrirObjeto(bool EsNuevo) {
    if (!DataObject) {
        MensajeError(window(), "No esta asignado el objeto Brelanto (TbrlDataObject)");
        return;
    }
    ChecaCatalogo();
    DataObject->Abrir(window(), nullptr, LookupTable, EsNuevo, false);
}

void TbrlSelector::RefrescaLista() {
    if (!LookupTable || !LookupTable->Active()) return;
    const QString texto = currentText();
    const std::string valor = FValue;
    LookupTable->Close();
    LookupTable->Open();
    Recarga();
    if (!FLink.Bounded()) {
        SetValue(valor);
        setEditText(texto);
        lineEdit()->selectAll();
    } else {
        Reset();
    }
}

void TbrlSelector::PreparaMenu() {
    if (DataObject) {
        lineEdit()->selectAll();
        FMenuItemAbrir->setEnabled(PermiteAbrir && DatoExiste());
        FMenuItemNuevo->setEnabled(PermiteNuevo);
    } else {
        FMenuItemAbrir->setEnabled(false);
        FMenuItemNuevo->setEnabled(false);
    }
    const bool oculto = TieneOculto();
    FMenuItemMostrarOcultos->setVisible(oculto);
    FMenuItemCtxMostrarOcultos->setVisible(oculto);
    if (oculto && DataObject) {
        const std::string n = DataObject->NombreElemento(osMinuscula, ocPlural);
        const std::string fin = DataObject->Naturaleza() == onFemenino ? " ocultas" : " ocultos";
        FMenuItemMostrarOcultos->setText(QString::fromStdString("&Mostrar " + n + fin));
        FMenuItemCtxMostrarOcultos->setText(QString::fromStdString("&Mostrar " + n + fin));
    }
}

void TbrlSelector::contextMenuEvent(QContextMenuEvent* e) {
    if (view()->isVisible()) return;
    PreparaMenu();
    FMenuActual->popup(e->globalPos());
    SimulaTecla(Qt::Key_Down, Qt::NoModifier, false, FMenuActual);
}

void TbrlSelector::mouseDoubleClickEvent(QMouseEvent* e) {
    lineEdit()->selectAll();
    ui::Protege(this, [&] {
        if (DataObject && PermiteAbrir && DatoExiste()) AbrirObjeto(false);
    });
    QComboBox::mouseDoubleClickEvent(e);
}

void TbrlSelector::showPopup() {
    if (FNoEditable) return;
    if (ui::Protege(this, [&] { Recarga(); })) QComboBox::showPopup();
}

void TbrlSelector::keyPressEvent(QKeyEvent* e) {
    ui::Protege(this, [&] {
        const auto mods = e->modifiers() & ~Qt::KeypadModifier;
        const bool abierta = view()->isVisible();
        if (FNoEditable && !e->text().isEmpty() && e->text().at(0).isPrint()) return;
        if (abierta && ((e->key() == Qt::Key_F4 && mods == Qt::NoModifier) ||
                        ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && mods == Qt::AltModifier))) {
            const int i = view()->currentIndex().row();
            hidePopup();
            if (i >= 0) {
                setCurrentIndex(i);
                emit activated(i);
            }
            return;
        }
        if (!abierta) {
            if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && !(mods & Qt::AltModifier)) return;
            if (e->key() == Qt::Key_F4 && mods == Qt::NoModifier) return showPopup();
            if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && mods == Qt::AltModifier) return showPopup();
        }
        QComboBox::keyPressEvent(e);
    });
}

void TbrlSelector::focusOutEvent(QFocusEvent* e) {
    QComboBox::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason || view()->isVisible()) return;
    ui::Protege(this, [&] { Sale(); });
}

void TbrlSelector::Sale() {
    if (FLink.Bounded()) {
        if (currentText().isEmpty()) {
            FValue.clear();
            ChecaPorNulo();
        } else if (DatoExiste()) {
            if (FLink.Editando() || FLink.Valor() != FValue) Escribe();
        } else {
            Reset();  // a value not in the catalogue is refused
        }
        return;
    }
    if (DatoExiste()) return;
    const bool vacio = currentText().isEmpty();
    if (vacio) FValue.clear();
    if (DatoOpcional ? vacio : (vacio && FNoEditable)) return;
    RegresaFoco(this);
}

void TbrlSelector::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    lineEdit()->setReadOnly(Value);
    AplicaAspecto(Value);
}

void TbrlSelector::changeEvent(QEvent* e) {
    QComboBox::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) SigueHabilitado();
}

void TbrlSelector::resizeEvent(QResizeEvent* e) {
    QComboBox::resizeEvent(e);
    view()->setMinimumWidth(std::max(0, width() - 3));
}

// Date edit

namespace {
const QLocale kEspanol(QLocale::Spanish, QLocale::Mexico);
constexpr const char* kFormatoVista = "dd/MMM/yyyy";
constexpr const char* kFormatoEdicion = "dd/MM/yyyy";

QDate AQDate(TDateTime t) {
    int y, m, d;
    t.DecodeDate(y, m, d);
    return QDate(y, m, d);
}
}  // namespace

TbrlDBEditDate::TbrlDBEditDate(QWidget* parent) : QDateEdit(parent) {
    PopupMenuCtx = true;
    setLocale(kEspanol);
    setCalendarPopup(true);
    setDisplayFormat(kFormatoVista);
    setMinimumDate(QDate(100, 1, 1));
    calendarWidget()->installEventFilter(this);
    ui::Conecta(this, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (FCargando || !FLink.Bounded()) return;
        if (!FLink.Editando()) return Reset();
        Escribe(d);
    });
}

void TbrlDBEditDate::SetDataField(db::Query* DataSet, const std::string& Campo) {
    FLink.DataSet = DataSet;
    FLink.DataField = Campo;
    Reset();
}

void TbrlDBEditDate::Reset() {
    db::Field* f = FLink.Campo();
    FCargando = true;
    if (f && !f->IsNull())
        setDate(AQDate(f->AsDate()));
    else
        setDate(minimumDate());
    FCargando = false;
}

void TbrlDBEditDate::Escribe(const QDate& d) {
    if (db::Field* f = FLink.Campo()) f->SetAsDate(TDateTime::FromDate(d.year(), d.month(), d.day()));
}

QDate TbrlDBEditDate::FechaDestino(const QDate& Fecha, int Key) {
    switch (Key) {
        case Qt::Key_PageUp: return Fecha.addMonths(-1);
        case Qt::Key_PageDown: return Fecha.addMonths(1);
        case Qt::Key_Left: return Fecha.addDays(-1);
        case Qt::Key_Right: return Fecha.addDays(1);
        case Qt::Key_Up: return Fecha.addDays(-7);
        case Qt::Key_Down: return Fecha.addDays(7);
        default: return Fecha;
    }
}

bool TbrlDBEditDate::CalendarioAbierto() const { return calendarWidget()->isVisible(); }

int TbrlDBEditDate::AnioConEpoca(int Anio) {
    if (Anio < 0 || Anio > 99) return Anio;
    const int siglo = kEpoca / 100 * 100;
    return siglo + Anio < kEpoca ? siglo + 100 + Anio : siglo + Anio;
}

namespace {
// "d/m/yy" (one or two digits each): the date with the year of the epoch.
bool FechaDosDigitos(const QString& t, QDate& d) {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch m = re.match(t);
    if (!m.hasMatch()) return false;
    d = QDate(TbrlDBEditDate::AnioConEpoca(m.captured(3).toInt()), m.captured(2).toInt(), m.captured(1).toInt());
    return d.isValid();
}
}  // namespace

void TbrlDBEditDate::fixup(QString& input) const {
    QDate d;
    if (FechaDosDigitos(input, d)) input = locale().toString(d, displayFormat());
    else QDateEdit::fixup(input);
}

QValidator::State TbrlDBEditDate::validate(QString& input, int& pos) const {
    QDate d;
    if (FechaDosDigitos(input, d)) return QValidator::Intermediate;  // completed on leaving
    return QDateEdit::validate(input, pos);
}

void TbrlDBEditDate::AplicaEpoca() {
    QDate d;
    if (FechaDosDigitos(lineEdit()->text(), d) && d != date()) setDate(d);
}

void TbrlDBEditDate::AbreCalendario() {
    if (!calendarPopup() || CalendarioAbierto()) return;
    QCalendarWidget* c = calendarWidget();
    QWidget* popup = c->window();
    c->setSelectedDate(date());
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    c->setFocus();
}

QPoint TbrlDBEditDate::PosicionMenuCalendario() const {
    return calendarWidget()->rect().center() + QPoint(-35, -5);
}

void TbrlDBEditDate::MuestraMenuCalendario() {
    QCalendarWidget* c = calendarWidget();
    const QPoint p = PosicionMenuCalendario();
    QContextMenuEvent ev(QContextMenuEvent::Keyboard, p, c->mapToGlobal(p));
    QApplication::sendEvent(c, &ev);
}

void TbrlDBEditDate::contextMenuEvent(QContextMenuEvent* e) {
    if (CalendarioAbierto()) return;
    QDateEdit::contextMenuEvent(e);
}

bool TbrlDBEditDate::PermiteTecla(int Key) const {
    const QDate actual = CalendarioAbierto() ? calendarWidget()->selectedDate() : date();
    const QDate d = FechaDestino(actual, Key);
    if (minimumDate() > QDate(100, 1, 1) && d < minimumDate()) return false;
    if (maximumDate() < QDate(9999, 12, 31) && d > maximumDate()) return false;
    return true;
}

bool TbrlDBEditDate::PreparaEdicion() {
    if (FLink.Bounded() && !FLink.Editando()) return FLink.Edita();
    return true;
}

static bool EsNavegacion(int k) {
    return k == Qt::Key_PageUp || k == Qt::Key_PageDown || k == Qt::Key_Left || k == Qt::Key_Right ||
           k == Qt::Key_Up || k == Qt::Key_Down;
}

bool TbrlDBEditDate::eventFilter(QObject* o, QEvent* e) {
    if (o == calendarWidget() && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (EsNavegacion(k->key()) && (!PreparaEdicion() || !PermiteTecla(k->key()))) return true;
        if ((k->key() == Qt::Key_Menu && k->modifiers() == Qt::NoModifier) ||
            (k->key() == Qt::Key_F10 && k->modifiers() == Qt::ShiftModifier)) {
            MuestraMenuCalendario();
            e->accept();
            return true;
        }
        if (k->key() == Qt::Key_F4 && k->modifiers() == Qt::NoModifier) {
            const QDate d = calendarWidget()->selectedDate();
            calendarWidget()->window()->hide();
            if (PreparaEdicion()) setDate(d);
            return true;
        }
    }
    return QDateEdit::eventFilter(o, e);
}

void TbrlDBEditDate::keyPressEvent(QKeyEvent* e) {
    ui::Protege(this, [&] {
        if (FNoEditable && !e->text().isEmpty()) return;
        // Alt+Up and Alt+Down drop the calendar down, as F4 does.
        if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) &&
            (e->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier)
            return AbreCalendario();
        if (EsNavegacion(e->key())) {
            if (FNoEditable || !PreparaEdicion()) return;
        } else if (!e->text().isEmpty() && e->text().at(0).isPrint() && FLink.Bounded() && !FLink.Edita()) {
            return;
        }
        if (e->key() == Qt::Key_F4 && e->modifiers() == Qt::NoModifier) return AbreCalendario();
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) AplicaEpoca();
        if (e->key() == Qt::Key_Menu) {  // the whole text stays selected
            const bool todo = !lineEdit()->text().isEmpty() && lineEdit()->selectedText() == lineEdit()->text();
            QDateEdit::keyPressEvent(e);
            if (todo) lineEdit()->selectAll();
            return;
        }
        QDateEdit::keyPressEvent(e);
    });
}

void TbrlDBEditDate::focusInEvent(QFocusEvent* e) {
    FCargando = true;
    setDisplayFormat(kFormatoEdicion);
    FCargando = false;
    QDateEdit::focusInEvent(e);
}

void TbrlDBEditDate::focusOutEvent(QFocusEvent* e) {
    if (e->reason() != Qt::PopupFocusReason) AplicaEpoca();
    QDateEdit::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason) return;
    FCargando = true;
    setDisplayFormat(kFormatoVista);
    FCargando = false;
}

void TbrlDBEditDate::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    setReadOnly(Value);
    AplicaAspecto(Value);
}

void TbrlDBEditDate::changeEvent(QEvent* e) {
    QDateEdit::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) SigueHabilitado();
}

}  // namespace brl
