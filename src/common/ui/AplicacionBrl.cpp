#include "common/ui/AplicacionBrl.h"

#include <QKeyEvent>

#include "common/ui/HelpBrl.h"
#include "common/ui/KeyFuncs.h"

namespace brl {

void TbrlAplicacion::TeclaNoAtendida(QWidget* receptor, QKeyEvent* e) {
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) MuestraAyudaContexto(ContextoAyuda(receptor));
}

}  // namespace brl
