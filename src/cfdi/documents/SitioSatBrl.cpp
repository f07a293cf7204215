/*
 * Resolves the verification address in order: the value set by the program, a non-empty
 * environment variable, then the built-in default. A mutex guards the set value.
 */
#include "cfdi/documents/SitioSatBrl.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace brl {

namespace {
std::mutex gMutex;
std::optional<std::string> gUrl;
}  // namespace

std::string UrlVerificacionCfdiPredeterminada() {
    return "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx";
}

std::string UrlVerificacionCfdi() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gUrl) return *gUrl;
    const char* env = std::getenv(kVariableUrlVerificacionCfdi);
    if (env && *env) return env;
    return UrlVerificacionCfdiPredeterminada();
}

void SetUrlVerificacionCfdi(const std::string& AUrl) {
    std::lock_guard<std::mutex> lock(gMutex);
    // An empty text still counts as set and is returned until RestableceUrlVerificacionCfdi clears
    // it.
    gUrl = AUrl;
}

void RestableceUrlVerificacionCfdi() {
    std::lock_guard<std::mutex> lock(gMutex);
    gUrl.reset();
}

}  // namespace brl
