#pragma once
// Copies the company's active employees that have a shift to a biometric reader: an
// employee whose number is the card of a reader user updates that user, any other
// becomes a new reader user. The date of the last run is kept in the company
// registry; a run not forced does nothing when it already ran that day.
#include <functional>
#include <memory>
#include <string>

#include "appsserver/attendance/AutentificadorEmpleadoBrl.h"
#include "appsserver/attendance/LectorBiometricoBrl.h"

namespace brl {

class TbrlRegistry;
class TbrlFechaServidor;

class TbrlSincEmpleadosLectorBiometrico {
public:
    static constexpr const char* LlaveRegistro = "\\SincEmpleadosLectorBiometrico";
    static constexpr const char* ValorFecha = "FechaUltimaSincronizacion";

    void SetLectorEmpleados(std::shared_ptr<IbrlLectorEmpleado> aLectorEmpleados) {
        FLectorEmpleados = std::move(aLectorEmpleados);
    }
    void SetLectorBiometrico(std::shared_ptr<IbrlLectorBiometrico> aLectorBiometrico) {
        FLectorBiometrico = std::move(aLectorBiometrico);
    }
    // Not owned.
    void SetRegistry(TbrlRegistry* aRegistry) { FRegistry = aRegistry; }
    void SetFechaServidor(TbrlFechaServidor* aFechaServidor) { FFechaServidor = aFechaServidor; }
    // Where a failure to record the date is reported (the server log by default).
    void SetBitacora(std::function<void(const std::string&)> aBitacora) { FBitacora = std::move(aBitacora); }

    // Asked before each employee: true ends the run there (the employees copied so far
    // stay on the reader; the date is not recorded).
    void SetInterrumpir(std::function<bool()> aInterrumpir) { FInterrumpir = std::move(aInterrumpir); }

    void SincronizaEmpleados(bool aForzarSincronizacion);

    // The text of a moment as the registry keeps it: "dd/mm/yyyy hh:nn:ss", the date
    // only at midnight.
    static std::string TextoFecha(TDateTime aFecha);

private:
    bool SincronizadoHoy();
    void GuardaFechaSincronizacion();

    std::shared_ptr<IbrlLectorEmpleado> FLectorEmpleados;
    std::shared_ptr<IbrlLectorBiometrico> FLectorBiometrico;
    TbrlRegistry* FRegistry = nullptr;
    TbrlFechaServidor* FFechaServidor = nullptr;
    std::function<void(const std::string&)> FBitacora;
    std::function<bool()> FInterrumpir;
};

}  // namespace brl
