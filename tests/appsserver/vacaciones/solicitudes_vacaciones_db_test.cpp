// Vacation request actions on the fixture company: creation with its checks, the
// vacation-periods job (stand-in program), deletion, the decisions of bosses and human
// resources, and their notifications through a real SMTP server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "VacacionesDbSupport.h"
#include "appsserver/vacaciones/SolicitudesVacacionesBrl.h"
#include "common/AjustesCorreoBrl.h"
#include "common/ExceptionBrl.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"
#include "support/pelvaro_standin.h"

using namespace brl;

namespace {

// Runs each vacation request action in a transaction of its own and checks the row it leaves, the
// error it raises and the mails it sends. Nueva and Decide gather their values with Datos, Elimina
// brings just two, and all three go through Accion, whose exceptions Mensaje and Codigo turn into
// values to compare. The suite shares one mail sink, one substitute payroll program and the mail
// settings of the process. SetUp empties the requests, resets the preferences and marks the mails
// already received.
const char* const kCuenta = "avisos@fixture.invalid";
const char* const kClaveCuenta = "clave-avisos";

using Pares = std::vector<std::pair<std::string, std::string>>;

class Solicitudes : public test::VacacionesDb {
protected:
    // Hides the base class's method of the same name, so it must call it, or there would be no
    // databases to open.
    static void SetUpTestSuite() {
        VacacionesDb::SetUpTestSuite();
        test::SmtpSinkOptions o;
        o.user = kCuenta;
        o.password = kClaveCuenta;
        sink_ = std::make_unique<test::SmtpSink>(o);
        // The mail settings belong to the whole process: they are kept here to be put back when
        // the suite ends, and only the certificate file changes meanwhile.
        previos_ = AjustesCorreo();
        TbrlAjustesCorreo a = previos_;
        a.SmtpCaFile = sink_->CaFile().string();
        SetAjustesCorreo(a);
        pelvaro_ = std::make_unique<test::PelvaroStandIn>();
        // The actions run inside this process, so the folder of the payroll program is handed to
        // them through its own environment.
        setenv("APP_NOMINA_BRELANTO", pelvaro_->Folder().c_str(), 1);
    }
    // Undone in reverse: the variable is removed before the folder it names, and the databases of
    // the base class go last.
    static void TearDownTestSuite() {
        unsetenv("APP_NOMINA_BRELANTO");
        pelvaro_.reset();
        SetAjustesCorreo(previos_);
        sink_.reset();
        VacacionesDb::TearDownTestSuite();
    }
    // The base SetUp comes first because the statements below need the open connection. The
    // balances start under the seniority rule, and no employee counts as human resources.
    void SetUp() override {
        VacacionesDb::SetUp();
        Ejecuta("DELETE FROM SOLICITUDES");
        Preferencia("ADMIN_PER_VAC", "N");
        Preferencia("EMPLEADOS_RH", "");
        // The program's exit code: 0 lets the job succeed.
        pelvaro_->Configure(0);
        // The sink lives as long as the suite; Correos leaves out what came before this position.
        correos_ = sink_->Messages().size();
    }

    // Request data with the notices account and the subject of the word's operation.
    std::shared_ptr<IbrlDatosSolicitud> Datos(const Pares& valores, const std::string& asunto) {
        auto d = std::make_shared<TbrlDatosSolicitudVacaciones>();
        for (const auto& [n, v] : valores) d->AgregarValor(n, v);
        Pares cuenta = {{"SERVIDOR", "127.0.0.1"}, {"PUERTO", std::to_string(sink_->Port())},
                        {"PROVEEDOR", "N"},        {"REFRESH_TOKEN", ""},
                        {"USUARIO", kCuenta},      {"PASSWORD", kClaveCuenta},
                        {"REMITENTE", kCuenta}};
        // Added after the caller's values. A repeated name replaces the earlier value, so a test
        // that wants another server must set it on the result, not in the values it passes.
        for (const auto& [n, v] : cuenta) d->AgregarValor(n, v);
        if (!asunto.empty()) d->AgregarValor("ASUNTO", asunto);
        return d;
    }
    // Runs the action a word names the way a caller must: data and transaction first, then the
    // start, then the run. On success the action itself ends the transaction. On failure it is
    // rolled back here and the error goes on to the test.
    void Accion(const std::string& palabra, std::shared_ptr<IbrlDatosSolicitud> datos) {
        TbrlDATransaction t;
        t.SetDefaultDatabase(&bd);
        t.SetTPBMode(tpbDefault);
        t.TRParams() = {"read_committed", "nowait"};
        auto accion = TbrlFactoryAccionesSolicitudesVacaciones().GetAccionSolicitud(palabra);
        accion->SetDatosSolicitud(datos);
        accion->SetTransaction(&t);
        t.StartTransaction();
        try {
            TbrlAdministradorSolicitudes().EjecutaAccion(*accion);
        } catch (...) {
            // The transactions do not wait for locks, so one left open could make the test's next
            // statement on the same rows fail at once.
            if (t.InTransaction()) t.Rollback();
            throw;
        }
        // Nothing here commits: an action that returned without ending its transaction would be
        // caught at this point.
        EXPECT_FALSE(t.InTransaction());
    }
    // The connection values are given in every case, but they are used to start the vacation job,
    // which runs when ADMIN_PER_VAC is S.
    void Nueva(int empleado, const std::string& fecha, int dias, const std::string& descripcion = "Viaje") {
        Accion("Pendiente", Datos({{"Fecha", fecha},
                                   {"DiasSolicitados", std::to_string(dias)},
                                   {"Descripcion", descripcion},
                                   {"EmpleadoId", std::to_string(empleado)},
                                   {"Conexion", "/datos/empresas"},
                                   {"NombreConexion", "Local"},
                                   {"UsuarioConexion", "SYSDBA"},
                                   {"PasswordConexion", "clave de la base"},
                                   {"EmpresaId", "7"}},
                                  "Un empleado ha solicitado vacaciones"));
    }
    // The actor is the employee who decides, not the one who asked. With accionJefe S the actor is
    // judged as a boss, with N as human resources.
    void Decide(const std::string& palabra, int actor, int solicitud, const std::string& accionJefe,
                const std::string& comentario = "Visto") {
        Accion(palabra, Datos({{"EmpleadoId", std::to_string(actor)},
                               {"SolicitudId", std::to_string(solicitud)},
                               {"Descripcion", comentario},
                               {"AccionJefe", accionJefe}},
                              "Han procesado tu solicitud de vacaciones"));
    }
    // Carries neither mail account nor subject: deleting a request notifies nobody.
    void Elimina(int empleado, int solicitud) {
        auto d = std::make_shared<TbrlDatosSolicitudVacaciones>();
        d->AgregarValor("SolicitudId", std::to_string(solicitud));
        d->AgregarValor("EmpleadoId", std::to_string(empleado));
        Accion("Eliminar", d);
    }
    // A request row written directly.
    int Inserta(int empleado, const std::string& fecha, int dias, const std::string& estatus) {
        // Skips every check of creation, so a test can set up requests in any status or inside a
        // closed payroll. The text has the three lines, each with its line end, that a stored
        // request has.
        Ejecuta(
            "INSERT INTO SOLICITUDES (SOLICITUD_ID, NOM_TABLA, ELEM_ID, TIPO_SOLICITUD, FECHA, ESTATUS, DATOS) "
            "VALUES (-1, 'EMPLEADOS', " +
            std::to_string(empleado) + ", '1', CURRENT_TIMESTAMP, '" + estatus + "', 'DiasSolicitados=" +
            std::to_string(dias) + "' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'FechaInicio=" + fecha +
            "' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'Descripcion=Previa' || ASCII_CHAR(13) || ASCII_CHAR(10))");
        // The row goes in with -1 and the database gives it its number; the greatest one is the
        // new row as long as numbers grow and nothing else inserts in between.
        return std::stoi(Valor("SELECT MAX(SOLICITUD_ID) FROM SOLICITUDES"));
    }
    int UltimaSolicitud() { return std::stoi(Valor("SELECT MAX(SOLICITUD_ID) FROM SOLICITUDES")); }
    // Also tells whether the request exists: Valor gives an empty text when there is no row.
    std::string Estatus(int id) {
        return Valor("SELECT ESTATUS FROM SOLICITUDES WHERE SOLICITUD_ID = " + std::to_string(id));
    }
    std::string DatosDe(int id) {
        return Valor("SELECT DATOS FROM SOLICITUDES WHERE SOLICITUD_ID = " + std::to_string(id));
    }
    int NumSolicitudes() { return std::stoi(Valor("SELECT COUNT(*) FROM SOLICITUDES")); }

    // The messages received since the test began (waiting a moment for the count).
    std::vector<test::SmtpSinkMessage> Correos(std::size_t esperados) {
        // Waits up to ten seconds for the expected count, then returns all that came since SetUp,
        // be it fewer or more, so the caller must still check the size. With 0 it does not wait,
        // and it shows only what has arrived by then.
        auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sink_->Messages().size() < correos_ + esperados && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto todos = sink_->Messages();
        return {todos.begin() + static_cast<long>(correos_), todos.end()};
    }
    static bool Para(const test::SmtpSinkMessage& m, const std::string& direccion) {
        // The quotes are part of the search, so an address that merely ends or begins with this
        // one does not match.
        return m.envelopeJson.find("\"" + direccion + "\"") != std::string::npos;
    }

    // Gives the text of the error, or a fixed phrase when there is none, so a missing refusal
    // shows up as a plain difference. The action really runs: checking both its message and its
    // code runs it twice.
    template <class F>
    static std::string Mensaje(F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(sin error)";
    }
    // 0 means no error and -1 an exception of another type, so a 400 also proves that a
    // TbrlException was raised.
    template <class F>
    static int Codigo(F&& f) {
        try {
            f();
        } catch (const TbrlException& e) {
            return e.CodigoError();
        } catch (...) {
            return -1;
        }
        return 0;
    }

    static inline std::unique_ptr<test::SmtpSink> sink_;
    static inline std::unique_ptr<test::PelvaroStandIn> pelvaro_;
    static inline TbrlAjustesCorreo previos_;
    std::size_t correos_ = 0;
};

}  // namespace

TEST(FactoryAccionesSolicitudes, WordsChooseTheActionExactly) {
    TbrlFactoryAccionesSolicitudesVacaciones f;
    EXPECT_NE(dynamic_cast<TbrlAccionPendienteVacaciones*>(f.GetAccionSolicitud("Pendiente").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlEliminarSolicitudVacaciones*>(f.GetAccionSolicitud("Eliminar").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlAccionPendienteRHVacaciones*>(f.GetAccionSolicitud("PendienteRH").get()), nullptr);
    EXPECT_NE(dynamic_cast<TbrlAccionCancelarVacaciones*>(f.GetAccionSolicitud("Cancelar").get()), nullptr);
    auto mensaje = [&](const char* w) {
        try {
            f.GetAccionSolicitud(w);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // This word is known but has no action, and its message differs from that of unknown words;
    // the space at its end is part of the text.
    EXPECT_EQ(mensaje("Aprobar"), "No implementado ");
    for (const char* w : {"pendiente", "", "Cancelar ", "Borrar"})
        EXPECT_EQ(mensaje(w), "Error: El tipo de acción no es válido.") << w;
}

TEST(DatosSolicitudVacaciones, NamesIgnoreCaseAndMissingOnesRaise) {
    TbrlDatosSolicitudVacaciones d;
    d.AgregarValor("Fecha", "01/03/2026");
    d.AgregarValor("FECHA", "02/03/2026");
    // The second name replaced the first value instead of adding a field beside it.
    EXPECT_EQ(d.GetValorCampo("fecha"), "02/03/2026");
    d.AgregarValor("Descripcion", "");
    // A field with an empty value exists and is returned; only a name that was not added raises.
    EXPECT_EQ(d.GetValorCampo("Descripcion"), "");
    try {
        d.GetValorCampo("DiasSolicitados");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "El campo solicitado no existe");
    }
}

TEST_F(Solicitudes, ANewRequestIsStoredPendingAndItsBossIsMailedAfterwards) {
    // 2001 has 20 days at 2 March 2026 (five years), none used.
    EXPECT_EQ(Mensaje([&] { Nueva(2001, "02/03/2026", 21); }), "Los días solicitados exceden los días disponibles.");
    // The refusal came before anything was stored. The next request asks for exactly the 20 days
    // available and passes, so the limit is inclusive.
    EXPECT_EQ(NumSolicitudes(), 0);
    Nueva(2001, "02/03/2026", 20, "Viaje a Oaxaca");
    int id = UltimaSolicitud();
    EXPECT_EQ(Estatus(id), "P");
    EXPECT_EQ(Valor("SELECT NOM_TABLA || '|' || ELEM_ID || '|' || TIPO_SOLICITUD FROM SOLICITUDES"),
              "EMPLEADOS|2001|1");
    // The three lines, their order and their line ends are the stored form that Inserta imitates.
    EXPECT_EQ(DatosDe(id), "DiasSolicitados=20\r\nFechaInicio=02/03/2026\r\nDescripcion=Viaje a Oaxaca\r\n");

    auto correos = Correos(1);
    ASSERT_EQ(correos.size(), 1u);
    EXPECT_TRUE(Para(correos[0], "beto.sol@fixture.invalid"));  // the immediate boss, without a device
    std::string eml = test::ReadFile(correos[0].eml);
    EXPECT_NE(eml.find("Subject: Un empleado ha solicitado vacaciones"), std::string::npos);
    // The subject can be found in the raw file; the text is read from the parsed message.
    std::string cuerpo = test::ParseMailWithPython(correos[0].eml);
    EXPECT_NE(cuerpo.find("El empleado Ana Luna Mar ha solicitado vacaciones: Viaje a Oaxaca"), std::string::npos);
}

TEST_F(Solicitudes, OverlapsWithEarlierActiveRequestsAreRefused) {
    Inserta(2001, "02/03/2026", 10, "P");  // 2 to 11 March
    const std::string previa =
        "La fecha de inicio o fin de las vacaciones solicitadas se encuentra en el periodo de una solicitud "
        "previamente realizada.";
    EXPECT_EQ(Mensaje([&] { Nueva(2001, "11/03/2026", 2); }), previa);   // starts on its last day
    // Days are calendar days and the first one counts: 25 February plus 6 days is 25, 26, 27, 28
    // February, 1 and 2 March.
    EXPECT_EQ(Mensaje([&] { Nueva(2001, "25/02/2026", 6); }), previa);   // ends on its first day
    EXPECT_EQ(Mensaje([&] { Nueva(2001, "01/03/2026", 12); }), previa);  // encloses it
    EXPECT_EQ(Mensaje([&] { Nueva(2001, "04/03/2026", 2); }), previa);   // inside it
    EXPECT_EQ(NumSolicitudes(), 1);
    Nueva(2001, "12/03/2026", 1);  // the next day
    EXPECT_EQ(NumSolicitudes(), 2);
    // Rejected or cancelled requests do not count.
    Ejecuta("UPDATE SOLICITUDES SET ESTATUS = 'C'");
    Nueva(2001, "04/03/2026", 2);
    EXPECT_EQ(NumSolicitudes(), 3);
}

TEST_F(Solicitudes, RegisteredVacationsAndClosedPayrollsAreRefused) {
    // 2003 has a registered vacation from 6 to 10 April 2026.
    const std::string registrada =
        "El periodo de vacaciones solicitado se encuentra en un periodo de vacaciones ya registrado en la empresa.";
    // In order: 1 to 10 April encloses the vacation, 8 to 9 lies inside it, 10 is its last day,
    // and 3 to 6 ends on its first.
    for (auto [fecha, dias] : {std::pair{"01/04/2026", 10}, {"08/04/2026", 2}, {"10/04/2026", 1}, {"03/04/2026", 4}})
        EXPECT_EQ(Mensaje([&] { Nueva(2003, fecha, dias); }), registrada) << fecha;
    Nueva(2003, "11/04/2026", 1);
    // 1 to 3 April ends before the 6th, so it is free, like the 11th, the day after the vacation.
    Nueva(2003, "01/04/2026", 3);
    EXPECT_EQ(NumSolicitudes(), 2);
    // 2015's pay frequency is applied up to 30 June 2026; 2001's up to 16 January 2026.
    const std::string cerrada = "La fecha indicada para las vacaciones corresponde a una nómina ya cerrada.";
    EXPECT_EQ(Mensaje([&] { Nueva(2015, "15/06/2026", 1); }), cerrada);
    // The last applied day is itself closed; 1 July is the first that can be asked for.
    EXPECT_EQ(Mensaje([&] { Nueva(2015, "30/06/2026", 1); }), cerrada);
    EXPECT_EQ(Mensaje([&] { Nueva(2001, "16/01/2026", 1); }), cerrada);
    Nueva(2015, "01/07/2026", 1);
    EXPECT_EQ(NumSolicitudes(), 3);
}

TEST_F(Solicitudes, TheBossRuleChoosesWhomANewRequestNotifies) {
    Nueva(2003, "04/05/2026", 1);  // no immediate boss: the department's
    Nueva(2004, "04/05/2026", 1);  // department without boss: the company's
    Nueva(2006, "04/05/2026", 1);  // neither immediate boss nor department: nobody
    Nueva(2013, "04/05/2026", 1);  // the boss has a device: a push, which fails here
    // Having nobody to notify, or a push that fails, does not undo the request: all four are
    // stored.
    EXPECT_EQ(NumSolicitudes(), 4);
    auto correos = Correos(2);
    // Two mails for four requests: neither the employee without a boss nor the failed push
    // produces one. They come in the order of the requests, since each action ends before the next
    // begins.
    ASSERT_EQ(correos.size(), 2u);
    EXPECT_TRUE(Para(correos[0], "laura.vega@fixture.invalid"));
    EXPECT_TRUE(Para(correos[1], "elena.cruz@fixture.invalid"));
}

TEST_F(Solicitudes, BalancesFollowTheCompanyRule) {
    // 2007 is assimilated: refused by the seniority rule; by periods it has none.
    EXPECT_EQ(Mensaje([&] { Nueva(2007, "04/05/2026", 1); }),
              "Un empleado de tipo \"Asimilados a salarios\" no pude solicitar vacaciones.");
    Preferencia("ADMIN_PER_VAC", "");
    // The same employee now passes the check on the type and stops at the balance, because the
    // period rule does not look at assimilation.
    EXPECT_EQ(Mensaje([&] { Nueva(2007, "04/05/2026", 1); }), "Los días solicitados exceden los días disponibles.");
    EXPECT_TRUE(pelvaro_->Runs().empty());  // no job without the preference "S"
    // 2012 by periods: 17.5 days available at 4 March 2026.
    EXPECT_EQ(Mensaje([&] { Nueva(2012, "04/03/2026", 18); }), "Los días solicitados exceden los días disponibles.");
    // 17 fits within the 17.5 days available, while 18 did not.
    Nueva(2012, "04/03/2026", 17);
}

TEST_F(Solicitudes, AdministeredPeriodsRunTheVacationJobFirst) {
    Preferencia("ADMIN_PER_VAC", "S");
    // The runs add up over the suite, so only the increase belongs to this test.
    std::size_t antes = pelvaro_->Runs().size();
    Nueva(2012, "04/03/2026", 2);
    EXPECT_EQ(NumSolicitudes(), 1);
    auto runs = pelvaro_->Runs();
    ASSERT_EQ(runs.size(), antes + 1);
    // The folder gets its closing slash, and a dash stands where the password would go: arguments
    // can be seen by other processes, so the password travels on standard input.
    EXPECT_EQ(runs.back().args,
              (std::vector<std::string>{"/datos/empresas/", "7", "SYSDBA", "-", "Local", "vacaciones", "2026"}));
    EXPECT_EQ(runs.back().stdinText, "clave de la base\n");

    pelvaro_->Configure(3);
    // The program's exit code ends up in the message. The job runs before the request is stored,
    // so its failure leaves the count at 1.
    EXPECT_EQ(Mensaje([&] { Nueva(2012, "04/05/2026", 2); }),
              "Hubo un problema al generar los periodos vacacionales en el sistema de nómina.\r\nCódigo de error: 3");
    EXPECT_EQ(NumSolicitudes(), 1);
}

TEST_F(Solicitudes, OnlyOwnPendingRequestsAreDeleted) {
    int propia = Inserta(2001, "02/03/2026", 2, "P");
    int ajena = Inserta(2003, "02/03/2026", 2, "P");
    int aprobada = Inserta(2001, "02/04/2026", 2, "H");
    int rechazada = Inserta(2001, "02/05/2026", 2, "C");
    // Another employee's, and none: refused, nothing deleted.
    for (int id : {ajena, 999999}) {
        // Another employee's request gets the same answer as one that does not exist, so the
        // answer does not reveal which it was.
        EXPECT_EQ(Codigo([&] { Elimina(2001, id); }), 400);
        EXPECT_EQ(Mensaje([&] { Elimina(2001, id); }), "La solicitud no existe en el sistema o pertenece a otro empleado.");
    }
    EXPECT_EQ(NumSolicitudes(), 4);
    for (int id : {aprobada, rechazada}) {
        EXPECT_EQ(Codigo([&] { Elimina(2001, id); }), 400);
        EXPECT_EQ(Mensaje([&] { Elimina(2001, id); }),
                  "La solicitud no puede ser eliminada debido a que ya ha sido procesada.");
    }
    Elimina(2001, propia);
    EXPECT_EQ(NumSolicitudes(), 3);
    EXPECT_EQ(Estatus(propia), "");
    // Once gone, refused as none.
    EXPECT_EQ(Codigo([&] { Elimina(2001, propia); }), 400);
    EXPECT_EQ(Correos(0).size(), 0u);
}

TEST_F(Solicitudes, TheEmployeesBossApprovesToHumanResources) {
    int id = Inserta(2001, "02/03/2026", 2, "P");
    const std::string soloJefe = "La acción solo puede ser realizada por un empleado indicado como jefe.";
    // The first check is whether the actor is a boss of anyone; 2001 is not, and is refused even
    // on a request of its own.
    EXPECT_EQ(Mensaje([&] { Decide("PendienteRH", 2001, id, "S"); }), soloJefe);
    EXPECT_EQ(Codigo([&] { Decide("PendienteRH", 2001, id, "S"); }), 400);
    // A boss, but not this employee's (2001 has an immediate boss).
    EXPECT_EQ(Codigo([&] { Decide("PendienteRH", 2000, id, "S"); }), 400);
    // 2005 is the boss of the company, but that role counts only for employees with no nearer
    // boss, and 2001 has an immediate one.
    EXPECT_EQ(Mensaje([&] { Decide("Cancelar", 2005, id, "S"); }),
              "La acción solo puede ser realizada por el jefe del empleado que hizo la solicitud.");
    EXPECT_EQ(Estatus(id), "P");
    EXPECT_EQ(Correos(0).size(), 0u);

    Decide("PendienteRH", 2002, id, "S", "Aprobado por mí");
    EXPECT_EQ(Estatus(id), "H");
    // The boss's comment takes the place of the employee's description; the days and the date
    // stay.
    EXPECT_EQ(DatosDe(id), "DiasSolicitados=2\r\nFechaInicio=02/03/2026\r\nDescripcion=Aprobado por mí\r\n");
    auto correos = Correos(1);
    ASSERT_EQ(correos.size(), 1u);
    EXPECT_TRUE(Para(correos[0], "ana.luna@fixture.invalid"));
    EXPECT_NE(test::ReadFile(correos[0].eml).find("Subject: Han procesado tu solicitud de vacaciones"),
              std::string::npos);
    // The search stops before the accented letter of the next word.
    EXPECT_NE(test::ParseMailWithPython(correos[0].eml)
                  .find("Tu solicitud de vacaciones ha sido aprobada por tu jefe inmediato y est"),
              std::string::npos);

    // Processed: the boss can no longer act on it.
    EXPECT_EQ(Mensaje([&] { Decide("PendienteRH", 2002, id, "S"); }),
              "La acción no puede ser aprobada debido a que ya ha sido procesada.");
    EXPECT_EQ(Mensaje([&] { Decide("Cancelar", 2002, id, "X"); }),
              "La acción no puede ser cancelada debido a que ya ha sido procesada.");
    // The department's and the company's bosses act on their employees.
    int depto = Inserta(2003, "02/03/2026", 1, "P");
    int empresa = Inserta(2004, "02/03/2026", 1, "P");
    // 2000 was refused for employee 2001 above, but is the boss of this one's department.
    Decide("Cancelar", 2000, depto, "S", "");
    Decide("Cancelar", 2005, empresa, "S");
    EXPECT_EQ(Estatus(depto), "C");
    EXPECT_EQ(Estatus(empresa), "C");
    // An empty comment also replaces the earlier description; its line stays, with nothing after
    // the equals sign.
    EXPECT_EQ(DatosDe(depto), "DiasSolicitados=1\r\nFechaInicio=02/03/2026\r\nDescripcion=\r\n");
}

TEST_F(Solicitudes, HumanResourcesAreOnlyThoseTheSettingNames) {
    int id = Inserta(2001, "02/03/2026", 2, "H");
    const std::string soloRH = "La acción solo puede ser realizada por un empleado de recursos humanos.";
    // Without the setting nobody is human resources, not even 2008, who is accepted once the list
    // names it.
    EXPECT_EQ(Mensaje([&] { Decide("Cancelar", 2008, id, "N"); }), soloRH);
    EXPECT_EQ(Mensaje([&] { Decide("Cancelar", 2002, id, "N"); }), soloRH);  // a boss is not HR
    // The space after the comma must not keep 2008 from being recognised.
    Preferencia("EMPLEADOS_RH", "2009, 2008");
    EXPECT_EQ(Codigo([&] { Decide("Cancelar", 2002, id, "N"); }), 400);
    EXPECT_EQ(Estatus(id), "H");

    // HR may not send a request to itself; nothing changes, nothing is sent.
    EXPECT_NE(Mensaje([&] { Decide("PendienteRH", 2008, id, "N"); }), "(sin error)");
    EXPECT_EQ(Estatus(id), "H");
    EXPECT_EQ(Correos(0).size(), 0u);

    // HR cancels in any status: the employee is told first, then the boss.
    Decide("Cancelar", 2008, id, "N", "Sin cobertura");
    EXPECT_EQ(Estatus(id), "C");
    auto correos = Correos(2);
    ASSERT_EQ(correos.size(), 2u);
    EXPECT_TRUE(Para(correos[0], "ana.luna@fixture.invalid"));
    EXPECT_TRUE(Para(correos[1], "beto.sol@fixture.invalid"));
    std::string aviso = test::ParseMailWithPython(correos[1].eml);
    EXPECT_NE(aviso.find("La solicitud del empleado Ana Luna Mar ha sido procesada por RH"), std::string::npos);
    EXPECT_NE(aviso.find("RH ha procesado la solicitud de vacaciones de un empleado a tu cargo."), std::string::npos);
    // Human resources may act on a request already closed, unlike a boss, who is refused once it
    // is processed.
    Decide("Cancelar", 2008, id, "N");  // already cancelled: stays so, notified again
    EXPECT_EQ(Estatus(id), "C");
    // The count runs from SetUp: two mails of the first cancellation and two of this one.
    EXPECT_EQ(Correos(4).size(), 4u);
}

TEST_F(Solicitudes, DecisionsNeedAnExistingVacationRequestOutsideClosedPayrolls) {
    const std::string noExiste = "La solicitud ya no existe en el sistema debido a que fue cancelada por el usuario.";
    EXPECT_EQ(Mensaje([&] { Decide("PendienteRH", 2002, 999999, "S"); }), noExiste);
    // A request of another kind is not a vacation request.
    Ejecuta(
        "INSERT INTO SOLICITUDES (SOLICITUD_ID, NOM_TABLA, ELEM_ID, TIPO_SOLICITUD, FECHA, ESTATUS, DATOS) "
        "VALUES (-1, 'EMPLEADOS', 2001, '2', CURRENT_TIMESTAMP, 'P', '')");
    EXPECT_EQ(Mensaje([&] { Decide("PendienteRH", 2002, UltimaSolicitud(), "S"); }), noExiste);
    // Creation would refuse this date, as 2015's payroll is closed up to 30 June 2026; written
    // directly, it shows that the decision checks the date again.
    int cerrada = Inserta(2015, "15/06/2026", 1, "P");
    EXPECT_EQ(Mensaje([&] { Decide("PendienteRH", 2002, cerrada, "S"); }),
              "La fecha indicada para las vacaciones corresponde a una nómina ya cerrada.");
    EXPECT_EQ(Estatus(cerrada), "P");
}

TEST_F(Solicitudes, AFailedNotificationLeavesTheDecisionStanding) {
    int id = Inserta(2001, "02/03/2026", 2, "P");
    // An account whose server refuses the connection.
    auto d =
        Datos({{"EmpleadoId", "2002"}, {"SolicitudId", std::to_string(id)}, {"Descripcion", ""}, {"AccionJefe", "S"}},
              "Han procesado tu solicitud de vacaciones");
    // Replaces the port that Datos set, so the connection is refused.
    d->AgregarValor("PUERTO", std::to_string(test::FreeTcpPort()));
    // Must return without an exception: Accion would pass one on and fail the test. The status
    // read afterwards comes from another transaction, so the decision was committed.
    Accion("PendienteRH", d);
    EXPECT_EQ(Estatus(id), "H");
}
