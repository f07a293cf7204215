#pragma once
// The plain edit of the system: read-only look, caption label, numeric typing with its
// limits and formats, capitalised names, clipboard operations guarded by read-only.
#include <string>

#include <QLineEdit>

#include "common/ui/ControlBrl.h"

namespace brl {

enum TTipoEdit { teDefault, teNumerico };

class TbrlTipoEdit {
public:
    TTipoEdit teTipo = teDefault;
    bool teNombre = false;
    bool teIntJustCeros = false;
    bool teAceptaNegativos = false;
    bool teLeftAlignment = true;
    bool teNumComas = true;
    bool tePresentaCero = true;

    int teNumLongitud() const { return FNumLongitud; }
    void SetteNumLongitud(int Value);
    int teNumEscala() const { return FNumEscala; }
    void SetteNumEscala(int Value);
    int teNumEscalaMin() const { return FNumEscalaMin; }
    void SetteNumEscalaMin(int Value);
    long double teNumValue() const { return FteNumValue; }
    void SetteNumValue(long double Value);

private:
    int FNumLongitud = 15;
    int FNumEscala = 2;
    int FNumEscalaMin = 2;
    long double FteNumValue = 0;
};

class TbrlEdit : public QLineEdit, public TbrlControlStd {
public:
    explicit TbrlEdit(QWidget* parent = nullptr);

    TbrlTipoEdit& TipoEdit() { return FTipoEdit; }
    long double Value() const { return FTipoEdit.teNumValue(); }
    long long ValueInt() const { return static_cast<long long>(FTipoEdit.teNumValue()); }
    void SetValue(long double Valor);
    // Applies the typing options (alignment, display) after changing them.
    void AplicaTipo();
    // The text converted as the edit's typing says (0 when it does not convert).
    long double ConvierteTexto(const std::string& Texto, bool* Ok = nullptr) const;
    // Whether a typed character is accepted at the current caret and selection.
    bool AceptaCaracter(QChar c) const;

    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }
    void Cortar() override;
    void Pegar() override;
    void Deshacer() override;
    bool EsCtrlEdicion = false;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Muestra(bool Enfocado);
    TbrlTipoEdit FTipoEdit;
};

// Whole text selected (or the edit empty of selection-free text).
bool TodoSeleccionado(const QLineEdit& e);

}  // namespace brl
