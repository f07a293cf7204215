#pragma once
// The remaining building blocks of the desktop windows: the base dialog, the panel that
// can act as a flat button, the data-aware spin and folio edits, the column writer and
// the PNG picture.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>

#include "common/ui/ControlBrl.h"

class QTimer;

namespace brl {

class TbrlButton;
class TbrlEnterAsTab;

class TDlgTemplateForm : public QDialog {
public:
    explicit TDlgTemplateForm(QWidget* owner = nullptr);
    TbrlEnterAsTab* entrtbDlg;
    TbrlButton* btnAceptar;
    TbrlButton* btnCancelar;

protected:
    void showEvent(QShowEvent* e) override;
};

class TbrlPanel : public QFrame {
public:
    enum Bevel { bvNone, bvLowered, bvRaised };
    explicit TbrlPanel(QWidget* parent = nullptr);

    QColor BevelInnerColor() const { return FTopColor; }
    void SetBevelInnerColor(const QColor& c);
    QColor BevelOuterColor() const { return FBottomColor; }
    void SetBevelOuterColor(const QColor& c);
    QColor BtnInnerColor, BtnOuterColor;
    Bevel BevelOuter = bvRaised;
    Bevel BevelInner = bvNone;
    int BevelWidth = 1;
    int BorderWidth = 0;
    Qt::Alignment Alignment = Qt::AlignHCenter;
    QString Caption;
    std::function<void()> OnBtnClick;

    bool IsButton() const { return FIsButton; }
    void SetIsButton(bool v);
    bool IsPressed() const { return FIsPressed; }
    bool IsOver() const { return FIsOver; }
    // One tick of the button timer with the mouse at that screen position.
    void VerificaRaton(const QPoint& Global);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Look(int l);  // 0 normal, 1 hover, 2 pressed
    QColor FTopColor, FBottomColor, FTopCol, FBotCol;
    bool FIsButton = false, FIsPressed = false, FIsOver = false;
    QTimer* FTimer;
};

class TbrlDBSpinEdit : public QSpinBox, public TbrlControlStd {
public:
    explicit TbrlDBSpinEdit(QWidget* parent = nullptr);
    // 0 and 0: no limits.
    int MaxValue() const { return FMax; }
    int MinValue() const { return FMin; }
    void SetLimites(int Min, int Max);
    TbrlFieldLink* Link() override { return &FLink; }
    void SetDataField(db::Query* DataSet, const std::string& Campo);
    void Reset();
    void Pegar() override;
    void Cortar() override;
    void Deshacer() override;
    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void TrasEdicion();
    TbrlFieldLink FLink;
    int FMin = 0, FMax = 0;
    bool FCargando = false;
};

class TbrlDBEditFolio : public QLineEdit, public TbrlControlStd {
public:
    explicit TbrlDBEditFolio(QWidget* parent = nullptr);
    bool AceptaSerie = true;
    bool EsCtrlEdicion = false;
    // The typed folio in its stored 9-character form.
    std::string ValorJust() const;
    // Whether the typed character may go in at the caret (letters already upper case).
    bool AceptaCaracter(QChar c) const;
    TbrlFieldLink* Link() override { return &FLink; }
    void SetDataField(db::Query* DataSet, const std::string& Campo);
    void Reset();
    void Pegar() override;
    void Cortar() override;
    void Deshacer() override;
    void SetNoEditable(bool Value) override;
    QWidget* Control() override { return this; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void TrasEdicion();
    TbrlFieldLink FLink;
};

// The folio after a stored one, in display form (A00000012 gives A13).
std::string SiguienteFolio(const std::string& FolioGuardado);

// Lines written by columns (counted from 1).
class TbrlStringList {
public:
    std::vector<std::string> Lines;
    const std::string& BufferLinea() const { return FBufferLinea; }
    int Count() const { return static_cast<int>(Lines.size()); }
    void Add(const std::string& s, std::shared_ptr<void> Objeto = nullptr);
    void Clear();
    void NewLine();
    void InitLine();
    void WriteStr(const std::string& Texto, int Columna);
    void WriteStrLine(const std::string& Texto, int Columna);
    void WriteDouble(double Valor, int LongTotal, int Decimales, int Columna);
    void WriteMoney(double Valor, int LongTotal, int Decimales, int Columna);
    void SubrayaDouble(double Valor, int LongTotal, int Decimales, int Columna, char Caracter);
    static std::string FormatoN(double Valor, int LongTotal, int Decimales);
    static std::string FormatoM(double Valor, int LongTotal, int Decimales);

private:
    std::string FBufferLinea;
    std::vector<std::shared_ptr<void>> FObjetos;
};

// A PNG picture.
class TPNGObject : public QImage {
public:
    using QImage::QImage;
};

}  // namespace brl
