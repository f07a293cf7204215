#include "common/EmailHttpsGmailBrl.h"

#include "common/AjustesCorreoBrl.h"
#include "common/ConfigSmtpBrl.h"
#include "common/ExceptionBrl.h"
#include "common/MensajeCorreoBrl.h"

#include <nlohmann/json.hpp>

namespace brl {

namespace {

const char* const kExpiradas = "Las credenciales utilizadas han expirado.\rContacte a su distribuidor Brelanto.";

// The "error" member of an answer as text ("invalid_token", or the message of an error object).
bool MiembroError(const std::string& respuesta, std::string& texto) {
    nlohmann::json j = nlohmann::json::parse(respuesta, nullptr, false);
    if (!j.is_object() || !j.contains("error")) return false;
    const auto& e = j["error"];
    if (e.is_string())
        texto = e.get<std::string>();
    else
        texto = e.dump();
    if (j.contains("error_description") && j["error_description"].is_string())
        texto += ": " + j["error_description"].get<std::string>();
    return true;
}

// A send the provider did not accept, as the senders tell it. Once the request's last byte
// went, no answer (a time-out, a reset, a close) may hide a message taken; the provider's 429
// and 5xx, and a failure of the network before the end, pass by themselves; its other
// answers last.
TbrlFallaEnvioCorreo FallaEnvio(int AStatus, const std::string& ARespuesta, const std::string& AExcepcion,
                                bool AFinEnviado, bool APasajera) {
    using F = TbrlFinEnvioCorreo;
    TbrlFallaEnvioCorreo f;
    if (AStatus == 0) {
        f.Fin = AFinEnviado ? F::SinRespuesta : APasajera ? F::FallaPasajera : F::FallaDefinitiva;
        f.Respuesta = std::string(AFinEnviado ? "El servicio de correo no respondió una vez enviado el mensaje: "
                                              : "No se pudo enviar el mensaje al servicio de correo: ") +
                      AExcepcion;
        return f;
    }
    f.Fin = AStatus == 429 || AStatus >= 500 ? F::FallaPasajera : F::FallaDefinitiva;
    // The provider's text: its error's message, else its error member, else the answer (cut).
    std::string texto;
    nlohmann::json j = nlohmann::json::parse(ARespuesta, nullptr, false);
    if (j.is_object() && j.contains("error") && j["error"].is_object() && j["error"].contains("message") &&
        j["error"]["message"].is_string())
        texto = j["error"]["message"].get<std::string>();
    else if (!MiembroError(ARespuesta, texto))
        texto = ARespuesta.substr(0, 500);
    f.RespuestaServidor = "estado " + std::to_string(AStatus) + (texto.empty() ? "" : ": " + texto);
    f.Respuesta = "El servicio de correo no aceptó el mensaje: " + f.RespuestaServidor;
    return f;
}

}  // namespace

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
    try {
        FOAuth2.SetRefreshToken(FRefreshToken);
        FHttps.SetOAuth2(&FOAuth2);
        FHttps.ClearRequest();
        FHttps.SetConnectionParams(AjustesCorreo().TokenInfoURL);
        FHttps.ClearUrlParams();
        FHttps.AddUrlParam("id_token", FOAuth2.AccessToken());
        std::string respuesta, excepcion;
        bool timeout = false;
        const int status = FHttps.Post(std::string(), respuesta, excepcion, timeout);
        if (status == 200) {
            nlohmann::json j = nlohmann::json::parse(respuesta, nullptr, false);
            if (j.is_object() && j.contains("issued_to") &&
                (!j["issued_to"].is_string() || j["issued_to"].get<std::string>() != FOAuth2.ClientID())) {
                // A token issued to another client is not used.
                MsgError = "La llave de acceso no corresponde a una otorgada a Brelanto.";
                return 4;
            }
            FConnected = true;
            return 0;
        }
        if (status == 401) {
            MsgError = kExpiradas;
            return 4;
        }
        std::string error;
        if (status != 0 && MiembroError(respuesta, error)) {
            if (error.find("invalid_token") != std::string::npos) {
                MsgError = "La llave de acceso ha expirado.";
                return 4;
            }
            MsgError = !excepcion.empty() ? excepcion : "Error " + std::to_string(status) + ": " + error;
            return 5;
        }
        // No answer at all, or an answer that is neither a success nor a known error.
        MsgError = !excepcion.empty() ? excepcion
                                      : "El servicio de correo respondió con el estado " + std::to_string(status) + ".";
        return 5;
    } catch (const std::exception& e) {
        const std::string m = e.what();
        if (m.find("Invalid Grant") != std::string::npos) {
            MsgError = kExpiradas;
            return 4;
        }
        MsgError = m;
        return 5;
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
    FFallaEnvio = FallaEnvio(status, respuesta, excepcion, FHttps.FinEnviado(), FHttps.FallaPasajera());
    throw TbrlException(FFallaEnvio.Respuesta, 400, "TbrlEmailHttpsGmail", "EnviarEmail", respuesta);
}

}  // namespace brl
