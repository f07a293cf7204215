// olvindra --upgrade-databases on the demo's databases (DEMO, and VACDEMO beside it) with
// the server's own tables, columns, generator and indices dropped: what the service's
// start says of them, what the command makes and tells, run twice, and the routes that
// use them afterwards. And every server script run again by isql on a database that has
// its objects.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "appsserver/esquema/ObjetosServidorBrl.h"
#include "appsserver/rest/demo_data.h"
#include "appsserver/rest/drive.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "platform/biometric/ReaderSimulator.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/OlvindraServer.h"
#include "support/SmtpSink.h"

namespace fs = std::filesystem;
using brl::test::HttpAnswer;
using brl::test::OlvindraServer;
using nlohmann::json;

namespace {

const std::string kJuana = "GOMJ800101AB1";
const std::string kOrden = "; ejecute olvindra --upgrade-databases.\r\n";

// Every table and column (its type, length and nullability), index and generator of the
// database's own, one text each.
std::set<std::string> Esquema(const fs::path& base) {
    brl::TbrlDADatabase d;
    brl::test::OpenAsSysdba(d, base);
    brl::TbrlDATransaction t;
    t.SetDefaultDatabase(&d);
    t.StartTransaction();
    brl::TbrlDAQuery q;
    brl::test::Execute(
        d, t, q,
        "SELECT 'columna ' || TRIM(RF.RDB$RELATION_NAME) || '.' || TRIM(RF.RDB$FIELD_NAME) || ' ' || F.RDB$FIELD_TYPE "
        "|| ' ' || COALESCE(F.RDB$FIELD_LENGTH, 0) || ' ' || COALESCE(RF.RDB$NULL_FLAG, 0) || ' ' || "
        "IIF(RF.RDB$DEFAULT_SOURCE IS NULL, 'sin', 'con') FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON "
        "F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
        "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 "
        "UNION ALL SELECT 'tabla ' || TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "UNION ALL SELECT 'indice ' || TRIM(RDB$INDEX_NAME) || ' de ' || TRIM(RDB$RELATION_NAME) FROM RDB$INDICES "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$INDEX_NAME NOT STARTING WITH 'RDB$' "
        "UNION ALL SELECT 'generador ' || TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$GENERATOR_NAME NOT STARTING WITH 'RDB$' "
        "UNION ALL SELECT 'disparador ' || TRIM(RDB$TRIGGER_NAME) || ' de ' || TRIM(RDB$RELATION_NAME) || ' ' || "
        "COALESCE(RDB$TRIGGER_INACTIVE, 0) FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    std::set<std::string> r;
    for (; q.IsOpen() && !q.Eof(); q.Next()) r.insert(q.Fields(0).AsString());
    q.Close();
    t.Commit();
    return r;
}

void Ejecuta(const fs::path& base, const std::vector<std::string>& sentencias) {
    for (const auto& s : sentencias) brl::test::SqlValue(base, s);
}

// The demo's databases of connection Demo (its company DEMO, and VACDEMO listed in its
// EMPRESAS), its notices account on the test's SMTP server, and a biometric reader.
class ActualizaBases : public ::testing::Test {
protected:
    void SetUp() override {
        sink = std::make_unique<brl::test::SmtpSink>(brl::test::DemoNoticesSink());
        work = std::make_unique<brl::test::TempDir>("actualiza-bases");
        dbs = std::make_unique<brl::test::FbDatabases>(DemoScripts("company", work->path()), "DEMO");
        for (const auto& f : DemoScripts("config", work->path(),
                                         "UPDATE SERVIDORES_CORREO SET PUERTO = " + std::to_string(sink->Port()) +
                                             ";\nINSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO, NOMBRE) VALUES (2, "
                                             "'VACDEMO', 'Vacaciones Demo');\nCOMMIT;\n"))
            brl::test::RunIsqlScript(dbs->Config(), f);
        vacdemo = dbs->CompanyCopy("VACDEMO");
        lector = std::make_unique<brl::biometric::ReaderSimulator>();
        drive = std::make_unique<OlvindraDrive>();
        Escribe({});
    }
    // The settings file: connection Demo, and those given.
    void Escribe(std::vector<DriveConnection> otras) {
        DriveConnection demo;
        demo.name = "Demo";
        demo.folder = dbs->Root().string();
        otras.insert(otras.begin(), demo);
        drive->Write(otras, "C", {{"Lector Entrada", "127.0.0.1"}});
    }
    std::map<std::string, std::set<std::string>> Esquemas() const {
        return {{"config", Esquema(dbs->Config())}, {"DEMO", Esquema(dbs->Company())}, {"VACDEMO", Esquema(vacdemo)}};
    }
    // The command on the drive: its exit status, what it printed and its errors.
    int Actualiza(std::string& salida, std::string& errores) const {
        return brl::test::RunOlvindraToEnd({"--upgrade-databases"}, {{"SystemDrive", drive->Path().string()}}, &errores,
                                           std::chrono::seconds(120), &salida);
    }
    std::unique_ptr<OlvindraServer> Servidor() const {
        brl::test::OlvindraOptions o;
        o.systemDrive = drive->Path();
        o.env["BRL_SMTP_CA_FILE"] = sink->CaFile().string();
        o.env["BRL_PUERTO_PRUEBA_LECTOR"] = std::to_string(lector->Port());
        return std::make_unique<OlvindraServer>(o);
    }
    // What the command and the start call each database.
    std::string De(const std::string& empresa) const {
        const std::string ruta = "xnet://" + (empresa.empty() ? dbs->Config() : dbs->Root() / (empresa + ".fdb")).string();
        return empresa.empty() ? "La base de datos de configuración de la conexión Demo (" + ruta + ")"
                               : "La base de datos de la empresa " + empresa + " de la conexión Demo (" + ruta + ")";
    }

    std::unique_ptr<brl::test::SmtpSink> sink;
    std::unique_ptr<brl::test::TempDir> work;
    std::unique_ptr<brl::test::FbDatabases> dbs;
    fs::path vacdemo;
    std::unique_ptr<brl::biometric::ReaderSimulator> lector;
    std::unique_ptr<OlvindraDrive> drive;
};

}  // namespace

// Everything of the server's dropped, in Config.fdb and DEMO, part of it in VACDEMO: the
// start names each database, what it lacks and the command; the command makes it all
// back, as the scripts make it on a new database, and run again changes nothing; the code
// routes and a registration by the reader then answer as on the demo.
TEST_F(ActualizaBases, TheCommandMakesBackWhatWasDroppedOnceAndTheRoutesAnswerAsBefore) {
    const auto antes = Esquemas();
    Ejecuta(dbs->Config(), {"DROP TABLE TRABAJOS_OLVINDRA", "DROP GENERATOR GEN_TRABAJOS_OLVINDRA"});
    Ejecuta(dbs->Company(), {"DROP TABLE IDENTIFICACIONES_TOMADAS", "DROP TABLE CODIGOS_FALLIDOS_CUENTAS",
                             "DROP TABLE CODIGOS_EMITIDOS_CUENTAS", "DROP TABLE DIRECCIONES_CONOCIDAS"});
    // VACDEMO as an earlier version left it: no devices' keys, the wrong codes' table
    // without the column of the familiar addresses.
    Ejecuta(vacdemo, {"DROP INDEX IDX_IDENTIFICACIONES_TOMA", "DROP TRIGGER DISPOSITIVOS_CA_CLAVES",
                      "DROP TABLE CLAVES_DISPOSITIVOS_ASIST",
                      "ALTER TABLE CODIGOS_FALLIDOS_CUENTAS DROP FALLIDOS_CONOCIDAS", "DROP TABLE DIRECCIONES_CONOCIDAS"});
    ASSERT_NE(Esquemas(), antes);
    {
        auto s = Servidor();
        for (const std::string& linea :
             {De("") + " no tiene lo que usa este servidor: el generador GEN_TRABAJOS_OLVINDRA, la tabla "
                       "TRABAJOS_OLVINDRA, el índice IX_TRABAJOS_OLVINDRA_PROP, la columna "
                       "TRABAJOS_OLVINDRA.ENTREGA_INCIERTA, la columna TRABAJOS_OLVINDRA.ENTREGAS_POSIBLES",
              De("DEMO") + " no tiene lo que usa este servidor: la tabla IDENTIFICACIONES_TOMADAS, el índice "
                           "IDX_IDENTIFICACIONES_TOMA, la tabla CODIGOS_FALLIDOS_CUENTAS, la columna "
                           "CODIGOS_FALLIDOS_CUENTAS.FALLIDOS_CONOCIDAS, la tabla CODIGOS_EMITIDOS_CUENTAS, el índice "
                           "IDX_CODIGOS_EMITIDOS_CUENTAS, la tabla DIRECCIONES_CONOCIDAS",
              De("VACDEMO") + " no tiene lo que usa este servidor: el índice IDX_IDENTIFICACIONES_TOMA, la tabla "
                              "CLAVES_DISPOSITIVOS_ASIST, la columna CLAVES_DISPOSITIVOS_ASIST.RESUMEN_CLAVE, la "
                              "columna CLAVES_DISPOSITIVOS_ASIST.DIRECCION_REGISTRO, la columna "
                              "CLAVES_DISPOSITIVOS_ASIST.FECHA_REGISTRO, la columna "
                              "CLAVES_DISPOSITIVOS_ASIST.DISPOSITIVO_ID, el disparador DISPOSITIVOS_CA_CLAVES, la "
                              "columna CODIGOS_FALLIDOS_CUENTAS.FALLIDOS_CONOCIDAS, la tabla DIRECCIONES_CONOCIDAS"})
            EXPECT_TRUE(s->WaitForLogLines(brl::os::Utf8ToAnsi(": " + linea + kOrden), 1)) << linea;
        EXPECT_EQ(s->Stop(), 0);
    }

    std::string salida, errores;
    ASSERT_EQ(Actualiza(salida, errores), 0) << salida << errores;
    EXPECT_EQ(errores, "");
    EXPECT_EQ(salida, "Scripts de " + (brl::test::SourceDir() / "db").string() + ".\n" + De("") +
                          ": se creó el generador GEN_TRABAJOS_OLVINDRA, se creó la tabla TRABAJOS_OLVINDRA, se creó "
                          "el índice IX_TRABAJOS_OLVINDRA_PROP.\n" +
                          De("DEMO") +
                          ": se creó la tabla IDENTIFICACIONES_TOMADAS, se creó el índice IDX_IDENTIFICACIONES_TOMA, "
                          "se creó la tabla CODIGOS_FALLIDOS_CUENTAS, se creó la tabla CODIGOS_EMITIDOS_CUENTAS, se "
                          "creó el índice IDX_CODIGOS_EMITIDOS_CUENTAS, se creó la tabla DIRECCIONES_CONOCIDAS.\n" +
                          De("VACDEMO") +
                          ": se creó el índice IDX_IDENTIFICACIONES_TOMA, se creó la tabla CLAVES_DISPOSITIVOS_ASIST, "
                          "se creó el disparador DISPOSITIVOS_CA_CLAVES, se agregó la columna "
                          "CODIGOS_FALLIDOS_CUENTAS.FALLIDOS_CONOCIDAS, se creó la tabla "
                          "DIRECCIONES_CONOCIDAS.\n");
    EXPECT_EQ(Esquemas(), antes);

    ASSERT_EQ(Actualiza(salida, errores), 0) << salida << errores;
    EXPECT_EQ(errores, "");
    const std::string igual = ": sin cambios, tiene todo lo que usa el servidor.\n";
    EXPECT_EQ(salida, "Scripts de " + (brl::test::SourceDir() / "db").string() + ".\n" + De("") + igual + De("DEMO") +
                          igual + De("VACDEMO") + igual);
    EXPECT_EQ(Esquemas(), antes);

    auto s = Servidor();
    auto post = [&](const std::string& ruta, const std::string& basic, const std::string& campos = {}) {
        return s->Request("POST", ruta + "?Conexion=Demo&Empresa=DEMO" + campos,
                          {"Authorization: Basic " + brl::test::Base64(basic)});
    };
    // A code, a wrong one counted in the account's total, the right one.
    ASSERT_EQ(post("/LoginUsrExterno/GeneraCodigoVerificacion", kJuana + ":x", "&Sistema=NO").status, 200);
    ASSERT_EQ(sink->Messages().size(), 1u);
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM CODIGOS_EMITIDOS_CUENTAS"), "1");
    std::smatch m;
    const std::string html = json::parse(brl::test::ParseMailWithPython(sink->Messages()[0].eml))["parts"][0]["text"];
    ASSERT_TRUE(std::regex_search(html, m, std::regex(R"(font-size:20px;">(\d{4})<)"))) << html;
    const std::string codigo = m[1];
    HttpAnswer a = post("/LoginUsrExterno/ValidaCodigoVerificacion", kJuana + ":x",
                        "&Sistema=NO&Intento=1&Codigo=" + std::string(codigo == "1000" ? "1001" : "1000"));
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(), "SELECT FALLIDOS FROM CODIGOS_FALLIDOS_CUENTAS WHERE RFC = '" +
                                                      kJuana + "'"),
              "1");
    a = post("/LoginUsrExterno/ValidaCodigoVerificacion", kJuana + ":x", "&Sistema=NO&Intento=2&Codigo=" + codigo);
    EXPECT_EQ(a.status, 200) << a.body;
    // A sign-in keeps its address.
    a = post("/LoginUsrExterno/Login", kJuana + ":Demo.2026", "&Sistema=NO");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM DIRECCIONES_CONOCIDAS"), "1");
    // A registration by the reader claims its identification.
    brl::test::SqlValue(dbs->Company(), "UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = '2026-02-13 08:55:00'");
    lector->AddUser({"7", "Juana G\xC3\xB3mez Mart\xC3\xADnez", "1234", "1001", 0, true});
    lector->IdentifyOnRegEvent("7");
    a = s->Request("POST", "/ControlAsistencia/RegistrarAsistencia?Conexion=Demo&Empresa=DEMO&TIPO_AUNTENTICACION=B"
                           "&TIPO_REGISTRO=E&NOMBRE_DISPOSITIVO=Lector%20Entrada&IMEI=" + kImeiKioscoDemo,
                   {"Authorization: Bearer " + kClaveKioscoDemo});
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_NE(a.body.find("\"NUMERO\":\"1001\""), std::string::npos) << a.body;
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM IDENTIFICACIONES_TOMADAS"), "1");
    EXPECT_EQ(s->Stop(), 0);
    const std::string log = s->ReadServerLog();
    const std::string ultimo = log.substr(log.rfind(": Se inici"));
    EXPECT_EQ(ultimo.find("no tiene"), std::string::npos) << ultimo;
}

// A table of an earlier version, without the columns and the index of this one: they are
// added to it, its rows kept.
TEST_F(ActualizaBases, AnEarlierTableGetsTheColumnsAndTheIndexItLacks) {
    const auto antes = Esquemas();
    Ejecuta(dbs->Config(), {"DROP INDEX IX_TRABAJOS_OLVINDRA_PROP", "ALTER TABLE TRABAJOS_OLVINDRA DROP ENTREGA_INCIERTA",
                            "ALTER TABLE TRABAJOS_OLVINDRA DROP ENTREGAS_POSIBLES",
                            "INSERT INTO TRABAJOS_OLVINDRA (TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, FECHA_FIN, "
                            "EMAIL) VALUES (7, 'Demo', 'DEMO', 'GOMJ800101AB1', '01/01/2026', '31/01/2026', "
                            "'juana.gomez@demo.invalid')"});
    std::string salida, errores;
    ASSERT_EQ(Actualiza(salida, errores), 0) << salida << errores;
    EXPECT_EQ(errores, "");
    EXPECT_NE(salida.find(De("") + ": se creó el índice IX_TRABAJOS_OLVINDRA_PROP, se agregó la columna "
                                   "TRABAJOS_OLVINDRA.ENTREGA_INCIERTA, se agregó la columna "
                                   "TRABAJOS_OLVINDRA.ENTREGAS_POSIBLES.\n"),
              std::string::npos)
        << salida;
    EXPECT_EQ(Esquemas(), antes);
    EXPECT_EQ(brl::test::SqlValue(dbs->Config(), "SELECT RFC FROM TRABAJOS_OLVINDRA WHERE TRABAJO_ID = 7"), kJuana);
}

// The devices' keys of an earlier version, given to whoever registered and bound to no
// row: the command adds the column of the row a key was given for, after which no key of
// before serves and a registration stores none; the administrator gives the kiosk its
// key again.
TEST_F(ActualizaBases, TheDevicesKeysOfAnEarlierVersionServeNoMoreOnceTheCommandRan) {
    Ejecuta(dbs->Company(),
            {"DROP TRIGGER DISPOSITIVOS_CA_CLAVES",
             "ALTER TABLE CLAVES_DISPOSITIVOS_ASIST DROP DISPOSITIVO_ID, ADD CLAVE_ANULADA SMALLINT DEFAULT 0 NOT NULL",
             "ALTER TABLE CLAVES_DISPOSITIVOS_ASIST ALTER RESUMEN_CLAVE SET NOT NULL"});
    std::string salida, errores;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Actualiza(salida, errores), 0) << salida << errores;
        EXPECT_EQ(salida.find(De("DEMO") + ": se agreg\xC3\xB3 la columna CLAVES_DISPOSITIVOS_ASIST.DISPOSITIVO_ID, se cre\xC3\xB3 "
                                           "el disparador DISPOSITIVOS_CA_CLAVES.\n") !=
                      std::string::npos,
                  i == 0)
            << salida;
    }
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '" +
                                                      kImeiKioscoDemo + "' AND DISPOSITIVO_ID IS NULL"),
              "1");
    auto s = Servidor();
    auto valida = [&](const std::string& clave) {
        return s->Request("POST", "/ControlAsistencia/ValidaDispositivo?Conexion=Demo&Empresa=DEMO&IMEI=" + kImeiKioscoDemo,
                          {"Authorization: Bearer " + clave});
    };
    HttpAnswer a = valida(kClaveKioscoDemo);
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_NE(a.body.find("El dispositivo no se identific"), std::string::npos) << a.body;
    a = s->Request("POST", "/ControlAsistencia/RegistrarDispositivo?Conexion=Demo&Empresa=DEMO&IMEI=867530900000777"
                           "&NOMBRE_DISPOSITIVO=Caseta");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{}");
    std::string clave;
    ASSERT_EQ(brl::test::RunOlvindraToEnd({"--new-device-key", "Demo", "DEMO", kImeiKioscoDemo},
                                          {{"SystemDrive", drive->Path().string()}}, &errores, std::chrono::seconds(30),
                                          &clave),
              0)
        << errores;
    ASSERT_EQ(clave.size(), 65u) << clave;
    EXPECT_EQ(valida(clave.substr(0, 64)).body, "{\"ESTATUS_DISPOSITIVO\":\"A\"}");
    EXPECT_EQ(s->Stop(), 0);
}

// A company database of the previous version, whose keys are bound to their rows by the
// identifier alone: the command, run while the back office has a transaction open, takes
// the keys of rows that are gone and makes the trigger (run again, it changes nothing);
// from then on a row the back office deletes takes its key with it, so the row added again
// with its old identifier is served by no key of before.
TEST_F(ActualizaBases, AKeyGoesWithItsRowOnceTheCommandMadeTheTrigger) {
    const std::string huerfana = "867530900000888";
    Ejecuta(dbs->Company(),
            {"DROP TRIGGER DISPOSITIVOS_CA_CLAVES",
             "INSERT INTO CLAVES_DISPOSITIVOS_ASIST (IMEI, RESUMEN_CLAVE, DISPOSITIVO_ID) VALUES ('" + huerfana + "', '" +
                 std::string(64, 'A') + "', 987654)"});
    std::string salida, errores;
    {
        brl::test::OpenTransaction oficina(dbs->Company(), "SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST");
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(Actualiza(salida, errores), 0) << salida << errores;
            EXPECT_EQ(salida.find(De("DEMO") + ": se cre\xC3\xB3 el disparador DISPOSITIVOS_CA_CLAVES.\n") !=
                          std::string::npos,
                      i == 0)
                << salida;
        }
    }
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '" +
                                                      huerfana + "' AND RESUMEN_CLAVE IS NULL AND DISPOSITIVO_ID IS NULL"),
              "1");
    auto s = Servidor();
    auto valida = [&] {
        const HttpAnswer a =
            s->Request("POST", "/ControlAsistencia/ValidaDispositivo?Conexion=Demo&Empresa=DEMO&IMEI=" + kImeiKioscoDemo,
                       {"Authorization: Bearer " + kClaveKioscoDemo});
        return std::to_string(a.status) + " " + a.body;
    };
    EXPECT_EQ(valida(), "200 {\"ESTATUS_DISPOSITIVO\":\"A\"}");
    const std::string id = brl::test::SqlValue(
        dbs->Company(), "SELECT DISPOSITIVO_CONTROL_ASIST_ID FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '" + kImeiKioscoDemo + "'");
    ASSERT_FALSE(id.empty());
    Ejecuta(dbs->Company(), {"DELETE FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '" + kImeiKioscoDemo + "'",
                             "INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
                             "VALUES (" + id + ", 'Tableta recepci\xC3\xB3n', '" + kImeiKioscoDemo + "', 'A')"});
    EXPECT_EQ(brl::test::SqlValue(dbs->Company(), "SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '" +
                                                      kImeiKioscoDemo + "'"),
              "0");
    const std::string refusal = valida();
    EXPECT_EQ(refusal.substr(0, 4), "400 ") << refusal;
    EXPECT_NE(refusal.find("El dispositivo no se identific"), std::string::npos) << refusal;
    EXPECT_EQ(s->Stop(), 0);
}

// A database the command cannot open is named with why, the others are done all the
// same, and the exit status says that not all of them are; once it is back, 0.
TEST_F(ActualizaBases, ADatabaseAwayIsNamedAndTheExitStatusIsNotZero) {
    const fs::path otra = work->path() / "otra";
    Escribe({{"Otra", otra.string()}});
    Ejecuta(dbs->Company(), {"DROP TABLE CODIGOS_FALLIDOS_CUENTAS"});
    Ejecuta(vacdemo, {"DROP TABLE CODIGOS_FALLIDOS_CUENTAS"});
    const fs::path aparte = work->path() / "VACDEMO.aparte";
    fs::rename(vacdemo, aparte);
    std::string salida, errores;
    EXPECT_EQ(Actualiza(salida, errores), 1) << salida << errores;
    EXPECT_NE(salida.find(De("DEMO") + ": se creó la tabla CODIGOS_FALLIDOS_CUENTAS.\n"), std::string::npos) << salida;
    EXPECT_NE(errores.find(De("VACDEMO") + ": no se pudo abrir: "), std::string::npos) << errores;
    EXPECT_NE(errores.find("La base de datos de configuración de la conexión Otra (xnet://" +
                           (otra / "System" / "Config.fdb").string() + "): no se pudo abrir: "),
              std::string::npos)
        << errores;
    EXPECT_NE(errores.find("olvindra: 2 bases de datos no quedaron completas.\n"), std::string::npos) << errores;

    fs::rename(aparte, vacdemo);
    Escribe({});
    EXPECT_EQ(Actualiza(salida, errores), 0) << salida << errores;
    EXPECT_NE(salida.find(De("VACDEMO") + ": se creó la tabla CODIGOS_FALLIDOS_CUENTAS.\n"), std::string::npos)
        << salida;
    EXPECT_EQ(brl::test::SqlValue(vacdemo, "SELECT COUNT(*) FROM CODIGOS_FALLIDOS_CUENTAS"), "0");
}

// A company file beside the listed ones that EMPRESAS does not name (a copy left in the
// folder) is served by no route: each answers the unknown company, and neither the start
// nor a route names it or sends the administrator to the command, which leaves it be.
// Once EMPRESAS lists it, the start names what it lacks, the command makes it and the
// routes serve it.
TEST_F(ActualizaBases, ACompanyFileThatEmpresasDoesNotListIsServedOnlyOnceListedAndThenMended) {
    const fs::path otra = dbs->CompanyCopy("OTRA");
    Ejecuta(otra, {"DROP TABLE CODIGOS_FALLIDOS_CUENTAS"});
    const auto sinLista = Esquema(otra);
    const std::string basic = "Authorization: Basic " + brl::test::Base64(kJuana + ":Demo.2026");
    const struct {
        const char* metodo;
        const char* ruta;
        const char* campos;
    } rutas[] = {
        {"POST", "/LoginUsrExterno/Login", "&Sistema=NO"},
        {"GET", "/Nomina/Prestamos", ""},
        {"GET", "/ConsultarInfoUsuario", ""},
        {"GET", "/Nomina/PagosNomina", "&FechaIni=01/01/2026&FechaFin=31/01/2026"},
    };
    auto pide = [&](const OlvindraServer& s, const auto& r) {
        return s.Request(r.metodo, std::string(r.ruta) + "?Conexion=Demo&Empresa=OTRA" + r.campos, {basic});
    };
    const std::string deOtra = brl::os::Utf8ToAnsi(De("OTRA"));
    {
        auto s = Servidor();
        for (const auto& r : rutas) {
            SCOPED_TRACE(r.ruta);
            const HttpAnswer a = pide(*s, r);
            EXPECT_EQ(a.status, 400) << a.body;
            const json j = json::parse(a.body, nullptr, false);
            EXPECT_EQ(j.is_object() && j.contains("message") ? j["message"].get<std::string>() : a.body,
                      "La empresa seleccionada no existe en la conexión \"Demo\".\r\nConsulte al Administrador del sistema.");
        }
        EXPECT_EQ(s->Stop(), 0);
        const std::string log = s->ReadServerLog();
        EXPECT_EQ(log.find((dbs->Root() / "OTRA.fdb").string()), std::string::npos) << log;
    }
    EXPECT_TRUE(sink->Messages().empty());
    std::string salida, errores;
    ASSERT_EQ(Actualiza(salida, errores), 0) << salida << errores;
    EXPECT_EQ((salida + errores).find("OTRA"), std::string::npos) << salida << errores;
    EXPECT_EQ(Esquema(otra), sinLista);

    brl::test::ListCompany(dbs->Config(), "OTRA");
    {
        auto s = Servidor();
        const std::string linea = ": " + deOtra + " no tiene lo que usa este servidor: ";
        ASSERT_TRUE(s->WaitForLogLines(linea, 1)) << s->ReadServerLog();
        const std::string log = s->ReadServerLog();
        const std::size_t inicio = log.find(linea);
        const std::string suya = log.substr(inicio, log.find("\r\n", inicio) + 2 - inicio);
        EXPECT_NE(suya.find("la tabla CODIGOS_FALLIDOS_CUENTAS"), std::string::npos) << suya;
        EXPECT_EQ(suya.substr(suya.size() - kOrden.size()), kOrden);
        EXPECT_EQ(s->Stop(), 0);
    }
    ASSERT_EQ(Actualiza(salida, errores), 0) << salida << errores;
    EXPECT_NE(salida.find(De("OTRA") + ": se creó la tabla CODIGOS_FALLIDOS_CUENTAS"), std::string::npos) << salida;
    EXPECT_EQ(Esquema(otra), Esquema(dbs->Company()));
    auto s = Servidor();
    const HttpAnswer a = pide(*s, rutas[0]);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{\"Usuario\":\"" + kJuana + "\"}");
    EXPECT_EQ(s->Stop(), 0);
}

// Each script of the server run by isql, twice, on a database that has its objects (as
// an administrator may): no failure, nothing changed.
TEST_F(ActualizaBases, EveryScriptOfTheServerRunsAgainOnADatabaseThatHasItsObjects) {
    const auto antes = Esquemas();
    for (const auto& s : brl::ScriptsServidor()) {
        SCOPED_TRACE(s.Ruta);
        const fs::path base = s.Base == brl::TBaseServidor::Configuracion ? dbs->Config() : dbs->Company();
        for (int vez = 0; vez < 2; ++vez) EXPECT_NO_THROW(brl::test::RunIsqlScript(base, brl::test::SourceDir() / "db" / s.Ruta));
    }
    EXPECT_EQ(Esquemas(), antes);
}
