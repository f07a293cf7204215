#pragma once
// What ended a failed try of a payslip job, for the job's delivery table
// (EntregaTrabajosPagosBrl.h): the one place that tells a failure that may pass by itself
// from one that lasts. A mail's failure is the sender's own outcome; any other goes by what
// the failure is (how pelvaro ended, the database's own error, kept nested under the answer
// a route gives for it), never by that answer.
#include <exception>
#include <string>

#include "appsserver/service/EntregaTrabajosPagosBrl.h"

namespace brl {

struct TFallaTrabajoPagos {
    bool Detencion = false;  // the service's stop ended what the try ran: the stop's entry names the job
    TSucesoEntrega::TTipo Tipo = TSucesoEntrega::FallaDefinitiva;
    std::string Causa;  // the failure's text for the job's entry
};

// AInterrumpido: the service's stop ended the programs the try ran. A mail's failure is what
// its sender told (before the message's end for now or for good, no answer after it, a reset
// after it). Passing, besides:
// - a database or its server out of reach, or a connection to it lost, met by olvindra
//   (the engine's error, also nested in another) or by pelvaro (its exit code 75);
// - a company file that does not exist (moved away for a while);
// - a pelvaro run ended by a signal that olvindra did not send (an out-of-memory kill);
// - a pelvaro run that could not start (the program away or not executable for a while,
//   no process or descriptor left);
// - anything raised as TbrlErrorPasajero (a temporary folder not fit yet).
// A run ended at its deadline, and every other failure, lasts.
TFallaTrabajoPagos ClasificaFallaTrabajoPagos(std::exception_ptr AFalla, bool AInterrumpido);

}  // namespace brl
