#include "appsserver/notify/BloqueoEmpleadoBrl.h"

#include <exception>

#include "appsserver/notify/PersistorBaseBrl.h"
#include "common/ExceptionBrl.h"
#include "common/SemaforoBrl.h"
#include "platform/db/Error.h"

namespace brl {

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

TbrlBloqueoEmpleado::TbrlBloqueoEmpleado(const TTrabajo& aTrabajo) : FTrabajo(aTrabajo) {}

TbrlBloqueoEmpleado::~TbrlBloqueoEmpleado() { Libera(); }

void TbrlBloqueoEmpleado::Toma(TbrlDADatabase* aDatabase, int aEmpleadoId) {
    if (FTomado && FDatabase == aDatabase && FEmpleadoId == aEmpleadoId) return;
    Libera();
    if (!FSemaforo) FSemaforo = std::make_unique<TbrlSemaforo>();
    FSemaforo->SetDatabase(aDatabase);
    try {
        FSemaforo->GetSemaforoObjeto(FTrabajo.Semaforo, aEmpleadoId);
    } catch (const db::Error&) {
        LanzaErrorPersistor(std::current_exception(), "TbrlBloqueoEmpleado", "Toma");
    } catch (const std::runtime_error&) {
        // The semaphore's own refusal: its row stayed locked through the whole wait.
        throw TbrlException(FTrabajo.Ocupado, 400, "TbrlBloqueoEmpleado", "Toma", FTrabajo.Semaforo);
    }
    FDatabase = aDatabase;
    FEmpleadoId = aEmpleadoId;
    FTomado = true;
}

void TbrlBloqueoEmpleado::Libera() noexcept {
    if (!FTomado) return;
    FTomado = false;
    try {
        FSemaforo->RelSemaforos();
    } catch (...) {
        // A broken connection: its end releases the row as well.
    }
}

}  // namespace brl
