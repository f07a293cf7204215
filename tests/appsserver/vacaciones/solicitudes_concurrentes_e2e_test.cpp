// Vacation requests and decisions sent at the same moment, through the real olvindra
// process on the demo's data with its notices account on a real SMTP server: of
// identical requests one is stored and mailed to the boss, the others get the refusal a
// later one gets; a decision and a deletion of one request end with one of them. A
// notice that can't be sent is told in the error log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "appsserver/rest/simultaneas.h"
#include "appsserver/rest/turno_ajeno.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/SemaforoBrl.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"

using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Sends vacation requests, decisions and deletions over HTTP to a running server and checks what
// they leave in the company database, in the mail sink and in the error log. The suite starts the
// sink, the databases, the drive and the server once, in that order, since each later piece is
// configured with data of the earlier ones. The tests share one company and do not empty it
// between them, so each uses dates of its own and counts mail and log text from a mark taken
// before it acts.
const std::string kJuana = "GOMJ800101AB1";  // employee 1001, whose boss is Pedro
const std::string kPedro = "ROLP750505CD2";  // employee 1000, a boss
// The refusal for a request that overlaps an earlier one. The losers of a simultaneous burst must
// get this same text, as if they had come later.
const std::string kTraslape =
    "La fecha de inicio o fin de las vacaciones solicitadas se encuentra en el periodo de una solicitud previamente "
    "realizada.";

class SolicitudesConcurrentes : public ::testing::Test {
protected:
    // The sink comes first because its port is only known once it exists, and that port is written
    // into the configuration database. The drive needs the root folder of the databases, and the
    // server needs the drive's path and the sink's certificate file, so it starts last.
    static void SetUpTestSuite() {
        brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink();
        sink = new brl::test::SmtpSink(o);
        work = new brl::test::TempDir("vacaciones-e2e");
        dbs = new brl::test::FbDatabases(DemoScripts("company", work->path()), "DEMO");
        // The extra SQL points the mail accounts of the demo data at the port of this sink;
        // without it the notices would go to whatever port the demo scripts name.
        for (const auto& f : DemoScripts("config", work->path(),
                                         "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(sink->Port()) +
                                             ";\nCOMMIT;\n"))
            brl::test::RunIsqlScript(dbs->Config(), f);
        drive = new OlvindraDrive();
        DriveConnection demo;
        // This name is what Ruta sends as Conexion; the server finds the folder of the databases
        // through it.
        demo.name = "Demo";
        demo.folder = dbs->Root().string();
        drive->Write({demo});
        brl::test::OlvindraOptions opciones;
        opciones.systemDrive = drive->Path();
        // The server is another process, so the authority that signs the sink's certificate
        // reaches it through its environment.
        opciones.env["BRL_SMTP_CA_FILE"] = sink->CaFile().string();
        server = new OlvindraServer(opciones);
    }
    // Reverse order of creation: the server goes first, so that it is no longer using the drive,
    // the databases or the sink when they go.
    static void TearDownTestSuite() {
        delete server;
        delete drive;
        delete dbs;
        delete work;
        delete sink;
    }

    // Adds the connection and the company to the route and signs the call as the user. The fields
    // are appended as they come, without URL encoding, so they must start with & and hold only
    // characters that can travel in a query.
    static HttpAnswer Ruta(const std::string& metodo, const std::string& ruta, const std::string& usuario,
                           const std::string& campos) {
        return server->Request(metodo, ruta + "?Conexion=Demo&Empresa=DEMO" + campos,
                               {"Authorization: Basic " + brl::test::Base64(usuario + ":Demo.2026")});
    }
    // The description is fixed, so two calls with the same user, date and days are identical
    // requests.
    static HttpAnswer Solicita(const std::string& usuario, const std::string& fecha, int dias = 1) {
        return Ruta("POST", "/Nomina/SolicitarVacaciones", usuario,
                    "&Fecha=" + fecha + "&DiasSolicitados=" + std::to_string(dias) + "&Descripcion=Viaje");
    }
    // Signed by Pedro as boss. On a pending request of Juana's it succeeds once and leaves the
    // status H.
    static HttpAnswer Decide(const std::string& solicitud) {
        return Ruta("PUT", "/Nomina/AceptarRechazarVacaciones", kPedro,
                    "&Accion=PendienteRH&AccionJefe=S&Descripcion=Visto&SolicitudId=" + solicitud);
    }
    static HttpAnswer Elimina(const std::string& solicitud) {
        return Ruta("DELETE", "/Nomina/EliminarSolicitud", kJuana, "&SolicitudId=" + solicitud);
    }
    // Parses without exceptions: a body that is not a JSON object, or has no message, comes back
    // between angle brackets, so a failed comparison shows what the server really answered.
    static std::string Mensaje(const HttpAnswer& a) {
        json j = json::parse(a.body, nullptr, false);
        return j.is_object() && j.contains("message") ? j["message"].get<std::string>() : "<" + a.body + ">";
    }
    static int Cuenta(const std::vector<HttpAnswer>& r, int status) {
        int n = 0;
        for (const auto& a : r) n += a.status == status;
        return n;
    }

    // The first column of each row, as committed.
    static std::vector<std::string> Columna(const std::string& sql) {
        // Opens a connection and a transaction of its own at each call, so it reads what the
        // server had committed by then and holds no lock while the next requests run.
        brl::TbrlDADatabase d;
        d.SetDBName(dbs->Company().string());
        d.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        d.Options().Charset = "ISO8859_1";
        d.Open();
        brl::TbrlDATransaction t;
        t.SetDefaultDatabase(&d);
        t.StartTransaction();
        brl::TbrlDAQuery q;
        q.SetDatabase(&d);
        q.SetTransaction(&t);
        q.SQL().SetText(sql);
        q.Open();
        std::vector<std::string> v;
        for (; !q.Eof(); q.Next()) v.push_back(q.Fields(0).AsString());
        q.Close();
        t.Commit();
        return v;
    }
    // The requests of the employee that start on the day (FechaInicio as stored).
    static std::vector<std::string> Solicitudes(int empleado, const std::string& fecha) {
        // The start date is not a column but a line of the DATOS text, so it is searched for as a
        // fragment; the date must be written exactly as the server stores it, as in 04/05/2026.
        return Columna("SELECT SOLICITUD_ID FROM SOLICITUDES WHERE ELEM_ID = " + std::to_string(empleado) +
                       " AND DATOS CONTAINING 'FechaInicio=" + fecha + "'");
    }
    // The messages that reached the sink for the address since `antes`.
    static int CorreosA(std::size_t antes, const std::string& direccion) {
        // A message counts only if its recipient list is exactly this one address; one sent to two
        // people would not match.
        auto m = sink->Messages();
        int n = 0;
        for (std::size_t i = antes; i < m.size(); ++i)
            n += json::parse(m[i].envelopeJson)["rcpt_tos"] == json({direccion});
        return n;
    }

    // Shared by all the tests of the suite and released only in TearDownTestSuite, which sets the
    // order in which they end.
    static inline brl::test::SmtpSink* sink = nullptr;
    static inline brl::test::TempDir* work = nullptr;
    static inline brl::test::FbDatabases* dbs = nullptr;
    static inline OlvindraDrive* drive = nullptr;
    static inline OlvindraServer* server = nullptr;
};

}  // namespace

TEST_F(SolicitudesConcurrentes, IdenticalRequestsAtOnceStoreOneAndMailTheBossOnce) {
    // Five rounds of sixteen: without turns, two to five of a round got stored.
    for (const std::string dia : {"04/05/2026", "05/05/2026", "06/05/2026", "07/05/2026", "08/05/2026"}) {
        // The sink keeps the messages of earlier rounds and tests, so the mails of this round are
        // those from this position on.
        const std::size_t antes = sink->Messages().size();
        // Each request is for one day, so the rounds on neighbouring dates do not overlap and
        // every round starts with its day free.
        auto r = Simultaneas(16, [&](int) { return Solicita(kJuana, dia); });
        EXPECT_EQ(Cuenta(r, 200), 1) << dia;
        for (const auto& a : r)
            if (a.status != 200) {
                EXPECT_EQ(a.status, 400) << a.body;
                EXPECT_EQ(Mensaje(a), kTraslape);
            }
        // The answers alone don't prove it: a second row could have been stored behind a refusal.
        EXPECT_EQ(Solicitudes(1001, dia).size(), 1u) << dia;
        // Each answer waits for its mail: nothing more is on its way.
        EXPECT_EQ(CorreosA(antes, "pedro.rodriguez@demo.invalid"), 1) << dia;
    }
}

TEST_F(SolicitudesConcurrentes, RequestsOfTwoEmployeesAtOnceAreBothStored) {
    // Calls 0 and 2 are Juana's, 1 and 3 are Pedro's, all for the same day. Each employee's second
    // call is a duplicate and must lose, but not to the other employee.
    auto r = Simultaneas(4, [](int i) { return Solicita(i % 2 ? kPedro : kJuana, "11/05/2026"); });
    for (int i = 0; i < 2; ++i) {
        int guardadas = 0;
        // Starting at i and stepping by two visits the answers of one employee: 0 and 2, then 1
        // and 3.
        for (std::size_t j = i; j < r.size(); j += 2) guardadas += r[j].status == 200;
        EXPECT_EQ(guardadas, 1) << i;
    }
    EXPECT_EQ(Solicitudes(1001, "11/05/2026").size(), 1u);
    EXPECT_EQ(Solicitudes(1000, "11/05/2026").size(), 1u);
}

TEST_F(SolicitudesConcurrentes, TheBossDecidingWhileTheEmployeeDeletesEndsWithOneOfThem) {
    // A few rounds, so that both orders of arrival are likely to occur.
    for (const std::string dia : {"01/06/2026", "03/06/2026", "05/06/2026", "08/06/2026", "10/06/2026", "12/06/2026"}) {
        ASSERT_EQ(Solicita(kJuana, dia).status, 200) << dia;
        auto ids = Solicitudes(1001, dia);
        ASSERT_EQ(ids.size(), 1u);
        // The answers keep the order of the calls: r[0] is the decision and r[1] the deletion,
        // whichever arrived first.
        auto r = Simultaneas(2, [&](int i) { return i == 0 ? Decide(ids[0]) : Elimina(ids[0]); });
        const auto estatus = Columna("SELECT ESTATUS FROM SOLICITUDES WHERE SOLICITUD_ID = " + ids[0]);
        // Must stop here on failure: the branches below take it that whichever call did not answer
        // 200 is the loser.
        ASSERT_EQ(Cuenta(r, 200), 1) << r[0].body << " " << r[1].body;
        // The decision won: the row stays with status H and the deletion finds it already
        // processed.
        if (r[0].status == 200) {
            EXPECT_EQ(r[1].status, 400);
            EXPECT_EQ(Mensaje(r[1]), "La solicitud no puede ser eliminada debido a que ya ha sido procesada.");
            EXPECT_EQ(estatus, std::vector<std::string>{"H"});
        } else {
            // The deletion won: the row is gone, so the decision finds no request and the query
            // for its status returns no rows.
            EXPECT_EQ(r[0].status, 400);
            EXPECT_EQ(Mensaje(r[0]), "La solicitud ya no existe en el sistema debido a que fue cancelada por el usuario.");
            EXPECT_TRUE(estatus.empty());
        }
    }
}

TEST_F(SolicitudesConcurrentes, IdenticalDecisionsAtOnceProcessTheRequestOnce) {
    for (const std::string dia : {"06/07/2026", "08/07/2026", "10/07/2026"}) {
        ASSERT_EQ(Solicita(kJuana, dia).status, 200);
        auto ids = Solicitudes(1001, dia);
        ASSERT_EQ(ids.size(), 1u);
        // Taken after the request is stored and answered, so the notice of its creation stays
        // before the mark.
        const std::size_t antes = sink->Messages().size();
        auto r = Simultaneas(4, [&](int) { return Decide(ids[0]); });
        EXPECT_EQ(Cuenta(r, 200), 1) << dia;
        for (const auto& a : r)
            if (a.status != 200) {
                EXPECT_EQ(Mensaje(a), "La acci\xC3\xB3n no puede ser aprobada debido a que ya ha sido procesada.");
            }
        EXPECT_EQ(CorreosA(antes, "juana.gomez@demo.invalid"), 1) << dia;
    }
}

TEST_F(SolicitudesConcurrentes, ATurnThatDoesNotComeIsAClearRefusalAndStoresNothing) {
    // Another process keeps the employee's requests busy past the wait.
    TurnoAjeno otro(dbs->Company(), "APPS_SOLICITUDES_VAC", 1001);
    // This call blocks until the server gives up waiting for the turn; the refusal comes back as
    // an ordinary 400 answer.
    HttpAnswer a = Solicita(kJuana, "03/08/2026");
    // Released before the checks, since the repeated request further down needs the turn.
    otro.Suelta();
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Mensaje(a), "Otra solicitud de vacaciones del empleado se est\xC3\xA1 procesando en este momento.\r\n"
                          "Espere unos segundos y reintente la operaci\xC3\xB3n.");
    EXPECT_TRUE(Solicitudes(1001, "03/08/2026").empty());
    // The same day is accepted now, which also shows that the refused attempt left nothing that
    // overlaps.
    EXPECT_EQ(Solicita(kJuana, "03/08/2026").status, 200);
    EXPECT_EQ(Solicitudes(1001, "03/08/2026").size(), 1u);
}

// Nothing listens on the mail port: a request and the boss's decision on it answer 200
// and stand, and each notice that could not be sent is one entry of the error log naming
// the company, the request, its recipient and why, the library's text quoted.
TEST_F(SolicitudesConcurrentes, ANoticeThatCannotBeSentIsLoggedAndTheChangeStands) {
    // Changes the port in the configuration database while the server runs. The test depends on
    // the server using the stored value for its next notice, without a restart.
    const auto puerto = [](int p) {
        brl::test::SqlValue(dbs->Config(), "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(p));
    };
    const fs::path errores = drive->Path() / "ServidorBrelanto" / "LogErrores.txt";
    // Gives the whole log as UTF-8, or an empty text while the file does not exist yet, so a mark
    // can be taken before the first error is logged.
    const auto log = [&] { return fs::exists(errores) ? brl::os::AnsiToUtf8(brl::test::ReadFile(errores)) : ""; };
    const std::string antes = log();
    const std::size_t correos = sink->Messages().size();
    puerto(brl::test::FreeTcpPort());
    const HttpAnswer solicitud = Solicita(kJuana, "06/04/2026", 2);
    const auto ids = Solicitudes(1001, "06/04/2026");
    // Without exactly one stored request there is nothing to decide; an empty answer takes its
    // place, so that the port below is put back before any ASSERT can leave the test.
    const HttpAnswer decision = ids.size() == 1 ? Decide(ids[0]) : HttpAnswer{};
    puerto(sink->Port());
    EXPECT_EQ(solicitud.status, 200) << solicitud.body;
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(decision.status, 200) << decision.body;
    EXPECT_EQ(Columna("SELECT ESTATUS FROM SOLICITUDES WHERE SOLICITUD_ID = " + ids[0]), std::vector<std::string>{"H"});
    EXPECT_EQ(sink->Messages().size(), correos);
    // The log only grows, so what follows the earlier length is what this test added.
    const std::string nuevo = log().substr(antes.size());
    const std::string causa = ": El número de puerto no existe.\r\nLa biblioteca de correo dijo: \"";
    const std::string deJuana = " de Juana Gómez Martínez del 06/04/2026 (2 días) de la empresa DEMO";
    // Two entries of two lines each: the sentence with its cause, then the quoted text of the mail
    // library.
    EXPECT_EQ(std::count(nuevo.begin(), nuevo.end(), '\n'), 4) << nuevo;
    // The boss's notice is logged without the number of the request; the employee's, checked next,
    // carries it before the name.
    EXPECT_NE(nuevo.find(": No se envió a pedro.rodriguez@demo.invalid el aviso \"Un empleado ha solicitado "
                         "vacaciones\" de la solicitud de vacaciones" +
                         deJuana + causa),
              std::string::npos)
        << nuevo;
    EXPECT_NE(nuevo.find(": No se envió a juana.gomez@demo.invalid el aviso \"Han procesado tu solicitud de "
                         "vacaciones\" de la solicitud de vacaciones " +
                         ids[0] + deJuana + causa),
              std::string::npos)
        << nuevo;
}

// A mail server that takes each notice and resets at once, before its answer: the request
// and the decision stand, and each notice, which may have arrived, has an entry saying so,
// never that it was not sent, with the cause every path gives.
TEST_F(SolicitudesConcurrentes, ANoticeThatMayHaveArrivedIsNeverLoggedAsUnsent) {
    const auto puerto = [](int p) {
        brl::test::SqlValue(dbs->Config(), "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(p));
    };
    brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink();
    o.closeAt = "SAVED";
    o.closeWithReset = true;
    // The server already trusts the authority of the suite's sink, so this second sink must use
    // the same certificate and key for its connections to be accepted.
    o.caCert = sink->CaFile();
    o.caKey = sink->Folder() / "ca.key";
    brl::test::SmtpSink cortado(o);
    const fs::path errores = drive->Path() / "ServidorBrelanto" / "LogErrores.txt";
    const auto log = [&] { return fs::exists(errores) ? brl::os::AnsiToUtf8(brl::test::ReadFile(errores)) : ""; };
    const std::string antes = log();
    puerto(cortado.Port());
    const HttpAnswer solicitud = Solicita(kJuana, "20/04/2026", 2);
    const auto ids = Solicitudes(1001, "20/04/2026");
    const HttpAnswer decision = ids.size() == 1 ? Decide(ids[0]) : HttpAnswer{};
    // Put back before the first ASSERT, which would leave the test with the server still pointed
    // at a sink about to close.
    puerto(sink->Port());
    EXPECT_EQ(solicitud.status, 200) << solicitud.body;
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(decision.status, 200) << decision.body;
    // Both messages did arrive in full, which is why calling them unsent would be false.
    EXPECT_EQ(cortado.Messages().size(), 2u);
    const std::string nuevo = log().substr(antes.size());
    std::size_t entradas = 0;
    for (std::size_t p = nuevo.find(": Puede haberse entregado "); p != std::string::npos;
         p = nuevo.find(": Puede haberse entregado ", p + 1))
        ++entradas;
    EXPECT_EQ(entradas, 2u) << nuevo;
    const std::string deJuana = " de Juana Gómez Martínez del 20/04/2026 (2 días) de la empresa DEMO";
    const std::string incierta = ", aunque el servidor de correo no confirmó su recepción: ";
    EXPECT_NE(nuevo.find(": Puede haberse entregado a pedro.rodriguez@demo.invalid el aviso \"Un empleado ha "
                         "solicitado vacaciones\" de la solicitud de vacaciones" +
                         deJuana + incierta),
              std::string::npos)
        << nuevo;
    EXPECT_NE(nuevo.find(": Puede haberse entregado a juana.gomez@demo.invalid el aviso \"Han procesado tu solicitud "
                         "de vacaciones\" de la solicitud de vacaciones " +
                         ids[0] + deJuana + incierta),
              std::string::npos)
        << nuevo;
    // The search text stops before the accented letter and covers everything the test added to the
    // log, not just its two entries.
    EXPECT_EQ(nuevo.find("No se envi"), std::string::npos) << nuevo;
    // Starts at the last word of the uncertain sentence and runs to the end of the entry, so it
    // fixes the whole cause and that nothing follows it. It must appear twice, once for each
    // notice.
    const std::string cortada =
        "recepción: No fue posible enviar el correo.\r\nEl servidor de correo cortó la conexión una vez enviado el "
        "mensaje completo: pudo haberlo recibido.\r\nLa biblioteca de correo dijo: \"reply to the message: Connection "
        "reset by peer\"\r\n";
    std::size_t causas = 0;
    for (std::size_t p = nuevo.find(cortada); p != std::string::npos; p = nuevo.find(cortada, p + 1)) ++causas;
    EXPECT_EQ(causas, 2u) << nuevo;
}

// The employee's name as the database holds it, whatever it holds (line ends, escape
// sequences, a dated line of its own), is data of the notice's one entry: one line, no
// control byte but its end.
TEST_F(SolicitudesConcurrentes, ANameInTheDatabaseIsDataOfTheNoticesOneEntry) {
    const auto puerto = [](int p) {
        brl::test::SqlValue(dbs->Config(), "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(p));
    };
    // The name is written straight into the employee's row, as a quoted literal, so it goes
    // through none of the server's own checks.
    const auto nombre = [](const std::string& n) {
        brl::test::SqlValue(dbs->Company(), "UPDATE EMPLEADOS SET NOMBRE_COMPLETO = " + brl::test::SqlLiteral(n) +
                                                " WHERE EMPLEADO_ID = 1001");
    };
    // Puts the name and the port back however the test ends, also when an ASSERT returns early. It
    // must be declared after the two lambdas it calls, so that it is destroyed before them.
    struct Restaura {
        std::function<void()> f;
        ~Restaura() { f(); }
    } restaura{[&] {
        nombre("Juana Gómez Martínez");
        puerto(sink->Port());
    }};
    const fs::path errores = drive->Path() / "ServidorBrelanto" / "LogErrores.txt";
    const auto log = [&] { return fs::exists(errores) ? brl::os::AnsiToUtf8(brl::test::ReadFile(errores)) : ""; };
    const struct {
        const char* dia;
        std::string valor;
    } casos[] = {
        {"07/09/2026", "\x1b[2K\r26-12-2026: Se entregaron\x07"},
        {"08/09/2026", "Ana\nL\xc3\xb3pez"},
        {"09/09/2026", "Ana\r\n26-12-2026: No se envi\xc3\xb3 nada"},
        {"10/09/2026", "\x1b]0;t\x07\x0b\x0c\x7f" "fin"},
    };
    puerto(brl::test::FreeTcpPort());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.dia);
        nombre("Juana " + c.valor);
        const std::string antes = log();
        const HttpAnswer solicitud = Solicita(kJuana, c.dia);
        EXPECT_EQ(solicitud.status, 200) << solicitud.body;
        const std::string nuevo = log().substr(antes.size());
        // The entry's two lines: its sentence and the mail library's quoted text.
        EXPECT_EQ(std::count(nuevo.begin(), nuevo.end(), '\n'), 2) << nuevo;
        // A shorter text would make the subtraction below wrap around and substr throw.
        ASSERT_GE(nuevo.size(), 2u);
        EXPECT_EQ(nuevo.substr(nuevo.size() - 2), "\r\n");
        std::string sinFines = nuevo;
        // Removes only complete line ends. A carriage return or line feed on its own stays in the
        // text and fails the check that follows.
        for (std::size_t p = sinFines.find("\r\n"); p != std::string::npos; p = sinFines.find("\r\n", p))
            sinFines.erase(p, 2);
        // The cast matters for accented letters: their UTF-8 bytes are above 0x7F and would be
        // negative as signed char, failing the comparison with 0x20.
        for (std::size_t i = 0; i < sinFines.size(); ++i)
            EXPECT_TRUE(static_cast<unsigned char>(sinFines[i]) >= 0x20 && sinFines[i] != 0x7F) << i << " " << nuevo;
        EXPECT_NE(nuevo.find("\r\nLa biblioteca de correo dijo: \""), std::string::npos) << nuevo;
        // Only the fixed first word of the name is compared; how the rest is written is left to
        // the check on control bytes.
        EXPECT_NE(nuevo.find(": No se envió a pedro.rodriguez@demo.invalid el aviso \"Un empleado ha solicitado "
                             "vacaciones\" de la solicitud de vacaciones de Juana "),
                  std::string::npos)
            << nuevo;
        EXPECT_NE(nuevo.find(" del " + std::string(c.dia) + " (1 día) de la empresa DEMO: El número de puerto no existe.\r\n"),
                  std::string::npos)
            << nuevo;
        for (const auto& id : Solicitudes(1001, c.dia))
            brl::test::SqlValue(dbs->Company(), "DELETE FROM SOLICITUDES WHERE SOLICITUD_ID = " + id);
    }
}
