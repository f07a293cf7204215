/*
 * Tests the server clock with its time zone shifts, and the named semaphores that keep several
 * users apart. FijaFechaServidor fixes the date that the database reports, so expected times can
 * be written down exactly. Semaphores come in two kinds: lock semaphores end with the object that
 * holds them, while user semaphores stay until they are released by name. Objects on two
 * connections, FDb and FOtra, compete for the same names, which are compared without regard to
 * case.
 */
#include <gtest/gtest.h>

#include <thread>

#include "SettingsDbSupport.h"
#include "common/FechaServidorBrl.h"
#include "common/SemaforoBrl.h"

using namespace brl;
using namespace brl::settingstest;

namespace {

// Gives the tests one clock object bound to the main connection; the tests set the fixed server
// date themselves.
class FechaServidor : public EmpresaSuite {
protected:
    // An override replaces the base version, so the base setup has to be called here, before
    // anything uses FDb.
    void SetUp() override {
        EmpresaSuite::SetUp();
        FFecha.SetDatabase(&FDb);
    }
    TbrlFechaServidor FFecha;
};

// Three competitors: FUno on one connection, FDos and FTres together on the other. The last two
// still block each other, so a lock belongs to the object and not to its connection.
class Semaforos : public EmpresaSuite {
protected:
    void SetUp() override {
        EmpresaSuite::SetUp();
        // Semaphores create their rows on first use, so the table is emptied to make row counts
        // start at zero.
        FOtra.ExecSQL("DELETE FROM SEMAFOROS");
        FUno.SetDatabase(&FDb);
        FDos.SetDatabase(&FOtra);
        FTres.SetDatabase(&FOtra);
    }
    TbrlSemaforo FUno, FDos, FTres;
};

}  // namespace

// Date, time and both together must come from the same server clock, and a later call must not
// return a remembered value.
TEST_F(FechaServidor, ReadsTheServersClock) {
    FijaFechaServidor(TDateTime::FromDateTime(2024, 3, 1, 10, 30, 15));
    EXPECT_EQ(FFecha.GetFecha(), TDateTime::FromDate(2024, 3, 1));
    EXPECT_EQ(FFecha.GetHora().TimeText(), "10:30:15");
    EXPECT_EQ(FFecha.GetFechaHora().DateTimeText(), "01/03/2024 10:30:15");
    // Each call reads again.
    FijaFechaServidor(TDateTime::FromDateTime(2025, 1, 2, 8, 0));
    EXPECT_EQ(FFecha.GetFechaHora().DateTimeText(), "02/01/2025 08:00:00");
    // Not fixed: the server's own clock, some date after the scripts were written.
    FOtra.ExecSQL("UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = NULL");
    EXPECT_GE(FFecha.GetFecha().Year(), 2024);
    TbrlFechaServidor sinBase;
    EXPECT_ANY_THROW(sinBase.GetFecha());
    // The failure leaves the object usable.
    sinBase.SetDatabase(&FDb);
    EXPECT_NO_THROW(sinBase.GetFecha());
}

// The shift is the hours of the wanted zone less those of the server zone. From -08:00 to -05:00
// it is +3, so 23:30 becomes 02:30 of the next day. An empty wanted zone means no shift, but an
// unknown one counts as 0: from -06:00 that adds 6 hours, and 10:30 becomes 16:30.
TEST_F(FechaServidor, ZoneShifts) {
    struct Caso {
        int hora, minuto;  // server time
        const char* zonaServidor;
        const char* zona;
        const char* horaLocal;
        int diaLocal;  // of March 2024
    } casos[] = {
        {10, 30, "-06:00", "-07:00", "09:30", 1},
        {10, 30, "-06:00", "-05:00", "11:30", 1},
        {10, 30, "-06:00", "-06:00", "10:30", 1},
        {10, 30, "-06:00", "", "10:30", 1},
        {23, 30, "-08:00", "-05:00", "02:30", 2},
        {0, 30, "-05:00", "-08:00", "21:30", 0},  // back to 29 February
        // Texts outside the table count 0 hours.
        {10, 30, "-06:00", "-05:30", "16:30", 1},
        {10, 30, "-06:00", "05:00", "16:30", 1},
        {10, 30, "-06:00", "-5:00", "16:30", 1},
        {10, 30, "-06:00 ", "-06:00", "04:30", 1},
    };
    for (const auto& c : casos) {
        FijaFechaServidor(TDateTime::FromDateTime(2024, 3, 1, c.hora, c.minuto));
        // Names the zone pair in any failure message, as the rows share the same checks.
        SCOPED_TRACE(std::string(c.zonaServidor) + " -> " + c.zona);
        // The empty TDateTime() leaves both date and time to the server.
        EXPECT_EQ(FFecha.GetHoraLocal(TDateTime(), c.zonaServidor, c.zona).TimeText(false), c.horaLocal);
        TDateTime fecha = FFecha.GetFechaLocal(TDateTime(), c.zonaServidor, c.zona);
        // Day 1 adds nothing, day 2 adds one and day 0 takes one away, which gives 29 February in
        // the leap year 2024.
        EXPECT_EQ(fecha, TDateTime::FromDate(2024, 3, 1).AddDays(c.diaLocal - 1));
        // The local date must come without a time part, even when the shift crosses midnight.
        EXPECT_EQ(fecha.TimePart().Serial(), 0.0);
    }
}

// The server stands at 10 June 23:30 and the base at 1 March 08:15, so each result shows which of
// the two supplied it.
TEST_F(FechaServidor, BaseDateAndEmptyServerZone) {
    FijaFechaServidor(TDateTime::FromDateTime(2024, 6, 10, 23, 30));
    TDateTime base = TDateTime::FromDateTime(2024, 3, 1, 8, 15);
    // No server zone: the base date and time as they are, no shift.
    EXPECT_EQ(FFecha.GetHoraLocal(base, "", "-05:00").TimeText(false), "08:15");
    EXPECT_EQ(FFecha.GetFechaLocal(base, "", "-05:00"), TDateTime::FromDate(2024, 3, 1));
    // A base without time or date takes the server's.
    EXPECT_EQ(FFecha.GetHoraLocal(TDateTime::FromDate(2024, 3, 1), "", "").TimeText(false), "23:30");
    EXPECT_EQ(FFecha.GetFechaLocal(TDateTime(), "", ""), TDateTime::FromDate(2024, 6, 10));
    // With a server zone the base gives the date and the server the time.
    EXPECT_EQ(FFecha.GetFechaLocal(base, "-08:00", "-05:00"), TDateTime::FromDate(2024, 3, 2));
    // The 08:15 of the base is not used: 1 March at the server's 23:30 plus 3 hours is 2 March
    // 02:30.
    EXPECT_EQ(FFecha.GetHoraLocal(base, "-08:00", "-05:00").TimeText(false), "02:30");
}

// The conversion works on the time it is given, so it needs no database. It subtracts the zone:
// 22:00 at -05:00 becomes 03:00 of the next day. An empty zone and "+01:00" leave the time as it
// is.
TEST_F(FechaServidor, UtcWithoutTheServer) {
    TbrlFechaServidor sinBase;
    TDateTime t = TDateTime::FromDateTime(2024, 3, 1, 22, 0);
    EXPECT_EQ(sinBase.GetFechaUTC("-05:00", t).DateTimeText(), "02/03/2024 03:00:00");
    EXPECT_EQ(sinBase.GetFechaUTC("-06:00", t).DateTimeText(), "02/03/2024 04:00:00");
    EXPECT_EQ(sinBase.GetFechaUTC("", t), t);
    EXPECT_EQ(sinBase.GetFechaUTC("+01:00", t), t);
}

// Four threads make 25 readings each on one object and one connection; all 100 must give the fixed
// time.
TEST_F(FechaServidor, ThreadsShareOneInstance) {
    FijaFechaServidor(TDateTime::FromDateTime(2024, 3, 1, 10, 30));
    std::atomic<int> malos{0};
    std::vector<std::thread> hilos;
    for (int i = 0; i < 4; ++i)
        hilos.emplace_back([&] {
            for (int j = 0; j < 25; ++j) {
                // An exception that leaves a thread function ends the whole program, so it is
                // caught and counted as a bad reading.
                try {
                    if (FFecha.GetFechaHora().DateTimeText() != "01/03/2024 10:30:00") ++malos;
                } catch (...) {
                    ++malos;
                }
            }
        });
    // The count is final once all threads have been joined.
    for (auto& h : hilos) h.join();
    EXPECT_EQ(malos.load(), 0);
}

// Taking several semaphores is all or nothing: NOMINA is free and EMPLEADOS busy, so the call must
// give NOMINA back before it fails.
TEST_F(Semaforos, BusySemaphoreFailsAfterTheWaitWithTheList) {
    ASSERT_TRUE(FDos.GetSemaforoNoWait("empleados"));
    try {
        FUno.GetSemaforos({"nomina", "Empleados"});
        ADD_FAILURE() << "the semaphore was taken";
    } catch (const std::runtime_error& e) {
        // The text names the busy semaphore and the whole request in upper case, whatever the
        // caller typed.
        EXPECT_STREQ(e.what(),
                     "No se pudo tomar el semáforo EMPLEADOS.\rEspere unos segundos y reintente la operación.\r\r"
                     "GetSemaforos: [NOMINA, EMPLEADOS], Semáforo ocupado: [EMPLEADOS]");
    }
    // NOMINA was released again, EMPLEADOS is still held by the other attachment.
    EXPECT_EQ(FUno.SemaforosTomados(), "");
    EXPECT_TRUE(FTres.GetSemaforoNoWait("NOMINA"));
    FTres.RelSemaforos();
    // FDos still holds the name, and FTres is refused although it uses the same connection.
    EXPECT_FALSE(FTres.GetSemaforoNoWait("EMPLEADOS"));
    FDos.RelSemaforos();
    EXPECT_TRUE(FTres.GetSemaforoNoWait("EMPLEADOS"));
}

// Lock semaphores from first use to release. An object holds the names of its latest request, so a
// new request gives up the earlier ones.
TEST_F(Semaforos, LockSemaphores) {
    // A name without row gets one and is taken.
    EXPECT_EQ(FOtra.ExecSQL("SELECT COUNT(*) FROM SEMAFOROS").ToInt32(), 0);
    ASSERT_TRUE(FUno.GetSemaforoNoWait("Proceso A"));
    // Seen from the other connection, so the new row is committed even while the semaphore is
    // held.
    EXPECT_EQ(FOtra.ExecSQL("SELECT COUNT(*) FROM SEMAFOROS WHERE CLAVE_SEMAF = 'PROCESO A'").ToInt32(), 1);
    EXPECT_FALSE(FDos.GetSemaforoNoWait("proceso a"));
    // Taking a second name releases the first.
    ASSERT_TRUE(FUno.GetSemaforoNoWait("Proceso B"));
    EXPECT_TRUE(FDos.GetSemaforoNoWait("PROCESO A"));
    EXPECT_FALSE(FTres.GetSemaforoNoWait("PROCESO B"));
    FUno.RelSemaforos();
    EXPECT_TRUE(FTres.GetSemaforoNoWait("PROCESO B"));
    FTres.RelSemaforos();
    FDos.RelSemaforos();

    // Both names free: both held until released.
    FUno.GetSemaforos({"x1", "x2"});
    EXPECT_EQ(FUno.SemaforosTomados(), "X1, X2");
    EXPECT_FALSE(FDos.GetSemaforoNoWait("X1"));
    EXPECT_FALSE(FDos.GetSemaforoNoWait("X2"));
    // An object semaphore is an ordinary name built from the type and the number, "@DOCTO-15".
    // Taking it releases X1 and X2.
    FUno.GetSemaforoObjeto("DOCTO", 15);
    EXPECT_EQ(FUno.SemaforosTomados(), "@DOCTO-15");
    EXPECT_FALSE(FDos.GetSemaforoNoWait("@docto-15"));
    EXPECT_TRUE(FDos.GetSemaforoNoWait("X1"));
    FDos.RelSemaforos();
    {
        // Left without RelSemaforos on purpose: destroying the object at the end of the block must
        // free the name.
        TbrlSemaforo temporal;
        temporal.SetDatabase(&FDb);
        ASSERT_TRUE(temporal.GetSemaforoNoWait("temporal"));
        EXPECT_FALSE(FDos.GetSemaforoNoWait("temporal"));
    }
    EXPECT_TRUE(FDos.GetSemaforoNoWait("temporal"));
}

// The result is 1 when the semaphore is newly taken, 2 when the same user already has it, and 0
// when another user does, whose name then comes back in err.
TEST_F(Semaforos, UserSemaphores) {
    // Starts with text to show that a successful call clears it.
    std::string err = "x";
    EXPECT_EQ(FUno.GetSemaforoUsrNoWait("Nomina 5", "juan", err), 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(FUno.GetSemaforoUsrNoWait("NOMINA 5", "Juan", err), 2);
    EXPECT_EQ(FDos.GetSemaforoUsrNoWait("nomina 5", "pedro", err), 0);
    EXPECT_EQ(err, "JUAN");
    EXPECT_TRUE(FDos.SemaforoUsrTomado("Nomina 5"));
    EXPECT_FALSE(FDos.SemaforoUsrTomado("Nomina 6"));
    // It outlives the object that took it.
    {
        TbrlSemaforo otro;
        otro.SetDatabase(&FDb);
        EXPECT_EQ(otro.GetSemaforoUsrNoWait("Larga", "ana", err), 1);
    }
    EXPECT_TRUE(FDos.SemaforoUsrTomado("LARGA"));
    // The release takes no user name, and here FDos frees what FUno took for another user.
    FDos.RelSemaforoUsr("nomina 5");
    EXPECT_FALSE(FUno.SemaforoUsrTomado("NOMINA 5"));
    EXPECT_EQ(FDos.GetSemaforoUsrNoWait("nomina 5", "pedro", err), 1);
    EXPECT_NO_THROW(FDos.RelSemaforoUsr("no existe"));
    TbrlSemaforo sinBase;
    // Releasing without a database is quiet as well, so it can be called during a cleanup.
    EXPECT_NO_THROW(sinBase.RelSemaforoUsr("x"));
}
