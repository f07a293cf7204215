// The ZKTeco adapter over the network reader control and the reader simulator:
// connection per operation, users and cards, enrol numbers of new users, the wait for
// an identification and who receives it, the failure texts; and which devices may use
// a reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "appsserver/attendance/DispositivosControlAsistenciaBrl.h"
#include "appsserver/attendance/IdentificacionesLectorBrl.h"
#include "appsserver/attendance/LectorBiometricoBrl.h"
#include "appsserver/attendance/SeriesLectoresBrl.h"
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
    // The wait ends on the identification; the bound (60 s) only keeps a slow machine from failing it.
    config.SetIntervaloEspera(100ms);
    config.SetMaxEsperas(600);
    sim.IdentifyOnRegEvent("12", true);
    std::thread despues([&] {
        if (sim.WaitForRegEvents(2, 30s)) {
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

// ---- who may use a reader, and who receives an identification ----

TEST(AccesoLector, SoloUnDispositivoAutorizadoDeLaEmpresaUsaElLector) {
    using A = TAccesoLector;
    const struct {
        std::string imei;
        bool permite;
        std::optional<std::string> estatus;
        A acceso;
        const char* mensaje;  // the start of the refusal; nullptr allowed
    } casos[] = {
        {"", false, std::nullopt, A::SinImei, "Indica el IMEI del dispositivo"},
        {"", true, std::nullopt, A::SinDispositivo, nullptr},
        {"990000862471854", false, std::nullopt, A::NoRegistrado, "El dispositivo no est\xC3\xA1 registrado en la empresa"},
        {"990000862471854", true, std::nullopt, A::NoRegistrado, "El dispositivo no est\xC3\xA1 registrado en la empresa"},
        {"990000862471854", false, "P", A::Pendiente, "El dispositivo est\xC3\xA1 pendiente de autorizaci\xC3\xB3n"},
        {"990000862471854", true, "P", A::Pendiente, "El dispositivo est\xC3\xA1 pendiente de autorizaci\xC3\xB3n"},
        {"990000862471854", false, "N", A::Rechazado, "El dispositivo no est\xC3\xA1 autorizado"},
        {"990000862471854", false, "a", A::Rechazado, "El dispositivo no est\xC3\xA1 autorizado"},
        {"990000862471854", false, "", A::Rechazado, "El dispositivo no est\xC3\xA1 autorizado"},
        {"990000862471854", false, "A", A::Autorizado, nullptr},
        {"990000862471854", true, "A", A::Autorizado, nullptr},
    };
    for (const auto& c : casos) {
        const A a = AccesoLector(c.imei, c.permite, c.estatus);
        EXPECT_EQ(a, c.acceso) << c.imei << " " << c.permite << " " << c.estatus.value_or("<ninguno>");
        const char* m = MensajeAccesoLector(a);
        if (!c.mensaje) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(std::string(m).rfind(c.mensaje, 0), 0u) << m;
    }
}

// The waits of a reader and what their connections report, step by step: who holds a
// number at the end. An identification is told by its content; the same content
// reported again by one wait is the next identification of that content.
TEST(IdentificacionesLector, CadaIdentificacionVaSoloALaEsperaMasAntigua) {
    struct Paso {
        char accion;  // 'E' enters (at the reader named by texto), 'R' reports texto, 'S' leaves,
                      // 'D' gives back what it was handed
        int espera;
        std::string texto;
        int numero = 0;
    };
    const struct {
        const char* caso;
        std::vector<Paso> pasos;
        std::vector<std::optional<int>> numeros;  // of each wait, in order of entry
    } casos[] = {
        {"one identification, every connection reports it",
         {{'E', 0, "L"}, {'E', 1, "L"}, {'E', 2, "L"}, {'R', 2, "x", 7}, {'R', 0, "x", 7}, {'R', 1, "x", 7}},
         {7, std::nullopt, std::nullopt}},
        {"two identifications of one content",
         {{'E', 0, "L"}, {'E', 1, "L"}, {'E', 2, "L"}, {'R', 0, "x", 7}, {'R', 1, "x", 7}, {'R', 0, "x", 7},
          {'R', 1, "x", 7}, {'R', 2, "x", 7}, {'R', 2, "x", 7}},
         {7, 7, std::nullopt}},
        {"two employees",
         {{'E', 0, "L"}, {'E', 1, "L"}, {'R', 1, "x", 7}, {'R', 1, "y", 8}, {'R', 0, "x", 7}, {'R', 0, "y", 8}},
         {7, 8}},
        {"the longest waiting left before",
         {{'E', 0, "L"}, {'E', 1, "L"}, {'S', 0, ""}, {'R', 1, "x", 7}},
         {std::nullopt, 7}},
        {"a wait that came after an identification has the next one",
         {{'E', 0, "L"}, {'R', 0, "x", 7}, {'E', 1, "L"}, {'R', 1, "x", 7}, {'R', 0, "x", 7}},
         {7, 7}},
        {"a wait that has left reports nothing",
         {{'E', 0, "L"}, {'E', 1, "L"}, {'S', 1, ""}, {'R', 1, "x", 7}},
         {std::nullopt, std::nullopt}},
        {"nobody waiting: the identification goes to nobody",
         {{'E', 0, "L"}, {'R', 0, "x", 7}, {'R', 0, "y", 8}, {'E', 1, "L"}, {'R', 1, "z", 9}},
         {7, 9}},
        {"another reader's waits",
         {{'E', 0, "L"}, {'E', 1, "M"}, {'R', 1, "x", 7}},
         {std::nullopt, 7}},
        {"a wait that gives back keeps its place, and the identification goes to nobody else",
         {{'E', 0, "L"}, {'E', 1, "L"}, {'R', 0, "x", 7}, {'D', 0, ""}, {'R', 1, "x", 7}, {'R', 1, "y", 8}},
         {8, std::nullopt}},
        {"what came while the only wait held one goes to it when it gives that back",
         {{'E', 0, "L"}, {'R', 0, "x", 7}, {'R', 0, "y", 8}, {'D', 0, ""}},
         {8}},
        {"and to nobody once no wait holds one",
         {{'E', 0, "L"}, {'R', 0, "x", 7}, {'R', 0, "y", 8}, {'S', 0, ""}, {'E', 1, "L"}, {'R', 1, "z", 9},
          {'D', 1, ""}},
         {std::nullopt, std::nullopt}},
    };
    for (const auto& c : casos) {
        TbrlIdentificacionesLector identificaciones;
        std::vector<TbrlIdentificacionesLector::TTurno> turnos(c.numeros.size());
        for (const Paso& p : c.pasos) {
            if (p.accion == 'E') turnos[p.espera] = identificaciones.Entra(p.texto);
            if (p.accion == 'R') turnos[p.espera].Recibe(p.texto, p.numero);
            if (p.accion == 'S') turnos[p.espera].Sale();
            if (p.accion == 'D') turnos[p.espera].Devuelve();
        }
        for (std::size_t i = 0; i < turnos.size(); ++i) {
            EXPECT_EQ(turnos[i].Numero(), c.numeros[i]) << c.caso << ", " << i;
            EXPECT_EQ(turnos[i].Contenido().has_value(), c.numeros[i].has_value()) << c.caso << ", " << i;
        }
    }
}

TEST_F(LectorBiometrico, UnaIdentificacionLlegaSoloALaEsperaMasAntigua) {
    sim.AddUser({"12", "Juana", "1234", "1001", 0, true});
    sim.AddUser({"13", "Pedro", "", "1000", 0, true});
    // The waits that are identified end on it (their bound, 60 s, only keeps a slow machine from
    // failing them); the last one ends at its own bound.
    config.SetIntervaloEspera(100ms);
    config.SetMaxEsperas(600);
    TConfigLectorBiometrico breve = config;
    breve.SetMaxEsperas(20);
    // Three waits at the reader, one after the other; Juana identifies twice, Pedro once.
    constexpr int kEsperas = 3;
    std::vector<std::unique_ptr<TbrlLectorBiometricoZkteco>> lectores;
    std::vector<std::string> quien(kEsperas + 1);
    std::vector<std::thread> hilos;
    for (int i = 0; i <= kEsperas; ++i) {
        lectores.push_back(std::make_unique<TbrlLectorBiometricoZkteco>());
        lectores.back()->SetConfigLectorBiometrico(i < kEsperas ? &config : &breve);
    }
    // Who the i-th wait received, or why it ended without anyone.
    auto espera = [&](int i) {
        return std::thread([&, i] {
            try {
                quien[i] = lectores[i]->AutenticaUsuario()->Nombre();
            } catch (const std::exception& e) {
                quien[i] = e.what();
            }
        });
    };
    for (int i = 0; i < kEsperas; ++i) {
        hilos.push_back(espera(i));
        EXPECT_TRUE(sim.WaitForRegEvents(i + 1, 30s));
    }
    EXPECT_TRUE(sim.Identify("12"));
    EXPECT_TRUE(sim.Identify("13"));
    hilos[0].join();
    hilos[1].join();
    EXPECT_EQ(quien[0], "Juana");
    EXPECT_EQ(quien[1], "Pedro");
    // The third goes on waiting: a fourth comes after it, then Juana identifies again.
    hilos.push_back(espera(kEsperas));
    EXPECT_TRUE(sim.WaitForRegEvents(kEsperas + 1, 30s));
    EXPECT_TRUE(sim.Identify("12"));
    hilos[2].join();
    EXPECT_EQ(quien[2], "Juana");
    // The last one is told nothing and ends at its own time.
    hilos[3].join();
    EXPECT_EQ(quien[3], "No fue posible consultar la información del usuario.");
    EXPECT_TRUE(sim.WaitForNoConnections(2s));
}

TEST_F(LectorBiometrico, UnaIdentificacionQueTomoOtroRegistroNoTerminaLaEspera) {
    sim.AddUser({"12", "Juana", "1234", "1001", 0, true});
    sim.AddUser({"13", "Pedro", "", "1000", 0, true});
    // The waits end on the identifications; the bound (60 s) only keeps a slow machine from failing them.
    config.SetIntervaloEspera(100ms);
    config.SetMaxEsperas(600);
    // Juana's identification was taken elsewhere: the wait takes the next one, Pedro's.
    std::vector<std::pair<std::string, int>> pedidas;
    lector.SetTomaIdentificacion([&](const std::string& aLector, const std::string&, int aNumero) {
        pedidas.emplace_back(aLector, aNumero);
        return aNumero != 12;
    });
    std::string quien, fallo;
    std::thread hilo([&] { fallo = Error([&] { quien = lector.AutenticaUsuario()->Nombre(); }); });
    EXPECT_TRUE(sim.WaitForRegEvents(1, 30s));
    EXPECT_TRUE(sim.Identify("12"));
    EXPECT_TRUE(sim.Identify("13"));
    hilo.join();
    EXPECT_EQ(fallo, "");
    EXPECT_EQ(quien, "Pedro");
    // The claims name the reader by the serial number it reports.
    const std::string serie = "SN " + sim.SerialNumber();
    EXPECT_EQ(pedidas, (std::vector<std::pair<std::string, int>>{{serie, 12}, {serie, 13}}));
    // A claim that fails ends the wait with its failure, the reader given back.
    lector.SetTomaIdentificacion([](const std::string&, const std::string&, int) -> bool {
        throw std::runtime_error("sin base");
    });
    std::string error;
    std::thread otro([&] { error = Error([&] { lector.AutenticaUsuario(); }); });
    EXPECT_TRUE(sim.WaitForRegEvents(2, 30s));
    EXPECT_TRUE(sim.Identify("12"));
    otro.join();
    EXPECT_EQ(error, "sin base");
    EXPECT_TRUE(sim.WaitForNoConnections(2s));
}

// The reader's name in the claims: the serial number it reports, whatever address the
// settings give; a reader that reports none (or an unusable one) by its address and port.
TEST_F(LectorBiometrico, LasTomasNombranAlLectorPorSuNumeroDeSerie) {
    sim.AddUser({"12", "Juana", "1234", "1001", 0, true});
    config.SetIntervaloEspera(100ms);
    config.SetMaxEsperas(600);
    const std::string direccion = "127.0.0.1:" + std::to_string(config.Puerto());
    const struct {
        const char* caso;
        std::string serie;  // empty: the reader refuses the option
        std::string nombre;
    } casos[] = {
        {"a serial number", "OIN7030056051", "SN OIN7030056051"},
        {"no serial number", "", direccion},
        {"a serial number with a blank", "OIN 7030", direccion},
        {"a serial number of \"0\" (a factory one, maybe)", "0", "SN 0"},
    };
    int registros = 0;
    for (const auto& c : casos) {
        sim.ClearFailures();
        if (c.serie.empty())
            sim.FailCommand("GETOPTION");
        else
            sim.SetSerialNumber(c.serie);
        std::string pedido;
        lector.SetTomaIdentificacion([&](const std::string& aLector, const std::string&, int) {
            pedido = aLector;
            return true;
        });
        std::string fallo;
        std::thread hilo([&] { fallo = Error([&] { lector.AutenticaUsuario(); }); });
        EXPECT_TRUE(sim.WaitForRegEvents(++registros, 30s)) << c.caso;
        EXPECT_TRUE(sim.Identify("12")) << c.caso;
        hilo.join();
        EXPECT_EQ(fallo, "") << c.caso;
        EXPECT_EQ(pedido, c.nombre) << c.caso;
    }
    sim.ClearFailures();
}

// Two readers of the settings that report one serial number (a cloned or factory one),
// at two addresses, with enrol number 2 a different person on each: a wait at each, the
// one at the second reader first, then 2 identifies at the first. Only the first
// reader's wait receives it; the other waits on until somebody identifies at its own
// reader. The serial still names both in the claims.
TEST_F(LectorBiometrico, DosLectoresConUnNumeroDeSerieNoSeCruzanSusIdentificaciones) {
    ReaderSimulator sucursal(sim.Port(), 0, {"127.0.0.2"});
    sucursal.SetSerialNumber(sim.SerialNumber());
    sim.AddUser({"2", "Pedro", "", "1000", 0, true});
    sucursal.AddUser({"2", "Juana", "1234", "1001", 0, true});
    // The waits end on identifications; the bound (60 s) only keeps a slow machine from failing them.
    config.SetNombre("Demo");
    config.SetIntervaloEspera(100ms);
    config.SetMaxEsperas(600);
    TConfigLectorBiometrico otra = config;
    otra.SetNombre("Sucursal");
    otra.SetServidor("127.0.0.2");
    TbrlLectorBiometricoZkteco enSucursal;
    enSucursal.SetConfigLectorBiometrico(&otra);
    std::vector<std::pair<std::string, int>> tomas[2];
    lector.SetTomaIdentificacion([&](const std::string& aLector, const std::string&, int aNumero) {
        tomas[0].emplace_back(aLector, aNumero);
        return true;
    });
    enSucursal.SetTomaIdentificacion([&](const std::string& aLector, const std::string&, int aNumero) {
        tomas[1].emplace_back(aLector, aNumero);
        return true;
    });
    std::string quien[2];
    bool termino[2] = {false, false};
    std::mutex m;
    std::condition_variable cv;
    auto espera = [&](TbrlLectorBiometricoZkteco& l, int i) {
        return std::thread([&, i] {
            std::string nombre;
            const std::string fallo = Error([&] { nombre = l.AutenticaUsuario()->Nombre(); });
            std::lock_guard lock(m);
            quien[i] = fallo.empty() ? nombre : fallo;
            termino[i] = true;
            cv.notify_all();
        });
    };
    std::thread deSucursal = espera(enSucursal, 1);
    EXPECT_TRUE(sucursal.WaitForRegEvents(1, 30s));
    std::thread deDemo = espera(lector, 0);
    EXPECT_TRUE(sim.WaitForRegEvents(1, 30s));
    EXPECT_TRUE(sim.Identify("2"));
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return termino[0] || termino[1]; }));
        EXPECT_TRUE(termino[0]);
        EXPECT_FALSE(termino[1]);
    }
    // Somebody the readers do not know ends whatever still waits.
    EXPECT_TRUE(sucursal.Identify("424242"));
    sim.Identify("424242");
    deDemo.join();
    deSucursal.join();
    EXPECT_EQ(quien[0], "Pedro");
    const std::string serie = "SN " + sim.SerialNumber();
    EXPECT_EQ(tomas[0], (std::vector<std::pair<std::string, int>>{{serie, 2}}));
    EXPECT_EQ(quien[1], "No fue posible consultar la información del usuario.");
    EXPECT_EQ(tomas[1], (std::vector<std::pair<std::string, int>>{{serie, 424242}}));
}

// The serial numbers the readers of the settings reported, report by report: who else
// reported the same one.
TEST(SeriesLectores, DosLectoresDeLaConfiguracionQueReportanUnaSerie) {
    using L = TbrlSeriesLectores::TLector;
    const L demo{"Demo", "10.0.0.5:4370"}, sucursal{"Sucursal", "10.0.1.5:4370"};
    const struct {
        const char* caso;
        std::vector<std::pair<L, std::string>> antes;
        std::pair<L, std::string> reporte;
        std::vector<L> otros;
    } casos[] = {
        {"another address, the same serial", {{demo, "A1"}}, {sucursal, "A1"}, {demo}},
        {"another serial", {{demo, "A1"}}, {sucursal, "B2"}, {}},
        {"two entries of one address are one reader", {{{"Entrada", demo.Direccion}, "A1"}}, {demo, "A1"}, {}},
        {"a reader that reports another serial now", {{demo, "A1"}, {demo, "B2"}}, {sucursal, "A1"}, {}},
        {"an entry given another address", {{{"Sucursal", "10.0.2.5:4370"}, "A1"}}, {sucursal, "A1"}, {}},
        {"three readers", {{demo, "A1"}, {{"Bodega", "10.0.3.5:4370"}, "A1"}}, {sucursal, "A1"},
         {demo, {"Bodega", "10.0.3.5:4370"}}},
    };
    for (const auto& c : casos) {
        TbrlSeriesLectores series;
        for (const auto& [l, s] : c.antes) series.Reporta(l, s);
        EXPECT_EQ(series.Reporta(c.reporte.first, c.reporte.second), c.otros) << c.caso;
    }
}
