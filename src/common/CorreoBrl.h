#pragma once
// One e-mail built from a parameter bag and sent through the sender its provider key chooses.
#include <functional>
#include <memory>
#include <string>

#include "common/EmailSenderFactoryBrl.h"
#include "common/IEmailSenderBrl.h"

namespace brl {

class IBrlConfigServidorCorreo;
class TbrlMensajeCorreo;
class TbrlParametrosCaptura;

class TbrlCorreo {
public:
    TbrlCorreo() = default;

    TbrlParametrosCaptura* Params() const { return FParams; }
    void SetParams(TbrlParametrosCaptura* Value) { FParams = Value; }

    void ConfigFromInterface(const std::shared_ptr<IBrlConfigServidorCorreo>& ConfigServCorreo);
    int Conectar(std::string& MsgError, bool aDesconectar);
    bool GetConectado();
    void Desconectar();
    // Connects anew and sends; exceptions of the sender reach the caller, who disconnects.
    bool EnviarEmail(TbrlMensajeCorreo& AMensajeEmail, std::string& aDescError, std::string& aTextoExcepcion);
    // The one-call road from Params.
    bool Enviar(std::string& aDescError, std::string& aTextoExcepcion);
    // What Enviar runs once the message has all but reached the server, before its end goes
    // (IbrlEmailSender::SetAntesDelMensaje); when it raises, the server takes nothing and
    // Enviar passes its exception on as it is.
    void SetAntesDelMensaje(std::function<void()> AAntes) { FAntesDelMensaje = std::move(AAntes); }
    // What the last Enviar that answered false met.
    const TbrlFallaEnvioCorreo& UltimaFalla() const { return FUltimaFalla; }

    const std::shared_ptr<IbrlEmailSender>& EmailSender() const { return FEmailSender; }

private:
    IbrlEmailSender& Sender();

    std::shared_ptr<IbrlEmailSender> FEmailSender;
    TbrlEmailSenderFactory FEmailSenderFactory;
    TbrlParametrosCaptura* FParams = nullptr;
    TbrlFallaEnvioCorreo FUltimaFalla;
    std::function<void()> FAntesDelMensaje;
};

// What Enviar answered false with, for an entry or an answer, on every path alike: the
// system's own sentences (the description, then AFalla's row's sentence where the description
// does not hold it), then the text of the server or of a library quoted as such ("El servidor
// de correo respondió: \"...\"", "La biblioteca TLS dijo: \"...\"", ...), then an exception
// text of no known origin; each on its own line.
std::string TextoFallaCorreo(const std::string& aDescError, const std::string& aTextoExcepcion,
                             const TbrlFallaEnvioCorreo& AFalla);

// The bag's text form with the values of PASSWORD and REFRESH_TOKEN masked, for logs.
std::string TextoParamsCorreoSinSecretos(const TbrlParametrosCaptura& AParams);

}  // namespace brl
