#pragma once
// The standard pop-up menus: the edit menu (undo, clipboard, delete, select all,
// calculator, what-is-this) and the what-is-this menu; the routine that gives every
// control of a form the menu it asks for, and the help of a control or form.
#include <QMenu>
#include <QPointer>

class QAction;

namespace brl {

class TbrlEdtImgLst16;

class TbrlEditPopupMenu : public QMenu {
public:
    explicit TbrlEditPopupMenu(QWidget* owner);
    ~TbrlEditPopupMenu() override;
    // Opens the menu for a control at a screen position.
    void Abre(QWidget* Control, const QPoint& Pos);
    // Enables the items for the control (done when the menu opens).
    void Prepara(QWidget* Control);
    QWidget* EditControl() const { return FEditControl; }
    // Delete of the item "Borr&ar" on the control.
    void Borrar();
    void SeleccionarTodo(QWidget* Control);

    QAction *FmiDeshacer, *FmiSep1, *FmiCortar, *FmiCopiar, *FmiPegar, *FmiSep2, *FmiBorrar, *FmiSelTodo,
        *FmiSep3, *FmiCalc, *FmiQueEsEsto;
    QAction* FactnSelTodo;

private:
    TbrlEdtImgLst16* FImageList = nullptr;
    QPointer<QWidget> FEditControl;
};

class TbrlQueEsEstoPopupMenu : public QMenu {
public:
    explicit TbrlQueEsEstoPopupMenu(QWidget* owner);
    ~TbrlQueEsEstoPopupMenu() override;
    void Abre(QWidget* Control, const QPoint& Pos);
    QWidget* EditControl() const { return FEditControl; }
    QAction* FmiQueEsEsto;

private:
    TbrlEdtImgLst16* FImageList = nullptr;
    QPointer<QWidget> FEditControl;
};

// Gives each control of the form that asks for a standard menu the what-is-this menu
// (PopupMenuCtx) or the edit menu; the form keeps one menu of each kind.
void AsignaPopupMenus(QWidget* Form);
// The menu a control was given (nullptr when none).
QMenu* PopupMenuDe(QWidget* Control);
// Gives a control its own pop-up menu.
void SetPopupMenu(QWidget* Control, QMenu* Menu);
// Shows the help topic of a control that has a help context; others are ignored.
void MuestraAyudaControl(QObject* Component);
// Shows the help topic of a form (its "HelpContext" property, 0 without one).
void MuestraAyudaForma(QWidget* Control);

}  // namespace brl
