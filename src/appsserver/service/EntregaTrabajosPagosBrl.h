#pragma once
// A payslip job's delivery: one explicit state, kept in the job's row, and the one pure
// function that decides every transition from the state, what ended a try (as both mail
// senders report it, or as the runner saw it) and the settings: the next state, what the
// store is told, and the job's entry, if any. Every entry of a payslip job is made here.
#include <string>
#include <vector>

namespace brl {

struct TEstadoEntrega {
    // The row notes a send begun (its message all but at its end at the mail server): a
    // row taken so is one whose process ended after the mark.
    bool Marcado = false;
    // The one more whole message after one that may have arrived is spent.
    bool OtraVezUsada = false;
    int Intentos = 0;  // tries spent on passing failures (or ended after the mark)
    int Copias = 0;    // ended tries that may have delivered the mail
    bool operator==(const TEstadoEntrega&) const = default;
};

// The row's letter (ENTREGA_INCIERTA) of the two flags: 'N' free, 'S' the once-more spent,
// 'E' marked, 'R' marked with the once-more spent.
char LetraEntrega(const TEstadoEntrega& AEstado);
// The state of a stored row: its letter (any other reads as 'N'), its tries and its copies
// (APosibles < 0: NULL, a row of an earlier version, whose 'S' or 'R' counts one).
TEstadoEntrega EstadoDeFila(const std::string& ALetra, int AIntentos, int APosibles);

// Where the job's run is in this process when the stop comes.
enum class TEtapaEntrega { EnCola, Exportando, Marcando, Enviando };

struct TSucesoEntrega {
    enum TTipo {
        Entregado,          // the mail server accepted the message
        FallaPasajera,      // failed before the message's end, for now (the export, a database, the mail)
        FallaDefinitiva,    // failed before the message's end, for good
        SinRespuesta,       // no answer after the end went (a time-out, a close)
        ReinicioTrasFinal,  // a reset after the end went (SMTP: a server that dropped it resets so too)
        ProcesoTerminado,   // the row was taken marked: the process ended after the mark
        MarcaIncierta,      // the store can't say whether it noted the mark (Causa its failure)
        Detenido,           // the service's stop, at Etapa
        SinAtender,         // no instance serves the job's connection (Causa names it)
    } Tipo = FallaDefinitiva;
    TEtapaEntrega Etapa = TEtapaEntrega::Exportando;
    // The try's outcome came once the service's stop had the job in hand (it ended the try's
    // programs, or had named the job): the stop's own decision of the job holds but for a
    // delivery.
    bool TrasDetencion = false;
    std::string Causa;   // the failure's text
    std::string Avisos;  // what an export that ended well wrote to its standard errors
};

struct TReglasEntrega {
    int Reintentos = 5;  // ReintentosCorreoPagos
    int Pausa = 30;      // PausaReintentoCorreoSegundos
};

struct TDecisionEntrega {
    enum TAccion {
        Enviar,      // send now (the state as the send begins)
        Eliminar,    // the row goes
        Reintentar,  // let go, not to be taken before Pausa seconds, the cause kept
        Liberar,     // let go as it is
        Desmarcar,   // let go, the mark taken back
        Dejar,       // left held until the hold lapses (the message's end may be going)
        Ninguna,     // nothing: the stop's decision of the job holds
    } Accion = Eliminar;
    TEstadoEntrega Estado;  // the next state
    int Pausa = 0;
    std::vector<std::string> Entradas;  // the error log's entries, in order
    bool operator==(const TDecisionEntrega&) const = default;
};

// ATrabajo: the job as its entries name it (DescribeTrabajoPagos).
TDecisionEntrega DecideEntrega(const TEstadoEntrega& AEstado, const TSucesoEntrega& ASuceso,
                               const TReglasEntrega& AReglas, const std::string& ATrabajo);

// How long the retry after the n-th passing failure waits: the pause doubled n - 1 times,
// at most a day.
int PausaReintentoEntrega(int APausa, int AFallos);

}  // namespace brl
