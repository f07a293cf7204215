#include "common/RespuestasProveedorBrl.h"

#include <nlohmann/json.hpp>

namespace brl {

namespace {

using F = TbrlFinEnvioCorreo;

const char* const kExpiradas = "Las credenciales utilizadas han expirado.\rContacte a su distribuidor Brelanto.";

// At most AMax bytes of a text, cut between UTF-8 characters.
std::string Corta(const std::string& ATexto, std::size_t AMax = kMaxTextoProveedor) {
    if (ATexto.size() <= AMax) return ATexto;
    std::size_t n = AMax;
    while (n > 0 && (static_cast<unsigned char>(ATexto[n]) & 0xC0) == 0x80) --n;
    return ATexto.substr(0, n) + "...";
}

// The text of a failure without an answer (the network's, or a refusal's as the client
// tells it), never empty.
std::string TextoFalla(const std::string& ATexto) {
    return ATexto.empty() ? "El servicio de correo no respondió." : Corta(ATexto, 2 * kMaxTextoProveedor);
}

// An answer of the provider that may pass by itself.
bool EstadoPasajero(int AEstado) { return AEstado == 429 || (AEstado >= 500 && AEstado <= 599); }

// The "error" member of an answer as text ("invalid_token", or the error object), with its
// "error_description".
bool MiembroError(const nlohmann::json& j, std::string& texto) {
    if (!j.is_object() || !j.contains("error")) return false;
    const auto& e = j["error"];
    texto = e.is_string() ? e.get<std::string>() : e.dump();
    if (j.contains("error_description") && j["error_description"].is_string())
        texto += ": " + j["error_description"].get<std::string>();
    texto = Corta(texto);
    return true;
}

// The provider's own text of an answer: its error's message, else its error member, else
// the answer itself.
std::string TextoProveedor(const nlohmann::json& j, const std::string& ACuerpo) {
    std::string texto;
    if (j.is_object() && j.contains("error") && j["error"].is_object() && j["error"].contains("message") &&
        j["error"]["message"].is_string())
        return Corta(j["error"]["message"].get<std::string>());
    if (MiembroError(j, texto)) return texto;
    return Corta(ACuerpo);
}

std::string Estado(int AEstado, const std::string& ATexto) {
    return "estado " + std::to_string(AEstado) + (ATexto.empty() ? "" : ": " + ATexto);
}

TbrlPasoProveedor Paso(int ACodigo, const std::string& AMensaje, F AFin, const std::string& ARespuestaServidor = {}) {
    TbrlPasoProveedor p;
    p.Codigo = ACodigo;
    p.Mensaje = AMensaje;
    p.Falla.Fin = AFin;
    p.Falla.Respuesta = AMensaje;
    p.Falla.RespuestaServidor = ARespuestaServidor;
    return p;
}

}  // namespace

TbrlPasoProveedor FallaTokenProveedor(int AEstado, const std::string& AError, bool APasajera,
                                      const std::string& ATexto) {
    const std::string texto = TextoFalla(ATexto);
    // A refresh token refused (revoked, expired) or a client refused lasts.
    if (AEstado == 401 || AError == "invalid_grant") return Paso(4, kExpiradas, F::FallaDefinitiva, texto);
    const bool pasajera = AEstado == 0 ? APasajera : EstadoPasajero(AEstado);
    return Paso(5, texto, pasajera ? F::FallaPasajera : F::FallaDefinitiva);
}

TbrlPasoProveedor RespuestaInfoToken(int AEstado, const std::string& ACuerpo, const std::string& ATexto,
                                     bool APasajera, const std::string& AClienteId) {
    if (AEstado == 0)
        return Paso(5, TextoFalla(ATexto), APasajera ? F::FallaPasajera : F::FallaDefinitiva);
    const nlohmann::json j = nlohmann::json::parse(ACuerpo, nullptr, false);
    if (AEstado == 200) {
        // A token issued to another client is not used.
        if (j.is_object() && j.contains("issued_to") &&
            (!j["issued_to"].is_string() || j["issued_to"].get<std::string>() != AClienteId))
            return Paso(4, "La llave de acceso no corresponde a una otorgada a Brelanto.", F::FallaDefinitiva);
        return {};
    }
    const std::string respuesta = Estado(AEstado, TextoProveedor(j, ACuerpo));
    if (AEstado == 401) return Paso(4, kExpiradas, F::FallaDefinitiva, respuesta);
    const F fin = EstadoPasajero(AEstado) ? F::FallaPasajera : F::FallaDefinitiva;
    std::string error;
    if (MiembroError(j, error)) {
        if (error.find("invalid_token") != std::string::npos)
            return Paso(4, "La llave de acceso ha expirado.", F::FallaDefinitiva, respuesta);
        return Paso(5, "Error " + std::to_string(AEstado) + ": " + error, fin);
    }
    // An answer that is neither a success nor a known error.
    return Paso(5, "El servicio de correo respondió con el estado " + std::to_string(AEstado) + ".", fin);
}

TbrlFallaEnvioCorreo FallaEnvioProveedor(int AEstado, const std::string& ACuerpo, const std::string& AExcepcion,
                                         bool AFinEnviado, bool APasajera) {
    TbrlFallaEnvioCorreo f;
    if (AEstado == 0) {
        // Once the request's last byte went, no answer may hide a message taken.
        f.Fin = AFinEnviado ? F::SinRespuesta : APasajera ? F::FallaPasajera : F::FallaDefinitiva;
        f.Respuesta = std::string(AFinEnviado ? "El servicio de correo no respondió una vez enviado el mensaje: "
                                              : "No se pudo enviar el mensaje al servicio de correo: ") +
                      TextoFalla(AExcepcion);
        return f;
    }
    f.Fin = EstadoPasajero(AEstado) ? F::FallaPasajera : F::FallaDefinitiva;
    f.RespuestaServidor = Estado(AEstado, TextoProveedor(nlohmann::json::parse(ACuerpo, nullptr, false), ACuerpo));
    f.Respuesta = "El servicio de correo no aceptó el mensaje: " + f.RespuestaServidor;
    return f;
}

}  // namespace brl
