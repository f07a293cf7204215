/*
 * Works out an employee's vacation balance at a date in one of two interchangeable ways, with the
 * factory picking the class from a preference value. The seniority class chains lookups from
 * employee to entry date, whole years and table row, then subtracts the days found in payroll
 * payments. The period class runs one query and answers each question by adding up a column of the
 * rows it keeps. In both, the employee and the transaction have to be set before the first balance
 * is asked for, because the queries take their parameters and connection from them.
 */
#include "appsserver/vacaciones/InfoVacacionesEmpleadoBrl.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "payroll/AccesoDatosNoBrl.h"

namespace brl {

namespace {

const char* const kSinBD = "La transacción de los saldos de vacaciones no tiene base de datos.";
const char* const kSinTransaccion = "No se ha asignado la transacción de los saldos de vacaciones.";

}  // namespace

// ---- by seniority ----

TbrlInfoVacacionesSinPeriodo::TbrlInfoVacacionesSinPeriodo() {
    AsignaSQL(FibsqlGetDiasVacacionesYaTomados,
              {"SELECT SUM(DIAS_VAC) AS DIAS_VAC FROM PAGOS_NOMINA", "WHERE EMPLEADO_ID = :EMPLEADO_ID",
               "AND FECHA BETWEEN :FECHA_INI AND :FECHA_FIN"});
    AsignaSQL(FibsqlGetInfoEmpleado,
              {"SELECT TABLA_ANTIG_ID, REGIMEN FROM EMPLEADOS", "WHERE EMPLEADO_ID = :EMPLEADO_ID"});
    AsignaSQL(FibsqlGetAntiguedadEmp,
              {"SELECT FECHA_INGRESO FROM GET_FECHA_INGRESO_EMP(:V_EMPLEADO_ID, :FECHA_INICIAL)"});
    // The table is read in two steps: this query finds the highest lower limit that does not
    // exceed the years of service, and the next one fetches the row with exactly that limit. With
    // limits 1, 2 and 5, three years of service give limit 2.
    AsignaSQL(FibsqlGetLimInf, {"SELECT MAX(LIMITE_INFERIOR) AS LIMITE_INFERIOR FROM TABLAS_NO_DET",
                                "WHERE TABLA_NO_ID = :TABLA_NO_ID AND LIMITE_INFERIOR <= :CUOTA"});
    AsignaSQL(FibsqlGetValLimInf, {"SELECT LIMITE_INFERIOR, CUOTA1, PCTJE1, CUOTA2 FROM TABLAS_NO_DET",
                                   "WHERE TABLA_NO_ID = :TABLA_NO_ID AND LIMITE_INFERIOR = :LIMITE_INFERIOR"});
}

void TbrlInfoVacacionesSinPeriodo::SetTransaction(TbrlDATransaction* aTransaction) {
    VinculaQueries(aTransaction,
                   {&FibsqlGetDiasVacacionesYaTomados, &FibsqlGetInfoEmpleado, &FibsqlGetAntiguedadEmp,
                    &FibsqlGetLimInf, &FibsqlGetValLimInf},
                   kSinBD);
    // Stored after the binding call, so an exception there leaves the earlier pointer in place.
    FTransaction = aTransaction;
}

void TbrlInfoVacacionesSinPeriodo::Inicia() { ValidaTransaccion(FTransaction, kSinTransaccion); }

int TbrlInfoVacacionesSinPeriodo::AnosServicio(TDateTime aFechaIngreso, TDateTime aFecha) {
    const std::int64_t ms = std::llabs(aFecha.TotalMilliseconds() - aFechaIngreso.TotalMilliseconds());
    // Integer division drops the unfinished year. From 1 January 2020 to 1 January 2021 there are
    // 366 days, which gives 1; the 365 days of the following year alone give 0, since they fall
    // short of 365.25.
    return static_cast<int>(ms / 31557600000LL);  // 365.25 days of 86,400,000 ms
}

double TbrlInfoVacacionesSinPeriodo::GetDiasVacacionesCorrespondientes(TDateTime aFechaActual) {
    // -1 marks days not looked up yet. Once a table row has been found, later calls return its
    // value without touching the database.
    if (FDiasCorrespondientes != -1) return FDiasCorrespondientes;
    Inicia();
    auto& emp = FibsqlGetInfoEmpleado;
    emp.Close();
    emp.ParamByName("EMPLEADO_ID").SetAsInteger(FEmpleadoId);
    emp.Open();
    const int tablaId = emp.FieldByName("TABLA_ANTIG_ID").AsInteger();
    const std::string regimen = emp.FieldByName("REGIMEN").AsString();
    emp.Close();
    // Regime A ends the calculation before any seniority lookup; the query is already closed by
    // then.
    if (regimen == "A")
        throw std::runtime_error("Un empleado de tipo \"Asimilados a salarios\" no pude solicitar vacaciones.");

    auto& ant = FibsqlGetAntiguedadEmp;
    ant.Close();
    ant.ParamByName("V_EMPLEADO_ID").SetAsInteger(FEmpleadoId);
    ant.ParamByName("FECHA_INICIAL").SetAsDate(aFechaActual.DatePart());
    ant.Open();
    // No entry date: no years of service.
    const bool sinIngreso = ant.Eof() || ant.FieldByName("FECHA_INGRESO").IsNull();
    // Using the asked date as entry date makes the difference zero, hence 0 years.
    const TDateTime ingreso = sinIngreso ? aFechaActual : ant.FieldByName("FECHA_INGRESO").AsDateTime();
    ant.Close();
    const int anos = AnosServicio(ingreso, aFechaActual);

    auto& lim = FibsqlGetLimInf;
    lim.Close();
    lim.ParamByName("TABLA_NO_ID").SetAsInteger(tablaId);
    lim.ParamByName("CUOTA").SetAsFloat(anos);
    lim.Open();
    // Kept as a decimal rather than a double because the next query compares it for equality with
    // the stored limit, and a rounded value could fail to match.
    const db::Decimal limite = lim.FieldByName("LIMITE_INFERIOR").AsBCD();  // null: 0
    lim.Close();

    auto& val = FibsqlGetValLimInf;
    val.Close();
    val.ParamByName("TABLA_NO_ID").SetAsInteger(tablaId);
    val.ParamByName("LIMITE_INFERIOR").SetAsBCD(limite);
    val.Open();
    double dias = 0;
    // Without a matching row the answer is 0 days and the cached value stays at -1, so the next
    // call searches the table again.
    if (!val.Eof()) {
        dias = val.FieldByName("CUOTA1").AsFloat();
        FDiasCorrespondientes = dias;
    }
    val.Close();
    return dias;
}

double TbrlInfoVacacionesSinPeriodo::GetDiasVacacionesYaUsados(TDateTime aFechaActual) {
    Inicia();
    auto& q = FibsqlGetDiasVacacionesYaTomados;
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(FEmpleadoId);
    q.ParamByName("FECHA_INI").SetAsDateTime(TDateTime::FromDate(aFechaActual.Year(), 1, 1));
    q.ParamByName("FECHA_FIN").SetAsDateTime(aFechaActual);
    q.Open();
    // SUM without GROUP BY returns one row even when no payment matches, and its value is then
    // null, so the end-of-rows test alone would not detect an employee with no payments.
    const double dias = q.Eof() ? 0 : CampoComoReal(q.FieldByName("DIAS_VAC"));
    q.Close();
    return dias;
}

double TbrlInfoVacacionesSinPeriodo::GetDiasVacacionesDisponibles(TDateTime aFechaActual) {
    // The entitlement comes first, so an employee whose regime is rejected raises the error before
    // the payments are read.
    const double corresponden = GetDiasVacacionesCorrespondientes(aFechaActual);
    return corresponden - GetDiasVacacionesYaUsados(aFechaActual);
}

// ---- by vacation periods ----

TbrlInfoVacacionesManejaPeriodos::TbrlInfoVacacionesManejaPeriodos() {
    AsignaSQL(
        FibsqlGetInfoVacaciones,
        {"SELECT A.PERIODO_VAC_ID, A.FECHA_INICIAL, A.DIAS_ORIGINALES, A.DIAS_DISPONIBLES, A.ANO_ANTIG,",
         "A.DIAS_CONSUMIDOS, A.ANO_CALENDARIO, B.DIAS", "FROM SALDOS_PERIODOS_VAC_EMP(:EMPLEADO_ID, 0, 'S', :FECHA) A",
         "LEFT JOIN USOS_PERIODOS_VAC B ON A.PERIODO_VAC_ID = B.PERIODO_VAC_ID", "AND B.VACACIONES_ID = :VACACIONES_ID",
         "ORDER BY A.FECHA_INICIAL"});
}

void TbrlInfoVacacionesManejaPeriodos::SetTransaction(TbrlDATransaction* aTransaction) {
    VinculaQueries(aTransaction, {&FibsqlGetInfoVacaciones}, kSinBD);
    FTransaction = aTransaction;
    // Rows read under the earlier binding no longer count; the next balance runs the query again.
    FQueryAbierto = false;
}

void TbrlInfoVacacionesManejaPeriodos::AbrirSaldos(TDateTime aFecha) {
    // The three balances share one opening of the query. The employee is read just below, so
    // SetEmpleadoID has to come before the first balance.
    if (FQueryAbierto) return;
    ValidaTransaccion(FTransaction, kSinTransaccion);
    auto& q = FibsqlGetInfoVacaciones;
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(FEmpleadId);
    q.ParamByName("FECHA").SetAsDate(aFecha.DatePart());
    // A null here makes the join condition on VACACIONES_ID never true, so each period comes back
    // once, with DIAS null, and the sums count no period twice.
    q.ParamByName("VACACIONES_ID").Clear();
    q.Open();
    q.FetchAll();
    FQueryAbierto = true;
}

double TbrlInfoVacacionesManejaPeriodos::SumarColumna(const char* aColumna) {
    auto& q = FibsqlGetInfoVacaciones;
    double suma = 0;
    // Starts from the first row each time, because an earlier sum leaves the cursor at the end.
    for (q.First(); !q.Eof(); q.Next()) suma += CampoComoReal(q.FieldByName(aColumna));
    return suma;
}

double TbrlInfoVacacionesManejaPeriodos::GetDiasVacacionesCorrespondientes(TDateTime aFechaActual) {
    AbrirSaldos(aFechaActual);
    return SumarColumna("DIAS_ORIGINALES");
}

double TbrlInfoVacacionesManejaPeriodos::GetDiasVacacionesYaUsados(TDateTime aFechaActual) {
    AbrirSaldos(aFechaActual);
    return SumarColumna("DIAS_CONSUMIDOS");
}

double TbrlInfoVacacionesManejaPeriodos::GetDiasVacacionesDisponibles(TDateTime aFechaActual) {
    AbrirSaldos(aFechaActual);
    return SumarColumna("DIAS_DISPONIBLES");
}

std::shared_ptr<IbrlInfoVacacionesEmpleado> TbrlFactoryInfoDiasVacaciones::GetInfoDiasVacaciones(
    const std::string& aManejaPeriodos) {
    if (aManejaPeriodos == "N") return std::make_shared<TbrlInfoVacacionesSinPeriodo>();
    return std::make_shared<TbrlInfoVacacionesManejaPeriodos>();
}

}  // namespace brl
