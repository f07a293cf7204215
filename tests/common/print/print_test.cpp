// Money breakdown, report query parameters and print variables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "common/DADatabaseBrl.h"
#include "common/ExceptionBrl.h"
#include "common/XmlRegistryBrl.h"
#include "common/print/DesglMonBrl.h"
#include "common/print/SQLParserBrl.h"
#include "common/print/VariablesImpresionBrl.h"
#include "platform/os/DateTime.h"
#include "support/FbFixture.h"

using namespace brl;

namespace {

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

class DesglMon : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "common" / "print" / "sql" / "denominaciones.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }
    void SetUp() override {
        db_.SetDatabase(dbs_->Company().string());
        db_.Params() = {"user_name=SYSDBA"};
        db_.Open();
        tr_.SetDefaultDatabase(&db_);
        d_.SetTransaction(&tr_);
    }
    std::vector<std::string> Lines(double importe, int largo, int tabla = 0) {
        d_.SetTablaNoId(tabla);
        d_.Desglosa(importe, 0);
        std::vector<std::string> l;
        d_.GetListaDesgl(0, largo, l);
        return l;
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    TbrlDADatabase db_;
    TbrlDATransaction tr_;
    TbrlDesglMon d_;
};

using Lineas = std::vector<std::string>;

TEST_F(DesglMon, BreaksAmountsDownLargestFirst) {
    struct {
        double importe;
        int tabla, largo;
        Lineas esperado;
    } cases[] = {
        {1234.55, 0, 200, {"$1,000=1   $200=1   $20=1   $10=1   $2=2   $0.50=1   Resto=0.05"}},
        {1234.55, 0, 20, {"$1,000=1   $200=1", "$20=1   $10=1   $2=2", "$0.50=1   Resto=0.05"}},
        {1234.55, 0, 0, {"$1,000=1", "$200=1", "$20=1", "$10=1", "$2=2", "$0.50=1", "Resto=0.05"}},
        // Cents that do not fit a coin exactly: 0.70 - 0.50 still holds a 0.20 coin.
        {0.70, 11, 100, {"$0.50=1   $0.20=1"}},
        {0.70, 0, 100, {"$0.50=1   Resto=0.20"}},
        {0.30, 11, 100, {"$0.20=1   $0.10=1"}},
        {-750, 0, 100, {}},
        {0, 0, 100, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.importe);
        EXPECT_EQ(Lines(c.importe, c.largo, c.tabla), c.esperado);
    }
    // The counts themselves, smallest denomination first, the remainder at 0.
    d_.SetTablaNoId(10);
    EXPECT_EQ(d_.NumDenoms(), 11);
    EXPECT_EQ(d_.EtiquetaDenominacion(11), "$1,000");
    EXPECT_EQ(d_.EtiquetaDenominacion(1), "$0.50");
    d_.Desglosa(-750, 0);
    EXPECT_EQ(d_.Desglose(0, 10), -1);  // 500
    EXPECT_EQ(d_.Desglose(0, 9), -1);   // 200
    EXPECT_EQ(d_.Desglose(0, 7), -1);   // 50
}

TEST_F(DesglMon, LevelsAccumulate) {
    d_.SetTablaNoId(0);
    EXPECT_EQ(d_.TablaNoId(), 10);  // the default table
    d_.SetNumNiveles(2);
    d_.Desglosa(600.5, 0);
    d_.InitNivel(1);
    d_.AcumNivel(0, 1);
    d_.Desglosa(1500.25, 0);
    d_.AcumNivel(0, 1);
    std::vector<std::string> l;
    d_.GetListaDesgl(1, 200, l);
    EXPECT_EQ(l, (Lineas{"$1,000=1   $500=2   $100=1   $0.50=1   Resto=0.25"}));
    d_.SetNumNiveles(8);
    EXPECT_EQ(d_.NumNiveles(), 8);
}

TEST_F(DesglMon, RefusesWhatIsWrong) {
    EXPECT_EQ(ErrorOf([&] { d_.SetNumNiveles(9); }),
              "Error en TbrlDesglMon.SetNumNiveles: El número de niveles está incorrecto.");
    EXPECT_EQ(ErrorOf([&] { d_.SetNumNiveles(0); }), ErrorOf([&] { d_.SetNumNiveles(9); }));
    for (const char* s : {"$", " , ", "=", "a1"})
        EXPECT_EQ(ErrorOf([&] { d_.SetSeparador(s); }), "Error en TbrlDesglMon.SetSeparador: El separador está incorrecto.");
    d_.SetSeparador("");
    EXPECT_EQ(Lines(3, 100), (Lineas{"$2=1$1=1"}));
    for (int bad : {12, 999})
        EXPECT_EQ(ErrorOf([&] { d_.SetTablaNoId(bad); }),
                  "Error en TbrlDesglMon.SetTablaNoId: No existe la tabla o no es del tipo de Denominaciones.");
    TbrlDATransaction sinBase;
    EXPECT_EQ(ErrorOf([&] { d_.SetTransaction(&sinBase); }),
              "Error en TbrlDesglMon.SetTransaction: La base de datos no se ha asignado a la transacción del objeto.");
}

TEST_F(DesglMon, WithoutDenominationsEverythingIsTheRemainder) {
    tr_.StartTransaction();
    db_.ExecSQL("UPDATE TIPOS_TABLAS_NO SET ID_INTERNO = 'X' WHERE ID_INTERNO = 'D'");
    EXPECT_EQ(Lines(1234.5, 100), (Lineas{"Resto=1,234.50"}));
    EXPECT_EQ(d_.TablaNoId(), 0);
    tr_.Rollback();
}

TEST(SQLParser, QuestionsAndFinalQuery) {
    TbrlSQLParser p;
    p.SetQueryString(
        "SELECT * FROM NOMINAS WHERE FECHA >= :F_FECHA_INICIAL AND EJERCICIO = :N_EJERCICIO\n"
        "  AND NOMBRE = :NOMBRE AND ACTIVO = :S_ACTIVO AND F2 >= :f_fecha_inicial");
    EXPECT_EQ(p.Params(), (std::vector<std::string>{"FECHA_INICIAL=F", "EJERCICIO=N", "NOMBRE=C", "ACTIVO=S"}));
    EXPECT_EQ(p.Preguntas(), (std::vector<std::string>{"Fecha inicial=" + TDateTime::Today().DateText(), "Ejercicio=0",
                                                       "Nombre= ", "Activo=Sí"}));
    p.Preguntas() = {"Fecha inicial=05/01/2025", "Ejercicio=2025", "Nombre=O'Brien", "Activo=Si"};
    EXPECT_EQ(p.BuildQuery(),
              "SELECT * FROM NOMINAS WHERE FECHA >= '05.01.2025'  AND EJERCICIO = 2025 \n"
              "  AND NOMBRE = 'O''Brien'  AND ACTIVO = 'N'  AND F2 >= '05.01.2025'");
    p.Preguntas()[3] = "Activo=Sí";
    EXPECT_NE(p.BuildQuery().find("ACTIVO = 'S' "), std::string::npos);
    // A number answer must be a number: it is written into the query as it is.
    p.Preguntas()[1] = "Ejercicio=0 OR 1=1";
    EXPECT_THROW(p.BuildQuery(), TbrlException);
    p.Preguntas()[1] = "Ejercicio=2025";
    p.Preguntas()[0] = "Fecha inicial=31/02/2025";
    EXPECT_THROW(p.BuildQuery(), TbrlException);

    p.SetQueryString("SELECT 1 FROM RDB$DATABASE");
    EXPECT_TRUE(p.Params().empty());
    EXPECT_EQ(p.BuildQuery(), "SELECT 1 FROM RDB$DATABASE");
    EXPECT_EQ(ErrorOf([&] { p.SetQueryString("WHERE A = :C_X AND B = :N_X"); }),
              "El parámetro \"X\" ya se encuentra definido con diferente tipo.");
    EXPECT_EQ(p.Params().size(), 1u);  // what was parsed before the failure
    EXPECT_EQ(ErrorOf([&] { p.SetQueryString("WHERE A = :___"); }), "El nombre del parámetro \"___\" está incorrecto.");
    TbrlSQLParser vacio;
    EXPECT_EQ(ErrorOf([&] { vacio.BuildQuery(); }), "No existe un QueryString válido.");
}

TEST(VariablesImpresion, PrinterAndFilePerReportAndUser) {
    test::TempDir home("brlvi");
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    setenv("SystemDrive", home.path().c_str(), 1);
    ValoresProcesoInicio().NombreSistema = "Nómina";
    TbrlVariablesImpresion v;
    v.VINombreReporte = "Forma de pagos de nómina";
    EXPECT_EQ(v.ClaveReporte(), "\\Software\\Brelanto\\Nómina\\Reporte - Forma de pagos de nómina");
    std::string printer;
    EXPECT_FALSE(v.LoadPrinter(printer));
    v.SavePrinter("Laser Piso 2");
    EXPECT_TRUE(v.LoadPrinter(printer));
    EXPECT_EQ(printer, "Laser Piso 2");

    std::string file;
    int type = 7;
    EXPECT_FALSE(v.LoadFileNameTipo(file, type));
    EXPECT_EQ(type, -1);
    v.SaveFileNameTipo("/tmp/recibos.pdf", 3);
    EXPECT_TRUE(v.LoadFileNameTipo(file, type));
    EXPECT_EQ(file, "/tmp/recibos.pdf");
    EXPECT_EQ(type, 3);

    // Another report keeps its own settings; a key with FileName only loads nothing.
    TbrlVariablesImpresion otro;
    otro.VINombreReporte = "Otro";
    EXPECT_FALSE(otro.LoadPrinter(printer));
    {
        TxmlRegistry r;
        r.SetRootKey(kHKeyCurrentUser);
        ASSERT_TRUE(r.OpenKey(otro.ClaveReporte(), true));
        r.WriteString("FileName", "x.pdf");
    }
    EXPECT_FALSE(otro.LoadFileNameTipo(file, type));
    EXPECT_EQ(file, "");
    EXPECT_EQ(type, -1);
}

}  // namespace
