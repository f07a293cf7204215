#pragma once
// The e-mail sender: SMTP or the mail provider's REST API.
#include <memory>
#include <string>

namespace brl {

class IBrlConfigServidorCorreo;
class TbrlMensajeCorreo;

class IbrlEmailSender {
public:
    virtual ~IbrlEmailSender() = default;
    virtual bool GetConectado() = 0;
    // 0 on success; otherwise a failure code with MsgError set. With aDesconectar the
    // connection is closed again before returning (a connection test).
    virtual int Conectar(std::string& MsgError, bool aDesconectar) = 0;
    virtual void ConfigFromInterface(const std::shared_ptr<IBrlConfigServidorCorreo>& config) = 0;
    virtual void Desconectar() = 0;
    // Failures are raised.
    virtual void EnviarEmail(TbrlMensajeCorreo& AMensajeCorreo) = 0;
};

}  // namespace brl
