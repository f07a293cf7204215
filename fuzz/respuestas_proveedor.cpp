// The mail provider's answers: its token endpoint's, its token-information endpoint's and its
// send endpoint's. The first line names the endpoint ("token", "info" or "envio"), the
// answer's status (0: none came) and, for no answer, "fin" (the request's last byte had
// gone) and "pasajera" (the failure may pass); the rest is the answer's body (for no answer,
// the network's text). What the senders decide by must hold for any input: a token only
// from a 200 that holds one, with a lifetime the clock can add; every failure one of the
// closed set of outcomes before the message went (an answer after it only for a send), for
// now exactly for no answer that may pass, 429 and 5xx, never for a refused credential; its
// texts bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    Exige(f.Respuesta.size() <= kMaxTexto && f.RespuestaServidor.size() <= kMaxTexto);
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
    bool finEnviado = false, pasajera = false;
    for (std::string w; linea >> w;) {
        finEnviado = finEnviado || w == "fin";
        pasajera = pasajera || w == "pasajera";
    }

    if (paso == "token") {
        if (estado == 0) {
            CompruebaPaso(brl::FallaTokenProveedor(0, {}, pasajera, cuerpo), 0, pasajera);
            return 0;
        }
        try {
            const brl::http::OAuth2Token t = brl::http::OAuth2TokenAnswer(estado, cuerpo);
            Exige(estado == 200 && !t.AccessToken.empty());
            Exige(t.ExpiresIn >= -1 && t.ExpiresIn <= 366LL * 86400);
        } catch (const brl::http::HttpsError& e) {
            Exige(e.Status == estado && !e.Transient);
            const brl::TbrlPasoProveedor p = brl::FallaTokenProveedor(e.Status, e.ErrorCode, e.Transient, e.what());
            CompruebaPaso(p, estado, false);
            if (e.ErrorCode == "invalid_grant") Exige(p.Codigo == 4);
        }
    } else if (paso == "info") {
        const brl::TbrlPasoProveedor p = brl::RespuestaInfoToken(estado, cuerpo, cuerpo, pasajera, kCliente);
        if (p.Codigo == 0)
            Exige(estado == 200);
        else if (estado == 200)
            Exige(p.Codigo == 4 && p.Falla.Fin == F::FallaDefinitiva);
        else
            CompruebaPaso(p, estado, pasajera);
    } else if (paso == "envio" && estado != 200) {
        const brl::TbrlFallaEnvioCorreo f = brl::FallaEnvioProveedor(estado, cuerpo, cuerpo, finEnviado, pasajera);
        CompruebaTextos(f);
        const F esperado = estado == 0 ? (finEnviado ? F::SinRespuesta : pasajera ? F::FallaPasajera : F::FallaDefinitiva)
                                       : (Pasajero(estado) ? F::FallaPasajera : F::FallaDefinitiva);
        Exige(f.Fin == esperado);
    }
    return 0;
}
