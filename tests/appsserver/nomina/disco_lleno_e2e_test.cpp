// A volume of the connection's databases that is full under a payslip request, as a real
// small filesystem is: a tmpfs the test mounts in its own folder (root only), its room
// taken by a file and the configuration database's own free pages taken by rows, so that
// the job's row needs a page the disk cannot give. The route answers 441 and leaves one
// line naming itself and the cause: in LogOlvindra.txt, or on olvindra's standard error
// where the log's folder is on the full volume too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/pelvaro_standin.h"

namespace fs = std::filesystem;
using brl::test::HttpAnswer;
using brl::test::OlvindraServer;

namespace {

const std::string kJuana = "GOMJ800101AB1";
const std::string kRuta = "/Nomina/EnviaPagosNominaEmail";
// The line's beginning, as the log writes it (ANSI) and as standard error carries it (UTF-8).
const std::string kSinEspacio = "Sin espacio en disco: la base de datos no guardó lo que pidió la ruta " + kRuta +
                                " de la empresa DEMO de la conexión Demo; el motor de la base de datos dijo: ";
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

// Tables of the test's own whose rows take a database's free pages: one of large rows, then
// probes of smaller ones that take the pages left apart, each until the disk refuses.
void CreaRelleno(const fs::path& base) {
    brl::test::SqlValue(base, "CREATE TABLE RELLENO_PRUEBA (A VARCHAR(8000))");
    for (int i = 0; i < kSondas; ++i)
        brl::test::SqlValue(base, "CREATE TABLE SONDA_PRUEBA_" + std::to_string(i) + " (A VARCHAR(4000))");
}

// Rows of random text, each committed by itself, until the database refuses one (isql,
// another process, goes on with the next table); the rows each probe took.
std::vector<int> Agota(const fs::path& base, const fs::path& trabajo) {
    auto bloque = [](const std::string& tabla, int uuids) {
        return "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE J INTEGER; DECLARE S VARCHAR(8000); BEGIN "
               "WHILE (I < 100000) DO BEGIN S = ''; J = 0; WHILE (J < " +
               std::to_string(uuids) + ") DO BEGIN S = :S || UUID_TO_CHAR(GEN_UUID()); J = J + 1; END "
               "IN AUTONOMOUS TRANSACTION DO INSERT INTO " + tabla + " VALUES (:S); I = I + 1; END END^\n";
    };
    std::string sql = "CONNECT '" + base.string() + "' USER 'SYSDBA';\nSET TERM ^;\n" + bloque("RELLENO_PRUEBA", 200);
    for (int i = 0; i < kSondas; ++i) sql += bloque("SONDA_PRUEBA_" + std::to_string(i), 100);
    sql += "SET TERM ;^\n";
    brl::test::WriteFile(trabajo / "agota.sql", sql);
    std::string salida;
    Programa({"isql-fb", "-q", "-i", (trabajo / "agota.sql").string()}, salida);
    std::vector<int> filas;
    for (int i = 0; i < kSondas; ++i)
        filas.push_back(std::stoi(brl::test::SqlValue(base, "SELECT COUNT(*) FROM SONDA_PRUEBA_" + std::to_string(i))));
    return filas;
}

}  // namespace

TEST(DiscoLleno, APayslipRequestOnAFullVolumeAnswers441AndLeavesOneLineNamingTheRouteAndTheCause) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the small filesystem of a full disk needs root";
    const struct {
        const char* nombre;
        bool logEnElVolumen;  // the log's folder on the full volume too
    } casos[] = {{"the log on a disk with room", false}, {"the log on the full volume", true}};
    for (const auto& c : casos) {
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
        const fs::path config = datos / "System" / "Config.fdb";
        CreaRelleno(config);
        OlvindraDrive drive;
        drive.Write({{"Demo", datos.string()}});
        if (c.logEnElVolumen) {
            fs::create_directories(trabajo / "volumen" / "ServidorBrelanto");
            fs::create_directory_symlink(trabajo / "volumen" / "ServidorBrelanto", drive.Path() / "ServidorBrelanto");
        }
        volumen.Llena();
        const std::vector<int> sondas = Agota(config, trabajo.path());
        ASSERT_EQ(sondas.back(), 0) << "the configuration database still takes rows on the full volume";

        brl::test::PelvaroStandIn pelvaro;
        brl::test::OlvindraOptions opciones{drive.Path()};
        opciones.env["APP_NOMINA_BRELANTO"] = pelvaro.Folder().string();
        opciones.env["TEMP"] = trabajo.path().string();
        auto s = std::make_unique<OlvindraServer>(opciones);
        const HttpAnswer a = s->Request("POST", kRuta + "?Conexion=Demo&Empresa=DEMO&FechaIni=01/01/2026&FechaFin=31/01/2026",
                                        {"Authorization: Basic " + brl::test::Base64(kJuana + ":Demo.2026")});
        EXPECT_EQ(a.status, 441) << a.body;
        EXPECT_EQ(a.body, "{\"message\":\"Ocurri\\u00F3 un problema en el servidor.\"}");
        EXPECT_EQ(brl::test::SqlValue(config, "SELECT COUNT(*) FROM TRABAJOS_OLVINDRA"), "0");
        const std::string enLog = brl::os::Utf8ToAnsi(kSinEspacio);
        if (c.logEnElVolumen) {
            EXPECT_TRUE(s->WaitUntil([&] { return Cuenta(s->Stderr(), kSinEspacio) > 0; }, std::chrono::seconds(20)))
                << s->Stderr();
        } else {
            EXPECT_TRUE(s->WaitForLogLines(enLog, 1, std::chrono::seconds(20))) << s->ReadServerLog();
        }
        EXPECT_EQ(s->Stop(), 0);
        const std::string log = s->ReadServerLog(), errores = s->Stderr();
        // One line, that names the database's file and the disk's refusal.
        const std::string donde = c.logEnElVolumen ? errores : log;
        EXPECT_EQ(Cuenta(donde, c.logEnElVolumen ? kSinEspacio : enLog), 1) << donde;
        EXPECT_EQ(Cuenta(donde, "\"write\" operation for file \"" + config.string() + "\""), 1) << donde;
        EXPECT_EQ(Cuenta(c.logEnElVolumen ? log : errores, "Sin espacio en disco"), 0);
        s.reset();
    }
}
