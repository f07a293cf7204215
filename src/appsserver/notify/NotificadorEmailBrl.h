#pragma once
// Base of the apps server's e-mails sent from the company's notices account: the
// account's values in a parameter bag for TbrlCorreo.
//
// A derived sender sets DESTINATARIO, ASUNTO, CUERPO_MENSAJE (and ARCHIVO_ADJUNTO)
// in FParams and calls EnviaCorreo().
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/CorreoBrl.h"
#include "common/ParametrosCapturaBrl.h"

namespace brl {

class TBrlDatosCorreo;

// A mail the sender could not send: its message, what every path gives of it (the entries,
// the code route's answer: TextoFallaCorreo), and how the send ended as the sender told it
// by the failures' table (Fin), with the mail layer's text of it (the server's reply, if
// any): whether the failure may pass by itself, and whether the mail may have been
// delivered all the same: no answer once its end went (PuedeHaberseEntregado), or a reset
// after the end (EntregaPosible).
class TbrlErrorEnvioCorreo : public std::runtime_error {
public:
    TbrlErrorEnvioCorreo(const std::string& AMensaje, TbrlFallaEnvioCorreo AFalla)
        : std::runtime_error(AMensaje), FFalla(std::move(AFalla)) {}
    const TbrlFallaEnvioCorreo& Falla() const { return FFalla; }
    TbrlFinEnvioCorreo Fin() const { return FFalla.Fin; }
    bool Transitoria() const { return FFalla.Transitoria(); }
    const std::string& Respuesta() const { return FFalla.Respuesta; }
    const std::string& RespuestaServidor() const { return FFalla.RespuestaServidor; }
    bool PuedeHaberseEntregado() const { return FFalla.PuedeHaberseEntregado(); }
    bool EntregaPosible() const { return FFalla.EntregaPosible(); }

private:
    TbrlFallaEnvioCorreo FFalla;
};

// The failure of the last Enviar of ACorreo that answered false with that description and
// exception text.
TbrlErrorEnvioCorreo ErrorEnvioCorreo(const TbrlCorreo& ACorreo, const std::string& aDescError,
                                      const std::string& aTextoExcepcion);

class TNotificadorEmail {
public:
    // The account is not owned; its values are copied into FParams at once.
    explicit TNotificadorEmail(const TBrlDatosCorreo& aDatosCorreo);
    virtual ~TNotificadorEmail() = default;
    TNotificadorEmail(const TNotificadorEmail&) = delete;
    TNotificadorEmail& operator=(const TNotificadorEmail&) = delete;

    const TbrlParametrosCaptura& Params() const { return FParams; }

protected:
    // SERVIDOR, PUERTO, PROVEEDOR, REFRESH_TOKEN, USUARIO, PASSWORD and REMITENTE
    // from the account (its address is the login and the sender).
    virtual void AsignaDatosCuenta();
    // Sends FParams; when the sender reports failure raises its ErrorEnvioCorreo: its
    // description, its row's sentence and the server's or a library's text quoted as such
    // (TextoFallaCorreo). AAntesDelMensaje runs
    // once the message has all but reached the server, before its end goes; what it raises
    // passes on, and the server takes nothing.
    void EnviaCorreo(const std::function<void()>& AAntesDelMensaje = {});

    TbrlParametrosCaptura FParams;
    TbrlCorreo FCorreo;
    const TBrlDatosCorreo* FDatosCorreo;
};

}  // namespace brl
