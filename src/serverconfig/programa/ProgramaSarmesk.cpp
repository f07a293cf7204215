// sarmesk: the configuration window of the apps server. Takes no arguments.
#include <QApplication>

#include "platform/ui/MessageService.h"
#include "serverconfig/SarmeskFrm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* titulo = "Configurar servidor de aplicaciones Brelanto";
    QApplication::setApplicationDisplayName(QString::fromUtf8(titulo));
    brl::ui::SetTituloAplicacion(titulo);
    brl::sarmesk::TSarmeskForm forma;
    forma.show();
    return app.exec();
}
