// Payslip jobs of the real olvindra and the real pelvaro when the service's stop comes while
// the row is being noted as sending, and when that note fails (test seams of the mark).
#include "appsserver/nomina/trabajos_fallas.h"

using namespace trabajos_fallas;

// olvindra stopped (SIGTERM) while the mark of its send is being made: the test seam begins the
// mark once the stop has begun and holds its commit until the stop has taken the jobs in hand
// (nothing else orders the two, so that the thread mode sees a race of theirs): nothing goes, the row is back to free as it was
// before the send, the stop's entry says the job goes at the restart (never that it may have
// been delivered), and once started again one mail arrives.
TEST(TrabajosMarca, AStopWhileTheMarkIsMadeTakesItBackAndTheJobIsMailedAfterTheStart) {
    brl::test::SmtpSink buzon(Buzon());
    Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\nEsperaExportacionesDetencionSegundos=1\n",
               buzon.Port());
    const fs::path marcando = s.Work() / "marcando";
    s.Entorno("BRL_PRUEBA_MARCA_EN_DETENCION", marcando.string());
    s.Reinicia();
    ASSERT_EQ(s.EnviaPagos().status, 200);
    ASSERT_TRUE(Espera([&] { return fs::exists(marcando); })) << s.ErrorLog();
    s.server->Signal(SIGTERM);
    s.server->Stop();
    EXPECT_EQ(s.Sql("SELECT ENTREGA_INCIERTA || ' ' || INTENTOS_CORREO || ' ' || ENTREGAS_POSIBLES || ' ' || "
                    "COALESCE(PROPIETARIO, 'libre') FROM TRABAJOS_OLVINDRA"),
              "N 0 0 libre");
    EXPECT_TRUE(buzon.Messages().empty());
    s.Entorno("BRL_PRUEBA_MARCA_EN_DETENCION", "");
    s.Arranca();
    ASSERT_TRUE(s.SinTrabajos());
    EXPECT_EQ(buzon.Messages().size(), 1u);
    const std::string log = s.ErrorLog();
    EXPECT_EQ(Cuenta(log, "\r\n"), 1) << log;
    EXPECT_EQ(Cuenta(log, ": El servicio se detuvo sin terminar el envío de " + kTrabajo +
                              "; se enviará al reiniciar el servicio."),
              1)
        << log;
    EXPECT_EQ(log.find("Pueden haberse entregado"), std::string::npos) << log;
}

// The store fails inside the mark (its transaction lost before the commit, the test seam): the
// store can't say whether it noted the send, so nothing goes and the job is let go with the
// note taken back, a try spent and its pause waited; the next try mails it once, no entry.
TEST(TrabajosMarca, AMarkTheStoreCannotConfirmSendsNothingAndTheJobGoesOn) {
    brl::test::SmtpSink buzon(Buzon());
    // A hold of an hour: a job not let go would wait past the test.
    Servicio s("ReintentosCorreoPagos=5\nPausaReintentoCorreoSegundos=1\nVigenciaTomaTrabajosSegundos=3600\n",
               buzon.Port());
    s.Entorno("BRL_PRUEBA_MARCA_FALLIDA", "1");
    s.Reinicia();
    ASSERT_EQ(s.EnviaPagos().status, 200);
    ASSERT_TRUE(s.SinTrabajos()) << s.ErrorLog();
    EXPECT_EQ(buzon.Messages().size(), 1u);
    EXPECT_EQ(s.ErrorLog(), "");
}
