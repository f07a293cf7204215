/*
 * Checks that TbrlException carries a message, an error code, a class, an operation and a
 * reference unchanged through both constructors, its setters and a copy. It is also caught as
 * std::runtime_error, so a handler that knows only the standard base can still read the message.
 */
#include <gtest/gtest.h>

#include "common/ExceptionBrl.h"

using brl::TbrlException;

TEST(TbrlException, FullConstructorKeepsEveryField) {
    TbrlException e("Sin pagos de nómina en el periodo.", 100, "TbrlExportaPagos", "Ejecuta", "detalle");
    EXPECT_STREQ(e.what(), "Sin pagos de nómina en el periodo.");
    EXPECT_EQ(e.Message(), "Sin pagos de nómina en el periodo.");
    EXPECT_EQ(e.CodigoError(), 100);
    EXPECT_EQ(e.Clase(), "TbrlExportaPagos");
    EXPECT_EQ(e.Operacion(), "Ejecuta");
    EXPECT_EQ(e.Referencia(), "detalle");
}

TEST(TbrlException, ShortConstructorLeavesClassAndOperationEmpty) {
    try {
        throw TbrlException("Ocurrió un problema en el servidor.", 441, "violation of PRIMARY KEY");
    } catch (const std::runtime_error& base) {
        // The reference form of dynamic_cast throws std::bad_cast on a type mismatch, so a wrong
        // type fails the test.
        auto& e = dynamic_cast<const TbrlException&>(base);
        EXPECT_STREQ(base.what(), "Ocurrió un problema en el servidor.");
        EXPECT_EQ(e.CodigoError(), 441);
        EXPECT_EQ(e.Clase(), "");
        EXPECT_EQ(e.Operacion(), "");
        EXPECT_EQ(e.Referencia(), "violation of PRIMARY KEY");
    }
}

TEST(TbrlException, PropertiesAreWritableAndCodeZeroIsKept) {
    TbrlException e("x", 0, "");
    EXPECT_EQ(e.CodigoError(), 0);
    e.SetCodigoError(-7);
    e.SetClase("C");
    e.SetOperacion("O");
    e.SetReferencia("R");
    e.SetMessage("nuevo");
    EXPECT_EQ(e.CodigoError(), -7);
    EXPECT_EQ(e.Clase(), "C");
    EXPECT_EQ(e.Operacion(), "O");
    EXPECT_EQ(e.Referencia(), "R");
    // what() must follow SetMessage, although std::runtime_error takes its own text at
    // construction.
    EXPECT_STREQ(e.what(), "nuevo");
    TbrlException copia = e;
    EXPECT_STREQ(copia.what(), "nuevo");
    EXPECT_EQ(copia.CodigoError(), -7);
}
