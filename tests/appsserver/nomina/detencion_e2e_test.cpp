// The real olvindra's stop against what a machine does to a process: a pause of the
// whole process (SIGSTOP, SIGCONT) before it, a payroll run stopped at it, a run that the
// stop kills inside the embedded engine, and the log folder on a full disk while a job
// fails or the stop leaves one unsent.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"
#include "support/pelvaro_standin.h"
#include "support/processes.h"

namespace fs = std::filesystem;
using brl::test::OlvindraServer;

namespace {

const std::string kJuana = "GOMJ800101AB1";
const std::string kTrabajo = "los pagos de nómina de " + kJuana + " de la empresa DEMO del 01/01/2026 al 31/01/2026";

// olvindra, its log folder first made a small tmpfs, filled up, of a mount namespace of
// its own: $1 the folder, then the program and its arguments.
const char* const kLogLleno =
    "d=$1; shift; mkdir -p \"$d\" && mount -t tmpfs -o size=64k tmpfs \"$d\" || exit 97; "
    "dd if=/dev/zero of=\"$d/relleno\" bs=4096 > /dev/null 2>&1; exec \"$@\"";

// An olvindra over demo databases of its own, with the stand-in payroll program and its
// notices account on `puertoCorreo`; with `logLleno` its log folder is on a full disk.
class Instancia {
public:
    explicit Instancia(int puertoCorreo, const std::string& ajustes = "", bool logLleno = false)
        : work_("detencion") {
        dbs_ = std::make_unique<brl::test::FbDatabases>(DemoScripts("company", work_.path()), "DEMO");
        for (const auto& f : DemoScripts("config", work_.path())) brl::test::RunIsqlScript(dbs_->Config(), f);
        brl::test::SqlValue(dbs_->Config(), "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(puertoCorreo));
        pelvaro.Configure(0, true);
        drive_.Write({{"Demo", dbs_->Root().string()}});
        const fs::path conf = drive_.Folder() / "AjustesDespliegue.conf";
        brl::test::WriteFile(conf, brl::test::ReadFile(conf) + ajustes);
        fs::create_directories(work_.path() / "temp");
        brl::test::OlvindraOptions o;
        if (logLleno)
            o.command = {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", kLogLleno, "sh",
                         CarpetaLog().string(), OlvindraServer::Executable().string(), "--foreground"};
        o.systemDrive = drive_.Path();
        o.env["BRL_SMTP_PLAIN_LOOPBACK"] = "1";
        o.env["APP_NOMINA_BRELANTO"] = pelvaro.Folder().string();
        o.env["TEMP"] = (work_.path() / "temp").string();
        server = std::make_unique<OlvindraServer>(o);
    }
    ~Instancia() {
        server.reset();
        // A run left by a failed check: stopped runs hold nothing of the test's after this.
        for (const auto& p : brl::test::FindProcesses(pelvaro.Program().string())) ::kill(std::stoi(p.pid), SIGKILL);
    }

    int EnviaPagos() const {
        return server
            ->Request("POST",
                      "/Nomina/EnviaPagosNominaEmail?Conexion=Demo&Empresa=DEMO&FechaIni=01/01/2026"
                      "&FechaFin=31/01/2026",
                      {"Authorization: Basic " + brl::test::Base64(kJuana + ":Demo.2026")})
            .status;
    }
    bool SinTrabajos() const { return Espera([&] { return Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA") == "0"; }); }
    std::string Sql(const std::string& sql) const { return brl::test::SqlValue(dbs_->Config(), sql); }
    fs::path CarpetaLog() const { return drive_.Path() / "ServidorBrelanto"; }
    fs::path Empresa() const { return dbs_->Company(); }
    std::string ErrorLog() const {
        const fs::path p = CarpetaLog() / "LogErrores.txt";
        return fs::exists(p) ? brl::os::AnsiToUtf8(brl::test::ReadFile(p)) : "";
    }

    static bool Espera(const std::function<bool()>& hecho, std::chrono::seconds plazo = std::chrono::seconds(60)) {
        const auto fin = std::chrono::steady_clock::now() + plazo;
        while (!hecho()) {
            if (std::chrono::steady_clock::now() > fin) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    brl::test::PelvaroStandIn pelvaro;
    std::unique_ptr<OlvindraServer> server;

private:
    brl::test::TempDir work_;
    std::unique_ptr<brl::test::FbDatabases> dbs_;
    OlvindraDrive drive_;
};

brl::test::SmtpSinkOptions Buzon(int puerto = 0) {
    brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink(brl::test::SmtpSinkOptions::Tls::None);
    o.port = puerto;
    return o;
}

bool EsperaEstado(int pid, bool detenido) {
    return Instancia::Espera([&] { return (brl::test::ProcessState(pid) == 'T') == detenido; },
                             std::chrono::seconds(20));
}

}  // namespace

// The whole process paused and continued (as a container pause or a frozen cgroup does),
// idle or after a job: the stop that follows ends with exit 0, the engine's connections
// closed on the way.
TEST(Detencion, AStopAfterAPauseOfTheProcessEndsWithExitZero) {
    for (const bool conTrabajo : {false, true}) {
        SCOPED_TRACE(conTrabajo ? "after a job" : "idle");
        brl::test::SmtpSink buzon(Buzon());
        Instancia a(buzon.Port());
        if (conTrabajo) {
            ASSERT_EQ(a.EnviaPagos(), 200);
            ASSERT_TRUE(a.SinTrabajos());
            ASSERT_EQ(buzon.Messages().size(), 1u);
        }
        const int pid = a.server->Pid();
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        ASSERT_TRUE(EsperaEstado(pid, true));
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        ASSERT_TRUE(EsperaEstado(pid, false));
        EXPECT_EQ(a.server->Stop(), 0) << a.server->Stderr();
        EXPECT_EQ(a.server->Stderr().find("excedió su plazo"), std::string::npos) << a.server->Stderr();
    }
}

// A payroll run stopped (SIGSTOP) when olvindra is stopped: the run is ended all the
// same, olvindra exits 0 and no run is left.
TEST(Detencion, AStoppedRunAtTheStopDoesNotOutliveIt) {
    brl::test::SmtpSink buzon(Buzon());
    Instancia a(buzon.Port(), "EsperaExportacionesDetencionSegundos=1\n");
    a.pelvaro.ConfigureHang();
    ASSERT_EQ(a.EnviaPagos(), 200);
    ASSERT_TRUE(a.pelvaro.WaitForRuns(1));
    const auto corridas = brl::test::FindProcesses(a.pelvaro.Program().string());
    ASSERT_EQ(brl::test::CountProcesses(corridas), 1) << brl::test::DescribeProcesses(corridas);
    for (const auto& p : corridas) {
        ASSERT_EQ(::kill(std::stoi(p.pid), SIGSTOP), 0);
        ASSERT_TRUE(EsperaEstado(std::stoi(p.pid), true));
    }
    EXPECT_EQ(a.server->Stop(), 0) << a.server->Stderr();
    const auto quedan = brl::test::FindProcesses(a.pelvaro.Program().string());
    EXPECT_EQ(brl::test::CountProcesses(quedan), 0) << brl::test::DescribeProcesses(quedan);
}

// A run that ignores SIGTERM and sits inside the embedded engine on the company database
// (attached, in a transaction, holding the mutex of the database's lock table, where a
// kill leaves it held for good) when olvindra is stopped: the stop kills it and still ends
// in its deadline with exit 0, writing nothing more to the engine after that; the job is
// let go for the next start, with its entry.
TEST(Detencion, AStopEndsInItsDeadlineWhateverTheRunItKilledLeftInTheEngine) {
    brl::test::SmtpSink buzon(Buzon());
    Instancia a(buzon.Port(), "EsperaExportacionesDetencionSegundos=1\nPlazoDetencionSegundos=10\n");
    brl::test::TempDir senal("detencion-motor");
    const fs::path listo = senal.path() / "listo";
    fs::remove(a.pelvaro.Program());
    fs::create_symlink(BRL_PELVARO_EN_MOTOR, a.pelvaro.Program());
    brl::test::WriteFile(a.pelvaro.Folder() / "pelvaro-en-motor.conf",
                         "base=" + a.Empresa().string() + "\nlisto=" + listo.string() + "\n");
    ASSERT_EQ(a.EnviaPagos(), 200);
    ASSERT_TRUE(a.server->WaitUntil([&] { return fs::exists(listo); }, std::chrono::seconds(60)))
        << a.ErrorLog() << a.server->Stderr();
    EXPECT_EQ(a.server->Stop(std::chrono::seconds(30)), 0) << a.server->Stderr();
    EXPECT_EQ(a.server->Stderr().find("excedió su plazo"), std::string::npos) << a.server->Stderr();
    const auto quedan = brl::test::FindProcesses(a.pelvaro.Program().string());
    EXPECT_EQ(brl::test::CountProcesses(quedan), 0) << brl::test::DescribeProcesses(quedan);
    EXPECT_EQ(a.ErrorLog().substr(std::min<std::size_t>(10, a.ErrorLog().size())),
              ": El servicio se detuvo sin terminar el envío de " + kTrabajo +
                  "; se enviará al reiniciar el servicio.\r\n");
    EXPECT_EQ(a.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE PROPIETARIO IS NULL"), "1");
}

// The log folder on a full disk (a tmpfs of olvindra's own mount namespace): a job the
// mail server refuses (550), and a job the stop leaves in the middle of its mail, each
// give their entry whole on olvindra's standard error, after the line that says why the
// log could not take it.
TEST(Detencion, EntriesTheFullLogDiskCannotTakeGoToStandardError) {
    if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    if (std::system("/usr/bin/unshare -m --propagation private true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "unshare -m is not available here";
    struct Caso {
        const char* nombre;
        std::string replyAt, reply;  // the sink's refusal
        bool cuelga;                 // the sink holds the message's answer; the test stops olvindra
        std::string entrada;         // what standard error must hold
    } casos[] = {
        {"a refusal", "RCPT", "550 5.1.1 Destinatario desconocido", false,
         ": No se enviaron " + kTrabajo + ": "},
        {"a stop in the middle of the mail", "", "", true,
         ": El servicio se detuvo durante el envío por correo de " + kTrabajo +
             "; puede enviarse de nuevo al reiniciar el servicio.\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto opciones = Buzon();
        opciones.replyAt = c.replyAt;
        opciones.reply = c.reply;
        brl::test::TempDir correo("detencion-correo");
        if (c.cuelga) {
            opciones.folder = correo.path();
            opciones.stallAt = "DATA";
            opciones.stallSeconds = 60;
        }
        brl::test::SmtpSink buzon(opciones);
        Instancia a(buzon.Port(), "EsperaExportacionesDetencionSegundos=1\n", true);
        ASSERT_EQ(a.EnviaPagos(), 200);
        if (c.cuelga) {
            ASSERT_TRUE(Instancia::Espera([&] { return buzon.Stalled(); }));
            EXPECT_EQ(a.server->Stop(), 0) << a.server->Stderr();
        }
        const std::string porque = "olvindra: no se puede escribir en " + (a.CarpetaLog() / "LogErrores.txt").string() +
                                   ": No space left on device\n";
        EXPECT_TRUE(Instancia::Espera([&] {
            const std::string err = a.server->Stderr();
            return err.find(porque) != std::string::npos && err.find(c.entrada) != std::string::npos &&
                   err.find(c.reply) != std::string::npos;
        })) << a.server->Stderr();
    }
}
