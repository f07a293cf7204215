/*
 * Finds the day from which an employee's attendance counts in a payroll run, by checking that run
 * against its counterpart: a type L run against the ordinary run around its date, a type N run
 * against a type L run inside its period. SetTransaction binds the three queries and has to come
 * before GetFechaInicio for these two types. The constructor sets the SQL once, and each call only
 * changes the parameters.
 */
#include "payroll/CalculadorFechaIncidenciasAsistenciaBrl.h"

#include "payroll/AccesoDatosNoBrl.h"
#include "payroll/NominaBrl.h"

namespace brl {

TbrlCalculadorFechaIncidAsistencia::TbrlCalculadorFechaIncidAsistencia()
    : FQryBuscaNomOrd(std::make_unique<TbrlDAQuery>()),
      FQryBuscaNomLiq(std::make_unique<TbrlDAQuery>()),
      FQryEsEmpLiquidado(std::make_unique<TbrlDAQuery>()) {
    AsignaSQL(*FQryBuscaNomOrd, {"SELECT * FROM NOMINAS", "WHERE FECHA_INICIAL <= :FECHA", "AND FECHA_FINAL >= :FECHA",
                                 "AND TIPO_NOM = 'N'", "AND FREPAG_ID = :FREPAG_ID"});
    AsignaSQL(*FQryBuscaNomLiq, {"SELECT * FROM NOMINAS", "WHERE FECHA >= :FECHA_INICIAL", "AND FECHA <= :FECHA_FINAL",
                                 "AND TIPO_NOM = 'L'", "AND FREPAG_ID = :FREPAG_ID"});
    AsignaSQL(*FQryEsEmpLiquidado,
              {"SELECT * FROM EXCEP_EMPLEADOS", "WHERE NOMINA_ID = :NOMINA_ID", "AND EMPLEADO_ID = :EMPLEADO_ID"});
}

TbrlCalculadorFechaIncidAsistencia::~TbrlCalculadorFechaIncidAsistencia() = default;

void TbrlCalculadorFechaIncidAsistencia::SetTransaction(TbrlDATransaction* Value) {
    FTransaccion = Value;
    VinculaQueries(Value, {FQryBuscaNomOrd.get(), FQryBuscaNomLiq.get(), FQryEsEmpLiquidado.get()},
                   "Base de datos no asignada en TbrlCalculadorFechaIncidAsistencia.");
}

TDateTime TbrlCalculadorFechaIncidAsistencia::GetFechaInicio(TbrlNomina& aNomina, int aEmpleadoId) {
    FNomina = &aNomina;
    // Other run types start on their own first day and use no query, so they return before the
    // transaction is checked.
    if (!aNomina.TipoNomL() && !aNomina.TipoNomN()) return aNomina.FechaIniNom();
    ValidaTransaccion(FTransaccion, "Transacción no asignada en TbrlCalculadorFechaIncidAsistencia.");
    if (aNomina.TipoNomL()) {
        TbrlDAQuery& q = *FQryBuscaNomOrd;
        q.Close();
        q.ParamByName("FECHA").SetAsDate(aNomina.Fecha());
        q.ParamByName("FREPAG_ID").SetAsInteger(aNomina.FrePagId());
        q.Open();
        bool hay = !q.IsEmpty();
        if (hay) {
            // Copied while the row is still open, because the choice of date comes after Close.
            FFechaIniNomOrd = LeeFecha(q, "FECHA_INICIAL");
            FNomOrdAplicada = LeeS(q, "APLICADO");
        }
        q.Close();
        // With no ordinary run around the date, the range follows on from FechaNomAnt: the 15th
        // gives the 16th.
        if (!hay) return aNomina.FechaNomAnt().AddDays(1);
        // For an L run dated 10 March inside an ordinary run of 1 to 15 March, the result is 11
        // March if the ordinary run is applied and 1 March if it is not.
        return FNomOrdAplicada ? aNomina.Fecha().AddDays(1) : FFechaIniNomOrd;
    }
    TbrlDAQuery& q = *FQryBuscaNomLiq;
    q.Close();
    q.ParamByName("FECHA_INICIAL").SetAsDate(aNomina.FechaIniNom());
    q.ParamByName("FECHA_FINAL").SetAsDate(aNomina.FechaFinNom());
    q.ParamByName("FREPAG_ID").SetAsInteger(aNomina.FrePagId());
    q.Open();
    bool hay = !q.IsEmpty();
    if (hay) {
        FNominaLiqId = LeeEntero(q, "NOMINA_ID");
        FFechaNomLiq = LeeFecha(q, "FECHA");
        FNomLiqAplicada = LeeS(q, "APLICADO");
    }
    q.Close();
    // The L run matters only to employees listed for it in EXCEP_EMPLEADOS. In a period of 1 to 15
    // March with an L run on the 10th, a listed employee starts on the 11th and the others on the
    // 1st.
    if (hay) {
        TbrlDAQuery& e = *FQryEsEmpLiquidado;
        e.Close();
        e.ParamByName("NOMINA_ID").SetAsInteger(FNominaLiqId);
        e.ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
        e.Open();
        bool liquidado = !e.IsEmpty();
        e.Close();
        if (liquidado) return FFechaNomLiq.AddDays(1);
    }
    return aNomina.FechaIniNom();
}

}  // namespace brl
