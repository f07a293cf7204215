// Payslip jobs of the real olvindra and the real pelvaro when a database goes away for a
// while (its file renamed, also a kept job's company file) and when the store lacks what its
// script makes.
#include <fstream>

#include "appsserver/nomina/trabajos_fallas.h"

using namespace trabajos_fallas;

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
// back. One export at a time: the first job's message waits at the mail server for its
// answer while the database goes (its export reached it before), so the other two start
// once it has gone. olvindra's own statements go on through the attachments its pool
// kept (the renamed file stays open); an attach made meanwhile, as each later export's,
// fails. The first job is mailed, the other two end with an entry.
TEST(TrabajosFallas, AnOutageLongerThanTheRetriesEndsEachJobWithAnEntryNamingTheDatabase) {
    brl::test::SmtpSinkOptions o = Buzon();
    o.stallAt = "DATA";
    o.stallUntilReleased = true;
    brl::test::SmtpSink buzon(o);
    Servicio s("ExportacionesPagosSimultaneas=1\nReintentosCorreoPagos=2\nPausaReintentoCorreoSegundos=1\n",
               buzon.Port());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(s.EnviaPagos().status, 200);
    const std::string entrada = ": No se enviaron " + kTrabajo + ": tras 3 intentos: ";
    ASSERT_TRUE(s.Espera([&] { return buzon.Stalled(); })) << s.ErrorLog();
    {
        BaseFuera fuera(s.Config());
        buzon.Release();
        ASSERT_TRUE(s.server->WaitUntil(
            [&] { return Cuenta(s.ErrorLog(), entrada) + static_cast<int>(buzon.Messages().size()) >= 3; },
            std::chrono::seconds(90)))
            << s.ErrorLog();
    }
    ASSERT_TRUE(s.SinTrabajos());
    const std::string log = s.ErrorLog();
    const int correos = static_cast<int>(buzon.Messages().size());
    std::string ids;
    for (const auto& id : buzon.ReceivedMessageIds()) ids += " " + id;
    EXPECT_EQ(correos, 1) << "Message-IDs:" << ids << "\n" << log;
    EXPECT_EQ(Cuenta(log, entrada), 3 - correos) << log;
    EXPECT_EQ(Cuenta(log, "No se enviaron"), 3 - correos) << log;
    // Each names the database, whichever met the outage last: pelvaro ("No fue posible
    // conectarse a la base de datos <its location>.") or olvindra's own connection
    // ("No fue posible conectarse a la base de datos." and "Base de datos: <its location>").
    for (std::size_t i = log.find(entrada); i != std::string::npos;) {
        const std::size_t fin = log.find(entrada, i + 1);
        const std::string una = log.substr(i, fin == std::string::npos ? std::string::npos : fin - i);
        EXPECT_NE(una.find("No fue posible conectarse a la base de datos"), std::string::npos) << una;
        EXPECT_NE(una.find(s.Config().string()), std::string::npos) << una;
        i = fin;
    }
}

// A kept job whose company file is away when it runs (olvindra killed, the file moved away,
// olvindra started again): the try fails for now, and once the file is back the job is
// mailed with no entry. The job waits for its retry first: its first try met no mail server.
TEST(TrabajosFallas, AKeptJobWhoseCompanyFileIsAwayIsMailedOnceItIsBack) {
    const int puerto = brl::test::FreeTcpPort();
    Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=2\n", puerto);
    ASSERT_EQ(s.EnviaPagos().status, 200);
    ASSERT_TRUE(s.FallaAnotada(1)) << s.ErrorLog();
    s.Mata();
    {
        BaseFuera fuera(s.Company());
        s.Arranca();
        ASSERT_TRUE(s.FallaAnotada(2, "La empresa seleccionada no existe")) << s.ErrorLog();
    }
    brl::test::SmtpSinkOptions o = Buzon();
    o.port = puerto;
    brl::test::SmtpSink buzon(o);
    ASSERT_TRUE(s.SinTrabajos());
    EXPECT_EQ(buzon.Messages().size(), 1u);
    EXPECT_EQ(s.ErrorLog(), "");
}

// A store that lacks what the kept jobs need, the table's script never applied or only
// its generator missing: the route answers 440 and keeps nothing, and the start names
// the command that makes them.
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
                                                  ") no tiene la tabla TRABAJOS_OLVINDRA como se espera; ejecute olvindra "
                                                  "--upgrade-databases.\r\n",
                                              1));
        const HttpAnswer r = s.EnviaPagos();
        EXPECT_EQ(r.status, 440) << r.body;
        EXPECT_EQ(s.Sql("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'GEN_TRABAJOS_OLVINDRA'"), "0");
        EXPECT_EQ(buzon.Messages().size(), 0u);
    }
}

namespace {

// A tmpfs of `bytes` and 64 files and folders mounted on a folder of the test's own,
// unmounted at the end.
class DiscoPequeno {
public:
    DiscoPequeno(const fs::path& carpeta, std::size_t bytes) : carpeta_(carpeta) {
        fs::create_directories(carpeta_);
        montado_ = brl::test::RunProgram({"/bin/mount", "-t", "tmpfs", "-o",
                                          "size=" + std::to_string(bytes) + ",nr_inodes=64,mode=1777", "tmpfs",
                                          carpeta_.string()}) == 0;
    }
    ~DiscoPequeno() {
        if (montado_) brl::test::RunProgram({"/bin/umount", "-l", carpeta_.string()});
    }
    bool Montado() const { return montado_; }
    // Fills it with one file until `libres` bytes are left.
    void Llena(std::size_t libres) {
        const auto espacio = fs::space(carpeta_);
        const std::size_t relleno = espacio.available > libres ? espacio.available - libres : 0;
        std::ofstream f(Relleno(), std::ios::binary);
        const std::string bloque(4096, 'x');
        for (std::size_t hecho = 0; hecho < relleno; hecho += bloque.size())
            f.write(bloque.data(), static_cast<std::streamsize>(std::min(bloque.size(), relleno - hecho)));
    }
    // Fills it with empty files until no more can be made.
    void LlenaNodos() {
        fs::create_directory(Nodos());
        for (int i = 0;; ++i) {
            std::ofstream f(Nodos() / std::to_string(i));
            if (!f) break;
        }
    }
    void Vacia() {
        fs::remove(Relleno());
        fs::remove_all(Nodos());
    }

private:
    fs::path Nodos() const { return carpeta_ / "nodos"; }
    fs::path Relleno() const { return carpeta_ / "relleno"; }
    fs::path carpeta_;
    bool montado_ = false;
};

}  // namespace

// The temporary folder on a small disk that is full (no room at all, 80 KB or 120 KB: less
// than the payslips, their CFDIs and their ZIP take, so that a payslip, a CFDI or the ZIP
// is the write that fails; or no file left to make, so that the run's folder can't be),
// freed once the first try has failed: that try fails for now with a text that says so,
// the job is tried again and mailed once, with no entry.
TEST(TrabajosFallas, ARunThatFindsTheDiskFullIsTriedAgainAndMailed) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    brl::test::SmtpSink buzon(Buzon());
    struct Caso {
        std::size_t libres;  // bytes left, or none at all with no file left to make
        bool sinNodos;
        const char* falla;
    } casos[] = {{0, false, "No hay espacio para los pagos"},
                 {80 * 1024, false, "No hay espacio para los pagos"},
                 {120 * 1024, false, "No hay espacio para los pagos"},
                 {4 * 1024 * 1024, true, "No fue posible crear la carpeta temporal"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.sinNodos ? std::string("no file left") : std::to_string(c.libres) + " bytes free");
        brl::test::TempDir dir("disco-lleno");
        DiscoPequeno disco(dir / "tmp", 4 * 1024 * 1024);
        ASSERT_TRUE(disco.Montado());
        if (c.sinNodos)
            disco.LlenaNodos();
        else
            disco.Llena(c.libres);
        Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n", buzon.Port(), {}, dir / "tmp");
        const std::size_t antes = buzon.Messages().size();
        ASSERT_EQ(s.EnviaPagos().status, 200);
        ASSERT_TRUE(s.FallaAnotada(1, c.falla)) << s.ErrorLog();
        disco.Vacia();
        ASSERT_TRUE(s.SinTrabajos());
        EXPECT_EQ(buzon.Messages().size(), antes + 1);
        EXPECT_EQ(s.ErrorLog(), "");
        s.server.reset();
    }
}

// A payment another attachment holds (as the back office does while it edits it) past
// EsperaBloqueoPagosSegundos, and let go once a try has failed: the try fails for now, and
// the job is mailed once, with no entry.
TEST(TrabajosFallas, APaymentHeldPastTheWaitIsTriedAgainAndMailed) {
    brl::test::SmtpSink buzon(Buzon());
    Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\nEsperaBloqueoPagosSegundos=1\n", buzon.Port());
    pagos_demo::PagoRetenido retenido(s.Company(), 1);
    const DetenidoAntes detenido(s);
    ASSERT_EQ(s.EnviaPagos().status, 200);
    ASSERT_TRUE(s.FallaAnotada(1, "digo de error: 75")) << s.ErrorLog();
    EXPECT_EQ(s.Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE ULTIMO_FALLO CONTAINING "
                    "'siendo modificado por otro usuario'"),
              "1");
    retenido.Suelta(false);
    ASSERT_TRUE(s.SinTrabajos());
    EXPECT_EQ(buzon.Messages().size(), 1u);
    EXPECT_EQ(s.ErrorLog(), "");
}
