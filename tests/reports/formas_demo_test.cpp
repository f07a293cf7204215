// The demo's printed CFDI forms, stored in the configuration database, rendered by
// report-render over the public samples of the demo company: the text shows the
// document's data and the QR picture reads as cfdi-probe's QR text.
#include <gtest/gtest.h>

#include <memory>

#include "qr_lectura.h"
#include "support/FbFixture.h"

namespace brl::reports {
namespace {

// Runs a program to its end and returns the output it left in salida.txt, with the exit code in
// rc. The text is read into the result before dir is destroyed, so callers hold no path into it.
std::string Corre(const std::vector<std::string>& args, int& rc) {
    test::TempDir dir("formas-out");
    auto salida = dir / "salida.txt";
    rc = test::WaitProgram(test::StartProgram(args, {}, salida));
    return test::ReadFile(salida);
}

// The databases are built once because both scripts and forms are only read by the test; its
// output goes to separate temporary folders.
class FormasCfdi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>();
        // The forms live in the configuration database and the sample documents in the company
        // one, so both scripts must have run before a form can be rendered.
        test::RunIsqlScript(dbs_->Config(), test::SourceDir() / "db" / "demo" / "config" / "61-formas-cfdi.sql");
        test::RunIsqlScript(dbs_->Company(),
                            test::SourceDir() / "db" / "demo" / "company" / "89-demo-cfdi-muestras.sql");
        // The company script of the printed forms adds only what is missing: it runs again.
        test::RunIsqlScript(dbs_->Company(), test::SourceDir() / "db" / "company" / "89-impresion-cfdi.sql");
    }
    static void TearDownTestSuite() { dbs_.reset(); }
    static inline std::unique_ptr<test::FbDatabases> dbs_;
};

TEST_F(FormasCfdi, ImprimenLasMuestras) {
    // cfdi selects the stored document to print, while archivo names the sample file whose QR text
    // is expected. The two have to be the same document.
    struct Caso {
        const char* forma;
        int cfdi;
        const char* archivo;
        std::vector<std::string> textos;
    } casos[] = {
        {"Factura CFDI 4.0",
         101,
         "cfdi40-valid.xml",
         {"Folio fiscal (UUID): 6F35D3B5-3651-5370-BC2C-14CDBE384CD7", "RFC emisor: EKU9003173C9",
          "RFC receptor: MCI7306249Y1", "Total: 3327.01 MXN",
          "Importe con letra: TRES MIL TRESCIENTOS VEINTISIETE PESOS 01/100 M.N.", "ESCUELA KEMPER URGATE",
          "MUNICIPIO DE CUAUTITLAN IZCALLI", "Fecha y hora de certificación: 19/02/2025 08:37:30"}},
        {"Recibo de pago CFDI 4.0",
         102,
         "created-cfdi40-pago20-valid.xml",
         {"RFC emisor: EKU9003173C9", "RFC receptor: COSC8001137NA", "Total pagado: 15,000.00 MXN",
          "Importe con letra: QUINCE MIL PESOS 00/100 M.N.", "monto 15000.00 MXN",
          "IdDocumento=00000000-1111-2222-3333-00000000000A"}},
        {"Constancia de retenciones",
         103,
         "retenciones20.xml",
         {"RFC emisor: EKU9003173C9", "WORLD WIDE COMPANY INC", "Monto total de la operación: 55578643",
          "Importe con letra: CINCUENTA Y CINCO MILLONES QUINIENTOS SETENTA Y OCHO MIL SEISCIENTOS",
          "retenido 200.00"}},
    };
    for (const auto& c : casos) {
        test::TempDir dir("formas");
        auto pdf = dir / "forma.pdf";
        int rc = -1;
        std::string out = Corre({BRL_REPORT_RENDER, "--config", dbs_->Config().string(), "--name", c.forma,
                                 "--folder", "CFDI", "--company", dbs_->Company().string(), "--out", pdf.string(),
                                 "--search", "Cfdi_id=" + std::to_string(c.cfdi)},
                                rc);
        ASSERT_EQ(rc, 0) << out;
        // Exit code 0 is not enough: a notice in the output also fails the case.
        EXPECT_EQ(out.find("aviso"), std::string::npos) << out;
        std::string texto = Corre({"/usr/bin/pdftotext", "-layout", pdf.string(), "-"}, rc);
        // pdftotext may break a long line; compare with the blanks collapsed.
        auto junta = [](std::string s) {
            std::string r;
            for (char ch : s) {
                bool blanco = ch == ' ' || ch == '\n' || ch == '\r';
                // Drops leading blanks and repeated ones, so "Total:  \n 5" becomes "Total: 5".
                // The expected texts pass through the same function before the search.
                if (blanco && (r.empty() || r.back() == ' ')) continue;
                r += blanco ? ' ' : ch;
            }
            return r;
        };
        std::string plano = junta(texto);
        for (const auto& t : c.textos) EXPECT_NE(plano.find(junta(t)), std::string::npos) << c.forma << ": " << t;
        // With -singlefile pdftoppm adds no page number, so the picture is exactly pagina.png, the
        // name the next command reads.
        Corre({"/usr/bin/pdftoppm", "-r", "200", "-png", "-singlefile", pdf.string(), (dir / "pagina").string()}, rc);
        std::string qr = Ejecuta("zbarimg --raw -q -Sbinary '" + (dir / "pagina.png").string() + "' 2>/dev/null");
        while (!qr.empty() && (qr.back() == '\n' || qr.back() == '\r')) qr.pop_back();
        // The expected text comes from the sample file itself, not from the PDF or the database,
        // which makes it an independent reference.
        std::string esperado =
            Ejecuta(std::string(BRL_CFDI_PROBE) + " --qr '" + (test::TestDataDir() / "cfdi" / c.archivo).string() + "'");
        // Without this check, a probe and a reader that both returned nothing would compare equal.
        EXPECT_FALSE(esperado.empty()) << c.forma;
        EXPECT_EQ(qr, esperado) << c.forma;
    }
}

}  // namespace
}  // namespace brl::reports
