// Payslip jobs of the real olvindra and the real pelvaro over the real Firebird server when
// that server goes (a clean stop, kill -9, then back on its port) or its connections are cut
// with it up, at a moment the test knows a job is inside its run: its pelvaro exports wait
// for a held payment, or olvindra's own statement is running. Every job is mailed once the
// server is back, nothing is logged as not sent and no row is left. A start with the server
// away says what it took once the server is back.
#include <set>

#include "appsserver/nomina/trabajos_fallas.h"
#include "support/processes.h"

using namespace trabajos_fallas;

namespace {

enum class Falla { Parada, Muerte, Corte };

std::string Nombre(Falla f) {
    switch (f) {
        case Falla::Parada: return "CleanStop";
        case Falla::Muerte: return "Kill9";
        case Falla::Corte: return "ConnectionsCut";
    }
    return "";
}
void PrintTo(Falla f, std::ostream* os) { *os << Nombre(f); }

// The mails: each job's one, and nothing logged as not sent.
void Enviados(const Servicio& s, const brl::test::SmtpSink& buzon, std::size_t trabajos) {
    ASSERT_TRUE(s.SinTrabajos());
    std::set<std::string> ids;
    for (const auto& id : buzon.ReceivedMessageIds()) ids.insert(id);
    EXPECT_EQ(buzon.Messages().size(), trabajos);
    EXPECT_EQ(ids.size(), trabajos);
    EXPECT_EQ(s.ErrorLog().find("No se enviaron"), std::string::npos) << s.ErrorLog();
}

class ServidorFirebird : public ::testing::TestWithParam<Falla> {
protected:
    void SetUp() override {
        if (!brl::test::FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
        servidor = std::make_unique<brl::test::FbServer>();
    }
    // The fault; false when it can't be made here (ss -K not allowed). A stopped server
    // starts again on its port once `fuera` (what it waits for while it is away) returns.
    bool Aplica(const std::function<void()>& fuera = [] {}) {
        if (GetParam() == Falla::Corte) return servidor->CutConnections();
        servidor->Stop(GetParam() == Falla::Parada ? brl::test::FbServer::End::Clean : brl::test::FbServer::End::Kill);
        fuera();
        servidor->Start();
        return true;
    }
    std::unique_ptr<brl::test::FbServer> servidor;
};

// Two exports wait for a payment another attachment holds when the server goes: each
// pelvaro run ends with its passing code, the jobs are tried again and mailed.
TEST_P(ServidorFirebird, ExportsRunningWhenTheServerGoesAreMailedOnceItIsBack) {
    brl::test::SmtpSink buzon(Buzon());
    Servicio s("ExportacionesPagosSimultaneas=2\nReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\n",
               buzon.Port(), {}, {}, servidor.get());
    {
        pagos_demo::PagoRetenido retenido(s.Ubicacion(s.Company()), 1, servidor->SysdbaPassword());
        for (int i = 0; i < 2; ++i) ASSERT_EQ(s.EnviaPagos().status, 200);
        ASSERT_TRUE(retenido.EsperaAOtro(60, 2));
        const auto corriendo = pagos_demo::PelvaroVistos(s.Temp());
        ASSERT_EQ(brl::test::CountProcesses(corriendo), 2);
        // Away until the runs it met have ended.
        const bool hecha = Aplica([&] {
            EXPECT_TRUE(Espera([&] {
                for (const auto& p : corriendo)
                    if (const char e = brl::test::ProcessState(std::stoi(p.pid)); e != ' ' && e != 'Z') return false;
                return true;
            }));
        });
        if (!hecha) GTEST_SKIP() << "ss -K cannot cut connections here";
    }
    Enviados(s, buzon, 2);
}

// The job's own statement (the notices account's company, made to last while the test
// holds a row of PRUEBA_PAUSA) runs when the server goes: the job is tried again and
// mailed. The job is a kept one waiting for its retry (its first try met no mail server),
// so that the route's own statement never waits.
TEST_P(ServidorFirebird, AJobWhoseOwnStatementMeetsTheLossIsMailedOnceTheServerIsBack) {
    const int puerto = brl::test::FreeTcpPort();
    Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=2\n", puerto,
               {"CREATE TABLE PRUEBA_PAUSA (N INTEGER)",
                "CREATE PROCEDURE PRUEBA_ESPERA RETURNS (N INTEGER) AS BEGIN N = 0; "
                "WHILE (EXISTS (SELECT 1 FROM PRUEBA_PAUSA)) DO N = N + 1; SUSPEND; END",
                "ALTER TABLE EMPRESAS ADD PRUEBA_ESPERA COMPUTED BY ((SELECT N FROM PRUEBA_ESPERA))"},
               {}, servidor.get());
    ASSERT_EQ(s.EnviaPagos().status, 200);
    ASSERT_TRUE(s.FallaAnotada(1)) << s.ErrorLog();
    s.Sql("INSERT INTO PRUEBA_PAUSA VALUES (1)");
    ASSERT_TRUE(s.server->WaitUntil(
        [&] {
            return s.Sql("SELECT COUNT(*) FROM MON$STATEMENTS S JOIN MON$ATTACHMENTS A ON A.MON$ATTACHMENT_ID = "
                         "S.MON$ATTACHMENT_ID WHERE S.MON$STATE = 1 AND S.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                         "S.MON$SQL_TEXT CONTAINING 'FROM EMPRESAS' AND A.MON$REMOTE_PROCESS CONTAINING 'olvindra'") ==
                   "1";
        },
        std::chrono::seconds(60)));
    brl::test::SmtpSinkOptions o = Buzon();
    o.port = puerto;
    brl::test::SmtpSink buzon(o);
    if (!Aplica()) GTEST_SKIP() << "ss -K cannot cut connections here";
    s.Sql("DELETE FROM PRUEBA_PAUSA");
    Enviados(s, buzon, 1);
}

// A start with the server away: the kept job is taken once the server is back, and the
// start's line says so then.
TEST(ServidorAusente, TheStartsLineSaysWhatItTookOnceTheServerIsBack) {
    if (!brl::test::FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
    brl::test::FbServer servidor;
    brl::test::SmtpSink buzon(Buzon());
    Servicio s("", buzon.Port(), {}, {}, &servidor);
    s.server.reset();
    s.Sql("INSERT INTO TRABAJOS_OLVINDRA (TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, FECHA_FIN, EMAIL) VALUES "
          "(GEN_ID(GEN_TRABAJOS_OLVINDRA, 1), 'Demo', 'DEMO', '" +
          kJuana + "', '01/01/2026', '31/01/2026', 'juana.gomez@demo.invalid')");
    servidor.Stop();
    s.Arranca();
    servidor.Start();
    Enviados(s, buzon, 1);
    EXPECT_TRUE(s.server->WaitForLogLines(
        brl::os::Utf8ToAnsi(": Al iniciar se tomó 1 solicitud de pagos de nómina conservada.\r\n"), 1))
        << s.server->ReadServerLog();
    EXPECT_EQ(Cuenta(s.server->ReadServerLog(), ": Al iniciar "), 1) << s.server->ReadServerLog();
}

INSTANTIATE_TEST_SUITE_P(Fallas, ServidorFirebird, ::testing::Values(Falla::Parada, Falla::Muerte, Falla::Corte),
                         [](const ::testing::TestParamInfo<Falla>& i) { return Nombre(i.param); });

}  // namespace
