// Employee authentication: the employee reader by key, the credentials of the
// attendance password and the identification at a (simulated) biometric reader.
#include <thread>

#include "AsistenciaDb.h"
#include "appsserver/attendance/AutentificadorEmpleadoBrl.h"
#include "platform/biometric/ReaderSimulator.h"
#include "platform/http/Json.h"

using namespace brl;
using namespace brl::test;
using namespace std::chrono_literals;

namespace {

// Checks how an employee is authenticated, either by number and password or by an identification
// at a simulated device. SetUp builds one employee reader after the base fixture is ready.
// Parametros writes the request text, and Credenciales feeds it to a fresh authenticator and folds
// the outcome into one string for the tests to compare. The factory test covers the choice of
// authenticator by letter. The last two tests wire authenticators by hand, because they vary the
// configuration or need the device.
class Autenticacion : public AsistenciaDb {
protected:
    void SetUp() override {
        AsistenciaDb::SetUp();
        empleados = Unido<TbrlLectorEmpleadoDB>();
    }
    // The request's JSON as the REST module writes it: query fields, then the Basic pair.
    static std::string Parametros(const std::vector<std::pair<std::string, std::string>>& campos) {
        http::TJsonObject o;
        // The fields come as a list of pairs, not a map, so their order is kept and a name may
        // appear twice; the duplicate-number case depends on both.
        for (const auto& [n, v] : campos) o.AddPair(n, v);
        return o.ToJSON();
    }
    // "" authenticated, "false" refused, else the error's text.
    std::string Credenciales(const std::string& parametros, int* id = nullptr) {
        // Each call configures a new authenticator, so nothing set in one case can carry over to
        // the next.
        auto a = TbrlFactoryAutentificadorEmpleado::CrearAutentificadorEmpleado("C");
        a->ConfiguraAutentificador({empleados});
        std::unique_ptr<TbrlEmpleado> e;
        try {
            if (!a->AutenticaUsuario(parametros, e)) {
                // A refusal by false must also leave the employee pointer null, or a caller could
                // take the employee for authenticated.
                EXPECT_EQ(e, nullptr);
                return "false";
            }
        } catch (const std::exception& ex) {
            return ex.what();
        }
        // Written on success alone: after a refusal the caller's variable keeps the value it had.
        if (id && e) *id = e->EmpleadoId();
        return "";
    }
    std::shared_ptr<TbrlLectorEmpleadoDB> empleados;
};

}  // namespace

TEST_F(Autenticacion, FabricaPorLetraExacta) {
    using F = TbrlFactoryAutentificadorEmpleado;
    // The cast gives null both for a null result and for a different class, so one check covers
    // existence and type.
    EXPECT_TRUE(std::dynamic_pointer_cast<TrblAutentificadorLectorBiometrico>(F::CrearAutentificadorEmpleado("B")));
    EXPECT_TRUE(std::dynamic_pointer_cast<TbrlAutentificadorEmpleadoCredenciales>(F::CrearAutentificadorEmpleado("C")));
    // An unknown letter gives a null pointer, not an exception. Case, padding and length all
    // count: "b", " C" and "BC" match nothing.
    for (const char* otro : {"b", "c", "", "BC", " C", "X"}) EXPECT_FALSE(F::CrearAutentificadorEmpleado(otro)) << otro;
}

TEST_F(Autenticacion, LectorDeEmpleadosPorClave) {
    auto e = empleados->GetEmpleado("2002");
    EXPECT_EQ(e->EmpleadoId(), 2002);
    EXPECT_EQ(e->Turno().TurnoId(), 2);
    EXPECT_EQ(e->ClaveAppAsistencia(), "Ñandú 2");
    // The key is matched as given: " 2002" finds nothing although 2002 exists, and the text with a
    // quote ends in the same message instead of an SQL error.
    for (const char* malo : {"9999", " 2002", "", "2002'--"}) {
        try {
            empleados->GetEmpleado(malo);
            ADD_FAILURE() << malo;
        } catch (const std::exception& ex) {
            EXPECT_STREQ(ex.what(), "El número de empleado indicado no existe.") << malo;
        }
    }
    auto todos = empleados->GetEmpleados({});
    ASSERT_EQ(todos.size(), 9u);
    // Strictly ascending numbers prove the order and rule out duplicates at once.
    for (std::size_t i = 1; i < todos.size(); ++i) EXPECT_LT(todos[i - 1]->Numero(), todos[i]->Numero());
    auto activos = empleados->GetEmpleados({"ESTATUS = 'A'", "TURNO_ID IS NOT NULL"});
    std::vector<int> ids;
    for (const auto& a : activos) ids.push_back(a->EmpleadoId());
    // Seven of the nine employees pass both conditions; 2009, for one, is inactive. The comparison
    // also fixes the order.
    EXPECT_EQ(ids, (std::vector<int>{2001, 2002, 2003, 2004, 2005, 2006, 2007}));
}

TEST_F(Autenticacion, ContrasenaDeAsistencia) {
    int id = 0;
    EXPECT_EQ(Credenciales(Parametros({{"Empresa", "X"}, {"NUM_EMPLEADO", "2001"}, {"CONTRASENA", "Clave.1"}}), &id), "");
    EXPECT_EQ(id, 2001);
    // The password must match exactly: a different case or a trailing space is enough for a
    // refusal, which comes back as false and not as an error.
    EXPECT_EQ(Credenciales(Parametros({{"NUM_EMPLEADO", "2001"}, {"CONTRASENA", "clave.1"}})), "false");
    EXPECT_EQ(Credenciales(Parametros({{"NUM_EMPLEADO", "2001"}, {"CONTRASENA", "Clave.1 "}})), "false");
    EXPECT_EQ(Credenciales(Parametros({{"NUM_EMPLEADO", "2003"}, {"CONTRASENA", "x"}})), "false");  // has none
    // A non-ASCII character travels as a \u escape and is compared as itself.
    std::string conEscape = Parametros({{"NUM_EMPLEADO", "2002"}, {"CONTRASENA", "Ñandú 2"}});
    // Makes sure that the escape really is in the request, so the next check exercises its
    // decoding.
    EXPECT_NE(conEscape.find("\\u00D1"), std::string::npos);
    EXPECT_EQ(Credenciales(conEscape), "");
    // A query field of the same name stands first and wins.
    EXPECT_EQ(Credenciales(Parametros({{"NUM_EMPLEADO", "2009"}, {"NUM_EMPLEADO", "2001"}, {"CONTRASENA", "Clave.1"}})),
              "El empleado indicado no está activo.");
    // The number is used as received; only the emptiness test trims.
    EXPECT_EQ(Credenciales(Parametros({{"NUM_EMPLEADO", " 2001"}, {"CONTRASENA", "Clave.1"}})),
              "El número de empleado indicado no existe.");
}

TEST_F(Autenticacion, ContrasenaRechazadaAntesDeLeerLaBase) {
    // Blank, empty, absent and non-text values share this one message.
    const std::string faltan = "El número de empleado o contraseña no han sido indicados.";
    EXPECT_EQ(Credenciales(Parametros({{"NUM_EMPLEADO", "2001"}, {"CONTRASENA", "   "}})), faltan);
    EXPECT_EQ(Credenciales(Parametros({{"NUM_EMPLEADO", ""}, {"CONTRASENA", "Clave.1"}})), faltan);
    EXPECT_EQ(Credenciales(Parametros({{"CONTRASENA", "Clave.1"}})), faltan);
    EXPECT_EQ(Credenciales("{\"NUM_EMPLEADO\":2001,\"CONTRASENA\":\"Clave.1\"}"), faltan);  // not a string
    EXPECT_EQ(Credenciales(Parametros({{"NUM_EMPLEADO", "2009"}, {"CONTRASENA", "Clave.9"}})),
              "El empleado indicado no está activo.");
    EXPECT_NE(Credenciales("no es JSON"), "");
}

TEST_F(Autenticacion, LaConfiguracionTomaElPrimeroDeCadaPapel) {
    auto otro = Unido<TbrlLectorEmpleadoDB>();
    TbrlDATransaction sinBase;  // a reader that cannot read
    // Using this reader would make the lookup fail, so a successful login shows that the other one
    // was chosen.
    otro->SetTransaction(&sinBase);
    auto a = TbrlFactoryAutentificadorEmpleado::CrearAutentificadorEmpleado("C");
    // The list may hold components of other roles; the credentials authenticator gets past the
    // biometric one and takes the first employee reader.
    a->ConfiguraAutentificador({std::make_shared<TbrlLectorBiometricoZkteco>(), empleados, otro});
    a->ConfiguraAutentificador({otro});  // keeps the first one
    std::unique_ptr<TbrlEmpleado> e;
    EXPECT_TRUE(a->AutenticaUsuario(Parametros({{"NUM_EMPLEADO", "2001"}, {"CONTRASENA", "Clave.1"}}), e));
}

TEST_F(Autenticacion, IdentificacionEnElLector) {
    biometric::ReaderSimulator sim;
    // The employee number comes from the fourth value, not from the enrolment: user "3" is
    // employee 2001.
    sim.AddUser({"3", "Ana Uno", "Clave.1", "2001", 0, true});
    sim.AddUser({"4", "Inés Nueve", "", "2009", 0, true});
    sim.AddUser({"5", "Sin tarjeta", "", "", 0, true});
    TConfigLectorBiometrico config;
    config.SetServidor("127.0.0.1");
    config.SetPuerto(sim.Port());
    config.SetIntervaloEspera(20ms);
    config.SetMaxEsperas(10);
    auto adaptador = std::make_shared<TbrlLectorBiometricoZkteco>();
    // The adapter is given the address of config, and the port change further down reaches it that
    // way; config has to stay alive while the adapter is in use.
    adaptador->SetConfigLectorBiometrico(&config);
    auto a = TbrlFactoryAutentificadorEmpleado::CrearAutentificadorEmpleado("B");
    a->ConfiguraAutentificador({adaptador, empleados});

    auto intenta = [&](const std::string& enrol, bool invalido) -> std::string {
        // Arranged before the call, since AutenticaUsuario runs in this same thread and nothing
        // could trigger the identification afterwards.
        sim.IdentifyOnRegEvent(enrol, invalido);
        std::unique_ptr<TbrlEmpleado> e;
        try {
            EXPECT_TRUE(a->AutenticaUsuario("ignored", e));
        } catch (const std::exception& ex) {
            return ex.what();
        }
        // "?" marks a call that ended without an exception but left no employee.
        return e ? std::to_string(e->EmpleadoId()) : "?";
    };
    EXPECT_EQ(intenta("3", false), "2001");
    // A device failure has two lines, a general one and then the cause, joined by a carriage
    // return and line feed.
    EXPECT_EQ(intenta("3", true),
              "Error al autentificar el empleado mediante el lector biométrico.\r\n"
              "No fue posible consultar la información del usuario.");
    // For users "4" and "5" the device part succeeds and the employee lookup decides. An empty
    // number is reported like an unknown one.
    EXPECT_EQ(intenta("4", false), "El empleado indicado no está activo.");
    EXPECT_EQ(intenta("5", false), "El número de empleado indicado no existe.");
    config.SetPuerto(1);
    EXPECT_EQ(intenta("3", false),
              "Error al autentificar el empleado mediante el lector biométrico.\r\n"
              "No fue posible establecer comunicación con el lector biométrico.");
}
