// Copy of the active employees with a shift to a simulated reader, the date of the
// last run in the company registry, and a run that fails half-way.
#include "AsistenciaDb.h"
#include "appsserver/attendance/SincEmpleadosLectorBiometrico.h"
#include "common/FechaServidorBrl.h"
#include "common/RegistryBrl.h"
#include "platform/biometric/ReaderSimulator.h"

using namespace brl;
using namespace brl::test;

namespace {

// Wires the synchroniser to a simulated reader over the loopback address, to the fixed server date
// and to the company registry. A test seeds the reader or the stored date, calls
// SincronizaEmpleados and then looks at the reader's users and commands, the stored date and the
// collected messages.
class Sincronizacion : public AsistenciaDb {
protected:
    void SetUp() override {
        AsistenciaDb::SetUp();
        // Fixes the server's clock, so that a run that succeeds must store exactly 05/03/2025
        // 10:15:00.
        Ejecuta("UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '2025-03-05 10:15:00'");
        tra.Commit();
        tra.StartTransaction();
        config.SetServidor("127.0.0.1");
        config.SetPuerto(sim.Port());
        adaptador = std::make_shared<TbrlLectorBiometricoZkteco>();
        // The adapter gets a pointer to config, so a test that changes the port afterwards changes
        // where the next run connects.
        adaptador->SetConfigLectorBiometrico(&config);
        fecha.SetDatabase(&bd);
        registry.SetDataBase(&bd);
        sinc.SetLectorEmpleados(Unido<TbrlLectorEmpleadoDB>());
        sinc.SetLectorBiometrico(adaptador);
        sinc.SetFechaServidor(&fecha);
        sinc.SetRegistry(&registry);
        sinc.SetBitacora([this](const std::string& m) { bitacora.push_back(m); });
    }
    void TearDown() override {
        // Removes the stored date and commits, so that the next test does not start as if a run
        // had already been made; it has to happen before the base class tears down.
        registry.OpenKey(TbrlSincEmpleadosLectorBiometrico::LlaveRegistro, true);
        registry.DeleteValue(TbrlSincEmpleadosLectorBiometrico::ValorFecha);
        registry.CommitTrn();
        AsistenciaDb::TearDown();
    }
    std::string Guardada() {
        // Opens the key on each call, so the result does not depend on which key was opened last.
        registry.OpenKey(TbrlSincEmpleadosLectorBiometrico::LlaveRegistro, true);
        return registry.ReadString(TbrlSincEmpleadosLectorBiometrico::ValorFecha);
    }
    void Guarda(const std::string& v) {
        registry.OpenKey(TbrlSincEmpleadosLectorBiometrico::LlaveRegistro, true);
        registry.WriteString(TbrlSincEmpleadosLectorBiometrico::ValorFecha, v, true);
    }

    // Members are destroyed in reverse order, so sinc goes before the registry, date, adapter and
    // config it was given.
    biometric::ReaderSimulator sim;
    TConfigLectorBiometrico config;
    std::shared_ptr<TbrlLectorBiometricoZkteco> adaptador;
    TbrlFechaServidor fecha;
    TbrlRegistry registry;
    TbrlSincEmpleadosLectorBiometrico sinc;
    std::vector<std::string> bitacora;
};

}  // namespace

TEST_F(Sincronizacion, CopiaLosEmpleadosActivosConTurno) {
    // The match is by card, not by name: user 1 keeps its number but gets the employee's name and
    // password, privilege 14 drops to 0 and the user is enabled.
    sim.AddUser({"1", "Administrador", "adm", "2001", 14, false});  // already holds 2001's card
    sim.AddUser({"2", "Inés vieja", "z", "2009", 0, true});         // inactive: left alone
    sinc.SincronizaEmpleados(true);
    auto usuarios = sim.Users();
    ASSERT_EQ(usuarios.size(), 8u);  // 2 before + 2002..2007
    EXPECT_EQ(usuarios[0].EnrollNumber, "1");
    EXPECT_EQ(usuarios[0].Name, "Ana Uno");
    EXPECT_EQ(usuarios[0].Password, "Clave.1");
    EXPECT_EQ(usuarios[0].Privilege, 0);
    EXPECT_TRUE(usuarios[0].Enabled);
    EXPECT_EQ(usuarios[1].Name, "Inés vieja");
    std::vector<std::string> tarjetas;
    for (std::size_t i = 2; i < usuarios.size(); ++i) {
        tarjetas.push_back(usuarios[i].Card);
        // New users continue the numbering after the highest one present: index 2 is user 3, with
        // card 2002.
        EXPECT_EQ(usuarios[i].EnrollNumber, std::to_string(i + 1));
    }
    EXPECT_EQ(tarjetas, (std::vector<std::string>{"2002", "2003", "2004", "2005", "2006", "2007"}));
    EXPECT_EQ(sim.User("4")->Password, "");  // 2003 has no attendance password
    EXPECT_EQ(sim.User("3")->Password, "Ñandú 2");
    EXPECT_EQ(Guardada(), "05/03/2025 10:15:00");
    EXPECT_TRUE(sim.WaitForNoConnections(std::chrono::seconds(2)));
    EXPECT_EQ(sim.ConnectionsAccepted(), 1);  // one connection for the whole run
    EXPECT_TRUE(bitacora.empty());

    // A second run updates, never duplicates.
    sinc.SincronizaEmpleados(true);
    EXPECT_EQ(sim.Users().size(), 8u);
}

TEST_F(Sincronizacion, UnaLecturaDeLaTablaYSoloLosUsuariosQueCambian) {
    // The reader's commands of each run: one read of its user table (never of its
    // fingerprint templates), one write per user that differs, one refresh at the end.
    sim.SetTemplates(2, 1024);
    sim.AddUser({"1", "Administrador", "adm", "2001", 14, false});
    // Counts the commands equal to the given text or followed by a space and arguments, so a
    // longer word with the same beginning is not counted.
    auto cuenta = [&](const std::string& comando) {
        int n = 0;
        for (const auto& l : sim.Commands()) n += l == comando || l.rfind(comando + " ", 0) == 0;
        return n;
    };
    struct Corrida {
        const char* que;
        std::function<void()> antes;
        int escrituras;
    };
    // The order matters: each run starts from the users left by the one before. The first writes 7
    // (one changed, six new), the second only user 4, the third none.
    const std::vector<Corrida> corridas = {
        {"first run: 2001 changes, six are new", [] {}, 7},
        {"one user changed at the reader", [&] { sim.AddUser({"4", "Cambiado", "", "2004", 0, true}); }, 1},
        {"nothing changed", [] {}, 0},
    };
    for (const auto& c : corridas) {
        c.antes();
        // Cleared after the preparation, so that the log holds this run's commands only.
        sim.ClearCommands();
        sinc.SincronizaEmpleados(true);
        // Waits for the connection to close before the log is read; otherwise the final BYE might
        // not be there yet.
        EXPECT_TRUE(sim.WaitForNoConnections(std::chrono::seconds(2))) << c.que;
        EXPECT_EQ(cuenta("ALLUSERS"), 1) << c.que;
        EXPECT_EQ(cuenta("ALLTEMPLATES"), 0) << c.que;
        EXPECT_EQ(cuenta("SETUSER"), c.escrituras) << c.que;
        EXPECT_EQ(cuenta("REFRESH"), c.escrituras > 0 ? 1 : 0) << c.que;
        EXPECT_EQ(cuenta("ENABLE 0"), 1) << c.que;
        auto log = sim.Commands();
        ASSERT_GE(log.size(), 2u) << c.que;
        EXPECT_EQ(log[log.size() - 2], "ENABLE 1") << c.que;
        EXPECT_EQ(log.back(), "BYE") << c.que;
        // With writes the log ends in REFRESH, ENABLE 1, BYE; without them there is no REFRESH to
        // look for.
        if (c.escrituras > 0) { EXPECT_EQ(log[log.size() - 3], "REFRESH") << c.que; }
    }
    EXPECT_EQ(sim.Users().size(), 7u);
    EXPECT_EQ(sim.User("1")->Name, "Ana Uno");
    EXPECT_EQ(sim.User("1")->Privilege, 0);
    EXPECT_NE(sim.User("4")->Name, "Cambiado");
}

TEST_F(Sincronizacion, UnaVezAlDiaSalvoQueSeFuerce) {
    Guarda("05/03/2025 06:00:00");
    sinc.SincronizaEmpleados(false);
    EXPECT_EQ(sim.ConnectionsAccepted(), 0);
    EXPECT_TRUE(sim.Users().empty());
    // A date without a time also counts as today's run.
    Guarda("05/03/2025");
    sinc.SincronizaEmpleados(false);
    EXPECT_EQ(sim.ConnectionsAccepted(), 0);
    // The comparison is by calendar day, not by 24 hours: 23:59:59 of the day before is little
    // more than ten hours old and still lets the run go ahead. Text that is not a date does not
    // block it either.
    for (const char* vencida : {"04/03/2025 23:59:59", "", "no es fecha"}) {
        Guarda(vencida);
        sinc.SincronizaEmpleados(false);
        EXPECT_EQ(Guardada(), "05/03/2025 10:15:00") << vencida;
    }
    EXPECT_EQ(sim.Users().size(), 7u);
}

TEST_F(Sincronizacion, UnaFallaAMitadDejaLoEscritoYNoGuardaLaFecha) {
    Guarda("01/03/2025 08:00:00");
    sim.FailCommand("SETUSER", -2, -1, 3);  // the fourth write fails
    try {
        sinc.SincronizaEmpleados(true);
        // Reached only if the run does not throw, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No fue posible registrar el usuario.");
    }
    // The three users written before the failure stay at the reader; nothing is undone.
    EXPECT_EQ(sim.Users().size(), 3u);
    EXPECT_EQ(Guardada(), "01/03/2025 08:00:00");
    EXPECT_TRUE(sim.WaitForNoConnections(std::chrono::seconds(2)));

    // An unreachable reader: nothing written, nothing recorded.
    config.SetPuerto(1);
    EXPECT_THROW(sinc.SincronizaEmpleados(true), std::runtime_error);
    EXPECT_EQ(Guardada(), "01/03/2025 08:00:00");
}

// A stop asked for between two employees: those before it are written whole, no other,
// the connection closes and the date stays; asked before the start, the reader is not
// even reached. `respuestas`: how many times the run is told to go on.
TEST_F(Sincronizacion, UnaDetencionTerminaEntreDosEmpleadosSinGuardarLaFecha) {
    Guarda("01/03/2025 08:00:00");
    // The first question comes before connecting and one more before each employee, so n answers
    // to go on leave n - 1 users: 3 gives 2. With 1 the reader is reached but nobody is written.
    const struct {
        int respuestas, usuarios, conexiones;
    } casos[] = {{0, 0, 0}, {1, 0, 1}, {3, 2, 1}, {6, 5, 1}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.respuestas);
        // A new reader for each case, so that users and connections are counted from zero.
        biometric::ReaderSimulator lector;
        config.SetPuerto(lector.Port());
        int preguntas = 0;
        // False for the first c.respuestas calls and true from then on. It refers to locals of
        // this pass, so each pass must set its own before running.
        sinc.SetInterrumpir([&] { return preguntas++ >= c.respuestas; });
        sinc.SincronizaEmpleados(true);
        EXPECT_EQ(static_cast<int>(lector.Users().size()), c.usuarios);
        EXPECT_EQ(lector.ConnectionsAccepted(), c.conexiones);
        EXPECT_TRUE(lector.WaitForNoConnections(std::chrono::seconds(2)));
        EXPECT_EQ(Guardada(), "01/03/2025 08:00:00");
    }
}

TEST_F(Sincronizacion, FechaQueNoSePuedeGuardarSeRegistraEnLaBitacora) {
    // A registry on a connection that cannot write its table.
    TbrlRegistry soloLectura;
    TbrlDADatabase otra;
    Abre(otra, dbs_->Company());
    soloLectura.SetDataBase(&otra);
    // Committed on its own, so that the trigger created in the next transaction can name the
    // exception.
    Ejecuta("CREATE EXCEPTION E_REGISTRY_PRUEBA 'sin escritura'");
    tra.Commit();
    tra.StartTransaction();
    // Refuses only the row of the synchronisation date; other registry values can still be
    // written.
    Ejecuta("CREATE TRIGGER REGISTRY_PRUEBA FOR REGISTRY BEFORE INSERT OR UPDATE AS BEGIN "
            "IF (NEW.NOMBRE = 'FechaUltimaSincronizacion') THEN EXCEPTION E_REGISTRY_PRUEBA; END");
    tra.Commit();
    tra.StartTransaction();
    sinc.SetRegistry(&soloLectura);
    // Failing to store the date does not fail the run: the seven users are written and the error
    // ends as one message in the log.
    EXPECT_NO_THROW(sinc.SincronizaEmpleados(true));
    EXPECT_EQ(sim.Users().size(), 7u);
    ASSERT_EQ(bitacora.size(), 1u);
    EXPECT_EQ(bitacora[0].rfind("No fue posible guardar la fecha de sincronización del lector biométrico: ", 0), 0u);
    // Detached because otra was declared later and is therefore destroyed first.
    soloLectura.SetDataBase(nullptr);
    // The trigger goes before the exception it depends on; left in place, it would refuse the date
    // in later runs on this database.
    Ejecuta("DROP TRIGGER REGISTRY_PRUEBA");
    Ejecuta("DROP EXCEPTION E_REGISTRY_PRUEBA");
    tra.Commit();
    tra.StartTransaction();
}
