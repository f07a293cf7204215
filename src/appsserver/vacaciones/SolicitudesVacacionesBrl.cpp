/*
 * Carries out the actions on an employee's vacation requests: registering one, deleting it, and
 * the decision of the boss or of human resources. The factory turns an action name into an object,
 * and the administrator runs its Validar and then its EjecutarAccion. Validar checks the rules and
 * takes the employee's turn, which is kept until after the commit so that two actions on the same
 * employee do not interleave between check and write. Notifications are prepared inside the
 * transaction and sent after it is committed, so a failed delivery does not undo the change. The
 * decision classes also rely on Validar to load the request that EjecutarAccion updates.
 */
#include "appsserver/vacaciones/SolicitudesVacacionesBrl.h"

#include <exception>
#include <stdexcept>

#include "appsserver/config/ConversionesBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "appsserver/lanzador/GeneradorPagosNoBrl.h"
#include "appsserver/vacaciones/InfoVacacionesEmpleadoBrl.h"
#include "common/ExceptionBrl.h"
#include "common/UtilBrl.h"
#include "payroll/AccesoDatosNoBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

const char* const kSinBD = "La transacción de la solicitud no tiene base de datos.";
const char* const kSinTransaccion = "No se ha asignado la transacción de la solicitud.";
// Mail account values copied from the request data into each notification. All seven must be
// present there, even when the notification ends up going to a device, since reading an absent one
// throws.
const char* const kCuentaCorreo[] = {"SERVIDOR", "PUERTO",   "PROVEEDOR", "REFRESH_TOKEN",
                                     "USUARIO",  "PASSWORD", "REMITENTE"};
const char* const kSolicitudNoExiste =
    "La solicitud ya no existe en el sistema debido a que fue cancelada por el usuario.";
const char* const kSolicitudAjena = "La solicitud no existe en el sistema o pertenece a otro empleado.";
// The employee's vacation requests.
const char* const kEsSolicitudVacaciones = "NOM_TABLA = 'EMPLEADOS' AND TIPO_SOLICITUD = '1'";

// A failed write of the request (called while it is handled): rolled back, then answered
// as the server's problem, the engine's error nested.
[[noreturn]] void LanzaErrorEscritura(TbrlDATransaction* aTransaction, const db::DatabaseError& e) {
    // A failure of the rollback itself is swallowed, so that the caller hears about the write that
    // failed and not about the cleanup.
    try {
        if (aTransaction && aTransaction->InTransaction()) aTransaction->Rollback();
    } catch (...) {
    }
    ValidaErrorCompatibilidad(NumeroErrorIBC(e));
    // The inner catch has ended by now, so the exception being handled is again the database
    // error, and that is the one that gets nested.
    std::throw_with_nested(TbrlException("Ocurrió un problema en el servidor.", 441, e.what()));
}

std::string LeeDatosTexto(TbrlDADataset& q, const char* aCampo) { return q.FieldByName(aCampo).AsString(); }

// "la solicitud de vacaciones [<id> ]de <name> del <first day> (<n> días)", for the log.
std::string DescribeSolicitud(const std::string& aId, const std::string& aNombre, const std::string& aFecha,
                              const std::string& aDias) {
    // The singular is chosen by comparing text: "1" gives "(1 día)" and "3" gives "(3 días)". An
    // empty id is left out together with its space.
    return "la solicitud de vacaciones " + (aId.empty() ? "" : aId + " ") + "de " + aNombre + " del " + aFecha +
           " (" + aDias + (aDias == "1" ? " día)" : " días)");
}

}  // namespace

TDateTime LeeFechaSolicitud(const std::string& aTexto) {
    // Any time of day in the text is kept, so callers that compare whole days cut it off with
    // DatePart.
    auto f = TDateTime::ParseDateTime(os::Trim(aTexto));
    if (!f) throw std::invalid_argument("'" + aTexto + "' no es una fecha válida");
    return *f;
}

// ---- request data ----

void TbrlDatosSolicitudVacaciones::AgregarValor(const std::string& aNombre, const std::string& aValor) {
    FParamsCaptura.SetParamValue(aNombre, aValor);
}

std::string TbrlDatosSolicitudVacaciones::GetValorCampo(const std::string& aCampo) const {
    // An absent field is an error and not an empty text, so an incomplete request stops at the
    // first value it lacks.
    if (!FParamsCaptura.ParamExists(aCampo)) throw std::runtime_error("El campo solicitado no existe");
    return FParamsCaptura.GetParamValue(aCampo);
}

// ---- factory and administrator ----

std::shared_ptr<IbrlAccionSolicitud> TbrlFactoryAccionesSolicitudesVacaciones::GetAccionSolicitud(
    const std::string& aTipoAccion) {
    // Names are matched exactly, including case. PendienteRH is the boss's approval, which passes
    // the request on to human resources, while Pendiente registers a new one.
    if (aTipoAccion == "Pendiente") return std::make_shared<TbrlAccionPendienteVacaciones>();
    if (aTipoAccion == "Eliminar") return std::make_shared<TbrlEliminarSolicitudVacaciones>();
    if (aTipoAccion == "PendienteRH") return std::make_shared<TbrlAccionPendienteRHVacaciones>();
    if (aTipoAccion == "Cancelar") return std::make_shared<TbrlAccionCancelarVacaciones>();
    if (aTipoAccion == "Aprobar") throw std::runtime_error("No implementado ");
    throw std::runtime_error("Error: El tipo de acción no es válido.");
}

void TbrlAdministradorSolicitudes::EjecutaAccion(IbrlAccionSolicitud& aAccionRealizar) {
    // The order matters: Validar takes the turn and, for decisions, loads the fields that
    // EjecutarAccion uses. If it throws, nothing is executed.
    aAccionRealizar.Validar();
    aAccionRealizar.EjecutarAccion();
}

// ---- base ----

TbrlAccionNotificador::TbrlAccionNotificador() {
    AsignaSQL(FibsqlDatosAdicionalesUsuario,
              {"SELECT DATOS FROM DATOS_ADICIONALES",
               "WHERE NOM_TABLA = 'EMPLEADOS' AND ELEM_ID = :ELEM_ID AND TIPO_REG = '1'"});
    // Finds the boss in order of preference: the employee's own, then the department's, then the
    // company-wide one from the registry. An employee with neither an own boss nor a department
    // gets no row. The registry is joined with its filter in the ON clause, so an absent
    // preference does not lose the first two cases. The id is compared as text, which avoids
    // converting a registry value that may not be a number.
    AsignaSQL(FibsqlGetInfoJefeInmediato,
              {"SELECT J.EMPLEADO_ID, J.EMAIL, J.NOMBRE_COMPLETO", "FROM EMPLEADOS E",
               "LEFT JOIN DEPTOS_NO D ON E.DEPTO_NO_ID = D.DEPTO_NO_ID",
               "LEFT JOIN REGISTRY R ON R.NOMBRE = 'JEFE_EMPRESA_ID'",
               "AND R.PADRE_ID = (SELECT ELEMENTO_ID FROM REGISTRY WHERE NOMBRE = 'PreferenciasEmpresa')",
               "JOIN EMPLEADOS J ON", "(E.JEFE_INMEDIATO_ID IS NOT NULL AND J.EMPLEADO_ID = E.JEFE_INMEDIATO_ID)",
               "OR (E.JEFE_INMEDIATO_ID IS NULL AND D.JEFE_ID IS NOT NULL AND J.EMPLEADO_ID = D.JEFE_ID)",
               "OR (E.JEFE_INMEDIATO_ID IS NULL AND D.DEPTO_NO_ID IS NOT NULL AND D.JEFE_ID IS NULL",
               "AND CAST(J.EMPLEADO_ID AS VARCHAR(11)) = TRIM(R.VALOR))", "WHERE E.EMPLEADO_ID = :EMPLEADO_ID"});
    // Looks for an applied payroll of the employee's FREPAG_ID that ends on or after the given
    // day. One ending on 15 March blocks a vacation starting that day or earlier, while 16 March
    // passes.
    AsignaSQL(
        FIbsqlExistenNominasAplicadasVacaciones,
        {"SELECT CASE WHEN EXISTS (", "SELECT 1 FROM NOMINAS A LEFT JOIN EMPLEADOS B ON A.FREPAG_ID = B.FREPAG_ID",
         "WHERE B.EMPLEADO_ID = :EMPLEADO_ID AND A.APLICADO = 'S' AND A.FECHA_FINAL >= :FECHA)",
         "THEN TRUE ELSE FALSE END AS EXISTEN FROM RDB$DATABASE"});
    AsignaSQL(FibsqlPreferencia,
              {"SELECT VALOR FROM REGISTRY",
               "WHERE PADRE_ID = (SELECT ELEMENTO_ID FROM REGISTRY WHERE NOMBRE = 'PreferenciasEmpresa')",
               "AND NOMBRE = :NOMBRE"});
}

void TbrlAccionNotificador::SetTransaction(TbrlDATransaction* aValue) {
    // Stored first because Vincula reads it. Derived classes call this method before binding their
    // own queries for the same reason.
    FTransaction = aValue;
    Vincula({&FibsqlDatosAdicionalesUsuario, &FibsqlGetInfoJefeInmediato, &FIbsqlExistenNominasAplicadasVacaciones,
             &FibsqlPreferencia});
}

void TbrlAccionNotificador::Vincula(std::initializer_list<TbrlDADataset*> aQueries) {
    VinculaQueries(FTransaction, aQueries, kSinBD);
}

void TbrlAccionNotificador::IniciaTransaccion() { ValidaTransaccion(FTransaction, kSinTransaccion); }

std::string TbrlAccionNotificador::Dato(const std::string& aNombre) const {
    if (!FDatosSolicitud) throw std::runtime_error("El campo solicitado no existe");
    return FDatosSolicitud->GetValorCampo(aNombre);
}

int TbrlAccionNotificador::DatoEntero(const std::string& aNombre) const { return StrToInt(Dato(aNombre)); }

TbrlDatosNotificacion& TbrlAccionNotificador::CrearDatosNotificacion() {
    // FNotificaciones owns the object on the heap, so the returned reference stays valid when the
    // vector grows. The notification manager and FDestinos hold its address, so it has to live
    // until sending is over.
    auto datos = std::make_unique<TbrlDatosNotificacion>();
    for (const char* n : kCuentaCorreo) datos->AgregarParametro(n, Dato(n));
    FNotificaciones.push_back(std::move(datos));
    return *FNotificaciones.back();
}

void TbrlAccionNotificador::AgregarNotificacion(TbrlDatosNotificacion& aDatos) {
    FAdministradorNotificaciones.AgregarDatosNotificacion(&aDatos);
}

void TbrlAccionNotificador::EnviarNotificacionesAgregadas() noexcept {
    // The change stands whatever becomes of its notifications; one not sent is told.
    try {
        std::string empresa;
        // The company name is only an extra for the log. If the data lacks it, the text goes
        // without it and the notifications are still sent.
        try {
            empresa = Dato("Empresa");
        } catch (...) {
        }
        FAdministradorNotificaciones.EnviarCadaNotificacion(
            [&](const TbrlDatosNotificacion& aDatos, const std::string& aCausa, bool aPuedeHaberseEntregado) {
                // AsignaDestino recorded the recipient under the address of the notification. With
                // a device it reads like: al dispositivo del empleado 7 el aviso, then the subject
                // in quotes and the description of the request.
                const auto destino = FDestinos.find(&aDatos);
                // A notice whose end went without a reply may have arrived: never told as unsent.
                const std::string aviso = (destino == FDestinos.end() ? std::string("el aviso") : destino->second) +
                                          " \"" + aDatos.GetValorParametro("ASUNTO") + "\" de " + FSolicitudAvisada +
                                          (empresa.empty() ? "" : " de la empresa " + empresa);
                TbrlLogOlvindra::RegistrarEnLogErrores(EntradaAvisoFallido(aviso, aCausa, aPuedeHaberseEntregado));
            });
    } catch (...) {
    }
}

void TbrlAccionNotificador::ConfirmaYNotifica() {
    // The turn is released after the commit, so the next action on this employee starts from the
    // confirmed data, and before sending, so it does not wait for the mail or push service. If the
    // commit throws, nothing is sent.
    FTransaction->Commit();
    FTurno.Libera();
    EnviarNotificacionesAgregadas();
}

// The turn belongs to a database and an employee together, so the transaction must already be
// assigned.
void TbrlAccionNotificador::TomaTurno(int aEmpleadoId) { FTurno.Toma(FTransaction->GetDefaultDatabase(), aEmpleadoId); }

// Chooses one channel per notification: push when the employee has a registered device, otherwise
// mail to the given address. It also records the recipient's description for the failure log.
void TbrlAccionNotificador::AsignaDestino(TbrlDatosNotificacion& aDatos, int aEmpleadoId, const std::string& aEmail) {
    auto& q = FibsqlDatosAdicionalesUsuario;
    q.Close();
    q.ParamByName("ELEM_ID").SetAsInteger(aEmpleadoId);
    q.Open();
    std::string dispositivo;
    if (!q.Eof()) {
        TbrlParametrosCaptura adicionales;
        adicionales.SetParamsText(LeeCampoAnsi(q.FieldByName("DATOS")));
        // A device id made of blanks counts as none and falls through to mail.
        dispositivo = os::Trim(adicionales.GetParamValue("DEVICE_ID"));
    }
    q.Close();
    if (!dispositivo.empty()) {
        aDatos.SetMedioNotificacion("Firebase");
        aDatos.AgregarParametro("DEVICE_ID", dispositivo);
        FDestinos[&aDatos] = "al dispositivo del empleado " + std::to_string(aEmpleadoId) + " el aviso";
    } else {
        aDatos.SetMedioNotificacion("Email");
        aDatos.AgregarParametro("DESTINATARIO", aEmail);
        FDestinos[&aDatos] = "a " + aEmail + " el aviso";
    }
}

// Returns false and leaves both output arguments untouched when no boss is found. The EMPLEADO_ID
// column read here is the boss's, not that of the employee asked about.
bool TbrlAccionNotificador::BuscaJefe(int aEmpleadoId, int& aJefeId, std::string& aEmail) {
    auto& q = FibsqlGetInfoJefeInmediato;
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
    q.Open();
    const bool existe = !q.Eof();
    if (existe) {
        aJefeId = q.FieldByName("EMPLEADO_ID").AsInteger();
        aEmail = os::Trim(LeeDatosTexto(q, "EMAIL"));
    }
    q.Close();
    return existe;
}

bool TbrlAccionNotificador::ExisteNominaAplicada(int aEmpleadoId, TDateTime aFecha) {
    auto& q = FIbsqlExistenNominasAplicadasVacaciones;
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
    q.ParamByName("FECHA").SetAsDate(aFecha.DatePart());
    q.Open();
    // Read without an end-of-rows test because the query selects from RDB$DATABASE, which holds
    // exactly one row.
    const bool existen = q.FieldByName("EXISTEN").AsBoolean();
    q.Close();
    return existen;
}

std::string TbrlAccionNotificador::Preferencia(const std::string& aNombre) {
    auto& q = FibsqlPreferencia;
    q.Close();
    q.ParamByName("NOMBRE").SetAsString(aNombre);
    q.Open();
    // A preference that is not in the registry reads as an empty text, the same as one stored
    // empty.
    std::string valor = q.Eof() ? "" : LeeDatosTexto(q, "VALOR");
    q.Close();
    return valor;
}

// ---- new request ----

TbrlAccionPendienteVacaciones::TbrlAccionPendienteVacaciones() {
    // Every status except C counts as active, so requests already approved by the boss block their
    // days just as pending ones do.
    AsignaSQL(FibsqlGetInfoSolicitudesActivasEmpleado,
              {"SELECT SOLICITUD_ID, DATOS FROM SOLICITUDES", std::string("WHERE ") + kEsSolicitudVacaciones,
               "AND ESTATUS <> 'C' AND ELEM_ID = :EMPLEADO_ID"});
    // New requests start with status P, the one that deletion and the boss's decision require.
    AsignaSQL(FIbsqlCrearSolicitudVacaciones,
              {"INSERT INTO SOLICITUDES (SOLICITUD_ID, NOM_TABLA, ELEM_ID, TIPO_SOLICITUD, FECHA, ESTATUS, DATOS)",
               "VALUES (-1, 'EMPLEADOS', :ELEM_ID, '1', :FECHA, 'P', :DATOS)"});
    AsignaSQL(FibsqInfoEmpleado, {"SELECT NOMBRE_COMPLETO FROM EMPLEADOS WHERE EMPLEADO_ID = :EMPLEADO_ID"});
    // Any day in common between a registered vacation and the request.
    AsignaSQL(FibsqlExistenDocVacacionesEmpleado,
              {"SELECT COUNT(*) AS NUM_VACACIONES FROM VACACIONES A", "WHERE A.EMPLEADO_ID = :EMPLEADO_ID",
               "AND A.FECHA_INICIAL <= :FECHA_FIN", "AND DATEADD(A.DIAS - 1 DAY TO A.FECHA_INICIAL) >= :FECHA_INI"});
}

void TbrlAccionPendienteVacaciones::SetTransaction(TbrlDATransaction* aValue) {
    TbrlAccionNotificador::SetTransaction(aValue);
    Vincula({&FibsqlGetInfoSolicitudesActivasEmpleado, &FIbsqlCrearSolicitudVacaciones, &FibsqInfoEmpleado,
             &FibsqlExistenDocVacacionesEmpleado});
}

bool TbrlAccionPendienteVacaciones::AdministraPeriodosVacacionales() { return Preferencia("ADMIN_PER_VAC") == "S"; }

// Runs the external payroll program with the connection data of the request and waits for it to
// end, so its result is known before the balance is checked. It covers the calendar year of the
// first vacation day. Failing to start and a non-zero exit code are both reported as errors.
void TbrlAccionPendienteVacaciones::GeneraPeriodosVacacionales(TDateTime aFecha) {
    TConexionPelvaro c{Dato("Conexion"), Dato("EmpresaId"), Dato("UsuarioConexion"), Dato("PasswordConexion"),
                       Dato("NombreConexion")};
    TResultadoPelvaro r = EjecutaProcesoEspera(ProgramaPelvaro(), ParametrosPeriodosVacacionales(c, aFecha.Year()));
    if (!r.Iniciado || r.Codigo != 0)
        throw std::runtime_error(
            "Hubo un problema al generar los periodos vacacionales en el sistema de nómina.\r\nCódigo de error: " +
            std::to_string(r.Codigo));
}

void TbrlAccionPendienteVacaciones::Validar() {
    IniciaTransaccion();
    const TDateTime fecha = LeeFechaSolicitud(Dato("Fecha")).DatePart();
    const int dias = DatoEntero("DiasSolicitados");
    const int empleado = DatoEntero("EmpleadoId");
    // The job serialises its own runs; the checks and the insert wait for the employee's turn.
    if (AdministraPeriodosVacacionales()) GeneraPeriodosVacacionales(fecha);
    TomaTurno(empleado);

    // Uses the same transaction as the other checks and the later insert. The employee and the
    // transaction are set before the balance is asked for, because the query takes both from
    // there.
    auto info = TbrlFactoryInfoDiasVacaciones().GetInfoDiasVacaciones(Preferencia("ADMIN_PER_VAC"));
    info->SetEmpleadoID(empleado);
    info->SetTransaction(FTransaction);
    // The balance may have decimals: asking for 5 days with 4.5 available is rejected, and with
    // exactly 5 it passes.
    if (dias > info->GetDiasVacacionesDisponibles(fecha))
        throw std::runtime_error("Los días solicitados exceden los días disponibles.");

    if (ExisteNominaAplicada(empleado, fecha))
        throw std::runtime_error("La fecha indicada para las vacaciones corresponde a una nómina ya cerrada.");

    // The first day counts as a vacation day: 3 days from the 10th end on the 12th, not the 13th.
    const TDateTime ultimo = fecha.AddDays(dias - 1);
    auto& v = FibsqlExistenDocVacacionesEmpleado;
    v.Close();
    v.ParamByName("EMPLEADO_ID").SetAsInteger(empleado);
    v.ParamByName("FECHA_INI").SetAsDate(fecha);
    v.ParamByName("FECHA_FIN").SetAsDate(ultimo);
    v.Open();
    // COUNT returns one row even for no matches, so the field can be read directly.
    const int registradas = v.FieldByName("NUM_VACACIONES").AsInteger();
    v.Close();
    if (registradas > 0)
        throw std::runtime_error(
            "El periodo de vacaciones solicitado se encuentra en un periodo de vacaciones ya registrado en la "
            "empresa.");

    // Any day in common with an active earlier request.
    auto& s = FibsqlGetInfoSolicitudesActivasEmpleado;
    s.Close();
    s.ParamByName("EMPLEADO_ID").SetAsInteger(empleado);
    s.Open();
    bool traslape = false;
    // Stops at the first overlap found; the remaining requests would not change the answer.
    for (s.First(); !s.Eof() && !traslape; s.Next()) {
        TbrlParametrosCaptura previa;
        previa.SetParamsText(LeeDatosTexto(s, "DATOS"));
        // These keys are the ones EjecutarAccion writes when it registers a request, so both
        // places have to change together.
        const TDateTime e1 = LeeFechaSolicitud(previa.GetParamValue("FechaInicio")).DatePart();
        const TDateTime e2 = e1.AddDays(StrToInt(previa.GetParamValue("DiasSolicitados")) - 1);
        // Two ranges share a day when each starts no later than the other ends. For a request from
        // the 10th to the 12th, an earlier one from the 12th to the 14th overlaps, and one from
        // the 13th does not.
        traslape = e1 <= ultimo && fecha <= e2;
    }
    s.Close();
    if (traslape)
        throw std::runtime_error(
            "La fecha de inicio o fin de las vacaciones solicitadas se encuentra en el periodo de una solicitud "
            "previamente realizada.");
}

void TbrlAccionPendienteVacaciones::EjecutarAccion() {
    IniciaTransaccion();
    const int empleado = DatoEntero("EmpleadoId");
    TbrlParametrosCaptura datos;
    datos.SetParamValue("DiasSolicitados", Dato("DiasSolicitados"));
    // The incoming data calls the first day Fecha, but it is stored as FechaInicio, the name that
    // the overlap check and the decisions read back.
    datos.SetParamValue("FechaInicio", Dato("Fecha"));
    datos.SetParamValue("Descripcion", Dato("Descripcion"));
    try {
        auto& q = FIbsqlCrearSolicitudVacaciones;
        q.Close();
        q.ParamByName("ELEM_ID").SetAsInteger(empleado);
        // This column holds the moment of registration; the vacation's first day travels inside
        // DATOS.
        q.ParamByName("FECHA").SetAsDateTime(TDateTime::Now());
        q.ParamByName("DATOS").SetAsString(datos.GetParamsText());
        q.ExecQuery();
    } catch (const db::DatabaseError& e) {
        LanzaErrorEscritura(FTransaction, e);
    }

    int jefe = 0;
    std::string email;
    // An employee without a boss still gets the request registered, just with nobody notified. The
    // notification is built before the commit, so an absent field here stops the request from
    // being confirmed.
    if (BuscaJefe(empleado, jefe, email)) {
        auto& q = FibsqInfoEmpleado;
        q.Close();
        q.ParamByName("EMPLEADO_ID").SetAsInteger(empleado);
        q.Open();
        const std::string nombre = q.Eof() ? "" : LeeDatosTexto(q, "NOMBRE_COMPLETO");
        q.Close();
        // The id is passed empty because the insert does not hand back the one assigned.
        FSolicitudAvisada = DescribeSolicitud("", nombre, Dato("Fecha"), Dato("DiasSolicitados"));
        TbrlDatosNotificacion& n = CrearDatosNotificacion();
        AsignaDestino(n, jefe, email);
        n.AgregarParametro("CUERPO_MENSAJE",
                           "El empleado " + nombre + " ha solicitado vacaciones: " + Dato("Descripcion"));
        n.AgregarParametro("ASUNTO", Dato("ASUNTO"));
        AgregarNotificacion(n);
    }
    ConfirmaYNotifica();
}

// ---- deletion ----

TbrlEliminarSolicitudVacaciones::TbrlEliminarSolicitudVacaciones() {
    // Filtering by employee as well as by id makes another person's request look like one that
    // does not exist, and the error text covers both cases.
    AsignaSQL(FibsqlInfoSolicitudVacEmp,
              {"SELECT ESTATUS FROM SOLICITUDES", "WHERE SOLICITUD_ID = :SOLICITUD_ID AND ELEM_ID = :ELEM_ID",
               std::string("AND ") + kEsSolicitudVacaciones});
    AsignaSQL(FibsqlEliminaSolicitudVac,
              {"DELETE FROM SOLICITUDES", "WHERE SOLICITUD_ID = :SOLICITUD_ID AND ELEM_ID = :ELEM_ID",
               std::string("AND ") + kEsSolicitudVacaciones});
}

void TbrlEliminarSolicitudVacaciones::SetTransaction(TbrlDATransaction* aValue) {
    TbrlAccionNotificador::SetTransaction(aValue);
    Vincula({&FibsqlInfoSolicitudVacEmp, &FibsqlEliminaSolicitudVac});
}

void TbrlEliminarSolicitudVacaciones::Validar() {
    IniciaTransaccion();
    // Taken before reading the status, so another action that takes the same employee's turn
    // cannot change it between this check and the deletion.
    TomaTurno(DatoEntero("EmpleadoId"));
    auto& q = FibsqlInfoSolicitudVacEmp;
    q.Close();
    q.ParamByName("SOLICITUD_ID").SetAsInteger(DatoEntero("SolicitudId"));
    q.ParamByName("ELEM_ID").SetAsInteger(DatoEntero("EmpleadoId"));
    q.Open();
    const bool existe = !q.Eof();
    // Any status other than P means somebody has already acted on the request. The column is read
    // only when there is a row.
    const bool procesada = existe && LeeDatosTexto(q, "ESTATUS") != "P";
    q.Close();
    if (!existe) throw TbrlException(kSolicitudAjena, 400, "TbrlEliminarSolicitudVacaciones", "Validar", "");
    if (procesada)
        throw TbrlException("La solicitud no puede ser eliminada debido a que ya ha sido procesada.", 400,
                            "TbrlEliminarSolicitudVacaciones", "Validar", "");
}

void TbrlEliminarSolicitudVacaciones::EjecutarAccion() {
    IniciaTransaccion();
    try {
        auto& q = FibsqlEliminaSolicitudVac;
        q.Close();
        q.ParamByName("SOLICITUD_ID").SetAsInteger(DatoEntero("SolicitudId"));
        q.ParamByName("ELEM_ID").SetAsInteger(DatoEntero("EmpleadoId"));
        q.ExecQuery();
        // Removed behind the apps server's back since Validar read it.
        if (q.RowsAffected() == 0) {
            // Ends the transaction before answering, since nothing was deleted. The exception is
            // not a database error raised by the write, so it carries its own message and code
            // 400.
            FTransaction->Rollback();
            throw TbrlException(kSolicitudAjena, 400, "TbrlEliminarSolicitudVacaciones", "EjecutarAccion", "");
        }
        // Deletion notifies nobody, so it commits and releases the turn itself, in the same order
        // as ConfirmaYNotifica.
        FTransaction->Commit();
        FTurno.Libera();
    } catch (const db::DatabaseError& e) {
        LanzaErrorEscritura(FTransaction, e);
    }
}

// ---- decisions ----

TbrlAccionAceptarRechazarJefeVacaciones::TbrlAccionAceptarRechazarJefeVacaciones() {
    AsignaSQL(FibsqlInfoSolicitudVacEmp,
              {"SELECT SOLICITUD_ID, ELEM_ID, ESTATUS, DATOS FROM SOLICITUDES", "WHERE SOLICITUD_ID = :SOLICITUD_ID",
               std::string("AND ") + kEsSolicitudVacaciones});
    AsignaSQL(FibsqlActualizaSolicitud, {"UPDATE SOLICITUDES SET ESTATUS = :ESTATUS, DATOS = :DATOS, FECHA = :FECHA",
                                         "WHERE SOLICITUD_ID = :SOLICITUD_ID"});
    AsignaSQL(FibsqlDatosEmpleado,
              {"SELECT ES_JEFE, EMAIL, NOMBRE_COMPLETO, NUMERO FROM EMPLEADOS WHERE EMPLEADO_ID = :EMPLEADO_ID"});
}

void TbrlAccionAceptarRechazarJefeVacaciones::SetTransaction(TbrlDATransaction* aValue) {
    TbrlAccionNotificador::SetTransaction(aValue);
    Vincula({&FibsqlInfoSolicitudVacEmp, &FibsqlActualizaSolicitud, &FibsqlDatosEmpleado});
}

void TbrlAccionAceptarRechazarJefeVacaciones::Validar() {
    IniciaTransaccion();
    const int actor = DatoEntero("EmpleadoId");
    const bool rh = EsAccionRH();
    auto& emp = FibsqlDatosEmpleado;
    emp.Close();
    emp.ParamByName("EMPLEADO_ID").SetAsInteger(actor);
    emp.Open();
    // An actor with no employee row is treated as not a boss and with a blank number, so both
    // branches below reject the action.
    const bool esJefe = !emp.Eof() && emp.FieldByName("ES_JEFE").AsBoolean();
    const std::string numero = emp.Eof() ? "" : LeeDatosTexto(emp, "NUMERO");
    emp.Close();
    if (rh) {
        std::vector<std::string> numerosRH;
        Separa(Preferencia("EMPLEADOS_RH"), ",", numerosRH);
        bool esRH = false;
        // The preference is a comma-separated list of employee numbers, trimmed one by one: "101,
        // 205" admits number 205. A blank number is never accepted, so an empty entry in the list
        // does not let in an employee without one.
        for (const auto& n : numerosRH) esRH = esRH || (!numero.empty() && os::Trim(n) == numero);
        if (!esRH)
            throw TbrlException("La acción solo puede ser realizada por un empleado de recursos humanos.", 400,
                                "TbrlAccionAceptarRechazarJefeVacaciones", "Validar", "");
    } else if (!esJefe) {
        throw TbrlException("La acción solo puede ser realizada por un empleado indicado como jefe.", 400,
                            "TbrlAccionAceptarRechazarJefeVacaciones", "Validar", "");
    }

    // Whose request it is, then the employee's turn, then the request as it stands now
    // (a deletion or another decision may have come first).
    std::string estatus;
    if (!LeeSolicitud(estatus)) throw std::runtime_error(kSolicitudNoExiste);
    TomaTurno(FEmpleadoSolicitud);
    if (!LeeSolicitud(estatus)) throw std::runtime_error(kSolicitudNoExiste);

    if (!rh) {
        int jefe = 0;
        std::string email;
        // Uses the same lookup that chooses who is told about a new request, so the person
        // notified is the one allowed to decide. Being a boss of some other employee is not
        // enough.
        if (!BuscaJefe(FEmpleadoSolicitud, jefe, email) || jefe != actor)
            throw TbrlException("La acción solo puede ser realizada por el jefe del empleado que hizo la solicitud.",
                                400, "TbrlAccionAceptarRechazarJefeVacaciones", "Validar", "");
        if (estatus != "P")
            throw TbrlException(GetMensajeYaProcesada(), 400, "TbrlAccionAceptarRechazarJefeVacaciones", "Validar", "");
    }
    // Checks the first day as stored in the request, not one sent with the decision. A payroll may
    // have been applied since the request was registered.
    if (ExisteNominaAplicada(FEmpleadoSolicitud, LeeFechaSolicitud(FDatosRenglon.GetParamValue("FechaInicio"))))
        throw std::runtime_error("La fecha indicada para las vacaciones corresponde a una nómina ya cerrada.");
}

// Loads the request into the object's fields and returns its status. When the row no longer exists
// it returns false and changes neither the fields nor the status.
bool TbrlAccionAceptarRechazarJefeVacaciones::LeeSolicitud(std::string& aEstatus) {
    auto& q = FibsqlInfoSolicitudVacEmp;
    q.Close();
    q.ParamByName("SOLICITUD_ID").SetAsInteger(DatoEntero("SolicitudId"));
    q.Open();
    const bool existe = !q.Eof();
    if (existe) {
        FSolicitudId = q.FieldByName("SOLICITUD_ID").AsInteger();
        FEmpleadoSolicitud = q.FieldByName("ELEM_ID").AsInteger();
        aEstatus = LeeDatosTexto(q, "ESTATUS");
        // Validar calls this twice, so the values of the first reading are cleared before loading
        // the second.
        FDatosRenglon.Clear();
        FDatosRenglon.SetParamsText(LeeDatosTexto(q, "DATOS"));
    }
    q.Close();
    return existe;
}

// Reuses the query that also reads the actor and the mail address, so callers must have copied
// what they need from it before calling.
std::string TbrlAccionAceptarRechazarJefeVacaciones::NombreEmpleadoSolicitud() {
    auto& q = FibsqlDatosEmpleado;
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(FEmpleadoSolicitud);
    q.Open();
    std::string nombre = q.Eof() ? "" : LeeDatosTexto(q, "NOMBRE_COMPLETO");
    q.Close();
    return nombre;
}

void TbrlAccionAceptarRechazarJefeVacaciones::EjecutarAccion() {
    IniciaTransaccion();
    // The decision's text replaces the employee's description, while the first day and the number
    // of days remain as loaded by Validar.
    FDatosRenglon.SetParamValue("Descripcion", Dato("Descripcion"));
    auto& u = FibsqlActualizaSolicitud;
    u.Close();
    u.ParamByName("ESTATUS").SetAsString(GetNuevoEstatus());
    u.ParamByName("DATOS").SetAsString(FDatosRenglon.GetParamsText());
    // The registration moment is overwritten with the time of the decision.
    u.ParamByName("FECHA").SetAsDateTime(TDateTime::Now());
    u.ParamByName("SOLICITUD_ID").SetAsInteger(FSolicitudId);
    u.ExecQuery();
    // Removed behind the apps server's back since Validar read it.
    if (u.RowsAffected() == 0) throw std::runtime_error(kSolicitudNoExiste);

    auto& emp = FibsqlDatosEmpleado;
    emp.Close();
    emp.ParamByName("EMPLEADO_ID").SetAsInteger(FEmpleadoSolicitud);
    emp.Open();
    // Copied and closed here because NombreEmpleadoSolicitud reopens the same query just below.
    const std::string email = emp.Eof() ? "" : os::Trim(LeeDatosTexto(emp, "EMAIL"));
    emp.Close();
    FSolicitudAvisada = DescribeSolicitud(std::to_string(FSolicitudId), NombreEmpleadoSolicitud(),
                                          FDatosRenglon.GetParamValue("FechaInicio"),
                                          FDatosRenglon.GetParamValue("DiasSolicitados"));
    TbrlDatosNotificacion& n = CrearDatosNotificacion();
    AsignaDestino(n, FEmpleadoSolicitud, email);
    n.AgregarParametro("CUERPO_MENSAJE", GetMensajeNotificacion());
    n.AgregarParametro("ASUNTO", Dato("ASUNTO"));
    AgregarNotificacion(n);
    // A decision by human resources has something more to do, defined by each action. It runs
    // before the commit, so an exception there keeps the status change from being confirmed.
    if (EsAccionRH()) NotificaAdicional();
    ConfirmaYNotifica();
}

std::string TbrlAccionPendienteRHVacaciones::GetMensajeNotificacion() {
    return "Tu solicitud de vacaciones ha sido aprobada por tu jefe inmediato y está en revisión con el "
           "departamento de RH.";
}

std::string TbrlAccionPendienteRHVacaciones::GetMensajeYaProcesada() {
    return "La acción no puede ser aprobada debido a que ya ha sido procesada.";
}

void TbrlAccionPendienteRHVacaciones::NotificaAdicional() {
    // Reached when human resources runs this action, which belongs to the boss. The update has
    // been executed but not committed at this point, and throwing prevents the commit and the
    // notifications.
    throw std::runtime_error("Solo el jefe del empleado puede enviar la solicitud a revisión de RH.");
}

std::string TbrlAccionCancelarVacaciones::GetMensajeNotificacion() {
    // The employee gets the same text whether the boss or human resources rejected the request;
    // the reason is in the stored description.
    return "Tu solicitud de vacaciones ha sido rechazada.";
}

std::string TbrlAccionCancelarVacaciones::GetMensajeYaProcesada() {
    return "La acción no puede ser cancelada debido a que ya ha sido procesada.";
}

// Besides the employee, the boss is told when human resources rejects a request. This adds a
// second notification to the same batch, sent after the commit.
void TbrlAccionCancelarVacaciones::NotificaAdicional() {
    int jefe = 0;
    std::string email;
    // Having no boss is not an error here: the rejection goes on and only the employee is
    // notified.
    if (!BuscaJefe(FEmpleadoSolicitud, jefe, email)) return;
    TbrlDatosNotificacion& n = CrearDatosNotificacion();
    AsignaDestino(n, jefe, email);
    n.AgregarParametro("CUERPO_MENSAJE",
                       "La solicitud del empleado " + NombreEmpleadoSolicitud() + " ha sido procesada por RH");
    // A fixed subject, because the ASUNTO in the request data is already used for the employee's
    // own notification.
    n.AgregarParametro("ASUNTO", "RH ha procesado la solicitud de vacaciones de un empleado a tu cargo.");
    AgregarNotificacion(n);
}

}  // namespace brl
