#pragma once
// Keys and client credentials that the program needs but must not carry as literals in
// its logic: each is a process setting whose default is the value the stored data was
// made with, so it stays readable. At start-up the environment variable of each value
// replaces its default; SetSecretosConfig() replaces them all. These values are never
// written to logs, answers or error texts.
#include <string>

namespace brl {

struct TbrlSecretosConfig {
    std::string LlaveCorreo;               // Blowfish key of the e-mail account passwords
    std::string LlaveValor1;               // first key text of the settings-file password
    std::string LlaveValor2;               // second key text of the settings-file password
    std::string OAuth2GoogleClientID;      // the program's OAuth2 client with the mail provider
    std::string OAuth2GoogleClientSecret;
};

inline constexpr const char* kVariableLlaveCorreo = "BRL_LLAVE_CORREO";
inline constexpr const char* kVariableLlaveValor1 = "BRL_LLAVE_VALOR1";
inline constexpr const char* kVariableLlaveValor2 = "BRL_LLAVE_VALOR2";
inline constexpr const char* kVariableOAuth2GoogleClientID = "BRL_OAUTH2_GOOGLE_CLIENT_ID";
inline constexpr const char* kVariableOAuth2GoogleClientSecret = "BRL_OAUTH2_GOOGLE_CLIENT_SECRET";

// The values supplied with the program.
TbrlSecretosConfig SecretosPredeterminados();
// The values in use: those set by SetSecretosConfig(), else the defaults with each one
// that has a non-empty environment variable replaced by it.
TbrlSecretosConfig SecretosConfig();
void SetSecretosConfig(const TbrlSecretosConfig& AConfig);
// Whether the mail passwords are deciphered with the key supplied with the program
// (BRL_LLAVE_CORREO not set, or set to that same key).
bool LlaveCorreoIntegrada();
// Forgets SetSecretosConfig(): back to defaults and environment.
void RestableceSecretosConfig();

}  // namespace brl
