// sarmesk: the configuration window of the apps server. Takes no arguments. Its
// application object hands any failure that escapes a window's handler to the
// framework's exception handling (the failure's message), so the window stays usable.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QtGlobal>

#include "common/ui/AplicacionBrl.h"
#include "platform/ui/MessageService.h"
#include "serverconfig/SarmeskFrm.h"

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Why the window has nowhere to open, or empty: the platforms that need a display
// (X11, Wayland, Qt's choice between them) without the variable that names it.
std::string FaltaPantalla() {
    const std::string plataforma = Env("QT_QPA_PLATFORM");
    const bool x11 = !Env("DISPLAY").empty(), wayland = !Env("WAYLAND_DISPLAY").empty();
    if (plataforma.empty() && !x11 && !wayland) return "DISPLAY ni WAYLAND_DISPLAY están definidas";
    if (plataforma.rfind("xcb", 0) == 0 && !x11) return "DISPLAY no está definida";
    if (plataforma.rfind("wayland", 0) == 0 && !wayland) return "WAYLAND_DISPLAY no está definida";
    return "";
}

void SinPantalla(const std::string& motivo) {
    std::fprintf(stderr, "sarmesk: no hay pantalla en la que abrir la ventana (%s).\n", motivo.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// While the application object starts: the platform's complaints are held back, and
// a platform that cannot start (a display named but not reachable) ends the program
// with the first of them in one line.
std::vector<std::string> gQuejasPlataforma;
QtMessageHandler gAnterior = nullptr;

void MensajesArranque(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto) {
    if (tipo == QtFatalMsg)
        SinPantalla(gQuejasPlataforma.empty() ? "la plataforma no inicia" : gQuejasPlataforma.front());
    if (contexto.category && std::string(contexto.category).rfind("qt.qpa", 0) == 0) {
        gQuejasPlataforma.push_back(texto.toStdString());
        return;
    }
    if (gAnterior)
        gAnterior(tipo, contexto, texto);
    else
        std::fprintf(stderr, "%s\n", texto.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::string motivo = FaltaPantalla(); !motivo.empty()) SinPantalla(motivo);
    gAnterior = qInstallMessageHandler(MensajesArranque);
    brl::TbrlAplicacion app(argc, argv);
    qInstallMessageHandler(gAnterior);
    for (const std::string& q : gQuejasPlataforma) std::fprintf(stderr, "%s\n", q.c_str());
    const char* titulo = "Configurar servidor de aplicaciones Brelanto";
    QApplication::setApplicationDisplayName(QString::fromUtf8(titulo));
    brl::ui::SetTituloAplicacion(titulo);
    brl::sarmesk::TSarmeskForm forma;
    forma.show();
    return app.exec();
}
