// A payslip mail as the real olvindra and pelvaro send it (the demo's ZIP, about 88 KB),
// to mail servers that cut it off, stop reading it or are faked on the path: a message
// the server did not take is sent again on the usual schedule and arrives once, with no
// entry, or, when the server's machine had acknowledged all of it (a reset then can't be
// told from one after a taken message), with the entry saying it may have arrived more
// than once; a refusal over TLS is never taken for a delivery, and replies added on the
// path to one connection cost only that try.
#include <gtest/gtest.h>

#include "appsserver/rest/drive.h"
#include "payrolllib/pagos_demo.h"
#include "platform/os/Encoding.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"

namespace fs = std::filesystem;
using namespace pagos_demo;

namespace {

const std::string kJuana = "GOMJ800101AB1";

class CorreoCortado : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink();
        ca = new brl::test::SmtpSink(o);  // its CA signs every server's certificate
        work = new brl::test::TempDir("correo-cortado");
        dbs = Bases(work->path(), ca->Port()).release();
        drive = new OlvindraDrive();
        drive->Write({{"Demo", dbs->Root().string()}});
        const fs::path conf = drive->Folder() / "AjustesDespliegue.conf";
        brl::test::WriteFile(conf, brl::test::ReadFile(conf) + "ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n");
        const fs::path temp = work->path() / "temp";
        fs::create_directories(temp);
        brl::test::OlvindraOptions opciones{drive->Path()};
        opciones.env["BRL_SMTP_CA_FILE"] = ca->CaFile().string();
        opciones.env["APP_NOMINA_BRELANTO"] = Pelvaro().parent_path().string();
        opciones.env["TEMP"] = temp.string();
        server = new brl::test::OlvindraServer(opciones);
    }
    static void TearDownTestSuite() {
        delete server;
        delete drive;
        delete dbs;
        delete work;
        delete ca;
    }

    // A sink of the notices account, its certificate signed by the CA olvindra trusts.
    static brl::test::SmtpSinkOptions Buzon() {
        brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink();
        o.caCert = ca->Folder() / "ca.pem";
        o.caKey = ca->Folder() / "ca.key";
        return o;
    }
    static void UsaPuerto(int puerto) {
        brl::test::SqlValue(dbs->Config(), "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(puerto));
    }
    static brl::test::HttpAnswer EnviaPagos() {
        return server->Request("POST",
                               "/Nomina/EnviaPagosNominaEmail?Conexion=Demo&Empresa=DEMO&FechaIni=01/01/2026"
                               "&FechaFin=31/01/2026",
                               {"Authorization: Basic " + brl::test::Base64(kJuana + ":Demo.2026")});
    }
    // Waits until no payslip job is kept.
    static bool SinTrabajos() {
        return server->WaitUntil(
            [] { return brl::test::SqlValue(dbs->Config(), "SELECT COUNT(*) FROM TRABAJOS_OLVINDRA") == "0"; },
            std::chrono::seconds(120));
    }
    static std::string Log() {
        const fs::path errores = drive->Path() / "ServidorBrelanto" / "LogErrores.txt";
        return fs::exists(errores) ? brl::os::AnsiToUtf8(brl::test::ReadFile(errores)) : std::string();
    }
    static std::size_t Cuenta(const std::string& texto, const std::string& que) {
        std::size_t n = 0;
        for (auto p = texto.find(que); p != std::string::npos; p = texto.find(que, p + 1)) ++n;
        return n;
    }
    // The log's new text of a mail that arrived: nothing, or the one entry of a delivery
    // after tries that may have delivered it too.
    static void ExpectNothingOrADeliveryAfterTriesThatMayHaveArrived(const std::string& nuevo) {
        if (nuevo.empty()) return;
        EXPECT_EQ(Cuenta(nuevo, "\r\n"), 1u) << nuevo;
        EXPECT_EQ(Cuenta(nuevo, ": Pueden haberse entregado "), 1u) << nuevo;
        EXPECT_NE(nuevo.find("; este intento se entregó.\r\n"), std::string::npos) << nuevo;
    }

    static inline brl::test::SmtpSink* ca = nullptr;
    static inline brl::test::TempDir* work = nullptr;
    static inline brl::test::FbDatabases* dbs = nullptr;
    static inline OlvindraDrive* drive = nullptr;
    static inline brl::test::OlvindraServer* server = nullptr;
};

}  // namespace

// A server that reads 1,000 bytes of the mail and resets its connection, once or twice,
// then takes it: ordinary kernel buffers hold the whole mail before the reset comes, and
// still the mail arrives once, whole, within the retries, never logged as not sent.
TEST_F(CorreoCortado, AMailResetInTheMiddleArrivesOnce) {
    for (int veces : {1, 2}) {
        SCOPED_TRACE(std::to_string(veces) + " resets");
        auto o = Buzon();
        o.resetInMessageBytes = 1000;
        o.resetTimes = veces;
        brl::test::SmtpSink buzon(o);
        UsaPuerto(buzon.Port());
        const std::string antes = Log();
        ASSERT_EQ(EnviaPagos().status, 200);
        ASSERT_TRUE(SinTrabajos());
        EXPECT_EQ(Cuenta(buzon.CommandLog(), "DATA\n"), static_cast<std::size_t>(veces + 1)) << buzon.CommandLog();
        const auto correos = buzon.Messages();
        ASSERT_EQ(correos.size(), 1u);
        EXPECT_EQ(FaltaEnCorreo(correos[0], work->path() / ("reset" + std::to_string(veces))), "");
        ExpectNothingOrADeliveryAfterTriesThatMayHaveArrived(Log().substr(antes.size()));
        // The sender is the notices account's address alone; the recipient, the employee's
        // address, which is its name too.
        const auto cabeceras = nlohmann::json::parse(brl::test::ParseMailWithPython(correos[0].eml))["headers"];
        EXPECT_EQ(cabeceras["From"], "avisos@demo.invalid");
        EXPECT_EQ(cabeceras["To"], "\"juana.gomez@demo.invalid\" <juana.gomez@demo.invalid>");
    }
}

// A server that stops reading the mail mid-way and is killed, twice, then comes back on
// its port: the mail arrives once, within the retries, no row is left, and the entry, if
// any, is the one of a delivery after tries that may have delivered it.
TEST_F(CorreoCortado, AServerKilledWhileItReadsTheMailGetsItOnceWhenBack) {
    auto o = Buzon();
    o.stopReadingInMessageBytes = 1000;
    std::vector<std::unique_ptr<brl::test::SmtpSink>> cortados;
    cortados.push_back(std::make_unique<brl::test::SmtpSink>(o));
    const int puerto = cortados.back()->Port();
    o.port = puerto;
    UsaPuerto(puerto);
    const std::string antes = Log();
    ASSERT_EQ(EnviaPagos().status, 200);
    for (int vez = 0; vez < 2; ++vez) {
        ASSERT_TRUE(cortados.back()->WaitStalled(120000));
        cortados.back()->Kill();
        if (vez == 0) cortados.push_back(std::make_unique<brl::test::SmtpSink>(o));
    }
    auto back = Buzon();
    back.port = puerto;
    brl::test::SmtpSink buzon(back);
    ASSERT_TRUE(SinTrabajos());
    const auto correos = buzon.Messages();
    ASSERT_EQ(correos.size(), 1u);
    EXPECT_EQ(FaltaEnCorreo(correos[0], work->path() / "killed"), "");
    ExpectNothingOrADeliveryAfterTriesThatMayHaveArrived(Log().substr(antes.size()));
    cortados.clear();
}

// A server on the path that adds replies after the answer to STARTTLS, while the real
// server refuses everything over TLS: the verification code's route does not answer 200.
// The same on the first connection of a payslip job only: that try fails for now, and the
// mail arrives on the next one, with no entry.
TEST_F(CorreoCortado, RepliesAddedBeforeTlsAreNeverTakenForADelivery) {
    {
        auto o = Buzon();
        o.injectAfterStartTls = true;
        brl::test::SmtpSink buzon(o);
        UsaPuerto(buzon.Port());
        const auto codigo =
            server->Request("POST", "/LoginUsrExterno/GeneraCodigoVerificacion?Conexion=Demo&Empresa=DEMO&Sistema=NO",
                            {"Authorization: Basic " + brl::test::Base64(kJuana + ":ignorada")});
        EXPECT_NE(codigo.status, 200) << codigo.body;
        EXPECT_TRUE(buzon.Messages().empty());
        EXPECT_EQ(buzon.AuthLog(), "");
    }
    auto o = Buzon();
    o.injectAfterStartTls = true;
    o.faultTimes = 1;
    brl::test::SmtpSink buzon(o);
    UsaPuerto(buzon.Port());
    const std::string antes = Log();
    ASSERT_EQ(EnviaPagos().status, 200);
    ASSERT_TRUE(SinTrabajos());
    EXPECT_EQ(buzon.Messages().size(), 1u);
    EXPECT_EQ(buzon.AuthLog(), "PLAIN tls\n");  // the second connection's; the first sent nothing over TLS
    EXPECT_EQ(Log(), antes);
}
