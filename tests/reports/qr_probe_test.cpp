#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "reports/QRCodeBrl.h"
#include "qr_lectura.h"
#include "support/test_env.h"

namespace brl::reports {
namespace {

// The picture of each sample's verification text decodes back to the text that
// cfdi-probe computes for the same document.
TEST(QRCode, ElDibujoSeLeeComoElTextoDelDocumento) {
    test::TempDir dir("qr");
    const char* documentos[] = {"cfdi40-valid.xml", "created-cfdi40-pago20-valid.xml", "retenciones20.xml",
                                "samples33/cfdv33-base.xml"};
    TBrlQRCode qr;
    for (const char* d : documentos) {
        auto ruta = test::TestDataDir() / "cfdi" / d;
        ASSERT_TRUE(std::filesystem::exists(ruta)) << d;
        std::string texto = Ejecuta(std::string(BRL_CFDI_PROBE) + " --qr '" + ruta.string() + "'");
        ASSERT_FALSE(texto.empty()) << d;
        EXPECT_EQ(Leido(qr.GenQRCodePng(texto, 0), dir), texto) << d;
        EXPECT_EQ(Leido(qr.GenQRCodePng(texto, 300), dir), texto) << d;
    }
}

}  // namespace
}  // namespace brl::reports
