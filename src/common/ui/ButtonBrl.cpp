#include "common/ui/ButtonBrl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace brl {

TbrlButton::TbrlButton(const QString& texto, QWidget* parent) : QPushButton(texto, parent) {
    PopupMenuCtx = true;
    resize(75, 22);
}

TbrlCheckBox::TbrlCheckBox(const QString& texto, QWidget* parent) : QCheckBox(texto, parent) { PopupMenuCtx = true; }
void TbrlCheckBox::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setAttribute(Qt::WA_TransparentForMouseEvents, Value);
    setFocusPolicy(Value ? Qt::NoFocus : Qt::StrongFocus);
}

TbrlRadioButton::TbrlRadioButton(const QString& texto, QWidget* parent) : QRadioButton(texto, parent) {
    PopupMenuCtx = true;
}
void TbrlRadioButton::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setAttribute(Qt::WA_TransparentForMouseEvents, Value);
    setFocusPolicy(Value ? Qt::NoFocus : Qt::StrongFocus);
}

TbrlLabel::TbrlLabel(const QString& texto, QWidget* parent) : QLabel(texto, parent) { PopupMenuCtx = true; }

TbrlEnterAsTab::TbrlEnterAsTab(QWidget* form) : QWidget(form), FForm(form) {
    setEnabled(false);
    hide();
    qApp->installEventFilter(this);
}

bool TbrlEnterAsTab::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress || !EnterAsTab) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->window() != FForm || w != QApplication::focusWidget()) return false;
    if (qobject_cast<QAbstractButton*>(w)) return false;
    // A multi-line edit that takes Enter itself keeps it.
    if (w->inherits("QPlainTextEdit") || w->inherits("QTextEdit")) return false;
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(w, &tab);
    return true;
}

}  // namespace brl
