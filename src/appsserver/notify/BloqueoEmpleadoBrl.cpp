/*
 * Gives one employee's turn to one holder by taking a semaphore named by the kind of work and the
 * employee id. FTomado, FDatabase and FEmpleadoId record the turn held: Toma writes them only once
 * the semaphore has come, so a failed wait leaves the object holding nothing, and Libera and the
 * destructor act on that record. The connection passed to Toma has to outlive the turn.
 */
#include "appsserver/notify/BloqueoEmpleadoBrl.h"

#include <exception>

#include "appsserver/notify/PersistorBaseBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "common/ExceptionBrl.h"
#include "common/SemaforoBrl.h"

namespace brl {

namespace {

// Rethrows the stored exception, because its type and text can only be read from inside a handler.
std::string Causa(std::exception_ptr AError) {
    try {
        std::rethrow_exception(AError);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "excepción desconocida";
    }
}

}  // namespace

const TbrlBloqueoEmpleado::TTrabajo TbrlBloqueoEmpleado::SolicitudesVacaciones = {
    "APPS_SOLICITUDES_VAC",
    "Otra solicitud de vacaciones del empleado se está procesando en este momento.\r\n"
    "Espere unos segundos y reintente la operación."};
const TbrlBloqueoEmpleado::TTrabajo TbrlBloqueoEmpleado::Asistencia = {
    "APPS_REGISTRO_ASISTENCIA",
    "Otro registro de asistencia del empleado se está procesando en este momento.\r\n"
    "Espere unos segundos y reintente la operación."};
const TbrlBloqueoEmpleado::TTrabajo TbrlBloqueoEmpleado::CuentaUsuario = {
    "APPS_CUENTA_USUARIO",
    "Otra operación con la cuenta del usuario se está procesando en este momento.\r\n"
    "Espere unos segundos y reintente la operación."};

// Keeps a reference to the kind, not a copy, so the kind must outlive the object, as the static
// ones above do.
TbrlBloqueoEmpleado::TbrlBloqueoEmpleado(const TTrabajo& aTrabajo) : FTrabajo(aTrabajo) {}

TbrlBloqueoEmpleado::~TbrlBloqueoEmpleado() { Libera(); }

void TbrlBloqueoEmpleado::Toma(TbrlDADatabase* aDatabase, int aEmpleadoId) {
    // Turns are not counted: after two calls for employee 7, a single Libera ends the turn for
    // both callers. A call for employee 8 gets past this line and lets 7 go before it waits.
    if (FTomado && FDatabase == aDatabase && FEmpleadoId == aEmpleadoId) return;
    Libera();
    if (!FSemaforo) FSemaforo = std::make_unique<TbrlSemaforo>();
    FSemaforo->SetDatabase(aDatabase);
    try {
        FSemaforo->GetSemaforoObjeto(FTrabajo.Semaforo, aEmpleadoId);
    } catch (const TbrlSemaforoOcupado&) {
        // Its row stayed locked through the whole wait: only then is it worth a retry.
        throw TbrlException(FTrabajo.Ocupado, 400, "TbrlBloqueoEmpleado", "Toma", FTrabajo.Semaforo);
    } catch (...) {
        // A lost connection, a system error...: the cause goes to the log, the failure to
        // the route's own answer.
        TbrlLogOlvindra::RegistrarEnLog("Error al tomar el turno " + std::string(FTrabajo.Semaforo) + " del empleado " +
                                        std::to_string(aEmpleadoId) + ": " +
                                        TbrlLogOlvindra::ValorEnLinea(Causa(std::current_exception()),
                                                                      TbrlLogOlvindra::LongitudMensaje));
        // Has to leave by throwing: if it returned, the lines below would record a turn that never
        // came.
        LanzaErrorPersistor(std::current_exception(), "TbrlBloqueoEmpleado", "Toma");
    }
    FDatabase = aDatabase;
    FEmpleadoId = aEmpleadoId;
    FTomado = true;
}

void TbrlBloqueoEmpleado::Libera() noexcept {
    if (!FTomado) return;
    // Cleared before the release, so a release that throws is not tried again by the destructor.
    FTomado = false;
    try {
        FSemaforo->RelSemaforos();
    } catch (...) {
        // A broken connection: its end releases the row as well.
    }
}

}  // namespace brl
