// The delivery table of the payslip jobs: one row per transition, no database, no mail server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appsserver/service/EntregaTrabajosPagosBrl.h"
#include "common/TextoAjenoBrl.h"

namespace {

using brl::DecideEntrega;
using brl::TDecisionEntrega;
using brl::TEstadoEntrega;
using brl::TEtapaEntrega;
using brl::TSucesoEntrega;
using S = TSucesoEntrega;
using D = TDecisionEntrega;

// Passed to DecideEntrega as the job's description, which the entries quote word for word. It
// holds a non-ASCII letter, so the comparisons below also cover how an entry carries accented text
// once TextoLegible has read it.
const std::string kJ = "los pagos de nómina de X";
// Begins with its own comma because it is joined straight after kJ. What follows it varies by row:
// the number of tries, the earlier attempts of a delivery, or a colon and the cause.
const std::string kNoConfirmo = ", aunque el servidor de correo no confirmó su recepción";

// Marked, once-more spent, tries, copies.
TEstadoEntrega E(bool marcado, bool otraVez, int intentos, int copias) { return {marcado, otraVez, intentos, copias}; }

// The default cause "c" is what the expected entries end with. Rows that pass "" have no cause to
// quote: for ProcesoTerminado the expected sentence about the service's process comes from
// DecideEntrega itself.
TSucesoEntrega Suceso(S::TTipo tipo, std::string causa = "c", std::string avisos = {},
                      TEtapaEntrega etapa = TEtapaEntrega::Exportando) {
    TSucesoEntrega s;
    s.Tipo = tipo;
    s.Causa = std::move(causa);
    // Warnings show up in two ways: a delivered job gets an entry just for them, while a job that
    // ends in failure has them added to the failure's entry after a CR LF, so there is still one
    // entry.
    s.Avisos = std::move(avisos);
    // Only the Detenido rows set the stage, and it picks their decision: EnCola and Exportando
    // release the job, Marcando takes the mark back, Enviando leaves the job held. The other rows
    // keep Exportando even for a marked state, so what they expect follows from the mark and not
    // from the stage.
    s.Etapa = etapa;
    return s;
}

// The same outcome, come once the service's stop had the job in hand.
TSucesoEntrega TrasDetencion(TSucesoEntrega s) {
    // The event is taken by value, so the flag is set on a copy and a row can wrap any Suceso
    // without changing the rest of it.
    s.TrasDetencion = true;
    return s;
}

// The state given here is the one expected after the event, not before it. Leaving out the pause
// and the entries is itself an expectation: a pause of 0 and nothing to log, as in the plain
// "delivered" row.
D Decision(D::TAccion accion, TEstadoEntrega estado, int pausa = 0, std::vector<std::string> entradas = {}) {
    D d;
    d.Accion = accion;
    d.Estado = estado;
    d.Pausa = pausa;
    d.Entradas = std::move(entradas);
    return d;
}

// Puts a decision into one line plus one line per entry, so that a failed row prints a readable
// difference. For the second passing failure it gives the action's number, then "N 2/0 pausa 60":
// the letter of the two flags, tries/copies, and the pause in seconds.
std::string Texto(const D& d) {
    std::string r = std::to_string(d.Accion) + " " + brl::LetraEntrega(d.Estado) + " " +
                    std::to_string(d.Estado.Intentos) + "/" + std::to_string(d.Estado.Copias) + " pausa " +
                    std::to_string(d.Pausa);
    // Entries go through TextoLegible here, so this must be given them as DecideEntrega returned
    // them, not already converted.
    for (const auto& e : d.Entradas) r += "\n  " + brl::TextoLegible(e);
    return r;
}

// ReintentosCorreoPagos=2, PausaReintentoCorreoSegundos=30.
TEST(EntregaTrabajosPagos, EachTransitionOfTheTable) {
    // Two retries mean three tries. Passing failures take the count from 0 to 1 with a pause of
    // 30, then from 1 to 2 with 60; the third makes it 3, which is over 2, so the job is removed
    // with "tras 3 intentos".
    const brl::TReglasEntrega reglas{2, 30};
    const std::string detenido = "El servicio se detuvo ";
    // Each row is independent: it starts from its own state and carries nothing over from the row
    // before, so rows can be added or moved freely.
    struct Fila {
        const char* nombre;
        // Tries and copies move separately. A failure before the message's end spends a try only;
        // a reset, a missing answer or an ended process also adds a copy. A missing answer sets
        // the once-more flag too, so a second one ends the job with a try still left (tries 1 to
        // 2), whereas a reset leaves the flag alone and keeps to the schedule.
        TEstadoEntrega antes;
        TSucesoEntrega suceso;
        // The "veces" in an entry counts copies that may have arrived. A delivery adds itself to
        // the earlier ones, so 1 copy gives "dos veces" and 2 give "3 veces"; a job ended by a
        // failure counts only the uncertain ones, so 2 copies give "dos veces". An unattended job
        // that is still marked is told as possibly delivered although its copies are 0.
        D despues;
    } filas[] = {
        {"delivered", E(true, false, 0, 0), Suceso(S::Entregado, ""), Decision(D::Eliminar, E(false, false, 0, 0))},
        {"delivered after a copy that may have arrived", E(true, true, 1, 1), Suceso(S::Entregado, ""),
         Decision(D::Eliminar, E(false, true, 1, 1), 0,
                  {"Pueden haberse entregado dos veces " + kJ + kNoConfirmo +
                   " en un intento anterior; este intento se entregó."})},
        {"delivered after two", E(false, true, 2, 2), Suceso(S::Entregado, ""),
         Decision(D::Eliminar, E(false, true, 2, 2), 0,
                  {"Pueden haberse entregado 3 veces " + kJ + kNoConfirmo +
                   " en 2 intentos anteriores; este intento se entregó."})},
        {"delivered, the export wrote warnings", E(true, false, 0, 0), Suceso(S::Entregado, "", "aviso"),
         Decision(D::Eliminar, E(false, false, 0, 0), 0, {"pelvaro, al exportar " + kJ + ": aviso"})},
        {"for now, first", E(false, false, 0, 0), Suceso(S::FallaPasajera), Decision(D::Reintentar, E(false, false, 1, 0), 30)},
        {"for now, second: the pause doubled", E(false, false, 1, 0), Suceso(S::FallaPasajera),
         Decision(D::Reintentar, E(false, false, 2, 0), 60)},
        {"for now after the mark, before the end: unmarked, no copy", E(true, false, 0, 0), Suceso(S::FallaPasajera),
         Decision(D::Reintentar, E(false, false, 1, 0), 30)},
        {"for now, no try left", E(false, false, 2, 0), Suceso(S::FallaPasajera),
         Decision(D::Eliminar, E(false, false, 3, 0), 0, {"No se enviaron " + kJ + ": tras 3 intentos: c"})},
        {"for now, no try left, a copy may have arrived", E(false, true, 2, 1), Suceso(S::FallaPasajera),
         Decision(D::Eliminar, E(false, true, 3, 1), 0,
                  {"Pueden haberse entregado " + kJ + kNoConfirmo + ", tras 3 intentos: c"})},
        {"for now, no try left, with the export's warnings", E(false, false, 2, 0), Suceso(S::FallaPasajera, "c", "a"),
         Decision(D::Eliminar, E(false, false, 3, 0), 0, {"No se enviaron " + kJ + ": tras 3 intentos: c\r\npelvaro: a"})},
        {"reset after the end: on the schedule, a copy counted", E(true, false, 0, 0), Suceso(S::ReinicioTrasFinal),
         Decision(D::Reintentar, E(false, false, 1, 1), 30)},
        {"reset after the end, no try left", E(true, false, 2, 1), Suceso(S::ReinicioTrasFinal),
         Decision(D::Eliminar, E(false, false, 3, 2), 0,
                  {"Pueden haberse entregado dos veces " + kJ + kNoConfirmo + ", tras 3 intentos: c"})},
        {"for good", E(true, false, 0, 0), Suceso(S::FallaDefinitiva),
         Decision(D::Eliminar, E(false, false, 1, 0), 0, {"No se enviaron " + kJ + ": c"})},
        {"for good after a copy that may have arrived", E(true, true, 1, 1), Suceso(S::FallaDefinitiva),
         Decision(D::Eliminar, E(false, true, 2, 1), 0,
                  {"Pueden haberse entregado " + kJ + kNoConfirmo + ", tras 2 intentos: c"})},
        {"marked, no answer after the end (REST: a time-out): once more", E(true, false, 0, 0),
         Suceso(S::SinRespuesta), Decision(D::Reintentar, E(false, true, 1, 1), 30)},
        {"marked, no answer after the end, the once-more spent", E(true, true, 1, 1), Suceso(S::SinRespuesta),
         Decision(D::Eliminar, E(false, true, 2, 2), 0,
                  {"Pueden haberse entregado dos veces " + kJ + kNoConfirmo + ", tras 2 intentos: c"})},
        {"marked, no answer after the end, no try left", E(true, false, 2, 0), Suceso(S::SinRespuesta),
         Decision(D::Eliminar, E(false, false, 3, 1), 0,
                  {"Pueden haberse entregado " + kJ + kNoConfirmo + ", tras 3 intentos: c"})},
        {"marked, the process ended: sent once more now", E(true, false, 0, 0), Suceso(S::ProcesoTerminado, ""),
         Decision(D::Enviar, E(false, true, 1, 1))},
        {"marked, the process ended again", E(true, true, 1, 1), Suceso(S::ProcesoTerminado, ""),
         Decision(D::Eliminar, E(false, true, 2, 2), 0,
                  {"Pueden haberse entregado dos veces " + kJ + kNoConfirmo +
                   ", tras 2 intentos: el proceso del servicio terminó durante el envío por correo."})},
        {"marked, the process ended, no try left", E(true, false, 2, 0), Suceso(S::ProcesoTerminado, ""),
         Decision(D::Eliminar, E(false, false, 3, 1), 0,
                  {"Pueden haberse entregado " + kJ + kNoConfirmo +
                   ", tras 3 intentos: el proceso del servicio terminó durante el envío por correo."})},
        {"the mark's outcome unknown: the try spent, its pause waited", E(false, true, 1, 1),
         Suceso(S::MarcaIncierta), Decision(D::Reintentar, E(false, true, 2, 1), 60)},
        {"the mark's outcome unknown, no try left", E(false, false, 2, 0), Suceso(S::MarcaIncierta),
         Decision(D::Eliminar, E(false, false, 3, 0), 0, {"No se enviaron " + kJ + ": tras 3 intentos: c"})},
        {"the mark's outcome unknown, no try left, a copy may have arrived", E(false, true, 2, 1),
         Suceso(S::MarcaIncierta),
         Decision(D::Eliminar, E(false, true, 3, 1), 0,
                  {"Pueden haberse entregado " + kJ + kNoConfirmo + ", tras 3 intentos: c"})},
        {"stop, waiting in the queue", E(false, false, 0, 0), Suceso(S::Detenido, "", "", TEtapaEntrega::EnCola),
         Decision(D::Liberar, E(false, false, 0, 0), 0,
                  {detenido + "sin iniciar el envío de " + kJ + "; se enviará al reiniciar el servicio."})},
        {"stop, exporting", E(false, false, 1, 0), Suceso(S::Detenido, "", "", TEtapaEntrega::Exportando),
         Decision(D::Liberar, E(false, false, 1, 0), 0,
                  {detenido + "sin terminar el envío de " + kJ + "; se enviará al reiniciar el servicio."})},
        {"stop while marking: the mark taken back", E(false, false, 0, 0),
         Suceso(S::Detenido, "", "", TEtapaEntrega::Marcando),
         Decision(D::Desmarcar, E(false, false, 0, 0), 0,
                  {detenido + "sin terminar el envío de " + kJ + "; se enviará al reiniciar el servicio."})},
        {"stop, the message's end going: left held", E(true, false, 0, 0),
         Suceso(S::Detenido, "", "", TEtapaEntrega::Enviando),
         Decision(D::Dejar, E(true, false, 0, 0), 0,
                  {detenido + "durante el envío por correo de " + kJ + "; puede enviarse de nuevo al reiniciar el servicio."})},
        {"unattended", E(false, false, 1, 0), Suceso(S::SinAtender, "ninguna instancia atiende la conexión Z."),
         Decision(D::Eliminar, E(false, false, 1, 0), 0,
                  {"No se enviaron " + kJ + ": ninguna instancia atiende la conexión Z."})},
        {"unattended, taken marked", E(true, false, 0, 0), Suceso(S::SinAtender, "ninguna instancia atiende la conexión Z."),
         Decision(D::Eliminar, E(true, false, 0, 0), 0,
                  {"Pueden haberse entregado " + kJ + kNoConfirmo + ": ninguna instancia atiende la conexión Z."})},
        {"unattended after two copies that may have arrived", E(false, true, 3, 2),
         Suceso(S::SinAtender, "ninguna instancia atiende la conexión Z."),
         Decision(D::Eliminar, E(false, true, 3, 2), 0,
                  {"Pueden haberse entregado dos veces " + kJ + kNoConfirmo +
                   ": ninguna instancia atiende la conexión Z."})},
        // Outcomes once the stop had the job in hand: its decision holds but for a delivery.
        {"delivered after the stop: the job ends", E(true, false, 0, 0), TrasDetencion(Suceso(S::Entregado, "")),
         Decision(D::Eliminar, E(false, false, 0, 0))},
        {"delivered after the stop, a copy before", E(true, true, 1, 1), TrasDetencion(Suceso(S::Entregado, "")),
         Decision(D::Eliminar, E(false, true, 1, 1), 0,
                  {"Pueden haberse entregado dos veces " + kJ + kNoConfirmo +
                   " en un intento anterior; este intento se entregó."})},
        {"for now after the stop", E(false, false, 1, 0), TrasDetencion(Suceso(S::FallaPasajera)),
         Decision(D::Ninguna, E(false, false, 1, 0))},
        {"for now after the stop, no try left", E(false, false, 2, 0), TrasDetencion(Suceso(S::FallaPasajera)),
         Decision(D::Ninguna, E(false, false, 2, 0))},
        {"for good after the stop", E(false, false, 0, 0), TrasDetencion(Suceso(S::FallaDefinitiva)),
         Decision(D::Ninguna, E(false, false, 0, 0))},
        {"no answer after the end, after the stop: left as the stop left it", E(true, false, 0, 0),
         TrasDetencion(Suceso(S::SinRespuesta)), Decision(D::Ninguna, E(true, false, 0, 0))},
        {"reset after the end, after the stop", E(true, false, 0, 0), TrasDetencion(Suceso(S::ReinicioTrasFinal)),
         Decision(D::Ninguna, E(true, false, 0, 0))},
        {"the mark's outcome unknown after the stop", E(false, false, 0, 0), TrasDetencion(Suceso(S::MarcaIncierta)),
         Decision(D::Ninguna, E(false, false, 0, 0))},
        {"taken marked after the stop", E(true, false, 0, 0), TrasDetencion(Suceso(S::ProcesoTerminado, "")),
         Decision(D::Ninguna, E(true, false, 0, 0))},
    };
    for (const auto& f : filas) {
        SCOPED_TRACE(f.nombre);
        // Not const, because its entries are rewritten below before the last comparison.
        D d = DecideEntrega(f.antes, f.suceso, reglas, kJ);
        // Must come before the entries are converted, since Texto converts them itself. The
        // expected entries pass through the same conversion, which has to leave text that is
        // already readable as it is.
        EXPECT_EQ(Texto(d), Texto(f.despues));
        for (auto& e : d.Entradas) e = brl::TextoLegible(e);  // the entries as written
        // Compares the decisions themselves, with the expected entries unconverted, so the exact
        // text in the table is what has to come out.
        EXPECT_EQ(d, f.despues);
    }
}

// No retry at all (ReintentosCorreoPagos=0): a passing failure ends the job at once, and a mail
// that may have arrived is never sent again.
TEST(EntregaTrabajosPagos, WithoutRetriesEveryFailureEndsTheJob) {
    // With no retries the first failure takes the tries from 0 to 1, already over the limit; the
    // pause of 30 never comes into play.
    const brl::TReglasEntrega reglas{0, 30};
    // The singular "1 intento" is checked here. A passing failure tells its tries even when there
    // was just one, unlike a definitive failure on the first try, whose entry goes straight to the
    // cause.
    EXPECT_EQ(DecideEntrega(E(false, false, 0, 0), Suceso(S::FallaPasajera), reglas, kJ).Entradas,
              std::vector<std::string>{"No se enviaron " + kJ + ": tras 1 intento: c"});
    // The once-more is still unspent in this state, yet it grants nothing without a retry left.
    // The copy just counted turns the wording into "Pueden haberse entregado".
    EXPECT_EQ(DecideEntrega(E(true, false, 0, 0), Suceso(S::SinRespuesta), reglas, kJ).Entradas,
              std::vector<std::string>{"Pueden haberse entregado " + kJ + kNoConfirmo + ", tras 1 intento: c"});
    // The same state and event give Enviar in the table above, where two retries are allowed.
    EXPECT_EQ(DecideEntrega(E(true, false, 0, 0), Suceso(S::ProcesoTerminado, ""), reglas, kJ).Accion, D::Eliminar);
}

// The rows kept by every letter of the store are read and carried on: none dropped, a row of
// an earlier version (ENTREGAS_POSIBLES NULL) counting its once-more as a copy.
TEST(EntregaTrabajosPagos, StoredRowsOfEachLetterAreReadAndWrittenBack) {
    struct Fila {
        const char* letra;
        // A posibles of -1 is how these rows give a NULL count. The copies are then taken from the
        // letter: S and R, whose once-more is spent, count 1, while N and E count 0.
        int intentos, posibles;
        TEstadoEntrega estado;
    } filas[] = {
        {"N", 0, 0, E(false, false, 0, 0)},  {"S", 2, 1, E(false, true, 2, 1)},  {"E", 1, 0, E(true, false, 1, 0)},
        {"R", 3, 2, E(true, true, 3, 2)},    {"S", 1, -1, E(false, true, 1, 1)}, {"R", 1, -1, E(true, true, 1, 1)},
        {"N", 0, -1, E(false, false, 0, 0)}, {"E", 0, -1, E(true, false, 0, 0)},
    };
    for (const auto& f : filas) {
        SCOPED_TRACE(std::string(f.letra) + " " + std::to_string(f.posibles));
        // The letter carries just the two flags: N neither, E marked, S once-more spent, R both.
        // Tries come from their own column whatever the letter.
        const TEstadoEntrega e = brl::EstadoDeFila(f.letra, f.intentos, f.posibles);
        EXPECT_EQ(e, f.estado);
        // Closes the round trip for the letter alone; the counts are not part of it, so "S" with 1
        // copy and "S" from a NULL count write back the same letter.
        EXPECT_EQ(std::string(1, brl::LetraEntrega(e)), f.letra);
    }
}

}  // namespace
