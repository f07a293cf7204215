// Payslip jobs of the real olvindra and the real pelvaro when olvindra is killed again
// and again inside the mail exchange, or ended before its message could leave (the mail
// server not reading it, the provider's send URL silent in its TLS handshake), when
// another user made its temporary folders first, and when a pelvaro run is killed from
// outside.
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <csignal>
#include <set>
#include <thread>

#include "appsserver/nomina/trabajos_fallas.h"
#include "support/HttpsStandIn.h"
#include "support/TestCa.h"

using namespace trabajos_fallas;

namespace {

// The folders in the runs' folder.
std::vector<fs::path> Corridas(const fs::path& carpeta) {
    std::vector<fs::path> corridas;
    for (const auto& e : fs::directory_iterator(carpeta))
        if (e.is_directory() && !e.is_symlink()) corridas.push_back(e.path());
    return corridas;
}

}  // namespace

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

// olvindra ended while the mail server holds its answer to RCPT TO, before the message
// could leave: once killed, once stopped cleanly. Each end is an ordinary interrupted try
// (nothing noted in the row, no try spent); once the server answers, the mail arrives
// once, and nothing says it may have arrived or was not sent.
TEST(TrabajosFallas, EndsBeforeTheMessageCanLeaveAreOrdinaryInterruptedTries) {
    auto opciones = Buzon();
    opciones.stallAt = "RCPT";
    opciones.stallUntilReleased = true;
    brl::test::SmtpSink buzon(opciones);
    Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\nPlazoDetencionSegundos=3\n", buzon.Port());
    ASSERT_EQ(s.EnviaPagos().status, 200);
    ASSERT_TRUE(buzon.WaitStalled(90000));
    s.Mata();
    EXPECT_EQ(s.Sql("SELECT ENTREGA_INCIERTA || ' ' || INTENTOS_CORREO FROM TRABAJOS_OLVINDRA"), "N 0");
    s.Arranca();
    ASSERT_TRUE(Espera([&] { return buzon.Stalls() == 2; }));
    s.server->Signal(SIGTERM);
    EXPECT_EQ(s.server->Stop(), 0);
    EXPECT_EQ(s.Sql("SELECT ENTREGA_INCIERTA || ' ' || INTENTOS_CORREO FROM TRABAJOS_OLVINDRA"), "N 0");
    buzon.Release();
    s.Arranca();
    ASSERT_TRUE(s.SinTrabajos());
    EXPECT_EQ(buzon.Messages().size(), 1u);
    const std::string log = s.ErrorLog();
    EXPECT_EQ(log.find("Pueden haberse entregado"), std::string::npos) << log;
    EXPECT_EQ(log.find("No se enviaron"), std::string::npos) << log;
    // The stop's own entry: the job had not reached its mail.
    EXPECT_EQ(Cuenta(log, "\r\n"), 1) << log;
    EXPECT_EQ(Cuenta(log, ": El servicio se detuvo sin terminar el envío de " + kTrabajo), 1) << log;
}

// A mail server that reads 1,000 bytes of the payslips' mail and no more, its receive buffer
// small (most of the message stays unacknowledged in olvindra's kernel), and olvindra
// killed there twice: a send that never reached its end is an ordinary interrupted try,
// never one that may have delivered; once the server reads on, one mail, and no entry.
TEST(TrabajosFallas, KillsWhileTheMessageIsStillGoingAreOrdinaryInterruptedTries) {
    auto opciones = Buzon();
    opciones.stopReadingInMessageBytes = 1000;
    opciones.stopReadingTimes = 2;
    opciones.receiveBuffer = 4096;
    brl::test::SmtpSink buzon(opciones);
    Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n", buzon.Port());
    ASSERT_EQ(s.EnviaPagos().status, 200);
    for (int muertes = 1; muertes <= 2; ++muertes) {
        ASSERT_TRUE(Espera([&] { return buzon.Stalls() == muertes; })) << s.ErrorLog();
        s.Mata();
        EXPECT_EQ(s.Sql("SELECT ENTREGA_INCIERTA || ' ' || INTENTOS_CORREO FROM TRABAJOS_OLVINDRA"), "N 0");
        s.Arranca();
    }
    ASSERT_TRUE(s.SinTrabajos());
    EXPECT_EQ(buzon.Messages().size(), 1u);
    EXPECT_EQ(s.ErrorLog(), "");
}

namespace {

// Takes TCP connections on 127.0.0.1 and never answers: a TLS handshake there waits for
// the server's hello. Conexiones() counts those whose first bytes came.
class SinRespuesta {
public:
    SinRespuesta() : socket_(Poco::Net::SocketAddress("127.0.0.1", 0)), hilo_([this] { Atiende(); }) {}
    ~SinRespuesta() {
        fin_ = true;
        hilo_.join();
    }
    int Port() const { return socket_.address().port(); }
    int Conexiones() const { return conexiones_; }

private:
    void Atiende() {
        while (!fin_) {
            if (!socket_.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) continue;
            Poco::Net::StreamSocket c = socket_.acceptConnection();
            c.setReceiveTimeout(Poco::Timespan(10, 0));
            char hola[512];
            try {
                if (c.receiveBytes(hola, sizeof hola) > 0) ++conexiones_;
            } catch (const Poco::Exception&) {
            }
            abiertas_.push_back(c);  // held open, silent
        }
    }
    Poco::Net::ServerSocket socket_;
    std::atomic<bool> fin_{false};
    std::atomic<int> conexiones_{0};
    std::vector<Poco::Net::StreamSocket> abiertas_;
    std::thread hilo_;
};

}  // namespace

// The notices account is the mail provider's ("G", its REST API on an HTTPS stand-in) and
// its send URL is silent in the TLS handshake; olvindra killed there twice, then started
// with a send URL that works: a send whose connection was never up is an ordinary
// interrupted try: one send, no entry.
TEST(TrabajosFallas, KillsInTheRestSendersTlsHandshakeAreOrdinaryInterruptedTries) {
    brl::test::TempDir dir("trabajos-rest");
    brl::test::TestCa ca(dir / "ca");
    brl::test::HttpsStandIn proveedor(ca.MakeServerCert("server"));
    const std::string envio = "/gmail/v1/users/me/messages/send";
    const auto responde = [](const std::string& cuerpo) {
        brl::test::StandInResponse r;
        r.Body = cuerpo;
        return r;
    };
    proveedor.Script("POST", "/oauth2/v4/token", responde(R"({"access_token":"t1","expires_in":3600})"));
    proveedor.Script("POST", "/tokeninfo", responde("{}"));
    proveedor.Script("POST", envio, responde(R"({"id":"m1"})"));
    SinRespuesta mudo;
    Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n", brl::test::FreeTcpPort(),
               {"UPDATE SERVIDORES_CORREO SET PROVEEDOR_AUTENTICACION = 'G'",
                "UPDATE CUENTAS_CORREO SET REFRESH_TOKEN = '1//rt-demo'"});
    s.Entorno("BRL_HTTPS_CA_FILE", ca.CertFile().string());
    s.Entorno("BRL_GOOGLE_TOKEN_URL", proveedor.BaseUrl() + "/oauth2/v4/token");
    s.Entorno("BRL_GOOGLE_TOKENINFO_URL", proveedor.BaseUrl() + "/tokeninfo");
    s.Entorno("BRL_GOOGLE_SEND_URL", "https://127.0.0.1:" + std::to_string(mudo.Port()) + envio);
    s.Reinicia();
    ASSERT_EQ(s.EnviaPagos().status, 200);
    for (int muertes = 1; muertes <= 2; ++muertes) {
        ASSERT_TRUE(Espera([&] { return mudo.Conexiones() == muertes; })) << s.ErrorLog();
        s.Mata();
        EXPECT_EQ(s.Sql("SELECT ENTREGA_INCIERTA || ' ' || INTENTOS_CORREO FROM TRABAJOS_OLVINDRA"), "N 0");
        if (muertes == 2) s.Entorno("BRL_GOOGLE_SEND_URL", proveedor.BaseUrl() + envio);
        s.Arranca();
    }
    ASSERT_TRUE(s.SinTrabajos());
    EXPECT_EQ(proveedor.RequestsTo(envio).size(), 1u);
    EXPECT_EQ(s.ErrorLog(), "");
}

// olvindra killed once the message has gone, before the server's answer (4 s late), and
// started again: the job is sent once more, that copy is taken, and one entry says the
// payslips may have arrived twice. The run folder the cut send left, with the employee's
// PagosNomina.zip, is gone after the start: in the service's own "Brelanto", and (as root,
// who can make another user's "Brelanto-<uid>" in a temporary folder all users write) with
// the folder of the run's own it was made in.
TEST(TrabajosFallas, ACopyAfterASendCutByAnEndOfTheProcessIsTold) {
    for (const bool compartida : {false, true}) {
        SCOPED_TRACE(compartida ? "a folder of the run's own beside another user's" : "the service's own folder");
        if (compartida && ::geteuid() != 0) continue;
        brl::test::TempDir trabajo("corte");
        const fs::path temp = trabajo / "tmp";
        fs::create_directories(temp);
        const fs::path ajena = temp / ("Brelanto-" + std::to_string(::geteuid()));
        if (compartida) {
            fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
            fs::create_directory(ajena);
            ASSERT_EQ(::chown(ajena.c_str(), 65534, 65534), 0);
        }
        // The folders the runs leave: the runs' own beside the other user's, or the runs'.
        const auto carpetas = [&] {
            std::vector<fs::path> hechas;
            const fs::path donde = compartida ? temp : temp / "Brelanto";
            if (fs::exists(donde))
                for (const fs::path& f : Corridas(donde))
                    if (f != ajena) hechas.push_back(f);
            return hechas;
        };
        brl::test::SmtpSink buzon(Buzon(4));
        Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n", buzon.Port(), {}, temp);
        ASSERT_EQ(s.EnviaPagos().status, 200);
        ASSERT_TRUE(Espera([&] { return buzon.Messages().size() == 1; }));
        const std::vector<fs::path> cortada = carpetas();
        ASSERT_EQ(cortada.size(), 1u);
        s.Mata();
        const fs::path corrida = compartida ? Corridas(cortada[0]).at(0) : cortada[0];
        ASSERT_TRUE(fs::exists(corrida / "PagosNomina.zip"));
        s.Arranca();
        ASSERT_TRUE(s.SinTrabajos());
        EXPECT_EQ(carpetas(), std::vector<fs::path>{});
        const auto ids = buzon.ReceivedMessageIds();
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_EQ(ids[0], ids[1]);
        const std::string log = s.ErrorLog();
        EXPECT_EQ(log.substr(std::min<std::size_t>(10, log.size())),
                  ": Pueden haberse entregado dos veces " + kTrabajo +
                      ", aunque el servidor de correo no confirmó su recepción en un intento anterior; este intento se "
                      "entregó.\r\n");
    }
}

// A start removes only what runs cut by an end left: the run folder of another olvindra's
// send still going on the same temporary folder stays, and so does whatever is not a run's
// folder of its own (a run's name elsewhere, a file, a link, another name); that send is
// then mailed and its folder goes.
TEST(TrabajosFallas, AStartRemovesNoRunFolderAProcessHoldsNorAnythingElse) {
    auto opciones = Buzon();
    opciones.stallAt = "DATA";
    opciones.stallUntilReleased = true;
    brl::test::SmtpSink buzon(opciones);
    Servicio primero("", buzon.Port());
    ASSERT_EQ(primero.EnviaPagos().status, 200);
    ASSERT_TRUE(buzon.WaitStalled());
    const fs::path temp = primero.Temp(), base = temp / "Brelanto";
    const std::vector<fs::path> enCurso = Corridas(base);
    ASSERT_EQ(enCurso.size(), 1u);
    brl::test::TempDir fuera("fuera-de-temp");
    brl::test::WriteFile(fuera / "documento.txt", "x");
    const std::string nombre = "Pagos_1_01012026000000_abcDEF";
    fs::create_directories(temp / nombre);
    brl::test::WriteFile(temp / nombre / "PagosNomina.zip", "x");
    brl::test::WriteFile(temp / "Brelanto-abcdef", "x");
    fs::create_directories(temp / "Brelanto-abc");
    brl::test::WriteFile(base / "Pagos_2_01012026000000_abcDEF", "x");
    fs::create_directory_symlink(fuera.path(), base / "Pagos_3_01012026000000_abcDEF");
    fs::create_directories(base / "notas");
    const std::vector<fs::path> quedan = {enCurso[0] / "PagosNomina.zip", temp / nombre / "PagosNomina.zip",
                                          temp / "Brelanto-abcdef", temp / "Brelanto-abc",
                                          base / "Pagos_2_01012026000000_abcDEF", base / "Pagos_3_01012026000000_abcDEF",
                                          fuera / "documento.txt", base / "notas"};
    {
        Servicio segundo("", buzon.Port(), {}, temp);
        ASSERT_TRUE(segundo.server->WaitForLogLines(brl::os::Utf8ToAnsi("Se inició servicio Olvindra."), 1));
        for (const fs::path& f : quedan) EXPECT_TRUE(fs::exists(fs::symlink_status(f))) << f;
    }
    buzon.Release();
    ASSERT_TRUE(primero.SinTrabajos());
    EXPECT_EQ(buzon.Messages().size(), 1u);
    EXPECT_FALSE(fs::exists(enCurso[0]));
    EXPECT_EQ(primero.ErrorLog(), "");
}

// The service's temporary folder is one that other users write too (as /tmp): its
// "Brelanto-<uid>" and "Brelanto" made there first by another user never stop its mails
// (the runs go in folders of their own beside them, removed after each run); a folder of
// its own that it cannot trust fails the try for now, and once mended the mail arrives.
TEST(TrabajosFallas, AnotherUsersTemporaryFolderNeverStopsThePayslipMails) {
    brl::test::SmtpSink buzon(Buzon());
    struct Caso {
        const char* nombre;
        bool propia;  // the service's own folder, writable by others until mended; else another user's two
    } casos[] = {{"another user's Brelanto-<uid> and Brelanto", false}, {"its own folder, untrusted until mended", true}};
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
            // Another user's, as root can make them; else one that anybody may change (the
            // service's own name then stays its own).
            for (const fs::path& f : {ajena, propia}) {
                if (f == propia && ::geteuid() != 0) continue;
                fs::create_directory(f);
                fs::permissions(f, fs::perms::owner_all);
                if (::geteuid() != 0 || ::chown(f.c_str(), 65534, 65534) != 0) fs::permissions(f, fs::perms::all);
            }
        }
        Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n", buzon.Port(), {}, temp);
        const std::size_t antes = buzon.Messages().size();
        ASSERT_EQ(s.EnviaPagos().status, 200);
        if (c.propia) {
            ASSERT_TRUE(s.FallaAnotada(1, "no es segura")) << s.ErrorLog();
            fs::permissions(propia, fs::perms::owner_all);
        }
        ASSERT_TRUE(s.SinTrabajos());
        EXPECT_EQ(buzon.Messages().size(), antes + 1);
        EXPECT_EQ(s.ErrorLog(), "");
        // Nothing of the run is left: the folders made before, empty.
        std::set<std::string> quedan, hechas{propia.filename().string()};
        for (const auto& e : fs::directory_iterator(temp)) quedan.insert(e.path().filename().string());
        if (!c.propia) hechas.insert(ajena.filename().string());
        EXPECT_EQ(quedan, hechas);
        EXPECT_TRUE(fs::is_directory(propia) && fs::is_empty(propia));
    }
}

// A temporary folder that other users write without the sticky bit (they could rename the
// run's folders under it): each try is refused for now, naming it; once mended, the mail
// arrives, with no entry.
TEST(TrabajosFallas, ATemporaryFolderOthersCanChangeIsRefusedForNow) {
    brl::test::SmtpSink buzon(Buzon());
    brl::test::TempDir compartida("tmp-sin-sticky");
    const fs::path temp = compartida / "tmp";
    fs::create_directories(temp);
    fs::permissions(temp, fs::perms::all);
    Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n", buzon.Port(), {}, temp);
    ASSERT_EQ(s.EnviaPagos().status, 200);
    ASSERT_TRUE(s.FallaAnotada(1, "no es segura")) << s.ErrorLog();
    EXPECT_TRUE(fs::is_empty(temp));
    fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
    ASSERT_TRUE(s.SinTrabajos());
    EXPECT_EQ(buzon.Messages().size(), 1u);
    EXPECT_EQ(s.ErrorLog(), "");
}

// A pelvaro run killed from outside while its export runs (as the kernel's out-of-memory
// killer does: SIGKILL, "Código de error: 137") fails for now: the job is tried again and
// mailed, with no entry.
TEST(TrabajosFallas, APelvaroRunKilledFromOutsideIsTriedAgainAndMailed) {
    brl::test::SmtpSink buzon(Buzon());
    Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n", buzon.Port());
    {
        pagos_demo::PagoRetenido retenido(s.Company(), 1);  // the run waits inside its export
        ASSERT_EQ(s.EnviaPagos().status, 200);
        ASSERT_TRUE(retenido.EsperaAOtro());
        const auto vistos = pagos_demo::PelvaroVistos(s.Temp());
        std::set<std::string> pids;
        for (const auto& p : vistos) pids.insert(p.pid);
        for (const auto& p : vistos)
            if (!pids.count(p.parent)) { ASSERT_EQ(::kill(std::stoi(p.pid), SIGKILL), 0); }
        ASSERT_TRUE(s.FallaAnotada(1, "digo de error: 137")) << s.ErrorLog();
    }
    ASSERT_TRUE(s.SinTrabajos());
    EXPECT_EQ(buzon.Messages().size(), 1u);
    EXPECT_EQ(s.ErrorLog(), "");
}
