// The real olvindra process on the demo's data under mistyped input: the dates of
// every dated route, deletions that would remove nothing, routes that do not exist and
// companies the connection does not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"

using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using nlohmann::json;

namespace {

// Juana is employee 1001 and Pedro, her boss, employee 1000, the numbers the seeded requests below
// use.
const std::string kJuana = "GOMJ800101AB1";
const std::string kPedro = "ROLP750505CD2";
const std::string kFechaNoValida = "La fecha indicada no es válida.";
// One text for two cases, an id that does not exist and a request of someone else, so the caller
// cannot tell them apart.
const std::string kSolicitudAjena = "La solicitud no existe en el sistema o pertenece a otro empleado.";

// Requests 1 (Pedro's, pending), 2 (Juana's, accepted by the boss) and 3 (Juana's, pending).
std::string Solicitud(int empleado, const char* estatus, const char* fecha) {
    // The -1 does not stay: the tests find the rows as 1, 2 and 3, so the order of the calls in
    // SetUpTestSuite decides which request has which id. DATOS holds name=value lines, each ended
    // by CR LF, spelled with ASCII_CHAR because a plain SQL literal has no escapes for them.
    return "INSERT INTO SOLICITUDES (SOLICITUD_ID, NOM_TABLA, ELEM_ID, TIPO_SOLICITUD, FECHA, ESTATUS, DATOS) "
           "VALUES (-1, 'EMPLEADOS', " + std::to_string(empleado) + ", '1', '2026-02-01 10:00:00', '" + estatus +
           "', 'DiasSolicitados=1' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'FechaInicio=" + fecha +
           "' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'Descripcion=Prueba' || ASCII_CHAR(13) || ASCII_CHAR(10));\n";
}

// One server process and one set of databases serve the whole suite, so what a test stores or
// deletes is seen by the tests after it. Those that change rows either put them back or rely on
// running in the order written, which is noted where it matters.
class EntradasE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Built in order of need: the folder that receives the scripts, the databases made from
        // them, the drive that points at the databases and last the server that reads the drive.
        work = new brl::test::TempDir("entradas-e2e");
        // The three requests go in as the extra script, after the demo's own, because they refer
        // to employees that the demo must already have created.
        dbs = new brl::test::FbDatabases(
            DemoScripts("company", work->path(),
                        Solicitud(1000, "P", "02/03/2026") + Solicitud(1001, "H", "09/03/2026") +
                            Solicitud(1001, "P", "04/05/2026") + "COMMIT;\n"),
            "DEMO");
        // No mail server listens on port 1 of the loopback.
        for (const auto& f : DemoScripts("config", work->path(),
                                         "UPDATE SERVIDORES_CORREO SET SERVIDOR = '127.0.0.1', PUERTO = 1;\nCOMMIT;\n"))
            brl::test::RunIsqlScript(dbs->Config(), f);
        // The folder exists but is empty, and the server's environment is pointed at it below, so
        // the run does not depend on what the machine has installed.
        std::filesystem::create_directories(work->path() / "sin-pelvaro");
        drive = new OlvindraDrive();
        drive->Write({{"Demo", dbs->Root().string()}});
        brl::test::OlvindraOptions o{drive->Path()};
        o.env["APP_NOMINA_BRELANTO"] = (work->path() / "sin-pelvaro").string();
        server = new OlvindraServer(o);
    }
    // Reverse order of creation: the server process has to end before its drive and databases are
    // removed under it.
    static void TearDownTestSuite() {
        delete server;
        delete drive;
        delete dbs;
        delete work;
    }

    // Sends the request with the user's Basic credentials and the demo password. The fields are
    // appended to the query untouched, so each must start with "&" and have its special characters
    // already percent-encoded. A test that needs another company or spelling of the connection
    // replaces the last argument.
    static HttpAnswer Pide(const std::string& metodo, const std::string& ruta, const std::string& usuario,
                           const std::string& campos, const std::string& empresa = "Conexion=Demo&Empresa=DEMO") {
        return server->Request(metodo, ruta + "?" + empresa + campos,
                               {"Authorization: Basic " + brl::test::Base64(usuario + ":Demo.2026")});
    }
    // The answer's message; "<body>" when the body is no JSON object with one.
    static std::string Mensaje(const HttpAnswer& a) {
        // With exceptions turned off, a body that cannot be parsed gives a discarded value, which
        // is not an object. The caller's comparison then fails showing the raw body instead of
        // ending the test with a parse error.
        json j = json::parse(a.body, nullptr, false);
        return j.is_object() && j.contains("message") ? j["message"].get<std::string>() : "<" + a.body + ">";
    }
    // Reads the company database directly, not through the server, so it shows what was really
    // stored. The condition is pasted into the SQL as it is ("1 = 1" counts all rows) and the
    // count comes back as text, hence the quoted numbers in the comparisons.
    static std::string Cuenta(const std::string& donde) {
        return brl::test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM SOLICITUDES WHERE " + donde);
    }

    static inline brl::test::TempDir* work = nullptr;
    static inline brl::test::FbDatabases* dbs = nullptr;
    static inline OlvindraDrive* drive = nullptr;
    static inline OlvindraServer* server = nullptr;
};

}  // namespace

// Varies one date parameter at a time while the others keep a good value, so a refusal can only
// come from the one under test. The table has ten date parameters and each gets ten requests: six
// bad values, one with the parameter left out and three spellings of the same day.
TEST_F(EntradasE2E, EveryDatedRouteReadsItsDatesByOneRule) {
    // Each row names the user the route is asked as, the date parameters to vary and the other
    // fields it needs. The subordinates' route is asked as Pedro because he is the boss.
    const struct {
        const char* metodo;
        const char* ruta;
        std::string usuario;
        std::vector<std::string> fechas;
        std::string otros;
    } rutas[] = {
        {"GET", "/Nomina/PagosNomina", kJuana, {"FechaIni", "FechaFin"}, ""},
        {"GET", "/Nomina/InfoSolicitudes", kJuana, {"FechaIni", "FechaFin"}, ""},
        {"GET", "/Nomina/GetSolicitudesSubordinados", kPedro, {"FechaIni", "FechaFin"}, ""},
        {"GET", "/Nomina/InfoDiasVacaciones", kJuana, {"FechaIni"}, ""},
        {"POST", "/Nomina/EnviaPagosNominaEmail", kJuana, {"FechaIni", "FechaFin"}, ""},
        // The day falls in a closed payroll: nothing is kept.
        {"POST", "/Nomina/SolicitarVacaciones", kJuana, {"Fecha"}, "&DiasSolicitados=1"},
    };
    // Builds the date part of the query. For FechaIni and FechaFin with FechaFin under test and
    // the value "hoy" it gives "&FechaIni=13/01/2026&FechaFin=hoy". A null value leaves the
    // parameter out altogether, while an empty string still sends "&FechaFin=", so missing and
    // empty are separate cases.
    auto campos = [](const std::vector<std::string>& fechas, const std::string& cual, const std::string* valor) {
        std::string q;
        for (const auto& f : fechas) {
            if (f != cual) q += "&" + f + "=" + (f == "FechaFin" ? "31/12/2026" : "13/01/2026");
            else if (valor) q += "&" + f + "=" + *valor;
        }
        return q;
    };
    // In turn: a day no month has, the 29th of February in a year that is not a leap year, dashes
    // instead of slashes, a word, nothing, and a time without a date.
    const std::string malas[] = {"32/01/2026", "29/02/2026", "2026-01-01", "hoy", "", "10:30"};
    for (const auto& r : rutas)
        for (const auto& f : r.fechas) {
            for (const auto& v : malas) {
                HttpAnswer a = Pide(r.metodo, r.ruta, r.usuario, r.otros + campos(r.fechas, f, &v));
                EXPECT_EQ(a.status, 400) << r.ruta << " " << f << "=" << v << " " << a.body;
                EXPECT_EQ(Mensaje(a), kFechaNoValida) << r.ruta << " " << f << "=" << v;
            }
            HttpAnswer falta = Pide(r.metodo, r.ruta, r.usuario, r.otros + campos(r.fechas, f, nullptr));
            EXPECT_EQ(falta.status, 400) << r.ruta << " without " << f;
            EXPECT_EQ(Mensaje(falta), kFechaNoValida) << r.ruta << " without " << f;
            // A day over 12 is read first or second alike, as the year first is.
            const std::string enero13 = "13/01/2026", mesPrimero = "01/13/2026", anoPrimero = "2026/01/13";
            // This answer is the reference for the other spellings. Its status is not fixed, since
            // a route may still refuse the day for a reason of its own; it must only not be the
            // date message. With FechaFin under test both ends are 13/01/2026, a range of one day.
            HttpAnswer a = Pide(r.metodo, r.ruta, r.usuario, r.otros + campos(r.fechas, f, &enero13));
            EXPECT_NE(Mensaje(a), kFechaNoValida) << r.ruta << " " << f;
            // 01/13/2026 can only be the 13th of January, as there is no month 13. Status and body
            // must equal the reference, which shows that the same day was understood and not
            // merely that some date was accepted.
            for (const std::string* otra : {&mesPrimero, &anoPrimero}) {
                HttpAnswer b = Pide(r.metodo, r.ruta, r.usuario, r.otros + campos(r.fechas, f, otra));
                EXPECT_EQ(b.status, a.status) << r.ruta << " " << f << "=" << *otra;
                EXPECT_EQ(b.body, a.body) << r.ruta << " " << f << "=" << *otra;
            }
        }
    // The balance of a real day, and the January payment of the 16th.
    EXPECT_EQ(Pide("GET", "/Nomina/InfoDiasVacaciones", kJuana, "&FechaIni=02/03/2026").body,
              "{\"DiasCorrespondientes\":\"22\",\"DiasUsados\":\"0\",\"DiasDisponibles\":\"22\"}");
    json pagos = json::parse(Pide("GET", "/Nomina/PagosNomina", kJuana, "&FechaIni=13/01/2026&FechaFin=31/01/2026").body);
    // ASSERT, because the next line reads the first payment and means nothing if the list is
    // empty.
    ASSERT_EQ(pagos["Pagos"].size(), 1u);
    EXPECT_EQ(pagos["Pagos"][0]["FECHA"], "16/01/2026");
    // The pending requests are still Pedro's 1 and Juana's 3, so none of the vacation requests
    // sent above was stored. This has to run before the deletion test, which removes request 3 and
    // would leave one.
    EXPECT_EQ(Cuenta("ESTATUS = 'P'"), "2");
}

TEST_F(EntradasE2E, ADeletionThatRemovesNothingIsRefused) {
    // Request 2 is refused in two ways. Pedro gets the message for someone else's request although
    // it is also processed, so ownership is decided first; Juana, who owns it, is told that it has
    // been processed.
    const struct {
        std::string usuario, solicitud, mensaje;
    } casos[] = {
        {kJuana, "1", kSolicitudAjena},  // Pedro's
        {kJuana, "99999", kSolicitudAjena},
        {kPedro, "2", kSolicitudAjena},  // the boss, of Juana's
        {kJuana, "2", "La solicitud no puede ser eliminada debido a que ya ha sido procesada."},
    };
    for (const auto& c : casos) {
        HttpAnswer a = Pide("DELETE", "/Nomina/EliminarSolicitud", c.usuario, "&SolicitudId=" + c.solicitud);
        EXPECT_EQ(a.status, 400) << c.usuario << " " << c.solicitud;
        EXPECT_EQ(Mensaje(a), c.mensaje) << c.usuario << " " << c.solicitud;
    }
    // The messages alone would not prove that nothing was deleted, so the rows are counted too.
    EXPECT_EQ(Cuenta("SOLICITUD_ID IN (1, 2)"), "2");
    // One's own pending request is removed, once.
    HttpAnswer a = Pide("DELETE", "/Nomina/EliminarSolicitud", kJuana, "&SolicitudId=3");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{}");
    EXPECT_EQ(Cuenta("SOLICITUD_ID = 3"), "0");
    // The id is gone now, so the second attempt gets the same answer as the unknown 99999 above,
    // not a second success.
    a = Pide("DELETE", "/Nomina/EliminarSolicitud", kJuana, "&SolicitudId=3");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(Mensaje(a), kSolicitudAjena);
    // The successful deletion took its own row and no other.
    EXPECT_EQ(Cuenta("SOLICITUD_ID IN (1, 2)"), "2");
}

// Covers a path that does not exist, the root, and real paths asked with the wrong method:
// EliminarSolicitud is a DELETE route, PagosNomina a GET and RegistrarDispositivo a POST. A wrong
// method is a 404 like an unknown path, and no credentials are needed to get it.
TEST_F(EntradasE2E, TheAnswerToNoRouteIsJson) {
    // Only the first pair is spelled out; the list takes its element type from it and the other
    // braces convert to that.
    for (auto [metodo, ruta] : {std::pair{"GET", "/no/existe"}, {"GET", "/"}, {"GET", "/Nomina/EliminarSolicitud"},
                                {"POST", "/Nomina/PagosNomina"}, {"GET", "/ControlAsistencia/RegistrarDispositivo"}}) {
        HttpAnswer a = server->Request(metodo, ruta);
        EXPECT_EQ(a.status, 404) << metodo << " " << ruta;
        json j = json::parse(a.body, nullptr, false);
        // ASSERT, so that a body that is no JSON object stops here and is printed, before its
        // message is looked up.
        ASSERT_TRUE(j.is_object()) << a.body;
        EXPECT_EQ(j["message"], "El servidor no pudo procesar la petición.\r\nEs necesario actualizar el servidor de "
                                "Apps Brelanto.\r\nConsulta a tu administrador Brelanto");
    }
}

// Asks eleven routes for two companies each, one with no file at all and one that differs from
// DEMO only in case.
TEST_F(EntradasE2E, ACompanyTheConnectionDoesNotHaveIsNamedAsSuch) {
    // The requests say "demo" but the message must say "Demo": the connection is named as it was
    // configured, not as the caller typed it.
    const std::string mensaje =
        "La empresa seleccionada no existe en la conexión \"Demo\".\r\nConsulte al Administrador del sistema.";
    const std::pair<const char*, const char*> rutas[] = {
        {"POST", "/LoginUsrExterno/Login"},          {"GET", "/ConsultarInfoUsuario"},
        {"GET", "/Nomina/PagosNomina"},              {"GET", "/Nomina/Prestamos"},
        {"GET", "/Nomina/InfoDiasVacaciones"},       {"GET", "/Nomina/InfoSolicitudes"},
        {"DELETE", "/Nomina/EliminarSolicitud"},     {"POST", "/Nomina/SolicitarVacaciones"},
        {"POST", "/ControlAsistencia/ValidaDispositivo"}, {"POST", "/ControlAsistencia/RegistrarDispositivo"},
        {"POST", "/ControlAsistencia/RegistrarAsistencia"}};
    // The company's name is the file's, matched exactly; the connection's is not.
    for (const char* empresa : {"NOEXISTE", "demo"})
        for (auto [metodo, ruta] : rutas) {
            // One query with the fields of all the routes, so that none of them can refuse for a
            // missing field before it gets to the company.
            const std::string campos = "?Conexion=demo&Empresa=" + std::string(empresa) +
                                       "&Sistema=NO&FechaIni=01/01/2026&FechaFin=31/01/2026&Fecha=13/01/2026"
                                       "&DiasSolicitados=1&SolicitudId=1&IMEI=1&NOMBRE_DISPOSITIVO=n"
                                       "&TIPO_AUNTENTICACION=C";
            // Each with the credential of its scheme (a device's key, or the employee's).
            const std::string credencial =
                std::string(ruta) == "/ControlAsistencia/ValidaDispositivo"
                    ? "Bearer " + kClaveKioscoDemo
                    : "Basic " + brl::test::Base64(kJuana + ":Demo.2026");
            HttpAnswer a = server->Request(metodo, ruta + campos, {"Authorization: " + credencial});
            EXPECT_EQ(a.status, 400) << ruta << " " << empresa;
            EXPECT_EQ(Mensaje(a), mensaje) << ruta << " " << empresa;
        }
    // The counterpart: the same lower-case connection with the company's exact name is served, so
    // the refusals above come from the company and not from the connection.
    EXPECT_EQ(Pide("GET", "/Nomina/Prestamos", kJuana, "", "Conexion=demo&Empresa=DEMO").status, 200);
}

TEST_F(EntradasE2E, AStoredTextThatIsNotUtf8IsRefusedNamingTheParameter) {
    // Taken at the start instead of a fixed number, because the tests before this one may have
    // changed how many requests there are.
    const std::string antes = Cuenta("1 = 1");
    // The bytes FF and FE never occur in UTF-8. C3 opens a two-byte character, but the 28 after
    // it, a "(", cannot be its second byte.
    const struct {
        const char* metodo;
        const char* ruta;
        std::string usuario, campos, parametro;
    } casos[] = {
        {"POST", "/Nomina/SolicitarVacaciones", kJuana, "&Fecha=02/03/2026&DiasSolicitados=1&Descripcion=Viaje%FF%28",
         "Descripcion"},
        {"PUT", "/Nomina/AceptarRechazarVacaciones", kPedro,
         "&SolicitudId=1&Accion=Cancelar&AccionJefe=S&Descripcion=%C3%28", "Descripcion"},
        {"POST", "/LoginUsrExterno/Login", kJuana, "&Sistema=NO&DeviceId=disp%FE", "DeviceId"},
    };
    for (const auto& c : casos) {
        HttpAnswer a = Pide(c.metodo, c.ruta, c.usuario, c.campos);
        EXPECT_EQ(a.status, 400) << c.ruta;
        EXPECT_EQ(Mensaje(a), "El parámetro " + c.parametro + " no es texto UTF-8 válido.") << c.ruta;
    }
    // Nothing stored: no new request, the pending one as it was, no device.
    EXPECT_EQ(Cuenta("1 = 1"), antes);
    EXPECT_EQ(Cuenta("SOLICITUD_ID = 1 AND ESTATUS = 'P'"), "1");
    // Zero holds only until the last test of the suite signs Juana in with a device token, which
    // it leaves stored, so this test has to run before that one.
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM DATOS_ADICIONALES WHERE DATOS LIKE '%DEVICE_ID%'"),
              "0");
}

// A credential of another scheme than the route's is answered as such, before the route
// looks for the employee or the device it would name.
TEST_F(EntradasE2E, ACredentialOfAnotherSchemeIsAnsweredAsSuch) {
    const std::string basic = "El encabezado Authorization de esta ruta debe ser del esquema Basic.";
    const std::string bearer =
        "El encabezado Authorization de esta ruta debe ser del esquema Bearer (la clave del dispositivo).";
    const std::string deJuana = "Basic " + brl::test::Base64(kJuana + ":Demo.2026");
    // As in the company test, every field a route may want is present, with the IMEI of a kiosk
    // that is registered. The scheme of the credential is then the one thing wrong with the
    // request.
    const std::string campos = "&Sistema=NO&FechaIni=01/01/2026&FechaFin=31/01/2026&Fecha=13/01/2026"
                               "&DiasSolicitados=1&SolicitudId=1&IMEI=" + kImeiKioscoDemo +
                               "&NOMBRE_DISPOSITIVO=Lector&Codigo=1234&Intento=1&Accion=Cancelar&AccionJefe=S";
    // The routes that take the employee's Basic credentials, given something else.
    const std::set<std::string> deDispositivo = {"/ControlAsistencia/ValidaDispositivo",
                                                 "/ControlAsistencia/SincronizaEmpLectorBiom"};
    // Five of these are not checked for a scheme here because they ask for no credential.
    // RegistrarAsistencia is left out for another reason: its scheme depends on
    // TIPO_AUNTENTICACION, so it has its own cases further down.
    const std::set<std::string> sinCredencial = {"/Configuracion/Empresas", "/Configuracion/Conexiones",
                                                 "/Configuracion/LectoresBiometricos",
                                                 "/Configuracion/TipoAuntenticacion",
                                                 "/ControlAsistencia/RegistrarDispositivo",
                                                 "/ControlAsistencia/RegistrarAsistencia"};
    int basicas = 0;
    for (const auto& r : OlvindraRoutes()) {
        if (deDispositivo.count(r.path) || sinCredencial.count(r.path)) continue;
        // The key is the demo kiosk's real one, so the refusal is about the scheme and not about a
        // bad key. Digest stands for a scheme that no route takes.
        for (const std::string& otra : {"Bearer " + kClaveKioscoDemo, std::string("Digest username=\"") + kJuana + "\""}) {
            HttpAnswer a = server->Request(r.method, std::string(r.path) + "?Conexion=Demo&Empresa=DEMO" + campos,
                                           {"Authorization: " + otra});
            EXPECT_EQ(a.status, 400) << r.path << " " << otra;
            EXPECT_EQ(Mensaje(a), basic) << r.path << " " << otra;
        }
        // Counts routes, not requests: 14 routes with two credentials each make 28 requests.
        ++basicas;
    }
    // Guards the loop against passing with little or nothing tested. A new route in the table
    // changes the number unless it is put in one of the two sets, so whoever adds it has to decide
    // which credential it takes.
    EXPECT_EQ(basicas, 14);
    // The routes of a device's key, given the employee's credentials.
    const struct {
        const char* ruta;
        std::string campos, cabecera, mensaje;
    } casos[] = {
        {"/ControlAsistencia/ValidaDispositivo", "", deJuana, bearer},
        {"/ControlAsistencia/SincronizaEmpLectorBiom", "", deJuana, bearer},
        {"/ControlAsistencia/RegistrarAsistencia", "&TIPO_AUNTENTICACION=B&TIPO_REGISTRO=E", deJuana, bearer},
        // A registration by credentials takes the employee's, not a key.
        {"/ControlAsistencia/RegistrarAsistencia", "&TIPO_AUNTENTICACION=C&TIPO_REGISTRO=E", "Bearer " + kClaveKioscoDemo,
         basic},
    };
    // RegistrarAsistencia is there twice with opposite results: type B wants the device's key and
    // refuses Juana's credentials, type C wants hers and refuses the key.
    for (const auto& c : casos) {
        HttpAnswer a = server->Request("POST", std::string(c.ruta) + "?Conexion=Demo&Empresa=DEMO&IMEI=" +
                                                   kImeiKioscoDemo + "&NOMBRE_DISPOSITIVO=Lector" + c.campos,
                                       {"Authorization: " + c.cabecera});
        EXPECT_EQ(a.status, 400) << c.ruta << c.campos;
        EXPECT_EQ(Mensaje(a), c.mensaje) << c.ruta << c.campos;
    }
    // The route's own scheme, its name in any case, goes on to the route; a route of
    // neither reads no header; an empty header is no credential.
    EXPECT_EQ(server->Request("POST", "/LoginUsrExterno/Login?Conexion=Demo&Empresa=DEMO&Sistema=NO",
                              {"Authorization: bASIC " + brl::test::Base64(kJuana + ":Demo.2026")})
                  .status,
              200);
    HttpAnswer v = server->Request("POST", "/ControlAsistencia/ValidaDispositivo?Conexion=Demo&Empresa=DEMO&IMEI=" +
                                               kImeiKioscoDemo,
                                   {"Authorization: BEARER " + kClaveKioscoDemo});
    EXPECT_EQ(v.body, "{\"ESTATUS_DISPOSITIVO\":\"A\"}");
    // "x" is no device's key, yet the answer is 200, which shows that the header is not looked at.
    EXPECT_EQ(server->Request("GET", "/Configuracion/Conexiones", {"Authorization: Bearer x"}).status, 200);
    HttpAnswer vacia = server->Request("POST", "/LoginUsrExterno/Login?Conexion=Demo&Empresa=DEMO&Sistema=NO",
                                       {"Authorization: "});
    // Only the scheme message is ruled out; what the route does answer without a credential is not
    // settled here.
    EXPECT_NE(Mensaje(vacia), basic);
}

// A text the column's character set (ISO-8859-1) cannot hold (Cyrillic, an emoji, fullwidth
// digits, an en dash), on every route that stores a text: 400 naming the parameter, nothing
// stored, never a '?'. A text it holds is stored as it was sent.
TEST_F(EntradasE2E, AStoredTextOutsideItsColumnsCharacterSetIsRefusedNamingTheParameter) {
    // The requests, the devices and Juana's additional data are noted before anything is sent, as
    // these are the three places the routes below write to.
    const std::string antes = Cuenta("1 = 1");
    const auto sql = [](const std::string& s) { return brl::test::SqlValue(dbs->Company(), s); };
    const std::string dispositivos = sql("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST");
    const std::string datosJuana =
        sql("SELECT DATOS FROM DATOS_ADICIONALES WHERE NOM_TABLA = 'EMPLEADOS' AND ELEM_ID = 1001");
    // All four are well-formed UTF-8, so they get past the check of the earlier test and have to
    // be stopped by the character set, with a different message. The en dash is the near miss:
    // Windows-1252 has it, ISO-8859-1 does not.
    const std::string fuera[] = {"Планшет Склад", "Caja \xF0\x9F\x98\x80", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93",
                                 "Caja \xE2\x80\x93 norte"};
    for (const auto& texto : fuera) {
        const std::string t = brl::test::UrlEncode(texto);
        // Five cases for each of the four texts, 20 requests in all. RegistrarDispositivo is there
        // twice because it stores both the name and the IMEI; each time the other field is good,
        // so the message must name the right one.
        const struct {
            const char* metodo;
            const char* ruta;
            std::string usuario, campos, parametro;
        } casos[] = {
            {"POST", "/ControlAsistencia/RegistrarDispositivo", kJuana, "&IMEI=880000000000771&NOMBRE_DISPOSITIVO=" + t,
             "NOMBRE_DISPOSITIVO"},
            {"POST", "/ControlAsistencia/RegistrarDispositivo", kJuana, "&NOMBRE_DISPOSITIVO=Caja%20sur&IMEI=" + t, "IMEI"},
            {"POST", "/Nomina/SolicitarVacaciones", kJuana, "&Fecha=07/09/2026&DiasSolicitados=1&Descripcion=" + t,
             "Descripcion"},
            {"PUT", "/Nomina/AceptarRechazarVacaciones", kPedro,
             "&SolicitudId=1&Accion=Cancelar&AccionJefe=S&Descripcion=" + t, "Descripcion"},
            {"POST", "/LoginUsrExterno/Login", kJuana, "&Sistema=NO&DeviceId=" + t, "DeviceId"},
        };
        for (const auto& c : casos) {
            HttpAnswer a = Pide(c.metodo, c.ruta, c.usuario, c.campos);
            EXPECT_EQ(a.status, 400) << c.ruta << " " << texto << " " << a.body;
            EXPECT_EQ(Mensaje(a), "El parámetro " + c.parametro + " contiene caracteres que no se pueden guardar.")
                << c.ruta << " " << texto;
        }
    }
    EXPECT_EQ(Cuenta("1 = 1"), antes);
    // The seeded text of request 1 has no question mark, so one found here would be a character
    // lost in conversion.
    EXPECT_EQ(Cuenta("SOLICITUD_ID = 1 AND ESTATUS = 'P' AND DATOS NOT CONTAINING '?'"), "1");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST"), dispositivos);
    EXPECT_EQ(sql("SELECT DATOS FROM DATOS_ADICIONALES WHERE NOM_TABLA = 'EMPLEADOS' AND ELEM_ID = 1001"), datosJuana);

    // Inside the set: stored, and read back, as sent.
    const std::string nombre = "Tableta \xC3\xB1 \xC3\xBC \xC2\xBF\xC2\xA1 \xC2\xBD \xC2\xA9 \xC3\x9F \xC3\xBF";
    // Each pair of escapes in the name is one character that takes a single byte in the column: C3
    // B1 is U+00F1, and C3 BF is U+00FF, the last one the set has.
    HttpAnswer a = Pide("POST", "/ControlAsistencia/RegistrarDispositivo", kJuana,
                        "&IMEI=880000000000777&NOMBRE_DISPOSITIVO=" + brl::test::UrlEncode(nombre));
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(sql("SELECT NOMBRE FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '880000000000777'"), nombre);
    // The literal is split before the "a" because a hex escape takes all the hex digits that
    // follow it: written together, \xAD and "a" would be read as one escape, \xADa. An "o" or "!"
    // after an escape needs no split.
    const std::string descripcion = "A\xC3\xB1o nuevo: \xC2\xA1Ol\xC3\xA9! \xC2\xBD d\xC3\xAD" "a \xC2\xA9 \xC3\x9F \xC3\xBF";
    a = Pide("POST", "/Nomina/SolicitarVacaciones", kJuana,
             "&Fecha=07/09/2026&DiasSolicitados=1&Descripcion=" + brl::test::UrlEncode(descripcion));
    EXPECT_EQ(a.status, 200) << a.body;
    // The start date is enough to find the new row: the seeded requests begin on other days, and
    // the refused ones above, sent with this same date, left nothing behind.
    const std::string id = sql("SELECT SOLICITUD_ID FROM SOLICITUDES WHERE ELEM_ID = 1001 AND DATOS CONTAINING "
                               "'FechaInicio=07/09/2026'");
    // Without an id the statements below would end in "SOLICITUD_ID = " and be invalid SQL.
    ASSERT_FALSE(id.empty());
    EXPECT_NE(sql("SELECT DATOS FROM SOLICITUDES WHERE SOLICITUD_ID = " + id).find("Descripcion=" + descripcion),
              std::string::npos);
    const std::string visto = "Visto bueno: \xC3\xB1 \xC3\xBC \xC2\xBD";
    // The boss's text is stored in the DATOS of the same request, again as a Descripcion line, so
    // it is checked the same way as Juana's.
    a = Pide("PUT", "/Nomina/AceptarRechazarVacaciones", kPedro,
             "&Accion=PendienteRH&AccionJefe=S&SolicitudId=" + id + "&Descripcion=" + brl::test::UrlEncode(visto));
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_NE(sql("SELECT DATOS FROM SOLICITUDES WHERE SOLICITUD_ID = " + id).find("Descripcion=" + visto),
              std::string::npos);
    const std::string token = "token-\xC3\xB1-\xC3\xBC-\xC2\xBD";
    a = Pide("POST", "/LoginUsrExterno/Login", kJuana, "&Sistema=NO&DeviceId=" + brl::test::UrlEncode(token));
    EXPECT_EQ(a.status, 200) << a.body;
    // DATOS holds more than the token, so the line is searched for instead of comparing the whole
    // text.
    const std::string datos = sql("SELECT DATOS FROM DATOS_ADICIONALES WHERE NOM_TABLA = 'EMPLEADOS' AND ELEM_ID = 1001");
    EXPECT_NE(datos.find("DEVICE_ID=" + token), std::string::npos) << datos;
    // Removes the request and the device this test added, so that the shared database has the same
    // rows as before.
    sql("DELETE FROM SOLICITUDES WHERE SOLICITUD_ID = " + id);
    sql("DELETE FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '880000000000777'");
}
