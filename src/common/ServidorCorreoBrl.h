#pragma once
// The two mail-server presets: plain SMTP ("N") and Google with OAuth 2.0 ("G").
#include <functional>
#include <string>

#include "common/BrlAutorizadorOAuth2Google.h"
#include "common/IServidorCorreoBrl.h"

namespace brl {

// The desktop's side of a Google authorisation, registered by the program's windows
// library: the authorisation dialog (refresh token, empty when cancelled or failed) and
// the error box. AOwner is the owner window (a QWidget) or nullptr.
struct TbrlEscritorioOAuth2 {
    std::function<int(void* AOwner, TGoogleOauth2ScopeSet Scopes, const std::string& Servicio,
                      std::string& RefreshToken)>
        AutorizaAccesoGoogle;
    std::function<void(void* AOwner, const std::string& Texto)> MuestraError;
};
void SetEscritorioOAuth2(TbrlEscritorioOAuth2 AEscritorio);

class TbrlServidorSinOAuth : public IbrlServidorCorreo {
public:
    std::string GetNombre() const override { return "Ninguna"; }
    std::string GetHost() const override { return std::string(); }
    int GetPuerto() const override { return 25; }
    std::string GetClaveProveedor() const override { return "N"; }
    std::string GetInfoAdicional() const override { return std::string(); }
    // A programming error: raises.
    bool GetAutorizacion(void* AOwner, std::string& CuentaCorreo, std::string& RefreshToken) override;
};

class TbrlServidorCorreoGMail : public IbrlServidorCorreo {
public:
    std::string GetNombre() const override { return "Google - OAuth 2.0"; }
    std::string GetHost() const override;
    int GetPuerto() const override { return 465; }
    std::string GetClaveProveedor() const override { return "G"; }
    std::string GetInfoAdicional() const override { return std::string(); }
    // The authorisation dialog, then the account's address; failures are shown on AOwner
    // and leave the address (and, for a failed flow, the token) empty; answers true.
    // Raises in a program without the desktop's side.
    bool GetAutorizacion(void* AOwner, std::string& CuentaCorreo, std::string& RefreshToken) override;

    // The account's address from a refresh token: empty refresh token gives an empty address
    // and no failure; otherwise up to three people-API attempts. On failure CuentaCorreo is
    // empty and TextoFalla holds the text to show. Never raises.
    static void ConsultaCuentaCorreo(const std::string& RefreshToken, std::string& CuentaCorreo,
                                     std::string& TextoFalla);
};

}  // namespace brl
