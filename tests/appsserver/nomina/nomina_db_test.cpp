// Payroll payments, loans, vacation balance and requests of the payroll information
// persistor and facade, and the payslip run with the stand-in program and a real SMTP
// server, on a fixture company built from db/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/notify/DatosCorreoBrl.h"
#include "appsserver/payroll/InfoNominaBrl.h"
#include "appsserver/payroll/PersistorInfoNominaBrl.h"
#include "common/AjustesCorreoBrl.h"
#include "common/ExceptionBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/http/Json.h"
#include "support/FbFixture.h"
#include "support/SmtpSink.h"
#include "support/pelvaro_standin.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using namespace brl;

namespace {

// Takes day, month and year in the order the Spanish dates are written and turns them round for
// FromDate, which wants the year first: F(23, 1, 2026) is 23 January 2026.
TDateTime F(int d, int m, int y) { return TDateTime::FromDate(y, m, d); }

// The one payroll print form of the configuration database. ValidarEnvioEmail refuses to go on
// when RB_ITEM has no form, so a test that empties that table has to insert this same row again,
// item 1 in folder 2.
const char* const kFormas = R"SQL(
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (1, 'Nómina', 0);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (2, 'Formas', 1);
INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME) VALUES (1, 2, 'Recibo');
COMMIT;
)SQL";

// The databases are built once for the suite and its tests share them. A test that changes a row
// has to put it back before it ends, because the others compare exact ids, counts and statuses.
class Nomina : public ::testing::Test {
protected:
    // The databases come first because the script is written into their root folder. It then runs
    // on the Config database, while the fixture script passed to the constructor supplies the
    // company's data.
    static void SetUpTestSuite() {
        dbs = new test::FbDatabases(
            {test::SourceDir() / "tests" / "appsserver" / "nomina" / "fixture" / "empresa_pagos.sql"});
        test::WriteFile(dbs->Root() / "formas.sql", kFormas);
        test::RunIsqlScript(dbs->Config(), dbs->Root() / "formas.sql");
    }
    static void TearDownTestSuite() {
        // The persistors take their connections from a pool of the process, so its idle ones are
        // closed before the databases they point to are given up.
        PoolConexionesProceso().CierraInactivas();
        delete dbs;
    }
    static TBrlDatosConexionBD Empresa() { return {dbs->Company().string(), "SYSDBA", "masterkey"}; }
    static TBrlDatosConexionBD Config() { return {dbs->Config().string(), "SYSDBA", "masterkey"}; }

    // Changes the company database from outside the code under test. The statement comes without
    // its final semicolon, which is added here together with a COMMIT, since an uncommitted change
    // would not be seen by the persistor's own connections. For Config, a script has to be run by
    // hand instead.
    static void Sql(const std::string& sql) {
        test::WriteFile(dbs->Root() / "cambio.sql", sql + ";\nCOMMIT;\n");
        test::RunIsqlScript(dbs->Company(), dbs->Root() / "cambio.sql");
    }

    // Turns the outcome of a call into a pair that can be compared in one step: the code and text
    // of a TbrlException, -1 and the text for another std::exception, or 0 and "(sin error)" when
    // nothing is thrown. Expecting {400, text} therefore also checks the kind of exception, not
    // just its wording.
    template <class Fn>
    static std::pair<int, std::string> Falla(Fn&& f) {
        try {
            f();
        } catch (const TbrlException& e) {
            return {e.CodigoError(), TextoLegible(e.what())};
        } catch (const std::exception& e) {
            return {-1, TextoLegible(e.what())};
        }
        return {0, "(sin error)"};
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. PagosEmail
    // uses this same pointer, which works because one suite is torn down before the next is set
    // up.
    static inline test::FbDatabases* dbs = nullptr;
};

const http::TJsonObject& Objeto(const http::TJsonValue& v) { return v.AsObject(); }

}  // namespace

TEST_F(Nomina, EmployeeIdByRfcRefusesUnknownAndSharedOnes) {
    TBrlPersistorInfoNomina p(Empresa());
    EXPECT_EQ(p.GetEmpleadoId("GOMJ800101AB1"), 1);
    // The search is case-sensitive: the RFC that gave id 1 in capitals is an unknown user in lower
    // case.
    EXPECT_EQ(Falla([&] { p.GetEmpleadoId("gomj800101ab1"); }),
              (std::pair<int, std::string>{400, "El usuario indicado no es válido."}));
    // An RFC held by more than one employee is refused instead of resolved to one of them, so
    // nobody is shown another person's payments.
    EXPECT_EQ(Falla([&] { p.GetEmpleadoId("DUP800101AA1"); }),
              (std::pair<int, std::string>{400, "Se encontró duplicidad del usuario indicado."}));
}

TEST_F(Nomina, PaymentsNewestFirstWithTheirLinesButNoInitialBalances) {
    TBrlPersistorInfoNomina p(Empresa());
    http::TJsonObject o = p.GetPagosNomina({F(1, 1, 2026), F(23, 1, 2026), "GOMJ800101AB1", ""});
    const auto& pagos = o.Find("Pagos")->AsArray();
    ASSERT_EQ(pagos.Count(), 3u);
    EXPECT_EQ(Objeto(pagos[0]).GetValue("PAGO_NOMINA_ID"), "5");
    // The whole object is compared as text, which fixes the order of the members, the numbers sent
    // as strings without trailing zeros and the escaped slashes of the dates. The net amount
    // follows from the other two: 3150 - 212.35 = 2937.65.
    EXPECT_EQ(Objeto(pagos[2]).ToJSON(),
              "{\"PAGO_NOMINA_ID\":\"1\",\"FECHA\":\"09\\/01\\/2026\",\"TOTAL_PERCEP\":\"3150\",\"TOTAL_RETEN\":"
              "\"212.35\",\"TIPO_PAGO\":\"D\",\"TOTAL_PAGO\":\"2937.65\",\"CFDI_CERTIFICADO\":\"S\",\"FORMA_PAGO\":"
              "\"T\",\"TIPO_NOM\":\"N\",\"Percepciones\":[{\"NOMBRE\":\"Sueldo\",\"IMPORTE\":\"3150\",\"UNIDADES\":"
              "\"7\",\"TIPO_CALC\":\"D\",\"ID_INTERNO\":\"SUE\"}],\"Retenciones\":[{\"NOMBRE\":\"ISR\",\"IMPORTE\":"
              "\"212.35\",\"UNIDADES\":\"0\",\"TIPO_CALC\":\"I\",\"ID_INTERNO\":\"ISR\"}]}");
    // A null column is "", a payroll type stays its letter, lines of each nature.
    const auto& vac = Objeto(pagos[0]);
    EXPECT_EQ(vac.GetValue("CFDI_CERTIFICADO"), "");
    EXPECT_EQ(vac.GetValue("TIPO_NOM"), "V");
    // Amounts lose their trailing zeros but keep their decimals, so this one is "300.5" and not
    // "300.50".
    EXPECT_EQ(vac.GetValue("TOTAL_PAGO"), "300.5");
    EXPECT_EQ(vac.Find("Percepciones")->AsArray().Count(), 2u);
    EXPECT_EQ(Objeto(pagos[1]).Find("Retenciones")->AsArray().Count(), 2u);

    // Both ends of the period count; a period with only initial balances has none.
    EXPECT_EQ(p.GetPagosNomina({F(9, 1, 2026), F(9, 1, 2026), "GOMJ800101AB1", ""}).Find("Pagos")->AsArray().Count(),
              1u);
    // The first two days of January hold initial balances and nothing else, so the list would be
    // empty; that is answered with an error and not with an empty "Pagos".
    EXPECT_EQ(Falla([&] {
                  p.GetPagosNomina({F(1, 1, 2026), F(2, 1, 2026), "GOMJ800101AB1", ""});
              }),
              (std::pair<int, std::string>{400, "No existen pagos en el periodo indicado."}));
    // Both things are wrong here, the employee and the period. The message about the user shows
    // that the RFC is resolved before payments are looked for.
    EXPECT_EQ(Falla([&] {
                  p.GetPagosNomina({F(1, 1, 2026), F(2, 1, 2026), "XXXX800101AB1", ""});
              }).second,
              "El usuario indicado no es válido.");
}

TEST_F(Nomina, PaymentsOfAFormCountWithoutInitialBalances) {
    TBrlPersistorInfoNomina p(Empresa());
    EXPECT_EQ(p.GetNumPagosFormaPago({F(1, 1, 2026), F(31, 1, 2026), "GOMJ800101AB1", "C"}), 0);
    // This period runs to the 31st, eight days longer than the one listed in the test above, so
    // the 4 counted here need not match the 3 payments there.
    EXPECT_EQ(p.GetNumPagosFormaPago({F(1, 1, 2026), F(31, 1, 2026), "GOMJ800101AB1", "T"}), 4);
    EXPECT_EQ(p.GetNumPagosFormaPago({F(1, 1, 2026), F(31, 1, 2026), "CHEQ800101AA1", "C"}), 1);
    // The fixture starts without bank accounts. The cheque test further down depends on that and
    // empties the table again when it is done.
    EXPECT_EQ(p.GetNumCuentasBancarias(), 0);
}

// Loans come newest first, with their own applied payments inside. An employee without loans is
// refused instead of getting an empty list.
TEST_F(Nomina, ActiveLoansWithWhatWasPaidAndTheirAppliedPayments) {
    TBrlPersistorInfoNomina p(Empresa());
    http::TJsonObject o = p.GetPrestamos("GOMJ800101AB1");
    const auto& prestamos = o.Find("PRESTAMOS")->AsArray();
    ASSERT_EQ(prestamos.Count(), 2u);  // the paid-off one is left out
    const auto& nuevo = Objeto(prestamos[0]);
    EXPECT_EQ(nuevo.GetValue("PRESTAMO_EMP_ID"), "2");
    EXPECT_EQ(nuevo.GetValue("IMPORTE"), "1000.5");
    EXPECT_EQ(nuevo.GetValue("DESCRIPCION"), "");
    // A loan nobody has paid into yet gives "0" and an empty array, so a client can read both
    // members without checking for null.
    EXPECT_EQ(nuevo.GetValue("PAGADO"), "0");
    EXPECT_EQ(nuevo.Find("PAGOS")->ToJSON(), "[]");
    const auto& viejo = Objeto(prestamos[1]);
    EXPECT_EQ(viejo.Members().front().first, "PRESTAMO_EMP_ID");
    EXPECT_EQ(viejo.GetValue("FECHA"), "05/01/2026");
    // The amount paid agrees with the two payments listed below for this loan: 500 + 500 = 1000.
    EXPECT_EQ(viejo.GetValue("PAGADO"), "1000");
    // The payroll type is a name here ("Vacaciones"), whereas GetPagosNomina gives the letter
    // ("V") for the same payment 5. Payments are newest first here too.
    EXPECT_EQ(viejo.Find("PAGOS")->ToJSON(),
              "[{\"PAGO_NOMINA_ID\":\"5\",\"FECHA\":\"23\\/01\\/2026\",\"TIPO_NOM\":\"Vacaciones\",\"IMPORTE\":"
              "\"500\"},{\"PAGO_NOMINA_ID\":\"2\",\"FECHA\":\"16\\/01\\/2026\",\"TIPO_NOM\":\"Ordinaria\","
              "\"IMPORTE\":\"500\"}]");
    EXPECT_EQ(Falla([&] { p.GetPrestamos("ROLP750505CD2"); }),
              (std::pair<int, std::string>{400, "No existen préstamos registrados."}));
}

// Needs no database, since the method is static. The first character decides, so "Nx" is
// "Ordinaria", and capitals matter except for the initial balance, which takes "I" and "i". Text
// that matches no type comes back unchanged, as "n" and "Z" do.
TEST(NombreTipoNomina, ByTheFirstCharacter) {
    const std::pair<const char*, const char*> casos[] = {{"N", "Ordinaria"},
                                                         {"S", "Con aumento"},
                                                         {"V", "Vacaciones"},
                                                         {"A", "Aguinaldos"},
                                                         {"R", "PTU"},
                                                         {"L", "Liquidación"},
                                                         {"E", "Extraordinaria"},
                                                         {"I", "Saldo inicial"},
                                                         {"i", "Saldo inicial"},
                                                         {"Nx", "Ordinaria"},
                                                         {"n", "n"},
                                                         {"", ""},
                                                         {"Z", "Z"}};
    for (auto [letra, nombre] : casos) EXPECT_EQ(TBrlPersistorInfoNomina::GetNombreTipoNomina(letra), nombre) << letra;
}

// The date is an argument, so the result does not depend on the day the test runs. The days left
// are the difference of the other two: 22 - 1.5 = 20.5.
TEST_F(Nomina, VacationDaysAsTextByTheCompanyRule) {
    TBrlPersistorInfoNomina p(Empresa());
    // Seven years at 2 March 2026 (22 days), 1.5 paid this year.
    EXPECT_EQ(p.GetInfoDiasVacaciones("GOMJ800101AB1", F(2, 3, 2026)).ToJSON(),
              "{\"DiasCorrespondientes\":\"22\",\"DiasUsados\":\"1.5\",\"DiasDisponibles\":\"20.5\"}");
    EXPECT_EQ(Falla([&] { p.GetInfoDiasVacaciones("DUP800101AA1", F(2, 3, 2026)); }).second,
              "Se encontró duplicidad del usuario indicado.");
}

TEST_F(Nomina, OwnRequestsThatBeginInThePeriodWithTheirDataLast) {
    TBrlPersistorInfoNomina p(Empresa());
    // The period is compared with the day the vacation begins, not with the day it was requested:
    // request 1 was made on 20 February, yet it belongs here because its FechaInicio is 1 March.
    http::TJsonObject o = p.GetInfoSolicitudesEmpleado({F(1, 3, 2026), F(15, 3, 2026), "GOMJ800101AB1", ""});
    const auto& s = o.Find("Solicitudes")->AsArray();
    ASSERT_EQ(s.Count(), 2u);  // the other kinds are left out; both ends count
    // DATOS holds name=value lines, the last one also ended by CR LF, and comes after the table's
    // other columns. The request's own date carries its time of day.
    EXPECT_EQ(Objeto(s[0]).ToJSON(),
              "{\"SOLICITUD_ID\":\"1\",\"NOM_TABLA\":\"EMPLEADOS\",\"ELEM_ID\":\"1\",\"TIPO_SOLICITUD\":\"1\","
              "\"FECHA\":\"20\\/02\\/2026 10:30:05\",\"ESTATUS\":\"P\",\"DATOS\":\"DiasSolicitados=3\\r\\n"
              "FechaInicio=01\\/03\\/2026\\r\\nDescripcion=Viaje\\r\\n\"}");
    // A request stored without a time of day is still written with one, as midnight.
    EXPECT_EQ(Objeto(s[1]).GetValue("FECHA"), "21/02/2026 00:00:00");
    // Moving both ends inwards by one day, to 2 and 14 March, loses both requests, which shows
    // that they begin exactly on the 1st and the 15th.
    EXPECT_EQ(Falla([&] {
                  p.GetInfoSolicitudesEmpleado({F(2, 3, 2026), F(14, 3, 2026), "GOMJ800101AB1", ""});
              }),
              (std::pair<int, std::string>{400, "No existen solicitudes en el periodo indicado."}));
    // The period is the whole year, so it is the employee who has no requests; the message is the
    // same as for an empty period.
    EXPECT_EQ(Falla([&] {
                  p.GetInfoSolicitudesEmpleado({F(1, 1, 2026), F(31, 12, 2026), "ROLP750505CD2", ""});
              }),
              (std::pair<int, std::string>{400, "No existen solicitudes en el periodo indicado."}));
}

TEST_F(Nomina, SubordinatesAreThoseOfTheBossRule) {
    TBrlPersistorInfoNomina p(Empresa());
    http::TJsonObject o = p.GetSolicitudesSubordinados("ROLP750505CD2", F(1, 3, 2026), F(31, 3, 2026));
    const auto& s = o.Find("Solicitudes")->AsArray();
    std::vector<std::string> ids;
    for (const auto& v : s.Items()) ids.push_back(Objeto(v).GetValue("SOLICITUD_ID"));
    // The order of the list is not part of what is checked, so the ids are sorted first. They are
    // compared as text, which agrees with the numeric order while they have a single digit.
    std::sort(ids.begin(), ids.end());
    // Immediate (1, 2), department's (5) and company's (6); not the employee without
    // department (7) nor other kinds of request (3, 4).
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "5", "6"}));
    const auto& primera = Objeto(s[0]);
    // The boss's list adds the employee's full name just before DATOS, which stays the last member
    // as in the employee's own list.
    EXPECT_EQ(primera.Members()[primera.Count() - 2].first, "NOMBRE_COMPLETO");
    EXPECT_EQ(primera.Members().back().first, "DATOS");
    // Outside the period: an empty list; a boss without any: refused.
    EXPECT_EQ(p.GetSolicitudesSubordinados("ROLP750505CD2", F(1, 4, 2026), F(30, 4, 2026)).ToJSON(),
              "{\"Solicitudes\":[]}");
    EXPECT_EQ(Falla([&] { p.GetSolicitudesSubordinados("JSGE800101AA1", F(1, 1, 2026), F(31, 12, 2026)); }),
              (std::pair<int, std::string>{400, "No existen solicitudes."}));
}

// The references are given one at a time to show which is asked for first: the company's
// connection, then Config's or the mail account, depending on the operation. A reference that is
// not set is a 400 with its own text.
TEST_F(Nomina, EveryOperationNeedsItsReferences) {
    TBrlInfoNomina sin;
    const std::string conexion = "No se han configurado los datos de la conexión.";
    EXPECT_EQ(Falla([&] { sin.GetPagosNomina("GOMJ800101AB1", F(1, 1, 2026), F(31, 1, 2026)); }),
              (std::pair<int, std::string>{400, conexion}));
    EXPECT_EQ(Falla([&] { sin.GetPrestamos("GOMJ800101AB1"); }).second, conexion);
    EXPECT_EQ(Falla([&] { sin.EliminarSolicitudVacaciones("GOMJ800101AB1", 1); }).second, conexion);
    TParamsEmail params;
    EXPECT_EQ(Falla([&] { sin.ValidarEnvioEmail("GOMJ800101AB1", params); }).second, conexion);
    TBrlDatosConexionBD empresa = Empresa();
    // The setter takes an address, so the connection data is a local variable that lives through
    // the calls that follow.
    sin.SetDatosConexionBD(&empresa);
    EXPECT_EQ(Falla([&] { sin.ValidarEnvioEmail("GOMJ800101AB1", params); }),
              (std::pair<int, std::string>{400, "No se han configurado los datos de la conexión del Config."}));
    // Config is still not set either, but this call and the two after it stop at the mail account,
    // unlike ValidarEnvioEmail just above.
    EXPECT_EQ(Falla([&] { sin.CrearSolicitudVacaciones("GOMJ800101AB1", TInfoSolicitudVacaciones()); }),
              (std::pair<int, std::string>{400, "No se han configurado los datos del correo."}));
    EXPECT_EQ(Falla([&] { sin.AccionJefeVacaciones("ROLP750505CD2", "Cancelar|S", "1", ""); }).second,
              "No se han configurado los datos del correo.");
    EXPECT_EQ(Falla([&] { sin.EnviarEmailPagosNomina("GOMJ800101AB1", params); }).second,
              "No se han configurado los datos del correo.");
}

// The action arrives as "word|AccionJefe" in one string. Config is left unset and the mail account
// is blank, which is enough because the calls here fail before anything is mailed.
TEST_F(Nomina, DecisionWordsAreSplitAtTheBar) {
    TBrlDatosConexionBD empresa = Empresa();
    TBrlDatosCorreo cuenta;
    TBrlInfoNomina info;
    info.SetDatosConexionBD(&empresa);
    info.SetDatosCorreo(&cuenta);
    // Without a bar the split gives one item, so reading the second, at index 1, raises the list's
    // own error.
    EXPECT_EQ(Falla([&] { info.AccionJefeVacaciones("ROLP750505CD2", "Cancelar", "1", ""); }).second,
              "List index out of bounds (1)");
    // The text ends in a space, and the comparison is exact, so the space has to stay.
    EXPECT_EQ(Falla([&] { info.AccionJefeVacaciones("ROLP750505CD2", "Aprobar|S", "1", ""); }).second,
              "No implementado ");
    // Action words are case-sensitive: "Cancelar" is known and "cancelar" is not.
    EXPECT_EQ(Falla([&] { info.AccionJefeVacaciones("ROLP750505CD2", "cancelar|S", "1", ""); }).second,
              "Error: El tipo de acción no es válido.");
    // An empty "AccionJefe" acts as the boss; the request's status decides.
    Sql("UPDATE SOLICITUDES SET ESTATUS = 'H' WHERE SOLICITUD_ID = 1");
    EXPECT_EQ(
        Falla([&] { info.AccionJefeVacaciones("ROLP750505CD2", "Cancelar|", "1", ""); }),
        (std::pair<int, std::string>{400, "La acción no puede ser cancelada debido a que ya ha sido procesada."}));
    // Back to pending: the deletion below and the tests that expect status "P" read this same row.
    Sql("UPDATE SOLICITUDES SET ESTATUS = 'P' WHERE SOLICITUD_ID = 1");
    // A shared RFC is refused before any request is written.
    TInfoSolicitudVacaciones s;
    s.Fecha = F(4, 5, 2026);
    s.DiasSolicitados = 1;
    EXPECT_EQ(Falla([&] { info.CrearSolicitudVacaciones("DUP800101AA1", s); }),
              (std::pair<int, std::string>{400, "Se encontró duplicidad del usuario indicado."}));
    // Another employee's request is not deleted, and the refusal says so.
    EXPECT_EQ(Falla([&] { info.EliminarSolicitudVacaciones("ROLP750505CD2", 1); }),
              (std::pair<int, std::string>{400, "La solicitud no existe en el sistema o pertenece a otro empleado."}));
}

// ---- payslips by e-mail ----

namespace {

class PagosEmail : public Nomina {
protected:
    // This hides the function of the same name in Nomina, and the framework calls just this one,
    // so the base version has to be called explicitly or there would be no databases. The same
    // goes for the teardown.
    static void SetUpTestSuite() {
        Nomina::SetUpTestSuite();
        test::SmtpSinkOptions o;
        // User and password have to match those given to the account in SetUp, or the server would
        // not accept the login.
        o.user = "avisos@fixture.invalid";
        o.password = "clave-avisos";
        sink = new test::SmtpSink(o);
        // The mail settings belong to the process, so they are kept here and restored in the
        // teardown. The copy differs in one field, the CA file with which the test server's
        // certificate can be verified.
        previos = AjustesCorreo();
        TbrlAjustesCorreo a = previos;
        a.SmtpCaFile = sink->CaFile().string();
        SetAjustesCorreo(a);
    }
    static void TearDownTestSuite() {
        SetAjustesCorreo(previos);
        delete sink;
        Nomina::TearDownTestSuite();
    }
    void SetUp() override {
        // Set before each test and not once for the suite, because the folders are new each time
        // and one test unsets this variable itself.
        setenv("APP_NOMINA_BRELANTO", pelvaro.Folder().c_str(), 1);
        setenv("TEMP", temp.path().c_str(), 1);
        cuenta.FServidor = "127.0.0.1";
        cuenta.FPuerto = sink->Port();
        cuenta.FProveedorAutenticacion = "N";
        cuenta.FDirCorreo = "avisos@fixture.invalid";
        cuenta.FPassword = "clave-avisos";
        cuenta.FEmpresaId = 7;
        info.SetDatosConexionBD(&empresa);
        info.SetDatosConexionConfig(&config);
        info.SetDatosCorreo(&cuenta);
        // The data folder has no final slash here; the program receives it as "/datos/".
        params = {"/datos", "7", "SYSDBA", "masterkey", "Local", "01/01/2026", "31/01/2026", "", ""};
    }
    void TearDown() override {
        unsetenv("APP_NOMINA_BRELANTO");
        unsetenv("TEMP");
    }
    fs::path Base() const { return temp.path() / "Brelanto"; }

    static inline test::SmtpSink* sink = nullptr;
    static inline TbrlAjustesCorreo previos;
    test::PelvaroStandIn pelvaro;
    test::TempDir temp{"temp-nomina"};
    // Members are destroyed in reverse order, so info, which was given the addresses of these
    // objects and of the account, goes before them. Keep it declared after them.
    TBrlDatosConexionBD empresa = Empresa(), config = Config();
    TBrlDatosCorreo cuenta;
    TBrlInfoNomina info;
    TParamsEmail params;
};

}  // namespace

TEST_F(PagosEmail, ChecksBeforeThePayslipsArePromised) {
    // Success is the absence of an exception, and the employee's address is written into params,
    // which is where the later mailing finds it.
    info.ValidarEnvioEmail("GOMJ800101AB1", params);
    EXPECT_EQ(params.Email, "juana.gomez@fixture.invalid");

    TParamsEmail p = params;
    EXPECT_EQ(
        Falla([&] { info.ValidarEnvioEmail("SINC800101AA1", p); }),
        (std::pair<int, std::string>{400, "El usuario indicado no tiene registrada su cuenta de correo electrónico."}));
    // Dates the program could not read are refused here.
    p = params;
    p.FechaIni = "2026-01-01";
    EXPECT_EQ(Falla([&] { info.ValidarEnvioEmail("GOMJ800101AB1", p); }),
              (std::pair<int, std::string>{400, "La fecha indicada no es válida."}));
    // Without the program: the message names the folder.
    fs::remove(pelvaro.Program());
    p = params;
    // The program is already gone, yet the complaint is about the missing address: the employee is
    // checked before the program.
    EXPECT_EQ(Falla([&] { info.ValidarEnvioEmail("SINC800101AA1", p); }).second,
              "El usuario indicado no tiene registrada su cuenta de correo electrónico.");
    EXPECT_EQ(Falla([&] { info.ValidarEnvioEmail("GOMJ800101AB1", p); }),
              (std::pair<int, std::string>{400, "No se encontró el ejecutable de generación de pagos de nómina. :" +
                                                    pelvaro.Folder().string()}));
    // Without the variable there is no folder to name, so the message ends at the colon. SetUp
    // sets it again for the next test.
    unsetenv("APP_NOMINA_BRELANTO");
    EXPECT_EQ(Falla([&] { info.ValidarEnvioEmail("GOMJ800101AB1", p); }).second,
              "No se encontró el ejecutable de generación de pagos de nómina. :");
}

TEST_F(PagosEmail, ChequePaymentsNeedBankAccountsAndPayslipsAPrintForm) {
    TParamsEmail p = params;
    const std::string cuentas =
        "Para poder imprimir pagos de nómina de cheques es necesario tener cuentas bancarias registradas.";
    // The fixture has no bank accounts and this employee has a cheque payment in January, so the
    // default period is refused.
    EXPECT_EQ(Falla([&] { info.ValidarEnvioEmail("CHEQ800101AA1", p); }), (std::pair<int, std::string>{400, cuentas}));
    // A period whose one payment is a transfer.
    Sql("INSERT INTO PAGOS_NOMINA (PAGO_NOMINA_ID, NOMINA_ID, EMPLEADO_ID, FECHA, APLICADO, TOTAL_PERCEP, TOTAL_RETEN, "
        "FORMA_PAGO, TIPO_NOM) VALUES (8, 5, 6, '2026-01-23', 'S', 1000, 0, 'T', 'V')");
    p.FechaIni = "17/01/2026";  // no cheque payment in the period
    // Accepted although there are still no accounts: what counts is the payments inside the
    // period, and from 17 January on there is just the transfer of the 23rd.
    info.ValidarEnvioEmail("CHEQ800101AA1", p);
    Sql("DELETE FROM PAGOS_NOMINA WHERE PAGO_NOMINA_ID = 8");
    Sql("INSERT INTO CUENTAS_BANCARIAS (CUENTA_BANCARIA_ID, NOMBRE) VALUES (-1, 'Pagadora')");
    p = params;
    // The January period refused at the start passes now; one bank account is enough.
    info.ValidarEnvioEmail("CHEQ800101AA1", p);
    Sql("DELETE FROM CUENTAS_BANCARIAS");

    // Sql() writes to the company database, and the print forms live in Config, so this script is
    // run directly.
    test::WriteFile(dbs->Root() / "sinformas.sql", "DELETE FROM RB_ITEM;\nCOMMIT;\n");
    test::RunIsqlScript(dbs->Config(), dbs->Root() / "sinformas.sql");
    EXPECT_EQ(Falla([&] { info.ValidarEnvioEmail("GOMJ800101AB1", p); }),
              (std::pair<int, std::string>{400, "No hay formas de impresión de nómina registradas en la empresa."}));
    test::WriteFile(dbs->Root() / "forma.sql",
                    "INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME) VALUES (1, 2, 'Recibo');\nCOMMIT;\n");
    test::RunIsqlScript(dbs->Config(), dbs->Root() / "forma.sql");
}

// This check counts initial balances and so differs from GetPagosNomina: 1 to 2 January is
// accepted here and refused there.
TEST_F(PagosEmail, APeriodWithoutPaymentsOfTheEmployeeIsRefused) {
    const struct {
        const char* fechaIni;
        const char* fechaFin;
        bool acepta;
    } casos[] = {
        {"01/02/2026", "28/02/2026", false},
        {"16/01/2026", "09/01/2026", false},  // reversed: both ends are payment days
        {"01/01/2026", "02/01/2026", true},   // initial balances only: the program exports them
    };
    for (const auto& c : casos) {
        TParamsEmail p = params;
        p.FechaIni = c.fechaIni;
        p.FechaFin = c.fechaFin;
        // Code 0 means that nothing was thrown, which is how the accepted period is told from the
        // refused ones.
        const auto r = Falla([&] { info.ValidarEnvioEmail("GOMJ800101AB1", p); });
        if (c.acepta)
            EXPECT_EQ(r.first, 0) << c.fechaIni << ": " << r.second;
        else
            EXPECT_EQ(r, (std::pair<int, std::string>{400, "No existen pagos en el periodo indicado."})) << c.fechaIni;
    }
}

TEST_F(PagosEmail, TheRunMailsTheZipFromAPrivateFolderAndCleansUp) {
    // Exit code 0, and a ZIP left behind; without the second argument the program succeeds but
    // leaves none.
    pelvaro.Configure(0, true);
    info.ValidarEnvioEmail("GOMJ800101AB1", params);
    const std::size_t antes = sink->Messages().size();
    // The call returns once the program has ended and the mail is out, so runs and messages can be
    // read at once without waiting.
    info.EnviarEmailPagosNomina("GOMJ800101AB1", params);

    auto runs = pelvaro.Runs();
    ASSERT_EQ(runs.size(), 1u);
    const auto& a = runs[0].args;
    ASSERT_EQ(a.size(), 10u);
    // The tenth argument is left out because its folder name differs from run to run. The fourth
    // is "-" where the password would go; the password travels by standard input, as checked
    // below, and so stays out of the process list.
    EXPECT_EQ((std::vector<std::string>(a.begin(), a.begin() + 9)),
              (std::vector<std::string>{"/datos/", "7", "SYSDBA", "-", "Local", "EnvioCorreo", "1", "01/01/2026",
                                        "31/01/2026"}));
    EXPECT_EQ(runs[0].stdinText, "masterkey\n");
    // The run folder: private, named from the employee id, gone afterwards.
    fs::path salida = a[9];
    EXPECT_EQ(salida.filename(), "PagosNomina.pdf");
    EXPECT_EQ(salida.parent_path().parent_path(), Base());
    // rfind with position 0 tests for a prefix: the name starts with the employee id and goes on
    // with a part that is not fixed.
    EXPECT_EQ(salida.parent_path().filename().string().rfind("Pagos_1_", 0), 0u);
    EXPECT_FALSE(fs::exists(salida.parent_path()));
    struct stat st {};
    ASSERT_EQ(::stat(Base().c_str(), &st), 0);
    // The mask keeps the permission bits: just the owner may enter the base folder, which outlives
    // the run folders.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto mensajes = sink->Messages();
    ASSERT_EQ(mensajes.size(), antes + 1);
    std::string correo = test::ParseMailWithPython(mensajes.back().eml);
    EXPECT_NE(correo.find("\"filename\": \"PagosNomina.zip\""), std::string::npos);
    EXPECT_NE(correo.find("\"Subject\": \"Brelanto | Pagos de nómina\""), std::string::npos);
    EXPECT_NE(correo.find("juana.gomez@fixture.invalid"), std::string::npos);
    EXPECT_NE(correo.find("Has solicitado tus pagos de n"), std::string::npos);
}

TEST_F(PagosEmail, AFailedExportRaisesItsCodeAndLeavesNoFolder) {
    pelvaro.Configure(105);
    const std::size_t antes = sink->Messages().size();
    // The program's exit code ends up in the text, while the -1 comes from Falla: this is a plain
    // std::exception and not a TbrlException with a 400.
    EXPECT_EQ(
        Falla([&] { info.EnviarEmailPagosNomina("GOMJ800101AB1", params); }),
        (std::pair<int, std::string>{
            -1, "Hubo un problema al enviar los pagos de nómina por correo electrónico.\r\nCódigo de error: 105"}));
    // The base folder stays and the run's own folder is gone, even though the call ended in an
    // exception.
    EXPECT_TRUE(fs::is_empty(Base()));
    // An export that succeeds without a ZIP fails at the mail; nothing stays.
    pelvaro.Configure(0);
    EXPECT_EQ(Falla([&] { info.EnviarEmailPagosNomina("GOMJ800101AB1", params); }).first, -1);
    EXPECT_TRUE(fs::is_empty(Base()));
    EXPECT_EQ(sink->Messages().size(), antes);
    // A base folder others may write into is not used.
    fs::permissions(Base(), fs::perms::all);
    pelvaro.Configure(0, true);
    EXPECT_EQ(Falla([&] { info.EnviarEmailPagosNomina("GOMJ800101AB1", params); }).second,
              "La carpeta temporal " + Base().string() + " no es segura.");
    // Two runs for three calls: the failed export and the one without a ZIP. The third call was
    // refused because of the folder before the program was started.
    EXPECT_EQ(pelvaro.Runs().size(), 2u);
}
