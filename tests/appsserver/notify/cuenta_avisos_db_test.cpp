// The notices account of a company read from a configuration database built from db/.
#include <gtest/gtest.h>

#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/notify/PersistorInfoCuentasCorreoBrl.h"
#include "common/CuentaCorreoBrl.h"
#include "common/ExceptionBrl.h"
#include "common/TextoAjenoBrl.h"
#include "support/FbFixture.h"
#include "support/test_env.h"

using namespace brl;

namespace {

// Companies 1 DEMO (own account and the general one), 2 SOLO (general only),
// 4 DANADA (own account whose password is no cipher text), 5 VACIA (own account
// whose password deciphers to nothing), 6 SINCLAVE (own account without password).
// The general account comes first in the table.
const std::string& CifradoVacio() {
    // The text is ciphered once per process, so row 5 of the script and the value the test
    // compares with are the same string even if two calls of EncriptaPassword gave different
    // texts.
    static const std::string c = EncriptaPassword("");
    return c;
}

// Builds the script for the configuration database. It ends in its own COMMIT, so a test may
// append more statements, as the last test does with its DELETE, but must commit them itself.
std::string Filas() {
    std::string s =
        "INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO) VALUES (1, 'DEMO');\n"
        "INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO) VALUES (2, 'SOLO');\n"
        "INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO) VALUES (4, 'DANADA');\n"
        "INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO) VALUES (5, 'VACIA');\n"
        "INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO) VALUES (6, 'SINCLAVE');\n"
        "INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, NOMBRE, SERVIDOR, PUERTO, PROVEEDOR_AUTENTICACION) "
        "VALUES (1, 'Local', '127.0.0.1', 2525, 'N');\n"
        "INSERT INTO SERVIDORES_CORREO (SERVIDOR_CORREO_ID, NOMBRE, SERVIDOR, PUERTO, PROVEEDOR_AUTENTICACION) "
        "VALUES (2, 'Proveedor', 'smtp.proveedor.test', 465, 'G');\n";
    // `empresa`, `password` and `token` go into the SQL as they come, so the caller passes NULL, a
    // number or a literal already quoted with `q`. The type and the address get their quotes here.
    auto cuenta = [&](int id, const char* tipo, const char* empresa, int servidor, const std::string& dir,
                      const std::string& password, const char* token) {
        s += "INSERT INTO CUENTAS_CORREO (CUENTA_CORREO_ID, TIPO, EMPRESA_ID, SERVIDOR_CORREO_ID, DIR_CORREO, PASSWORD, "
             "NOMBRE_REMITENTE, REFRESH_TOKEN) VALUES (" +
             std::to_string(id) + ", '" + tipo + "', " + empresa + ", " + std::to_string(servidor) + ", '" + dir +
             "', " + password + ", 'Remitente " + std::to_string(id) + "', " + token + ");\n";
    };
    // Only wraps the text: an apostrophe inside it would end the SQL literal early.
    auto q = [](const std::string& t) { return "'" + t + "'"; };
    // A NULL company makes this the general account. Being first, it would be the answer for DEMO
    // if the lookup just took the first usable row.
    cuenta(1, "A", "NULL", 1, "avisos@general.test", q(EncriptaPassword("general")), "NULL");
    // Same company as account 3 but another TIPO and a lower id: a lookup that forgot the type
    // could return this one for DEMO.
    cuenta(2, "U", "1", 1, "usuario@demo.test", q(EncriptaPassword("de un usuario")), "NULL");
    // The only account on server 2 and the only one with a token, so port 465, "G" and the token
    // in the DEMO test can come from no other row. The Ñ checks that a password outside ASCII
    // survives ciphering, storage and reading.
    cuenta(3, "A", "1", 2, "avisos@demo.test", q(EncriptaPassword("propia Ñ")), "'1//rt-demo'");
    cuenta(4, "A", "4", 1, "avisos@danada.test", "'esto no es un cifrado!'", "NULL");
    cuenta(5, "A", "5", 1, "avisos@vacia.test", q(CifradoVacio()), "NULL");
    cuenta(6, "A", "6", 1, "avisos@sinclave.test", "NULL", "NULL");
    return s + "COMMIT;\n";
}

// The databases are built once and shared by the suite. Tests may only read them; one that needs
// other rows builds its own FbDatabases.
class CuentaAvisos : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs = new test::FbDatabases();
        test::WriteFile(dbs->Root() / "filas.sql", Filas());
        test::RunIsqlScript(dbs->Config(), dbs->Root() / "filas.sql");
    }
    static void TearDownTestSuite() {
        // The pool belongs to the process and outlives the suite, so its idle connections are
        // closed before the databases they point to are deleted.
        PoolConexionesProceso().CierraInactivas();
        delete dbs;
        dbs = nullptr;
    }
    static TBrlDatosConexionBD Config() { return TBrlDatosConexionBD(dbs->Config().string(), "SYSDBA", "masterkey"); }
    // Reads with a new persistor on each call and lets its exceptions through, which the DANADA
    // case relies on.
    static std::unique_ptr<TBrlDatosCorreo> Lee(const std::string& empresa) {
        TBrlPersistorDatosCorreo p(Config());
        return p.GetDatosCorreo(empresa);
    }
    static inline test::FbDatabases* dbs = nullptr;
};

}  // namespace

TEST_F(CuentaAvisos, TheCompanysOwnAccountComesBeforeTheGeneralOne) {
    auto c = Lee("DEMO");
    EXPECT_EQ(c->FDirCorreo, "avisos@demo.test");
    EXPECT_EQ(c->FPassword, "propia Ñ");
    EXPECT_EQ(c->FRemitente, "Remitente 3");
    EXPECT_EQ(c->FServidor, "smtp.proveedor.test");
    EXPECT_EQ(c->FPuerto, 465);
    EXPECT_EQ(c->FProveedorAutenticacion, "G");
    EXPECT_EQ(c->FRefreshTokenCorreo, "1//rt-demo");
    EXPECT_EQ(c->FEmpresaId, 1);
}

// SOLO exists, so it gets the general account but keeps its own id 2. A name that matches no
// company, "demo" in lower case among them, gets the same account with id 0 and no error.
TEST_F(CuentaAvisos, TheGeneralAccountServesEveryOtherCompany) {
    struct Caso {
        const char* empresa;
        int empresaId;
    } casos[] = {{"SOLO", 2}, {"demo", 0}, {"NOEXISTE", 0}, {"", 0}};  // short names compare exactly
    for (const Caso& k : casos) {
        auto c = Lee(k.empresa);
        EXPECT_EQ(c->FDirCorreo, "avisos@general.test") << k.empresa;
        EXPECT_EQ(c->FPassword, "general") << k.empresa;
        EXPECT_EQ(c->FServidor, "127.0.0.1") << k.empresa;
        EXPECT_EQ(c->FPuerto, 2525) << k.empresa;
        EXPECT_EQ(c->FProveedorAutenticacion, "N") << k.empresa;
        EXPECT_EQ(c->FRefreshTokenCorreo, "") << k.empresa;
        EXPECT_EQ(c->FEmpresaId, k.empresaId) << k.empresa;
    }
}

TEST_F(CuentaAvisos, StoredPasswordsThatDecipherToNothingOrAreNoCipherText) {
    // A cipher of the empty text and a missing password: the stored text.
    ASSERT_FALSE(CifradoVacio().empty());
    EXPECT_EQ(Lee("VACIA")->FPassword, CifradoVacio());
    EXPECT_EQ(Lee("SINCLAVE")->FPassword, "");
    // A text that is no cipher text: the cipher's own error, no answer code.
    try {
        // The order of the handlers is the check: a TbrlException, which would carry an answer
        // code, is caught first and fails the test, while another std::exception ends in the empty
        // handler and passes.
        Lee("DANADA");
        ADD_FAILURE();
    } catch (const TbrlException& e) {
        ADD_FAILURE() << e.Message();
    } catch (const std::exception&) {
    }
}

TEST_F(CuentaAvisos, NoAccountAndAMissingTableAreRefusedWithTheirCodes) {
    // Separate databases, because deleting the general account from the shared ones would break
    // the other tests.
    test::FbDatabases sinGeneral;
    // With the NULL company's row gone, SOLO has neither an own account nor a general one to fall
    // back on.
    test::WriteFile(sinGeneral.Root() / "filas.sql", Filas() + "DELETE FROM CUENTAS_CORREO WHERE EMPRESA_ID IS NULL;\nCOMMIT;\n");
    test::RunIsqlScript(sinGeneral.Config(), sinGeneral.Root() / "filas.sql");
    try {
        TBrlPersistorDatosCorreo p(TBrlDatosConexionBD(sinGeneral.Config().string(), "SYSDBA", "masterkey"));
        p.GetDatosCorreo("SOLO");
        ADD_FAILURE();
    } catch (const TbrlException& e) {
        EXPECT_EQ(e.CodigoError(), 400);
        EXPECT_EQ(brl::TextoLegible(e.Message()),
                  "No fue posible obtener la cuenta avisos del sistema de la empresa.\r\nConsulta a tu administrador "
                  "Brelanto.");
    }
    // A company database has no CUENTAS_CORREO: the schema is not the expected one.
    try {
        TBrlPersistorDatosCorreo p(TBrlDatosConexionBD(sinGeneral.Company().string(), "SYSDBA", "masterkey"));
        p.GetDatosCorreo("SOLO");
        ADD_FAILURE();
    } catch (const TbrlException& e) {
        EXPECT_EQ(e.CodigoError(), 440);
        EXPECT_EQ(e.Message(), "Problema de compatibilidad en el servidor.");
    }
    // Done while `sinGeneral` still exists, since the pool may keep connections to its two
    // databases.
    PoolConexionesProceso().CierraInactivas();
}
