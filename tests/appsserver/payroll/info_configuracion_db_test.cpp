// The companies and print forms of a configuration database built from db/.
#include <gtest/gtest.h>

#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/payroll/InfoConfiguracionBrl.h"
#include "appsserver/payroll/PersistorInfoConfig.h"
#include "common/ExceptionBrl.h"
#include "support/FbFixture.h"
#include "support/test_env.h"

using namespace brl;

namespace {

// Folders: 1 "Nómina" (top) with 2 "Formas" (two designs) and 3 "Otros" (one);
// 4 "Formas" at the top (one design, never counted); 5 "Vacaciones" (top) with
// 6 "Formas" (empty); 7 "Sin formas" (top, no subfolder); 8 "Nómina" under 5 with 9
// "Formas" (one design: not a top-level system folder).
const char* const kFilas = R"SQL(
INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO, NOMBRE) VALUES (3, 'ZETA', 'Zeta');
INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO, NOMBRE) VALUES (1, 'DEMO', 'Demo');
INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO, NOMBRE) VALUES (2, 'Ñandú', 'Con acento');
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (1, 'Nómina', 0);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (2, 'Formas', 1);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (3, 'Otros', 1);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (4, 'Formas', 0);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (5, 'Vacaciones', 0);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (6, 'Formas', 5);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (7, 'Sin formas', 0);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (8, 'Nómina', 5);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (9, 'Formas', 8);
INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME) VALUES (1, 2, 'Recibo');
INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME) VALUES (2, 2, 'Recibo con CFDI');
INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME) VALUES (3, 3, 'Otro');
INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME) VALUES (4, 4, 'Suelto');
INSERT INTO RB_ITEM (ITEM_ID, FOLDER_ID, NAME) VALUES (5, 9, 'Anidado');
COMMIT;
)SQL";

class InfoConfigTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs = new test::FbDatabases();
        test::WriteFile(dbs->Root() / "filas.sql", kFilas);
        test::RunIsqlScript(dbs->Config(), dbs->Root() / "filas.sql");
    }
    static void TearDownTestSuite() {
        PoolConexionesProceso().CierraInactivas();
        delete dbs;
    }
    static TBrlDatosConexionBD Config() { return TBrlDatosConexionBD(dbs->Config().string(), "SYSDBA", "masterkey"); }
    static inline test::FbDatabases* dbs = nullptr;
};

}  // namespace

TEST_F(InfoConfigTest, CompaniesByShortNameInTheDatabasesOrder) {
    TBrlDatosConexionBD d = Config();
    TBrlInfoConfiguracion info(&d);
    EXPECT_EQ(info.GetEmpresas().ToJSON(),
              "{\"Empresas\":[{\"nombre\":\"ZETA\"},{\"nombre\":\"DEMO\"},{\"nombre\":\"\\u00D1and\\u00FA\"}]}");
    // A configuration database without companies answers an empty list.
    test::FbDatabases vacia;
    TBrlDatosConexionBD v(vacia.Config().string(), "SYSDBA", "masterkey");
    EXPECT_EQ(TBrlInfoConfiguracion(&v).GetEmpresas().ToJSON(), "{\"Empresas\":[]}");
    // A company database has no EMPRESAS: 440.
    TBrlDatosConexionBD empresa(vacia.Company().string(), "SYSDBA", "masterkey");
    try {
        TBrlInfoConfiguracion(&empresa).GetEmpresas();
        ADD_FAILURE();
    } catch (const TbrlException& e) {
        EXPECT_EQ(e.CodigoError(), 440);
    }
    PoolConexionesProceso().CierraInactivas();
}

TEST_F(InfoConfigTest, PrintFormsOfASystemAreTheItemsOfItsFormasFolder) {
    TBrlPersistorInfoConfig p(Config());
    EXPECT_EQ(p.GetNumFormas("Nómina"), 2);
    EXPECT_EQ(p.GetNumFormas("Vacaciones"), 0);  // its "Formas" is empty
    EXPECT_EQ(p.GetNumFormas("Sin formas"), 0);
    EXPECT_EQ(p.GetNumFormas("Formas"), 0);      // a top-level "Formas" is no system
    EXPECT_EQ(p.GetNumFormas("nómina"), 0);
    EXPECT_EQ(p.GetNumFormas("Otros"), 0);       // not at the top
    // The persistor serves any number of calls.
    EXPECT_EQ(p.GetNumFormas("Nómina"), 2);
}
