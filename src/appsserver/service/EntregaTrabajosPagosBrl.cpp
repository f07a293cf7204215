#include "appsserver/service/EntregaTrabajosPagosBrl.h"

#include <algorithm>

#include "common/TextoAjenoBrl.h"

namespace brl {

namespace {

using S = TSucesoEntrega;
using D = TDecisionEntrega;

// The beginning of the entry of a job one of whose mails may have been delivered.
// AVeces: how many whole messages went that may have arrived ("dos veces", "3 veces").
std::string PuedenHaberseEntregado(const std::string& t, int AVeces) {
    const std::string veces = AVeces <= 1 ? "" : AVeces == 2 ? "dos veces " : std::to_string(AVeces) + " veces ";
    return "Pueden haberse entregado " + veces + t + ", aunque el servidor de correo no confirmó su recepción";
}

std::string Tras(int AIntentos) {
    return "tras " + std::to_string(AIntentos) + (AIntentos == 1 ? " intento: " : " intentos: ");
}

// The job ends: a mail that may have arrived is told so, never as not sent.
D Termina(TEstadoEntrega e, const std::string& t, const std::string& ACausa, bool AConIntentos) {
    D d;
    e.Marcado = false;
    d.Estado = e;
    if (e.Copias > 0)
        d.Entradas.push_back(PuedenHaberseEntregado(t, e.Copias) + ", " + Tras(e.Intentos) + ACausa);
    else
        d.Entradas.push_back("No se enviaron " + t + ": " + (AConIntentos ? Tras(e.Intentos) : "") + ACausa);
    return d;
}

// A passing failure: tried again on the schedule, or the job ends with the last try.
D Pasajera(TEstadoEntrega e, const TReglasEntrega& r, const std::string& t, const std::string& ACausa) {
    ++e.Intentos;
    e.Marcado = false;
    if (e.Intentos > r.Reintentos) return Termina(e, t, ACausa, true);
    D d;
    d.Accion = D::Reintentar;
    d.Estado = e;
    d.Pausa = PausaReintentoEntrega(r.Pausa, e.Intentos);
    return d;
}

}  // namespace

char LetraEntrega(const TEstadoEntrega& e) {
    if (e.Marcado) return e.OtraVezUsada ? 'R' : 'E';
    return e.OtraVezUsada ? 'S' : 'N';
}

TEstadoEntrega EstadoDeFila(const std::string& ALetra, int AIntentos, int APosibles) {
    TEstadoEntrega e;
    e.Marcado = ALetra == "E" || ALetra == "R";
    e.OtraVezUsada = ALetra == "S" || ALetra == "R";
    e.Intentos = std::max(0, AIntentos);
    // A row of an earlier version counts none (NULL), though its once-more counts one.
    e.Copias = std::max(APosibles < 0 ? 0 : APosibles, e.OtraVezUsada ? 1 : 0);
    return e;
}

int PausaReintentoEntrega(int APausa, int AFallos) {
    long long p = std::max(1, APausa);
    for (int i = 1; i < AFallos && p < 86400; ++i) p *= 2;
    return static_cast<int>(std::min(p, 86400LL));
}

TDecisionEntrega DecideEntrega(const TEstadoEntrega& AEstado, const TSucesoEntrega& s, const TReglasEntrega& r,
                               const std::string& t) {
    TEstadoEntrega e = AEstado;
    // A failure after an export that ended well carries what it wrote.
    const std::string causa = s.Avisos.empty() ? s.Causa : s.Causa + SaltoPropio() + "pelvaro: " + TextoAjeno(s.Avisos, TbrlFormaAjena::Lineas);
    D d;
    if (s.TrasDetencion && s.Tipo != S::Entregado) {
        // The stop has named the job and decided it: it runs again after the start.
        d.Accion = D::Ninguna;
        d.Estado = e;
        return d;
    }
    switch (s.Tipo) {
        case S::Entregado:
            e.Marcado = false;
            d.Estado = e;
            if (!s.Avisos.empty()) d.Entradas.push_back("pelvaro, al exportar " + t + ": " + TextoAjeno(s.Avisos, TbrlFormaAjena::Lineas));
            // An earlier try's whole message went too: the employee may have it twice (or more).
            if (e.Copias > 0)
                d.Entradas.push_back(PuedenHaberseEntregado(t, e.Copias + 1) +
                                     (e.Copias == 1 ? std::string(" en un intento anterior")
                                                    : " en " + std::to_string(e.Copias) + " intentos anteriores") +
                                     "; este intento se entregó.");
            return d;
        case S::FallaPasajera: return Pasajera(e, r, t, causa);
        case S::ReinicioTrasFinal:
            // Tried on the schedule, the try counted as one that may have delivered.
            ++e.Copias;
            return Pasajera(e, r, t, causa);
        case S::FallaDefinitiva:
            ++e.Intentos;
            return Termina(e, t, causa, false);
        case S::SinRespuesta:
        case S::ProcesoTerminado: {
            // The whole message may have arrived: it goes once more at most.
            ++e.Copias;
            ++e.Intentos;
            e.Marcado = false;
            const std::string c =
                s.Tipo == S::ProcesoTerminado && causa.empty() ? "el proceso del servicio terminó durante el envío por correo." : causa;
            if (e.OtraVezUsada || e.Intentos > r.Reintentos) return Termina(e, t, c, true);
            e.OtraVezUsada = true;
            d.Estado = e;
            if (s.Tipo == S::ProcesoTerminado) {
                d.Accion = D::Enviar;  // now, the try it ended counted
                return d;
            }
            d.Accion = D::Reintentar;
            d.Pausa = PausaReintentoEntrega(r.Pausa, e.Intentos);
            return d;
        }
        case S::MarcaIncierta:
            // Nothing went; the mark, should it have been made, is taken back with the try
            // spent, as any failure for now.
            return Pasajera(e, r, t, causa);
        case S::Detenido:
            d.Estado = e;
            switch (s.Etapa) {
                case TEtapaEntrega::Enviando:
                    // The message's end may be going: left to the hold's lapse, sent once more at most.
                    d.Accion = D::Dejar;
                    d.Entradas.push_back("El servicio se detuvo durante el envío por correo de " + t +
                                         "; puede enviarse de nuevo al reiniciar el servicio.");
                    return d;
                case TEtapaEntrega::Marcando:
                    // Nothing went: the mark, should it have been made, is taken back.
                    d.Accion = D::Desmarcar;
                    d.Estado.Marcado = false;
                    break;
                case TEtapaEntrega::EnCola:
                case TEtapaEntrega::Exportando: d.Accion = D::Liberar; break;
            }
            d.Entradas.push_back(std::string("El servicio se detuvo ") +
                                 (s.Etapa == TEtapaEntrega::EnCola ? "sin iniciar" : "sin terminar") + " el envío de " +
                                 t + "; se enviará al reiniciar el servicio.");
            return d;
        case S::SinAtender: {
            // A row taken marked: its send may have been delivered too.
            const int copias = e.Copias + (e.Marcado ? 1 : 0);
            d.Accion = D::Eliminar;
            d.Estado = e;
            d.Entradas.push_back((copias > 0 ? PuedenHaberseEntregado(t, copias) : "No se enviaron " + t) + ": " +
                                 s.Causa);
            return d;
        }
    }
    return d;
}

}  // namespace brl
