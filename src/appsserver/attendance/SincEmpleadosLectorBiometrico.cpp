/*
 * Copies employees to the reader in one pass over a single connection. SincronizaEmpleados asks
 * SincronizadoHoy whether a run is due, loads the employees and only then connects, so a skipped
 * run leaves the device alone. Each employee is looked up by number and then modified or
 * registered. GuardaFechaSincronizacion finally writes the date that SincronizadoHoy compares next
 * time. Both readers must be set before the call.
 */
#include "appsserver/attendance/SincEmpleadosLectorBiometrico.h"

#include <stdexcept>

#include "appsserver/config/LogOlvindraBrl.h"
#include "common/FechaServidorBrl.h"
#include "common/RegistryBrl.h"
#include "common/TextoAjenoBrl.h"

namespace brl {

namespace {

template <class T>
T& Requerido(T* p, const char* aQue) {
    if (!p) throw std::runtime_error(std::string("Error en TbrlSincEmpleadosLectorBiometrico: ") + aQue + " no asignado.");
    return *p;
}

}  // namespace

std::string TbrlSincEmpleadosLectorBiometrico::TextoFecha(TDateTime aFecha) {
    if (aFecha.TimePart().TotalMilliseconds() == 0) return aFecha.Format("dd/mm/yyyy");
    return aFecha.Format("dd/mm/yyyy hh:nn:ss");
}

void TbrlSincEmpleadosLectorBiometrico::SincronizaEmpleados(bool aForzarSincronizacion) {
    IbrlLectorEmpleado& lectorEmpleados = Requerido(FLectorEmpleados.get(), "lector de empleados");
    IbrlLectorBiometrico& lector = Requerido(FLectorBiometrico.get(), "lector biométrico");
    // A forced run skips the registry check altogether, so an unset registry raises here only when
    // the run is not forced.
    if (!aForzarSincronizacion && SincronizadoHoy()) return;
    auto empleados = lectorEmpleados.GetEmpleados({"ESTATUS = 'A'", "TURNO_ID IS NOT NULL"});
    const auto interrumpido = [this] { return FInterrumpir && FInterrumpir(); };
    if (interrumpido()) return;
    lector.Conectar();
    try {
        for (const auto& e : empleados) {
            if (interrumpido()) {
                lector.Desconectar();
                return;
            }
            // The number as text, 125 as "125", is both the lookup key and the card of a new user,
            // which lets the next run find that user.
            std::string tarjeta = std::to_string(e->Numero());
            std::unique_ptr<TbrlUsuarioLectorBiometrico> usuario;
            try {
                usuario = lector.ConsultaUsuarioNum(tarjeta);
            } catch (const std::exception&) {
                usuario.reset();  // not on the reader (or not readable): a new user
            }
            if (usuario) {
                usuario->SetNombre(e->NombreCompleto());
                usuario->SetContrasena(e->ClaveAppAsistencia());
                usuario->SetHabilitado(true);
                lector.ModificarUsuario(*usuario);
            } else {
                TbrlUsuarioLectorBiometrico nuevo(0, e->NombreCompleto(), tarjeta, e->ClaveAppAsistencia(), true);
                lector.RegistrarUsuario(nuevo);
            }
        }
        // Reached only when the whole list was copied. An interruption or an error leaves the old
        // date, so the next unforced run starts over.
        GuardaFechaSincronizacion();
    } catch (...) {
        lector.Desconectar();
        throw;
    }
    lector.Desconectar();
}

bool TbrlSincEmpleadosLectorBiometrico::SincronizadoHoy() {
    TbrlRegistry& registry = Requerido(FRegistry, "registro");
    // A key that cannot be opened, like a date that cannot be parsed, makes the run due.
    if (!registry.OpenKey(LlaveRegistro, true)) return false;
    auto fecha = TDateTime::ParseDateTime(registry.ReadString(ValorFecha));
    if (!fecha) return false;
    // Whole days are compared, not elapsed hours: after a run at 23:50, one at 00:10 is due again.
    return fecha->DatePart() == Requerido(FFechaServidor, "fecha del servidor").GetFecha().DatePart();
}

void TbrlSincEmpleadosLectorBiometrico::GuardaFechaSincronizacion() {
    // A date that cannot be recorded only makes the next run due: it is logged.
    try {
        TbrlRegistry& registry = Requerido(FRegistry, "registro");
        if (!registry.OpenKey(LlaveRegistro, true)) return;
        registry.WriteString(ValorFecha, TextoFecha(Requerido(FFechaServidor, "fecha del servidor").GetFechaHora()), true);
    } catch (const std::exception& e) {
        std::string mensaje = std::string("No fue posible guardar la fecha de sincronización del lector biométrico: ") +
                              TextoAjeno(e.what());
        if (FBitacora)
            FBitacora(mensaje);
        else
            TbrlLogOlvindra::RegistrarEnLog(mensaje);
    }
}

}  // namespace brl
