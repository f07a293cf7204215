#pragma once
// Shared pieces of the CFDI document tests: sample paths, the stylesheet oracle, child
// processes with separate output and error texts, a text dump of a model, and the
// fixture of the tests that fill CFDIs from a company database.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/CompSatBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"

namespace brl::cfditest {

std::filesystem::path Datos(const std::string& nombre);          // tests/cfdi/documents/data
std::filesystem::path Muestra(const std::string& ruta);          // tests/data/cfdi
std::filesystem::path Csd(const std::string& nombre);            // tests/data/csd
std::filesystem::path SitioSat(const std::string& ruta);         // third_party/sat/www.sat.gob.mx/sitio_internet
// The original-string stylesheet of a document version ("4.0" ... "2.0").
std::filesystem::path HojaCadena(const std::string& version);
std::string Lee(const std::filesystem::path& p);

struct Resultado {
    int Codigo = -1;
    std::string Salida;
    std::string Errores;
};
// Runs a program (argument vector, no shell) and waits for it.
Resultado Ejecuta(const std::vector<std::string>& args);
std::string CfdiProbe();

// Every value of the model, its complements (name and element text), unsupported
// names, stamp and addenda, one line each: two models are the same when their dumps are.
std::string Describe(const TbrlCompSat& m);

// One attribute of the n-th element of that name in an XML text: "" when the element
// lacks it, "-" when there is no such element.
std::string AtributoXml(const std::string& xml, const std::string& elemento, const std::string& atributo, int n = 0);

// Runs f and expects a std::runtime_error with exactly that message.
template <class F>
void EsperaError(F&& f, const std::string& mensaje) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << mensaje;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), mensaje);
    }
}

// A test on a company database: the database open as SYSDBA, a read-committed
// transaction started, the company's data read from its registry and the test CSD
// (EKU9003173C9) accepted; what a test changed is rolled back after it.
class EmpresaCfdiTest : public ::testing::Test {
protected:
    // AAjusta changes the company's data before the certificate is checked against it.
    void AbreEmpresa(const std::filesystem::path& base, const std::function<void(TbrlDatosEmpresa&)>& AAjusta = {});
    void TearDown() override;
    // Runs a statement in the test's transaction (rolled back after the test).
    void Cambia(const std::string& sql);

    TbrlDADatabase FDb;
    TbrlDATransaction FTr;
    TbrlRegistry FRegistry;
    TbrlDatosEmpresa FEmpresa;
    TbrlCertificado FCert;
};

}  // namespace brl::cfditest
