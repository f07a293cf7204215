#pragma once
// Runs a command for its output and reads a QR picture back with zbarimg.
#include <cstdio>
#include <fstream>
#include <string>

#include "support/test_env.h"

namespace brl::reports {

inline std::string Ejecuta(const std::string& comando) {
    std::string salida;
    FILE* p = popen(comando.c_str(), "r");
    if (!p) return salida;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) salida.append(buf, n);
    pclose(p);
    return salida;
}

inline std::string Leido(const std::string& png, const test::TempDir& dir) {
    auto ruta = dir / "qr.png";
    std::ofstream(ruta, std::ios::binary) << png;
    std::string s = Ejecuta("zbarimg --raw -q -Sbinary '" + ruta.string() + "' 2>/dev/null");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace brl::reports
