#pragma once
// The queries through which the mobile application reads an employee's payroll data
// from the company database, and the rules that turn their rows into JSON objects
// (the column names as keys, every value a string). It only reads.
#include <string>

#include "appsserver/notify/PersistorBaseBrl.h"
#include "common/DADatasetBrl.h"
#include "platform/http/Json.h"

namespace brl {

class TBrlPersistorInfoNomina {
public:
    static constexpr const char* MensajeUsuarioNoValido = "El usuario indicado no es válido.";
    static constexpr const char* MensajeDuplicidadInfo =
        "Se encontró duplicidad del usuario indicado.\r\nContacta al administrador de Brelanto en tu empresa.";

    // Own pooled connection and own transaction.
    explicit TBrlPersistorInfoNomina(const TBrlDatosConexionBD& aDatosConexion);
    // The caller's transaction, never rolled back or freed here.
    explicit TBrlPersistorInfoNomina(TbrlDATransaction& aTransaction);
    ~TBrlPersistorInfoNomina();
    TBrlPersistorInfoNomina(const TBrlPersistorInfoNomina&) = delete;
    TBrlPersistorInfoNomina& operator=(const TBrlPersistorInfoNomina&) = delete;

    // The active employee whose upper-cased RFC equals aUsuario: NUMERO, NOMBRE,
    // PUESTO, DEPARTAMENTO, RFC, CURP, NSS, FECHA_INGRESO, FECHA_REINGRESO,
    // FECHA_ASIMILADO, FECHA_ING_EMP, ES_JEFE and IMAGEN (the principal picture in
    // Base64, "" without one).
    http::TJsonObject GetInfoUsuario(const std::string& aUsuario);

    // One member per column of the current row, in column order: null "", DATE
    // "dd/mm/yyyy", TIMESTAMP "dd/mm/yyyy hh:nn:ss", booleans "True"/"False",
    // numbers in decimal (shortest form, "." as decimal separator), texts as stored.
    static http::TJsonObject CreaJsonRegistro(TbrlDADataset& aDataset);
    static std::string ValorJsonCampo(const db::Field& aCampo);

private:
    void PreparaConsultas();
    void IniciaTransaccion() { FTransaccion.Inicia(); }
    void CancelaTransaccion() { FTransaccion.Cancela(); }

    TbrlTransaccionPersistor FTransaccion;
    TbrlDAQuery FibsqlUsuario;
    TbrlDAQuery FIbsqlImagenEmp;
};

}  // namespace brl
