#include "common/ui/HelpBrl.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

#include "common/ui/ControlBrl.h"
#include "common/ui/DialogsSpBrl.h"

namespace brl {

namespace {

std::optional<std::string> gUbicacion;
std::function<bool(const std::string&)> gLanzador;

bool EsDireccionWeb(const std::string& u) {
    return u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0 || u.rfind("file://", 0) == 0;
}

std::string Pagina(int HelpContext) { return HelpContext == 0 ? "index.html" : std::to_string(HelpContext) + ".html"; }

}  // namespace

std::string UbicacionAyuda() {
    if (gUbicacion) return *gUbicacion;
    const char* v = std::getenv(kVariableAyuda);
    return v ? v : "";
}

void SetUbicacionAyuda(const std::string& Ubicacion) {
    if (Ubicacion.empty())
        gUbicacion.reset();
    else
        gUbicacion = Ubicacion;
}

std::string DireccionAyuda(int HelpContext) {
    std::string u = UbicacionAyuda();
    if (u.empty()) return "";
    if (EsDireccionWeb(u)) {
        while (!u.empty() && u.back() == '/') u.pop_back();
        return u + "/" + Pagina(HelpContext);
    }
    const auto ruta = std::filesystem::absolute(std::filesystem::path(u) / Pagina(HelpContext));
    return QUrl::fromLocalFile(QString::fromStdString(ruta.lexically_normal().string())).toString().toStdString();
}

void SetLanzadorAyuda(std::function<bool(const std::string&)> Lanzador) { gLanzador = std::move(Lanzador); }

void AbreAyuda(int HelpContext) {
    const std::string ubicacion = UbicacionAyuda();
    if (ubicacion.empty()) {
        MensajeInformacion(nullptr, std::string("La ayuda no está disponible: indique en la variable de entorno ")
                                        .append(kVariableAyuda)
                                        .append(" la carpeta o la dirección de sus páginas."));
        return;
    }
    const std::string direccion = DireccionAyuda(HelpContext);
    if (!EsDireccionWeb(ubicacion)) {
        const std::string archivo = QUrl(QString::fromStdString(direccion)).toLocalFile().toStdString();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(archivo, ec)) {
            MensajeInformacion(nullptr, "No se encontró la página de ayuda \"" + archivo + "\".");
            return;
        }
    }
    const bool abierta = gLanzador ? gLanzador(direccion) : QDesktopServices::openUrl(QUrl(QString::fromStdString(direccion)));
    if (!abierta) MensajeError(nullptr, "No fue posible abrir la ayuda en \"" + direccion + "\".");
}

void AsignaContextosAyuda(std::initializer_list<std::pair<QWidget*, int>> Contextos) {
    for (auto [w, contexto] : Contextos) {
        if (auto* c = dynamic_cast<TbrlControlStd*>(w))
            c->HelpContext = contexto;
        else
            w->setProperty("HelpContext", contexto);
    }
}

int ContextoAyuda(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget()) {
        int c = 0;
        if (auto* s = dynamic_cast<TbrlControlStd*>(p)) c = s->HelpContext;
        if (c == 0) c = p->property("HelpContext").toInt();
        if (c != 0) return c;
        if (p->isWindow()) break;
    }
    return 0;
}

}  // namespace brl
