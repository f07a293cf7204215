// A volume of the connection's databases that is full under a request, as a real small
// filesystem is: a tmpfs the test mounts in its own folder (root only), its room taken by a
// file and the database's own free pages taken by rows, so that the route's write needs a
// page the disk cannot give. A payslip request answers 441, a sign-in (whose write of the
// known address is not its answer's) 200; either leaves one line naming its route and the
// cause: in LogOlvindra.txt, or on olvindra's standard error where the log's folder is on
// the full volume too. The same with the databases behind a real Firebird server, which
// sends the system's error as its text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"
#include "support/FbServer.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/pelvaro_standin.h"

namespace fs = std::filesystem;
using brl::test::HttpAnswer;
using brl::test::OlvindraServer;

namespace {

const std::string kJuana = "GOMJ800101AB1";
const std::string kPagos = "/Nomina/EnviaPagosNominaEmail";
const std::string kLogin = "/LoginUsrExterno/Login";
// The line's beginning, as standard error carries it (UTF-8; the log writes it in ANSI).
std::string SinEspacio(const std::string& ruta) {
    return "Sin espacio en disco: la base de datos no guardó lo que pidió la ruta " + ruta +
           " de la empresa DEMO de la conexión Demo; el motor de la base de datos dijo: ";
}
const int kSondas = 6;

// A program's exit status and what it wrote.
int Programa(const std::vector<std::string>& args, std::string& salida) {
    brl::test::TempDir tmp("programa");
    const int rc = brl::test::WaitProgram(brl::test::StartProgram(args, {}, tmp / "salida.txt"));
    salida = fs::exists(tmp / "salida.txt") ? brl::test::ReadFile(tmp / "salida.txt") : "";
    return rc;
}

int Cuenta(const std::string& texto, const std::string& parte) {
    int n = 0;
    for (std::size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

// A tmpfs of that many KiB mounted on the folder until destroyed.
class Volumen {
public:
    Volumen(fs::path carpeta, std::uintmax_t kib) : carpeta_(std::move(carpeta)) {
        fs::create_directories(carpeta_);
        montado_ = Programa({"/bin/mount", "-t", "tmpfs", "-o", "size=" + std::to_string(kib) + "k", "tmpfs",
                             carpeta_.string()},
                            error_) == 0;
    }
    ~Volumen() {
        if (!montado_) return;
        std::string salida;
        // Lazily when a file is still held: no mount outlives the test.
        if (Programa({"/bin/umount", carpeta_.string()}, salida) != 0) Programa({"/bin/umount", "-l", carpeta_.string()}, salida);
    }
    bool Montado() const { return montado_; }
    const std::string& Error() const { return error_; }
    // Takes the room left with a file.
    void Llena() const {
        std::ofstream f(carpeta_ / "relleno", std::ios::binary);
        const std::string bloque(64 * 1024, 'r');
        while (f.write(bloque.data(), static_cast<std::streamsize>(bloque.size())) && f.flush()) {
        }
    }

private:
    fs::path carpeta_;
    bool montado_ = false;
    std::string error_;
};

// A database as the test reaches it: through the server that serves it, or the embedded engine.
struct Base {
    fs::path archivo;
    const brl::test::FbServer* servidor = nullptr;

    std::string Ubicacion() const { return servidor ? servidor->Location(archivo) : archivo.string(); }
    std::string Conexion() const {
        return "CONNECT '" + Ubicacion() + "' USER 'SYSDBA'" +
               (servidor ? " PASSWORD '" + servidor->SysdbaPassword() + "'" : std::string()) + ";\n";
    }
    std::string Valor(const std::string& sql) const {
        if (!servidor) return brl::test::SqlValue(archivo, sql);
        brl::TbrlDADatabase d;
        d.SetDBName(Ubicacion());
        d.DBParams() = {"user_name=SYSDBA", "password=" + servidor->SysdbaPassword()};
        d.Options().Charset = "ISO8859_1";
        d.Open();
        return brl::test::SqlValue(d, sql);
    }
};

// Tables of the test's own whose rows take a database's free pages: one of large rows, then
// probes of smaller ones that take the pages left apart, each until the disk refuses.
void CreaRelleno(const Base& base) {
    base.Valor("CREATE TABLE RELLENO_PRUEBA (A VARCHAR(8000))");
    for (int i = 0; i < kSondas; ++i) base.Valor("CREATE TABLE SONDA_PRUEBA_" + std::to_string(i) + " (A VARCHAR(4000))");
}

// Rows of random text, each committed by itself, until the database refuses one (isql,
// another process, goes on with the next table); the rows each probe took.
std::vector<int> Agota(const Base& base, const fs::path& trabajo) {
    auto bloque = [](const std::string& tabla, int uuids) {
        return "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE J INTEGER; DECLARE S VARCHAR(8000); BEGIN "
               "WHILE (I < 100000) DO BEGIN S = ''; J = 0; WHILE (J < " +
               std::to_string(uuids) + ") DO BEGIN S = :S || UUID_TO_CHAR(GEN_UUID()); J = J + 1; END "
               "IN AUTONOMOUS TRANSACTION DO INSERT INTO " + tabla + " VALUES (:S); I = I + 1; END END^\n";
    };
    std::string sql = base.Conexion() + "SET TERM ^;\n" + bloque("RELLENO_PRUEBA", 200);
    for (int i = 0; i < kSondas; ++i) sql += bloque("SONDA_PRUEBA_" + std::to_string(i), 100);
    sql += "SET TERM ;^\n";
    brl::test::WriteFile(trabajo / "agota.sql", sql);
    std::string salida;
    Programa({"isql-fb", "-q", "-i", (trabajo / "agota.sql").string()}, salida);
    std::vector<int> filas;
    for (int i = 0; i < kSondas; ++i)
        filas.push_back(std::stoi(base.Valor("SELECT COUNT(*) FROM SONDA_PRUEBA_" + std::to_string(i))));
    return filas;
}

struct Caso {
    const char* nombre;
    bool login;           // the sign-in, whose write is the company database's; else a payslip request
    bool logEnElVolumen;  // the log's folder on the full volume too
};

// The case's request on the full volume of the connection's databases (served by
// `servidor`, or by olvindra's embedded engine): its answer, nothing kept, and one line.
void SobreVolumenLleno(const Caso& c, const brl::test::FbServer* servidor) {
    SCOPED_TRACE(c.nombre);
    brl::test::TempDir trabajo("disco-lleno");
    brl::test::FbDatabases dbs(DemoScripts("company", trabajo.path()), "DEMO");
    for (const auto& f : DemoScripts("config", trabajo.path())) brl::test::RunIsqlScript(dbs.Config(), f);
    std::uintmax_t tamano = 0;
    for (const fs::path& b : {dbs.Company(), dbs.Config(), dbs.Metadatos()}) tamano += fs::file_size(b);
    Volumen volumen(trabajo / "volumen", tamano / 1024 + 1024);
    if (!volumen.Montado()) GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << volumen.Error();
    const fs::path datos = trabajo / "volumen" / "Datos";
    fs::create_directories(datos / "System");
    fs::copy_file(dbs.Company(), datos / "DEMO.fdb");
    fs::copy_file(dbs.Config(), datos / "System" / "Config.fdb");
    fs::copy_file(dbs.Metadatos(), datos / "System" / "Metadatos.fdb");
    // The database the route writes in.
    const Base lleno{c.login ? datos / "DEMO.fdb" : datos / "System" / "Config.fdb", servidor};
    CreaRelleno(lleno);
    OlvindraDrive drive;
    if (servidor)
        drive.Write({{"Demo", datos.string(), "127.0.0.1/" + std::to_string(servidor->Port()), "SYSDBA",
                      servidor->SysdbaPassword()}});
    else
        drive.Write({{"Demo", datos.string()}});
    if (c.logEnElVolumen) {
        fs::create_directories(trabajo / "volumen" / "ServidorBrelanto");
        fs::create_directory_symlink(trabajo / "volumen" / "ServidorBrelanto", drive.Path() / "ServidorBrelanto");
    }
    volumen.Llena();
    const std::vector<int> sondas = Agota(lleno, trabajo.path());
    ASSERT_EQ(sondas.back(), 0) << "the database still takes rows on the full volume";

    brl::test::PelvaroStandIn pelvaro;
    brl::test::OlvindraOptions opciones{drive.Path()};
    opciones.env["APP_NOMINA_BRELANTO"] = pelvaro.Folder().string();
    opciones.env["TEMP"] = trabajo.path().string();
    auto s = std::make_unique<OlvindraServer>(opciones);
    const std::string ruta = c.login ? kLogin : kPagos;
    const HttpAnswer a =
        s->Request("POST", ruta + "?Conexion=Demo&Empresa=DEMO" + (c.login ? "&Sistema=NO" : "&FechaIni=01/01/2026&FechaFin=31/01/2026"),
                   {"Authorization: Basic " + brl::test::Base64(kJuana + ":Demo.2026")});
    if (c.login) {
        // The sign-in stands without its known address.
        EXPECT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.body, "{\"Usuario\":\"" + kJuana + "\"}");
        EXPECT_EQ(lleno.Valor("SELECT COUNT(*) FROM DIRECCIONES_CONOCIDAS"), "0");
    } else {
        EXPECT_EQ(a.status, 441) << a.body;
        EXPECT_EQ(a.body, "{\"message\":\"Ocurri\\u00F3 un problema en el servidor.\"}");
        EXPECT_EQ(lleno.Valor("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA"), "0");
    }
    const std::string sinEspacio = SinEspacio(ruta), enLog = brl::os::Utf8ToAnsi(sinEspacio);
    if (c.logEnElVolumen) {
        EXPECT_TRUE(s->WaitUntil([&] { return Cuenta(s->Stderr(), sinEspacio) > 0; }, std::chrono::seconds(20)))
            << s->Stderr();
    } else {
        EXPECT_TRUE(s->WaitForLogLines(enLog, 1, std::chrono::seconds(20))) << s->ReadServerLog();
    }
    EXPECT_EQ(s->Stop(), 0);
    const std::string log = s->ReadServerLog(), errores = s->Stderr();
    // One line, that names the database's file and the disk's refusal.
    const std::string donde = c.logEnElVolumen ? errores : log;
    EXPECT_EQ(Cuenta(donde, c.logEnElVolumen ? sinEspacio : enLog), 1) << donde;
    const std::size_t inicio = std::min(donde.find(c.logEnElVolumen ? sinEspacio : enLog), donde.size());
    EXPECT_NE(donde.substr(inicio, donde.find_first_of("\r\n", inicio) - inicio)
                  .find("\"write\" operation for file \"" + lleno.archivo.string() + "\""),
              std::string::npos)
        << donde;
    EXPECT_EQ(Cuenta(c.logEnElVolumen ? log : errores, "Sin espacio en disco"), 0);
}

}  // namespace

TEST(DiscoLleno, APayslipRequestOnAFullVolumeAnswers441AndLeavesOneLineNamingTheRouteAndTheCause) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the small filesystem of a full disk needs root";
    for (const Caso& c : {Caso{"the log on a disk with room", false, false}, Caso{"the log on the full volume", false, true}})
        SobreVolumenLleno(c, nullptr);
}

// The write of the known address fails under a sign-in that stands.
TEST(DiscoLleno, ASignInOnAFullVolumeAnswers200AndLeavesOneLineNamingTheRouteAndTheCause) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the small filesystem of a full disk needs root";
    SobreVolumenLleno({"the sign-in", true, false}, nullptr);
}

TEST(DiscoLleno, APayslipRequestOnAFullVolumeOfAFirebirdServerAnswers441AndLeavesOneLine) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the small filesystem of a full disk needs root";
    if (!brl::test::FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
    brl::test::FbServer servidor;
    SobreVolumenLleno({"the Firebird server", false, false}, &servidor);
}
