#pragma once
// Domain error: a Spanish message for the user, an outcome code (HTTP status in the
// apps server, exit code in the payroll library application), and where it arose.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace brl {

class TbrlException : public std::runtime_error {
public:
    TbrlException(const std::string& AMessage, std::int32_t ACodigoError, const std::string& AClase,
                  const std::string& AOperacion, const std::string& AReferencia);
    TbrlException(const std::string& AMessage, std::int32_t ACodigoError, const std::string& AReferencia);

    const char* what() const noexcept override { return FMessage.c_str(); }

    const std::string& Message() const { return FMessage; }
    void SetMessage(const std::string& value) { FMessage = value; }

    std::int32_t CodigoError() const { return FCodigoError; }
    void SetCodigoError(std::int32_t value) { FCodigoError = value; }
    const std::string& Clase() const { return FClase; }
    void SetClase(const std::string& value) { FClase = value; }
    const std::string& Operacion() const { return FOperacion; }
    void SetOperacion(const std::string& value) { FOperacion = value; }
    const std::string& Referencia() const { return FReferencia; }
    void SetReferencia(const std::string& value) { FReferencia = value; }

private:
    std::string FMessage;
    std::int32_t FCodigoError = 0;
    std::string FClase;
    std::string FOperacion;
    std::string FReferencia;
};

// The outcome code of a failure for now in the payroll library application (its exit
// code, as sysexits' EX_TEMPFAIL): a database out of reach, no room left in the run's
// folder, a payment another user holds past the wait. The apps server tries the job again
// later.
constexpr std::int32_t kCodigoFallaPasajera = 75;
constexpr std::int32_t kCodigoBaseInaccesible = kCodigoFallaPasajera;

// A failure that may pass by itself (a database out of reach, a folder not fit yet): the
// work that met it may be tried again later. Detalle() is for the log only: what names
// the cause, such as the database and the engine's own text. A route answers it as any
// other failure, with what().
class TbrlErrorPasajero : public std::runtime_error {
public:
    explicit TbrlErrorPasajero(const std::string& AMensaje, std::string ADetalle = {})
        : std::runtime_error(AMensaje), FDetalle(std::move(ADetalle)) {}
    const std::string& Detalle() const { return FDetalle; }

private:
    std::string FDetalle;
};

}  // namespace brl
