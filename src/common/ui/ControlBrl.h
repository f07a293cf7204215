#pragma once
// What every control of the system shares: the choice of standard pop-up menu, the help
// context, the caption label that follows the control's enabled state, the read-only
// look, and the link of a data-aware control to one field of a dataset.
#include <string>

#include <QLabel>
#include <QPointer>

class QLabel;
class QWidget;

namespace brl {

namespace db {
class Query;
class Field;
}  // namespace db

class TbrlFieldLink;

class TbrlControlStd {
public:
    virtual ~TbrlControlStd() = default;
    bool PopupMenuStd = true;
    bool PopupMenuCtx = false;
    int HelpContext = 0;

    QLabel* Etiqueta() const { return FEtiqueta; }
    void SetEtiqueta(QLabel* l);
    bool NoEditable() const { return FNoEditable; }
    virtual void SetNoEditable(bool Value) = 0;
    // The widget this mixin belongs to.
    virtual QWidget* Control() = 0;
    // Clipboard operations that respect the read-only state (the edit menu uses them).
    virtual void Cortar() {}
    virtual void Pegar() {}
    virtual void Deshacer() {}
    // The field link of a data-aware control.
    virtual TbrlFieldLink* Link() { return nullptr; }

protected:
    // Window colour when enabled and editable, button face otherwise; the label follows.
    void AplicaAspecto(bool ReadOnly);
    void SigueHabilitado();
    QPointer<QLabel> FEtiqueta;
    bool FNoEditable = false;
};

// The field of a dataset a control shows and writes.
class TbrlFieldLink {
public:
    db::Query* DataSet = nullptr;
    std::string DataField;

    bool Activo() const;
    // The link has a field of an open dataset.
    bool Bounded() const;
    // The dataset edits or inserts.
    bool Editando() const;
    db::Field* Campo() const;
    // The field's text in edit form (through its format when it has one).
    std::string Texto() const;
    // The stored value as text, past any format (controls that store keys).
    std::string Valor() const;
    // Stores a typed text through the field's format (empty without one: NULL).
    void Escribe(const std::string& Texto);
    // Puts the dataset into edit mode when browsing; false when that fails.
    bool Edita();
    bool Modified = false;
};

}  // namespace brl
