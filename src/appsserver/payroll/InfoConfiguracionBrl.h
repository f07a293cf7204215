#pragma once
// What the mobile application asks before signing in: the connections and
// biometric readers of the settings file, the authentication it should present and
// the companies of a connection's configuration database.
#include <memory>

#include "platform/http/Json.h"

namespace brl {

class TBrlDatosConexionBD;
class TbrlTransaccionPersistor;
class TbrlDAQuery;
class TbrlDATransaction;

// Answers from the settings file (read anew on every call) or, for the companies,
// from the configuration database.
class TBrlPersistorInfoConfiguracion {
public:
    // Opens nothing: the settings-only questions.
    TBrlPersistorInfoConfiguracion();
    explicit TBrlPersistorInfoConfiguracion(const TBrlDatosConexionBD& aDatosConexion);
    explicit TBrlPersistorInfoConfiguracion(TbrlDATransaction& aTransaction);
    ~TBrlPersistorInfoConfiguracion();

    // {"Conexiones": [{"nombre": name}, ...]} in the settings file's order.
    http::TJsonObject GetConexiones();
    // {"Empresas": [{"nombre": NOMBRE_CORTO}, ...]} of EMPRESAS, in the database's order.
    http::TJsonObject GetEmpresas();
    // {"LectoresBiometricos": [{"nombre": name}, ...]}.
    http::TJsonObject GetLectoresBiometricos();
    // {"TipoAuntenticacion": "A", "B" or "C"}; "C" when the settings have none.
    http::TJsonObject GetTipoAuntenticacion();

private:
    void PreparaConsultas();
    std::unique_ptr<TbrlTransaccionPersistor> FTransaccion;
    std::unique_ptr<TbrlDAQuery> FibsqlEmpresas;
};

class TBrlInfoConfiguracion {
public:
    TBrlInfoConfiguracion() = default;
    // The configuration database of the connection (not owned), for GetEmpresas.
    explicit TBrlInfoConfiguracion(const TBrlDatosConexionBD* aDatosConexion) : FDatosConexionBD(aDatosConexion) {}

    http::TJsonObject GetConexiones();
    http::TJsonObject GetEmpresas();
    http::TJsonObject GetLectoresBiometricos();
    http::TJsonObject GetTipoAuntenticacion();

private:
    const TBrlDatosConexionBD* FDatosConexionBD = nullptr;
};

}  // namespace brl
