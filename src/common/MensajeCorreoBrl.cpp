/*
 * Builds a mail message in a MimeMessage, either piece by piece or in one go from named
 * parameters, and renders it as Base64. GeneraMensaje starts a new message, then sets sender,
 * recipients, subject, body and attachments in that order, and stops at a recipient list that does
 * not load. The piecewise methods add to what the message already holds.
 */
#include "common/MensajeCorreoBrl.h"

#include "common/EncryptBrl.h"
#include "common/ExceptionBrl.h"
#include "common/ListaDestinatariosEmailBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "common/UtilBrl.h"
#include "platform/mail/MailError.h"
#include "platform/os/Encoding.h"


namespace brl {

std::vector<std::string> LineasDeTexto(const std::string& ATexto) {
    std::vector<std::string> lineas;
    std::string actual;
    for (size_t i = 0; i < ATexto.size(); ++i) {
        char c = ATexto[i];
        if (c == '\r' || c == '\n') {
            lineas.push_back(actual);
            actual.clear();
            // Steps over the LF of a CR LF pair, which would otherwise count as a second break and
            // give an empty line.
            if (c == '\r' && i + 1 < ATexto.size() && ATexto[i + 1] == '\n') ++i;
        } else {
            actual += c;
        }
    }
    // Only a rest without a final break is left here: "a\r\nb" gives "a" and "b", while "a\r\n"
    // gives just "a".
    if (!actual.empty()) lineas.push_back(actual);
    return lineas;
}

void TbrlMensajeCorreo::AgregaDestinatario(const std::string& ANombre, const std::string& ADireccionDestinatario) {
    FMensajeCorreo.to.push_back({ANombre, ADireccionDestinatario});
}

void TbrlMensajeCorreo::AgregaCC(const std::string& ANombre, const std::string& ADireccionEmail) {
    FMensajeCorreo.cc.push_back({ANombre, ADireccionEmail});
}

void TbrlMensajeCorreo::AgregaBCC(const std::string& ANombre, const std::string& ADireccionCorreo) {
    FMensajeCorreo.bcc.push_back({ANombre, ADireccionCorreo});
}

// Adds a text part and leaves the plain body alone. Each entry gets its own CR LF, the last one
// too.
void TbrlMensajeCorreo::AgregaMensajeHtml(const std::vector<std::string>& AMensaje) {
    std::string texto;
    for (const auto& l : AMensaje) texto += l + "\r\n";
    FMensajeCorreo.textParts.push_back({texto, "text/html"});
}

void TbrlMensajeCorreo::AgregaArchivoAdjunto(const std::string& ANombreArchivo) {
    const auto slash = ANombreArchivo.find_last_of('/');
    const std::string nombre = slash == std::string::npos ? ANombreArchivo : ANombreArchivo.substr(slash + 1);
    const auto punto = nombre.rfind('.');
    // The extension keeps its dot and is compared as written: "/tmp/ventas.csv" becomes the name
    // "ventas.csv", of type "text/csv", with the content id "<ventas.csv>". Any other extension,
    // ".CSV" included, is left to MimeTypeForFile.
    const std::string extension = punto == std::string::npos ? std::string() : nombre.substr(punto);
    brl::mail::MailAttachment a;
    a.path = ANombreArchivo;
    a.fileName = nombre;
    a.contentType = extension == ".csv" ? std::string("text/csv") : brl::mail::MimeTypeForFile(nombre);
    a.contentId = "<" + nombre + ">";
    FMensajeCorreo.attachments.push_back(a);
}

bool TbrlMensajeCorreo::GeneraMensaje(const TbrlParametrosCaptura& AParamsCaptura, std::string& DescError) {
    NuevoMensaje(true);
    std::vector<std::string> remitente;
    Separa(AParamsCaptura.GetParamValue("REMITENTE"), "|", remitente);
    // Two pieces are name and address; a single one is the address, and the name is blanked. With
    // any other number the sender stays as NuevoMensaje left it.
    if (remitente.size() == 2) {
        SetFromName(os::Trim(remitente[0]));
        SetFromAddress(os::Trim(remitente[1]));
    } else if (remitente.size() == 1) {
        SetFromName("");
        SetFromAddress(os::Trim(remitente[0]));
    }

    TbrlListaDestinatariosEmail lista;
    // On failure the sender is already set, but no recipient has been added, since the whole list
    // loads before the first one is copied.
    if (!lista.LoadFromString(AParamsCaptura.GetParamValue("DESTINATARIO"), DescError)) return false;
    auto it = lista.CreateIterator();
    while (auto* d = it->Next()) AgregaDestinatario(d->Nombre(), d->Email());

    SetSubject(AParamsCaptura.GetParamValue("ASUNTO"));
    FMensajeCorreo.messageKey = AParamsCaptura.GetParamValue("CLAVE_ID_MENSAJE");

    const std::string cuerpo = AParamsCaptura.GetParamValue("CUERPO_MENSAJE");
    // Just the exact text "<html>" anywhere in the body makes it an HTML part. A plain body gets
    // one more CR LF before the split, so an empty body gives one empty line, and "Hola\r\n" gives
    // "Hola" and an empty line.
    if (cuerpo.find("<html>") != std::string::npos)
        AgregaMensajeHtml({cuerpo});
    else
        SetBody(LineasDeTexto(cuerpo + "\r\n"));

    const std::string adjuntos = AParamsCaptura.GetParamValue("ARCHIVO_ADJUNTO");
    if (!adjuntos.empty()) {
        std::vector<std::string> archivos;
        Separa(adjuntos, ";", archivos);
        for (const auto& a : archivos)
            if (!a.empty()) AgregaArchivoAdjunto(a);  // a trailing ";" names no file
    }
    return true;
}

// For callers that want an exception instead of a result: the recipient list's text is raised with
// code 400, and the message is left as the other form leaves it.
void TbrlMensajeCorreo::GeneraMensaje(const TbrlParametrosCaptura& AParamsCaptura) {
    std::string desc;
    if (!GeneraMensaje(AParamsCaptura, desc))
        throw TbrlException(desc, 400, "TbrlMensajeCorreo", "GeneraMensaje", desc);
}

std::string TbrlMensajeCorreo::GetMIME() const {
    return StreamABase64(FMensajeCorreo.Render());
}

void TbrlMensajeCorreo::NuevoMensaje(bool RemitenteAnterior) { FMensajeCorreo.Clear(RemitenteAnterior); }

}  // namespace brl
