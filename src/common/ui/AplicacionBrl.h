#pragma once
// The application object of the programs with windows: the framework's net for
// exceptions (platform/ui/Application.h).
#include "platform/ui/Application.h"

namespace brl {

class TbrlAplicacion : public ui::Aplicacion {
public:
    TbrlAplicacion(int& argc, char** argv) : ui::Aplicacion(argc, argv) {}
};

}  // namespace brl
