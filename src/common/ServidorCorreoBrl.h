#pragma once
// The two mail-server presets: plain SMTP ("N") and Google with OAuth 2.0 ("G").
#include <string>

#include "common/IServidorCorreoBrl.h"

namespace brl {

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
    // Needs the authorisation window of the desktop program, which this build lacks: raises.
    bool GetAutorizacion(void* AOwner, std::string& CuentaCorreo, std::string& RefreshToken) override;

    // The account's address from a refresh token: empty refresh token gives an empty address
    // and no failure; otherwise up to three people-API attempts. On failure CuentaCorreo is
    // empty and TextoFalla holds the text to show. Never raises.
    static void ConsultaCuentaCorreo(const std::string& RefreshToken, std::string& CuentaCorreo,
                                     std::string& TextoFalla);
};

}  // namespace brl
