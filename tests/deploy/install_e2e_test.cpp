// The install step into a scratch root (DESTDIR) under a prefix of its own, then the
// installed olvindra started by hand as the installed unit would start it: its
// ExecStart and Environment lines read from the unit (the scratch root standing for
// "/"), with nothing of the test's environment but what systemd would give and the
// test's stand-ins (a free port, the plain loopback mail server, a private temporary
// folder). Run as root, the test gives the server the unit's user and groups (nobody
// where the unit's user does not exist), the system drive as the production steps
// make it, settings files written there by root, and a database opened with the
// installed Firebird root by a root process first, as sarmesk run by root does. The
// installed olvindra --upgrade-databases, run the same way, makes from the scripts
// installed beside it what the databases lack; the server then answers /Pruebaconexion
// and mails a payslip through the installed pelvaro.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "appsserver/esquema/ObjetosServidorBrl.h"
#include "appsserver/rest/drive.h"
#include "payrolllib/pagos_demo.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kPrefijo = "/opt/brelanto-prueba";

// A unit line's words, double quotes grouping.
std::vector<std::string> Palabras(const std::string& texto) {
    std::vector<std::string> r;
    std::string p;
    bool comillas = false, hay = false;
    for (char c : texto) {
        if (c == '"') {
            comillas = !comillas;
            hay = true;
        } else if ((c == ' ' || c == '\t') && !comillas) {
            if (hay) r.push_back(p);
            p.clear();
            hay = false;
        } else {
            p += c;
            hay = true;
        }
    }
    if (hay) r.push_back(p);
    return r;
}

// ExecStart's words, Environment's assignments and the credentials of the [Service]
// section.
struct Unidad {
    std::vector<std::string> inicio;
    std::map<std::string, std::string> ambiente;
    std::string usuario, grupo;
    std::vector<std::string> grupos;
};

Unidad LeeUnidad(const fs::path& archivo) {
    Unidad u;
    std::ifstream in(archivo);
    std::string linea, seccion;
    while (std::getline(in, linea)) {
        if (linea.empty() || linea[0] == '#' || linea[0] == ';') continue;
        if (linea[0] == '[') {
            seccion = linea;
            continue;
        }
        const auto igual = linea.find('=');
        if (seccion != "[Service]" || igual == std::string::npos) continue;
        const std::string clave = linea.substr(0, igual), valor = linea.substr(igual + 1);
        if (clave == "ExecStart") {
            u.inicio = Palabras(valor);
            if (!u.inicio.empty()) u.inicio[0].erase(0, u.inicio[0].find_first_not_of("@-:+!"));
        } else if (clave == "Environment") {
            for (const auto& a : Palabras(valor)) {
                const auto i = a.find('=');
                if (i != std::string::npos) u.ambiente[a.substr(0, i)] = a.substr(i + 1);
            }
        } else if (clave == "User") {
            u.usuario = valor;
        } else if (clave == "Group") {
            u.grupo = valor;
        } else if (clave == "SupplementaryGroups") {
            for (const auto& g : Palabras(valor)) u.grupos.push_back(g);
        }
    }
    return u;
}

// A path of the installed machine inside the scratch root.
std::string EnRaiz(const fs::path& raiz, const std::string& valor) {
    return !valor.empty() && valor[0] == '/' ? (raiz / valor.substr(1)).string() : valor;
}

// The process credentials systemd gives the unit: its user (nobody where it does not
// exist here), its group (else the user's own) and the user's groups with the unit's
// supplementary ones.
struct Credenciales {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> grupos;
    std::string falta;  // a group of the unit (or nobody) that does not exist here
};

Credenciales CredencialesDe(const Unidad& u) {
    Credenciales c;
    const passwd* pw = getpwnam(u.usuario.c_str());
    if (!pw) pw = getpwnam("nobody");
    if (!pw) {
        c.falta = "nobody";
        return c;
    }
    c.uid = pw->pw_uid;
    const std::string nombre = pw->pw_name;
    const group* gr = getgrnam(u.grupo.c_str());
    c.gid = gr ? gr->gr_gid : pw->pw_gid;
    int n = 64;
    std::vector<gid_t> propios(static_cast<std::size_t>(n));
    if (getgrouplist(nombre.c_str(), c.gid, propios.data(), &n) >= 0)
        c.grupos.assign(propios.begin(), propios.begin() + n);
    for (const auto& g : u.grupos) {
        if (const group* s = getgrnam(g.c_str()))
            c.grupos.push_back(s->gr_gid);
        else
            c.falta = g;
    }
    return c;
}

// Gives the path to the service's user and group.
void Pertenece(const fs::path& p, const Credenciales& c) {
    EXPECT_EQ(chown(p.c_str(), c.uid, c.gid), 0) << p;
}

}  // namespace

TEST(Instalacion, TheInstalledServerStartedAsItsUnitSaysMailsAPayslip) {
    brl::test::TempDir raiz("instalacion");
    {
        std::vector<std::string> ambiente = {"DESTDIR=" + raiz.path().string()};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DESTDIR=", 0) != 0) ambiente.push_back(*e);
        const fs::path salida = raiz / "instalacion.txt";
        const int rc = brl::test::WaitProgram(brl::test::StartProgram(
            {BRL_CMAKE_COMMAND, "--install", brl::test::BinaryDir().string(), "--prefix", kPrefijo}, ambiente, salida));
        ASSERT_EQ(rc, 0) << brl::test::ReadFile(salida);
    }
    const fs::path instalado = raiz / kPrefijo.substr(1);
    for (const char* f : {"bin/olvindra", "bin/pelvaro", "lib/libtirquel.so", "bin/SAT Catalogo Bancos.txt",
                          "bin/SAT Metodos de Pago.txt", "bin/SAT Catalogo Dividendos.txt",
                          "bin/SAT Catalogo Tipos contribuyente retencion.txt", "firebird/firebird.conf",
                          "share/brelanto/nginx-olvindra.conf", "share/brelanto/logrotate-olvindra"})
        EXPECT_TRUE(fs::exists(instalado / f)) << f;
    for (const auto& script : brl::ScriptsServidor())
        EXPECT_TRUE(fs::exists(instalado / "share/brelanto/db" / script.Ruta)) << script.Ruta;
    const Unidad unidad = LeeUnidad(instalado / "lib/systemd/system/olvindra.service");
    ASSERT_FALSE(unidad.inicio.empty());
    EXPECT_EQ(unidad.inicio[0], kPrefijo + "/bin/olvindra");
    EXPECT_EQ(unidad.ambiente.at("APP_NOMINA_BRELANTO"), kPrefijo + "/bin");

    brl::test::SmtpSinkOptions correo = brl::test::DemoNoticesSink(brl::test::SmtpSinkOptions::Tls::None);
    brl::test::SmtpSink sink(correo);
    brl::test::TempDir work("instalacion-datos");
    auto dbs = pagos_demo::Bases(work.path(), sink.Port());

    brl::test::OlvindraOptions o;
    for (const auto& [k, v] : unidad.ambiente) o.env[k] = EnRaiz(raiz.path(), v);
    o.systemDrive = o.env.at("SystemDrive");
    const bool root = geteuid() == 0;
    Credenciales c;
    if (root) {
        c = CredencialesDe(unidad);
        ASSERT_EQ(c.falta, "") << "does not exist here";
        // The service's user reaches the installed files, its temporary folder and the
        // databases; the engine's lock folder is its own.
        fs::permissions(raiz.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        Pertenece(o.env.at("FIREBIRD_LOCK"), c);
        for (const auto& e : fs::recursive_directory_iterator(dbs->Root())) Pertenece(e.path(), c);
        Pertenece(dbs->Root(), c);
    }
    // The system drive: its folders the user's, the settings folder handing its group to
    // what root writes there; the settings copied in by root, as onto a new machine.
    for (const fs::path& d : {o.systemDrive, o.systemDrive / "ProgramData", o.systemDrive / "ProgramData" / "Brelanto",
                              o.systemDrive / "ServidorBrelanto"}) {
        fs::create_directories(d);
        fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        if (root) Pertenece(d, c);
    }
    const fs::path ajustes = o.systemDrive / "ProgramData" / "Brelanto";
    fs::permissions(ajustes, fs::perms::set_gid, fs::perm_options::add);
    OlvindraDrive drive;
    drive.Write({{"Demo", dbs->Root().string()}});
    for (const char* f : {"ProgramData.xml", "AjustesDespliegue.conf", "ServicioBrelanto.xml"})
        fs::copy_file(drive.Folder() / f, ajustes / f);
    fs::permissions(ajustes / "AjustesDespliegue.conf", fs::perms::owner_read | fs::perms::owner_write);
    if (root) Pertenece(ajustes / "AjustesDespliegue.conf", c);

    if (root) {
        // A root process opens a database with the installed Firebird root first.
        const fs::path salida = work / "isql-root.txt";
        brl::test::WriteFile(work / "root.sql", "SELECT COUNT(*) FROM RDB$DATABASE;\n");
        std::vector<std::string> ambiente = {"FIREBIRD=" + o.env.at("FIREBIRD"),
                                             "FIREBIRD_LOCK=" + o.env.at("FIREBIRD_LOCK"), "PATH=/usr/bin:/bin"};
        const int rc = brl::test::WaitProgram(brl::test::StartProgram(
            {"isql-fb", "-q", "-b", "-user", "SYSDBA", "-i", (work / "root.sql").string(), dbs->Config().string()},
            ambiente, salida));
        ASSERT_EQ(rc, 0) << brl::test::ReadFile(salida);
        std::string grupos;
        for (gid_t g : c.grupos) grupos += (grupos.empty() ? "" : ",") + std::to_string(g);
        o.command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(c.uid), "--regid=" + std::to_string(c.gid),
                     grupos.empty() ? "--clear-groups" : "--groups=" + grupos, "--"};
    }
    o.inheritEnvironment = false;
    o.env["PATH"] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    o.env["HOME"] = o.systemDrive.string();
    o.env["TMPDIR"] = (raiz / "tmp").string();  // the unit's PrivateTmp
    fs::create_directories(raiz / "tmp");
    fs::permissions(raiz / "tmp", fs::perms::all | fs::perms::sticky_bit);
    o.env["BRL_SMTP_PLAIN_LOOPBACK"] = "1";
    for (const char* v : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* valor = std::getenv(v)) o.env[v] = valor;

    // The databases of an earlier version: the installed command completes them.
    brl::test::SqlValue(dbs->Company(), "DROP TABLE IDENTIFICACIONES_TOMADAS");
    brl::test::SqlValue(dbs->Config(), "ALTER TABLE TRABAJOS_OLVINDRA DROP ENTREGAS_POSIBLES");
    {
        std::vector<std::string> orden = o.command;
        orden.push_back((instalado / "bin/olvindra").string());
        orden.push_back("--upgrade-databases");
        std::vector<std::string> ambiente;
        for (const auto& [k, v] : o.env) ambiente.push_back(k + "=" + v);
        const fs::path salida = work / "actualiza.txt";
        const int rc = brl::test::WaitProgram(brl::test::StartProgram(orden, ambiente, salida));
        const std::string texto = brl::test::ReadFile(salida);
        EXPECT_EQ(rc, 0) << texto;
        EXPECT_NE(texto.find("Scripts de " + (instalado / "share/brelanto/db").string() + ".\n"), std::string::npos)
            << texto;
        EXPECT_NE(texto.find("se agregó la columna TRABAJOS_OLVINDRA.ENTREGAS_POSIBLES"), std::string::npos) << texto;
        EXPECT_NE(texto.find("se creó la tabla IDENTIFICACIONES_TOMADAS"), std::string::npos) << texto;
        EXPECT_EQ(brl::test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM IDENTIFICACIONES_TOMADAS"), "0");
    }
    for (const auto& w : unidad.inicio) o.command.push_back(EnRaiz(raiz.path(), w));

    brl::test::OlvindraServer server(o);
    brl::test::HttpAnswer a = server.Get("/Pruebaconexion");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "");
    a = server.Request("POST",
                       "/Nomina/EnviaPagosNominaEmail?Conexion=Demo&Empresa=DEMO&FechaIni=01/01/2026"
                       "&FechaFin=31/01/2026",
                       {"Authorization: Basic " + brl::test::Base64("GOMJ800101AB1:Demo.2026")});
    ASSERT_EQ(a.status, 200) << a.body;
    // The mail, or the failure's entry.
    const fs::path errores = o.systemDrive / "ServidorBrelanto" / "LogErrores.txt";
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (sink.Messages().empty() && !fs::exists(errores) && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(sink.Messages().size(), 1u)
        << (fs::exists(errores) ? brl::os::AnsiToUtf8(brl::test::ReadFile(errores)) : "");
    EXPECT_EQ(pagos_demo::FaltaEnCorreo(sink.Messages()[0], work / "correo"), "");
    EXPECT_EQ(server.Stop(), 0);
}
