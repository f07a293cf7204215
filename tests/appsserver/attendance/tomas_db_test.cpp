// The claims of reader identifications in IDENTIFICACIONES_TOMADAS: one transaction
// holds an identification, any other (committed or not) is refused it; old claims go
// with the next one; a database without the table says which script it needs.
#include "AsistenciaDb.h"
#include "appsserver/attendance/TomaIdentificacionLectorBrl.h"
#include "support/FbSql.h"

using namespace brl;
using namespace brl::test;

namespace {

class TomasIdentificacion : public AsistenciaDb {
protected:
    // A transaction of its own on a connection of its own, as another instance's.
    struct Otra {
        TbrlDADatabase bd;
        TbrlDATransaction tra;
        explicit Otra(const std::filesystem::path& archivo) {
            Abre(bd, archivo);
            tra.SetDefaultDatabase(&bd);
            tra.SetTPBMode(tpbDefault);
            tra.TRParams() = {"read_committed", "nowait"};
            tra.StartTransaction();
        }
        ~Otra() {
            if (tra.InTransaction()) tra.Rollback();
        }
    };
    static std::filesystem::path Base() { return dbs_->Company(); }
};

}  // namespace

TEST_F(TomasIdentificacion, UnaIdentificacionLaTomaUnaSolaTransaccion) {
    TbrlTomaIdentificacionLector toma(&tra);
    EXPECT_TRUE(toma.Toma("10.0.0.5:4370", "7 0 1 2026 3 6 8 50 1 0", 7));
    {
        // Another transaction, while this one has not committed, and after it has.
        Otra otra(Base());
        TbrlTomaIdentificacionLector suya(&otra.tra);
        EXPECT_FALSE(suya.Toma("10.0.0.5:4370", "7 0 1 2026 3 6 8 50 1 0", 7));
        tra.Commit();
        EXPECT_FALSE(suya.Toma("10.0.0.5:4370", "7 0 1 2026 3 6 8 50 1 0", 7));
        // Another identification, or the same at another reader, is its own.
        EXPECT_TRUE(suya.Toma("10.0.0.5:4370", "7 0 1 2026 3 6 8 50 2 0", 7));
        EXPECT_TRUE(suya.Toma("10.0.0.6:4370", "7 0 1 2026 3 6 8 50 1 0", 7));
        otra.tra.Rollback();
    }
    tra.StartTransaction();
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM IDENTIFICACIONES_TOMADAS"), 1);
    Ejecuta("DELETE FROM IDENTIFICACIONES_TOMADAS");
    tra.Commit();
    tra.StartTransaction();
}

TEST_F(TomasIdentificacion, LasTomasDeMasDeUnDiaSeVanConLaSiguiente) {
    for (const char* fila : {"'vieja', 7, DATEADD(-25 HOUR TO CURRENT_TIMESTAMP)",
                             "'reciente', 7, DATEADD(-23 HOUR TO CURRENT_TIMESTAMP)"})
        Ejecuta(std::string("INSERT INTO IDENTIFICACIONES_TOMADAS (LECTOR, IDENTIFICACION, NUMERO_REGISTRO, "
                            "FECHA_TOMA) VALUES ('10.0.0.5:4370', ") + fila + ")");
    TbrlTomaIdentificacionLector toma(&tra);
    EXPECT_TRUE(toma.Toma("10.0.0.5:4370", "nueva", 8));
    for (const auto& [identificacion, filas] : {std::pair{"vieja", 0}, {"reciente", 1}, {"nueva", 1}})
        EXPECT_EQ(Cuenta(std::string("SELECT COUNT(*) FROM IDENTIFICACIONES_TOMADAS WHERE IDENTIFICACION = '") +
                         identificacion + "'"),
                  filas)
            << identificacion;
    // Another transaction removing them too keeps its claim.
    Ejecuta("INSERT INTO IDENTIFICACIONES_TOMADAS (LECTOR, IDENTIFICACION, NUMERO_REGISTRO, FECHA_TOMA) "
            "VALUES ('10.0.0.5:4370', 'otra vieja', 7, DATEADD(-2 DAY TO CURRENT_TIMESTAMP))");
    tra.Commit();
    tra.StartTransaction();
    Ejecuta("DELETE FROM IDENTIFICACIONES_TOMADAS WHERE IDENTIFICACION = 'otra vieja'");
    Otra otra(Base());
    TbrlTomaIdentificacionLector suya(&otra.tra);
    EXPECT_TRUE(suya.Toma("10.0.0.5:4370", "de otra", 9));
    tra.Rollback();
    otra.tra.Rollback();
    tra.StartTransaction();
    Ejecuta("DELETE FROM IDENTIFICACIONES_TOMADAS");
    tra.Commit();
    tra.StartTransaction();
}

TEST_F(TomasIdentificacion, SinLaTablaDiceQueScriptAplicar) {
    const auto copia = dbs_->CompanyCopy("SIN_TOMAS");
    SqlValue(copia, "DROP TABLE IDENTIFICACIONES_TOMADAS");
    Otra otra(copia);
    TbrlTomaIdentificacionLector toma(&otra.tra);
    try {
        toma.Toma("10.0.0.5:4370", "7", 7);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), TbrlTomaIdentificacionLector::MensajeSinTabla);
    }
    // The script makes it, on a database that lacks it and on one that has it.
    for (const auto& base : {copia, Base()})
        RunIsqlScript(base, SourceDir() / "db" / "company" / "99-tomas-identificaciones.sql");
    EXPECT_EQ(SqlValue(copia, "SELECT COUNT(*) FROM IDENTIFICACIONES_TOMADAS"), "0");
}
