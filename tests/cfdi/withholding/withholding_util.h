#pragma once
// Shared pieces of the withholding-certificate tests: fixture paths, the authority's
// stylesheets and schemas, and the original string xsltproc gives.
#include <filesystem>
#include <string>

#include "cfdi_test_util.h"

namespace brl::rettest {

std::filesystem::path DatosRet(const std::string& nombre);       // tests/cfdi/withholding/data
// "1.0" or "2.0": the folder of the version under the authority's retencionpago schemas.
std::filesystem::path EsquemasRet(const std::string& version);
std::filesystem::path Hoja(const std::string& version);       // retenciones.xslt
// The version's schema together with the dividends and payments-abroad schemas.
std::filesystem::path EsquemaCompleto(const std::string& version);
// xsltproc of the version's stylesheet on a file; fails the test when it cannot run.
std::string CadenaXslt(const std::string& version, const std::filesystem::path& archivo);
// Writes the text to a file of the folder and returns its path.
std::filesystem::path Escribe(const std::filesystem::path& carpeta, const std::string& nombre,
                              const std::string& texto);
// Replaces the first occurrence of De by A; fails the test when there is none.
std::string Cambia(std::string Texto, const std::string& De, const std::string& A);

}  // namespace brl::rettest
