/*
 * Gives the tests their fixture and schema paths, runs the authority's stylesheet through
 * xsltproc, and writes or alters XML texts. Failures inside are recorded as test failures, but the
 * functions still return, so a caller goes on with whatever output there was.
 */
#include "withholding_util.h"

#include <fstream>

#include "support/test_env.h"

namespace brl::rettest {

namespace fs = std::filesystem;

fs::path DatosRet(const std::string& nombre) {
    return test::SourceDir() / "tests" / "cfdi" / "withholding" / "data" / nombre;
}

fs::path EsquemasRet(const std::string& version) {
    // Folders carry only the first digit of the version: "2.0" leads to folder 2.
    return test::SatDir() / "www.sat.gob.mx" / "esquemas" / "retencionpago" / version.substr(0, 1);
}

fs::path Hoja(const std::string& version) { return EsquemasRet(version) / "retenciones.xslt"; }

fs::path EsquemaCompleto(const std::string& version) { return DatosRet("retenciones-v" + version.substr(0, 1) + ".xsd"); }

std::string CadenaXslt(const std::string& version, const fs::path& archivo) {
    cfditest::Resultado r = cfditest::Ejecuta({"xsltproc", Hoja(version).string(), archivo.string()});
    EXPECT_EQ(r.Codigo, 0) << r.Errores;
    return r.Salida;
}

fs::path Escribe(const fs::path& carpeta, const std::string& nombre, const std::string& texto) {
    fs::path p = carpeta / nombre;
    // The stream is a temporary, closed when this statement ends, so other programs can read the
    // complete file at once.
    std::ofstream(p, std::ios::binary) << texto;
    return p;
}

std::string Cambia(std::string Texto, const std::string& De, const std::string& A) {
    size_t i = Texto.find(De);
    EXPECT_NE(i, std::string::npos) << De;
    // EXPECT does not stop the function, so the missing text is guarded against again; the input
    // then comes back unchanged.
    if (i != std::string::npos) Texto.replace(i, De.size(), A);
    return Texto;
}

}  // namespace brl::rettest
