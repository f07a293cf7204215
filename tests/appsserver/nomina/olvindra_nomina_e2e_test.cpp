// The payroll and vacation routes through the real olvindra process on the demo's
// data (db/ and db/demo/), with its notices account on a real SMTP server with
// STARTTLS and the stand-in payroll library program where a run must hang or crash.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "common/CuentaCorreoBrl.h"
#include "common/EncryptBrl.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"
#include "support/pelvaro_standin.h"

namespace fs = std::filesystem;
using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using nlohmann::json;

namespace {

// Juana is the employee who asks and Pedro the boss who decides on her requests; both log in with
// the same demo password.
const std::string kJuana = "GOMJ800101AB1";
const std::string kPedro = "ROLP750505CD2";
const std::string kClave = "Demo.2026";

// One server process and one set of databases serve the whole suite, so rows, runs, messages and
// log entries pile up from test to test. Tests take a count first and compare with the difference.
class NominaE2E : public ::testing::Test {
protected:
    // The order matters: the mail server has to be running for its port to be known, the port has
    // to be in the database before olvindra starts, and the process comes last because its
    // environment names the folders and files made earlier.
    static void SetUpTestSuite() {
        brl::test::SmtpSinkOptions o = brl::test::DemoNoticesSink();
        sink = new brl::test::SmtpSink(o);
        work = new brl::test::TempDir("nomina-e2e");
        fs::create_directories(Temp());
        // The company is created as DEMO, the name that Pide sends as Empresa. The Config scripts
        // run afterwards, on the database this constructor has made.
        dbs = new brl::test::FbDatabases(DemoScripts("company", work->path()), "DEMO");
        for (const auto& f : DemoScripts("config", work->path())) brl::test::RunIsqlScript(dbs->Config(), f);
        // Without a WHERE the change reaches each account in the table, so the server's mail goes
        // to the port the test server was given.
        brl::test::WriteFile(work->path() / "puerto.sql", "UPDATE SERVIDORES_CORREO SET PUERTO = " +
                                                              std::to_string(sink->Port()) + ";\nCOMMIT;\n");
        brl::test::RunIsqlScript(dbs->Config(), work->path() / "puerto.sql");
        pelvaro = new brl::test::PelvaroStandIn();
        drive = new OlvindraDrive();
        // Registers the databases' folder under "Demo", the name sent as Conexion in the requests.
        drive->Write({{"Demo", dbs->Root().string()}});
        brl::test::OlvindraOptions opciones{drive->Path()};
        // These go into the environment of the child process, so this process's own variables are
        // not touched and there is nothing to restore.
        opciones.env["BRL_SMTP_CA_FILE"] = sink->CaFile().string();
        opciones.env["APP_NOMINA_BRELANTO"] = pelvaro->Folder().string();
        opciones.env["TEMP"] = Temp().string();
        server = new OlvindraServer(opciones);
    }
    static void TearDownTestSuite() {
        // The server goes first, while the databases, folders and mail server it uses are still
        // there.
        delete server;
        delete drive;
        delete pelvaro;
        delete dbs;
        delete work;
        delete sink;
    }
    static fs::path Temp() { return work->path() / "temp"; }

    // Extra fields are appended as they come, so they have to begin with "&" and be already
    // escaped, as in "Viaje%20familiar". They travel in the URL for POST, PUT and DELETE as well.
    static HttpAnswer Pide(const std::string& metodo, const std::string& ruta, const std::string& usuario,
                           const std::string& campos = {}, const std::string& clave = kClave) {
        return server->Request(metodo, ruta + "?Conexion=Demo&Empresa=DEMO" + campos,
                               {"Authorization: Basic " + brl::test::Base64(usuario + ":" + clave)});
    }
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of
    // throwing, and Mensaje can then show it.
    static json Json(const HttpAnswer& a) { return json::parse(a.body, nullptr, false); }
    static std::string Mensaje(const HttpAnswer& a) {
        json j = Json(a);
        // Falls back to the raw body in angle brackets, so a failed comparison shows what the
        // server really answered.
        return j.is_object() && j.contains("message") ? j["message"].get<std::string>() : "<" + a.body + ">";
    }
    // The messages received after `antes`, waiting for `cuantos` of them.
    static std::vector<brl::test::SmtpSinkMessage> Correos(std::size_t antes, std::size_t cuantos) {
        // Gives up after 30 seconds and returns what has arrived, which may be fewer than asked
        // for or more; callers check the size before they index. A steady clock keeps the limit
        // independent of changes to the system time.
        auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (sink->Messages().size() < antes + cuantos && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto m = sink->Messages();
        // `antes` has to come from an earlier count of this same server, so it cannot lie past the
        // end.
        return {m.begin() + static_cast<long>(antes), m.end()};
    }
    static std::string ErrorLog() {
        // The log is written in the ANSI code page, so it is converted before being compared with
        // the UTF-8 literals here. No file yet counts as an empty log.
        fs::path p = drive->Path() / "ServidorBrelanto" / "LogErrores.txt";
        return fs::exists(p) ? brl::os::AnsiToUtf8(brl::test::ReadFile(p)) : "";
    }

    static inline brl::test::SmtpSink* sink = nullptr;
    static inline brl::test::TempDir* work = nullptr;
    static inline brl::test::FbDatabases* dbs = nullptr;
    static inline brl::test::PelvaroStandIn* pelvaro = nullptr;
    static inline OlvindraDrive* drive = nullptr;
    static inline OlvindraServer* server = nullptr;
};

}  // namespace

TEST_F(NominaE2E, PaymentsAndLoansOfTheDemoPeriod) {
    HttpAnswer a = Pide("GET", "/Nomina/PagosNomina", kJuana, "&FechaIni=01/01/2026&FechaFin=31/01/2026");
    ASSERT_EQ(a.status, 200) << a.body;
    json pagos = Json(a)["Pagos"];
    ASSERT_EQ(pagos.size(), 2u);
    EXPECT_EQ(pagos[0]["PAGO_NOMINA_ID"], "2");  // newest first
    EXPECT_EQ(pagos[0]["FECHA"], "16/01/2026");
    // The net amount is the 3150 of salary less the two deductions: 212.35 of tax and 500 for the
    // loan give 712.35, and 3150 - 712.35 = 2437.65.
    EXPECT_EQ(pagos[0]["TOTAL_PAGO"], "2437.65");
    EXPECT_EQ(pagos[0]["TIPO_NOM"], "N");
    EXPECT_EQ(pagos[0]["Percepciones"], json::parse(R"([{"NOMBRE":"Sueldo","IMPORTE":"3150","UNIDADES":"7",
                                                        "TIPO_CALC":"D","ID_INTERNO":"SUE"}])"));
    EXPECT_EQ(pagos[0]["Retenciones"].size(), 2u);
    EXPECT_EQ(pagos[1]["Retenciones"], json::parse(R"([{"NOMBRE":"ISR","IMPORTE":"212.35","UNIDADES":"0",
                                                       "TIPO_CALC":"I","ID_INTERNO":"ISR"}])"));
    // The body is ASCII: "é" of "Préstamo personal" as an upper-case escape.
    EXPECT_NE(a.body.find("Pr\\u00E9stamo personal"), std::string::npos);

    a = Pide("GET", "/Nomina/Prestamos", kJuana);
    ASSERT_EQ(a.status, 200) << a.body;
    json prestamos = Json(a)["PRESTAMOS"];
    ASSERT_EQ(prestamos.size(), 1u);
    EXPECT_EQ(prestamos[0]["IMPORTE"], "3000");
    // The same 500 that payment 2 deducts above, now seen from the loan: it appears as paid and as
    // the one payment listed.
    EXPECT_EQ(prestamos[0]["PAGADO"], "500");
    EXPECT_EQ(prestamos[0]["PAGOS"], json::parse(R"([{"PAGO_NOMINA_ID":"2","FECHA":"16/01/2026",
                                                     "TIPO_NOM":"Ordinaria","IMPORTE":"500"}])"));

    // A start written with hyphens is no date.
    a = Pide("GET", "/Nomina/PagosNomina", kJuana, "&FechaIni=2026-01-10&FechaFin=31/01/2026");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Mensaje(a), "La fecha indicada no es válida.");
    a = Pide("GET", "/Nomina/PagosNomina", kJuana, "&FechaIni=01/02/2026&FechaFin=28/02/2026");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Mensaje(a), "No existen pagos en el periodo indicado.");
    a = Pide("GET", "/Nomina/Prestamos", kPedro);
    EXPECT_EQ(Mensaje(a), "No existen préstamos registrados.");
}

// Sends a wrong password to nine routes with the same extra fields. Some of the routes lack fields
// they would need, so getting the password message from them shows that the password is checked
// before the rest.
TEST_F(NominaE2E, EveryRouteChecksTheBasicPasswordFirst) {
    const std::pair<const char*, const char*> rutas[] = {
        {"GET", "/Nomina/PagosNomina"},         {"GET", "/Nomina/Prestamos"},
        {"POST", "/Nomina/EnviaPagosNominaEmail"}, {"GET", "/Nomina/InfoDiasVacaciones"},
        {"POST", "/Nomina/SolicitarVacaciones"},   {"GET", "/Nomina/InfoSolicitudes"},
        {"GET", "/Nomina/GetSolicitudesSubordinados"}, {"PUT", "/Nomina/AceptarRechazarVacaciones"},
        {"DELETE", "/Nomina/EliminarSolicitud"}};
    const std::size_t antes = pelvaro->Runs().size();
    for (auto [metodo, ruta] : rutas) {
        HttpAnswer a = Pide(metodo, ruta, kJuana, "&DiasSolicitados=1&Fecha=02/03/2026&SolicitudId=1", "otra");
        EXPECT_EQ(a.status, 400) << ruta;
        EXPECT_EQ(Mensaje(a), "La contraseña indicada no es válida.") << ruta;
    }
    // The payslip route is among the nine, and refusing the password must not have started the
    // program.
    EXPECT_EQ(pelvaro->Runs().size(), antes);
}

// One story in order: later steps use the id of the request created here and depend on the status
// the earlier ones left. Moving a step changes what the following ones should answer.
TEST_F(NominaE2E, ARequestGoesFromTheEmployeeToTheBossAndOn) {
    HttpAnswer a = Pide("GET", "/Nomina/InfoDiasVacaciones", kJuana, "&FechaIni=02/03/2026");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{\"DiasCorrespondientes\":\"22\",\"DiasUsados\":\"0\",\"DiasDisponibles\":\"22\"}");

    const std::string solicitud = "&Fecha=02/03/2026&Descripcion=Viaje%20familiar";
    // One day more than the 22 available, the smallest request that goes over the balance.
    a = Pide("POST", "/Nomina/SolicitarVacaciones", kJuana, solicitud + "&DiasSolicitados=23");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Mensaje(a), "Los días solicitados exceden los días disponibles.");
    // 0 and 128 lie just outside the range. 128 is also more than the 22 days available, so this
    // message shows that the range is checked before the balance.
    for (const char* dias : {"0", "-1", "128"}) {
        a = Pide("POST", "/Nomina/SolicitarVacaciones", kJuana, solicitud + "&DiasSolicitados=" + dias);
        EXPECT_EQ(Mensaje(a), "Los días solicitados deben ser de 1 a 127.") << dias;
    }
    a = Pide("POST", "/Nomina/SolicitarVacaciones", kJuana, "&Fecha=2026-03-02&DiasSolicitados=2");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Mensaje(a), "La fecha indicada no es válida.");
    a = Pide("POST", "/Nomina/SolicitarVacaciones", kJuana, solicitud + "&DiasSolicitados=dos");
    EXPECT_EQ(a.status, 500);  // read outside the protected block

    std::size_t antes = sink->Messages().size();
    a = Pide("POST", "/Nomina/SolicitarVacaciones", kJuana, solicitud + "&DiasSolicitados=5");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{}");
    auto correos = Correos(antes, 1);
    ASSERT_EQ(correos.size(), 1u);
    // The notice goes to the boss and not to the employee who asked; the envelope is checked
    // because that is what decides the delivery.
    EXPECT_EQ(json::parse(correos[0].envelopeJson)["rcpt_tos"], json({"pedro.rodriguez@demo.invalid"}));
    json m = json::parse(brl::test::ParseMailWithPython(correos[0].eml));
    EXPECT_EQ(m["headers"]["Subject"], "Un empleado ha solicitado vacaciones");
    EXPECT_NE(m["parts"][0]["text"].get<std::string>().find(
                  "El empleado Juana Gómez Martínez ha solicitado vacaciones: Viaje familiar"),
              std::string::npos);

    // The employee sees it; so does the boss, with the employee's name.
    a = Pide("GET", "/Nomina/InfoSolicitudes", kJuana, "&FechaIni=01/03/2026&FechaFin=31/03/2026");
    ASSERT_EQ(a.status, 200) << a.body;
    json propia = Json(a)["Solicitudes"];
    // Exactly one request: none of the refused attempts above left a row behind.
    ASSERT_EQ(propia.size(), 1u);
    // The id is taken from the answer, not assumed, and the decisions and the deletion below refer
    // to it.
    const std::string id = propia[0]["SOLICITUD_ID"];
    EXPECT_EQ(propia[0]["ESTATUS"], "P");
    EXPECT_EQ(propia[0]["DATOS"], "DiasSolicitados=5\r\nFechaInicio=02/03/2026\r\nDescripcion=Viaje familiar\r\n");
    a = Pide("GET", "/Nomina/GetSolicitudesSubordinados", kPedro, "&FechaIni=01/03/2026&FechaFin=31/03/2026");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Json(a)["Solicitudes"][0]["NOMBRE_COMPLETO"], "Juana Gómez Martínez");
    // An overlapping second request is refused.
    a = Pide("POST", "/Nomina/SolicitarVacaciones", kJuana, "&Fecha=06/03/2026&DiasSolicitados=1");
    EXPECT_EQ(Mensaje(a), "La fecha de inicio o fin de las vacaciones solicitadas se encuentra en el periodo de una "
                          "solicitud previamente realizada.");

    // Only the boss decides; "Aprobar" is not implemented.
    a = Pide("PUT", "/Nomina/AceptarRechazarVacaciones", kJuana,
             "&Accion=PendienteRH&AccionJefe=S&Descripcion=&SolicitudId=" + id);
    EXPECT_EQ(Mensaje(a), "La acción solo puede ser realizada por un empleado indicado como jefe.");
    a = Pide("PUT", "/Nomina/AceptarRechazarVacaciones", kPedro, "&Accion=Aprobar&AccionJefe=S&SolicitudId=" + id);
    EXPECT_EQ(Mensaje(a), "No implementado ");
    // With AccionJefe=N the action is taken as one of human resources, and being the boss does not
    // give Pedro that right. The request is still pending after these three refusals.
    a = Pide("PUT", "/Nomina/AceptarRechazarVacaciones", kPedro, "&Accion=Cancelar&AccionJefe=N&SolicitudId=" + id);
    EXPECT_EQ(Mensaje(a), "La acción solo puede ser realizada por un empleado de recursos humanos.");

    // Counted again, because the notice to the boss has already arrived and would otherwise be
    // taken for this one.
    antes = sink->Messages().size();
    a = Pide("PUT", "/Nomina/AceptarRechazarVacaciones", kPedro,
             "&Accion=PendienteRH&AccionJefe=S&Descripcion=Autorizado&SolicitudId=" + id);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{}");
    correos = Correos(antes, 1);
    ASSERT_EQ(correos.size(), 1u);
    // The decision is reported the other way round, to the employee who made the request.
    EXPECT_EQ(json::parse(correos[0].envelopeJson)["rcpt_tos"], json({"juana.gomez@demo.invalid"}));
    m = json::parse(brl::test::ParseMailWithPython(correos[0].eml));
    EXPECT_EQ(m["headers"]["Subject"], "Han procesado tu solicitud de vacaciones");

    // Processed: no longer deleted, nor approved again.
    a = Pide("DELETE", "/Nomina/EliminarSolicitud", kJuana, "&SolicitudId=" + id);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Mensaje(a), "La solicitud no puede ser eliminada debido a que ya ha sido procesada.");
    // Repeating the same decision is refused, since the first one moved the request out of its
    // pending status.
    a = Pide("PUT", "/Nomina/AceptarRechazarVacaciones", kPedro, "&Accion=PendienteRH&AccionJefe=S&SolicitudId=" + id);
    EXPECT_EQ(Mensaje(a), "La acción no puede ser aprobada debido a que ya ha sido procesada.");
    // An id that is not a number is a 400 with the conversion's own text, whereas the number of
    // days above gave a 500.
    a = Pide("DELETE", "/Nomina/EliminarSolicitud", kJuana, "&SolicitudId=abc");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Mensaje(a), "'abc' no es un valor entero válido");

    // A pending request of one's own is deleted.
    a = Pide("POST", "/Nomina/SolicitarVacaciones", kJuana, "&Fecha=04/05/2026&DiasSolicitados=1");
    ASSERT_EQ(a.status, 200) << a.body;
    // A period of one day is enough, since both ends count and the vacation begins on that day.
    a = Pide("GET", "/Nomina/InfoSolicitudes", kJuana, "&FechaIni=04/05/2026&FechaFin=04/05/2026");
    const std::string otra = Json(a)["Solicitudes"][0]["SOLICITUD_ID"];
    a = Pide("DELETE", "/Nomina/EliminarSolicitud", kJuana, "&SolicitudId=" + otra);
    EXPECT_EQ(a.status, 200) << a.body;
    a = Pide("GET", "/Nomina/InfoSolicitudes", kJuana, "&FechaIni=04/05/2026&FechaFin=04/05/2026");
    // The deletion is proved by the list: with its one request gone, the same period that gave an
    // answer before is now refused.
    EXPECT_EQ(Mensaje(a), "No existen solicitudes en el periodo indicado.");
}

TEST_F(NominaE2E, PayslipsAreMailedAfterTheAnswer) {
    // The program waits for a file of ours: the answer comes while it runs.
    const fs::path senal = work->path() / "continua";
    // The third argument names the file the program waits for. While that file does not exist the
    // run stays open, which gives the test a moment it controls between the answer and the mail.
    pelvaro->Configure(0, true, senal.string());
    const std::size_t corridas = pelvaro->Runs().size();
    const std::size_t antes = sink->Messages().size();
    HttpAnswer a = Pide("POST", "/Nomina/EnviaPagosNominaEmail", kJuana, "&FechaIni=01/01/2026&FechaFin=31/01/2026");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{\"EMAIL\":\"juana.gomez@demo.invalid\"}");
    // Waits until the program has really started; otherwise finding no message below would prove
    // nothing.
    ASSERT_TRUE(pelvaro->WaitForRuns(corridas + 1));
    EXPECT_EQ(sink->Messages().size(), antes);
    // Creating the file lets the program finish. It has to come after the check that no mail has
    // been sent.
    brl::test::WriteFile(senal, "");

    auto correos = Correos(antes, 1);
    ASSERT_EQ(correos.size(), 1u);
    json m = json::parse(brl::test::ParseMailWithPython(correos[0].eml));
    EXPECT_EQ(m["headers"]["Subject"], "Brelanto | Pagos de nómina");
    EXPECT_EQ(m["headers"]["To"], "\"juana.gomez@demo.invalid\" <juana.gomez@demo.invalid>");
    // Two parts: the text of the message and the attached ZIP.
    ASSERT_EQ(m["parts"].size(), 2u);
    EXPECT_EQ(m["parts"][1]["filename"], "PagosNomina.zip");

    // Runs are kept in order, so the number counted beforehand is the index of this new one.
    const auto run = pelvaro->Runs()[corridas];
    ASSERT_EQ(run.args.size(), 10u);
    EXPECT_EQ(run.args[0], "xnet://" + dbs->Root().string() + "/");  // the connection's location prefix
    EXPECT_EQ(run.args[1], "1");
    EXPECT_EQ(run.args[2], "SYSDBA");
    // The dash stands where the password would go. It arrives by standard input, and the loop
    // below looks for it in the arguments one by one.
    EXPECT_EQ(run.args[3], "-");
    EXPECT_EQ(run.args[4], "Demo");
    EXPECT_EQ(run.args[5], "EnvioCorreo");
    EXPECT_EQ(run.args[6], "1001");
    EXPECT_EQ(run.args[7], "01/01/2026");
    EXPECT_EQ(run.args[8], "31/01/2026");
    EXPECT_EQ(fs::path(run.args[9]).parent_path().parent_path(), Temp() / "Brelanto");
    EXPECT_EQ(run.stdinText, "masterkey\n");
    for (const auto& arg : run.args) EXPECT_EQ(arg.find("masterkey"), std::string::npos);
    // The folder is removed after the mail has gone out, and the mail is what the test waited for,
    // so the cleanup may still be under way and gets up to 10 seconds.
    auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::is_empty(Temp() / "Brelanto") && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::is_empty(Temp() / "Brelanto"));
}

TEST_F(NominaE2E, AFailedRunLeavesOneDatedEntryInTheErrorLog) {
    // A code the real program never gives (a crash's); its own codes are checked
    // with the real program in tests/payrolllib.
    pelvaro->Configure(134);
    const std::size_t corridas = pelvaro->Runs().size();
    const std::size_t antes = sink->Messages().size();
    // The log may already hold entries of other tests, so its text is kept and the new part is cut
    // off after it.
    const std::string previo = ErrorLog();
    HttpAnswer a = Pide("POST", "/Nomina/EnviaPagosNominaEmail", kJuana, "&FechaIni=01/01/2026&FechaFin=31/01/2026");
    // The answer is still a 200 with the address: the run fails after the client has been
    // answered, which is why the failure has to be found in the log.
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{\"EMAIL\":\"juana.gomez@demo.invalid\"}");
    ASSERT_TRUE(pelvaro->WaitForRuns(corridas + 1));
    // One entry that names the job.
    const std::string mensaje =
        ": No se enviaron los pagos de nómina de " + kJuana + " de la empresa DEMO del 01/01/2026 al 31/01/2026: Hubo un problema al "
        "enviar los pagos de nómina por correo electrónico.\r\nCódigo de error: 134\r\n";
    auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // An entry is a date of 10 characters (dd-mm-yyyy) followed by the message, so the log has to
    // grow by 10 plus the message's length before it is worth reading.
    while (ErrorLog().size() < previo.size() + 10 + mensaje.size() && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string nuevo = ErrorLog().substr(previo.size());
    EXPECT_TRUE(std::regex_match(nuevo.substr(0, 10), std::regex("\\d{2}-\\d{2}-\\d{4}"))) << nuevo;
    // Compares everything after the date, so a second entry or extra text would fail here.
    EXPECT_EQ(nuevo.substr(10), mensaje);
    EXPECT_TRUE(fs::is_empty(Temp() / "Brelanto"));
    EXPECT_EQ(sink->Messages().size(), antes);
    // Dates the program could not read are refused before anything runs.
    a = Pide("POST", "/Nomina/EnviaPagosNominaEmail", kJuana, "&FechaIni=2026-01-01&FechaFin=31/01/2026");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Mensaje(a), "La fecha indicada no es válida.");
    // One run in total: the request with the bad date added none.
    EXPECT_EQ(pelvaro->Runs().size(), corridas + 1);
}

// The payslip answer is sent before the work is done, so a request that can give nothing has to be
// refused while the client is still waiting. The three cases reach that refusal by different ways
// and expect the same text.
TEST_F(NominaE2E, APayslipRequestWithoutPaymentsIsRefusedBeforeItIsKept) {
    pelvaro->Configure(0, true);
    const struct {
        const char* nombre;
        std::string usuario, fechaIni, fechaFin;
    } casos[] = {
        {"a period without payments", kJuana, "01/02/2026", "28/02/2026"},
        {"the period's dates reversed", kJuana, "31/01/2026", "01/01/2026"},
        {"an employee without payments", kPedro, "01/01/2026", "31/01/2026"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const std::size_t corridas = pelvaro->Runs().size();
        HttpAnswer a = Pide("POST", "/Nomina/EnviaPagosNominaEmail", c.usuario,
                            "&FechaIni=" + c.fechaIni + "&FechaFin=" + c.fechaFin);
        EXPECT_EQ(a.status, 400) << a.body;
        EXPECT_EQ(Mensaje(a), "No existen pagos en el periodo indicado.");
        // The same answer as the payments' own route.
        EXPECT_EQ(Mensaje(Pide("GET", "/Nomina/PagosNomina", c.usuario,
                               "&FechaIni=" + c.fechaIni + "&FechaFin=" + c.fechaFin)),
                  Mensaje(a));
        // Looks in the jobs table of Config for this employee and period, because earlier tests
        // may have kept jobs of their own. Zero rows mean that the refused request was not stored
        // for a later run.
        EXPECT_EQ(brl::test::SqlValue(dbs->Config(), "SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE RFC = '" +
                                                         c.usuario + "' AND FECHA_INI = '" + c.fechaIni +
                                                         "' AND FECHA_FIN = '" + c.fechaFin + "'"),
                  "0");
        // Counted inside the loop, so a run would be blamed on the case that started it.
        EXPECT_EQ(pelvaro->Runs().size(), corridas);
    }
}
