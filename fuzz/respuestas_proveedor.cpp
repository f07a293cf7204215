// The mail provider's answers: its token endpoint's, its token-information endpoint's and its
// send endpoint's. The first line names the endpoint ("token", "info" or "envio"), the
// answer's status (0: none came) and, for no answer, "fin" (the request's last byte had
// gone), "pasajera" (the failure may pass) and "tls" (the text is the TLS library's); with
// "token", an "info" or "envio" request never went because its token's refresh got that
// answer instead. The rest is the answer's body (for no answer, the network's text). What
// the senders decide by must hold for any input: a token only from a 200 that holds one,
// with a lifetime the clock can add; every failure one of the closed set of outcomes before
// the message went (an answer after it only for a send that went), for now exactly for no
// answer that may pass, 429 and 5xx, never for a refused credential; a refresh's failure
// decided as the token endpoint's wherever it happens; its texts bounded, and every failure
// that carries a text of the provider or of a library saying whose it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "common/RespuestasProveedorBrl.h"
#include "platform/http/HttpsClient.h"
#include "platform/http/HttpsClientOAuth2.h"

namespace {

using F = brl::TbrlFinEnvioCorreo;

const char* const kCliente = "cliente.apps.test";
constexpr std::size_t kMaxTexto = 4 * brl::kMaxTextoProveedor;

void Exige(bool ACondicion) {
    if (!ACondicion) std::abort();
}

bool Pasajero(int AEstado) { return AEstado == 429 || (AEstado >= 500 && AEstado <= 599); }

void CompruebaTextos(const brl::TbrlFallaEnvioCorreo& f) {
    Exige(f.Respuesta.size() <= kMaxTexto && f.RespuestaServidor.size() <= kMaxTexto && f.Texto.size() <= kMaxTexto);
    Exige(f.Descripcion.size() <= kMaxTexto);
    Exige(f.Texto.empty() == (f.Origen == brl::TbrlOrigenTexto::Ninguno) || f.Estado != 0);
    Exige((f.Estado != 0) == (f.Origen == brl::TbrlOrigenTexto::ServicioCorreo));
}

// The request's token refresh that got this answer (status 0: none) instead.
std::exception_ptr FallaDeToken(int AEstado, const std::string& ACuerpo, bool APasajera, bool ATls) {
    if (AEstado == 0) {
        brl::http::HttpsError e(ACuerpo, false, APasajera);
        e.Tls = ATls;
        return std::make_exception_ptr(e);
    }
    try {
        brl::http::OAuth2TokenAnswer(AEstado, ACuerpo);
    } catch (const brl::http::HttpsError&) {
        return std::current_exception();
    }
    return nullptr;
}

// The token endpoint's row for that answer.
void CompruebaToken(const brl::TbrlFallaEnvioCorreo& f, int AEstado, const std::string& ACuerpo, bool APasajera) {
    CompruebaTextos(f);
    Exige(f.Fin == F::FallaPasajera || f.Fin == F::FallaDefinitiva);
    const bool rechazo = AEstado == 401 || ACuerpo.find("invalid_grant") != std::string::npos;
    if (AEstado == 401) Exige(f.Fin == F::FallaDefinitiva);
    if (!rechazo) Exige((f.Fin == F::FallaPasajera) == (AEstado == 0 ? APasajera : Pasajero(AEstado)));
    Exige(!f.Descripcion.empty() && (f.Texto.empty() == (AEstado == 0 && ACuerpo.empty())));
}

// A failed step of the connection: before anything of the message went.
void CompruebaPaso(const brl::TbrlPasoProveedor& p, int AEstado, bool APasajera) {
    Exige(p.Codigo == 4 || p.Codigo == 5);
    Exige(p.Falla.Fin == F::FallaPasajera || p.Falla.Fin == F::FallaDefinitiva);
    Exige(!p.Mensaje.empty() && p.Mensaje.size() <= kMaxTexto);
    CompruebaTextos(p.Falla);
    if (p.Codigo == 4) Exige(p.Falla.Fin == F::FallaDefinitiva);  // a refused credential lasts
    if (AEstado == 401) Exige(p.Codigo == 4);
    if (p.Codigo == 5) Exige((p.Falla.Fin == F::FallaPasajera) == (AEstado == 0 ? APasajera : Pasajero(AEstado)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string entrada(reinterpret_cast<const char*>(data), size);
    const std::size_t fin = entrada.find('\n');
    std::istringstream linea(entrada.substr(0, fin));
    const std::string cuerpo = fin == std::string::npos ? std::string() : entrada.substr(fin + 1);
    std::string paso;
    long long leido = 0;
    if (!(linea >> paso >> leido) || leido < 0 || leido > 999) return 0;
    const int estado = static_cast<int>(leido);
    bool finEnviado = false, pasajera = false, tls = false, token = false;
    for (std::string w; linea >> w;) {
        finEnviado = finEnviado || w == "fin";
        pasajera = pasajera || w == "pasajera";
        tls = tls || w == "tls";
        token = token || w == "token";
    }
    brl::TbrlSolicitudProveedor solicitud;
    solicitud.Estado = estado;
    solicitud.Cuerpo = cuerpo;
    solicitud.Excepcion = cuerpo;
    solicitud.Pasajera = pasajera;
    solicitud.FinEnviado = finEnviado;
    solicitud.Tls = tls;
    if (token && (paso == "info" || paso == "envio")) {
        solicitud.FallaToken = FallaDeToken(estado, cuerpo, pasajera, tls);
        if (!solicitud.FallaToken) return 0;  // the refresh got a token
        // As the HTTPS client tells such a request: no answer, with the refresh's text.
        solicitud.Estado = 0;
        solicitud.FinEnviado = false;
        try {
            std::rethrow_exception(solicitud.FallaToken);
        } catch (const brl::http::HttpsError& e) {
            solicitud.Excepcion = e.Text;
            solicitud.Pasajera = e.Transient;
            solicitud.Tls = e.Tls;
        }
        const brl::TbrlPasoProveedor p = brl::RespuestaInfoToken(solicitud, kCliente);
        CompruebaPaso(p, estado, pasajera);
        CompruebaToken(p.Falla, estado, cuerpo, pasajera);
        // The send's request never went: never an answer after the message.
        CompruebaToken(brl::FallaEnvioProveedor(solicitud), estado, cuerpo, pasajera);
        return 0;
    }

    if (paso == "token") {
        if (estado == 0) {
            CompruebaPaso(brl::FallaTokenProveedor(FallaDeToken(0, cuerpo, pasajera, tls)), 0, pasajera);
            return 0;
        }
        try {
            const brl::http::OAuth2Token t = brl::http::OAuth2TokenAnswer(estado, cuerpo);
            Exige(estado == 200 && !t.AccessToken.empty());
            Exige(t.ExpiresIn >= -1 && t.ExpiresIn <= 366LL * 86400);
        } catch (const brl::http::HttpsError& e) {
            Exige(e.Status == estado && !e.Transient);
            const brl::TbrlPasoProveedor p = brl::FallaTokenProveedor(std::current_exception());
            CompruebaPaso(p, estado, false);
            if (e.ErrorCode == "invalid_grant") Exige(p.Codigo == 4);
        }
    } else if (paso == "info") {
        const brl::TbrlPasoProveedor p = brl::RespuestaInfoToken(solicitud, kCliente);
        if (p.Codigo == 0)
            Exige(estado == 200);
        else if (estado == 200)
            Exige(p.Codigo == 4 && p.Falla.Fin == F::FallaDefinitiva);
        else
            CompruebaPaso(p, estado, pasajera);
    } else if (paso == "envio" && estado != 200) {
        const brl::TbrlFallaEnvioCorreo f = brl::FallaEnvioProveedor(solicitud);
        CompruebaTextos(f);
        const F esperado = estado == 0 ? (finEnviado ? F::SinRespuesta : pasajera ? F::FallaPasajera : F::FallaDefinitiva)
                                       : (Pasajero(estado) ? F::FallaPasajera : F::FallaDefinitiva);
        Exige(f.Fin == esperado);
    }
    return 0;
}
