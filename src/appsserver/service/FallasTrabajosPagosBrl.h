#pragma once
// What a failed try of a payslip job is, for the job: the one place that tells a failure
// that may pass by itself from one that lasts. It goes by what the failure is (the mail
// layer's condition, how pelvaro ended, the database's own error, kept nested under the
// answer a route gives for it), never by that answer.
#include <exception>
#include <string>

namespace brl {

struct TFallaTrabajoPagos {
    enum TClase {
        Detencion,   // the service's stop ended what the try ran: the stop's entry names the job
        Pasajera,    // may pass by itself: tried again on the usual schedule
        // passing, but the mail was reset once its whole message had reached the server's
        // machine: tried again on the schedule, the try noted as one that may have delivered
        PasajeraEntregaPosible,
        Incierta,    // the mail was lost after its whole message went: it may have been delivered
        Definitiva,  // lasts: the job ends with its entry
    };
    TClase Clase = Definitiva;
    std::string Causa;  // the failure's text for the job's entry
};

// AInterrumpido: the service's stop ended the programs the try ran. Passing:
// - a mail refused for now or not reached (4xx, no connection, a time-out, a reset or a
//   close before the whole message went, a TLS failure the path made), and a reset once
//   the whole message had reached the server's machine (PasajeraEntregaPosible);
// - a database or its server out of reach, or a connection to it lost, met by olvindra
//   (the engine's error, also nested in another) or by pelvaro (its exit code 75);
// - a company file that does not exist (moved away for a while);
// - a pelvaro run ended by a signal that olvindra did not send (an out-of-memory kill);
// - anything raised as TbrlErrorPasajero (a temporary folder not fit yet).
// A run ended at its deadline, and every other failure, lasts.
TFallaTrabajoPagos ClasificaFallaTrabajoPagos(std::exception_ptr AFalla, bool AInterrumpido);

}  // namespace brl
