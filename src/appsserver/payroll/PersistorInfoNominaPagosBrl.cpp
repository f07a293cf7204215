// Payroll payments, loans, vacation balance and vacation requests of the payroll
// information persistor.
#include <stdexcept>

#include "appsserver/payroll/PersistorInfoNominaBrl.h"
#include "appsserver/vacaciones/InfoVacacionesEmpleadoBrl.h"
#include "appsserver/vacaciones/SolicitudesVacacionesBrl.h"
#include "common/ExceptionBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "common/UtilBrl.h"
#include "payroll/AccesoDatosNoBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// The class name given with the errors raised here. The constant of the same name in the other
// source file is local to that file.
const char* const kClase = "TBrlPersistorInfoNomina";

// The queries of the employee's vacation requests and of a boss's subordinates'
// (boss rule: the immediate boss; without one, the department's; when the department
// has none, the company's).
const char* const kSolicitudVacaciones = "NOM_TABLA = 'EMPLEADOS' AND TIPO_SOLICITUD = '1'";

}  // namespace

// PreparaConsultas calls this at its end, so it runs once from either constructor. A new query
// needs its text here and its address in the loop at the end; without the second it has no
// database or transaction.
void TBrlPersistorInfoNomina::PreparaConsultasNomina() {
    // The condition on TIPO_NOM also drops a payment without a NOMINAS row, in spite of the LEFT
    // JOIN: its TIPO_NOM is null, and null NOT IN (...) is not true. BETWEEN takes in both end
    // dates.
    AsignaSQL(FibsqlPagosNomina,
              {"SELECT A.PAGO_NOMINA_ID, A.FECHA, A.TOTAL_PERCEP, A.TOTAL_RETEN, C.TIPO_PAGO,",
               "A.TOTAL_PERCEP - A.TOTAL_RETEN AS TOTAL_PAGO, A.CFDI_CERTIFICADO, A.FORMA_PAGO, C.TIPO_NOM",
               "FROM PAGOS_NOMINA A", "LEFT JOIN EMPLEADOS B ON A.EMPLEADO_ID = B.EMPLEADO_ID",
               "LEFT JOIN NOMINAS C ON A.NOMINA_ID = C.NOMINA_ID",
               "LEFT JOIN FRECUENCIAS_PAGO D ON C.FREPAG_ID = D.FREPAG_ID",
               "WHERE UPPER(B.RFC) = :RFC AND A.FECHA BETWEEN :FECHA_INI AND :FECHA_FIN",
               "AND C.TIPO_NOM NOT IN ('I', 'i')", "ORDER BY A.FECHA DESC"});
    // NATURALEZA splits a payment's lines in two: GetPagosNomina asks for "P" and then "R". A line
    // without its concept row has a null NATURALEZA and appears in neither list.
    AsignaSQL(FibsqlPagoNominaDet,
              {"SELECT B.NOMBRE, A.IMPORTE, A.UNIDADES, B.TIPO_CALC, B.ID_INTERNO", "FROM PAGOS_NOMINA_DET A",
               "LEFT JOIN CONCEPTOS_NO B ON A.CONCEPTO_NO_ID = B.CONCEPTO_NO_ID",
               "WHERE PAGO_NOMINA_ID = :PAGO_NOMINA_ID AND B.NATURALEZA = :NATURALEZA"});
    AsignaSQL(FibsqlPrestamos, {"SELECT * FROM PRESTAMOS_EMP", "WHERE EMPLEADO_ID = :EMPLEADO_ID AND ESTATUS = 'A'",
                                "ORDER BY FECHA DESC"});
    // SALDO_PRESTAMO is a selectable stored procedure, read like a table with the loan's id as its
    // argument.
    AsignaSQL(FspSaldoPrestamo, {"SELECT * FROM SALDO_PRESTAMO (:V_PRESTAMO_EMP_ID)"});
    // The parameter is called PAGO_EMP_ID but is compared with PRESTAMO_EMP_ID: it takes the
    // loan's id. Lines not yet applied (APLICADO other than 'S') are left out.
    AsignaSQL(FibsqlPrestamosDet, {"SELECT B.PAGO_NOMINA_ID, B.FECHA, B.TIPO_NOM, A.IMPORTE", "FROM PAGOS_NOMINA_DET A",
                                   "JOIN PAGOS_NOMINA B ON A.PAGO_NOMINA_ID = B.PAGO_NOMINA_ID",
                                   "WHERE PRESTAMO_EMP_ID = :PAGO_EMP_ID AND A.APLICADO = 'S'", "ORDER BY FECHA DESC"});
    AsignaSQL(FibsqlEmpleado, {"SELECT * FROM EMPLEADOS WHERE UPPER(RFC) = :RFC"});
    // The conditions are those of the payments listing plus the payment form, so this counts a
    // subset of what GetPagosNomina returns for the same RFC and dates. Keep the two in step.
    AsignaSQL(FibsqlNumPagosNoFormaPago, {"SELECT COUNT(*) AS TOTAL_PAGOS FROM PAGOS_NOMINA A",
                                          "LEFT JOIN EMPLEADOS B ON A.EMPLEADO_ID = B.EMPLEADO_ID",
                                          "LEFT JOIN NOMINAS C ON A.NOMINA_ID = C.NOMINA_ID",
                                          "WHERE UPPER(B.RFC) = :RFC AND A.FECHA BETWEEN :FECHA_INI AND :FECHA_FIN",
                                          "AND C.TIPO_NOM NOT IN ('I', 'i') AND A.FORMA_PAGO = :FORMA_PAGO"});
    AsignaSQL(FibsqlNumPagosEmpleado, {"SELECT COUNT(*) AS TOTAL_PAGOS FROM PAGOS_NOMINA",
                                       "WHERE EMPLEADO_ID = :EMPLEADO_ID AND FECHA BETWEEN :FECHA_INI AND :FECHA_FIN"});
    AsignaSQL(FibsqlCuentasBancarias, {"SELECT * FROM CUENTAS_BANCARIAS"});
    // The inner SELECT has to find a single 'PreferenciasEmpresa' element: Firebird fails a
    // statement whose scalar subquery returns more than one row. With none, PADRE_ID is compared
    // with null and the result is empty.
    AsignaSQL(FibsqlGetAdministraPeriodosVac,
              {"SELECT * FROM REGISTRY",
               "WHERE PADRE_ID = (SELECT ELEMENTO_ID FROM REGISTRY WHERE NOMBRE = 'PreferenciasEmpresa')",
               "AND NOMBRE = 'ADMIN_PER_VAC'"});
    AsignaSQL(
        FibsqlSolicitudesVacacionesEmp,
        {"SELECT * FROM SOLICITUDES", std::string("WHERE ") + kSolicitudVacaciones, "AND ELEM_ID = :EMPLEADO_ID"});
    // The request conditions are written out again because the columns need the alias A in this
    // join. The three branches exclude one another on the employee's side: an immediate boss hides
    // the department's, and the department's hides the company's. An employee with neither an
    // immediate boss nor a department matches no branch, which is what the test on C.DEPTO_NO_ID
    // ensures. JEFE_ID occurs twice in the text and is set once, by name.
    AsignaSQL(FibsqlGetSolicitudesSubordinados,
              {"SELECT A.*, B.NOMBRE_COMPLETO FROM SOLICITUDES A", "JOIN EMPLEADOS B ON A.ELEM_ID = B.EMPLEADO_ID",
               "LEFT JOIN DEPTOS_NO C ON B.DEPTO_NO_ID = C.DEPTO_NO_ID",
               "WHERE A.NOM_TABLA = 'EMPLEADOS' AND A.TIPO_SOLICITUD = '1'", "AND (B.JEFE_INMEDIATO_ID = :JEFE_ID",
               "OR (B.JEFE_INMEDIATO_ID IS NULL AND C.JEFE_ID = :JEFE_ID)",
               "OR (:ES_JEFE_EMPRESA AND B.JEFE_INMEDIATO_ID IS NULL AND C.DEPTO_NO_ID IS NOT NULL",
               "AND C.JEFE_ID IS NULL))"});
    // The stored value is text; GetSolicitudesSubordinados compares it with the employee's id.
    AsignaSQL(FibsqlEsJefeEmpresa,
              {"SELECT VALOR FROM REGISTRY",
               "WHERE PADRE_ID = (SELECT ELEMENTO_ID FROM REGISTRY WHERE NOMBRE = 'PreferenciasEmpresa')",
               "AND NOMBRE = 'JEFE_EMPRESA_ID'"});
    for (TbrlDAQuery* q :
         {&FibsqlPagosNomina, &FibsqlPagoNominaDet, &FibsqlPrestamos, &FspSaldoPrestamo, &FibsqlPrestamosDet,
          &FibsqlEmpleado, &FibsqlNumPagosNoFormaPago, &FibsqlNumPagosEmpleado, &FibsqlCuentasBancarias,
          &FibsqlGetAdministraPeriodosVac, &FibsqlSolicitudesVacacionesEmp, &FibsqlGetSolicitudesSubordinados,
          &FibsqlEsJefeEmpresa}) {
        // All the queries share the persistor's transaction, so a method must start it before it
        // opens one of them.
        q->SetDatabase(FTransaccion.Database());
        q->SetTransaction(&FTransaccion.Transaction());
    }
}

// The first character decides, so "N" and "NX" both give "Ordinaria". Apart from the initial
// balance, the letters are matched in upper case: "n" comes back as "n".
std::string TBrlPersistorInfoNomina::GetNombreTipoNomina(const std::string& aTipoNom) {
    if (aTipoNom.empty()) return aTipoNom;
    switch (aTipoNom[0]) {
        case 'N':
            return "Ordinaria";
        case 'S':
            return "Con aumento";
        case 'V':
            return "Vacaciones";
        case 'A':
            return "Aguinaldos";
        case 'R':
            return "PTU";
        case 'L':
            return "Liquidación";
        case 'E':
            return "Extraordinaria";
        // Both cases of the letter mean an initial balance, as in the NOT IN ('I', 'i') of the
        // payment queries.
        case 'I':
        case 'i':
            return "Saldo inicial";
        default:
            return aTipoNom;
    }
}

http::TJsonObject TBrlPersistorInfoNomina::CreaJsonPagoPrestamo(TbrlDADataset& aDataset) {
    http::TJsonObject o;
    for (std::size_t i = 0; i < aDataset.FieldCount(); ++i) {
        const db::Field& f = aDataset.Fields(i);
        std::string valor = ValorJsonCampo(f);
        // The raw value is converted first, so a null TIPO_NOM arrives here as "" and stays "".
        // The column name is matched exactly, in upper case.
        o.AddPair(f.FieldName(), f.FieldName() == "TIPO_NOM" ? GetNombreTipoNomina(valor) : valor);
    }
    return o;
}

// Runs in a transaction block of its own, so the methods that need the id call it before they
// enter theirs. Its two exceptions tell an unknown RFC from an ambiguous one.
int TBrlPersistorInfoNomina::GetEmpleadoId(const std::string& aRFC) {
    return EjecutaEnTransaccion(FTransaccion, false, kClase, "GetEmpleadoId", [&] {
        TbrlDAQuery& q = FibsqlEmpleado;
        q.Close();
        q.ParamByName("RFC").SetAsString(aRFC);
        q.Open();
        if (q.Eof()) throw TbrlException(MensajeUsuarioNoValido, 400, kClase, "GetEmpleadoId", "");
        // With two employees of the same RFC there is no telling whose data to give, so the
        // request is refused and not answered with the first row.
        if (q.RecordCount() > 1) throw TbrlException(MensajeDuplicidad, 400, kClase, "GetEmpleadoId", "");
        q.First();
        int id = q.FieldByName("EMPLEADO_ID").AsInteger();
        q.Close();
        return id;
    });
}

// Runs inside the transaction and the row loop of GetPagosNomina. It uses a query object of its
// own, so the outer query keeps its place, and closes it before returning because the next call
// uses it again with the other nature.
http::TJsonArray TBrlPersistorInfoNomina::GetConceptosPago(const std::string& aNaturaleza, int aPagoId) {
    TbrlDAQuery& q = FibsqlPagoNominaDet;
    q.Close();
    q.ParamByName("PAGO_NOMINA_ID").SetAsInteger(aPagoId);
    q.ParamByName("NATURALEZA").SetAsString(aNaturaleza);
    q.Open();
    http::TJsonArray lineas;
    for (q.First(); !q.Eof(); q.Next()) lineas.Add(CreaJsonRegistro(q));
    q.Close();
    return lineas;
}

http::TJsonObject TBrlPersistorInfoNomina::GetPagosNomina(const TInfoPagoNomina& aInfoPagoNomina) {
    // The id is not needed here. The call is made for its exceptions: an unknown or duplicated RFC
    // is reported as such and not as a period without payments.
    GetEmpleadoId(aInfoPagoNomina.RFC);
    return EjecutaEnTransaccion(FTransaccion, false, kClase, "GetPagosNomina", [&] {
        TbrlDAQuery& q = FibsqlPagosNomina;
        q.Close();
        q.ParamByName("RFC").SetAsString(aInfoPagoNomina.RFC);
        // The time of day is dropped from both limits, so a period given as 15/03/2024 14:30
        // starts with the whole of 15/03/2024.
        q.ParamByName("FECHA_INI").SetAsDate(aInfoPagoNomina.FechaIni.DatePart());
        q.ParamByName("FECHA_FIN").SetAsDate(aInfoPagoNomina.FechaFin.DatePart());
        q.Open();
        if (q.Eof()) throw TbrlException(MensajeSinPagos, 400, kClase, "GetPagosNomina", "");
        http::TJsonArray pagos;
        for (q.First(); !q.Eof(); q.Next()) {
            http::TJsonObject pago = CreaJsonRegistro(q);
            // The id is read from the current row before the detail queries run; it links the
            // payment with its concept lines.
            const int id = q.FieldByName("PAGO_NOMINA_ID").AsInteger();
            pago.AddPair("Percepciones", GetConceptosPago("P", id));
            pago.AddPair("Retenciones", GetConceptosPago("R", id));
            pagos.Add(std::move(pago));
        }
        q.Close();
        http::TJsonObject o;
        o.AddPair("Pagos", std::move(pagos));
        return o;
    });
}

// Called from the row loop of GetPrestamos, inside its transaction. A loan without applied
// payments gives an empty array, not an error.
http::TJsonArray TBrlPersistorInfoNomina::GetPagosPrestamo(int aPrestamoId) {
    TbrlDAQuery& q = FibsqlPrestamosDet;
    q.Close();
    q.ParamByName("PAGO_EMP_ID").SetAsInteger(aPrestamoId);
    q.Open();
    http::TJsonArray pagos;
    for (q.First(); !q.Eof(); q.Next()) pagos.Add(CreaJsonPagoPrestamo(q));
    q.Close();
    return pagos;
}

http::TJsonObject TBrlPersistorInfoNomina::GetPrestamos(const std::string& aRFC) {
    // Resolved before the block below, because GetEmpleadoId opens its own. Its exceptions also
    // stop the method before any loan is read.
    const int empleado = GetEmpleadoId(aRFC);
    return EjecutaEnTransaccion(FTransaccion, false, kClase, "GetPrestamos", [&] {
        TbrlDAQuery& q = FibsqlPrestamos;
        q.Close();
        q.ParamByName("EMPLEADO_ID").SetAsInteger(empleado);
        q.Open();
        // Having no active loans is answered as an error with code 400, not as an empty list.
        if (q.Eof()) throw TbrlException("No existen préstamos registrados.", 400, kClase, "GetPrestamos", "");
        http::TJsonArray prestamos;
        for (q.First(); !q.Eof(); q.Next()) {
            http::TJsonObject prestamo = CreaJsonRegistro(q);
            const int id = q.FieldByName("PRESTAMO_EMP_ID").AsInteger();
            TbrlDAQuery& saldo = FspSaldoPrestamo;
            saldo.Close();
            saldo.ParamByName("V_PRESTAMO_EMP_ID").SetAsInteger(id);
            saldo.Open();
            // No row and a null total both end as "" here, which the member PAGADO shows as "0". A
            // loan nobody has paid towards therefore still has a number.
            std::string pagado = saldo.Eof() ? "" : ValorJsonCampo(saldo.FieldByName("TOTAL_PAGADO"));
            saldo.Close();
            prestamo.AddPair("PAGADO", pagado.empty() ? "0" : pagado);
            // The payments are read after the balance query is closed; the loan query stays open
            // on its row throughout.
            prestamo.AddPair("PAGOS", GetPagosPrestamo(id));
            prestamos.Add(std::move(prestamo));
        }
        q.Close();
        http::TJsonObject o;
        o.AddPair("PRESTAMOS", std::move(prestamos));
        return o;
    });
}

// Reads the company's vacation setting, lets the factory choose the calculator for it, and then
// asks that calculator for the three figures. The rule itself is not in this method: here the
// setting is just passed on as text.
http::TJsonObject TBrlPersistorInfoNomina::GetInfoDiasVacaciones(const std::string& aRFC, TDateTime aFecha) {
    IniciaTransaccion();
    TbrlDAQuery& q = FibsqlGetAdministraPeriodosVac;
    q.Close();
    q.Open();
    // A company without the setting gives "", and the factory gets that as its value.
    const std::string valor = q.Eof() ? "" : q.FieldByName("VALOR").AsString();
    q.Close();
    auto info = TbrlFactoryInfoDiasVacaciones().GetInfoDiasVacaciones(valor);
    // The calculator gets the employee and this persistor's transaction before it is asked for any
    // figure. An unknown or duplicated RFC ends the method here.
    info->SetEmpleadoID(GetEmpleadoId(aRFC));
    info->SetTransaction(&FTransaccion.Transaction());
    http::TJsonObject o;
    o.AddPair("DiasCorrespondientes", TextoReal(info->GetDiasVacacionesCorrespondientes(aFecha)));
    o.AddPair("DiasUsados", TextoReal(info->GetDiasVacacionesYaUsados(aFecha)));
    // The available days are the calculator's own answer for the date, not a subtraction made
    // here, so any special case of its rule is kept.
    o.AddPair("DiasDisponibles", TextoReal(info->GetDiasVacacionesDisponibles(aFecha)));
    return o;
}

// The start date lives inside the DATOS text and not in a column, so the period can't be a
// condition of the SQL and the rows are filtered here. The query must be open already; the caller
// closes it.
http::TJsonArray TBrlPersistorInfoNomina::FiltraSolicitudes(TbrlDADataset& aQuery, TDateTime aFechaIni,
                                                            TDateTime aFechaFin) {
    http::TJsonArray solicitudes;
    for (aQuery.First(); !aQuery.Eof(); aQuery.Next()) {
        TbrlParametrosCaptura datos;
        datos.SetParamsText(aQuery.FieldByName("DATOS").AsString());
        const TDateTime inicio = LeeFechaSolicitud(datos.GetParamValue("FechaInicio"));
        // Both limits belong to the period: with 01/06 to 30/06, requests starting on those two
        // days stay and one starting on 01/07 is skipped. The limits are compared as given, time
        // of day included.
        if (inicio < aFechaIni || inicio > aFechaFin) continue;
        http::TJsonObject o = CreaJsonRegistro(aQuery);
        // The pair is taken out and added again, which moves DATOS to the end of the object and
        // gives it the text the parameter reader produces instead of the stored one.
        o.RemovePair("DATOS");
        o.AddPair("DATOS", datos.GetParamsText());
        solicitudes.Add(std::move(o));
    }
    return solicitudes;
}

http::TJsonObject TBrlPersistorInfoNomina::GetInfoSolicitudesEmpleado(const TInfoPagoNomina& aInfoPagoNomina) {
    const int empleado = GetEmpleadoId(aInfoPagoNomina.RFC);
    return EjecutaEnTransaccion(FTransaccion, false, kClase, "GetInfoSolicitudesEmpleado", [&] {
        const char* const sinSolicitudes = "No existen solicitudes en el periodo indicado.";
        TbrlDAQuery& q = FibsqlSolicitudesVacacionesEmp;
        q.Close();
        q.ParamByName("EMPLEADO_ID").SetAsInteger(empleado);
        q.Open();
        // An employee without any request and one whose requests all fall outside the period get
        // the same message; the second case shows only after the filter below.
        if (q.Eof()) throw TbrlException(sinSolicitudes, 400, kClase, "GetInfoSolicitudesEmpleado", "");
        http::TJsonArray solicitudes = FiltraSolicitudes(q, aInfoPagoNomina.FechaIni, aInfoPagoNomina.FechaFin);
        q.Close();
        if (solicitudes.Empty()) throw TbrlException(sinSolicitudes, 400, kClase, "GetInfoSolicitudesEmpleado", "");
        http::TJsonObject o;
        o.AddPair("Solicitudes", std::move(solicitudes));
        return o;
    });
}

http::TJsonObject TBrlPersistorInfoNomina::GetSolicitudesSubordinados(const std::string& aRFC, TDateTime aFechaIni,
                                                                      TDateTime aFechaFin) {
    const int jefe = GetEmpleadoId(aRFC);
    return EjecutaEnTransaccion(FTransaccion, false, kClase, "GetSolicitudesSubordinados", [&] {
        TbrlDAQuery& e = FibsqlEsJefeEmpresa;
        e.Close();
        e.Open();
        // The ids are compared as text with the blanks trimmed: " 37 " equals employee 37, while
        // "037" does not. A missing setting means that nobody is the company's boss.
        const bool esJefeEmpresa = !e.Eof() && os::Trim(e.FieldByName("VALOR").AsString()) == std::to_string(jefe);
        e.Close();
        TbrlDAQuery& q = FibsqlGetSolicitudesSubordinados;
        q.Close();
        q.ParamByName("JEFE_ID").SetAsInteger(jefe);
        // When false, it switches off the branch for employees whose department has no boss; the
        // other two branches work as before.
        q.ParamByName("ES_JEFE_EMPRESA").SetAsBoolean(esJefeEmpresa);
        q.Open();
        // This error means no request at all. If there are requests but none begins within the
        // period, the answer is an empty "Solicitudes" array, unlike in
        // GetInfoSolicitudesEmpleado.
        if (q.Eof()) throw TbrlException("No existen solicitudes.", 400, kClase, "GetSolicitudesSubordinados", "");
        http::TJsonArray solicitudes = FiltraSolicitudes(q, aFechaIni, aFechaFin);
        q.Close();
        http::TJsonObject o;
        o.AddPair("Solicitudes", std::move(solicitudes));
        return o;
    });
}

// The RFC is not checked first, so an unknown one counts 0 payments and raises no error.
int TBrlPersistorInfoNomina::GetNumPagosFormaPago(const TInfoPagoNomina& aInfoPagoNomina) {
    return EjecutaEnTransaccion(FTransaccion, false, kClase, "GetNumPagosFormaPago", [&] {
        TbrlDAQuery& q = FibsqlNumPagosNoFormaPago;
        q.Close();
        q.ParamByName("FECHA_INI").SetAsDate(aInfoPagoNomina.FechaIni.DatePart());
        q.ParamByName("FECHA_FIN").SetAsDate(aInfoPagoNomina.FechaFin.DatePart());
        q.ParamByName("RFC").SetAsString(aInfoPagoNomina.RFC);
        q.ParamByName("FORMA_PAGO").SetAsString(aInfoPagoNomina.FormaPago);
        q.Open();
        // COUNT(*) without GROUP BY gives one row even when nothing matches, so no end-of-data
        // test is needed.
        const int total = q.FieldByName("TOTAL_PAGOS").AsInteger();
        q.Close();
        return total;
    });
}

// The employee is given by id and not looked up; an id that does not exist counts 0.
int TBrlPersistorInfoNomina::GetNumPagosEmpleado(int aEmpleadoId, TDateTime aFechaIni, TDateTime aFechaFin) {
    return EjecutaEnTransaccion(FTransaccion, false, kClase, "GetNumPagosEmpleado", [&] {
        TbrlDAQuery& q = FibsqlNumPagosEmpleado;
        q.Close();
        q.ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
        q.ParamByName("FECHA_INI").SetAsDate(aFechaIni.DatePart());
        q.ParamByName("FECHA_FIN").SetAsDate(aFechaFin.DatePart());
        q.Open();
        const int total = q.FieldByName("TOTAL_PAGOS").AsInteger();
        q.Close();
        return total;
    });
}

int TBrlPersistorInfoNomina::GetNumCuentasBancarias() {
    return EjecutaEnTransaccion(FTransaccion, false, kClase, "GetNumCuentasBancarias", [&] {
        TbrlDAQuery& q = FibsqlCuentasBancarias;
        q.Close();
        q.Open();
        // The rows themselves are selected, so the count is the record count of the open query and
        // must be read before Close.
        const int total = q.RecordCount();
        q.Close();
        return total;
    });
}

}  // namespace brl
