#pragma once
// The application object of the programs with windows: the framework's net for
// exceptions (platform/ui/Application.h) and F1, which shows the help of the control
// with the focus (HelpBrl) when no control took the key.
#include "platform/ui/Application.h"

namespace brl {

class TbrlAplicacion : public ui::Aplicacion {
public:
    TbrlAplicacion(int& argc, char** argv) : ui::Aplicacion(argc, argv) {}

protected:
    void TeclaNoAtendida(QWidget* receptor, QKeyEvent* e) override;
};

}  // namespace brl
