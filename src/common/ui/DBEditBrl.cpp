#include "common/ui/DBEditBrl.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>

#include "common/ui/EditBrl.h"
#include "common/ui/KeyFuncs.h"
#include "platform/db/Query.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {
bool EsImprimible(const QKeyEvent* e) {
    return !e->text().isEmpty() && e->text().at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier);
}

void Escribe(TbrlFieldLink& l, const QString& t) {
    db::Field* f = l.Campo();
    if (!f || !l.Editando()) return;
    l.Escribe(t.toStdString());
    l.Modified = false;
}
}  // namespace

TbrlDBEdit::TbrlDBEdit(QWidget* parent) : QLineEdit(parent) { PopupMenuCtx = false; }

void TbrlDBEdit::SetDataField(db::Query* DataSet, const std::string& Campo) {
    FLink.DataSet = DataSet;
    FLink.DataField = Campo;
    Reset();
}

void TbrlDBEdit::Reset() {
    setText(QString::fromStdString(FLink.Texto()));
    setCursorPosition(0);
    FLink.Modified = false;
}

void TbrlDBEdit::ActualizaCampo() {
    if (FLink.Modified) Escribe(FLink, text());
}

bool TbrlDBEdit::CampoEntero() const {
    db::Field* f = FLink.Campo();
    if (!f) return false;
    const auto t = f->GetDataType();
    return t == db::DataType::Smallint || t == db::DataType::Integer || t == db::DataType::Largeint;
}

bool TbrlDBEdit::CampoNumerico() const {
    db::Field* f = FLink.Campo();
    if (!f) return false;
    const auto t = f->GetDataType();
    return CampoEntero() || t == db::DataType::Float || t == db::DataType::Bcd;
}

void TbrlDBEdit::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    setReadOnly(Value);
    AplicaAspecto(Value);
}

void TbrlDBEdit::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) SigueHabilitado();
}

bool TbrlDBEdit::AceptaCaracter(QChar c) const {
    if (CampoNumerico()) {
        const bool todo = TodoSeleccionado(*this);
        if (c == '+' || c == 'E' || c == 'e') return false;
        if (c == '-') {
            if (!AceptaNegativos) return false;
            if (!todo && (text().contains('-') || cursorPosition() != 0)) return false;
        }
        if (c == '.' && !todo && text().contains('.')) return false;
    }
    return true;
}

void TbrlDBEdit::keyPressEvent(QKeyEvent* e) {
    ui::Protege(this, [&] {
        if (e->matches(QKeySequence::Paste)) return Pegar();
        if (e->matches(QKeySequence::Cut)) return Cortar();
        if (e->matches(QKeySequence::Undo)) return Deshacer();
        const bool imprimible = EsImprimible(e);
        if (isReadOnly() && (imprimible || e->key() == Qt::Key_Backspace)) return BeepBrl();
        if (imprimible) {
            const QChar c = e->text().at(0);
            if (!AceptaCaracter(c)) return BeepBrl();
            if (TipoNombre && c >= 'a' && c <= 'z' && cursorPosition() == 0) {
                QKeyEvent m(e->type(), e->key(), e->modifiers(), QString(c.toUpper()));
                QLineEdit::keyPressEvent(&m);
            } else {
                QLineEdit::keyPressEvent(e);
            }
        } else {
            QLineEdit::keyPressEvent(e);
        }
        if (imprimible || e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) TrasEdicion();
    });
}

// After a change: a bound edit marks its field modified while editing, else shows it again.
void TbrlDBEdit::TrasEdicion() {
    if (!FLink.Bounded()) return;
    if (FLink.Editando())
        FLink.Modified = true;
    else
        Reset();
}

void TbrlDBEdit::focusOutEvent(QFocusEvent* e) {
    if (FLink.Editando()) {
        FLink.Modified = true;
        ui::Protege(this, [&] { ActualizaCampo(); });  // a refused text: its message, the field unchanged
    }
    QLineEdit::focusOutEvent(e);
}

void TbrlDBEdit::Cortar() {
    if (FNoEditable || isReadOnly()) return;
    cut();
    TrasEdicion();
}

void TbrlDBEdit::Deshacer() {
    if (FNoEditable || isReadOnly()) return;
    undo();
    TrasEdicion();
}

void TbrlDBEdit::Pegar() {
    if (FNoEditable || isReadOnly()) return;
    const QString antes = text();
    const int pos = cursorPosition();
    paste();
    if (!FLink.Bounded()) return;
    if (!FLink.Editando()) return Reset();
    bool ok = true;
    if (CampoEntero())
        text().trimmed().toLongLong(&ok);
    else if (CampoNumerico())
        text().trimmed().toDouble(&ok);
    if (!ok) {
        setText(antes);  // drops the undo history too
        setCursorPosition(pos);
        return;
    }
    FLink.Modified = true;
}

// Multi-line

TbrlDBMultiEdit::TbrlDBMultiEdit(QWidget* parent) : QPlainTextEdit(parent) {
    PopupMenuCtx = false;
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setFixedHeight(84);
    SetEsVariable(true);
}

void TbrlDBMultiEdit::SetEsVariable(bool Value) {
    FEsVariable = Value;
    setVerticalScrollBarPolicy(Value ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

int TbrlDBMultiEdit::LineCount() const {
    int n = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        n += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    return n;
}

void TbrlDBMultiEdit::SetDataField(db::Query* DataSet, const std::string& Campo) {
    FLink.DataSet = DataSet;
    FLink.DataField = Campo;
    Reset();
}

void TbrlDBMultiEdit::Reset() {
    setPlainText(QString::fromStdString(FLink.Texto()));
    moveCursor(QTextCursor::Start);
    FLink.Modified = false;
}

void TbrlDBMultiEdit::ActualizaCampo() {
    if (FLink.Modified) Escribe(FLink, toPlainText());
}

void TbrlDBMultiEdit::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    setReadOnly(Value);
    AplicaAspecto(Value);
}

void TbrlDBMultiEdit::changeEvent(QEvent* e) {
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) SigueHabilitado();
}

void TbrlDBMultiEdit::keyPressEvent(QKeyEvent* e) {
    ui::Protege(this, [&] {
        if (e->matches(QKeySequence::Paste)) return Pegar();
        if (e->matches(QKeySequence::Cut)) return Cortar();
        if (e->matches(QKeySequence::Undo)) return Deshacer();
        const bool enter = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ControlModifier);
        if (enter) {
            const QTextCursor c = textCursor();
            const bool todo = !toPlainText().isEmpty() && c.selectedText().size() == toPlainText().size();
            if (todo || (!FEsVariable && LineCount() >= MaxLineas)) {
                focusNextChild();
                return;
            }
        }
        const bool imprimible = EsImprimible(e) || enter;
        if (isReadOnly() && (imprimible || e->key() == Qt::Key_Backspace)) return BeepBrl();
        QPlainTextEdit::keyPressEvent(e);
        if (!imprimible) return;
        if (!FEsVariable && MaxLineas > 0) {
            document()->adjustSize();
            if (LineCount() > MaxLineas) {
                QKeyEvent bs(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
                QPlainTextEdit::keyPressEvent(&bs);
            }
        }
        if (FLink.Bounded()) {
            if (FLink.Editando())
                FLink.Modified = true;
            else
                Reset();
        }
    });
}

void TbrlDBMultiEdit::focusOutEvent(QFocusEvent* e) {
    if (FLink.Editando()) {
        FLink.Modified = true;
        ui::Protege(this, [&] { ActualizaCampo(); });  // a refused text: its message, the field unchanged
    }
    QPlainTextEdit::focusOutEvent(e);
}

void TbrlDBMultiEdit::Cortar() {
    if (!FNoEditable && !isReadOnly()) cut();
}
void TbrlDBMultiEdit::Pegar() {
    if (!FNoEditable && !isReadOnly()) paste();
}
void TbrlDBMultiEdit::Deshacer() {
    if (!FNoEditable && !isReadOnly()) undo();
}

}  // namespace brl
