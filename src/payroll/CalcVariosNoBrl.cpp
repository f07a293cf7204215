/*
 * Answers the questions a payroll calculation asks about an employee: integrated salary,
 * seniority, salary history, table rows, loans, disabilities, PTU and exemptions. The constructor
 * prepares the queries and SetTransaction binds them; after that a method sets parameters, opens
 * its query, reads it and lets CierraAlSalir close it. The integrated salary runs through
 * SalIntPorTipo, which joins a fixed and a variable part by salary type and can record each step
 * in the detail object. FqryAux0 and FdtstAux0 are shared and get new SQL at each use, so code
 * that runs while one is open must not use it. The employee, payroll, preferences and detail have
 * to be assigned before the methods that need them.
 */
#include "payroll/CalcVariosNoBrl.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/UtilBrl.h"
#include "payroll/AccesoDatosNoBrl.h"
#include "payroll/AvisosNoBrl.h"
#include "payroll/CalculosNoBrl.h"
#include "payroll/ConceptoNoBrl.h"
#include "payroll/DetalleCalcSdiBrl.h"
#include "payroll/EmpleadoBrl.h"
#include "payroll/FrecPagoBrl.h"
#include "payroll/HistorialSaldoInicialPagosPtuMgr.h"
#include "payroll/NominaBrl.h"
#include "payroll/PreferenciasNoBrl.h"

namespace brl {

namespace {

// Tolerance within which a variable part counts as zero.
constexpr long double kPaso = 0.000001L;
const TDateTime kFechaMaxima = TDateTime::FromDate(9999, 12, 31);

// A date with serial 0 stands for no cutoff and becomes the last possible date, so that a search
// for the latest record considers them all.
TDateTime CorteOMaxima(TDateTime Fecha) { return Fecha.Serial() == 0 ? kFechaMaxima : Fecha; }

// Closes a query when the scope ends, also after a failure.
struct CierraAlSalir {
    TbrlDADataset& q;
    ~CierraAlSalir() { q.Close(); }
};

}  // namespace

TbrlCalcVariosNo::TbrlCalcVariosNo()
    : FAvisos(std::make_shared<TbrlAvisosNoLog>()),
      FdtstAux0(std::make_unique<TbrlDAQuery>()),
      FqryAux0(std::make_unique<TbrlDAQuery>()),
      FFechaSalMinDf(TDateTime::FromDate(1000, 1, 1)),
      FHistorialSaldosIniMgr(std::make_unique<TbrlHistorialSaldoInicialPagosPtuMgr>()) {
    // Creates a query and gives it its text. It has no transaction yet, so nothing can be opened
    // until SetTransaction has run.
    auto crea = [](std::unique_ptr<TbrlDAQuery>& q, std::initializer_list<std::string_view> lineas) {
        q = std::make_unique<TbrlDAQuery>();
        AsignaSQL(*q, lineas);
    };
    const std::string S = QuotedStr("S"), P = QuotedStr("P"), R = QuotedStr("R"), I = QuotedStr("I");
    crea(FibsqlGetSalarios, {"SELECT SALARIO_DIARIO, SALARIO_HORA, SALARIO_INTEG", "FROM INCIDENCIAS",
                             "WHERE INCIDENCIA_ID = :INCIDENCIA_ID"});
    // Tables are read in two steps: this query finds the highest lower limit that does not exceed
    // the amount, and the next one reads the row with that limit.
    crea(FibsqlGetLimInf, {"SELECT MAX(LIMITE_INFERIOR) AS LIMITE_INFERIOR", "FROM TABLAS_NO_DET",
                           "WHERE TABLA_NO_ID = :TABLA_NO_ID", "AND LIMITE_INFERIOR <= :CUOTA"});
    crea(FibsqlGetValLimInf, {"SELECT LIMITE_INFERIOR, CUOTA1, PCTJE1, CUOTA2", "FROM TABLAS_NO_DET",
                              "WHERE TABLA_NO_ID = :TABLA_NO_ID", "AND LIMITE_INFERIOR = :LIMITE_INFERIOR"});
    crea(FibsqlGetUltIncid, {"SELECT EXISTE, INCIDENCIA_ID, TIPO, FECHA",
                             "FROM GET_ULT_INCI(:EMPLEADO_ID, :TIPO_INCI, :FECHA_CORTE, :INCI_ID_IGN)"});
    // Takes the zone's row with the latest start of validity not after :FECHA.
    crea(FibsqlGetSalMin, {"SELECT A.SALARIO_DIARIO, A.FECHA_VIGENCIA", "FROM SALARIOS_MIN A", "WHERE A.ZONA = :ZONA",
                           "AND A.FECHA_VIGENCIA = (SELECT MAX(B.FECHA_VIGENCIA)", "FROM SALARIOS_MIN B",
                           "WHERE B.ZONA = :ZONA", "AND B.FECHA_VIGENCIA <= :FECHA)"});
    crea(FibsqlCalcSaldoPrestamo, {"SELECT IMPORTE, TOTAL_PAGADO, SALDO", "FROM SALDO_PRESTAMO(:PRESTAMO_EMP_ID)"});
    crea(FibsqlGetSimboloCon, {"SELECT SIMBOLO_CUOTA", "FROM CONCEPTOS_NO", "WHERE CLAVE = :CLAVE"});
    crea(FibsqlAceptaCuota, {"SELECT TIPO_CALC, EXPRESION, FUNCION", "FROM CONCEPTOS_NO", "WHERE CLAVE = :CLAVE"});
    crea(FibsqlAcumuladoPercepcionesAguinaldo,
         {"SELECT SUM(A.IMPORTE) AS TOTAL_ACUMULADO", "FROM PAGOS_NOMINA_DET A", "LEFT JOIN CONCEPTOS_NO B",
          "ON A.CONCEPTO_NO_ID = B.CONCEPTO_NO_ID", "LEFT JOIN PAGOS_NOMINA C", "ON A.PAGO_NOMINA_ID = C.PAGO_NOMINA_ID",
          "WHERE C.EMPLEADO_ID = :EMPLEADO_ID", "AND C.FECHA BETWEEN :FECHA_INI AND :FECHA_FIN",
          "AND B.NATURALEZA = " + P, "AND B.INTEG_AGUINALDO", "AND C.APLICADO = " + S});
    // Disability days count here as worked days, while CalcPercepVarDia adds up only worked and
    // vacation days.
    crea(FibsqlAcumuladoDiasTrabajados,
         {"SELECT SUM(DIAS_TRAB + DIAS_VAC + DIAS_INCAP) AS DIAS_TRAB", "FROM PAGOS_NOMINA",
          "WHERE EMPLEADO_ID = :EMPLEADO_ID", "AND FECHA BETWEEN :FECHA_INI AND :FECHA_FIN", "AND APLICADO = " + S});
    crea(FibsqlExistenNomPostAplicadas, {"SELECT COUNT(*) AS EXISTE", "FROM NOMINAS", "WHERE (FREPAG_ID = :FREPAG_ID)",
                                         "AND (FECHA > :FECHA)", "AND APLICADO = " + S});
    // The payroll being calculated is left out by its id, so it does not find itself.
    crea(FibsqlExisteUltNomMesMismaFecha,
         {"SELECT COUNT(*) AS EXISTE", "FROM NOMINAS", "WHERE (FREPAG_ID = :FREPAG_ID)", "AND (FECHA = :FECHA)",
          "AND APLICADO = " + S, "AND NOMINA_ID <> :NOMINA_IGNORAR_ID", "AND ULT_NOMINA_MES"});
    crea(FibsqlGetRegPatEmp, {"SELECT REG_PATRONAL_ID", "FROM GET_REG_PATRONAL_EMP(:EMPLEADO_ID, :FECHA)"});
    crea(FibsqlGetIncidencia, {"SELECT * FROM INCIDENCIAS", "WHERE INCIDENCIA_ID = :INCIDENCIA_ID"});
    // One text serves two groups: true selects unionized employees, false those with contract 'P'.
    crea(FibsqlGetEmpleadosIngresoBasePtu,
         {"SELECT * FROM EMPLEADOS", "WHERE IIF(:SINDICALIZADOS, ES_SINDICALIZADO = " + S + ", CONTRATO = " + P + ")"});
    crea(FibsqlGetNominasPTUEnPerido, {"SELECT NOMINA_ID, CONCEPTO_PTU_ID, FECHA", "FROM NOMINAS",
                                       "WHERE FECHA BETWEEN :FECHA_INI AND :FECHA_FIN", "AND FREPAG_ID = :FREPAG_ID",
                                       "AND TIPO_NOM = " + R, "AND APLICADO = " + S});
    crea(FibsqlGetImportePTUEntregado,
         {"SELECT A.IMPORTE AS IMPORTE_PTU, A.FECHA", "FROM PAGOS_NOMINA_DET A", "JOIN PAGOS_NOMINA B",
          "ON A.PAGO_NOMINA_ID = B.PAGO_NOMINA_ID", "JOIN EMPLEADOS C", "ON B.EMPLEADO_ID = C.EMPLEADO_ID",
          "WHERE C.EMPLEADO_ID = :EMPLEADO_ID", "AND A.CONCEPTO_NO_ID = :CONCEPTO_NO_ID", "AND B.NOMINA_ID = :NOMINA_ID"});
    crea(FibsqlGetSaldoInicialId, {"SELECT PAGO_NOMINA_ID", "FROM PAGOS_NOMINA A", "JOIN NOMINAS B",
                                   "ON A.NOMINA_ID = B.NOMINA_ID", "WHERE B.FREPAG_ID = :FREPAG_ID",
                                   "AND B.TIPO_NOM = " + I, "AND A.EMPLEADO_ID = :EMPLEADO_ID"});
}

TbrlCalcVariosNo::~TbrlCalcVariosNo() = default;

void TbrlCalcVariosNo::SetTransaction(TbrlDATransaction* Value) {
    // Each query of the object has to be in this list; one left out would keep its old transaction
    // or have none.
    TbrlDAQuery* todas[] = {FdtstAux0.get(),
                            FqryAux0.get(),
                            FibsqlGetSalarios.get(),
                            FibsqlGetLimInf.get(),
                            FibsqlGetValLimInf.get(),
                            FibsqlGetUltIncid.get(),
                            FibsqlGetSalMin.get(),
                            FibsqlCalcSaldoPrestamo.get(),
                            FibsqlGetSimboloCon.get(),
                            FibsqlAceptaCuota.get(),
                            FibsqlAcumuladoPercepcionesAguinaldo.get(),
                            FibsqlAcumuladoDiasTrabajados.get(),
                            FibsqlExistenNomPostAplicadas.get(),
                            FibsqlExisteUltNomMesMismaFecha.get(),
                            FibsqlGetRegPatEmp.get(),
                            FibsqlGetIncidencia.get(),
                            FibsqlGetEmpleadosIngresoBasePtu.get(),
                            FibsqlGetNominasPTUEnPerido.get(),
                            FibsqlGetImportePTUEntregado.get(),
                            FibsqlGetSaldoInicialId.get()};
    // Everything is closed before the transaction changes, so no open cursor stays on the old one.
    for (TbrlDAQuery* q : todas) q->Close();
    FTransaction = Value;
    FHistorialSaldosIniMgr->SetTransaction(Value);
    TbrlDADatabase* bd = Value ? Value->DefaultDatabase() : nullptr;
    for (TbrlDAQuery* q : todas) {
        q->SetTransaction(Value);
        // A null transaction clears the database too, unlike VinculaQueries, which leaves it.
        q->SetDatabase(bd);
    }
}

void TbrlCalcVariosNo::SetAvisos(std::shared_ptr<IbrlAvisosNo> Value) {
    // Null brings back the log sink, so FAvisos can be used without a test.
    FAvisos = Value ? std::move(Value) : std::make_shared<TbrlAvisosNoLog>();
}

void TbrlCalcVariosNo::ValidaTransaccion() {
    // Starts the transaction when it is inactive, so even a method that just reads may open one.
    // Nothing here commits it.
    brl::ValidaTransaccion(FTransaction, "Error: La transacción no se ha asignado al objeto CalcVarios.");
}

// This accessor and the two below raise a clear error where a missing object would otherwise be
// used through a null pointer.
TbrlEmpleado& TbrlCalcVariosNo::Empleado() const {
    if (!FEmp) throw std::runtime_error("Error: El empleado no se ha asignado al objeto CalcVarios.");
    return *FEmp;
}

TbrlNomina& TbrlCalcVariosNo::Nomina() const {
    if (!FNominaActual) throw std::runtime_error("Error: La nómina no se ha asignado al objeto CalcVarios.");
    return *FNominaActual;
}

TbrlDetalleCalcSdi& TbrlCalcVariosNo::Detalle() const {
    if (!FDetalleSdi)
        throw std::runtime_error("Error: El detalle del salario integrado no se ha asignado al objeto CalcVarios.");
    return *FDetalleSdi;
}

double TbrlCalcVariosNo::FactorRedondeo() const {
    // The factor is read from the preferences on each call and not kept, so Redondeo also fails
    // without preferences.
    if (!FPrefer) throw std::runtime_error("Error: Las preferencias no se han asignado al objeto CalcVarios.");
    return PreferReal(*FPrefer, "FACTOR_REDONDEO_NO");
}

double TbrlCalcVariosNo::Redondeo(double Valor) const {
    double factor = FactorRedondeo();
    // A factor of 0 (or less) means no rounding rather than a division by zero.
    if (factor <= 0) return Valor;
    return static_cast<double>(Redondea(Valor, factor));
}

double TbrlCalcVariosNo::TopaCant(double Cantidad, double LimiteInf, double LimiteSup, int& Estatus) {
    return brl::TopaCant(Cantidad, LimiteInf, LimiteSup, Estatus);
}

void TbrlCalcVariosNo::BimestreAnterior(TDateTime Fecha, TDateTime& Inicio, TDateTime& Fin) {
    brl::BimestreAnterior(Fecha, Inicio, Fin);
}

// ---------------------------------------------------------------- integrated salary

double TbrlCalcVariosNo::ParteFija(double SalDiario, double SalHora, double SalInteg, double PctjeInteg,
                                   double LimiteInf, double LimiteSup, bool LlenarDatosSdi) {
    // Computes the fixed part of the integrated salary: the daily salary raised by the integration
    // percentage, spread over the pay period for a JSR employee, rounded and then limited. A
    // salary of 400 with 4.52 percent gives 418.08.
    TbrlEmpleado& e = Empleado();
    TbrlFrepag& f = e.Frepag();
    bool jsr = e.EsJsr();
    // A JSR employee paid by the hour has no use for the daily salary; the hourly one times the
    // working day takes its place.
    double S = (jsr && f.EsHoras()) ? SalHora * e.Jornada() : SalDiario;
    double A = (PctjeInteg / 100 + 1) * S;
    if (LlenarDatosSdi) {
        TbrlDetalleCalcSdi& d = Detalle();
        d.SalHora = SalHora;
        d.SalDiaFijo = S;
        d.PctjeIntegracion = PctjeInteg / 100;
        // A negative SalInteg means that no integrated salary was recorded, and the computed one
        // goes into the detail. A recorded one is noted in the detail but does not change the
        // result.
        d.SdiFijo = SalInteg < 0 ? A : SalInteg;
    }
    if (jsr) {
        // DiasHrsJsr holds hours or days depending on the pay frequency; hours are first turned
        // into days. With 24 hours, a working day of 8 and a period of 7 days, 418.08 becomes
        // 418.08 * 3 / 7 = 179.18.
        if (f.EsHoras())
            A = static_cast<double>(DivideSeguro(A * DivideSeguro(e.DiasHrsJsr(), e.Jornada()), f.DiasPeriodo()));
        else
            A = static_cast<double>(DivideSeguro(A * e.DiasHrsJsr(), f.DiasPeriodo()));
    }
    A = Redondeo(A);
    // Just for type "0". ParteVar fills this field for type "1", and SalIntPorTipo fills it with
    // the sum for type "2".
    if (LlenarDatosSdi && e.TipoSalario() == "0") Detalle().SdiJsr = A;
    int st = 0;
    double r = brl::TopaCant(A, LimiteInf, LimiteSup, st);
    if (LlenarDatosSdi) Detalle().EstatusTope = st;
    return r;
}

double TbrlCalcVariosNo::SalIntParteFija(double LimiteInf, double LimiteSup, bool LlenarDatosSdi) {
    TbrlEmpleado& e = Empleado();
    // Uses the salaries on the employee record; the -1 tells ParteFija that there is no recorded
    // integrated salary.
    return ParteFija(e.SalarioDiario(), e.SalarioHora(), -1, e.PctjeInteg(), LimiteInf, LimiteSup, LlenarDatosSdi);
}

double TbrlCalcVariosNo::SalIntEnFechaParteFija(double LimiteInf, double LimiteSup, int IncidenciaId,
                                                bool LlenarDatosSdi) {
    // Takes salaries and percentage from one incidence instead of the employee record. An id that
    // does not exist leaves them all at 0, and so the fixed part before limits.
    ValidaTransaccion();
    double diario = 0, hora = 0, integ = 0;
    GetSalInci(IncidenciaId, diario, hora, integ);
    double pctje = 0;
    TbrlDAQuery& q = *FibsqlGetIncidencia;
    {
        CierraAlSalir c{q};
        q.Close();
        q.ParamByName("INCIDENCIA_ID").SetAsInteger(IncidenciaId);
        q.Open();
        if (!q.IsEmpty()) pctje = q.FieldByName("PCTJE_INTEG").AsCurrency().ToDouble();
    }
    return ParteFija(diario, hora, integ, pctje, LimiteInf, LimiteSup, LlenarDatosSdi);
}

double TbrlCalcVariosNo::ParteVar(TDateTime Fecha, double LimiteInf, double LimiteSup, bool LlenarDatosSdi) {
    TbrlEmpleado& e = Empleado();
    double V = CalcPercepVarDia(e.EmpleadoId(), Fecha, 0, LlenarDatosSdi);
    // Returns before the limits are applied. A lower limit would otherwise raise the 0, and
    // SalIntPorTipo could no longer tell that there was no variable income.
    if (ComparaReales(V, 0, kPaso) == 0) return 0;
    if (e.EsJsr()) {
        TbrlFrepag& f = e.Frepag();
        // Days worked in the period, from hours when the frequency is by hours, as in ParteFija.
        double H = f.EsHoras() ? static_cast<double>(DivideSeguro(e.DiasHrsJsr(), e.Jornada())) : e.DiasHrsJsr();
        V = Redondeo(static_cast<double>(DivideSeguro(V * H, f.DiasPeriodo())));
        if (LlenarDatosSdi && e.TipoSalario() == "1") Detalle().SdiJsr = V;
    }
    int st = 0;
    double r = brl::TopaCant(V, LimiteInf, LimiteSup, st);
    if (LlenarDatosSdi) Detalle().EstatusTope = st;
    return r;
}

double TbrlCalcVariosNo::SalIntParteVar(TDateTime Fecha, double LimiteInf, double LimiteSup, bool LlenarDatosSdi) {
    return ParteVar(Fecha, LimiteInf, LimiteSup, LlenarDatosSdi);
}

double TbrlCalcVariosNo::SalIntEnFechaParteVar(TDateTime Fecha, double LimiteInf, double LimiteSup, int,
                                               bool LlenarDatosSdi) {
    // The incidence id is ignored: the variable part depends on the payments of the two months
    // before Fecha, not on a recorded salary.
    return ParteVar(Fecha, LimiteInf, LimiteSup, LlenarDatosSdi);
}

void TbrlCalcVariosNo::ParteVarConcepto(TbrlConceptoNo& c, double I, TDateTime BI, TDateTime BF,
                                        double ImporteHorasExced, double SbcCotizacion, double& Integrado) {
    Integrado = 0;
    const std::string& tipo = c.TipoIntegImss();
    if (tipo == "T") {
        Integrado = I;
    } else if (tipo == "M") {
        TDateTime vig1, vig2;
        // The value may change within the two months, so it is read at both ends, each with its
        // start of validity.
        double U1 = GetSalMin("U", BI, vig1);
        double U2 = GetSalMin("U", BF, vig2);
        FFechaSalMinDf = BF;
        FSalminDf = U2;
        if (U2 == 0)
            FAvisos->MensajeAdvertencia(
                "El cálculo de la percepción variable diaria no podrá calcularse con exactitud debido a que no está "
                "registrada la UMA al " +
                BF.Format("dd/mmm/yy"));
        double D = BF - BI + 1;
        double base;
        if (vig1 != vig2) {
            double n = vig2 - BI;
            base = n * U1 + (D - n) * U2;
        } else {
            base = U2 * D;
        }
        double X = static_cast<double>(Redondea(base * c.NoIntegImss() / 100, 0.01L));
        // An amount below the exempt part integrates nothing, instead of lowering the total.
        Integrado = std::max(0.0, I - X);
    } else if (tipo == "C") {
        double X = static_cast<double>(Redondea(SbcCotizacion * c.NoIntegImss() / 1000000, 0.01L));
        Integrado = std::max(0.0, I - X);
    } else if (tipo == "H") {
        // The overtime excess summed from the payments takes the place of the concept's own
        // amount.
        Integrado = ImporteHorasExced;
    }
}

double TbrlCalcVariosNo::CalcPercepVarDia(int EmpleadoId, TDateTime FechaHoy, int, bool LlenarDatosSdi) {
    // Computes the variable income per day: the integrated part of each variable concept paid in
    // the two-month period before FechaHoy, summed in T and divided by the days worked. A T of
    // 1180 over 59 days gives 20.00.
    ValidaTransaccion();
    TDateTime BI, BF;
    brl::BimestreAnterior(FechaHoy, BI, BF);

    double diasTrab = 0, horasExced = 0, sbc = 0;
    bool hayDias = false;
    {
        TbrlDAQuery& q = *FqryAux0;
        CierraAlSalir c{q};
        q.Close();
        AsignaSQL(q, {"SELECT SUM(DIAS_TRAB+DIAS_VAC) AS DIAS_TRAB,",
                      "SUM(IMPORTE_HORAS_EXT_EXCED) AS IMPORTE_HORAS_EXT_EXCED,", "SUM(SBC_DIN) AS SBC_COTIZACION",
                      "FROM PAGOS_NOMINA", "WHERE EMPLEADO_ID = :EMPLEADO_ID",
                      "AND FECHA BETWEEN :FECHA_INI AND :FECHA_FIN"});
        q.ParamByName("EMPLEADO_ID").SetAsInteger(EmpleadoId);
        q.ParamByName("FECHA_INI").SetAsDate(BI);
        q.ParamByName("FECHA_FIN").SetAsDate(BF);
        q.Open();
        if (!q.IsEmpty()) {
            // A SUM without matching rows still returns one row, holding null, so IsEmpty alone
            // does not show that there were no payments.
            hayDias = !EsNulo(q, "DIAS_TRAB");
            diasTrab = LeeReal(q, "DIAS_TRAB");
            horasExced = LeeReal(q, "IMPORTE_HORAS_EXT_EXCED");
            sbc = LeeReal(q, "SBC_COTIZACION");
        }
    }

    // Emptied first, or the concepts of an earlier calculation would stay in the detail.
    if (LlenarDatosSdi) Detalle().ConceptosVar().EmptyTable();
    double T = 0;
    {
        TbrlDAQuery& d = *FdtstAux0;
        CierraAlSalir c{d};
        d.Close();
        AsignaSQL(d, {"SELECT A.CONCEPTO_NO_ID, SUM(IMPORTE) AS IMPORTE", "FROM PAGOS_NOMINA_DET A",
                      "JOIN CONCEPTOS_NO B", "ON A.CONCEPTO_NO_ID = B.CONCEPTO_NO_ID",
                      "WHERE A.EMPLEADO_ID = :EMPLEADO_ID", "AND A.FECHA BETWEEN :FECHA_INI AND :FECHA_FIN",
                      "AND B.PERCEP_VAR_IMSS = " + QuotedStr("S"), "GROUP BY CONCEPTO_NO_ID"});
        d.ParamByName("EMPLEADO_ID").SetAsInteger(EmpleadoId);
        d.ParamByName("FECHA_INI").SetAsDate(BI);
        d.ParamByName("FECHA_FIN").SetAsDate(BF);
        d.Open();
        TbrlConceptoNo concepto;
        concepto.SetTransaction(FTransaction);
        // This cursor stays open while ParteVarConcepto runs. GetSalMin, which that method calls,
        // has its own query and does not disturb FdtstAux0.
        for (d.First(); !d.Eof(); d.Next()) {
            concepto.LoadFromId(LeeEntero(d, "CONCEPTO_NO_ID"));
            double integrado = 0;
            ParteVarConcepto(concepto, LeeReal(d, "IMPORTE"), BI, BF, horasExced, sbc, integrado);
            T += integrado;
            // Concepts that integrate nothing are left out of the detail.
            if (LlenarDatosSdi && integrado > 0) {
                TbrlMemTable& m = Detalle().ConceptosVar();
                m.AppendRecord({concepto.ConceptoNoId(), concepto.NombreAbrev(), integrado});
            }
        }
    }

    // Without worked days the length of the period is the divisor, so the division below does not
    // meet a zero.
    double W = hayDias && diasTrab > 0 ? diasTrab : std::trunc(BF - BI);
    double r = static_cast<double>(Redondea(static_cast<long double>(T) / W, 0.01L));
    if (LlenarDatosSdi) {
        TbrlDetalleCalcSdi& det = Detalle();
        det.ImporteVar = T;
        det.DiasTrab = W;
        det.SdiVariable = r;
    }
    return r;
}

double TbrlCalcVariosNo::SalIntPorTipo(TDateTime Fecha, double LimiteInf, double LimiteSup, int& ErrCode,
                                       int IncidenciaId, bool LlenarDatosSdi) {
    // Picks the parts by salary type: "0" fixed, "1" variable, "2" both. Another type gives 0 with
    // ErrCode 0, and no limit is applied to it.
    ErrCode = 0;
    auto fija = [&](double inf, double sup) {
        // With an incidence id the fixed part uses the salary recorded there, otherwise the
        // current one.
        return IncidenciaId != 0 ? SalIntEnFechaParteFija(inf, sup, IncidenciaId, LlenarDatosSdi)
                                 : SalIntParteFija(inf, sup, LlenarDatosSdi);
    };
    auto variable = [&](double inf, double sup) { return ParteVar(Fecha, inf, sup, LlenarDatosSdi); };
    const std::string tipo = Empleado().TipoSalario();
    double r = 0;
    if (tipo == "0") {
        r = fija(LimiteInf, LimiteSup);
    } else if (tipo == "1") {
        r = variable(LimiteInf, LimiteSup);
        // No variable income: ErrCode 1 tells the caller, and the limits are applied to 0 here
        // because ParteVar returned before doing so. The limit status was not written either.
        if (ComparaReales(r, 0, kPaso) == 0) {
            ErrCode = 1;
            int st = 0;
            r = brl::TopaCant(0, LimiteInf, LimiteSup, st);
            if (LlenarDatosSdi) Detalle().EstatusTope = st;
        }
    } else if (tipo == "2") {
        // The parts are asked for with limits of 0, and the real limits are applied once, to the
        // sum. C++ does not fix which part runs first; the detail fields they write differ except
        // for EstatusTope, which is set again below.
        double suma = fija(0, 0) + variable(0, 0);
        int st = 0;
        r = brl::TopaCant(Redondeo(suma), LimiteInf, LimiteSup, st);
        if (LlenarDatosSdi) {
            TbrlDetalleCalcSdi& d = Detalle();
            d.SdiMixto = d.SdiFijo + d.SdiVariable;
            d.SdiJsr = suma;
            d.EstatusTope = st;
        }
    }
    // Filled last, when the result is known. Missing preferences give 0 limit days here instead of
    // an error.
    if (LlenarDatosSdi) {
        TbrlDetalleCalcSdi& d = Detalle();
        d.Fecha = Fecha;
        d.AsignarEmp(Empleado());
        d.LimiteInf = LimiteInf;
        d.LimiteSup = LimiteSup;
        d.DiasLimite = FPrefer ? PreferReal(*FPrefer, "TOPE_IMSS") : 0;
        d.SdiTopado = r;
    }
    return r;
}

double TbrlCalcVariosNo::SalInt(TDateTime Fecha, double LimiteInf, double LimiteSup, int& ErrCode,
                                bool LlenarDatosSdi) {
    // Incidence id 0 selects the salary on the employee record.
    return SalIntPorTipo(Fecha, LimiteInf, LimiteSup, ErrCode, 0, LlenarDatosSdi);
}

double TbrlCalcVariosNo::SalIntEnFecha(TDateTime Fecha, double LimiteInf, double LimiteSup, int& ErrCode,
                                       int IncidenciaId, bool LlenarDatosSdi) {
    return SalIntPorTipo(Fecha, LimiteInf, LimiteSup, ErrCode, IncidenciaId, LlenarDatosSdi);
}

double TbrlCalcVariosNo::CalcTopeSalInt(const std::string& Zona, double NumSalMin, TDateTime Fecha) {
    // A count of 0 gives a limit of 0 without reading the table. Otherwise 25 times a value of
    // 100.50 gives 2512.50.
    if (NumSalMin == 0) return 0;
    TDateTime vigencia;
    return static_cast<double>(Redondea(NumSalMin * GetSalMin(Zona, Fecha, vigencia), 0.01L));
}

double TbrlCalcVariosNo::SalIntMaxImss(TDateTime Fecha) {
    if (!FPrefer) throw std::runtime_error("Error: Las preferencias no se han asignado al objeto CalcVarios.");
    // Zone "U" holds the UMA, so the limit is the TOPE_IMSS preference times the UMA in force on
    // Fecha.
    return CalcTopeSalInt("U", PreferReal(*FPrefer, "TOPE_IMSS"), Fecha);
}

double TbrlCalcVariosNo::CalcPctjeInt(TDateTime FechaHoy) {
    // Looks up the year of service in progress: 2.7 years become 2 and read the row for 3. A
    // negative seniority, or a table without a row, falls back on the constant.
    double Y = std::trunc(CalcAnosAntig(FechaHoy));
    double li, c1, p1, c2;
    if (Y + 1 > 0 && GetRenglonTabla(Empleado().TablaAntigId(), Y + 1, li, c1, p1, c2))
        return PctjeIntegracionRenglon(c1, p1, c2);
    return kPctjeIntegracionSinTabla;
}

// ---------------------------------------------------------------- history and tables

bool TbrlCalcVariosNo::GetUltInci(int EmpleadoId, const std::string& TipoInci, TDateTime FechaCorte, int InciIdIgn,
                                  int& IncidenciaId, std::string& Tipo, TDateTime& Fecha) {
    // Finds the last incidence of a type up to a cutoff. On false the three output arguments keep
    // the values they had, so they may be read only after true.
    ValidaTransaccion();
    TbrlDAQuery& q = *FibsqlGetUltIncid;
    CierraAlSalir c{q};
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(EmpleadoId);
    q.ParamByName("TIPO_INCI").SetAsString(TipoInci);
    q.ParamByName("FECHA_CORTE").SetAsDate(CorteOMaxima(FechaCorte));
    q.ParamByName("INCI_ID_IGN").SetAsInteger(InciIdIgn);
    q.Open();
    // The procedure can return a row that says "N", so an empty result is not the only way to find
    // nothing.
    if (q.IsEmpty() || LeeTexto(q, "EXISTE") == "N") return false;
    IncidenciaId = LeeEntero(q, "INCIDENCIA_ID");
    Tipo = LeeTexto(q, "TIPO");
    Fecha = LeeFecha(q, "FECHA");
    return true;
}

void TbrlCalcVariosNo::GetSalInci(int IncidenciaId, double& SalarioDiario, double& SalarioHora,
                                  double& SalarioInteg) {
    ValidaTransaccion();
    // Zeroed first, so an unknown incidence gives three zeros rather than old values.
    SalarioDiario = SalarioHora = SalarioInteg = 0;
    TbrlDAQuery& q = *FibsqlGetSalarios;
    CierraAlSalir c{q};
    q.Close();
    q.ParamByName("INCIDENCIA_ID").SetAsInteger(IncidenciaId);
    q.Open();
    if (q.IsEmpty()) return;
    SalarioDiario = q.FieldByName("SALARIO_DIARIO").AsCurrency().ToDouble();
    SalarioHora = q.FieldByName("SALARIO_HORA").AsCurrency().ToDouble();
    SalarioInteg = q.FieldByName("SALARIO_INTEG").AsCurrency().ToDouble();
}

bool TbrlCalcVariosNo::GetSalEmp(int EmpleadoId, TDateTime FechaCorte, TDateTime& FechaInci, double& SalarioDiario,
                                 double& SalarioHora, double& SalarioInteg) {
    int id = 0;
    std::string tipo;
    TDateTime fecha;
    // Type "1" is the one whose salaries are read here. On false the salaries and the date stay as
    // the caller had them, so a caller has to start them at a known value or replace them.
    if (!GetUltInci(EmpleadoId, "1", CorteOMaxima(FechaCorte), 0, id, tipo, fecha)) return false;
    FechaInci = fecha;
    GetSalInci(id, SalarioDiario, SalarioHora, SalarioInteg);
    return true;
}

TDateTime TbrlCalcVariosNo::GetFechaIngreso(TDateTime FechaCorte) {
    TbrlEmpleado& e = Empleado();
    int id = 0;
    std::string tipo;
    TDateTime fecha;
    // The date of the last "R" incidence takes the place of the entry date on the employee record,
    // and seniority counts from it.
    if (GetUltInci(e.EmpleadoId(), "R", CorteOMaxima(FechaCorte), 0, id, tipo, fecha)) return fecha;
    return e.FechaIngreso();
}

double TbrlCalcVariosNo::GetSalMin(const std::string& Zona, TDateTime Fecha, TDateTime& FechaVigencia) {
    ValidaTransaccion();
    // Without a row the result is 0 and the validity is an empty date. ParteVarConcepto compares
    // these dates to detect a change of value.
    FechaVigencia = TDateTime();
    TbrlDAQuery& q = *FibsqlGetSalMin;
    CierraAlSalir c{q};
    q.Close();
    q.ParamByName("ZONA").SetAsString(Zona);
    q.ParamByName("FECHA").SetAsDate(CorteOMaxima(Fecha));
    q.Open();
    if (q.IsEmpty()) return 0;
    FechaVigencia = LeeFecha(q, "FECHA_VIGENCIA");
    return LeeReal(q, "SALARIO_DIARIO");
}

TDateTime TbrlCalcVariosNo::SiguienteAniversario(TDateTime Fecha, bool Nacio29Feb) {
    return brl::SiguienteAniversario(Fecha, Nacio29Feb);
}

double TbrlCalcVariosNo::CalcAnosAntig(TDateTime FechaHoy) {
    // Uses the day after FechaHoy as the cutoff when looking for an "R" incidence.
    return AnosAntiguedad(GetFechaIngreso(FechaHoy.AddDays(1)), FechaHoy);
}

void TbrlCalcVariosNo::GetAntig(TDateTime FechaHoy, double& AnosAntig, double& DiasVac, double& PctjePmaVac,
                                double& DiasAgui) {
    AnosAntig = DiasVac = PctjePmaVac = DiasAgui = 0;
    AnosAntig = CalcAnosAntig(FechaHoy);
    double anos = std::trunc(AnosAntig);
    // The first year has no completed year to look up, so it uses row 1. Later years use the
    // completed ones: 3.6 years read row 3, where CalcPctjeInt would read row 4.
    if (anos == 0) anos = 1;
    double li, c1, p1, c2;
    if (GetRenglonTabla(Empleado().TablaAntigId(), anos, li, c1, p1, c2)) {
        DiasVac = c1;
        PctjePmaVac = p1;
        DiasAgui = c2;
    }
}

bool TbrlCalcVariosNo::GetRenglonTabla(int TablaId, double Cuota, double& LimiteInferior, double& Cuota1,
                                       double& Pctje1, double& Cuota2) {
    ValidaTransaccion();
    // Finds the row whose lower limit is the highest one not above Cuota. With limits of 0.01, 500
    // and 1000, a Cuota of 750 reads the row of 500.
    LimiteInferior = Cuota1 = Pctje1 = Cuota2 = 0;
    db::Decimal limite;
    {
        TbrlDAQuery& q = *FibsqlGetLimInf;
        CierraAlSalir c{q};
        q.Close();
        q.ParamByName("TABLA_NO_ID").SetAsInteger(TablaId);
        q.ParamByName("CUOTA").SetAsFloat(Cuota);
        q.Open();
        // MAX returns a null row when no limit is low enough, so both conditions are needed.
        if (q.IsEmpty() || EsNulo(q, "LIMITE_INFERIOR")) return false;
        // Kept as a decimal, because the second query compares it for equality and a rounded
        // double could miss the row.
        limite = q.FieldByName("LIMITE_INFERIOR").AsBCD();
    }
    TbrlDAQuery& q = *FibsqlGetValLimInf;
    CierraAlSalir c{q};
    q.Close();
    q.ParamByName("TABLA_NO_ID").SetAsInteger(TablaId);
    q.ParamByName("LIMITE_INFERIOR").SetAsBCD(limite);
    q.Open();
    if (!q.IsEmpty()) {
        LimiteInferior = LeeReal(q, "LIMITE_INFERIOR");
        Cuota1 = LeeReal(q, "CUOTA1");
        Pctje1 = LeeReal(q, "PCTJE1");
        Cuota2 = LeeReal(q, "CUOTA2");
    }
    // True means that a limit was found; if the second query had no row, the four values stay 0.
    return true;
}

double TbrlCalcVariosNo::CalcTabla(int TablaId, double Base, double& CuotaFija, double& ImpuestoMarginal) {
    CuotaFija = ImpuestoMarginal = 0;
    // A negative base, or one below the first limit of the table, pays nothing, and both output
    // parts are 0.
    if (Base < 0) return 0;
    // Rounded before the search, so that choosing the row and computing the amount use the same
    // cents.
    double importe = static_cast<double>(Redondea(Base, 0.01L));
    double li, c1, p1, c2;
    if (!GetRenglonTabla(TablaId, importe, li, c1, p1, c2)) return 0;
    return ImpuestoRenglonTabla(importe, li, c1, p1, CuotaFija, ImpuestoMarginal);
}

bool TbrlCalcVariosNo::GetExclGralFija(TDateTime Fecha, double& ExclGral) {
    ValidaTransaccion();
    ExclGral = 0;
    // -1 means not looked up yet. The id found is kept for later calls, and SetTransaction does
    // not clear it.
    if (FTablaExclGralId == -1) {
        TbrlDAQuery& q = *FqryAux0;
        CierraAlSalir c{q};
        q.Close();
        AsignaSQL(q, {"SELECT A.TABLA_NO_ID", "FROM TABLAS_NO A", "WHERE A.TIPO_TABLA_NO_ID = (",
                      "SELECT B.TIPO_TABLA_NO_ID", "FROM TIPOS_TABLAS_NO B",
                      "WHERE B.ID_INTERNO = " + QuotedStr("E") + ")"});
        q.Open();
        if (q.IsEmpty()) return false;
        FTablaExclGralId = LeeEntero(q, "TABLA_NO_ID");
    }
    double li, c1, p1, c2;
    // The year serves as the amount to look up: with rows for 2020 and 2023, a date in 2024 reads
    // the row of 2023.
    if (!GetRenglonTabla(FTablaExclGralId, Fecha.Year(), li, c1, p1, c2)) return false;
    ExclGral = c1;
    return true;
}

int TbrlCalcVariosNo::GetRegPatronal(int aEmpleadoId, TDateTime aFecha) {
    // Remembers the last answer alone, for one employee and date. Repeated questions skip the
    // query, while switching between employees runs it each time.
    if (FHayRegPatronal && aEmpleadoId == FEmpIdRP && aFecha == FFechaRP) return FRegPatronalId;
    ValidaTransaccion();
    TbrlDAQuery& q = *FibsqlGetRegPatEmp;
    CierraAlSalir c{q};
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(aEmpleadoId);
    q.ParamByName("FECHA").SetAsDate(aFecha);
    q.Open();
    // An employee without a registration gives 0, and that answer is remembered too.
    FRegPatronalId = q.IsEmpty() ? 0 : LeeEntero(q, "REG_PATRONAL_ID");
    // The key changes after the value was read, so a failing query leaves the earlier answer with
    // its own key.
    FEmpIdRP = aEmpleadoId;
    FFechaRP = aFecha;
    FHayRegPatronal = true;
    return FRegPatronalId;
}

double TbrlCalcVariosNo::CalcSaldoPrestamo(int PrestamoEmpId, double& Importe, double& TotalPagado) {
    ValidaTransaccion();
    TbrlDAQuery& q = *FibsqlCalcSaldoPrestamo;
    CierraAlSalir c{q};
    q.Close();
    q.ParamByName("PRESTAMO_EMP_ID").SetAsInteger(PrestamoEmpId);
    q.Open();
    // A loan that is not found returns 0 and leaves Importe and TotalPagado as the caller had
    // them.
    if (q.IsEmpty()) return 0;
    Importe = LeeReal(q, "IMPORTE");
    TotalPagado = LeeReal(q, "TOTAL_PAGADO");
    double saldo = LeeReal(q, "SALDO");
    // An overpaid loan counts as settled: a balance of -50 returns 0.
    return saldo < 0 ? 0 : saldo;
}

bool TbrlCalcVariosNo::EsEmpBajaALaFecha(int EmpleadoId, TDateTime Fecha) {
    int id = 0;
    std::string tipo;
    TDateTime fecha;
    // The last type "2" incidence decides, with the day after Fecha as cutoff. Without one the
    // status comes from the assigned employee, so EmpleadoId has to be that same employee.
    if (GetUltInci(EmpleadoId, "2", Fecha.AddDays(1), 0, id, tipo, fecha)) return tipo == "B";
    return Empleado().Estatus() == "B";
}

// ---------------------------------------------------------------- disabilities, PTU, exemptions

int TbrlCalcVariosNo::DiasAplicaIncapEnNom(int IncapacidadId, TDateTime FechaIni, TDateTime FechaFin) {
    ValidaTransaccion();
    TbrlDAQuery& d = *FdtstAux0;
    CierraAlSalir c{d};
    d.Close();
    AsignaSQL(d, {"SELECT FECHA, DIAS", "FROM INCAPACIDADES", "WHERE INCAPACIDAD_ID = :INCAPACIDAD_ID"});
    d.ParamByName("INCAPACIDAD_ID").SetAsInteger(IncapacidadId);
    d.Open();
    if (d.IsEmpty()) return 0;
    return DiasIncapEnPeriodo(LeeFecha(d, "FECHA"), LeeEntero(d, "DIAS"), FechaIni, FechaFin);
}

int TbrlCalcVariosNo::DiasIncapPeriodo(int EmpleadoId, TDateTime FechaIni, TDateTime FechaFin) {
    ValidaTransaccion();
    TbrlDAQuery& d = *FdtstAux0;
    CierraAlSalir c{d};
    d.Close();
    // There is no condition on the start of the range, because a disability that began earlier may
    // still reach into it; DiasIncapEnPeriodo receives the range for each row.
    AsignaSQL(d, {"SELECT FECHA, DIAS", "FROM INCAPACIDADES", "WHERE EMPLEADO_ID = :EMPLEADO_ID",
                  "AND FECHA <= :FECHA_FIN", "AND (SECUELA IN ('1','5','8') OR (RAMO IN('E','M')))"});
    d.ParamByName("EMPLEADO_ID").SetAsInteger(EmpleadoId);
    d.ParamByName("FECHA_FIN").SetAsDate(FechaFin);
    d.Open();
    int total = 0;
    for (d.First(); !d.Eof(); d.Next())
        total += DiasIncapEnPeriodo(LeeFecha(d, "FECHA"), LeeEntero(d, "DIAS"), FechaIni, FechaFin);
    // Days are summed per disability, so two that overlap count twice.
    return total;
}

double TbrlCalcVariosNo::GetIngresoMaximoBasePtu(TDateTime aFecha, bool aAnualizado) {
    ValidaTransaccion();
    double maximo = 0;
    // Goes through one group of employees, raises maximo to their highest daily salary and tells
    // whether the group had anyone. GetSalEmp uses other queries, so this cursor can stay open.
    auto recorre = [&](bool sindicalizados) {
        TbrlDAQuery& q = *FibsqlGetEmpleadosIngresoBasePtu;
        CierraAlSalir c{q};
        q.Close();
        q.ParamByName("SINDICALIZADOS").SetAsBoolean(sindicalizados);
        q.Open();
        bool hubo = false;
        for (q.First(); !q.Eof(); q.Next()) {
            hubo = true;
            TDateTime fecha;
            double diario = 0, hora = 0, integ = 0;
            if (GetSalEmp(LeeEntero(q, "EMPLEADO_ID"), aFecha, fecha, diario, hora, integ))
                maximo = std::max(maximo, diario);
        }
        return hubo;
    };
    // The second group is used just when there are no unionized employees at all. If they exist
    // without a recorded salary, maximo stays 0.
    if (!recorre(true)) recorre(false);
    double r = maximo * 1.2;
    // A highest salary of 500 gives 600 a day, which is 219000 for a year of 365 days and 219600
    // for a leap year.
    if (aAnualizado) r *= TDateTime::IsLeapYear(aFecha.Year()) ? 366 : 365;
    return r;
}

double TbrlCalcVariosNo::GetPromedioPtu3EjerciciosAnt(TDateTime aFecha) {
    ValidaTransaccion();
    TbrlEmpleado& e = Empleado();
    // Tells whether payments from the opening balance were loaded. They serve below for years
    // without an applied PTU payroll.
    bool historial = false;
    {
        TbrlDAQuery& q = *FibsqlGetSaldoInicialId;
        CierraAlSalir c{q};
        q.Close();
        q.ParamByName("FREPAG_ID").SetAsInteger(e.FrepagId());
        q.ParamByName("EMPLEADO_ID").SetAsInteger(e.EmpleadoId());
        q.Open();
        if (!q.IsEmpty()) {
            FHistorialSaldosIniMgr->SetPagoNominaId(LeeEntero(q, "PAGO_NOMINA_ID"));
            q.Close();
            historial = FHistorialSaldosIniMgr->CargaHistorialPagosPtu();
        }
    }
    long double total = 0;
    int ano = aFecha.Year();
    // The year of aFecha does not count: for 2024 the loop visits 2023, 2022 and 2021.
    for (int y = ano - 1; y >= ano - 3; --y) {
        struct Nomina {
            int id, concepto;
        };
        // The payrolls are collected first, so their query is closed before the amounts are read
        // one by one.
        std::vector<Nomina> nominas;
        {
            TbrlDAQuery& q = *FibsqlGetNominasPTUEnPerido;
            CierraAlSalir c{q};
            q.Close();
            q.ParamByName("FECHA_INI").SetAsDate(TDateTime::FromDate(y, 1, 1));
            q.ParamByName("FECHA_FIN").SetAsDate(TDateTime::FromDate(y, 12, 31));
            q.ParamByName("FREPAG_ID").SetAsInteger(e.FrepagId());
            q.Open();
            for (q.First(); !q.Eof(); q.Next())
                nominas.push_back({LeeEntero(q, "NOMINA_ID"), LeeEntero(q, "CONCEPTO_PTU_ID")});
        }
        // The history counts for a year without PTU payrolls and not beside them, so no year is
        // counted twice.
        if (nominas.empty()) {
            if (historial) total += FHistorialSaldosIniMgr->GetImportePtuEnEjercicio(static_cast<std::int16_t>(y));
            continue;
        }
        for (const Nomina& n : nominas) {
            TbrlDAQuery& q = *FibsqlGetImportePTUEntregado;
            CierraAlSalir c{q};
            q.Close();
            q.ParamByName("EMPLEADO_ID").SetAsInteger(e.EmpleadoId());
            q.ParamByName("CONCEPTO_NO_ID").SetAsInteger(n.concepto);
            q.ParamByName("NOMINA_ID").SetAsInteger(n.id);
            q.Open();
            if (!q.IsEmpty()) total += LeeReal(q, "IMPORTE_PTU");
        }
    }
    // The divisor stays 3 when a year has no payment: 3000, 0 and 1500 give 1500.00.
    return static_cast<double>(Redondea(total / 3, 0.01L));
}

double TbrlCalcVariosNo::GetSueldoDiarioPromedioUltimosMeses(int EmpleadoId, TDateTime FechaCorte, int NumeroMeses) {
    ValidaTransaccion();
    // The range takes in both end dates, as BETWEEN does.
    TDateTime inicio = FechaCorte.AddMonths(-NumeroMeses);
    TbrlDAQuery& dias = *FibsqlAcumuladoDiasTrabajados;
    TbrlDAQuery& perc = *FibsqlAcumuladoPercepcionesAguinaldo;
    CierraAlSalir c1{dias}, c2{perc};
    for (TbrlDAQuery* q : {&dias, &perc}) {
        q->Close();
        q->ParamByName("EMPLEADO_ID").SetAsInteger(EmpleadoId);
        q->ParamByName("FECHA_INI").SetAsDate(inicio);
        q->ParamByName("FECHA_FIN").SetAsDate(FechaCorte);
    }
    dias.Open();
    double d = dias.IsEmpty() ? 0 : LeeReal(dias, "DIAS_TRAB");
    // Days come first: without any there is nothing to divide by, and the income query need not
    // run.
    if (ComparaReales(d, 0, 0.0001L) == 0) return 0;
    perc.Open();
    double total = perc.IsEmpty() ? 0 : LeeReal(perc, "TOTAL_ACUMULADO");
    // An income of 90000 over 180 days gives 500.00.
    return static_cast<double>(Redondea(static_cast<long double>(total) / d, 0.01L));
}

void TbrlCalcVariosNo::ExenGravPrimaVacSalIni(const TbrlConceptoNo& aConcepto, double aImporte, TDateTime aFecha,
                                              double aDiasPeriodoFrePag, double& ImpteExento, double& ImpteGravable) {
    // Gathers the legal values and the salary valid on aFecha, and the limits in the preferences,
    // and leaves the split into exempt and taxable to ExencionIsr.
    TbrlEmpleado& e = Empleado();
    if (!FPrefer) throw std::runtime_error("Error: Las preferencias no se han asignado al objeto CalcVarios.");
    TbrlDatosExencion d;
    TDateTime vigencia;
    d.SalarioMinimo = GetSalMin(e.ZonaSalmin(), aFecha, vigencia);
    d.Uma = GetSalMin("U", aFecha, vigencia);
    TDateTime fechaInci;
    double diario = 0, hora = 0, integ = 0;
    // The salary in force on the date goes first; the one on the employee record is used when
    // there is no history.
    d.SalarioDiario = GetSalEmp(e.EmpleadoId(), aFecha, fechaInci, diario, hora, integ) ? diario : e.SalarioDiario();
    d.SalminExen = aConcepto.SalminExen();
    d.MaxSalminTieExt = PreferReal(*FPrefer, "MAX_SALMIN_TIEEXT");
    d.DiasPeriodoFrePag = aDiasPeriodoFrePag;
    d.PctjeExentoHrsExtras = PreferReal(*FPrefer, "PCTJE_EXENTO_HRS_EXTRAS");
    d.ExenIsrIndem = PreferReal(*FPrefer, "EXEN_ISR_INDEM");
    // Seniority is looked up just for codes that begin with I, which saves two table queries for
    // the rest. The test for empty comes first because front() on an empty string is undefined.
    if (!aConcepto.ExencionIsr().empty() && aConcepto.ExencionIsr().front() == 'I') {
        double dv, pp, da;
        GetAntig(aFecha, d.AnosAntig, dv, pp, da);
    }
    ExencionIsr(aConcepto.ExencionIsr(), aImporte, d, ImpteExento, ImpteGravable);
}

bool TbrlCalcVariosNo::AceptaCuotaCon(const std::string& ClaveConcepto) {
    ValidaTransaccion();
    TbrlDAQuery& q = *FibsqlAceptaCuota;
    CierraAlSalir c{q};
    q.Close();
    q.ParamByName("CLAVE").SetAsString(ClaveConcepto);
    q.Open();
    // An unknown concept takes no amount, and neither does type "X". Type "F" takes one if its
    // formula asks for the captured amount, and other types do.
    if (q.IsEmpty()) return false;
    std::string tipo = LeeTexto(q, "TIPO_CALC");
    if (tipo == "X") return false;
    if (tipo == "F") {
        // The text is compared exactly, so a formula with a space inside the parentheses or other
        // capitals is not recognized.
        const std::string marca = "V(\"MontoCapturado\")";
        return LeeCampoUtf8(q.FieldByName("FUNCION")).find(marca) != std::string::npos ||
               LeeCampoUtf8(q.FieldByName("EXPRESION")).find(marca) != std::string::npos;
    }
    return true;
}

std::string TbrlCalcVariosNo::SimboloTipoCalcConcep(const std::string& ClaveConcepto) {
    ValidaTransaccion();
    TbrlDAQuery& q = *FibsqlGetSimboloCon;
    CierraAlSalir c{q};
    q.Close();
    q.ParamByName("CLAVE").SetAsString(ClaveConcepto);
    q.Open();
    // An unknown concept gives an empty text, the same as a concept whose symbol is blank.
    return q.IsEmpty() ? std::string() : LeeTexto(q, "SIMBOLO_CUOTA");
}

double TbrlCalcVariosNo::CuotaMaxConcep(const std::string& TipoCalc) { return brl::CuotaMaxConcep(TipoCalc); }

bool TbrlCalcVariosNo::ExisteUltNomMesMismaFecha() {
    ValidaTransaccion();
    TbrlNomina& n = Nomina();
    TbrlDAQuery& q = *FibsqlExisteUltNomMesMismaFecha;
    CierraAlSalir c{q};
    q.Close();
    q.ParamByName("FREPAG_ID").SetAsInteger(n.FrePagId());
    q.ParamByName("FECHA").SetAsDate(n.Fecha());
    q.ParamByName("NOMINA_IGNORAR_ID").SetAsInteger(n.NominaId());
    q.Open();
    // COUNT normally gives one row, so the number decides and not the presence of a row.
    return !q.IsEmpty() && LeeEntero(q, "EXISTE") > 0;
}

bool TbrlCalcVariosNo::ExistenNominasPosterioresAplicadas() {
    ValidaTransaccion();
    TbrlNomina& n = Nomina();
    TbrlDAQuery& q = *FibsqlExistenNomPostAplicadas;
    CierraAlSalir c{q};
    q.Close();
    q.ParamByName("FREPAG_ID").SetAsInteger(n.FrePagId());
    q.ParamByName("FECHA").SetAsDate(n.Fecha());
    q.Open();
    // The query asks for strictly later dates, so another payroll on the same day does not count.
    return !q.IsEmpty() && LeeEntero(q, "EXISTE") > 0;
}

bool TbrlCalcVariosNo::HayDosMesesPeriodo(TDateTime aFechaIni, TDateTime aFechaFin) {
    return brl::HayDosMesesPeriodo(aFechaIni, aFechaFin);
}

// ---------------------------------------------------------------- time texts

double TbrlCalcVariosNo::TiempoADec(const std::string& Tiempo, const std::string& Formato, double HorasPorDia) {
    // The brl:: prefix selects the free function. Without it the name would find this method,
    // which would call itself without end; the same holds for the methods below.
    return brl::TiempoADec(Tiempo, Formato, HorasPorDia);
}

double TbrlCalcVariosNo::TiempoAHoras(const std::string& Tiempo, const std::string& Formato, double HorasPorDia) {
    return brl::TiempoAHoras(Tiempo, Formato, HorasPorDia);
}

std::string TbrlCalcVariosNo::DecATiempo(double Tiempo, const std::string& Formato, double HorasPorDia) {
    return brl::DecATiempo(Tiempo, Formato, HorasPorDia);
}

std::string TbrlCalcVariosNo::DescTipoNomina(const std::string& TipoNom) { return brl::DescTipoNomina(TipoNom); }

}  // namespace brl
