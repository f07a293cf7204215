#include "common/RespuestasProveedorBrl.h"

#include <nlohmann/json.hpp>

#include "common/TextoAjenoBrl.h"
#include "platform/http/HttpsClient.h"

namespace brl {

namespace {

using O = TbrlOrigenTexto;
using P = TbrlPasoCorreo;
using C = TbrlClaseFalla;

const std::string& Expiradas() {
    static const std::string t = TextoPropio(kTextoCredencialesExpiradas);
    return t;
}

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

// What met a request without an answer, as the HTTPS client tells it.
C SinRespuesta(bool ASilencio, bool ATls, bool APasajera, http::HttpsLoss APerdida) {
    if (ASilencio) return C::Silencio;
    if (ATls) return APasajera ? C::Tls : C::Certificado;
    switch (APerdida) {
        case http::HttpsLoss::Reset: return C::Reinicio;
        case http::HttpsLoss::Closed: return C::Cierre;
        case http::HttpsLoss::Unreadable: return C::Ilegible;
        case http::HttpsLoss::Other: break;
    }
    // No connection, or one lost without more said of it, may pass; the rest (a URL, a
    // request or a certificate of the client's that can't be used) lasts.
    return APasajera ? C::Cierre : C::Otra;
}

// The row of the step and what met it, told into the failure: its outcome (APasajera: the
// status may pass) and its sentence (ADescripcion where the row has none).
void Fila(TbrlFallaEnvioCorreo& f, P APaso, C AClase, bool APasajera, const std::string& ADescripcion = {}) {
    const TbrlFilaFallaCorreo fila = FilaFallaCorreo(APaso, AClase);
    f.Paso = fila.Paso;
    f.Clase = fila.Clase;
    f.Fin = FinDeFila(fila, APasajera);
    f.Descripcion = *fila.Frase ? TextoPropio(fila.Frase) : ADescripcion;
}

// A failed step of the connection: Conectar's code and text, and its row.
TbrlPasoProveedor Paso(int ACodigo, const std::string& AMensaje, P APaso, C AClase, bool APasajera = false) {
    TbrlPasoProveedor p;
    p.Codigo = ACodigo;
    p.Mensaje = AMensaje;
    p.Falla.Respuesta = AMensaje;
    Fila(p.Falla, APaso, AClase, APasajera, AMensaje);
    return p;
}

// What the network (or the TLS library, or the HTTPS client) said of a request without an answer.
void Ajeno(TbrlFallaEnvioCorreo& f, bool ATls, const std::string& ATexto) {
    if (ATexto.empty()) return;
    f.Origen = ATls ? O::BibliotecaTls : O::ClienteHttps;
    f.Texto = Corta(ATexto, 2 * kMaxTextoProveedor);
}

// What the provider answered: its status and its own text.
void DelProveedor(TbrlFallaEnvioCorreo& f, int AEstado, const std::string& ATexto) {
    f.Origen = O::ServicioCorreo;
    f.Estado = AEstado;
    f.Texto = ATexto;
    f.RespuestaServidor = Estado(AEstado, ATexto);
}

// The token endpoint's refusal (AEstado its status, AError its "error" code) or no answer
// (AEstado 0; AClase what met it); ATexto the failure's text as the client tells it.
TbrlPasoProveedor FallaToken(int AEstado, const std::string& AError, C AClase, bool ATls, const std::string& ATexto) {
    TbrlPasoProveedor p;
    // A refresh token refused (revoked, expired) or a client refused lasts.
    if (AEstado == 401 || AError == "invalid_grant") {
        p = Paso(4, Expiradas(), P::Token, C::Credencial);
        p.Falla.RespuestaServidor = TextoFalla(ATexto);
    } else {
        p = Paso(5, TextoFalla(ATexto), P::Token, AEstado == 0 ? AClase : C::Rechazo, EstadoPasajero(AEstado));
    }
    Ajeno(p.Falla, ATls, ATexto);
    return p;
}

// The token's row of a failure: the HttpsError it is, or holds nested; else a lasting
// failure with its text.
TbrlPasoProveedor PasoDe(const std::exception& e) {
    if (const auto* h = dynamic_cast<const http::HttpsError*>(&e))
        return FallaToken(h->Status, h->ErrorCode, SinRespuesta(h->TimedOut, h->Tls, h->Transient, h->Loss), h->Tls,
                          h->Text);
    if (const auto* n = dynamic_cast<const std::nested_exception*>(&e); n && n->nested_ptr()) {
        try {
            std::rethrow_exception(n->nested_ptr());
        } catch (const std::exception& interior) {
            return PasoDe(interior);
        } catch (...) {
        }
    }
    return FallaToken(0, {}, C::Otra, false, e.what());
}

}  // namespace

TbrlPasoProveedor FallaTokenProveedor(std::exception_ptr AFalla) {
    try {
        if (AFalla) std::rethrow_exception(AFalla);
    } catch (const std::exception& e) {
        return PasoDe(e);
    } catch (...) {
    }
    return FallaToken(0, {}, C::Otra, false, {});
}

TbrlPasoProveedor RespuestaInfoToken(const TbrlSolicitudProveedor& s, const std::string& AClienteId) {
    if (s.FallaToken) return FallaTokenProveedor(s.FallaToken);
    if (s.Estado == 0) {
        TbrlPasoProveedor p =
            Paso(5, TextoFalla(s.Excepcion), P::InfoToken, SinRespuesta(s.Silencio, s.Tls, s.Pasajera, s.Perdida));
        Ajeno(p.Falla, s.Tls, s.Excepcion);
        return p;
    }
    const nlohmann::json j = nlohmann::json::parse(s.Cuerpo, nullptr, false);
    if (s.Estado == 200) {
        // A token issued to another client is not used.
        if (j.is_object() && j.contains("issued_to") &&
            (!j["issued_to"].is_string() || j["issued_to"].get<std::string>() != AClienteId)) {
            const char* const ajena = "La llave de acceso no corresponde a una otorgada a Brelanto.";
            return Paso(4, ajena, P::InfoToken, C::Credencial);
        }
        return {};
    }
    const std::string texto = TextoProveedor(j, s.Cuerpo);
    const bool pasajera = EstadoPasajero(s.Estado);
    TbrlPasoProveedor p;
    std::string error;
    if (s.Estado == 401) {
        p = Paso(4, Expiradas(), P::InfoToken, C::Credencial);
    } else if (MiembroError(j, error)) {
        if (error.find("invalid_token") != std::string::npos)
            p = Paso(4, "La llave de acceso ha expirado.", P::InfoToken, C::Credencial);
        else
            p = Paso(5, "Error " + std::to_string(s.Estado) + ": " + error, P::InfoToken, C::Rechazo, pasajera);
    } else {
        // An answer that is neither a success nor a known error.
        p = Paso(5, "El servicio de correo respondió con el estado " + std::to_string(s.Estado) + ".", P::InfoToken,
                 C::Rechazo, pasajera);
    }
    DelProveedor(p.Falla, s.Estado, texto);
    return p;
}

TbrlFallaEnvioCorreo FallaEnvioProveedor(const TbrlSolicitudProveedor& s) {
    // Nothing of the message went: the token's row decides.
    if (s.FallaToken) return FallaTokenProveedor(s.FallaToken).Falla;
    TbrlFallaEnvioCorreo f;
    if (s.Estado == 0) {
        // Once the request's last byte went, no answer may hide a message taken.
        Fila(f, s.FinEnviado ? P::FinRest : P::EnvioRest, SinRespuesta(s.Silencio, s.Tls, s.Pasajera, s.Perdida), false);
        f.Respuesta = f.Descripcion + " " + TextoFalla(s.Excepcion);
        Ajeno(f, s.Tls, s.Excepcion);
        return f;
    }
    Fila(f, P::EnvioRest, C::Rechazo, EstadoPasajero(s.Estado));
    DelProveedor(f, s.Estado, TextoProveedor(nlohmann::json::parse(s.Cuerpo, nullptr, false), s.Cuerpo));
    f.Respuesta = f.Descripcion.substr(0, f.Descripcion.size() - 1) + ": " + f.RespuestaServidor;
    return f;
}

}  // namespace brl
