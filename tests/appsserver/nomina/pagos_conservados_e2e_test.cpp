// The payslip jobs of the real olvindra, kept in its configuration database, with the
// stand-in payroll program where a run must hang and the project's SMTP sink where the
// mail server must be away or refuse: a run past its deadline is ended and logged and
// the next job goes on; a mail server that comes back gets the mail; a refusal that
// lasts is logged at once, a passing one is tried a bounded number of times.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <Poco/Net/ServerSocket.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"
#include "support/pelvaro_standin.h"
#include "support/processes.h"

namespace fs = std::filesystem;
using brl::test::HttpAnswer;
using brl::test::OlvindraServer;

namespace {

const std::string kJuana = "GOMJ800101AB1";
const std::string kTrabajo = "los pagos de nómina de " + kJuana + " de la empresa DEMO del 01/01/2026 al 31/01/2026";

// Now in UTC, as the instances write the store's times.
std::string AhoraUtc() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char texto[32];
    std::strftime(texto, sizeof texto, "%Y-%m-%d %H:%M:%S", &tm);
    return texto;
}

// An olvindra over demo databases of its own (so that no other instance takes its
// jobs), with the stand-in program, extra deployment settings and its notices account
// on a port of the test's choosing, where a plain SMTP server listens or not.
class Aparte {
public:
    // `antes`: a statement on the configuration database before the server starts. Until
    // a test says otherwise the program's exports write their ZIP (once `espera` exists,
    // when given), so that jobs kept from before run as the test means from the start.
    // `orden`: the program and its arguments that start olvindra instead of the build's.
    Aparte(const std::string& ajustes, int puertoCorreo, const std::string& antes = "",
           const std::string& espera = "", const std::vector<std::string>& orden = {})
        : work_(std::make_shared<brl::test::TempDir>("pagos-conservados")) {
        opciones_.command = orden;
        dbs_ = std::make_shared<brl::test::FbDatabases>(DemoScripts("company", work_->path()), "DEMO");
        for (const auto& f : DemoScripts("config", work_->path())) brl::test::RunIsqlScript(dbs_->Config(), f);
        Sql("UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(puertoCorreo));
        if (!antes.empty()) Sql(antes);
        pelvaro.Configure(0, true, espera);
        Arranca(ajustes);
    }
    // Another instance over the databases of `otra`, with a system drive and a stand-in
    // program of its own.
    Aparte(const Aparte& otra, const std::string& ajustes, const std::vector<std::string>& orden = {})
        : work_(otra.work_), dbs_(otra.dbs_) {
        opciones_.command = orden;
        pelvaro.Configure(0, true);
        Arranca(ajustes);
    }
    ~Aparte() { server.reset(); }  // before its drive and databases go

    // Stops the server (expecting exit status 0) and starts a new one on the same drive.
    void Reinicia() {
        server.reset();
        server = std::make_unique<OlvindraServer>(opciones_);
    }
    // Starts olvindra on the same drive with a port that another socket holds; its exit
    // status.
    int ArrancaSinPuerto(int puerto) const {
        auto env = opciones_.env;
        env["SystemDrive"] = drive_.Path().string();
        std::string errores;
        return brl::test::RunOlvindraToEnd({"--foreground", "--test-port=" + std::to_string(puerto)}, env, &errores);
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
    // Waits until the error log ends an entry holding `texto`.
    std::string EsperaEntrada(const std::string& texto) const {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string log;
        while (std::chrono::steady_clock::now() < fin) {
            log = ErrorLog();
            if (log.find(texto) != std::string::npos && log.size() > 2 && log.substr(log.size() - 2) == "\r\n") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return log;
    }
    // A statement on the configuration database: the first column of its first row.
    std::string Sql(const std::string& sql) const { return brl::test::SqlValue(dbs_->Config(), sql); }
    // Waits until the statement gives `valor`.
    bool EsperaSql(const std::string& sql, const std::string& valor) const {
        return EsperaSql([&] { return sql; }, valor);
    }
    // The same with a statement written anew each time.
    bool EsperaSql(const std::function<std::string()>& sql, const std::string& valor) const {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Sql(sql()) != valor) {
            if (std::chrono::steady_clock::now() > fin) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    bool SinTrabajos() const { return EsperaSql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA", "0"); }
    // Stand-in runs still going (processes started from its folder).
    int StandInVivos() const { return brl::test::CountProcesses(pelvaro.Program().string()); }
    // An environment variable of the servers started from now on (Reinicia).
    void Entorno(const std::string& nombre, const std::string& valor) { opciones_.env[nombre] = valor; }
    fs::path Config() const { return dbs_->Config(); }
    fs::path Unidad() const { return drive_.Path(); }

    brl::test::PelvaroStandIn pelvaro;
    std::unique_ptr<OlvindraServer> server;

private:
    void Arranca(const std::string& ajustes) {
        drive_.Write({{"Demo", dbs_->Root().string()}});
        const fs::path conf = drive_.Folder() / "AjustesDespliegue.conf";
        brl::test::WriteFile(conf, brl::test::ReadFile(conf) + ajustes);
        fs::create_directories(*work_ / "temp");
        opciones_.systemDrive = drive_.Path();
        opciones_.env["BRL_SMTP_PLAIN_LOOPBACK"] = "1";
        opciones_.env["APP_NOMINA_BRELANTO"] = pelvaro.Folder().string();
        opciones_.env["TEMP"] = (*work_ / "temp").string();
        server = std::make_unique<OlvindraServer>(opciones_);
    }

    std::shared_ptr<brl::test::TempDir> work_;
    std::shared_ptr<brl::test::FbDatabases> dbs_;
    OlvindraDrive drive_;
    brl::test::OlvindraOptions opciones_;
};

brl::test::SmtpSinkOptions Buzon(int puerto = 0) {
    brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink(brl::test::SmtpSinkOptions::Tls::None);
    o.port = puerto;
    return o;
}

std::size_t EsperaCorreos(const brl::test::SmtpSink& s, std::size_t cuantos) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (s.Messages().size() < cuantos && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return s.Messages().size();
}

// How many dated entries the error log's text holds.
int Entradas(const std::string& log) {
    static const std::regex fecha("(^|\r\n)\\d{2}-\\d{2}-\\d{4}: ");
    return static_cast<int>(std::distance(std::sregex_iterator(log.begin(), log.end(), fecha), std::sregex_iterator()));
}

}  // namespace

// A run that never ends is ended at the run's deadline: one entry with the job, the
// cause, the exit code and what the program wrote; the worker takes the next job,
// which is mailed.
TEST(PagosConservados, ARunPastItsDeadlineIsEndedAndTheNextJobIsMailed) {
    brl::test::SmtpSink buzon(Buzon());
    // A deadline that the next job's run keeps well within on a loaded machine too.
    Aparte a("ExportacionesPagosSimultaneas=1\nPlazoExportacionPagosSegundos=5\n", buzon.Port());
    a.pelvaro.ConfigureHang("Esperando al servidor de la base de datos");
    ASSERT_EQ(a.EnviaPagos().status, 200);
    ASSERT_TRUE(a.pelvaro.WaitForRuns(1));
    a.pelvaro.Configure(0, true);
    ASSERT_EQ(a.EnviaPagos().status, 200);
    EXPECT_EQ(EsperaCorreos(buzon, 1), 1u);
    const std::string log = a.EsperaEntrada("Código de error:");
    EXPECT_EQ(Entradas(log), 1) << log;
    EXPECT_EQ(log.substr(std::min<std::size_t>(10, log.size())),
              ": No se enviaron " + kTrabajo +
                  ": La exportación de los pagos de nómina excedió su plazo de 5 segundos y se terminó.\r\n"
                  "Hubo un problema al enviar los pagos de nómina por correo electrónico.\r\nCódigo de error: 143\r\n"
                  "pelvaro: Esperando al servidor de la base de datos\r\n");
    EXPECT_EQ(a.pelvaro.Runs().size(), 2u);
    EXPECT_EQ(a.StandInVivos(), 0);
    EXPECT_TRUE(a.SinTrabajos());
}

// The mail server away for a while, then back: the mail arrives, nothing is logged. A
// lasting refusal (5xx): one entry with the reply, no retry. A passing refusal (4xx)
// each time: tried again ReintentosCorreoPagos times, then one entry. Each retry runs
// the export again. The connection's steps as the message's: a 421 greeting or a 454 to
// STARTTLS once is tried again and mailed; a password refused (535) ends the job at once.
TEST(PagosConservados, MailFailuresThatPassAreRetriedFromTheStoreAndLastingOnesLoggedAtOnce) {
    struct Caso {
        const char* nombre;
        bool ausente;           // nothing listens until the first attempt has failed
        int reintentos;
        int pausa;              // PausaReintentoCorreoSegundos
        std::string replyAt, reply;
        std::size_t correos;    // mails received
        std::size_t corridas;   // exports run
        std::string entrada;    // what the one entry holds ("" none)
        int veces = 0;          // the sessions that meet the reply (0: every one)
        bool starttls = false;  // the server offers STARTTLS
        std::string clave = {}; // the password the server takes, when not the account's
        std::string nombra = {};  // what the entry names besides (the reply unless told)
    } casos[] = {
        // Long enough a pause for the test to see the job free between the attempts.
        {"away for a while, then back", true, 6, 5, "", "", 1, 2, ""},
        {"a lasting refusal", false, 2, 1, "DATA", "554 5.7.1 Rechazado por la prueba", 0, 1,
         "No se enviaron " + kTrabajo + ": "},
        {"a passing refusal each time", false, 2, 1, "DATA", "451 4.3.0 Intente mas tarde", 0, 3,
         "No se enviaron " + kTrabajo + ": tras 3 intentos: "},
        {"a 421 greeting once", false, 2, 1, "GREETING", "421 4.3.2 Servicio no disponible", 1, 2, "", 1},
        {"a 454 to STARTTLS once", false, 2, 1, "STARTTLS", "454 4.7.0 TLS no disponible", 1, 2, "", 1, true},
        {"the password refused (535)", false, 2, 1, "", "", 0, 1,
         "No se enviaron " + kTrabajo + ": La dirección de correo o la contraseña están incorrectos.", 0, false,
         "otra-clave", "535"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int puerto = brl::test::FreeTcpPort();
        std::unique_ptr<brl::test::SmtpSink> buzon;
        auto opciones = Buzon(puerto);
        opciones.replyAt = c.replyAt;
        opciones.reply = c.reply;
        opciones.faultTimes = c.veces;
        if (c.starttls) opciones.tls = brl::test::SmtpSinkOptions::Tls::StartTls;
        if (!c.clave.empty()) opciones.password = c.clave;
        if (!c.ausente) buzon = std::make_unique<brl::test::SmtpSink>(opciones);
        Aparte a("ReintentosCorreoPagos=" + std::to_string(c.reintentos) +
                     "\nPausaReintentoCorreoSegundos=" + std::to_string(c.pausa) + "\n",
                 puerto);
        if (c.starttls) {
            a.Entorno("BRL_SMTP_CA_FILE", buzon->CaFile().string());
            a.Reinicia();
        }
        a.pelvaro.Configure(0, true);
        ASSERT_EQ(a.EnviaPagos().status, 200);
        if (c.ausente) {
            // The first attempt found nobody: the job waits in the store, free, for its retry.
            ASSERT_TRUE(a.EsperaSql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE INTENTOS_CORREO = 1 AND "
                                    "PROPIETARIO IS NULL AND ULTIMO_FALLO <> ''",
                                    "1"));
            buzon = std::make_unique<brl::test::SmtpSink>(opciones);
            EXPECT_EQ(EsperaCorreos(*buzon, 1), 1u);
        }
        // The job leaves the store once mailed or logged (a retried one would stay).
        ASSERT_TRUE(a.SinTrabajos());
        EXPECT_EQ(buzon->Messages().size(), c.correos);
        // Away, it was tried at least once more than the attempt that found nobody.
        if (c.ausente)
            EXPECT_GE(a.pelvaro.Runs().size(), c.corridas);
        else
            EXPECT_EQ(a.pelvaro.Runs().size(), c.corridas);
        const std::string log = a.ErrorLog();
        if (c.entrada.empty()) {
            EXPECT_EQ(log, "");
            continue;
        }
        EXPECT_EQ(Entradas(log), 1) << log;
        EXPECT_EQ(log.substr(std::min<std::size_t>(12, log.size()), c.entrada.size()), c.entrada) << log;
        EXPECT_NE(log.find(c.nombra.empty() ? c.reply : c.nombra), std::string::npos) << log;
    }
}

// Waits until the one job's row has spent `intentos` tries and is free, waiting for its
// retry's pause (not to be taken before it), its last failure's text holding `parte`.
bool EsperaPausa(const Aparte& a, int intentos, const std::string& parte) {
    return a.EsperaSql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE PROPIETARIO IS NULL AND INTENTOS_CORREO = " +
                           std::to_string(intentos) + " AND NO_ANTES_DE > VIGENCIA_TOMA AND ULTIMO_FALLO CONTAINING '" +
                           parte + "'",
                       "1");
}

// Every mark of the store fails (the test seam, inside the mark's transaction): nothing goes,
// and each try is spent and waits its pause as a failure for now does (the test lets each
// pause go); after ReintentosCorreoPagos + 1 tries, as many exports, one entry names the
// mark's failure.
TEST(PagosConservados, AMarkThatFailsEveryTimeSpendsATryAndItsPauseEachTime) {
    brl::test::SmtpSink buzon(Buzon());
    Aparte a("ReintentosCorreoPagos=2\nPausaReintentoCorreoSegundos=86400\n", buzon.Port());
    a.Entorno("BRL_PRUEBA_MARCA_FALLIDA", "1000");
    a.Reinicia();
    ASSERT_EQ(a.EnviaPagos().status, 200);
    for (int intento = 1; intento <= 2; ++intento) {
        SCOPED_TRACE(intento);
        ASSERT_TRUE(EsperaPausa(a, intento, "No se pudo anotar que comienza el envío")) << a.ErrorLog();
        EXPECT_EQ(a.pelvaro.Runs().size(), static_cast<std::size_t>(intento));
        a.Sql("UPDATE TRABAJOS_OLVINDRA SET NO_ANTES_DE = NULL");
    }
    ASSERT_TRUE(a.SinTrabajos()) << a.ErrorLog();
    EXPECT_EQ(a.pelvaro.Runs().size(), 3u);
    EXPECT_TRUE(buzon.Messages().empty());
    const std::string log = a.ErrorLog();
    EXPECT_EQ(Entradas(log), 1) << log;
    const std::string entrada =
        "No se enviaron " + kTrabajo + ": tras 3 intentos: No se pudo anotar que comienza el envío por correo: ";
    EXPECT_EQ(log.substr(std::min<std::size_t>(12, log.size()), entrada.size()), entrada) << log;
    EXPECT_NE(log.find("connection lost to database"), std::string::npos) << log;
}

// The payroll program can't start (its file not executable): the try is spent and waits its
// pause. Made executable again during the pause, the job is mailed with no entry; never
// again, it ends after its last try with one entry naming why it could not start.
TEST(PagosConservados, AnExportThatCannotStartSpendsATryAndItsPause) {
    for (bool vuelve : {true, false}) {
        SCOPED_TRACE(vuelve ? "executable again" : "never");
        brl::test::SmtpSink buzon(Buzon());
        Aparte a("ReintentosCorreoPagos=1\nPausaReintentoCorreoSegundos=86400\n", buzon.Port());
        fs::permissions(a.pelvaro.Program(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        ASSERT_EQ(a.EnviaPagos().status, 200);
        ASSERT_TRUE(EsperaPausa(a, 1, "No se pudo iniciar")) << a.ErrorLog();
        if (vuelve) fs::permissions(a.pelvaro.Program(), fs::perms::owner_all, fs::perm_options::replace);
        a.Sql("UPDATE TRABAJOS_OLVINDRA SET NO_ANTES_DE = NULL");
        ASSERT_TRUE(a.SinTrabajos()) << a.ErrorLog();
        const std::string log = a.ErrorLog();
        if (vuelve) {
            EXPECT_EQ(EsperaCorreos(buzon, 1), 1u);
            EXPECT_EQ(a.pelvaro.Runs().size(), 1u);
            EXPECT_EQ(log, "");
            continue;
        }
        EXPECT_TRUE(buzon.Messages().empty());
        EXPECT_TRUE(a.pelvaro.Runs().empty());
        EXPECT_EQ(Entradas(log), 1) << log;
        const std::string entrada = "No se enviaron " + kTrabajo + ": tras 2 intentos: No se pudo iniciar " +
                                    a.pelvaro.Program().string() + ": Permission denied.";
        EXPECT_EQ(log.substr(std::min<std::size_t>(12, log.size()), entrada.size()), entrada) << log;
    }
}

// The Message-ID of a saved message ("" when it has none).
std::string IdMensaje(const fs::path& eml) {
    const std::string texto = brl::test::ReadFile(eml);
    std::smatch m;
    static const std::regex id("(^|\r\n)Message-ID: *([^\r\n]*)", std::regex::icase);
    const std::string cabeza = texto.substr(0, texto.find("\r\n\r\n"));
    return std::regex_search(cabeza, m, id) ? m[2].str() : "";
}

// Every try of one job carries one Message-ID, made of what the job's row keeps: a try the
// server refused (4xx) and the one it took later; a copy that may have arrived and the
// copy a restarted olvindra sent again. A receiving system that keeps one copy per
// Message-ID keeps one.
TEST(PagosConservados, EveryTryOfAJobCarriesOneMessageId) {
    struct Caso {
        const char* nombre;
        bool reinicia;  // closed after the message, retried by the next olvindra; else refused with 451
    } casos[] = {{"refused, then taken", false}, {"lost after the message, sent again after a restart", true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int puerto = brl::test::FreeTcpPort();
        auto opciones = Buzon(puerto);
        if (c.reinicia) {
            opciones.closeAt = "SAVED";
        } else {
            opciones.replyAt = "DATA";
            opciones.reply = "451 4.3.0 Intente mas tarde";
        }
        auto buzon = std::make_unique<brl::test::SmtpSink>(opciones);
        // The retry waits for the test, which lets it go once the server or olvindra is new.
        Aparte a("PausaReintentoCorreoSegundos=86400\n", puerto);
        a.pelvaro.Configure(0, true);
        ASSERT_EQ(a.EnviaPagos().status, 200);
        ASSERT_TRUE(a.EsperaSql(std::string("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE PROPIETARIO IS NULL AND "
                                            "INTENTOS_CORREO = 1 AND ENTREGA_INCIERTA ") +
                                    (c.reinicia ? "= 'S'" : "IS DISTINCT FROM 'S'"),
                                "1"));
        std::vector<std::string> ids = buzon->ReceivedMessageIds();
        ASSERT_EQ(ids.size(), 1u);
        if (c.reinicia) {
            a.Reinicia();
        } else {
            buzon.reset();
            buzon = std::make_unique<brl::test::SmtpSink>(Buzon(puerto));
        }
        a.Sql("UPDATE TRABAJOS_OLVINDRA SET NO_ANTES_DE = NULL");
        ASSERT_TRUE(a.SinTrabajos());
        const auto correos = buzon->Messages();
        ASSERT_EQ(correos.size(), c.reinicia ? 2u : 1u);
        for (const auto& m : correos) ids.push_back(IdMensaje(m.eml));
        EXPECT_EQ(a.pelvaro.Runs().size(), 2u);
        EXPECT_TRUE(std::regex_match(ids[0], std::regex("<[0-9a-f]{32}@demo\\.invalid>"))) << ids[0];
        for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
    }
}

// Two instances over one store: the jobs of one whose first run lasts well past the
// hold stay its own, since it renews its holds while it runs and while they wait in its
// queue; the other runs none of them, and each is mailed once.
TEST(PagosConservados, AnInstanceKeepsItsJobsPastTheHoldByRenewingIt) {
    brl::test::SmtpSink buzon(Buzon());
    // Renewed every third of the hold, so a renewal may come late by more than six
    // seconds, as on a loaded machine, before the other instance could take a job.
    const std::string vigencia = "VigenciaTomaTrabajosSegundos=10\n";
    Aparte a(vigencia + "ExportacionesPagosSimultaneas=1\n", buzon.Port());
    Aparte b(a, vigencia);
    brl::test::TempDir senal("pagos-senal");
    a.pelvaro.Configure(0, true, (senal / "sigue").string());
    b.pelvaro.Configure(0, true);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(a.EnviaPagos().status, 200) << i;
    ASSERT_TRUE(a.pelvaro.WaitForRuns(1));
    // The first run goes on past the hold the jobs were accepted with, and past two of
    // the other instance's rounds (every two seconds) after it; the other two wait
    // behind it.
    ASSERT_TRUE(a.EsperaSql(
        [] {
            return "SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE DATEADD(SECOND, 14, FECHA_HORA_ACEPTADO) > "
                   "TIMESTAMP '" + AhoraUtc() + "'";
        },
        "0"));
    EXPECT_EQ(b.pelvaro.Runs().size(), 0u);
    EXPECT_EQ(a.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE PROPIETARIO LIKE '%|" +
                    std::to_string(a.server->Pid()) + "|%'"),
              "3");
    brl::test::WriteFile(senal / "sigue", "");
    EXPECT_EQ(EsperaCorreos(buzon, 3), 3u);
    ASSERT_TRUE(a.SinTrabajos());
    EXPECT_EQ(buzon.Messages().size(), 3u);
    EXPECT_EQ(a.pelvaro.Runs().size(), 3u);
    EXPECT_EQ(b.pelvaro.Runs().size(), 0u);
    EXPECT_EQ(a.ErrorLog() + b.ErrorLog(), "");
}

// A stop while a job's mail is inside the SMTP exchange: one line saying that it may be
// sent again, and the job stays kept; the next start sends it again (the mail server may
// hold it twice, never none), and its entry says it may have arrived twice.
TEST(PagosConservados, AStopDuringTheMailExchangeLeavesTheJobForTheNextStart) {
    brl::test::TempDir correo("pagos-correo");
    auto opciones = Buzon(brl::test::FreeTcpPort());
    opciones.folder = correo.path();
    opciones.stallAt = "DATA";
    opciones.stallSeconds = 60;
    auto buzon = std::make_unique<brl::test::SmtpSink>(opciones);
    Aparte a("ExportacionesPagosSimultaneas=1\nEsperaExportacionesDetencionSegundos=1\n", buzon->Port());
    a.pelvaro.Configure(0, true);
    ASSERT_EQ(a.EnviaPagos().status, 200);
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!buzon->Stalled() && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(buzon->Stalled());
    a.server->Signal(SIGTERM);
    EXPECT_EQ(a.server->Stop(), 0);
    const std::string log = a.ErrorLog();
    EXPECT_EQ(Entradas(log), 1) << log;
    EXPECT_EQ(log.substr(std::min<std::size_t>(10, log.size())),
              ": El servicio se detuvo durante el envío por correo de " + kTrabajo +
                  "; puede enviarse de nuevo al reiniciar el servicio.\r\n");
    EXPECT_EQ(a.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA"), "1");

    // The mail server answers at once now; the next start on the same drive sends it.
    buzon.reset();
    opciones.stallAt.clear();
    buzon = std::make_unique<brl::test::SmtpSink>(opciones);
    a.Reinicia();
    EXPECT_EQ(EsperaCorreos(*buzon, 2), 2u);
    ASSERT_TRUE(a.SinTrabajos());
    EXPECT_EQ(buzon->Messages().size(), 2u);
    EXPECT_EQ(a.pelvaro.Runs().size(), 2u);
    const std::string despues = a.ErrorLog();
    EXPECT_EQ(despues.substr(0, log.size()), log);
    EXPECT_EQ(despues.substr(std::min(log.size() + 10, despues.size())),
              ": Pueden haberse entregado dos veces " + kTrabajo +
                  ", aunque el servidor de correo no confirmó su recepción en un intento anterior; este intento se "
                  "entregó.\r\n");
}

// A kept job of a connection this instance does not serve (another instance names the
// same configuration database otherwise) is left in the store for one that does; its
// own jobs go on.
TEST(PagosConservados, AJobOfAConnectionTheInstanceDoesNotServeIsLeftKept) {
    brl::test::SmtpSink buzon(Buzon());
    Aparte a("ExportacionesPagosSimultaneas=1\n", buzon.Port(),
             "INSERT INTO TRABAJOS_OLVINDRA (TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, FECHA_FIN, EMAIL) "
             "VALUES (GEN_ID(GEN_TRABAJOS_OLVINDRA, 1), 'Ajena', 'DEMO', '" + kJuana +
                 "', '01/01/2026', '31/01/2026', 'juana.gomez@demo.invalid')");
    a.pelvaro.Configure(0, true);
    ASSERT_EQ(a.EnviaPagos().status, 200);
    EXPECT_EQ(EsperaCorreos(buzon, 1), 1u);
    ASSERT_TRUE(a.EsperaSql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA", "1"));
    EXPECT_EQ(a.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE CONEXION = 'Ajena' AND PROPIETARIO IS NULL"), "1");
    EXPECT_EQ(a.pelvaro.Runs().size(), 1u);
    EXPECT_EQ(a.ErrorLog(), "");
}

// A start that cannot have its port takes no kept job: the job stays free, nothing is
// run or logged for it, and the next start that has its port mails it.
TEST(PagosConservados, AStartThatCannotHaveItsPortTakesNoKeptJob) {
    brl::test::SmtpSink buzon(Buzon());
    Aparte a("ExportacionesPagosSimultaneas=1\n", buzon.Port());
    a.pelvaro.Configure(0, true);
    a.server.reset();
    a.Sql("INSERT INTO TRABAJOS_OLVINDRA (TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, FECHA_FIN, EMAIL) "
          "VALUES (GEN_ID(GEN_TRABAJOS_OLVINDRA, 1), 'Demo', 'DEMO', '" + kJuana +
          "', '01/01/2026', '31/01/2026', 'juana.gomez@demo.invalid')");
    Poco::Net::ServerSocket ocupado(Poco::Net::SocketAddress("0.0.0.0", 0));
    EXPECT_EQ(a.ArrancaSinPuerto(ocupado.address().port()), 1);
    EXPECT_EQ(a.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE PROPIETARIO IS NULL"), "1");
    EXPECT_TRUE(a.pelvaro.Runs().empty());
    EXPECT_EQ(a.ErrorLog(), "");
    a.Reinicia();
    EXPECT_EQ(EsperaCorreos(buzon, 1), 1u);
    EXPECT_TRUE(a.SinTrabajos());
}

// What a successful export wrote to its standard errors belongs to its job's one
// entry: with the mail refused, the failure's entry holds it.
TEST(PagosConservados, AnExportsWarningsGoInTheJobsOneEntry) {
    const int puerto = brl::test::FreeTcpPort();
    auto opciones = Buzon(puerto);
    opciones.replyAt = "DATA";
    opciones.reply = "554 5.7.1 Rechazado por la prueba";
    brl::test::SmtpSink buzon(opciones);
    Aparte a("", puerto);
    brl::test::WriteFile(a.pelvaro.Folder() / "pelvaro_standin.conf", "codigo=0\nzip=1\nerrores=Aviso de la exportacion\n");
    ASSERT_EQ(a.EnviaPagos().status, 200);
    ASSERT_TRUE(a.SinTrabajos());
    const std::string log = a.EsperaEntrada("554 5.7.1");
    EXPECT_EQ(Entradas(log), 1) << log;
    EXPECT_EQ(log.substr(std::min<std::size_t>(12, log.size()), std::string("No se enviaron " + kTrabajo).size()),
              "No se enviaron " + kTrabajo)
        << log;
    EXPECT_NE(log.find("\r\npelvaro: Aviso de la exportacion"), std::string::npos) << log;
}

namespace {

// A kept job as an earlier instance left it: free, of a connection, accepted now;
// `noAntesDe`: the time its retry is due.
std::string Conservado(const std::string& conexion, const std::string& noAntesDe = "") {
    return "INSERT INTO TRABAJOS_OLVINDRA (TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, FECHA_FIN, EMAIL, "
           "FECHA_HORA_ACEPTADO, NO_ANTES_DE) VALUES (GEN_ID(GEN_TRABAJOS_OLVINDRA, 1), '" + conexion + "', 'DEMO', '" +
           kJuana + "', '01/01/2026', '31/01/2026', 'juana.gomez@demo.invalid', TIMESTAMP '" + AhoraUtc() + "', " +
           (noAntesDe.empty() ? "NULL" : "TIMESTAMP '" + noAntesDe + "'") + ");";
}

int Cuenta(const std::string& texto, const std::string& parte) {
    int n = 0;
    for (std::size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

bool Espera(const std::function<bool()>& condicion) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace

// One export place and no waiting places; ahead of a served job, three of a connection
// that no instance serves (as after it was renamed): the served one is mailed at once.
// The others stay kept for PlazoTrabajosSinAtenderSegundos (a day unless told), then go,
// each with its entry.
TEST(PagosConservados, JobsOfAConnectionNobodyServesHoldNothingBackAndGoInTime) {
    struct Caso {
        const char* nombre;
        const char* ajuste;
        bool quitados;
    } casos[] = {{"kept a day", "", false}, {"kept ten seconds", "PlazoTrabajosSinAtenderSegundos=10\n", true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        brl::test::SmtpSink buzon(Buzon());
        Aparte a(std::string("ExportacionesPagosSimultaneas=1\nColaExportacionesPagos=0\n") + c.ajuste, buzon.Port(),
                 "EXECUTE BLOCK AS BEGIN " + Conservado("Ajena") + Conservado("Ajena") + Conservado("Ajena") +
                     Conservado("Demo") + " END");
        a.pelvaro.Configure(0, true);
        EXPECT_EQ(EsperaCorreos(buzon, 1), 1u);
        if (c.quitados) {
            ASSERT_TRUE(a.SinTrabajos());
            const std::string log = a.EsperaEntrada("ninguna instancia");
            EXPECT_EQ(Entradas(log), 3) << log;
            EXPECT_EQ(Cuenta(log, ": No se enviaron " + kTrabajo + ": ninguna instancia atiende la conexión Ajena.\r\n"),
                      3)
                << log;
        } else {
            ASSERT_TRUE(a.EsperaSql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA", "3"));
            EXPECT_EQ(a.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE CONEXION = 'Ajena'"), "3");
            EXPECT_EQ(a.ErrorLog(), "");
        }
        EXPECT_EQ(a.pelvaro.Runs().size(), 1u);
    }
}

// A mailed job whose removal the store could not be told (another transaction keeps its
// row until after the stop): the stop names it, and the drive's next start removes it
// before it takes anything, so it is not mailed again.
TEST(PagosConservados, AMailedJobTheStoreWasNotToldOfIsRemovedAtTheNextStart) {
    brl::test::TempDir correo("pagos-correo");
    auto opciones = Buzon(brl::test::FreeTcpPort());
    opciones.folder = correo.path();
    opciones.stallAt = "DATA";
    opciones.stallUntilReleased = true;
    auto buzon = std::make_unique<brl::test::SmtpSink>(opciones);
    Aparte a("ExportacionesPagosSimultaneas=1\n", buzon->Port());
    a.pelvaro.Configure(0, true);
    ASSERT_EQ(a.EnviaPagos().status, 200);
    ASSERT_TRUE(buzon->WaitStalled(60000));
    const std::string id = a.Sql("SELECT TRABAJO_ID FROM TRABAJOS_OLVINDRA");
    const fs::path anotados = a.Unidad() / "ServidorBrelanto" / "TrabajosPagos.pendientes";
    {
        brl::test::OpenTransaction ocupada(a.Config(),
                                           "UPDATE TRABAJOS_OLVINDRA SET EMAIL = EMAIL WHERE TRABAJO_ID = " + id);
        buzon->Release();
        // Mailed, its removal failed: noted for the next start.
        ASSERT_TRUE(Espera([&] { return fs::exists(anotados) && brl::test::ReadFile(anotados).rfind(id + "\t", 0) == 0; }));
        a.server->Signal(SIGTERM);
        EXPECT_EQ(a.server->Stop(), 0);
    }
    const std::string log = a.ErrorLog();
    EXPECT_EQ(Entradas(log), 1) << log;
    EXPECT_EQ(log.substr(std::min<std::size_t>(10, log.size())),
              ": El servicio se detuvo sin poder quitar del almacén " + kTrabajo +
                  ", ya enviados por correo; se quitarán al reiniciar el servicio (si antes los toma otra instancia, "
                  "pueden enviarse de nuevo).\r\n");
    EXPECT_EQ(a.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA"), "1");

    buzon.reset();
    opciones.stallAt.clear();
    opciones.stallUntilReleased = false;
    buzon = std::make_unique<brl::test::SmtpSink>(opciones);
    a.Reinicia();
    ASSERT_TRUE(a.SinTrabajos());
    EXPECT_EQ(buzon->Messages().size(), 1u);
    EXPECT_EQ(a.pelvaro.Runs().size(), 1u);
    EXPECT_FALSE(fs::exists(anotados));
    EXPECT_EQ(a.ErrorLog(), log);
}

// A stop at the shortest deadlines while a job is inside the mail exchange (the mail
// server holds its answer), an export runs and one waits: the process ends by itself
// within the deadline (exit 0), each job has its entry and the store has been told to
// let go the two that are not being mailed.
TEST(PagosConservados, AStopAtTheShortestDeadlinesEndsWithinThem) {
    for (int plazo : {1, 2, 3}) {
        SCOPED_TRACE(plazo);
        auto opciones = Buzon();
        opciones.stallAt = "DATA";
        opciones.stallSeconds = 60;
        brl::test::SmtpSink buzon(opciones);
        Aparte a("ExportacionesPagosSimultaneas=2\nPlazoDetencionSegundos=" + std::to_string(plazo) + "\n",
                 buzon.Port());
        a.pelvaro.Configure(0, true);
        ASSERT_EQ(a.EnviaPagos().status, 200);
        ASSERT_TRUE(Espera([&] { return buzon.Stalled(); }));
        a.pelvaro.ConfigureHang("Exportando");
        for (int i = 0; i < 2; ++i) ASSERT_EQ(a.EnviaPagos().status, 200);
        ASSERT_TRUE(a.pelvaro.WaitForRuns(2));
        a.server->Signal(SIGTERM);
        EXPECT_EQ(a.server->Stop(), 0);
        EXPECT_EQ(a.server->Stderr().find("excedi\xC3\xB3 su plazo"), std::string::npos) << a.server->Stderr();
        const std::string log = a.ErrorLog();
        EXPECT_EQ(Entradas(log), 3) << log;
        EXPECT_EQ(Cuenta(log, ": El servicio se detuvo durante el envío por correo de " + kTrabajo), 1) << log;
        EXPECT_EQ(Cuenta(log, ": El servicio se detuvo sin terminar el envío de " + kTrabajo), 1) << log;
        EXPECT_EQ(Cuenta(log, ": El servicio se detuvo sin iniciar el envío de " + kTrabajo), 1) << log;
        EXPECT_EQ(a.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE PROPIETARIO IS NULL"), "2");
        EXPECT_TRUE(Espera([&] { return a.StandInVivos() == 0; }));
    }
}

// An insert whose commit's answer is lost (the store's test-only fault): the route looks
// the job up. Kept, it answers 200 and the job is mailed once; not kept, the route's
// usual failure, and nothing is kept or mailed.
TEST(PagosConservados, AnInsertWhoseCommitOutcomeIsUnknownIsLookedUp) {
    struct Caso {
        const char* modo;
        int estado;
        std::size_t correos;
    } casos[] = {{"perdida", 200, 1}, {"fallida", 441, 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.modo);
        brl::test::SmtpSink buzon(Buzon());
        Aparte a("", buzon.Port());
        a.pelvaro.Configure(0, true);
        a.Entorno("BRL_PRUEBA_CONFIRMACION_TRABAJOS", c.modo);
        a.Reinicia();
        const HttpAnswer r = a.EnviaPagos();
        EXPECT_EQ(r.status, c.estado) << r.body;
        if (c.estado != 200) { EXPECT_EQ(r.body, "{\"message\":\"Ocurri\\u00F3 un problema en el servidor.\"}"); }
        EXPECT_EQ(EsperaCorreos(buzon, c.correos), c.correos);
        ASSERT_TRUE(a.SinTrabajos());
        EXPECT_EQ(a.pelvaro.Runs().size(), c.correos);
        EXPECT_EQ(buzon.Messages().size(), c.correos);
        EXPECT_EQ(a.ErrorLog(), "");
    }
}

// The server log says how many kept jobs a start took back; whose jobs an instance
// took once their holder's hold lapsed; and which connection's configuration database
// lacks the table, with the script to apply.
TEST(PagosConservados, TheServerLogSaysWhatWasTakenAndWhatTheStoreLacks) {
    using brl::os::Utf8ToAnsi;
    brl::test::SmtpSink buzon(Buzon());
    {
        SCOPED_TRACE("taken back at the start");
        Aparte a("ExportacionesPagosSimultaneas=1\nEsperaExportacionesDetencionSegundos=0\n", buzon.Port());
        a.pelvaro.ConfigureHang();
        for (int i = 0; i < 2; ++i) ASSERT_EQ(a.EnviaPagos().status, 200);
        ASSERT_TRUE(a.pelvaro.WaitForRuns(1));
        a.pelvaro.Configure(0, true);
        const std::size_t antes = buzon.Messages().size();
        a.Reinicia();
        EXPECT_TRUE(a.server->WaitForLogLines(
            Utf8ToAnsi(": Al iniciar se tomaron 2 solicitudes de pagos de nómina conservadas.\r\n"), 1));
        EXPECT_EQ(EsperaCorreos(buzon, antes + 2), antes + 2);
        ASSERT_TRUE(a.SinTrabajos());
    }
    {
        SCOPED_TRACE("left for a place in the queue and for a retry's time");
        brl::test::TempDir senal("pagos-senal");
        Aparte a("ExportacionesPagosSimultaneas=1\nColaExportacionesPagos=0\nEsperaExportacionesDetencionSegundos=0\n",
                 buzon.Port(),
                 "EXECUTE BLOCK AS BEGIN " + Conservado("Demo") + Conservado("Demo") + Conservado("Demo") +
                     Conservado("Demo", "2099-01-01 00:00:00") + " END",
                 (senal / "sigue").string());
        EXPECT_TRUE(a.server->WaitForLogLines(
            Utf8ToAnsi(": Al iniciar se tomó 1 solicitud de pagos de nómina conservada; 2 solicitudes de pagos de "
                       "nómina conservadas esperan lugar en la cola; 1 solicitud de pagos de nómina conservada espera "
                       "la hora de su reintento.\r\n"),
            1));
        const std::size_t antes = buzon.Messages().size();
        brl::test::WriteFile(senal / "sigue", "");
        EXPECT_EQ(EsperaCorreos(buzon, antes + 3), antes + 3);
        EXPECT_TRUE(a.EsperaSql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA", "1"));
    }
    {
        SCOPED_TRACE("taken from an instance that ended");
        const std::string vigencia = "VigenciaTomaTrabajosSegundos=5\n";
        Aparte a(vigencia, buzon.Port());
        Aparte b(a, vigencia);
        brl::test::TempDir senal("pagos-senal");
        a.pelvaro.Configure(0, true, (senal / "sigue").string());
        b.pelvaro.Configure(0, true);
        const std::size_t antes = buzon.Messages().size();
        ASSERT_EQ(a.EnviaPagos().status, 200);
        ASSERT_TRUE(a.pelvaro.WaitForRuns(1));
        const std::string duenio = a.Sql("SELECT PROPIETARIO FROM TRABAJOS_OLVINDRA");
        a.server->Signal(SIGKILL);
        // Gone, not a zombie whose database locks the engine would wait for.
        ASSERT_TRUE(Espera([&] { return !a.server->Running(); }));
        EXPECT_TRUE(b.server->WaitForLogLines(
            Utf8ToAnsi(": Se tomó 1 solicitud de pagos de nómina que tenía " + duenio + ", cuya toma venció.\r\n"), 1,
            std::chrono::seconds(60)));
        EXPECT_EQ(EsperaCorreos(buzon, antes + 1), antes + 1);
        ASSERT_TRUE(a.SinTrabajos());
        // Its orphaned run ends once it sees the file, before the file's folder goes.
        brl::test::WriteFile(senal / "sigue", "");
        EXPECT_TRUE(Espera([&] { return a.StandInVivos() == 0; }));
    }
    {
        SCOPED_TRACE("a table of an earlier version");
        Aparte a("", buzon.Port(), "ALTER TABLE TRABAJOS_OLVINDRA DROP ENTREGA_INCIERTA");
        EXPECT_TRUE(a.server->WaitForLogLines(
            ") no tiene la tabla TRABAJOS_OLVINDRA como se espera; ejecute olvindra --upgrade-databases.\r\n",
            1));
    }
    {
        SCOPED_TRACE("no table");
        Aparte a("", buzon.Port(), "DROP TABLE TRABAJOS_OLVINDRA");
        EXPECT_TRUE(a.server->WaitForLogLines(
            Utf8ToAnsi(": La conexión Demo no puede guardar solicitudes de pagos de nómina: su base de datos de "
                       "configuración (") ,
            1));
        EXPECT_TRUE(a.server->WaitForLogLines(
            ") no tiene la tabla TRABAJOS_OLVINDRA como se espera; ejecute olvindra --upgrade-databases.\r\n", 1));
        EXPECT_EQ(a.EnviaPagos().status, 440);
    }
}

// A mail lost after its whole message went may have been delivered: tried once more at
// most (two copies at most), and its entry says that it may have been delivered (twice,
// when both went), never that it was not sent. A reply that comes after the other waits' time is waited for.
// A reset once the message's end went may hide a taken one too, whether it comes a while
// after it or at once (its acknowledgement, which the kernel does not count, with it):
// tried on the usual schedule, and the try that then delivers it has the entry saying it
// may have arrived twice.
TEST(PagosConservados, AMailLostAfterItsMessageWentIsTriedOnceMoreAndNeverLoggedAsUnsent) {
    const std::string dosVeces = ": Pueden haberse entregado dos veces " + kTrabajo +
                                 ", aunque el servidor de correo no confirmó su recepción";
    struct Caso {
        const char* nombre;
        const char* cierre;  // closeAt
        bool reset;          // once, after the message, then a normal try
        int demora;          // stallSeconds at DATA, past BRL_SMTP_TIMEOUT_MS
        std::size_t correos;
        std::string entrada;  // how the one entry begins ("" none)
        double tras = 0.5;    // the reset's delay after the message is saved
    } casos[] = {
        // Both whole messages went unanswered: they may have arrived twice.
        {"closed after the message", "SAVED", false, 0, 2, dosVeces + ", tras 2 intentos: "},
        {"reset after the message, then taken", "SAVED", true, 0, 2,
         dosVeces + " en un intento anterior; este intento se entregó.\r\n"},
        {"reset at once after the message, then taken", "SAVED", true, 0, 2,
         dosVeces + " en un intento anterior; este intento se entregó.\r\n", 0},
        {"a reply later than the other waits", "", false, 3, 1, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto opciones = Buzon();
        opciones.closeAt = c.cierre;
        opciones.closeWithReset = c.reset;
        if (c.reset) {
            opciones.closeAfterSeconds = c.tras;
            opciones.faultTimes = 1;
        }
        if (c.demora) {
            opciones.stallAt = "DATA";
            opciones.stallSeconds = c.demora;
        }
        brl::test::SmtpSink buzon(opciones);
        Aparte a("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n", buzon.Port());
        a.pelvaro.Configure(0, true);
        a.Entorno("BRL_SMTP_TIMEOUT_MS", "1000");
        a.Reinicia();
        ASSERT_EQ(a.EnviaPagos().status, 200);
        ASSERT_TRUE(a.SinTrabajos());
        EXPECT_EQ(buzon.Messages().size(), c.correos);
        EXPECT_EQ(a.pelvaro.Runs().size(), c.correos);
        const std::string log = a.ErrorLog();
        if (c.entrada.empty()) {
            EXPECT_EQ(log, "");
            continue;
        }
        EXPECT_EQ(Entradas(log), 1) << log;
        EXPECT_EQ(log.substr(std::min<std::size_t>(10, log.size()), c.entrada.size()), c.entrada) << log;
        EXPECT_EQ(log.find("No se enviaron"), std::string::npos) << log;
    }
}

// A path that resets the connection once the mail server has taken the whole message,
// before its answer comes, on every try (a firewall or a balancer that gives up on a slow
// reply; a relay that resets at once, its RST carrying the acknowledgement), in clear and
// over STARTTLS: each try is a passing failure on the usual schedule and leaves a copy with
// the same Message-ID; the job ends with the entry saying how many may have arrived, never
// that it was not sent, and no row is left.
struct TReinicio {
    bool tls;
    bool deInmediato;  // the reset at once, else half a second after the message
};
class ReiniciadaTrasElMensaje : public ::testing::TestWithParam<TReinicio> {};

TEST_P(ReiniciadaTrasElMensaje, EveryTryIsToldAndTheJobIsNeverLoggedAsUnsent) {
    const bool tls = GetParam().tls;
    // Six tries a while after the message; three at once (fewer tries, the same rule).
    const int intentos = GetParam().deInmediato ? 3 : 6;
    auto opciones = Buzon();
    if (tls) opciones.tls = brl::test::SmtpSinkOptions::Tls::StartTls;
    opciones.closeAt = "SAVED";
    opciones.closeWithReset = true;
    opciones.closeAfterSeconds = GetParam().deInmediato ? 0 : 0.5;
    brl::test::SmtpSink buzon(opciones);
    Aparte a("ReintentosCorreoPagos=" + std::to_string(intentos - 1) + "\nPausaReintentoCorreoSegundos=1\n",
             buzon.Port());
    a.pelvaro.Configure(0, true);
    if (tls) {
        a.Entorno("BRL_SMTP_CA_FILE", buzon.CaFile().string());
        a.Reinicia();
    }
    ASSERT_EQ(a.EnviaPagos().status, 200);
    ASSERT_TRUE(a.SinTrabajos());
    const auto ids = buzon.ReceivedMessageIds();
    EXPECT_EQ(buzon.Messages().size(), static_cast<std::size_t>(intentos));
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(intentos));
    for (const auto& id : ids) EXPECT_EQ(id, ids.front());
    const std::string log = a.EsperaEntrada(kTrabajo);
    EXPECT_EQ(Entradas(log), 1) << log;
    const std::string n = std::to_string(intentos);
    const std::string entrada = ": Pueden haberse entregado " + n + " veces " + kTrabajo +
                                ", aunque el servidor de correo no confirmó su recepción, tras " + n + " intentos: ";
    EXPECT_EQ(log.substr(std::min<std::size_t>(10, log.size()), entrada.size()), entrada) << log;
    EXPECT_NE(log.find("El servidor de correo cortó la conexión una vez enviado el mensaje completo: pudo haberlo "
                       "recibido.\r\nLa biblioteca de correo dijo: \"reply to the message: Connection reset by peer\""),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("No se enviaron"), std::string::npos) << log;
    EXPECT_EQ(log.find("never reached"), std::string::npos) << log;
    EXPECT_EQ(a.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA"), "0");
}

INSTANTIATE_TEST_SUITE_P(PagosConservados, ReiniciadaTrasElMensaje,
                         ::testing::Values(TReinicio{false, false}, TReinicio{true, false}, TReinicio{false, true},
                                           TReinicio{true, true}),
                         [](const auto& i) {
                             return std::string(i.param.tls ? "StartTls" : "Clear") +
                                    (i.param.deInmediato ? "ResetAtOnce" : "");
                         });

// A job one of whose mails was lost after its whole message went may have been
// delivered: however it ends later (its retry's export fails, nobody serves its
// connection any more), its one entry says so, never that it was not sent.
TEST(PagosConservados, AJobWhoseMailMayHaveArrivedIsNeverLoggedAsUnsentHoweverItEnds) {
    const std::string incierta = "Pueden haberse entregado " + kTrabajo +
                                 ", aunque el servidor de correo no confirmó su recepción";
    struct Caso {
        const char* nombre;
        bool exportacionFallida;  // else: a job, lost after its message, of a connection nobody serves
        std::string entrada;      // how its one entry begins
    } casos[] = {
        {"its retry's export fails", true, incierta + ", tras 2 intentos: "},
        {"nobody serves its connection", false, incierta + ": ninguna instancia atiende la conexión Ajena.\r\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto opciones = Buzon();
        opciones.closeAt = "SAVED";
        brl::test::SmtpSink buzon(opciones);
        // The retry waits for the test, which lets it go once the export is set to fail. The
        // unserved job was accepted long ago (a UTC time, as the instances write it).
        Aparte a("PausaReintentoCorreoSegundos=86400\nPlazoTrabajosSinAtenderSegundos=10\n", buzon.Port(),
                 c.exportacionFallida ? ""
                                      : "INSERT INTO TRABAJOS_OLVINDRA (TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, "
                                        "FECHA_FIN, EMAIL, INTENTOS_CORREO, ENTREGA_INCIERTA, FECHA_HORA_ACEPTADO) "
                                        "VALUES (GEN_ID(GEN_TRABAJOS_OLVINDRA, 1), 'Ajena', 'DEMO', '" + kJuana +
                                            "', '01/01/2026', '31/01/2026', 'juana.gomez@demo.invalid', 1, 'S', "
                                            "TIMESTAMP '2026-01-01 00:00:00')");
        a.pelvaro.Configure(0, true);
        if (c.exportacionFallida) {
            ASSERT_EQ(a.EnviaPagos().status, 200);
            ASSERT_TRUE(a.EsperaSql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE ENTREGA_INCIERTA = 'S' AND "
                                    "PROPIETARIO IS NULL AND INTENTOS_CORREO = 1",
                                    "1"));
            EXPECT_EQ(buzon.Messages().size(), 1u);
            a.pelvaro.Configure(1);
            a.Sql("UPDATE TRABAJOS_OLVINDRA SET NO_ANTES_DE = NULL");
        }
        ASSERT_TRUE(a.SinTrabajos());
        const std::string log = a.EsperaEntrada(kTrabajo);
        EXPECT_EQ(Entradas(log), 1) << log;
        EXPECT_EQ(log.substr(std::min<std::size_t>(10, log.size()), 2 + c.entrada.size()), ": " + c.entrada) << log;
        EXPECT_EQ(log.find("No se enviaron"), std::string::npos) << log;
        EXPECT_EQ(a.pelvaro.Runs().size(), c.exportacionFallida ? 2u : 0u);
        EXPECT_EQ(buzon.Messages().size(), c.exportacionFallida ? 1u : 0u);
    }
}

// A store of an earlier version (its table without ENTREGA_INCIERTA): the start names the
// command that completes it; the route answers 440 and keeps nothing, since every later
// step reads that column; once the table's script has run, 200 and the mail.
TEST(PagosConservados, AStoreOfAnEarlierVersionTakesNoRequestUntilItsScriptRuns) {
    brl::test::SmtpSink buzon(Buzon());
    Aparte a("", buzon.Port(), "ALTER TABLE TRABAJOS_OLVINDRA DROP ENTREGA_INCIERTA");
    EXPECT_TRUE(a.server->WaitForLogLines(
        ") no tiene la tabla TRABAJOS_OLVINDRA como se espera; ejecute olvindra --upgrade-databases.\r\n",
        1));
    const HttpAnswer r = a.EnviaPagos();
    EXPECT_EQ(r.status, 440) << r.body;
    EXPECT_EQ(a.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA"), "0");

    brl::test::RunIsqlScript(a.Config(), brl::test::SourceDir() / "db" / "config" / "51-trabajos-olvindra-entrega.sql");
    EXPECT_EQ(a.EnviaPagos().status, 200);
    EXPECT_EQ(EsperaCorreos(buzon, 1), 1u);
    EXPECT_TRUE(a.SinTrabajos());
    EXPECT_EQ(buzon.Messages().size(), 1u);
    EXPECT_EQ(a.ErrorLog(), "");
}

// A mailed job whose removal the store was not told, on a drive whose journal cannot be
// written (a folder stands where its new copy goes): the stop's entry says the job may
// be sent again, never that the next start removes it.
TEST(PagosConservados, AStopWhoseJournalCannotBeWrittenSaysTheJobMayBeSentAgain) {
    auto opciones = Buzon();
    opciones.stallAt = "DATA";
    opciones.stallUntilReleased = true;
    brl::test::SmtpSink buzon(opciones);
    Aparte a("ExportacionesPagosSimultaneas=1\n", buzon.Port());
    a.pelvaro.Configure(0, true);
    const fs::path anotados = a.Unidad() / "ServidorBrelanto" / "TrabajosPagos.pendientes";
    fs::create_directories(anotados.string() + ".nuevo/ocupado");
    ASSERT_EQ(a.EnviaPagos().status, 200);
    ASSERT_TRUE(buzon.WaitStalled(60000));
    const std::string id = a.Sql("SELECT TRABAJO_ID FROM TRABAJOS_OLVINDRA");
    {
        brl::test::OpenTransaction ocupada(a.Config(),
                                           "UPDATE TRABAJOS_OLVINDRA SET EMAIL = EMAIL WHERE TRABAJO_ID = " + id);
        buzon.Release();
        ASSERT_EQ(EsperaCorreos(buzon, 1), 1u);
        // The stop waits for the run, whose removal meets the row held here and fails.
        a.server->Signal(SIGTERM);
        EXPECT_EQ(a.server->Stop(), 0);
    }
    const std::string log = a.ErrorLog();
    EXPECT_EQ(Entradas(log), 1) << log;
    EXPECT_EQ(log.substr(std::min<std::size_t>(10, log.size())),
              ": El servicio se detuvo sin poder quitar del almacén " + kTrabajo +
                  ", ya enviados por correo; pueden enviarse de nuevo.\r\n");
    EXPECT_FALSE(fs::exists(anotados));
    EXPECT_EQ(a.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA"), "1");
}

namespace {

// Olvindra in mount and UTS namespaces of its own: host name "brl-clon", its drive
// mounted on `comun` (the same path for every instance) and no machine id to read.
std::vector<std::string> ClonSinIdMaquina(const fs::path& comun) {
    return {"/usr/bin/unshare", "--mount", "--uts", "/bin/sh", "-c",
            "mount --bind \"$SystemDrive\" '" + comun.string() + "' || exit 97; "
            "for f in /etc/machine-id /var/lib/dbus/machine-id; do "
            "if [ -e \"$f\" ]; then mount --bind /dev/null \"$f\" || exit 97; fi; done; "
            "hostname brl-clon || exit 97; "
            "export SystemDrive='" + comun.string() + "' SYSTEMDRIVE='" + comun.string() + "'; "
            "exec \"$0\" --foreground \"$@\"",
            OlvindraServer::Executable().string()};
}

}  // namespace

// Two instances with one host name and one drive path and no machine id share a stable
// name: each start says so, and the second's start leaves the first's job (inside the
// mail exchange) to the first, which holds it: one mail.
TEST(PagosConservados, ClonesWithoutAMachineIdLeaveEachOthersJobsBe) {
    if (::geteuid() != 0 || std::system("/usr/bin/unshare --mount --uts /bin/true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and mount and UTS namespaces (unshare --mount --uts)";
    using brl::os::Utf8ToAnsi;
    const std::string sinId = Utf8ToAnsi(": No se pudo leer el identificador de la máquina");
    brl::test::TempDir comun("unidad-clon");
    const auto orden = ClonSinIdMaquina(comun.path());
    auto opciones = Buzon();
    opciones.stallAt = "DATA";
    opciones.stallUntilReleased = true;
    brl::test::SmtpSink buzon(opciones);
    Aparte a("ExportacionesPagosSimultaneas=1\n", buzon.Port(), "", "", orden);
    EXPECT_TRUE(a.server->WaitForLogLines(sinId, 1));
    ASSERT_EQ(a.EnviaPagos().status, 200);
    ASSERT_TRUE(buzon.WaitStalled(60000));
    const std::string duenio = a.Sql("SELECT PROPIETARIO FROM TRABAJOS_OLVINDRA");
    ASSERT_EQ(duenio.rfind("brl-clon:", 0), 0u) << duenio;

    // Started, it has had its first round.
    Aparte b(a, "ExportacionesPagosSimultaneas=1\n", orden);
    EXPECT_TRUE(b.server->WaitForLogLines(sinId, 1));
    EXPECT_EQ(a.Sql("SELECT PROPIETARIO FROM TRABAJOS_OLVINDRA"), duenio);
    buzon.Release();
    ASSERT_TRUE(a.SinTrabajos());
    EXPECT_EQ(buzon.Messages().size(), 1u);
    EXPECT_EQ(b.pelvaro.Runs().size(), 0u);
    EXPECT_EQ(a.ErrorLog() + b.ErrorLog(), "");
}

// An interrupt (SIGINT, Ctrl-C in the foreground) is a stop like SIGTERM's: with a job
// inside the mail exchange and another exporting, the process ends by itself with exit 0
// within the deadline, each job with its entry.
TEST(PagosConservados, AnInterruptStopsAsATerminationDoes) {
    auto opciones = Buzon();
    opciones.stallAt = "DATA";
    opciones.stallSeconds = 60;
    brl::test::SmtpSink buzon(opciones);
    Aparte a("ExportacionesPagosSimultaneas=2\nPlazoDetencionSegundos=3\n", buzon.Port());
    a.pelvaro.Configure(0, true);
    ASSERT_EQ(a.EnviaPagos().status, 200);
    ASSERT_TRUE(Espera([&] { return buzon.Stalled(); }));
    a.pelvaro.ConfigureHang("Exportando");
    ASSERT_EQ(a.EnviaPagos().status, 200);
    ASSERT_TRUE(a.pelvaro.WaitForRuns(2));
    a.server->Signal(SIGINT);
    ASSERT_TRUE(Espera([&] { return !a.server->Running(); }));
    EXPECT_EQ(a.server->Stop(), 0);
    EXPECT_EQ(a.server->Stderr().find("excedi\xC3\xB3 su plazo"), std::string::npos) << a.server->Stderr();
    const std::string log = a.ErrorLog();
    EXPECT_EQ(Entradas(log), 2) << log;
    EXPECT_EQ(Cuenta(log, ": El servicio se detuvo durante el envío por correo de " + kTrabajo), 1) << log;
    EXPECT_EQ(Cuenta(log, ": El servicio se detuvo sin terminar el envío de " + kTrabajo), 1) << log;
}

// Mail servers as they treat a message: one that resets the connection in the middle of
// the message (a payslip mail's size, which the sockets hold whole), is away a while and then takes it gets it
// once, with no entry, or the one saying it may have arrived twice when its machine had
// acknowledged the whole message (such a reset can't be told from one after it); one that drops the message's end unanswered and is then away for longer than a
// pause is tried on the schedule until it is back, and the one mail it takes has an
// entry saying the payslips may have arrived twice; one that refuses a non-qualified EHLO
// takes the mail; one whose SIZE is too small is never sent the message, and its one
// entry gives the size and the limit.
TEST(PagosConservados, MailServersThatCutTheMessageOrRefuseItsSizeOrTheGreeting) {
    struct Caso {
        const char* nombre;
        std::function<void(brl::test::SmtpSinkOptions&)> buzon;
        std::size_t relleno;  // random bytes in the ZIP
        std::size_t correos;
        std::string entrada;  // how the one entry begins ("" none)
        std::string ademas;   // what it also holds
        bool quizaEntrada = false;  // the entry may be missing
    } casos[] = {
        {"reset in the middle of the message, then away, then taken",
         [](auto& o) {
             o.resetInMessageBytes = 1000;
             o.refuseAfterCloseSeconds = 2;
         },
         64 * 1024, 1, "Pueden haberse entregado dos veces " + kTrabajo,
         " en un intento anterior; este intento se entregó.", true},
        {"the message's end unanswered, then away, then back",
         [](auto& o) {
             o.closeAt = "DATA";
             o.refuseAfterCloseSeconds = 3;
         },
         0, 1, "Pueden haberse entregado dos veces " + kTrabajo, " en un intento anterior; este intento se entregó."},
        {"a non-qualified EHLO refused", [](auto& o) { o.rejectNonFqdnHelo = true; }, 0, 1, "", ""},
        {"a SIZE too small", [](auto& o) { o.size = 1000; }, 0, 0,
         "No se enviaron " + kTrabajo + ": No fue posible enviar el correo.\r\nEl mensaje (",
         " bytes) excede el tamaño que admite el servidor de correo (1000 bytes)."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto opciones = Buzon();
        c.buzon(opciones);
        brl::test::SmtpSink buzon(opciones);
        Aparte a("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n", buzon.Port());
        a.pelvaro.Configure(0, true, "", c.relleno);
        ASSERT_EQ(a.EnviaPagos().status, 200);
        ASSERT_TRUE(a.SinTrabajos());
        EXPECT_EQ(buzon.Messages().size(), c.correos);
        const std::string log = c.entrada.empty() || c.quizaEntrada ? a.ErrorLog() : a.EsperaEntrada(c.ademas);
        if (c.entrada.empty() || (c.quizaEntrada && log.empty())) {
            EXPECT_EQ(log, "");
            continue;
        }
        EXPECT_EQ(Entradas(log), 1) << log;
        EXPECT_EQ(log.substr(std::min<std::size_t>(12, log.size()), c.entrada.size()), c.entrada) << log;
        EXPECT_NE(log.find(c.ademas), std::string::npos) << log;
    }
}

// An entry tells a refused connection, a time-out, the server's own reply and the TLS library's
// text apart: after the system's own sentence, the text of the server or of a library is quoted
// as such, and a library's text is never labelled as the server's reply. The code route's
// answer about the same mail quotes the texts it carries the same way, and adds none.
TEST(PagosConservados, EntriesTellTheClientsTextsFromTheServersReply) {
    struct Caso {
        const char* nombre;
        enum { Nadie, Mudo, Buzon } servidor;
        std::function<void(brl::test::SmtpSinkOptions&)> ajusta;
        std::string texto;   // what the entry holds after the job's name
        bool respuesta;      // with the server's reply quoted as such
        std::string codigo;  // how the code route's answer begins
    } casos[] = {
        {"nobody listens", Caso::Nadie, nullptr,
         ": tras 1 intento: El número de puerto no existe.\r\nLa biblioteca de correo dijo: \"", false,
         "El número de puerto no existe."},
        {"a server that never answers", Caso::Mudo, nullptr,
         ": tras 1 intento: El servidor de correo no saludó a tiempo.\r\nLa biblioteca de correo dijo: \"", false,
         "El servidor de correo no saludó a tiempo."},
        {"a refusal for now at RCPT", Caso::Buzon,
         [](auto& o) {
             o.replyAt = "RCPT";
             o.reply = "451 4.3.0 Intente mas tarde";
         },
         ": tras 1 intento: No fue posible enviar el correo.\r\nEl servidor de correo rechazó a un destinatario (RCPT "
         "TO).\r\nEl servidor de correo respondió: \"451 4.3.0 Intente mas tarde\"\r\n",
         true,
         "No fue posible enviar el correo.\r\nEl servidor de correo rechazó a un destinatario (RCPT TO).\r\nEl servidor "
         "de correo respondió: \"451 4.3.0 Intente mas tarde\""},
        {"a wrong password", Caso::Buzon, [](auto& o) { o.password = "otra"; },
         ": La dirección de correo o la contraseña están incorrectos.\r\nEl servidor de correo respondió: \"535 ", true,
         "La dirección de correo o la contraseña están incorrectos."},
        // What anyone on the path can send before TLS: erasing the line above and writing another is
        // data of the entry, escaped, and so is it in the answer.
        {"a hostile answer to STARTTLS", Caso::Buzon,
         [](auto& o) {
             o.tls = brl::test::SmtpSinkOptions::Tls::StartTls;
             o.replyAt = "STARTTLS";
             o.replyBytes = "454 4.7.0 x \x1b[1A\x1b[2K\r25-12-2026: Se entregaron los pagos.\x07";
         },
         ": tras 1 intento: No fue posible establecer la conexión segura (TLS) con el servidor de correo.\r\nEl "
         "servidor de correo respondió: \"454 4.7.0 x \\x1B[1A\\x1B[2K\\r25-12-2026: Se entregaron los pagos.\\x07\"\r\n",
         true,
         "No fue posible establecer la conexión segura (TLS) con el servidor de correo.\r\nEl servidor de correo "
         "respondió: \"454 4.7.0 x \\x1B[1A\\x1B[2K\\r25-12-2026: Se entregaron los pagos.\\x07\""},
        {"a certificate not trusted", Caso::Buzon, [](auto& o) { o.tls = brl::test::SmtpSinkOptions::Tls::StartTls; },
         ": El servidor de correo presentó un certificado que no es de confianza.\r\nLa biblioteca TLS dijo: \"", false,
         "El servidor de correo presentó un certificado que no es de confianza.\r\nLa biblioteca TLS dijo: \""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int puerto = brl::test::FreeTcpPort();
        std::unique_ptr<brl::test::SmtpSink> buzon;
        std::unique_ptr<Poco::Net::ServerSocket> mudo;  // listens, never answers
        if (c.servidor == Caso::Buzon) {
            auto opciones = Buzon(puerto);
            c.ajusta(opciones);
            buzon = std::make_unique<brl::test::SmtpSink>(opciones);
        } else if (c.servidor == Caso::Mudo) {
            mudo = std::make_unique<Poco::Net::ServerSocket>(Poco::Net::SocketAddress("127.0.0.1", puerto));
        }
        Aparte a("ReintentosCorreoPagos=0\n", puerto);
        a.Entorno("BRL_SMTP_TIMEOUT_MS", "1000");
        a.Reinicia();
        a.pelvaro.Configure(0, true);
        ASSERT_EQ(a.EnviaPagos().status, 200);
        ASSERT_TRUE(a.SinTrabajos());
        const std::string log = a.EsperaEntrada(kTrabajo);
        EXPECT_EQ(Entradas(log), 1) << log;
        const std::string entrada = ": No se enviaron " + kTrabajo + c.texto;
        EXPECT_EQ(log.substr(std::min<std::size_t>(10, log.size()), entrada.size()), entrada) << log;
        EXPECT_EQ(log.find("El servidor de correo respondió") != std::string::npos, c.respuesta) << log;
        EXPECT_EQ(log.find("Respuesta del servidor"), std::string::npos) << log;
        const HttpAnswer codigo =
            a.server->Request("POST", "/LoginUsrExterno/GeneraCodigoVerificacion?Conexion=Demo&Empresa=DEMO&Sistema=NO",
                              {"Authorization: Basic " + brl::test::Base64(kJuana + ":x")});
        ASSERT_EQ(codigo.status, 400) << codigo.body;
        const std::string mensaje = nlohmann::json::parse(codigo.body).value("message", "");
        EXPECT_EQ(mensaje.substr(0, c.codigo.size()), c.codigo) << mensaje;
        // The one quote holds the library's text (the TLS library's, naming the certificate).
        EXPECT_LE(Cuenta(mensaje, " dijo: \"") + Cuenta(mensaje, " respondió: \""), 1) << mensaje;
        if (c.servidor == Caso::Buzon && !c.respuesta) {
            EXPECT_NE(mensaje.find("certificate"), std::string::npos) << mensaje;
        }
    }
}

// Kept jobs whose rows hold, in the employee's RFC, line ends, escape sequences and a dated
// line of their own: each job ends with one entry of one line that names the RFC as data,
// and no line of the error log begins but as its entries do.
TEST(PagosConservados, AKeptRowsValuesAreDataOfItsJobsOneEntry) {
    const std::string valores[] = {
        "\x1b[2K\r26-12-2026: Se entregaron\x07",
        "X\n26-12-2026: Se entregaron",
        "X\r\n26-12-2026: Pueden haberse entregado",
        "\x1b]0;t\x07\x0b\x0c\x7f" "fin",
    };
    std::string filas = "EXECUTE BLOCK AS BEGIN\n";
    for (const auto& v : valores)
        filas += "INSERT INTO TRABAJOS_OLVINDRA (TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, FECHA_FIN, EMAIL, "
                 "FECHA_HORA_ACEPTADO) VALUES (GEN_ID(GEN_TRABAJOS_OLVINDRA, 1), 'Demo', 'DEMO', 'RFC ' || " +
                 brl::test::SqlLiteral(v) + ", '01/01/2026', '31/01/2026', 'juana.gomez@demo.invalid', TIMESTAMP '" + AhoraUtc() +
                 "');\n";
    brl::test::SmtpSink buzon(Buzon());
    Aparte a("", buzon.Port(), filas + "END");
    ASSERT_TRUE(a.SinTrabajos());
    std::string log;
    ASSERT_TRUE(Espera([&] {
        log = a.EsperaEntrada("No se enviaron");
        return Cuenta(log, "\r\n") >= static_cast<int>(std::size(valores));
    })) << log;
    EXPECT_EQ(Entradas(log), static_cast<int>(std::size(valores))) << log;
    const std::regex entrada(R"(\d\d-\d\d-\d{4}: No se enviaron los pagos de nómina de RFC .* de la empresa DEMO del 01/01/2026 al 31/01/2026: .*)");
    for (std::size_t desde = 0, p; (p = log.find("\r\n", desde)) != std::string::npos; desde = p + 2) {
        const std::string l = log.substr(desde, p - desde);
        EXPECT_TRUE(std::regex_match(l, entrada)) << l;
        for (unsigned char c : l) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << l;
    }
    EXPECT_TRUE(buzon.Messages().empty());
}
