// Payslip jobs of the real olvindra and the real pelvaro against the faults of a real
// machine: a database that goes away for a while (its file renamed), olvindra killed
// again and again inside the mail exchange, a store without the table's script, and a
// temporary folder another user made first.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "appsserver/rest/drive.h"
#include "payrolllib/pagos_demo.h"
#include "platform/os/Encoding.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"

namespace fs = std::filesystem;
using brl::test::HttpAnswer;
using brl::test::OlvindraServer;

namespace {

const std::string kJuana = "GOMJ800101AB1";
const std::string kTrabajo = "los pagos de nómina de " + kJuana + " de la empresa DEMO del 01/01/2026 al 31/01/2026";

bool Espera(const std::function<bool()>& hecho, std::chrono::seconds plazo = std::chrono::seconds(90)) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (!hecho()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int Cuenta(const std::string& texto, const std::string& parte) {
    int n = 0;
    for (std::size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

// A plain SMTP sink with the demo's notices account; with `demora`, each message is
// saved and answered that many seconds later.
brl::test::SmtpSinkOptions Buzon(int demora = 0) {
    brl::test::SmtpSinkOptions o;
    o.tls = brl::test::SmtpSinkOptions::Tls::None;
    o.user = "avisos@demo.invalid";
    o.password = "avisos-demo";
    if (demora) {
        o.stallAt = "DATA";
        o.stallSeconds = demora;
    }
    return o;
}

// The real olvindra and pelvaro over demo databases of their own, with extra deployment
// settings and a temporary folder (the work folder's "temp" unless given).
class Servicio {
public:
    // `antes`: statements on the configuration database before the start.
    Servicio(const std::string& ajustes, int puertoCorreo, const std::vector<std::string>& antes = {},
             fs::path temp = {})
        : work_("trabajos-fallas"), dbs_(pagos_demo::Bases(work_.path(), puertoCorreo)) {
        for (const auto& sql : antes) Sql(sql);
        drive_.Write({{"Demo", dbs_->Root().string()}});
        const fs::path conf = drive_.Folder() / "AjustesDespliegue.conf";
        brl::test::WriteFile(conf, brl::test::ReadFile(conf) + ajustes);
        if (temp.empty()) {
            temp = work_ / "temp";
            fs::create_directories(temp);
        }
        opciones_.systemDrive = drive_.Path();
        opciones_.env["BRL_SMTP_PLAIN_LOOPBACK"] = "1";
        opciones_.env["APP_NOMINA_BRELANTO"] = pagos_demo::Pelvaro().parent_path().string();
        opciones_.env["TEMP"] = temp.string();
        Arranca();
    }
    ~Servicio() { server.reset(); }

    void Arranca() { server = std::make_unique<OlvindraServer>(opciones_); }
    // Killed with SIGKILL and gone.
    void Mata() {
        server->Signal(SIGKILL);
        ASSERT_TRUE(Espera([&] { return !server->Running(); }));
        server.reset();
    }

    HttpAnswer EnviaPagos() const {
        return server->Request("POST",
                               "/Nomina/EnviaPagosNominaEmail?Conexion=Demo&Empresa=DEMO&FechaIni=01/01/2026"
                               "&FechaFin=31/01/2026",
                               {"Authorization: Basic " + brl::test::Base64(kJuana + ":Demo.2026")});
    }
    std::string ErrorLog() const {
        const fs::path p = drive_.Path() / "ServidorBrelanto" / "LogErrores.txt";
        return fs::exists(p) ? brl::os::AnsiToUtf8(brl::test::ReadFile(p)) : "";
    }
    // A statement on the configuration database (where it is now): the first column of
    // its first row.
    std::string Sql(const std::string& sql, const fs::path& base = {}) const {
        brl::TbrlDADatabase d;
        brl::test::OpenAsSysdba(d, base.empty() ? dbs_->Config() : base);
        const std::string v = brl::test::SqlValue(d, sql);
        d.Close();
        return v;
    }
    int Filas(const fs::path& base = {}) const { return std::stoi(Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA", base)); }
    bool SinTrabajos() const {
        return server->WaitUntil([&] { return Filas() == 0; }, std::chrono::seconds(120));
    }
    fs::path Config() const { return dbs_->Config(); }
    const fs::path& Work() const { return work_.path(); }

    std::unique_ptr<OlvindraServer> server;

private:
    brl::test::TempDir work_;
    std::unique_ptr<brl::test::FbDatabases> dbs_;
    OlvindraDrive drive_;
    brl::test::OlvindraOptions opciones_;
};

// The file of a database renamed away until destroyed or Vuelve().
class BaseFuera {
public:
    explicit BaseFuera(fs::path base) : base_(std::move(base)), fuera_(base_.string() + ".fuera") {
        fs::rename(base_, fuera_);
    }
    ~BaseFuera() { Vuelve(); }
    void Vuelve() {
        std::error_code ec;
        if (fs::exists(fuera_)) fs::rename(fuera_, base_, ec);
    }
    const fs::path& Ruta() const { return fuera_; }

private:
    fs::path base_, fuera_;
};

}  // namespace

// The configuration database away for 12 s while six jobs wait (one export at a time, a
// mail server that answers 1 s late): each job meets it, is tried again and mailed once
// it is back; nothing is logged as not sent, no row is left.
TEST(TrabajosFallas, JobsThatMeetADatabaseOutageAreMailedOnceItIsBack) {
    brl::test::SmtpSink buzon(Buzon(1));
    Servicio s("ExportacionesPagosSimultaneas=1\nReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n",
               buzon.Port());
    for (int i = 0; i < 6; ++i) ASSERT_EQ(s.EnviaPagos().status, 200);
    {
        BaseFuera fuera(s.Config());
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(12);
        s.server->WaitUntil([&] { return std::chrono::steady_clock::now() >= fin; }, std::chrono::seconds(13));
        // The outage was met (a try failed for now) while the file was away.
        EXPECT_NE(s.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE INTENTOS_CORREO > 0", fuera.Ruta()), "0");
    }
    ASSERT_TRUE(s.SinTrabajos());
    const auto correos = buzon.Messages();
    std::set<std::string> ids;
    for (const auto& id : buzon.ReceivedMessageIds()) ids.insert(id);
    EXPECT_EQ(correos.size(), 6u);
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(s.ErrorLog().find("No se enviaron"), std::string::npos) << s.ErrorLog();
}

// An outage longer than the retries: each job it meets ends after its last try with one
// entry that names the database it could not reach, and its row goes once the store is
// back. (The first job's export may have reached the database before it went: mailed.)
TEST(TrabajosFallas, AnOutageLongerThanTheRetriesEndsEachJobWithAnEntryNamingTheDatabase) {
    brl::test::SmtpSink buzon(Buzon());
    Servicio s("ExportacionesPagosSimultaneas=1\nReintentosCorreoPagos=2\nPausaReintentoCorreoSegundos=1\n",
               buzon.Port());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(s.EnviaPagos().status, 200);
    const std::string entrada = ": No se enviaron " + kTrabajo + ": tras 3 intentos: ";
    {
        BaseFuera fuera(s.Config());
        ASSERT_TRUE(s.server->WaitUntil(
            [&] { return Cuenta(s.ErrorLog(), entrada) + static_cast<int>(buzon.Messages().size()) >= 3; },
            std::chrono::seconds(90)))
            << s.ErrorLog();
    }
    ASSERT_TRUE(s.SinTrabajos());
    const std::string log = s.ErrorLog();
    const int correos = static_cast<int>(buzon.Messages().size());
    EXPECT_LE(correos, 1);
    EXPECT_EQ(Cuenta(log, entrada), 3 - correos) << log;
    EXPECT_EQ(Cuenta(log, "No se enviaron"), 3 - correos) << log;
    // Each names the database: pelvaro's line "No fue posible conectarse a la base de datos <its location>."
    EXPECT_EQ(Cuenta(log, "No fue posible conectarse a la base de datos "), 3 - correos) << log;
    EXPECT_EQ(Cuenta(log, s.Config().string() + ".\r\n"), 3 - correos) << log;
}

// olvindra killed 0.5 s after each message is saved, while the mail server (4 s late) has
// not answered it yet, and started again, up to four times: after such an end the job is
// sent once more at most, then it ends with the one entry saying it may have arrived.
TEST(TrabajosFallas, KillsInsideTheMailExchangeGiveAtMostOneMoreCopyAndTheJobEndsWithItsEntry) {
    brl::test::SmtpSink buzon(Buzon(4));
    Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n", buzon.Port());
    ASSERT_EQ(s.EnviaPagos().status, 200);
    std::size_t vistos = 0;
    for (int muertes = 0; muertes < 4; ++muertes) {
        // A new message saved, or the job ended.
        ASSERT_TRUE(s.server->WaitUntil([&] { return buzon.Messages().size() > vistos || s.Filas() == 0; },
                                        std::chrono::seconds(90)));
        if (buzon.Messages().size() == vistos) break;
        vistos = buzon.Messages().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the crash's moment, inside the exchange
        s.Mata();
        s.Arranca();
    }
    ASSERT_TRUE(s.SinTrabajos());
    const auto ids = buzon.ReceivedMessageIds();
    EXPECT_GE(ids.size(), 1u);
    EXPECT_LE(ids.size(), 2u);
    for (const auto& id : ids) EXPECT_EQ(id, ids.front());
    const std::string log = s.ErrorLog();
    EXPECT_EQ(Cuenta(log, "\r\n"), 1) << log;  // one entry, one line
    EXPECT_EQ(Cuenta(log, ": Pueden haberse entregado "), 1) << log;
    EXPECT_EQ(Cuenta(log, kTrabajo + ", aunque el servidor de correo no confirmó su recepción"), 1) << log;
    EXPECT_EQ(log.find("No se enviaron"), std::string::npos) << log;
}

// A store that lacks what the kept jobs need, the table's script never applied or only
// its generator missing: the route answers 440 and keeps nothing, and the start names
// the script.
TEST(TrabajosFallas, AStoreWithoutTheTablesScriptAnswers440AndTheStartNamesIt) {
    brl::test::SmtpSink buzon(Buzon());
    struct Caso {
        const char* nombre;
        std::vector<std::string> antes;
    } casos[] = {
        {"neither the table nor its generator", {"DROP TABLE TRABAJOS_OLVINDRA", "DROP GENERATOR GEN_TRABAJOS_OLVINDRA"}},
        {"only the generator missing", {"DROP GENERATOR GEN_TRABAJOS_OLVINDRA"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Servicio s("", buzon.Port(), c.antes);
        EXPECT_TRUE(s.server->WaitForLogLines(
            brl::os::Utf8ToAnsi(": La conexión Demo no puede guardar solicitudes de pagos de nómina: su base de datos "
                                "de configuración ("),
            1));
        EXPECT_TRUE(s.server->WaitForLogLines(s.Config().string() +
                                                  ") no tiene la tabla TRABAJOS_OLVINDRA como se espera; aplique "
                                                  "db/config/50-trabajos-olvindra.sql.\r\n",
                                              1));
        const HttpAnswer r = s.EnviaPagos();
        EXPECT_EQ(r.status, 440) << r.body;
        EXPECT_EQ(s.Sql("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'GEN_TRABAJOS_OLVINDRA'"), "0");
        EXPECT_EQ(buzon.Messages().size(), 0u);
    }
}

// The service's temporary folder is one that other users write too (as /tmp): a
// "Brelanto" another user made there first never stops its mails; a folder of its own
// that it cannot trust fails the try for now, and once mended the mail arrives.
TEST(TrabajosFallas, AnotherUsersTemporaryFolderNeverStopsThePayslipMails) {
    brl::test::SmtpSink buzon(Buzon());
    struct Caso {
        const char* nombre;
        bool propia;  // the service's own folder, writable by others until mended; else another user's "Brelanto"
    } casos[] = {{"another user's Brelanto", false}, {"its own folder, untrusted until mended", true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        brl::test::TempDir compartida("tmp-compartida");
        const fs::path temp = compartida / "tmp";
        fs::create_directories(temp);
        fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
        const fs::path ajena = temp / "Brelanto";
        const fs::path propia = temp / ("Brelanto-" + std::to_string(::geteuid()));
        if (c.propia) {
            fs::create_directory(propia);
            fs::permissions(propia, fs::perms::all);
        } else {
            fs::create_directory(ajena);
            fs::permissions(ajena, fs::perms::owner_all);
            // Another user's, as root can make it; else one that anybody may change.
            if (::geteuid() != 0 || ::chown(ajena.c_str(), 65534, 65534) != 0) fs::permissions(ajena, fs::perms::all);
        }
        Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n", buzon.Port(), {}, temp);
        const std::size_t antes = buzon.Messages().size();
        ASSERT_EQ(s.EnviaPagos().status, 200);
        if (c.propia) {
            ASSERT_TRUE(s.server->WaitUntil(
                [&] {
                    return s.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE INTENTOS_CORREO > 0 AND ULTIMO_FALLO "
                                 "CONTAINING 'no es segura'") == "1";
                },
                std::chrono::seconds(60)));
            fs::permissions(propia, fs::perms::owner_all);
        }
        ASSERT_TRUE(s.SinTrabajos());
        EXPECT_EQ(buzon.Messages().size(), antes + 1);
        EXPECT_EQ(s.ErrorLog(), "");
        EXPECT_TRUE(fs::is_empty(propia));
    }
}
