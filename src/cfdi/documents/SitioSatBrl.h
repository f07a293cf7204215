#pragma once
// Addresses of the tax authority's published schemas and services.
#include <string>

namespace brl {

// Scheme and host that begin every published namespace URI and schema address.
inline constexpr const char* kSitioSat = "http://www.sat.gob.mx";
// The XML Schema instance namespace (prefix xsi).
inline constexpr const char* kNamespaceXsi = "http://www.w3.org/2001/XMLSchema-instance";

// Address of the tax authority's CFDI verification page that begins the QR text of
// 3.3 and 4.0 documents. A setting: the environment variable BRL_URL_VERIFICACION_CFDI
// replaces the default, SetUrlVerificacionCfdi replaces both.
inline constexpr const char* kVariableUrlVerificacionCfdi = "BRL_URL_VERIFICACION_CFDI";
std::string UrlVerificacionCfdiPredeterminada();
std::string UrlVerificacionCfdi();
void SetUrlVerificacionCfdi(const std::string& AUrl);
// Back to the default and the environment.
void RestableceUrlVerificacionCfdi();

}  // namespace brl
