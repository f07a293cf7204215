#include "common/EmailHttpsGmailBrl.h"

#include "common/AjustesCorreoBrl.h"
#include "common/ConfigSmtpBrl.h"
#include "common/ExceptionBrl.h"
#include "common/MensajeCorreoBrl.h"
#include "common/RespuestasProveedorBrl.h"
#include "platform/http/HttpsClient.h"

#include <exception>

namespace brl {

TbrlEmailHttpsGmail::TbrlEmailHttpsGmail() { FHttps.SetContentType("message/rfc822"); }

void TbrlEmailHttpsGmail::ConfigFromInterface(const std::shared_ptr<IBrlConfigServidorCorreo>& config) {
    FFromAddress = config->GetUserName();
    FFromName = config->GetSenderName();
    FRefreshToken = config->GetRefreshToken();
    FConnected = false;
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
        } catch (const std::exception& e) {
            try {
                std::rethrow_if_nested(e);
            } catch (const http::HttpsError& h) {
                return falla(FallaTokenProveedor(h.Status, h.ErrorCode, h.Transient, h.what()));
            } catch (...) {
            }
            return falla(FallaTokenProveedor(0, {}, false, e.what()));
        }
        FHttps.ClearRequest();
        FHttps.SetConnectionParams(AjustesCorreo().TokenInfoURL);
        FHttps.ClearUrlParams();
        FHttps.AddUrlParam("id_token", FOAuth2.AccessToken());
        std::string respuesta, excepcion;
        bool timeout = false;
        const int status = FHttps.Post(std::string(), respuesta, excepcion, timeout);
        const TbrlPasoProveedor p =
            RespuestaInfoToken(status, respuesta, excepcion, FHttps.FallaPasajera(), FOAuth2.ClientID());
        if (p.Codigo != 0) return falla(p);
        FConnected = true;
        return 0;
    } catch (const std::exception& e) {
        return falla(FallaTokenProveedor(0, {}, false, e.what()));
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
    const int status = FHttps.Post(cuerpo, respuesta, excepcion, timeout);
    if (status == 200) return;
    FFallaEnvio = FallaEnvioProveedor(status, respuesta, excepcion, FHttps.FinEnviado(), FHttps.FallaPasajera());
    throw TbrlException(FFallaEnvio.Respuesta, 400, "TbrlEmailHttpsGmail", "EnviarEmail", respuesta);
}

}  // namespace brl
