#pragma once
// One mail message: sender, recipients, subject, plain or HTML body and attachments.
#include <string>
#include <vector>

#include "platform/mail/MimeMessage.h"

namespace brl {

class TbrlParametrosCaptura;

class TbrlMensajeCorreo {
public:
    TbrlMensajeCorreo() = default;

    brl::mail::MimeMessage& MensajeCorreo() { return FMensajeCorreo; }
    const brl::mail::MimeMessage& MensajeCorreo() const { return FMensajeCorreo; }

    void AgregaDestinatario(const std::string& ANombre, const std::string& ADireccionDestinatario);
    void AgregaCC(const std::string& ANombre, const std::string& ADireccionEmail);
    void AgregaBCC(const std::string& ANombre, const std::string& ADireccionCorreo);
    // A text part of content type "text/html" with the given lines.
    void AgregaMensajeHtml(const std::vector<std::string>& AMensaje);
    // The file is read only when the message is written.
    void AgregaArchivoAdjunto(const std::string& ANombreArchivo);

    // Builds the message from REMITENTE, DESTINATARIO, ASUNTO, CUERPO_MENSAJE,
    // ARCHIVO_ADJUNTO and CLAVE_ID_MENSAJE (what its Message-ID is made from; none: a fresh one). False with DescError when DESTINATARIO does not load (nothing after
    // the recipients is built then).
    bool GeneraMensaje(const TbrlParametrosCaptura& AParamsCaptura, std::string& DescError);
    // The same; a recipient list that does not load raises TbrlException with its text.
    void GeneraMensaje(const TbrlParametrosCaptura& AParamsCaptura);

    // The RFC 822 text of the message as one line of standard Base64.
    std::string GetMIME() const;

    void NuevoMensaje(bool RemitenteAnterior);

    const std::string& FromName() const { return FMensajeCorreo.fromName; }
    void SetFromName(const std::string& v) { FMensajeCorreo.fromName = v; }
    const std::string& FromAddress() const { return FMensajeCorreo.fromAddress; }
    void SetFromAddress(const std::string& v) { FMensajeCorreo.fromAddress = v; }
    const std::string& Subject() const { return FMensajeCorreo.subject; }
    void SetSubject(const std::string& v) { FMensajeCorreo.subject = v; }
    const std::vector<std::string>& Body() const { return FMensajeCorreo.body; }
    void SetBody(const std::vector<std::string>& v) { FMensajeCorreo.body = v; }
    const std::string& ContentType() const { return FMensajeCorreo.contentType; }
    void SetContentType(const std::string& v) { FMensajeCorreo.contentType = v; }

private:
    brl::mail::MimeMessage FMensajeCorreo;
};

// The lines of a text, split at CR LF, CR or LF (a final line break adds no empty line).
std::vector<std::string> LineasDeTexto(const std::string& ATexto);

}  // namespace brl
