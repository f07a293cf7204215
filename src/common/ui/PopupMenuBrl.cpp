#include "common/ui/PopupMenuBrl.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "common/ui/CalculadoraFrm.h"
#include "common/ui/ControlBrl.h"
#include "common/ui/DBEditCalc.h"
#include "common/ui/ImgLstBrl.h"
#include "common/ui/KeyFuncs.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {
constexpr const char* kPropMenu = "brlPopupMenu";
constexpr const char* kPropConectado = "brlPopupConectado";

TbrlEdtImgLst16* CreaImagenes() {
    try {
        return new TbrlEdtImgLst16();
    } catch (...) {
        return nullptr;
    }
}

QAction* Item(QMenu* m, const char* caption, TbrlEdtImgLst16* imgs, int imagen, int help) {
    QAction* a = m->addAction(QString::fromUtf8(caption));
    if (imgs && imagen >= 0) a->setIcon(imgs->Icon(imagen));
    a->setProperty("HelpContext", help);
    return a;
}

bool EsSoloLectura(QWidget* w) {
    if (auto* c = dynamic_cast<TbrlControlStd*>(w); c && c->NoEditable()) return true;
    if (auto* le = qobject_cast<QLineEdit*>(w)) return le->isReadOnly();
    if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) return pe->isReadOnly();
    return false;
}

void EnviaSupr(QWidget* w) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
}  // namespace

TbrlEditPopupMenu::TbrlEditPopupMenu(QWidget* owner) : QMenu(owner), FImageList(CreaImagenes()) {
    FmiDeshacer = Item(this, "&Deshacer", FImageList, 0, 1107);
    FmiSep1 = addSeparator();
    FmiCortar = Item(this, "Cor&tar", FImageList, 1, 1108);
    FmiCopiar = Item(this, "&Copiar", FImageList, 2, 1109);
    FmiPegar = Item(this, "&Pegar", FImageList, 3, 1110);
    FmiSep2 = addSeparator();
    FmiBorrar = Item(this, "Borr&ar", FImageList, 4, 1111);
    FmiSelTodo = Item(this, "&Seleccionar todo", FImageList, -1, 1112);
    FmiSep3 = addSeparator();
    FmiCalc = Item(this, "Ca&lculadora", FImageList, 5, 1380);
    FmiQueEsEsto = Item(this, "¿&Qué es esto?", FImageList, 6, 1384);

    ui::Conecta(FmiDeshacer, &QAction::triggered, this, [this] {
        if (auto* c = dynamic_cast<TbrlControlStd*>(FEditControl.data())) return c->Deshacer();
        if (auto* le = qobject_cast<QLineEdit*>(FEditControl)) le->undo();
        if (auto* pe = qobject_cast<QPlainTextEdit*>(FEditControl)) pe->undo();
    });
    ui::Conecta(FmiCortar, &QAction::triggered, this, [this] {
        if (auto* c = dynamic_cast<TbrlControlStd*>(FEditControl.data())) return c->Cortar();
        if (auto* le = qobject_cast<QLineEdit*>(FEditControl)) le->cut();
        if (auto* pe = qobject_cast<QPlainTextEdit*>(FEditControl)) pe->cut();
    });
    ui::Conecta(FmiCopiar, &QAction::triggered, this, [this] {
        if (auto* le = qobject_cast<QLineEdit*>(FEditControl)) le->copy();
        if (auto* pe = qobject_cast<QPlainTextEdit*>(FEditControl)) pe->copy();
    });
    ui::Conecta(FmiPegar, &QAction::triggered, this, [this] {
        if (auto* c = dynamic_cast<TbrlControlStd*>(FEditControl.data())) return c->Pegar();
        if (auto* le = qobject_cast<QLineEdit*>(FEditControl)) le->paste();
        if (auto* pe = qobject_cast<QPlainTextEdit*>(FEditControl)) pe->paste();
    });
    ui::Conecta(FmiBorrar, &QAction::triggered, this, [this] { Borrar(); });
    ui::Conecta(FmiSelTodo, &QAction::triggered, this, [this] { SeleccionarTodo(FEditControl); });
    ui::Conecta(FmiCalc, &QAction::triggered, this, [this] {
        if (auto* calc = dynamic_cast<TbrlDBEditCalc*>(FEditControl.data()))
            calc->AbreCalculadora(0);
        else
            AbreCalculadoraWindows();
    });
    ui::Conecta(FmiQueEsEsto, &QAction::triggered, this, [this] { MuestraAyudaControl(FEditControl); });

    // Ctrl+S selects all the text of the active edit.
    FactnSelTodo = new QAction(owner);
    FactnSelTodo->setShortcut(QKeySequence("Ctrl+S"));
    FactnSelTodo->setShortcutContext(Qt::WindowShortcut);
    owner->addAction(FactnSelTodo);
    ui::Conecta(FactnSelTodo, &QAction::triggered, this, [this] { SeleccionarTodo(QApplication::focusWidget()); });
}

TbrlEditPopupMenu::~TbrlEditPopupMenu() { delete FImageList; }

void TbrlEditPopupMenu::SeleccionarTodo(QWidget* Control) {
    if (auto* le = qobject_cast<QLineEdit*>(Control)) le->selectAll();
    if (auto* pe = qobject_cast<QPlainTextEdit*>(Control)) pe->selectAll();
}

void TbrlEditPopupMenu::Prepara(QWidget* Control) {
    FEditControl = Control;
    auto* le = qobject_cast<QLineEdit*>(Control);
    auto* pe = qobject_cast<QPlainTextEdit*>(Control);
    const bool hayTextoPortapapeles = !QApplication::clipboard()->text().isEmpty();
    if (le) {
        FmiDeshacer->setEnabled(le->isUndoAvailable());
        FmiCortar->setEnabled(le->hasSelectedText());
        FmiCopiar->setEnabled(le->hasSelectedText());
        FmiPegar->setEnabled(hayTextoPortapapeles);
        FmiBorrar->setEnabled(true);
        FmiSelTodo->setEnabled(!le->text().isEmpty());
    } else if (pe) {
        FmiDeshacer->setEnabled(pe->document()->isUndoAvailable());
        FmiCortar->setEnabled(pe->textCursor().hasSelection());
        FmiCopiar->setEnabled(pe->textCursor().hasSelection());
        FmiPegar->setEnabled(hayTextoPortapapeles);
        FmiBorrar->setEnabled(true);
        FmiSelTodo->setEnabled(!pe->toPlainText().isEmpty());
    } else {
        for (QAction* a : {FmiDeshacer, FmiCortar, FmiCopiar, FmiPegar, FmiBorrar, FmiSelTodo}) a->setEnabled(false);
    }
    FmiCalc->setEnabled(true);
    FmiQueEsEsto->setEnabled(true);
}

void TbrlEditPopupMenu::Abre(QWidget* Control, const QPoint& Pos) {
    Prepara(Control);
    popup(Pos);
    SimulaTecla(Qt::Key_Down, Qt::NoModifier, false, this);
}

void TbrlEditPopupMenu::Borrar() {
    QWidget* w = FEditControl;
    if (!w || EsSoloLectura(w)) return;
    auto* le = qobject_cast<QLineEdit*>(w);
    auto* pe = qobject_cast<QPlainTextEdit*>(w);
    int n = 0;
    if (le && le->hasSelectedText()) {
        n = static_cast<int>(le->selectedText().size());
        le->setCursorPosition(le->selectionStart());
    } else if (pe && pe->textCursor().hasSelection()) {
        QTextCursor c = pe->textCursor();
        n = c.selectionEnd() - c.selectionStart();
        c.setPosition(c.selectionStart());
        pe->setTextCursor(c);
    }
    if (n == 0) return EnviaSupr(w);
    TbrlFieldLink* link = nullptr;
    if (auto* c = dynamic_cast<TbrlControlStd*>(w)) link = c->Link();
    for (int i = 0; i < n; ++i) {
        EnviaSupr(w);
        if (link && link->Activo() && !link->Editando()) break;
    }
}

TbrlQueEsEstoPopupMenu::TbrlQueEsEstoPopupMenu(QWidget* owner) : QMenu(owner), FImageList(CreaImagenes()) {
    FmiQueEsEsto = Item(this, "¿&Qué es esto?", FImageList, 6, 1384);
    ui::Conecta(FmiQueEsEsto, &QAction::triggered, this, [this] { MuestraAyudaControl(FEditControl); });
}

TbrlQueEsEstoPopupMenu::~TbrlQueEsEstoPopupMenu() { delete FImageList; }

void TbrlQueEsEstoPopupMenu::Abre(QWidget* Control, const QPoint& Pos) {
    FEditControl = Control;
    popup(Pos);
    SimulaTecla(Qt::Key_Down, Qt::NoModifier, false, this);
}

QMenu* PopupMenuDe(QWidget* Control) {
    return Control ? qobject_cast<QMenu*>(Control->property(kPropMenu).value<QObject*>()) : nullptr;
}

void SetPopupMenu(QWidget* Control, QMenu* Menu) {
    Control->setProperty(kPropMenu, QVariant::fromValue<QObject*>(Menu));
    Control->setContextMenuPolicy(Qt::CustomContextMenu);
    if (Control->property(kPropConectado).toBool()) return;
    Control->setProperty(kPropConectado, true);
    ui::Conecta(Control, &QWidget::customContextMenuRequested, Control, [Control](const QPoint& p) {
        QMenu* m = PopupMenuDe(Control);
        const QPoint g = Control->mapToGlobal(p);
        if (auto* e = dynamic_cast<TbrlEditPopupMenu*>(m))
            e->Abre(Control, g);
        else if (auto* q = dynamic_cast<TbrlQueEsEstoPopupMenu*>(m))
            q->Abre(Control, g);
        else if (m)
            m->popup(g);
    });
}

void AsignaPopupMenus(QWidget* Form) {
    TbrlEditPopupMenu* edit = nullptr;
    TbrlQueEsEstoPopupMenu* queEs = nullptr;
    for (QObject* o : Form->children()) {
        if (!edit) edit = dynamic_cast<TbrlEditPopupMenu*>(o);
        if (!queEs) queEs = dynamic_cast<TbrlQueEsEstoPopupMenu*>(o);
    }
    if (!edit) edit = new TbrlEditPopupMenu(Form);
    if (!queEs) queEs = new TbrlQueEsEstoPopupMenu(Form);
    for (QWidget* w : Form->findChildren<QWidget*>()) {
        auto* c = dynamic_cast<TbrlControlStd*>(w);
        if (!c || !c->PopupMenuStd) continue;
        SetPopupMenu(w, c->PopupMenuCtx ? static_cast<QMenu*>(queEs) : edit);
    }
}

void MuestraAyudaControl(QObject* Component) {
    if (auto* c = dynamic_cast<TbrlControlStd*>(Component)) MuestraAyudaContexto(c->HelpContext);
}

void MuestraAyudaForma(QWidget* Control) {
    if (Control && Control->isWindow()) MuestraAyudaContexto(Control->property("HelpContext").toInt());
}

}  // namespace brl
