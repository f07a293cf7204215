// The signed-in employee's information and the row-to-JSON rules, against a company
// database built from db/.
#include <gtest/gtest.h>

#include <cstring>

#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/payroll/InfoNominaBrl.h"
#include "appsserver/payroll/PersistorInfoNominaBrl.h"
#include "common/EncryptBrl.h"
#include "common/ExceptionBrl.h"
#include "support/FbFixture.h"
#include "support/test_env.h"

using namespace brl;

namespace {

// Hex digits, two to a byte. The same text goes into the row's x'...' literal and through
// PngBase64, so it must hold an even number of hex digits and nothing else.
const char* const kPng = "89504E470D0A1A0A0000000D4948445200000001000000010806000000";  // any bytes serve

// Juana (1) with a hiring and a re-hiring, two assimilated dates, a secondary picture
// stored before her principal one; Pedro (2) boss without picture and without second
// surname; two employees sharing an RFC (3, 4); an inactive one (5).
const char* const kFilas = R"SQL(
INSERT INTO FRECUENCIAS_PAGO (FREPAG_ID, NOMBRE) VALUES (1, 'Semanal');
INSERT INTO PUESTOS_NO (PUESTO_NO_ID, NOMBRE) VALUES (1, 'Auxiliar administrativo');
INSERT INTO DEPTOS_NO (DEPTO_NO_ID, NOMBRE) VALUES (1, 'Administración');
INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRES, APELLIDO_PATERNO, APELLIDO_MATERNO, PUESTO_NO_ID, DEPTO_NO_ID,
  FREPAG_ID, RFC, CURP, REG_IMSS, FECHA_INGRESO, ESTATUS)
  VALUES (1, 1001, 'Juana', 'Gómez', 'Martínez', 1, 1, 1, 'GOMJ800101AB1', 'GOMJ800101HDFMRN09', '12345678901',
  '2019-03-01', 'A');
INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRES, APELLIDO_PATERNO, FREPAG_ID, RFC, ES_JEFE, ESTATUS)
  VALUES (2, 1000, 'Pedro', 'Rodríguez', 1, 'ROLP750505CD2', TRUE, 'A');
INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRES, FREPAG_ID, RFC, ESTATUS) VALUES (3, 3, 'Uno', 1, 'DUP800101AA1', 'A');
INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRES, FREPAG_ID, RFC, ESTATUS) VALUES (4, 4, 'Dos', 1, 'dup800101aa1', 'A');
INSERT INTO EMPLEADOS (EMPLEADO_ID, NUMERO, NOMBRES, FREPAG_ID, RFC, ESTATUS) VALUES (5, 5, 'Baja', 1, 'BAJA800101AB1', 'B');
INSERT INTO INCIDENCIAS (INCIDENCIA_ID, EMPLEADO_ID, TIPO_INCI, FECHA) VALUES (1, 1, 'I', '2019-03-01');
INSERT INTO INCIDENCIAS (INCIDENCIA_ID, EMPLEADO_ID, TIPO_INCI, FECHA) VALUES (2, 1, 'R', '2021-07-15');
INSERT INTO INCIDENCIAS (INCIDENCIA_ID, EMPLEADO_ID, TIPO_INCI, FECHA) VALUES (3, 1, 'I', '2015-01-10');
INSERT INTO ESTATUS_ASIMILADOS (ESTATUS_ASIMILADO_ID, EMPLEADO_ID, FECHA) VALUES (1, 1, '2020-01-01');
INSERT INTO ESTATUS_ASIMILADOS (ESTATUS_ASIMILADO_ID, EMPLEADO_ID, FECHA) VALUES (2, 1, '2022-06-30');
INSERT INTO ROLES_IMAGENES_EMPLEADOS (ROL_IMAGEN_EMP_ID, NOMBRE, ES_PPAL) VALUES (1, 'Credencial', 'N');
INSERT INTO ROLES_IMAGENES_EMPLEADOS (ROL_IMAGEN_EMP_ID, NOMBRE, ES_PPAL) VALUES (2, 'Fotografía', 'S');
INSERT INTO IMAGENES_EMPLEADOS (IMAGEN_EMPLEADO_ID, EMPLEADO_ID, ROL_IMAGEN_EMP_ID, IMAGEN) VALUES (1, 1, 1, x'0102');
INSERT INTO IMAGENES_EMPLEADOS (IMAGEN_EMPLEADO_ID, EMPLEADO_ID, ROL_IMAGEN_EMP_ID, IMAGEN) VALUES (2, 1, 2, x'@PNG@');
COMMIT;
)SQL";

// The rows are inserted once for the whole suite and no test here changes them, so the tests can
// run in any order. A test that writes would have to undo its work or the others' expected texts
// would no longer hold.
class InfoUsuarioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs = new test::FbDatabases();
        std::string filas = kFilas;
        // The 5 is the length of "@PNG@", and only the first occurrence is replaced. If the marker
        // were missing, find would give npos and replace would throw std::out_of_range, stopping
        // the setup before a script with a bad literal is run.
        filas.replace(filas.find("@PNG@"), 5, kPng);
        test::WriteFile(dbs->Root() / "filas.sql", filas);
        test::RunIsqlScript(dbs->Company(), dbs->Root() / "filas.sql");
    }
    static void TearDownTestSuite() {
        // Pooled connections are closed first, while the databases they point to still exist;
        // deleting the fixture comes last.
        PoolConexionesProceso().CierraInactivas();
        delete dbs;
    }
    static TBrlDatosConexionBD Empresa() { return TBrlDatosConexionBD(dbs->Company().string(), "SYSDBA", "masterkey"); }
    // Gives the JSON on success and the message on a refusal, so that a test compares either with
    // one string. A TbrlException must carry code 400; an exception of another type is not caught
    // and fails the test.
    static std::string Info(const std::string& usuario) {
        // Declared before `info`, which gets its address, so it is destroyed after it and the
        // pointer stays good throughout the call.
        TBrlDatosConexionBD d = Empresa();
        TBrlInfoNomina info;
        info.SetDatosConexionBD(&d);
        try {
            return info.GetInfoUsuario(usuario).ToJSON();
        } catch (const TbrlException& e) {
            EXPECT_EQ(e.CodigoError(), 400);
            return e.Message();
        }
    }
    // Builds the expected picture from the same digits that were inserted: each pair is read in
    // base 16 (a pair "1F" would give 31) and becomes one byte before the Base64 step.
    static std::string PngBase64() {
        std::string bytes;
        for (std::size_t i = 0; i < std::strlen(kPng); i += 2)
            bytes += static_cast<char>(std::stoi(std::string(kPng + i, 2), nullptr, 16));
        return StreamABase64(bytes);
    }
    static inline test::FbDatabases* dbs = nullptr;
};

}  // namespace

TEST_F(InfoUsuarioTest, TheEmployeesColumnsInOrderWithThePrincipalPicture) {
    EXPECT_EQ(Info("GOMJ800101AB1"),
              "{\"NUMERO\":\"1001\",\"NOMBRE\":\"Juana G\\u00F3mez Mart\\u00EDnez\",\"PUESTO\":\"Auxiliar "
              "administrativo\",\"DEPARTAMENTO\":\"Administraci\\u00F3n\",\"RFC\":\"GOMJ800101AB1\",\"CURP\":"
              "\"GOMJ800101HDFMRN09\",\"NSS\":\"12345678901\",\"FECHA_INGRESO\":\"01\\/03\\/2019\","
              "\"FECHA_REINGRESO\":\"15\\/07\\/2021\",\"FECHA_ASIMILADO\":\"30\\/06\\/2022\",\"FECHA_ING_EMP\":"
              "\"01\\/03\\/2019\",\"ES_JEFE\":\"False\",\"IMAGEN\":\"" +
                  PngBase64() + "\"}");
    // A missing name part empties NOMBRE; no picture gives ""; null columns give "".
    EXPECT_EQ(Info("ROLP750505CD2"),
              "{\"NUMERO\":\"1000\",\"NOMBRE\":\"\",\"PUESTO\":\"\",\"DEPARTAMENTO\":\"\",\"RFC\":\"ROLP750505CD2\","
              "\"CURP\":\"\",\"NSS\":\"\",\"FECHA_INGRESO\":\"\",\"FECHA_REINGRESO\":\"\",\"FECHA_ASIMILADO\":\"\","
              "\"FECHA_ING_EMP\":\"\",\"ES_JEFE\":\"True\",\"IMAGEN\":\"\"}");
}

TEST_F(InfoUsuarioTest, TheUserTextIsComparedWithTheUpperCasedRfc) {
    const std::string noValido = "El usuario indicado no es válido.";
    EXPECT_EQ(Info("gomj800101ab1"), noValido);  // the text itself is not upper-cased
    EXPECT_EQ(Info("BAJA800101AB1"), noValido);  // inactive
    EXPECT_EQ(Info(""), noValido);
    EXPECT_EQ(Info(std::string(200, 'G')), noValido);  // longer than the column
    // Employees 3 and 4 store this RFC in different cases; upper-cased, both equal the text, so
    // two rows match and neither is chosen.
    EXPECT_EQ(Info("DUP800101AA1"),
              "Se encontró duplicidad del usuario indicado.\r\nContacta al administrador de Brelanto en tu empresa.");
    // No connection data is set on this one, so the call must be refused with a message of its
    // own.
    TBrlInfoNomina sinConexion;
    EXPECT_THROW(
        {
            try {
                sinConexion.GetInfoUsuario("GOMJ800101AB1");
            } catch (const TbrlException& e) {
                EXPECT_EQ(e.Message(), "No se han configurado los datos de la conexión.");
                // Thrown again so that EXPECT_THROW still sees it after the message has been
                // checked; swallowed here, the test would fail.
                throw;
            }
        },
        TbrlException);
}

TEST_F(InfoUsuarioTest, RowRulesForEveryKindOfColumn) {
    TbrlDADatabase bd;
    bd.SetDBName(dbs->Company().string());
    bd.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    bd.Open();
    TbrlDATransaction t;
    t.SetDefaultDatabase(&bd);
    t.StartTransaction();
    TbrlDAQuery q;
    q.SetDatabase(&bd);
    q.SetTransaction(&t);
    // RDB$DATABASE holds a single row, so the query yields exactly one, with the aliases as JSON
    // keys in select order. Numerics lose their trailing zeros (12.50 gives "12.5", 3.00 gives
    // "3"), a DATE has no time part, and NULL and an empty text both give "".
    q.SQL().Add("SELECT CAST(12.50 AS NUMERIC(9,2)) AS N, CAST(3 AS NUMERIC(9,2)) AS N3, CAST(NULL AS INTEGER) AS Z,");
    q.SQL().Add("TIMESTAMP '2026-01-09 14:05:03' AS T, DATE '2026-01-09' AS D, TRUE AS B, CAST(1.25 AS DOUBLE PRECISION) AS F,");
    q.SQL().Add("CAST(-7 AS BIGINT) AS L, 'texto / \"x\"' AS S, CAST('' AS VARCHAR(5)) AS V FROM RDB$DATABASE");
    q.Open();
    // Called without a persistor: it works on the row where the open query stands, so Open must
    // come before it.
    EXPECT_EQ(TBrlPersistorInfoNomina::CreaJsonRegistro(q).ToJSON(),
              "{\"N\":\"12.5\",\"N3\":\"3\",\"Z\":\"\",\"T\":\"09\\/01\\/2026 14:05:03\",\"D\":\"09\\/01\\/2026\","
              "\"B\":\"True\",\"F\":\"1.25\",\"L\":\"-7\",\"S\":\"texto \\/ \\\"x\\\"\",\"V\":\"\"}");
    // The query is closed before its transaction ends; nothing was written, so a rollback is
    // enough.
    q.Close();
    t.Rollback();
}
