#pragma once
// The queries through which the mobile application reads an employee's payroll data
// from the company database, and the rules that turn their rows into JSON objects
// (the column names as keys, every value a string). It only reads.
#include <string>

#include "appsserver/notify/PersistorBaseBrl.h"
#include "common/DADatasetBrl.h"
#include "platform/http/Json.h"
#include "platform/os/DateTime.h"

namespace brl {

// One employee (by RFC) and one period; FormaPago is the payment form that
// GetNumPagosFormaPago counts ("C" cheque).
struct TInfoPagoNomina {
    TDateTime FechaIni;
    TDateTime FechaFin;
    std::string RFC;
    std::string FormaPago;
};

class TBrlPersistorInfoNomina {
public:
    static constexpr const char* MensajeUsuarioNoValido = "El usuario indicado no es válido.";
    static constexpr const char* MensajeDuplicidad = "Se encontró duplicidad del usuario indicado.";
    static constexpr const char* MensajeDuplicidadInfo =
        "Se encontró duplicidad del usuario indicado.\r\nContacta al administrador de Brelanto en tu empresa.";
    static constexpr const char* MensajeSinPagos = "No existen pagos en el periodo indicado.";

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

    // ---- payroll payments, loans, vacation balance and requests ----

    // EMPLEADO_ID of the employee whose upper-cased RFC equals aRFC (as given);
    // TbrlException 400 MensajeUsuarioNoValido without one, MensajeDuplicidad with more.
    int GetEmpleadoId(const std::string& aRFC);
    // {"Pagos": [...]}: the employee's payments of the period, newest first, but for
    // initial balances, each with "Percepciones" and "Retenciones".
    http::TJsonObject GetPagosNomina(const TInfoPagoNomina& aInfoPagoNomina);
    // {"PRESTAMOS": [...]}: the active loans, newest first, each with "PAGADO" and
    // its applied payments "PAGOS".
    http::TJsonObject GetPrestamos(const std::string& aRFC);
    // "DiasCorrespondientes", "DiasUsados", "DiasDisponibles" at the date, by the
    // company's rule (ADMIN_PER_VAC). Database errors pass unchanged.
    http::TJsonObject GetInfoDiasVacaciones(const std::string& aRFC, TDateTime aFecha);
    // {"Solicitudes": [...]}: the employee's vacation requests that begin within the
    // period; none: 400 "No existen solicitudes en el periodo indicado.".
    http::TJsonObject GetInfoSolicitudesEmpleado(const TInfoPagoNomina& aInfoPagoNomina);
    // {"Solicitudes": [...]}: the vacation requests of the employees whose boss aRFC is
    // (boss rule), beginning within the period, each with NOMBRE_COMPLETO; none at
    // all: 400 "No existen solicitudes.".
    http::TJsonObject GetSolicitudesSubordinados(const std::string& aRFC, TDateTime aFechaIni, TDateTime aFechaFin);
    // Payments of the period in the record's payment form.
    int GetNumPagosFormaPago(const TInfoPagoNomina& aInfoPagoNomina);
    // Every payment of the employee dated within the period, initial balances included
    // (what pelvaro exports).
    int GetNumPagosEmpleado(int aEmpleadoId, TDateTime aFechaIni, TDateTime aFechaFin);
    int GetNumCuentasBancarias();

    // As CreaJsonRegistro, with the column TIPO_NOM given as the payroll type's name.
    static http::TJsonObject CreaJsonPagoPrestamo(TbrlDADataset& aDataset);
    // "N" "Ordinaria", "S" "Con aumento", "V" "Vacaciones", "A" "Aguinaldos", "R" "PTU",
    // "L" "Liquidación", "E" "Extraordinaria", "I"/"i" "Saldo inicial", by the first
    // character; anything else unchanged.
    static std::string GetNombreTipoNomina(const std::string& aTipoNom);

private:
    void PreparaConsultas();
    void IniciaTransaccion() { FTransaccion.Inicia(); }
    void CancelaTransaccion() { FTransaccion.Cancela(); }

    TbrlTransaccionPersistor FTransaccion;
    void PreparaConsultasNomina();
    http::TJsonArray GetConceptosPago(const std::string& aNaturaleza, int aPagoId);
    http::TJsonArray GetPagosPrestamo(int aPrestamoId);
    // The rows of an open request query whose "FechaInicio" lies in the period, each
    // with DATOS as its last member.
    http::TJsonArray FiltraSolicitudes(TbrlDADataset& aQuery, TDateTime aFechaIni, TDateTime aFechaFin);

    TbrlDAQuery FibsqlPagosNomina;
    TbrlDAQuery FibsqlPagoNominaDet;
    TbrlDAQuery FibsqlPrestamos;
    TbrlDAQuery FspSaldoPrestamo;
    TbrlDAQuery FibsqlPrestamosDet;
    TbrlDAQuery FibsqlEmpleado;
    TbrlDAQuery FibsqlNumPagosNoFormaPago;
    TbrlDAQuery FibsqlNumPagosEmpleado;
    TbrlDAQuery FibsqlCuentasBancarias;
    TbrlDAQuery FibsqlGetAdministraPeriodosVac;
    TbrlDAQuery FibsqlSolicitudesVacacionesEmp;
    TbrlDAQuery FibsqlGetSolicitudesSubordinados;
    TbrlDAQuery FibsqlEsJefeEmpresa;
    TbrlDAQuery FibsqlUsuario;
    TbrlDAQuery FIbsqlImagenEmp;
};

}  // namespace brl
