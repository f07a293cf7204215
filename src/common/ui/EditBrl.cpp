#include "common/ui/EditBrl.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include "common/UtilBrl.h"
#include "common/ui/KeyFuncs.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

void TbrlTipoEdit::SetteNumLongitud(int Value) {
    FNumLongitud = std::clamp(Value, 1, 18);
    if (FNumLongitud + FNumEscala > 18) FNumEscala = 18 - FNumLongitud;
    if (FNumEscalaMin > FNumEscala) FNumEscalaMin = FNumEscala;
}

void TbrlTipoEdit::SetteNumEscala(int Value) {
    FNumEscala = std::min(std::clamp(Value, 0, 8), 18 - FNumLongitud);
    if (FNumEscalaMin > FNumEscala) FNumEscalaMin = FNumEscala;
}

void TbrlTipoEdit::SetteNumEscalaMin(int Value) { FNumEscalaMin = Value < 0 ? 0 : std::min(Value, FNumEscala); }

void TbrlTipoEdit::SetteNumValue(long double Value) {
    FteNumValue = (!teAceptaNegativos && Value < 0) ? -Value : Value;
}

bool TodoSeleccionado(const QLineEdit& e) {
    return !e.text().isEmpty() && e.selectionStart() == 0 && e.selectedText().size() == e.text().size();
}

TbrlEdit::TbrlEdit(QWidget* parent) : QLineEdit(parent) { PopupMenuCtx = false; }

long double TbrlEdit::ConvierteTexto(const std::string& Texto, bool* Ok) const {
    const QString t = QString::fromStdString(Texto).trimmed();
    bool ok = false;
    long double v = 0;
    if (FTipoEdit.teNumEscala() > 0) {
        v = t.toDouble(&ok);
    } else {
        v = static_cast<long double>(t.toLongLong(&ok));
    }
    if (!ok || !std::isfinite(static_cast<double>(v))) v = 0;
    if (Ok) *Ok = ok;
    return v;
}

void TbrlEdit::Muestra(bool Enfocado) {
    if (FTipoEdit.teTipo != teNumerico) return;
    const long double v = FTipoEdit.teNumValue();
    if (v == 0 && !FTipoEdit.tePresentaCero) {
        setText(QString());
        return;
    }
    const bool comas = !Enfocado && FTipoEdit.teNumComas;
    const std::string formato = (FTipoEdit.teNumEscala() == 0 && FTipoEdit.teIntJustCeros) ? "J" : "N";
    setText(QString::fromStdString(FormateaNumero(comas, FTipoEdit.teNumLongitud() + FTipoEdit.teNumEscala(),
                                                  FTipoEdit.teNumEscala(), v, FTipoEdit.teNumEscalaMin(), formato)));
}

void TbrlEdit::SetValue(long double Valor) {
    FTipoEdit.SetteNumValue(Valor);
    Muestra(hasFocus());
}

void TbrlEdit::AplicaTipo() {
    setAlignment(FTipoEdit.teLeftAlignment ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    if (FTipoEdit.teTipo == teNumerico) {
        FTipoEdit.SetteNumValue(ConvierteTexto(text().toStdString()));
        Muestra(hasFocus());
    }
}

void TbrlEdit::SetNoEditable(bool Value) {
    FNoEditable = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    setReadOnly(Value);
    AplicaAspecto(Value);
}

void TbrlEdit::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) SigueHabilitado();
}

void TbrlEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    Muestra(true);
}

void TbrlEdit::focusOutEvent(QFocusEvent* e) {
    ui::Protege(this, [&] {
        if (FTipoEdit.teTipo == teNumerico) {
            FTipoEdit.SetteNumValue(ConvierteTexto(text().toStdString()));
            Muestra(false);
        }
        QLineEdit::focusOutEvent(e);
    });
}

bool TbrlEdit::AceptaCaracter(QChar c) const {
    if (FTipoEdit.teTipo != teNumerico) return true;
    const bool todo = TodoSeleccionado(*this);
    if (c.isDigit() && c.unicode() < 128) return true;
    if (c == '.' && FTipoEdit.teNumEscala() > 0) return todo || !text().contains('.');
    if (c == '-') {
        if (!FTipoEdit.teAceptaNegativos) return false;
        return todo || (!text().contains('-') && cursorPosition() == 0);
    }
    return false;
}

void TbrlEdit::keyPressEvent(QKeyEvent* e) {
    ui::Protege(this, [&] {
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        EsCtrlEdicion = ctrl && (e->key() == Qt::Key_C || e->key() == Qt::Key_V || e->key() == Qt::Key_X ||
                                 e->key() == Qt::Key_Z);
        if (e->matches(QKeySequence::Paste)) return Pegar();
        if (e->matches(QKeySequence::Cut)) return Cortar();
        if (e->matches(QKeySequence::Undo)) return Deshacer();
        if (EsCtrlEdicion || e->key() == Qt::Key_Backspace || e->text().isEmpty() || !e->text().at(0).isPrint())
            return QLineEdit::keyPressEvent(e);
        const QChar c = e->text().at(0);
        if (FTipoEdit.teTipo == teNumerico) {
            if (!AceptaCaracter(c)) return BeepBrl();
        } else if (FTipoEdit.teNombre && c >= 'a' && c <= 'z' && cursorPosition() == 0) {
            QKeyEvent m(e->type(), e->key(), e->modifiers(), QString(c.toUpper()));
            return QLineEdit::keyPressEvent(&m);
        }
        QLineEdit::keyPressEvent(e);
    });
}

void TbrlEdit::Pegar() {
    if (isReadOnly()) return;
    const QString antes = text();
    paste();
    if (FTipoEdit.teTipo == teNumerico) {
        bool ok = false;
        ConvierteTexto(text().toStdString(), &ok);
        if (!ok) {
            setText(antes);  // setText also clears the undo history
        }
    }
}

void TbrlEdit::Cortar() {
    if (!isReadOnly()) cut();
}

void TbrlEdit::Deshacer() {
    if (!isReadOnly()) undo();
}

}  // namespace brl
