// sarmesk: the configuration window of the apps server. Takes no arguments. Its
// application object hands any failure that escapes a window's handler to the
// framework's exception handling (the failure's message), so the window stays usable.
#include "common/ui/AplicacionBrl.h"
#include "platform/ui/MessageService.h"
#include "serverconfig/SarmeskFrm.h"

int main(int argc, char** argv) {
    brl::TbrlAplicacion app(argc, argv);
    const char* titulo = "Configurar servidor de aplicaciones Brelanto";
    QApplication::setApplicationDisplayName(QString::fromUtf8(titulo));
    brl::ui::SetTituloAplicacion(titulo);
    brl::sarmesk::TSarmeskForm forma;
    forma.show();
    return app.exec();
}
