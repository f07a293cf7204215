#pragma once
// The e-mail sender: SMTP or the mail provider's REST API.
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace brl {

class IBrlConfigServidorCorreo;
class TbrlMensajeCorreo;

// What a failed connection or sending met: whether it may pass by itself (no
// connection, a time-out, a 4xx reply) and the mail layer's own text of it, which holds
// the server's reply when there was one ("" when the failure was not the mail's);
// PuedeHaberseEntregado: the connection was lost or timed out after the whole message went
// and before the server's reply, so the server may have taken it. RespuestaServidor: the
// server's own reply alone ("" when the failure had none: no connection, a time-out...).
// EntregaPosible: a passing failure after which the server may have taken the message all
// the same (a reset once the whole message had reached the server's machine).
struct TbrlFallaEnvioCorreo {
    bool Transitoria = false;
    std::string Respuesta;
    bool PuedeHaberseEntregado = false;
    std::string RespuestaServidor;
    bool EntregaPosible = false;
};
// The failure of an exception raised by a sender (lasting unless it says otherwise).
TbrlFallaEnvioCorreo FallaEnvioCorreo(const std::exception& AError);
// The text of a server's refusal of the name this machine greets it with.
std::string TextoEhloRechazado();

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
    // What the last Conectar that failed met (a lasting failure without reply unless
    // the sender knows better).
    virtual TbrlFallaEnvioCorreo UltimaFallaConexion() const { return {}; }
    // What EnviarEmail runs once the message has all but reached the server, before its end
    // goes (over SMTP once the server's machine has acknowledged all of it but its final
    // CRLF.CRLF; over the REST API once the connection and its TLS session are up, before the
    // request's last byte); when it raises, the server takes nothing and its exception passes
    // on. None: nothing runs.
    void SetAntesDelMensaje(std::function<void()> AAntes) { FAntesDelMensaje = std::move(AAntes); }

protected:
    std::function<void()> FAntesDelMensaje;
};

}  // namespace brl
