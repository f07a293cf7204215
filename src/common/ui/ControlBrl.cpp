#include "common/ui/ControlBrl.h"

#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include "platform/db/Query.h"

namespace brl {

void TbrlControlStd::SetEtiqueta(QLabel* l) {
    FEtiqueta = l;
    if (l) l->setEnabled(Control()->isEnabled());
}

void TbrlControlStd::AplicaAspecto(bool ReadOnly) {
    QWidget* w = Control();
    QPalette p = w->palette();
    const QPalette base = w->style() ? w->style()->standardPalette() : QPalette();
    const bool gris = ReadOnly || !w->isEnabled();
    p.setColor(QPalette::Base, gris ? base.color(QPalette::Button) : base.color(QPalette::Base));
    w->setPalette(p);
    if (FEtiqueta) FEtiqueta->setEnabled(w->isEnabled());
}

void TbrlControlStd::SigueHabilitado() { AplicaAspecto(FNoEditable); }

bool TbrlFieldLink::Activo() const { return DataSet && DataSet->Active(); }
bool TbrlFieldLink::Bounded() const { return Activo() && !DataField.empty() && DataSet->FindField(DataField); }
bool TbrlFieldLink::Editando() const {
    return Activo() && (DataSet->State() == db::DatasetState::Edit || DataSet->State() == db::DatasetState::Insert);
}
db::Field* TbrlFieldLink::Campo() const { return Activo() && !DataField.empty() ? DataSet->FindField(DataField) : nullptr; }
std::string TbrlFieldLink::Texto() const {
    db::Field* f = Campo();
    return f ? f->Text() : std::string();
}
std::string TbrlFieldLink::Valor() const {
    db::Field* f = Campo();
    return f ? f->AsString() : std::string();
}
void TbrlFieldLink::Escribe(const std::string& Texto) {
    if (db::Field* f = Campo()) f->SetText(Texto);
}
bool TbrlFieldLink::Edita() {
    if (!Activo()) return false;
    if (Editando()) return true;
    try {
        DataSet->Edit();
    } catch (...) {
        return false;
    }
    return Editando();
}

}  // namespace brl
