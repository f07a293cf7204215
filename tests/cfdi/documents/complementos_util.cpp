/*
 * Runs xsltproc and xmllint on temporary copies of one XML element, so that a mapper's text can be
 * compared with what the authority's own stylesheets give. Each run writes its input into a fresh
 * TempDir, starts the tool through Ejecuta and returns plain text, while Aporta supplies the
 * mapper's side.
 */
#include "complementos_util.h"

#include "cfdi_test_util.h"
#include "support/test_env.h"

namespace brl::cfditest {

namespace fs = std::filesystem;

fs::path HojaComplemento(const std::string& ruta) { return test::SatDir() / "www.sat.gob.mx" / ruta; }

std::string OraculoComplemento(const fs::path& hoja, const std::string& xml) {
    test::TempDir dir("complemento");
    fs::path envoltura = dir / "hoja.xslt";
    // The wrapper includes utilerias.xslt beside the complement's sheet, and the text output
    // method leaves out the XML declaration.
    test::WriteFile(envoltura,
                    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
                    "<xsl:output method=\"text\" encoding=\"UTF-8\"/>\n"
                    "<xsl:include href=\"" +
                        SitioSat("cfd/2/cadenaoriginal_2_0/utilerias.xslt").string() +
                        "\"/>\n"
                        "<xsl:include href=\"" +
                        hoja.string() + "\"/>\n</xsl:stylesheet>\n");
    fs::path documento = dir / "complemento.xml";
    test::WriteFile(documento, xml);
    Resultado r = Ejecuta({"xsltproc", envoltura.string(), documento.string()});
    // A failed run returns xsltproc's messages as the result, so a comparison fails showing the
    // cause.
    if (r.Codigo != 0) return "xsltproc: " + r.Errores;
    return r.Salida;
}

std::string Aporta(TbrlComplSatMapper& m) {
    TbrlCadenaOriginalBuilder b;
    m.AportaACadenaOriginal(b);
    return b.CadenaOriginal();
}

std::string ErroresEsquema(const std::string& xml, const std::string& ruta) {
    test::TempDir dir("esquema");
    fs::path documento = dir / "nodo.xml";
    test::WriteFile(documento, xml);
    Resultado r = Ejecuta({"xmllint", "--noout", "--nonet", "--schema",
                           (test::SatDir() / "www.sat.gob.mx" / ruta).string(), documento.string()});
    return r.Codigo == 0 ? std::string() : r.Errores;
}

}  // namespace brl::cfditest
