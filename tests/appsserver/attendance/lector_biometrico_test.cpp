// The ZKTeco adapter over the network reader control and the reader simulator:
// connection per operation, users and cards, enrol numbers of new users, the wait for
// an identification, and the failure texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "appsserver/attendance/LectorBiometricoBrl.h"
#include "platform/biometric/ReaderSimulator.h"

using namespace brl;
using brl::biometric::ReaderSimulator;
using brl::biometric::SimulatedUser;
using namespace std::chrono_literals;

namespace {

class LectorBiometrico : public ::testing::Test {
protected:
    void SetUp() override {
        config.SetServidor("127.0.0.1");
        config.SetPuerto(sim.Port());
        config.SetIntervaloEspera(20ms);
        config.SetMaxEsperas(5);
        lector.SetConfigLectorBiometrico(&config);
    }
    int Cuenta(const std::string& comando) {
        auto c = sim.Commands();
        return static_cast<int>(std::count_if(c.begin(), c.end(), [&](const std::string& l) {
            return l == comando || l.rfind(comando + " ", 0) == 0;
        }));
    }
    std::string Error(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    ReaderSimulator sim;
    TConfigLectorBiometrico config;
    TbrlLectorBiometricoZkteco lector;
};

}  // namespace

TEST(ConfigLectorBiometrico, SoloLaDireccionUsaElPuerto4370) {
    TConfigLectorBiometrico c;
    c.SetServidor("10.0.0.5");
    EXPECT_EQ(c.Puerto(), 4370);
    EXPECT_EQ(c.IntervaloEspera(), 1000ms);
    EXPECT_EQ(c.MaxEsperas(), 60);
}

TEST(ConfigLectorBiometrico, SinConfiguracionOInalcanzable) {
    TbrlLectorBiometricoZkteco l;
    try {
        l.Conectar();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Configuración del lector biométrico no asignada.");
    }
    TConfigLectorBiometrico c;
    c.SetServidor("127.0.0.1");
    c.SetPuerto(1);
    l.SetConfigLectorBiometrico(&c);
    try {
        l.PruebaConexion();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No fue posible establecer comunicación con el lector biométrico.");
    }
}

TEST_F(LectorBiometrico, ConexionPorOperacionOEntreConectarYDesconectar) {
    sim.AddUser({"1", "Uno", "", "1001", 0, true});
    EXPECT_TRUE(lector.PruebaConexion());
    EXPECT_TRUE(sim.WaitForNoConnections(2s));
    EXPECT_FALSE(lector.Conectado());

    sim.ClearCommands();
    lector.Conectar();
    lector.Conectar();  // already open: nothing
    auto u = lector.ConsultaUsuario(1);
    auto todos = lector.ConsultaUsuarios();
    EXPECT_TRUE(lector.Conectado());
    EXPECT_EQ(sim.OpenConnections(), 1);
    EXPECT_EQ(Cuenta("HELLO"), 1);
    EXPECT_EQ(Cuenta("BYE"), 0);
    // The reader is kept from its own keypad from the first read until the connection
    // closes, and one read of its table serves both operations.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"HELLO", "OPTION SDKBuild=1", "ENABLE 0", "ALLUSERS"}));
    lector.Desconectar();
    EXPECT_TRUE(sim.WaitForNoConnections(2s));
    auto log = sim.Commands();
    EXPECT_EQ(std::vector<std::string>(log.begin() + 4, log.end()), (std::vector<std::string>{"ENABLE 1", "BYE"}));

    // Deleting closes even a connection the caller opened.
    lector.Conectar();
    lector.EliminarUsuario(*u);
    EXPECT_FALSE(lector.Conectado());
    EXPECT_TRUE(sim.WaitForNoConnections(2s));
    EXPECT_FALSE(sim.User("1"));
}

TEST_F(LectorBiometrico, UsuariosConYSinTarjeta) {
    sim.AddUser({"4", "Cuatro", "p4", "", 0, false});
    sim.AddUser({"2", "Dos", "p2", "1001", 0, true});
    sim.AddUser({"9", "Nueve", "p9", "1001", 0, true});
    auto todos = lector.ConsultaUsuarios();
    ASSERT_EQ(todos.size(), 3u);
    EXPECT_EQ(todos[0]->UsuarioId(), 4);
    EXPECT_EQ(todos[0]->Numero(), "");  // no card
    EXPECT_FALSE(todos[0]->Habilitado());
    EXPECT_EQ(todos[1]->Contrasena(), "p2");
    // Two users with one card: the later one in the reader's order.
    auto u = lector.ConsultaUsuarioNum("1001");
    EXPECT_EQ(u->UsuarioId(), 9);
    EXPECT_EQ(u->Nombre(), "Nueve");
    EXPECT_EQ(lector.ConsultaUsuarioNum("")->UsuarioId(), 4);  // the user without card
    EXPECT_EQ(Error([&] { lector.ConsultaUsuarioNum("777"); }), "No fue posible consultar la información del usuario.");
    EXPECT_EQ(Error([&] { lector.ConsultaUsuario(5); }), "No fue posible consultar la información del usuario.");
    EXPECT_TRUE(sim.WaitForNoConnections(2s));

    // An enrol number that is no decimal integer fails the listing.
    sim.AddUser({"A7", "Letra", "", "55", 0, true});
    EXPECT_THROW(lector.ConsultaUsuarios(), std::invalid_argument);
    EXPECT_THROW(lector.ConsultaUsuarioNum("1001"), std::invalid_argument);
    EXPECT_TRUE(sim.WaitForNoConnections(2s));
}

TEST_F(LectorBiometrico, NuevoUsuarioNuncaSobrescribeAOtro) {
    for (int i = 1; i <= 7; ++i) sim.AddUser({std::to_string(i), "U" + std::to_string(i), "", "", 0, true});
    TbrlUsuarioLectorBiometrico nuevo(123, "Juana", "1001", "1234", true);
    EXPECT_TRUE(lector.RegistrarUsuario(nuevo));
    EXPECT_EQ(nuevo.UsuarioId(), 123);  // not changed
    ASSERT_TRUE(sim.User("8"));
    EXPECT_EQ(sim.User("8")->Card, "1001");
    EXPECT_EQ(sim.User("8")->Password, "1234");
    EXPECT_EQ(sim.User("8")->Name, "Juana");

    // After deletions count + 1 may be taken: the first free number is used.
    ReaderSimulator otro;
    otro.AddUser({"1", "A", "", "", 0, true});
    otro.AddUser({"3", "C", "", "", 0, true});
    config.SetPuerto(otro.Port());
    TbrlUsuarioLectorBiometrico b(0, "B", "2002", "", true);
    lector.RegistrarUsuario(b);
    ASSERT_TRUE(otro.User("2"));
    EXPECT_EQ(otro.User("2")->Card, "2002");
    EXPECT_EQ(otro.User("3")->Name, "C");
    // Without a user count the lowest free number serves too.
    otro.FailCommand("STATUS");
    TbrlUsuarioLectorBiometrico d(0, "D", "2004", "", true);
    lector.RegistrarUsuario(d);
    ASSERT_TRUE(otro.User("4"));
    EXPECT_EQ(otro.User("4")->Name, "D");
    // A user table that cannot be read writes nothing.
    otro.FailCommand("ALLUSERS");
    TbrlUsuarioLectorBiometrico e(0, "E", "2005", "", true);
    EXPECT_EQ(Error([&] { lector.RegistrarUsuario(e); }), "No fue posible registrar el usuario.");
    EXPECT_EQ(otro.Users().size(), 4u);
}

TEST_F(LectorBiometrico, ModificarUsuarioLoVuelveOrdinario) {
    sim.AddUser({"5", "Jefe", "old", "1000", 14, false});
    auto u = lector.ConsultaUsuarioNum("1000");
    u->SetNombre("Pedro");
    u->SetContrasena("nueva");
    u->SetHabilitado(true);
    EXPECT_TRUE(lector.ModificarUsuario(*u));
    auto s = sim.User("5");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Privilege, 0);
    EXPECT_EQ(s->Name, "Pedro");
    EXPECT_EQ(s->Password, "nueva");
    EXPECT_TRUE(s->Enabled);
    EXPECT_EQ(s->Card, "1000");
    EXPECT_EQ(sim.Users().size(), 1u);
}

TEST_F(LectorBiometrico, FallasDeEscrituraDevuelvenElLectorYCierran) {
    sim.AddUser({"5", "X", "", "1", 0, true});
    auto u = lector.ConsultaUsuario(5);
    u->SetNombre("Y");  // a user as the reader holds it would not be sent
    sim.ClearCommands();
    sim.FailCommand("SETUSER");
    EXPECT_EQ(Error([&] { lector.ModificarUsuario(*u); }), "No fue posible modificar el usuario.");
    EXPECT_EQ(Error([&] { lector.RegistrarUsuario(*u); }), "No fue posible registrar el usuario.");
    sim.FailCommand("DELETE");
    EXPECT_EQ(Error([&] { lector.EliminarUsuario(*u); }), "No fue posible eliminar el usuario.");
    EXPECT_TRUE(sim.WaitForNoConnections(2s));
    // Each failed operation gave the reader back before closing.
    EXPECT_EQ(Cuenta("ENABLE 0"), 3);
    EXPECT_EQ(Cuenta("ENABLE 1"), 3);
    std::string ultimo;
    for (const auto& l : sim.Commands()) {
        if (l.rfind("ENABLE", 0) == 0) ultimo = l;
        if (l == "BYE") { EXPECT_EQ(ultimo, "ENABLE 1"); }
    }
    sim.FailCommand("REGEVENT");
    EXPECT_EQ(Error([&] { lector.AutenticaUsuario(); }), "No fue posible autentificar el usuario.");
    EXPECT_TRUE(sim.WaitForNoConnections(2s));
}

TEST_F(LectorBiometrico, AutenticaAlUsuarioQueSeIdentifica) {
    sim.AddUser({"12", "Juana", "1234", "1001", 0, true});
    sim.IdentifyOnRegEvent("12");
    auto u = lector.AutenticaUsuario();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->UsuarioId(), 12);
    EXPECT_EQ(u->Numero(), "1001");
    EXPECT_TRUE(sim.WaitForNoConnections(2s));

    // An event whose verification failed identifies nobody; the wait goes on.
    config.SetIntervaloEspera(100ms);
    config.SetMaxEsperas(50);
    sim.IdentifyOnRegEvent("12", true);
    std::thread despues([&] {
        if (sim.WaitForRegEvents(2, 5s)) {
            std::this_thread::sleep_for(150ms);
            sim.Identify("12");
        }
    });
    auto v = lector.AutenticaUsuario();
    despues.join();
    EXPECT_EQ(v->UsuarioId(), 12);
}

TEST_F(LectorBiometrico, SinIdentificacionFallaAlTerminarLasEsperas) {
    sim.AddUser({"12", "Juana", "1234", "1001", 0, true});
    sim.IdentifyOnRegEvent("12", true);
    EXPECT_EQ(Error([&] { lector.AutenticaUsuario(); }), "No fue posible consultar la información del usuario.");
    EXPECT_EQ(Cuenta("REGEVENT"), 1);
    EXPECT_TRUE(sim.WaitForNoConnections(2s));
}
