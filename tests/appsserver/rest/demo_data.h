#pragma once
// What the e2e suites of the apps server share: the route table and the demo's
// database scripts with the values scripts/demo puts in them.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/CuentaCorreoBrl.h"
#include "common/EncryptBrl.h"
#include "support/test_env.h"

struct OlvindraRoute {
    const char* method;
    const char* path;
};

inline const std::vector<OlvindraRoute>& OlvindraRoutes() {
    static const std::vector<OlvindraRoute> routes = {
        {"POST", "/LoginUsrExterno/Login"},
        {"POST", "/Configuracion/Empresas"},
        {"GET", "/Configuracion/Conexiones"},
        {"GET", "/ConsultarInfoUsuario"},
        {"POST", "/LoginUsrExterno/GeneraCodigoVerificacion"},
        {"POST", "/LoginUsrExterno/ValidaCodigoVerificacion"},
        {"POST", "/LoginUsrExterno/ActualizaContrasena"},
        {"GET", "/Nomina/PagosNomina"},
        {"POST", "/Nomina/EnviaPagosNominaEmail"},
        {"GET", "/Nomina/Prestamos"},
        {"POST", "/ControlAsistencia/ValidaDispositivo"},
        {"POST", "/ControlAsistencia/RegistrarDispositivo"},
        {"POST", "/ControlAsistencia/RegistrarAsistencia"},
        {"POST", "/ControlAsistencia/SincronizaEmpLectorBiom"},
        {"GET", "/Configuracion/LectoresBiometricos"},
        {"GET", "/Configuracion/TipoAuntenticacion"},
        {"GET", "/Nomina/InfoDiasVacaciones"},
        {"POST", "/Nomina/SolicitarVacaciones"},
        {"GET", "/Nomina/InfoSolicitudes"},
        {"DELETE", "/Nomina/EliminarSolicitud"},
        {"GET", "/Nomina/GetSolicitudesSubordinados"},
        {"PUT", "/Nomina/AceptarRechazarVacaciones"},
    };
    return routes;
}

// The demo's scripts of one kind (company, config) copied into `destino` with the
// demo password's hash and the notices account's enciphered password in place;
// `extra` is run after them.
inline std::vector<std::filesystem::path> DemoScripts(const std::string& kind, const std::filesystem::path& destino,
                                                      const std::string& extra = {}) {
    std::vector<std::filesystem::path> r;
    std::vector<std::filesystem::path> fuentes;
    for (const auto& e : std::filesystem::directory_iterator(brl::test::SourceDir() / "db" / "demo" / kind))
        if (e.path().extension() == ".sql") fuentes.push_back(e.path());
    std::sort(fuentes.begin(), fuentes.end());
    const std::string hash = brl::GeneraHashContrasena("Demo.2026");
    const std::string correo = brl::EncriptaPassword("avisos-demo");
    for (const auto& f : fuentes) {
        std::string s = brl::test::ReadFile(f);
        for (auto [marca, valor] : {std::pair{"@HASH_DEMO@", &hash}, {"@PASSWORD_CORREO_DEMO@", &correo}})
            for (std::size_t p; (p = s.find(marca)) != std::string::npos;) s.replace(p, std::strlen(marca), *valor);
        r.push_back(destino / (kind + "-" + f.filename().string()));
        brl::test::WriteFile(r.back(), s);
    }
    if (!extra.empty()) {
        r.push_back(destino / (kind + "-extra.sql"));
        brl::test::WriteFile(r.back(), extra);
    }
    return r;
}
