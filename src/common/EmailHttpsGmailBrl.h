#pragma once
// The mail provider's REST sender: the account's refresh token gives an access token, which
// is checked at the token-information endpoint and then carries each message to the send
// endpoint as Base64 RFC 822 text.
#include <memory>
#include <string>

#include "common/BrlOAuth2Google.h"
#include "common/HttpsClientBrl.h"
#include "common/IEmailSenderBrl.h"
#include "common/RespuestasProveedorBrl.h"

namespace brl {

class TbrlEmailHttpsGmail : public IbrlEmailSender {
public:
    TbrlEmailHttpsGmail();

    bool GetConectado() override { return FConnected; }
    // 0 when the access token is valid and issued to this program's client; 4 for refused,
    // expired or foreign credentials; 5 for any other failure. What it met is
    // UltimaFallaConexion, as the send tells its own (RespuestasProveedorBrl.h).
    int Conectar(std::string& MsgError, bool aDesconectar) override;
    void ConfigFromInterface(const std::shared_ptr<IBrlConfigServidorCorreo>& config) override;
    void Desconectar() override {}
    // Raises TbrlException when the provider does not accept the message.
    void EnviarEmail(TbrlMensajeCorreo& AMensajeCorreo) override;
    TbrlFallaEnvioCorreo UltimaFallaConexion() const override { return FFallaConexion; }

    const std::string& FromAddress() const { return FFromAddress; }
    const std::string& FromName() const { return FFromName; }

private:
    // What the HTTPS client met in its last request.
    TbrlSolicitudProveedor Solicitud(int AEstado, std::string AExcepcion) const;

    TbrlHttpsClient FHttps;
    TbrlOAuth2Google FOAuth2;
    bool FConnected = false;
    std::string FFromAddress;
    std::string FFromName;
    std::string FRefreshToken;
    TbrlFallaEnvioCorreo FFallaConexion;
};

}  // namespace brl
