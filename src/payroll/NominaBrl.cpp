/*
 * Loads a payroll run from its NOMINAS row and its pay frequency, then derives the dates, paid-day
 * totals and table ids that calculations use. Control goes from CargarVista or a direct call into
 * LoadFromId, then LoadFromDataset, which copies columns into fields and ends in Constantes. The
 * queries get their SQL once in the constructor and share one transaction, so SetTransaction must
 * come before a load. FNominaId steers the flow: 0 is a simulated run and -1 means no run. Titles
 * are built from the fields that loading left behind.
 */
#include "payroll/NominaBrl.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/RegistryBrl.h"
#include "common/UtilBrl.h"
#include "payroll/AccesoDatosNoBrl.h"
#include "payroll/CalculosNoBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {
constexpr const char* kSinTransaccion = "Error: La transacción no se ha asignado al objeto de Nómina.";
// Stands for "no applied run found" in FFechaPrimNomTarifa, so that an ordinary payroll date
// compares as earlier than it.
const TDateTime kFechaMaxima = TDateTime::FromDate(9999, 12, 31);
}  // namespace

TbrlNomina::TbrlNomina()
    : FqryNomina(std::make_unique<TbrlDAQuery>()),
      FqryFrePag(std::make_unique<TbrlDAQuery>()),
      FqryDiasYaPag(std::make_unique<TbrlDAQuery>()),
      FqryPrimNomTarifa(std::make_unique<TbrlDAQuery>()),
      FqryNomAnt(std::make_unique<TbrlDAQuery>()),
      FqryTablaId(std::make_unique<TbrlDAQuery>()),
      FqryTienePagos(std::make_unique<TbrlDAQuery>()) {
    AsignaSQL(*FqryNomina, {"SELECT * FROM NOMINAS", "WHERE NOMINA_ID = :NOMINA_ID"});
    AsignaSQL(*FqryFrePag, {"SELECT * FROM FRECUENCIAS_PAGO", "WHERE FREPAG_ID = :FREPAG_ID"});
    // The run itself is left out by its id, so computing an already applied run again does not
    // count its own days twice. FECHA_FIN is the run's own date and BETWEEN includes both ends.
    AsignaSQL(*FqryDiasYaPag, {"SELECT SUM(DIAS_PERIODO) AS DIAS_YA_PAGADOS,", "  COUNT(*) AS NUM_NOMINAS",
                               "FROM NOMINAS", "WHERE FREPAG_ID = :FREPAG_ID",
                               "  AND FECHA BETWEEN :FECHA_INI AND :FECHA_FIN", "  AND APLICADO = 'S'",
                               "  AND TIPO_NOM IN ('N', 'S', 'V', 'I')", "  AND NOMINA_ID <> :NOMINA_ID"});
    // MIN without GROUP BY gives one row even when nothing matches, with a null date. That is why
    // Constantes tests for null as well as for an empty result.
    AsignaSQL(*FqryPrimNomTarifa, {"SELECT MIN(FECHA) AS FECHA_PRIM_NOM", "FROM NOMINAS", "WHERE FREPAG_ID = :FREPAG_ID",
                                   "  AND FECHA >= :FECHA", "  AND APLICADO = 'S'", "  AND NOMINA_ID <> :NOMINA_ID"});
    // The two maxima are taken independently, so the date and the final date may come from
    // different runs. The strict comparison leaves out runs dated the same day.
    AsignaSQL(*FqryNomAnt, {"SELECT MAX(FECHA) AS FECHA_NOM_ANT, MAX(FECHA_FINAL) AS FECHA_FIN_NOM_ANT",
                            "FROM NOMINAS", "WHERE FREPAG_ID = :FREPAG_ID", "  AND FECHA < :FECHA",
                            "  AND TIPO_NOM IN ('N', 'S', 'V')", "  AND APLICADO = 'S'",
                            "  AND NOMINA_ID <> :NOMINA_ID"});
    AsignaSQL(*FqryTablaId, {"SELECT A.TABLA_NO_ID", "FROM TABLAS_NO A", "JOIN TIPOS_TABLAS_NO B",
                             "ON A.TIPO_TABLA_NO_ID = B.TIPO_TABLA_NO_ID", "WHERE B.ID_INTERNO = :TARIFA_ISR",
                             "  AND A.ANO = :ANO"});
    AsignaSQL(*FqryTienePagos, {"SELECT TIENE_PAGOS", "FROM NOMINA_CON_PAGOS(:NOMINA_ID)"});
}

// Defaulted here and not in the header, because unique_ptr needs the complete TbrlDAQuery type to
// destroy the queries.
TbrlNomina::~TbrlNomina() = default;

// Keeps the pointer without owning it and binds the same transaction to every query. A query added
// to the class must join this list too, or it would run unbound.
void TbrlNomina::SetTransaction(TbrlDATransaction* Value) {
    FTransaction = Value;
    VinculaQueries(Value,
                   {FqryNomina.get(), FqryFrePag.get(), FqryDiasYaPag.get(), FqryPrimNomTarifa.get(), FqryNomAnt.get(),
                    FqryTablaId.get(), FqryTienePagos.get()},
                   "Error: La base de datos no se ha asignado a la transacción del objeto de Nómina.");
}

// Sets the code and all its flags together, so they cannot disagree. The combined flags are
// computed last because they read the single ones: "E" turns on FTipoNomE, FTipoNomAE and
// FTipoNomARE, and leaves the rest false. An unknown code leaves every flag false.
void TbrlNomina::SetTipoNom(const std::string& Value) {
    FTipoNom = Value;
    FTipoNomL = Value == "L";
    FTipoNomV = Value == "V";
    FTipoNomA = Value == "A";
    FTipoNomR = Value == "R";
    FTipoNomE = Value == "E";
    FTipoNomS = Value == "S";
    FTipoNomN = Value == "N";
    FTipoNomAE = FTipoNomA || FTipoNomE;
    FTipoNomARE = FTipoNomA || FTipoNomE || FTipoNomR;
    FTipoNomAR = FTipoNomA || FTipoNomR;
    FTipoNomNSVL = FTipoNomN || FTipoNomS || FTipoNomV || FTipoNomL;
}

void TbrlNomina::SetTipoPago(const std::string& Value) {
    FTipoPago = Value;
    FEsHoras = Value == "H";
}

// Id 0 needs a frequency and loads only that row. For any other id the run row comes first, since
// it names the frequency to use when aFrePagId is 0.
void TbrlNomina::LoadFromId(int aNominaId, int aFrePagId) {
    ValidaTransaccion(FTransaction, kSinTransaccion);
    FNominaId = aNominaId;
    FqryNomina->Close();
    FqryFrePag->Close();
    if (aNominaId != 0) {
        FqryNomina->ParamByName("NOMINA_ID").SetAsInteger(aNominaId);
        FqryNomina->Open();
        if (FqryNomina->IsEmpty()) {
            FNominaId = -1;
        } else {
            // A frequency given by the caller replaces the run's own, and FFrePagId follows it,
            // because LoadFromDataset reads the frequency row after the run row.
            int frePag = aFrePagId != 0 ? aFrePagId : LeeEntero(*FqryNomina, "FREPAG_ID");
            FqryFrePag->ParamByName("FREPAG_ID").SetAsInteger(frePag);
            FqryFrePag->Open();
            LoadFromDataset(FqryNomina.get(), FqryFrePag->IsEmpty() ? nullptr : FqryFrePag.get());
        }
    } else if (aFrePagId != 0) {
        FqryFrePag->ParamByName("FREPAG_ID").SetAsInteger(aFrePagId);
        FqryFrePag->Open();
        if (!FqryFrePag->IsEmpty()) LoadFromDataset(nullptr, FqryFrePag.get());
    } else {
        throw std::runtime_error("Error: La nómina es simulada y la frecuencia de pago vale 0.");
    }
    // The values are already copied into fields, so the cursors need not stay open. If an
    // exception skips these lines, the next load closes both queries before setting parameters.
    FqryNomina->Close();
    FqryFrePag->Close();
}

// A null row leaves the fields it would fill as they were. The run is read first, so the
// frequency's FREPAG_ID has the last word when both rows are given.
void TbrlNomina::LoadFromDataset(TbrlDADataset* n, TbrlDADataset* f) {
    if (!FTransaction) throw std::runtime_error(kSinTransaccion);
    if (n) {
        TbrlDADataset& d = *n;
        FNominaId = LeeEntero(d, "NOMINA_ID");
        FFrePagId = LeeEntero(d, "FREPAG_ID");
        FFecha = LeeFecha(d, "FECHA");
        FSoloSalarioFinal = LeeS(d, "SOLO_SALARIO_FINAL");
        // Goes through the setter so that the type flags change with the code; Constantes and the
        // titles read the flags, not the text.
        SetTipoNom(LeeTexto(d, "TIPO_NOM"));
        FSuspenderConrep = LeeS(d, "SUSPENDER_CONREP");
        FDiasPeriodo = LeeReal(d, "DIAS_PERIODO");
        FDiasACot = LeeReal(d, "DIAS_A_COT");
        SetTipoPago(LeeTexto(d, "TIPO_PAGO"));
        FHorasPeriodo = LeeReal(d, "HORAS_PERIODO");
        FTipoProceso = LeeTexto(d, "TIPO_PROCESO");
        FConceptoAguiId = LeeEntero(d, "CONCEPTO_AGUI_ID");
        FConceptoAguiSalVarId = LeeEntero(d, "CONCEPTO_AGUI_SAL_VAR_ID");
        FMetodoAgui = LeeTexto(d, "METODO_AGUI");
        FFaltasConAgui = LeeS(d, "FALTAS_AGUI");
        FIncapGralAgui = LeeS(d, "ENF_GRAL_AGUI");
        FConceptoPtuId = LeeEntero(d, "CONCEPTO_PTU_ID");
        FImporteRepartoPtu = d.FieldByName("IMPORTE_REPARTO_PTU").AsCurrency().ToDouble();
        FPctjeIngresosPtu = LeeReal(d, "PCTJE_INGRESOS_PTU");
        FDiasTrabMinPtu = LeeReal(d, "DIAS_TRAB_MIN_PTU");
        FIngresoMaxPtu = d.FieldByName("INGRESO_MAX_PTU").AsCurrency().ToDouble();
        FConceptoPmaVacId = LeeEntero(d, "CONCEPTO_PMAVAC_ID");
        FConceptoIndemId = LeeEntero(d, "CONCEPTO_INDEM_ID");
        FConceptoPmaAntId = LeeEntero(d, "CONCEPTO_PMAANT_ID");
        FAplicado = LeeS(d, "APLICADO");
        FContabilizado = LeeS(d, "CONTABILIZADO");
        FIntegBa = LeeS(d, "INTEG_BA");
        FFechaIniNom = LeeFecha(d, "FECHA_INICIAL");
        FFechaFinNom = LeeFecha(d, "FECHA_FINAL");
        FEsUltimaNomina = LeeLogico(d, "ULT_NOMINA_MES");
        FCalcularIsrAnual = LeeLogico(d, "CALCULAR_ISR_ANUAL");
    }
    if (f) {
        TbrlDADataset& d = *f;
        FFrePagId = LeeEntero(d, "FREPAG_ID");
        FNombre = LeeTexto(d, "NOMBRE");
        FDiasPeriodoFrePag = LeeReal(d, "DIAS_PERIODO");
        FSeptimoDia = LeeS(d, "SEPTIMO_DIA");
        FDiasNetosSeptimo = LeeReal(d, "DIAS_NETOS");
        FDesglSeptimo = LeeS(d, "DESGL_SEPTIMO");
        FIncapSeptimo = LeeS(d, "INCAP_SEPTIMO");
        FTarifaIsr = LeeTexto(d, "TARIFA_ISR");
        FPeriodoTablaIsr = LeeReal(d, "PERIODO_TABLA_ISR");
        FHacerAjuste = LeeS(d, "HACER_AJUSTE");
        FHacerDevol = LeeS(d, "HACER_DEVOL");
        FCalcIsr = LeeS(d, "CALC_ISR");
        FCalcImss = LeeS(d, "CALC_IMSS");
        FTipoPoliza = LeeTexto(d, "TIPO_POLIZA");
        FDescripcionPoliza = LeeTexto(d, "DESCRIPCION_POLIZA");
        // Only a simulated run takes its period and payment values from the frequency. With a run
        // row, the values stored in the run prevail.
        if (!n) {
            FDiasPeriodo = LeeReal(d, "DIAS_PERIODO");
            FDiasACot = LeeReal(d, "DIAS_A_COT");
            SetTipoPago(LeeTexto(d, "TIPO_PAGO"));
            FHorasPeriodo = LeeReal(d, "HORAS_PERIODO");
            FTipoProceso = LeeTexto(d, "TIPO_PROCESO");
        }
    }
    // With only a frequency row, FNominaId keeps the value set before the call: LoadFromId puts 0
    // there, and a direct caller must use SetNominaId, or the initial -1 skips the constants.
    if (FNominaId != -1) Constantes();
}

// Results come back through the two references. An empty range still yields one row, with a count
// of 0.
void TbrlNomina::DiasYaPagados(TDateTime FechaIni, double& Dias, int& Nominas) {
    TbrlDADataset& q = *FqryDiasYaPag;
    q.Close();
    q.ParamByName("FREPAG_ID").SetAsInteger(FFrePagId);
    q.ParamByName("NOMINA_ID").SetAsInteger(FNominaId);
    q.ParamByName("FECHA_INI").SetAsDate(FechaIni);
    q.ParamByName("FECHA_FIN").SetAsDate(FFecha);
    q.Open();
    Dias = LeeReal(q, "DIAS_YA_PAGADOS");
    Nominas = LeeEntero(q, "NUM_NOMINAS");
    q.Close();
}

// Returns 0 when there is no table of that code and year; if several match, the first row wins.
int TbrlNomina::TablaId(const std::string& Tarifa, int Ano) {
    TbrlDADataset& q = *FqryTablaId;
    q.Close();
    q.ParamByName("TARIFA_ISR").SetAsString(Tarifa);
    q.ParamByName("ANO").SetAsInteger(Ano);
    q.Open();
    int id = q.IsEmpty() ? 0 : LeeEntero(q, "TABLA_NO_ID");
    q.Close();
    return id;
}

// Recomputes everything derived from the loaded fields, in an order that matters: month and year
// limits come before the queries that take them as parameters. Call it again after changing the
// type, dates or period through the setters, which do not refresh these values.
void TbrlNomina::Constantes() {
    ValidaTransaccion(FTransaction, kSinTransaccion);
    FNominaSimulada = FNominaId == 0;
    // Counts back from the end date with both ends included: a run of 15 days ending on the 15th
    // starts on 15 - 15 + 1, the 1st. A fraction of a day is dropped.
    if (FNominaSimulada) FFechaIniNom = FFechaFinNom.AddDays(-std::trunc(FDiasPeriodo) + 1);
    FHodPer = FEsHoras ? FHorasPeriodo : FDiasPeriodo;
    // Type "L" is manual whatever its process. Other types are manual unless the process is "A" or
    // the type is "R".
    FEsManual = (FTipoProceso != "A" && !FTipoNomR) || FTipoNomL;
    FFechaBusSueldo = FFechaFinNom.AddDays(1);
    // With 7 days in the frequency and 6 net days the factor is (7 - 6) / 6 + 1, about 1.1667, so
    // 6 net days times the factor make the full 7.
    if (!FSeptimoDia)
        FDesglSeptimo = false;
    else
        FFactorSeptimo =
            static_cast<double>(DivideSeguro(FDiasPeriodoFrePag - FDiasNetosSeptimo, FDiasNetosSeptimo) + 1);
    FFechaIniMes = PrimerDiaMes(FFecha);
    FFechaFinMes = UltimoDiaMes(FFecha);
    FFechaIniAno = PrimerDiaAno(FFecha);
    FFechaFinAno = UltimoDiaAno(FFecha);

    DiasYaPagados(FFechaIniMes, FDiasYaPagMes, FNominasYaPagMes);
    DiasYaPagados(FFechaIniAno, FDiasYaPagAno, FNominasYaPagAno);

    TbrlDADataset& p = *FqryPrimNomTarifa;
    p.Close();
    p.ParamByName("FREPAG_ID").SetAsInteger(FFrePagId);
    p.ParamByName("NOMINA_ID").SetAsInteger(FNominaId);
    // "M" searches from the first day of the month and "A" from the first of the year. Another
    // code gives the zero date as the lower limit.
    p.ParamByName("FECHA").SetAsDate(GetFechaIniPer(FTarifaIsr));
    p.Open();
    FFechaPrimNomTarifa = p.IsEmpty() || EsNulo(p, "FECHA_PRIM_NOM") ? kFechaMaxima : LeeFecha(p, "FECHA_PRIM_NOM");
    p.Close();

    TbrlDADataset& a = *FqryNomAnt;
    a.Close();
    a.ParamByName("FREPAG_ID").SetAsInteger(FFrePagId);
    a.ParamByName("NOMINA_ID").SetAsInteger(FNominaId);
    a.ParamByName("FECHA").SetAsDate(FFecha);
    a.Open();
    // Without an earlier applied run, both dates are set one frequency period back: a run dated
    // the 30th with a period of 15 days gets the 15th.
    if (a.IsEmpty() || EsNulo(a, "FECHA_NOM_ANT")) {
        FFechaNomAnt = FFechaFinNomAnt = FFecha.AddDays(-std::trunc(FDiasPeriodoFrePag));
    } else {
        FFechaNomAnt = LeeFecha(a, "FECHA_NOM_ANT");
        FFechaFinNomAnt = LeeFecha(a, "FECHA_FIN_NOM_ANT");
    }
    a.Close();

    int ano = FFecha.Year();
    // The letter case of the code selects a different table: for "M" the first lookup asks for "M"
    // and the second for "m", both in the year of FFecha. The "s" table is looked up under year 0,
    // so it does not change with the run's date.
    FTablaIsrId = TablaId(FTarifaIsr, ano);
    FTablaSubsidioId = TablaId(os::ToLowerAscii(FTarifaIsr), ano);
    FTablaCasId = TablaId("#", ano);
    FTablaSubAcredId = TablaId("s", 0);
    // Cached text; changing the date or type later does not update it until Constantes runs again.
    FTituloNom = TituloNomina(2);
}

TDateTime TbrlNomina::GetFechaIniPer(const std::string& Index) const {
    if (Index == "M") return FFechaIniMes;
    if (Index == "A") return FFechaIniAno;
    return TDateTime();
}

std::string TbrlNomina::DescTipoNom(const std::string& TipoNomina) const {
    return DescTipoNomRun(TipoNomina.empty() ? FTipoNom : TipoNomina);
}

std::string TbrlNomina::FechaTitulo() const { return FNombre + " del " + FFecha.Format("dd/mmm/yyyy"); }

// The type is added in parentheses except for "N" and "S". With NumLineas 2 it goes on a second
// line; any other number keeps a single line.
std::string TbrlNomina::TituloNomina(int NumLineas) const {
    std::string r = FechaTitulo();
    if (!FTipoNomN && !FTipoNomS) r += (NumLineas == 2 ? "\r\n" : " ") + ("(" + DescTipoNom() + ")");
    return r;
}

// Puts the type's description on a line above the date, except for "N". No run gives an empty
// text.
std::string TbrlNomina::Titulo() const {
    if (FNominaId == -1) return std::string();
    std::string r = FTipoNomN ? std::string() : DescTipoNom() + "\r\n";
    return r + FechaTitulo();
}

std::string TbrlNomina::SimboloUnidConcep(const std::string& TipoCalc, const std::string& IdInterno) const {
    return SimboloUnidConcepto(TipoCalc, IdInterno, FEsHoras);
}

bool TbrlNomina::TienePagos() {
    ValidaTransaccion(FTransaction, kSinTransaccion);
    TbrlDADataset& q = *FqryTienePagos;
    q.Close();
    q.ParamByName("NOMINA_ID").SetAsInteger(FNominaId);
    q.Open();
    bool r = !q.IsEmpty() && LeeTexto(q, "TIENE_PAGOS") == "S";
    q.Close();
    return r;
}

namespace {
// One key per system, company and user, so each user's last viewed run is kept apart for each
// company.
std::string LlaveVista() {
    const auto& v = ValoresProceso();
    return "\\" + v.NombreSistema + "\\Empresa " + v.EmpresaId + "\\" + v.NombreUsuario;
}
}  // namespace

// The whole trimmed text must be a number: "12" loads run 12, while "12a" or an empty value leaves
// -1 and loads nothing. In that case only FNominaId is reset; the other fields keep their values.
void TbrlNomina::CargarVista(TbrlRegistry& RegistryConfig) {
    int id = -1;
    if (RegistryConfig.OpenKey(LlaveVista(), false)) {
        std::string t = os::Trim(RegistryConfig.ReadString("Nómina Id"));
        int v = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        if (!t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size()) id = v;
    }
    if (id == -1) {
        FNominaId = -1;
        return;
    }
    LoadFromId(id, 0);
}

// Saves the current id even when it is -1, which CargarVista reads back as no run.
void TbrlNomina::GuardarVista(TbrlRegistry& RegistryConfig) {
    if (RegistryConfig.OpenKey(LlaveVista(), true))
        RegistryConfig.WriteString("Nómina Id", std::to_string(FNominaId), true);
}

}  // namespace brl
