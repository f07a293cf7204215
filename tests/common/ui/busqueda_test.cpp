// Search conditions: LIKE conditions for columns of other character sets, the database
// procedure for ISO8859_1 columns, and typed text that stays a literal.
#include <gtest/gtest.h>

#include "common/DADatabaseBrl.h"
#include "common/ExceptionBrl.h"
#include "common/ui/GeneradorCondicionBusqueda.h"
#include "common/ui/UiDbSupport.h"

using namespace brl;

namespace {

class BusquedaTest : public uitest::UiDbSuite {
protected:
    void SetUp() override {
        UiDbSuite::SetUp();
        t_.SetDefaultDatabase(&empresa_);
        g_.SetTransaction(&t_);
        g_.SetTablaCharset("NOMBRES_PRUEBA");
    }
    TbrlDATransaction t_;
    TbrlGeneradorCondicionBusqueda g_;
};

TEST_F(BusquedaTest, LikeConditionsForOtherCharacterSets) {
    g_.SetCampoCharset("CLAVE_UTF");
    EXPECT_FALSE(g_.TieneCharset());
    const struct {
        const char *may, *pos, *texto, *esperado;
    } casos[] = {
        {"S", "N", "", "LIKE '%'"},
        {"S", "S", "", "LIKE '%%'"},
        {"N", "N", "o'neil", "LIKE 'O''NEIL%'"},
        {"S", "S", "ana luis", "LIKE '%ana%' AND A.CLAVE_UTF LIKE '%luis%'"},
        {"S", "S", "\"de la\" paz", "LIKE '%de la%' AND A.CLAVE_UTF LIKE '%paz%'"},
        {"S", "S", "2\" 'tubo largo'", "LIKE '%2\"%' AND A.CLAVE_UTF LIKE '%tubo largo%'"},
        {"S", "N", "ana luis", "LIKE 'ana luis%'"},
    };
    for (const auto& c : casos) EXPECT_EQ(g_.GetCondicionBusqueda("CLAVE_UTF", c.may, c.pos, c.texto), c.esperado) << c.texto;
}

TEST_F(BusquedaTest, ProcedureConditionsForIsoColumnsKeepTheTextALiteral) {
    g_.SetCampoCharset("NOMBRE");
    ASSERT_TRUE(g_.TieneCharset());
    auto cuenta = [&](const std::string& texto, const char* pos) {
        const std::string c = g_.GetCondicionBusqueda("NOMBRE", "N", pos, texto);
        return Cuenta("SELECT COUNT(*) FROM NOMBRES_PRUEBA A WHERE (" + c + ")");
    };
    EXPECT_EQ(cuenta("o'neil", "S"), 1);
    EXPECT_EQ(cuenta("ram zoe", "S"), 1);
    EXPECT_EQ(cuenta("zoe", "N"), 1);
    EXPECT_EQ(cuenta("a", "S"), 5);  // all but Luis
    EXPECT_EQ(cuenta("x' OR '1'='1", "N"), 0);
    EXPECT_EQ(cuenta("x') OR (1=1", "S"), 0);
    EXPECT_EQ(g_.GetCondicionBusqueda("NOMBRE", "S", "S", "ana luis"),
              "A.NOMBRE LIKE '%ana%' AND A.NOMBRE LIKE '%luis%'");
}

TEST(BusquedaSinTransaccion, MissingTransactionIsReported) {
    TbrlGeneradorCondicionBusqueda g;
    g.SetCampoCharset("NOMBRE");
    try {
        g.SetTablaCharset("NOMBRES_PRUEBA");
        FAIL();
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(),
                     "Error en GeneradorCondicionBusqueda.CrearYConfigIbsqlGetCharset: falta asignar el objeto FTransaction");
    }
    EXPECT_EQ(g.GetCondicionBusqueda("NOMBRE", "S", "N", "x"), "LIKE 'x%'");
}

}  // namespace
