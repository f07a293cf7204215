#pragma once
// The data-aware numeric edit with a calculator button at its right edge; typing an
// operator opens the calculator with that operation chosen.
#include <QToolButton>

#include "common/ui/DBEditBrl.h"

namespace brl {

class TbrlDBEditCalc : public TbrlDBEdit {
public:
    explicit TbrlDBEditCalc(QWidget* parent = nullptr);
    // Opens the calculator on the edit's number (Operacion: 0, '*', '+', '-', '/').
    void AbreCalculadora(char Operacion = 0);
    QToolButton* Boton() const { return FButton; }
    bool ShowButton() const { return FShowButton; }
    void SetShowButton(bool v);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void ColocaBoton();
    QToolButton* FButton;
    bool FShowButton = true;
};

}  // namespace brl
