#pragma once
// The e-mail sender: SMTP or the mail provider's REST API.
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "common/FallasCorreoBrl.h"

namespace brl {

class IBrlConfigServidorCorreo;
class TbrlMensajeCorreo;

// What a failed connection or sending met: its outcome and the mail layer's own text of it,
// which holds the server's reply when there was one ("" when the failure was not the
// mail's); RespuestaServidor: the server's own reply alone ("" when it had none).
// For the texts that entries and answers give (TextoFallaCorreo, CorreoBrl.h): the row of the
// failures' table that told it (Paso, Clase; FallasCorreoBrl.h), Descripcion, its sentence;
// Texto, the one text of the server or of a library that tells it, whose it is (Origen) and,
// for the provider's answer, its HTTP status (Estado).
struct TbrlFallaEnvioCorreo {
    TbrlFinEnvioCorreo Fin = TbrlFinEnvioCorreo::FallaDefinitiva;
    std::string Respuesta;
    std::string RespuestaServidor;
    TbrlPasoCorreo Paso = TbrlPasoCorreo::Preparacion;
    TbrlClaseFalla Clase = TbrlClaseFalla::Otra;
    std::string Descripcion;
    TbrlOrigenTexto Origen = TbrlOrigenTexto::Ninguno;
    std::string Texto;
    int Estado = 0;
    // It may pass by itself.
    bool Transitoria() const { return Fin != TbrlFinEnvioCorreo::FallaDefinitiva && Fin != TbrlFinEnvioCorreo::Entregado; }
    // The end went without an answer: the server may have taken the message.
    bool PuedeHaberseEntregado() const { return Fin == TbrlFinEnvioCorreo::SinRespuesta; }
    // A passing failure after which the server may have the message all the same.
    bool EntregaPosible() const { return Fin == TbrlFinEnvioCorreo::ReinicioTrasFinal; }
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
    // What the last Conectar met when it failed, every step of the connection told as a
    // send is (the OAuth2 token's refresh and check too): each call's own, never an
    // earlier call's. A lasting failure without reply unless the sender knows better.
    virtual TbrlFallaEnvioCorreo UltimaFallaConexion() const { return {}; }
    // What the last EnviarEmail that raised met, as the sender tells it.
    const TbrlFallaEnvioCorreo& UltimaFallaEnvio() const { return FFallaEnvio; }
    // What EnviarEmail runs once the message has all but reached the server, before its end
    // goes (once the server's machine has acknowledged all of it but its end: over SMTP the
    // final CRLF.CRLF, over the REST API the request's last byte); when it raises, the server
    // takes nothing and its exception passes on. None: nothing runs.
    void SetAntesDelMensaje(std::function<void()> AAntes) { FAntesDelMensaje = std::move(AAntes); }

protected:
    std::function<void()> FAntesDelMensaje;
    TbrlFallaEnvioCorreo FFallaEnvio;
};

}  // namespace brl
