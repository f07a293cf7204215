#include "appsserver/rest/demo_data.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>

#include "common/CuentaCorreoBrl.h"
#include "common/EncryptBrl.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The demo password's hash and the notices account's enciphered password. Both are salted
// afresh each time they are made, and the database templates are kept by their scripts'
// text: made once per build tree and kept beside the templates, so that every suite's demo
// scripts are the same and their databases are copied from one template, not built again
// (under the templates' lock) each time. Made again where the kept ones do not check
// (another mail key).
std::pair<std::string, std::string> DemoValues() {
    static std::mutex m;
    static std::optional<std::pair<std::string, std::string>> made;
    std::lock_guard<std::mutex> l(m);
    if (made) return *made;
    const fs::path file = brl::test::BinaryDir() / "fbtemplates" / "demo-valores.txt";
    std::pair<std::string, std::string> v;
    {
        std::ifstream in(file);
        std::getline(in, v.first);
        std::getline(in, v.second);
    }
    bool good = brl::VerificaContrasena("Demo.2026", v.first);
    try {
        good = good && brl::DesencriptaPassword(v.second) == "avisos-demo";
    } catch (const std::exception&) {
        good = false;
    }
    if (!good) {
        v = {brl::GeneraHashContrasena("Demo.2026"), brl::EncriptaPassword("avisos-demo")};
        fs::create_directories(file.parent_path());
        const fs::path tmp = file.string() + "." + std::to_string(getpid());
        brl::test::WriteFile(tmp, v.first + "\n" + v.second + "\n");
        fs::rename(tmp, file);
    }
    made = v;
    return v;
}

}  // namespace

const std::vector<OlvindraRoute>& OlvindraRoutes() {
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

std::vector<std::filesystem::path> DemoScripts(const std::string& kind, const std::filesystem::path& destino,
                                               const std::string& extra) {
    std::vector<std::filesystem::path> r;
    std::vector<std::filesystem::path> fuentes;
    for (const auto& e : std::filesystem::directory_iterator(brl::test::SourceDir() / "db" / "demo" / kind))
        if (e.path().extension() == ".sql") fuentes.push_back(e.path());
    std::sort(fuentes.begin(), fuentes.end());
    const auto [hash, correo] = DemoValues();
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
