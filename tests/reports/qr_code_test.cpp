/*
 * Checks the pixel size of QR pictures, that their text can be read back, the lookups of the two
 * state lists and the status answer's XML. For the read-back, the generator returns PNG bytes,
 * Leido stores them as qr.png in the test's temporary folder and runs zbarimg on that file, so the
 * program must be installed. Leido strips final line ends, so a sample text must not end in one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "reports/QRCodeBrl.h"
#include "reports/VerificaEstadoCFDIWebService.h"
#include "qr_lectura.h"
#include "support/test_env.h"

namespace brl::reports {
namespace {

TEST(QRCode, TamanoPorLargoDelTexto) {
    struct Caso {
        size_t largo;
        int lado;
    } casos[] = {{1, 75}, {25, 75}, {26, 87}, {77, 99}, {78, 111}, {468, 231}, {469, 512}, {2000, 512}};
    // The pairs sit on both sides of a step: 25 characters give 75, 26 give 87. From 469 on the
    // side is 512, no longer the next small step after 231.
    for (auto c : casos) EXPECT_EQ(TBrlQRCode::TamanoImagenQR(std::string(c.largo, 'a')), c.lado) << c.largo;
    // Characters, not bytes.
    std::string enes;
    // In UTF-8 each "ñ" takes two bytes, so counting bytes would see 50 and miss the 75 expected
    // for 25 characters.
    for (int i = 0; i < 25; ++i) enes += "ñ";
    EXPECT_EQ(TBrlQRCode::TamanoImagenQR(enes), 75);
    TBrlQRCode qr;
    EXPECT_EQ(qr.GenQRCode(std::string(30, 'b')).size(), QSize(87, 87));
    // An explicit side replaces the one derived from the length, which would be 87.
    EXPECT_EQ(qr.GenQRCode(std::string(30, 'b'), 200).size(), QSize(200, 200));
}

TEST(QRCode, ElDibujoSeLeeDeVuelta) {
    test::TempDir dir("qr");
    TBrlQRCode qr;
    const std::string textos[] = {
        "Año ñandú",
        "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?id=5FB2822E-396D-4725-8521-CDC4BDD20CCF"
        "&re=EKU9003173C9&rr=XIA190128J61&tt=0000001160.000000&fe=qjMdYw==",
        std::string(600, '7'),
    };
    for (const auto& t : textos) {
        EXPECT_EQ(Leido(qr.GenQRCodePng(t, 0), dir), t);
        EXPECT_EQ(Leido(qr.GenQRCodePng(t, 300), dir), t);
    }
}

TEST(EstadosSat, ListasYBusquedas) {
    TbrlEstadosSat n("N"), c("C");
    EXPECT_EQ(n.ListaEstados().size(), 32u);
    EXPECT_EQ(c.ListaEstados().size(), 38u);
    EXPECT_EQ(n.GetNombre("09"), "Distrito Federal");
    EXPECT_EQ(c.GetNombre("DIF"), "Ciudad de México");
    EXPECT_EQ(c.GetNombre("CR3"), "Circunscripción 3");
    EXPECT_EQ(n.GetNombre("AGU"), "");
    // The search by name ignores case, accented capitals included, and an unknown name gives an
    // empty text.
    EXPECT_EQ(n.GetValor("jalisco"), "14");
    EXPECT_EQ(n.GetValor("nuevo leÓn"), "19");
    EXPECT_EQ(n.GetValor("Narnia"), "");
    std::vector<std::string> sel;
    c.CargarListaSelector(sel);
    ASSERT_EQ(sel.size(), 38u);
    EXPECT_EQ(sel[13], "Ciudad de México\tDIF");
}

}  // namespace
}  // namespace brl::reports

namespace brl::reports {
namespace {

// The status service's answer writes only the texts that were set.
TEST(ConsultaCFDI, AcuseEscribeSoloLoAsignado) {
    xml::DocumentPtr doc = xml::NewXMLDocument();
    Acuse a;
    a.SetEstado("Vigente");
    a.Serializa(*doc, nullptr);
    std::string x = doc->XML();
    EXPECT_NE(x.find(">Vigente</Estado>"), std::string::npos) << x;
    for (const char* n : {"CodigoEstatus", "EsCancelable", "EstatusCancelacion"})
        EXPECT_EQ(x.find(n), std::string::npos) << x;
    Acuse2 b;
    // b reads the document that a wrote, so an element left out there must come back as not
    // specified.
    b.Lee(doc->DocumentElement());
    EXPECT_TRUE(b.Estado_Specified());
    EXPECT_FALSE(b.CodigoEstatus_Specified());
    EXPECT_EQ(b.Estado(), "Vigente");
    EXPECT_EQ(ServicioConsultaCFDI().AccionSoap, "http://tempuri.org/IConsultaCFDIService/Consulta");
    ASSERT_EQ(ClasesRemotasConsultaCFDI().size(), 2u);
    EXPECT_EQ(ClasesRemotasConsultaCFDI()[1].NombreExterno, "Acuse");
}

}  // namespace
}  // namespace brl::reports
