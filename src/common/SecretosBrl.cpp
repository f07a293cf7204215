/*
 * Supplies the program's keys and client credentials as one copied set. A set stored at run time
 * wins whole; without one, each call starts from the built-in values and lays the environment over
 * them, so neither source is cached. The mutex guards only the stored set.
 */
#include "common/SecretosBrl.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace brl {

namespace {

std::mutex gMutex;
std::optional<TbrlSecretosConfig> gConfig;

void DesdeAmbiente(std::string& valor, const char* variable) {
    const char* env = std::getenv(variable);
    // A variable that is set but empty counts as absent, so it can't blank a key.
    if (env != nullptr && *env != '\0') valor = env;
}

}  // namespace

TbrlSecretosConfig SecretosPredeterminados() {
    TbrlSecretosConfig c;
    c.LlaveCorreo = "%V5^mzR{8q";
    c.LlaveValor1 = "Hjt_Xwjudqoy";
    c.LlaveValor2 = "Lfpd_Pfwxp";
    c.OAuth2GoogleClientID = "605172936041-q8w3e7r1t6y2u9i4o5p0a8s3d7f1g6h2.apps.googleusercontent.com";
    c.OAuth2GoogleClientSecret = "Qm7TzR4cLx9bVw2HsN6pYe3F";
    return c;
}

TbrlSecretosConfig SecretosConfig() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gConfig) return *gConfig;
    }
    TbrlSecretosConfig c = SecretosPredeterminados();
    DesdeAmbiente(c.LlaveCorreo, kVariableLlaveCorreo);
    DesdeAmbiente(c.LlaveValor1, kVariableLlaveValor1);
    DesdeAmbiente(c.LlaveValor2, kVariableLlaveValor2);
    DesdeAmbiente(c.OAuth2GoogleClientID, kVariableOAuth2GoogleClientID);
    DesdeAmbiente(c.OAuth2GoogleClientSecret, kVariableOAuth2GoogleClientSecret);
    return c;
}

// Compares the value in use, so a key stored through SetSecretosConfig counts too.
bool LlaveCorreoIntegrada() { return SecretosConfig().LlaveCorreo == SecretosPredeterminados().LlaveCorreo; }

void SetSecretosConfig(const TbrlSecretosConfig& AConfig) {
    std::lock_guard<std::mutex> lock(gMutex);
    gConfig = AConfig;
}

void RestableceSecretosConfig() {
    std::lock_guard<std::mutex> lock(gMutex);
    gConfig.reset();
}

}  // namespace brl
