#include "common/EmailHttpsGmailBrl.h"

#include "common/AjustesCorreoBrl.h"
#include "common/ConfigSmtpBrl.h"
#include "common/ExceptionBrl.h"
#include "common/MensajeCorreoBrl.h"
#include "common/RespuestasProveedorBrl.h"

#include <exception>

namespace brl {

TbrlEmailHttpsGmail::TbrlEmailHttpsGmail() { FHttps.SetContentType("message/rfc822"); }

void TbrlEmailHttpsGmail::ConfigFromInterface(const std::shared_ptr<IBrlConfigServidorCorreo>& config) {
    FFromAddress = config->GetUserName();
    FFromName = config->GetSenderName();
    FRefreshToken = config->GetRefreshToken();
    FConnected = false;
}

TbrlSolicitudProveedor TbrlEmailHttpsGmail::Solicitud(int AEstado, std::string AExcepcion) const {
    TbrlSolicitudProveedor s;
    s.Estado = AEstado;
    // The body's bytes as they came: a text of the provider quoted keeps what is not UTF-8.
    s.Cuerpo = FHttps.CuerpoRespuesta();
    s.Excepcion = std::move(AExcepcion);
    s.Pasajera = FHttps.FallaPasajera();
    s.FinEnviado = FHttps.FinEnviado();
    s.Tls = FHttps.FallaTls();
    s.Silencio = FHttps.FallaTimeout();
    s.Perdida = FHttps.FallaPerdida();
    s.FallaToken = FHttps.FallaToken();
    return s;
}

int TbrlEmailHttpsGmail::Conectar(std::string& MsgError, bool) {
    MsgError.clear();
    FConnected = false;
    FFallaConexion = {};
    const auto falla = [&](const TbrlPasoProveedor& p) {
        MsgError = p.Mensaje;
        FFallaConexion = p.Falla;
        return p.Codigo;
    };
    try {
        // The access token, refreshed; then checked at the token-information endpoint.
        FOAuth2.SetRefreshToken(FRefreshToken);
        FHttps.SetTimeout(AjustesCorreo().GoogleTimeoutMs);
        try {
            FHttps.SetOAuth2(&FOAuth2);
        } catch (const std::exception&) {
            return falla(FallaTokenProveedor(std::current_exception()));
        }
        FHttps.ClearRequest();
        FHttps.SetConnectionParams(AjustesCorreo().TokenInfoURL);
        FHttps.ClearUrlParams();
        FHttps.AddUrlParam("id_token", FOAuth2.AccessToken());
        std::string respuesta, excepcion;
        bool timeout = false;
        // A token that lives no longer than the client's margin is refreshed again here.
        const int status = FHttps.Post(std::string(), respuesta, excepcion, timeout);
        const TbrlPasoProveedor p = RespuestaInfoToken(Solicitud(status, excepcion), FOAuth2.ClientID());
        if (p.Codigo != 0) return falla(p);
        FConnected = true;
        return 0;
    } catch (const std::exception&) {
        return falla(FallaTokenProveedor(std::current_exception()));
    }
}

void TbrlEmailHttpsGmail::EnviarEmail(TbrlMensajeCorreo& AMensajeCorreo) {
    FFallaEnvio = {};
    FHttps.ClearRequest();
    FHttps.SetConnectionParams(AjustesCorreo().SendURL);
    FHttps.ClearUrlParams();
    FHttps.SetContentType("message/rfc822");
    FHttps.SetTimeout(AjustesCorreo().GoogleTimeoutMs);
    AMensajeCorreo.SetFromName(FFromName);
    AMensajeCorreo.SetFromAddress(FFromAddress);
    const std::string cuerpo = "{\"raw\":\"" + AMensajeCorreo.GetMIME() + "\"}";
    std::string respuesta, excepcion;
    bool timeout = false;
    // What runs before the message goes runs as late as the client allows: once the
    // provider's machine has acknowledged all of the request but its last byte.
    struct TSinAntes {
        TbrlHttpsClient& Https;
        ~TSinAntes() { Https.SetAntesDelFinal({}); }
    } sinAntes{FHttps};
    FHttps.SetAntesDelFinal(FAntesDelMensaje);
    // The token, refreshed here when it has less than the client's margin left: its failure
    // is the token's, and the request never went.
    const int status = FHttps.Post(cuerpo, respuesta, excepcion, timeout);
    if (status == 200) return;
    FFallaEnvio = FallaEnvioProveedor(Solicitud(status, excepcion));
    throw TbrlException(FFallaEnvio.Respuesta, 400, "TbrlEmailHttpsGmail", "EnviarEmail", respuesta);
}

}  // namespace brl
