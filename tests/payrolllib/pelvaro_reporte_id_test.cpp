// The payroll library program run as the apps server starts it, on the demo's data,
// while the company database cannot give report numbers: the payslip export ends with
// an error code, leaves no ZIP file to be mailed and says why on its standard errors,
// which the apps server keeps in its error log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../common/print/ReporteIdFalla.h"
#include "platform/os/ChildProcess.h"
#include "support/FbFixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> ScriptsDemo(const std::string& kind) {
    std::vector<fs::path> r;
    for (const auto& e : fs::directory_iterator(brl::test::SourceDir() / "db" / "demo" / kind))
        if (e.path().extension() == ".sql") r.push_back(e.path());
    std::sort(r.begin(), r.end());
    return r;
}

class PelvaroReporteId : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs = std::make_unique<brl::test::FbDatabases>(ScriptsDemo("company"), "DEMO");
        for (const auto& f : ScriptsDemo("config")) brl::test::RunIsqlScript(dbs->Config(), f);
    }
    static void TearDownTestSuite() { dbs.reset(); }
    static inline std::unique_ptr<brl::test::FbDatabases> dbs;
};

TEST_F(PelvaroReporteId, AnExportWithoutAReportNumberEndsWithAnErrorAndNoZip) {
    using Modo = brl::test::ReporteIdQueFalla::Modo;
    const struct {
        const char* nombre;
        std::optional<Modo> falla;
        int codigo;
        std::string mensaje;  // on the standard errors
    } casos[] = {
        {"numbers", std::nullopt, 0, ""},
        {"the procedure raises", Modo::Excepcion, 100, brl::test::kMensajeSinReporteId},
        {"no number", Modo::SinNumero, 100, "No se pudo obtener el número de reporte."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        brl::test::TempDir dir("pelvaro-reporte-id");
        std::optional<brl::test::ReporteIdQueFalla> falla;
        if (c.falla) falla.emplace(dbs->Company(), *c.falla);
        std::string errores;
        const brl::os::ChildOutcome r = brl::os::RunChild(
            (brl::test::BinaryDir() / "src" / "payrolllib" / "pelvaro").string(),
            {dbs->Root().string() + "/", "1", "SYSDBA", "-", "Demo", "EnvioCorreo", "1001", "01/01/2026", "31/01/2026",
             (dir / "PagosNomina.pdf").string()},
            "masterkey\n", &errores);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.code, c.codigo) << errores;
        std::set<std::string> quedan;
        for (const auto& e : fs::directory_iterator(dir.path())) quedan.insert(e.path().filename().string());
        if (c.codigo == 0) {
            EXPECT_EQ(quedan, std::set<std::string>{"PagosNomina.zip"}) << errores;
            EXPECT_EQ(errores, "");
        } else {
            EXPECT_TRUE(quedan.empty()) << *quedan.begin();
            EXPECT_NE(errores.find(c.mensaje), std::string::npos) << errores;
            EXPECT_NE(errores.find("El recibo del pago de nómina 1 no se generó."), std::string::npos) << errores;
        }
    }
}

}  // namespace
