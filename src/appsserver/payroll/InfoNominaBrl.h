#pragma once
// The entry through which the routes reach an employee's payroll information. The
// route sets the references an operation needs (not owned), calls it and frees the
// object.
#include <string>

#include "platform/http/Json.h"

namespace brl {

class TBrlDatosConexionBD;
class TBrlDatosCorreo;

class TBrlInfoNomina {
public:
    static constexpr const char* MensajeSinConexion = "No se han configurado los datos de la conexión.";
    static constexpr const char* MensajeSinConexionConfig = "No se han configurado los datos de la conexión del Config.";
    static constexpr const char* MensajeSinCorreo = "No se han configurado los datos del correo.";

    void SetDatosConexionBD(const TBrlDatosConexionBD* aDatos) { FDatosConexionBD = aDatos; }
    void SetDatosConexionConfig(const TBrlDatosConexionBD* aDatos) { FDatosConexionConfig = aDatos; }
    void SetDatosCorreo(const TBrlDatosCorreo* aDatos) { FDatosCorreo = aDatos; }

    // The employee's information (TBrlPersistorInfoNomina::GetInfoUsuario).
    http::TJsonObject GetInfoUsuario(const std::string& aUsuario);

protected:
    // Each raises TbrlException 400 with its message when the reference is missing.
    const TBrlDatosConexionBD& RequiereConexion() const;
    const TBrlDatosConexionBD& RequiereConexionConfig() const;
    const TBrlDatosCorreo& RequiereCorreo() const;

    const TBrlDatosConexionBD* FDatosConexionBD = nullptr;
    const TBrlDatosConexionBD* FDatosConexionConfig = nullptr;
    const TBrlDatosCorreo* FDatosCorreo = nullptr;
};

}  // namespace brl
