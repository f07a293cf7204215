#include "common/ui/DBComboBoxBrl.h"

#include <QAbstractItemView>
#include <QKeyEvent>

#include "platform/db/Query.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

TbrlDBComboBox::TbrlDBComboBox(QWidget* parent) : QComboBox(parent) {
    PopupMenuCtx = true;
    setEditable(false);
    ui::Conecta(this, &QComboBox::activated, this, [this](int i) { Elige(i); });
}

void TbrlDBComboBox::SetDataField(db::Query* DataSet, const std::string& Campo) {
    FLink.DataSet = DataSet;
    FLink.DataField = Campo;
    Reset();
}

void TbrlDBComboBox::Reset() {
    const QSignalBlocker b(this);
    setCurrentIndex(findText(QString::fromStdString(FLink.Valor())));
}

// An item chosen by the user goes into the field (the dataset edits first).
void TbrlDBComboBox::Elige(int i) {
    if (FReadOnly || FNoEditable) return Reset();
    if (!FLink.Bounded()) return;
    if (!FLink.Edita()) return Reset();
    if (db::Field* f = FLink.Campo()) f->SetAsString(itemText(i).toStdString());
}

void TbrlDBComboBox::SetNoEditable(bool Value) {
    FNoEditable = Value;
    FReadOnly = Value;
    setFocusPolicy(Value ? Qt::ClickFocus : Qt::StrongFocus);
    AplicaAspecto(Value);
}

void TbrlDBComboBox::changeEvent(QEvent* e) {
    QComboBox::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) SigueHabilitado();
}

void TbrlDBComboBox::resizeEvent(QResizeEvent* e) {
    QComboBox::resizeEvent(e);
    view()->setMinimumWidth(std::max(0, width() - 2));
}

void TbrlDBComboBox::showPopup() {
    if (FReadOnly || FNoEditable) return;
    FIndiceAlAbrir = currentIndex();
    FAbierta = true;
    QComboBox::showPopup();
}

void TbrlDBComboBox::keyPressEvent(QKeyEvent* e) {
    ui::Protege(this, [&] {
        const bool ro = FReadOnly || FNoEditable;
        const bool sinMods = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (ro && !e->text().isEmpty()) return;
        if (sinMods && !ro && UseHomeEndKeys && count() > 0) {
            if (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_Home) return Elige((setCurrentIndex(0), 0));
            if (e->key() == Qt::Key_PageDown || e->key() == Qt::Key_End) {
                setCurrentIndex(count() - 1);
                return Elige(count() - 1);
            }
        }
        if (sinMods && e->key() == Qt::Key_F4) {
            if (view()->isVisible()) {
                hidePopup();
                if (!ro) Elige(currentIndex());
            } else {
                showPopup();
            }
            return;
        }
        if (ro && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) return;
        // Alt+Up opens the list as Alt+Down does.
        if (e->key() == Qt::Key_Up && (e->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) return showPopup();
        const int antes = currentIndex();
        QComboBox::keyPressEvent(e);
        if (currentIndex() != antes) Elige(currentIndex());
    });
}

}  // namespace brl
