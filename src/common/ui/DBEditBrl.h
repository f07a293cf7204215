#pragma once
// The data-aware edits: one-line (numeric fields typed as numbers, names capitalised)
// and multi-line (a line limit, Enter moving on). They show one field of a dataset and
// write it while the dataset edits; a dataset that is browsing gets its value back.
#include <string>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "common/ui/ControlBrl.h"

namespace brl {

class TbrlDBEdit : public QLineEdit, public TbrlControlStd {
public:
    explicit TbrlDBEdit(QWidget* parent = nullptr);

    bool TipoNombre = false;
    bool AceptaNegativos = true;
    TbrlFieldLink& DataLink() { return FLink; }
    TbrlFieldLink* Link() override { return &FLink; }
    // Binds the edit to a field and shows it.
    void SetDataField(db::Query* DataSet, const std::string& Campo);
    // Shows the field's value again, caret at the start.
    void Reset();
    // Writes the text into the field when the dataset edits.
    void ActualizaCampo();
    bool CampoNumerico() const;
    bool CampoEntero() const;

    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }
    void Cortar() override;
    void Pegar() override;
    void Deshacer() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    // Filtering of TbrlDBEdit for one typed character: false refuses it.
    bool AceptaCaracter(QChar c) const;
    void TrasEdicion();
    TbrlFieldLink FLink;
};

class TbrlDBMultiEdit : public QPlainTextEdit, public TbrlControlStd {
public:
    explicit TbrlDBMultiEdit(QWidget* parent = nullptr);

    bool EsVariable() const { return FEsVariable; }
    void SetEsVariable(bool Value);
    int MaxLineas = 0;
    // Lines as shown (word wrap included).
    int LineCount() const;
    TbrlFieldLink& DataLink() { return FLink; }
    TbrlFieldLink* Link() override { return &FLink; }
    void SetDataField(db::Query* DataSet, const std::string& Campo);
    void Reset();
    void ActualizaCampo();

    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }
    void Cortar() override;
    void Pegar() override;
    void Deshacer() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    bool FEsVariable = true;
    TbrlFieldLink FLink;
};

}  // namespace brl
