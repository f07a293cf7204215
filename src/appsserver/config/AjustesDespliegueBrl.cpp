#include "appsserver/config/AjustesDespliegueBrl.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/os/Encoding.h"
#include "platform/os/Folders.h"

namespace brl {

TbrlAjustesDespliegue::TbrlAjustesDespliegue() : FRuta(RutaArchivo()) { Lee(); }

TbrlAjustesDespliegue::TbrlAjustesDespliegue(const std::string& ARutaArchivo) : FRuta(ARutaArchivo) { Lee(); }

std::string TbrlAjustesDespliegue::RutaArchivo() {
    if (const char* p = std::getenv("BRL_AJUSTES_DESPLIEGUE"); p && *p) return p;
    return os::CommonAppDataFolder() + "/Brelanto/" + NombreArchivo;
}

void TbrlAjustesDespliegue::Lee() {
    std::ifstream in(FRuta, std::ios::binary);
    if (!in) return;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        first = false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = os::Trim(line);
        if (t.empty() || t[0] == '#') continue;
        auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string name = os::Trim(t.substr(0, eq));
        if (!Valor(name)) FValores.emplace_back(name, os::Trim(t.substr(eq + 1)));
    }
}

std::optional<std::string> TbrlAjustesDespliegue::Valor(const std::string& ANombre) const {
    for (const auto& [k, v] : FValores)
        if (os::EqualsNoCaseAscii(k, ANombre)) return v;
    return std::nullopt;
}

int TbrlAjustesDespliegue::Entero(const std::string& ANombre, int ADefecto, int AMinimo, int AMaximo) const {
    auto v = Valor(ANombre);
    if (!v || v->empty() || v->size() > 9) return ADefecto;
    for (char c : *v)
        if (c < '0' || c > '9') return ADefecto;
    int n = std::stoi(*v);
    return n < AMinimo || n > AMaximo ? ADefecto : n;
}

std::string TbrlAjustesDespliegue::ValorRequerido(const std::string& ANombre) const {
    auto v = Valor(ANombre);
    if (!v || v->empty())
        throw std::runtime_error("Falta el ajuste de despliegue " + ANombre + " en " + NombreArchivo + ".");
    return *v;
}

}  // namespace brl
