/*
 * Builds the payroll 1.2 complement of a CFDI from a payroll payment or from a travel-allowance
 * record. Both entry points open the employee and employer-registration rows in shared queries,
 * fill a model through the same helpers and end in Entrega, which turns it into a node. Order
 * matters: the transaction first, those rows before the helpers that read them, and the lines
 * before the totals. A payment with ordinary and severance earnings is covered by two documents,
 * told apart by FEsCfdiIndem, and its withholdings are split between them.
 */
#include "cfdi/fillers/ComplSatNominaFillerBrlV12.h"

#include <cmath>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "cfdi/documents/ComplSatNominaMapperV12Brl.h"
#include "cfdi/documents/ConfRetenCfdiPagosNoBrl.h"
#include "cfdi/documents/FactElectFuncsBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"
#include "payroll/AdministradorIncidenciasAsistenciaBrl.h"
#include "payroll/CalcVariosNoBrl.h"
#include "payroll/CalculadorFechaIncidenciasAsistenciaBrl.h"
#include "payroll/EmpleadoBrl.h"
#include "payroll/MemTableBrl.h"
#include "payroll/NominaBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// Punctuation and accented letters that Filtra lets through in names. The first three positions
// are the blank and both cases of Ñ, and the two sets below cut the string at those positions, so
// new characters belong after them.
const std::u16string kTexto =
    u" \u00D1\u00F1!\"%&'\u00B4-:;>=<@_,{}`~\u00E1\u00E9\u00ED\u00F3\u00FA\u00C1\u00C9\u00CD\u00D3\u00DA\u00FC\u00DC";
// The same set without the leading blank, for keys.
const std::u16string kClave = kTexto.substr(1);
// Adds the parentheses, which texts such as "Subsidio para el empleo (efectivamente entregado al
// trabajador)" need, and joins the rest of kTexto after its first three characters.
const std::u16string kTextoOtroPago = u" \u00D1\u00F1()" + kTexto.substr(3);

std::string Filtra(const std::string& s, const std::u16string& permitidos) {
    return FiltraCaracteres(s, true, true, true, permitidos, u'\0');
}
// Pads only what is shorter than n: with n = 3, "1" gives "001", "0001" stays as it is and an
// empty text gives "000".
std::string RellenaIzquierda(char c, size_t n, const std::string& t) {
    return t.size() < n ? std::string(n - t.size(), c) + t : t;
}
std::string Dos(double v) { return TextoRealFijo(v, 18, 2); }
std::string Tres(double v) { return TextoRealFijo(v, 18, 3); }
std::string General(double v) { return TextoReal(v); }
std::string Fecha(TDateTime f) { return f.Format("yyyy-mm-dd"); }
// Compares with a tolerance instead of a plain >, so that the residue of double sums does not turn
// a zero total into an amount to report.
bool Mayor(double x, double y, double paso) { return ComparaReales(x, y, paso) > 0; }
// The whole text has to be a number. "12a" stops after two characters and raises, as do an empty
// text and a value too big for int; the catch sends those failures to the same message.
int Entero(const std::string& s) {
    size_t usados = 0;
    int n = 0;
    try {
        n = std::stoi(s, &usados);
    } catch (const std::exception&) {
        usados = 0;
    }
    if (s.empty() || usados != s.size()) throw std::runtime_error("'" + s + "' is not a valid integer value");
    return n;
}
// A null becomes 0, which callers then use as an id to search with or as a catalogue number
// outside their ranges.
int EnteroOCero(const db::Field& f) { return f.IsNull() ? 0 : f.AsInteger(); }
// Whole number, halves to the even neighbour.
int RedondeoPar(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

// Running totals of one document, filled by LlenaLineas line by line and read afterwards for the
// header totals. The Hay flags are separate from the sums because a section can exist with a zero
// amount, and its total is still written then.
struct TbrlComplSatNominaFiller::Sumas {
    double Sueldos = 0, Separacion = 0, Gravado = 0, Exento = 0, UnaExhibicion = 0, Parcialidades = 0;
    double OtrasDeducciones = 0, Impuestos = 0, OtrosPagos = 0, TipoI = 0;
    // Both are kept as positive numbers. They hold the negative subsidy and tax lines that were
    // moved to deductions or other payments, and are added back when the total of ordinary
    // earnings is worked out.
    double SubsidioNegativo = 0, IsrNegativo = 0;
    bool HayPercepciones = false, HayDeducciones = false, HayOtrosPagos = false;
    // These two come from the withholding split of the whole payment, not from adding up the lines
    // of this document.
    double IsrIndem = 0, TotalRetenciones = 0;
    bool HayPercepOrd = false;
};

// Only composes SQL and creates helpers; no database is touched until SetTransaction binds them. A
// query added here must also be added to the list in SetTransaction, or it stays without database
// and transaction.
TbrlComplSatNominaFiller::TbrlComplSatNominaFiller()
    : FNomina(std::make_unique<TbrlNomina>()),
      FCalculadorFechaIncidAsistencia(std::make_unique<TbrlCalculadorFechaIncidAsistencia>()),
      FEmpleado(std::make_unique<TbrlEmpleado>()),
      FCalcVarios(std::make_unique<TbrlCalcVariosNo>()) {
    auto nueva = [](std::initializer_list<const char*> lineas) {
        auto q = std::make_unique<TbrlDAQuery>();
        for (const char* l : lineas) q->SQL() << l;
        return q;
    };
    // Finds a payment by its own id or by the id of its severance document; the caller sets one
    // parameter and leaves the other at 0. The subquery F adds up the severance earnings (SAT
    // types 22, 23 and 25), and is null for a payment without them. The left joins keep payments
    // without post or department.
    FqryPagoNomina = nueva(
        {"SELECT A.PAGO_NOMINA_ID, A.DOCTO_INDEM_ID, A.EMPLEADO_ID, A.FECHA, A.DIAS_TRAB, A.DIAS_VAC, A.FORMA_PAGO,",
         "  A.CAS_APLICADO, A.TOTAL_PERCEP, A.TOTAL_RETEN, A.DIAS_INCAP, B.NOMINA_ID, B.TIPO_NOM, B.CONCEPTO_AGUI_ID,",
         "  B.CONCEPTO_AGUI_SAL_VAR_ID, B.CONCEPTO_INDEM_ID, B.CONCEPTO_PMAANT_ID, B.FECHA_PAGO, B.FECHA_INICIAL,",
         "  B.FECHA_FINAL, C.DIAS_PERIODO, C.PERIODICIDAD_SAT, C.NOMBRE, D.NOMBRE AS NOMBRE_PUESTO,",
         "  E.NOMBRE AS NOMBRE_DEPTO, A.ISR_INDEM, F.TOTAL_PERCEP_INDEM",
         "FROM PAGOS_NOMINA A",
         "JOIN NOMINAS B ON A.NOMINA_ID = B.NOMINA_ID",
         "JOIN FRECUENCIAS_PAGO C ON B.FREPAG_ID = C.FREPAG_ID",
         "LEFT JOIN PUESTOS_NO D ON A.PUESTO_NO_ID = D.PUESTO_NO_ID",
         "LEFT JOIN DEPTOS_NO E ON A.DEPTO_NO_ID = E.DEPTO_NO_ID",
         "LEFT JOIN (SELECT X.PAGO_NOMINA_ID, SUM(X.IMPORTE) AS TOTAL_PERCEP_INDEM",
         "  FROM PAGOS_NOMINA_DET X LEFT JOIN CONCEPTOS_NO Y ON X.CONCEPTO_NO_ID = Y.CONCEPTO_NO_ID",
         "  WHERE Y.NATURALEZA = 'P' AND Y.TIPO_SAT IN ('22', '23', '25')",
         "  GROUP BY X.PAGO_NOMINA_ID) F ON A.PAGO_NOMINA_ID = F.PAGO_NOMINA_ID",
         "WHERE A.PAGO_NOMINA_ID = :PAGO_NOMINA_ID",
         "OR A.DOCTO_INDEM_ID = :DOCTO_INDEM_ID"});
    // Each subquery is grouped by travel record before it is joined, so several movements do not
    // multiply the row. Type "E" movements are money handed out and "C" money accounted for; the
    // left joins keep a record that has only one kind, with nulls for the other.
    FqryViatico = nueva(
        {"SELECT A.*, B.NUMERO, B.NOMBRE_COMPLETO, (COALESCE(C.IMPORTE, 0) - COALESCE(D.IMPORTE, 0)) AS MONTO_COMPROBAR, "
         "C.IMPORTE AS TOTAL_ENTREGAS, D.IMPORTE AS TOTAL_COMPROBACIONES, E.FECHA_PRIM_ENTREGA, E.FECHA_ULT_ENTREGA, "
         "F.FECHA_PRIM_COMP, F.FECHA_ULT_COMP, G.NOMBRE AS NOMBRE_PUESTO, H.NOMBRE AS NOMBRE_DEPTO "
         "FROM VIATICOS_NO A LEFT JOIN EMPLEADOS B ON A.EMPLEADO_ID = B.EMPLEADO_ID "
         "LEFT JOIN (SELECT VIATICO_NO_ID, SUM(IMPORTE) IMPORTE FROM VIATICOS_NO_DET WHERE TIPO_MOVTO = 'E' "
         "AND INCLUIR_EN_CFDI = 'S' GROUP BY VIATICO_NO_ID) C ON A.VIATICO_NO_ID = C.VIATICO_NO_ID "
         "LEFT JOIN (SELECT VIATICO_NO_ID, SUM(IMPORTE) IMPORTE FROM VIATICOS_NO_DET WHERE TIPO_MOVTO = 'C' "
         "AND INCLUIR_EN_CFDI = 'S' GROUP BY VIATICO_NO_ID) D ON A.VIATICO_NO_ID = D.VIATICO_NO_ID "
         "LEFT JOIN (SELECT VIATICO_NO_ID, MIN(FECHA) FECHA_PRIM_ENTREGA, MAX(FECHA) FECHA_ULT_ENTREGA FROM "
         "VIATICOS_NO_DET WHERE TIPO_MOVTO = 'E' GROUP BY VIATICO_NO_ID) E ON A.VIATICO_NO_ID = E.VIATICO_NO_ID "
         "LEFT JOIN (SELECT VIATICO_NO_ID, MIN(FECHA) FECHA_PRIM_COMP, MAX(FECHA) FECHA_ULT_COMP FROM "
         "VIATICOS_NO_DET WHERE TIPO_MOVTO = 'C' GROUP BY VIATICO_NO_ID) F ON A.VIATICO_NO_ID = F.VIATICO_NO_ID "
         "LEFT JOIN PUESTOS_NO G ON B.PUESTO_NO_ID = G.PUESTO_NO_ID LEFT JOIN DEPTOS_NO H ON B.DEPTO_NO_ID = "
         "H.DEPTO_NO_ID WHERE A.VIATICO_NO_ID = :VIATICO_NO_ID"});
    FqryEmpleado = nueva({"SELECT *", "FROM EMPLEADOS", "WHERE EMPLEADO_ID = :EMPLEADO_ID"});
    FqryRegPatronal = nueva({"SELECT A.*", "FROM REG_PATRONALES A",
                             "JOIN GET_REG_PATRONAL_EMP(:EMPLEADO_ID, :FECHA) B",
                             "ON A.REG_PATRONAL_ID = B.REG_PATRONAL_ID"});
    FqryGetEstadoFiscal = nueva({"SELECT A.NOMBRE_ESTADO, B.CLAVE_FISCAL", "FROM GET_DATOS_CIUDAD(:CIUDAD_ID) A",
                                 "JOIN ESTADOS B", "ON A.ESTADO_ID = B.ESTADO_ID"});
    // Has no text yet: ConfiguraSqlConceptos writes it for each payment, since the lines chosen
    // depend on the kind of document.
    FqryConceptos = std::make_unique<TbrlDAQuery>();
    FqryExcepcionParticular =
        nueva({"SELECT *", "FROM EXCEP_EMPLEADOS", "WHERE NOMINA_ID = :NOMINA_ID", "AND EMPLEADO_ID = :EMPLEADO_ID"});
    FqryPagoDetalle = nueva({"SELECT *", "FROM PAGOS_NOMINA_DET", "WHERE PAGO_NOMINA_ID = :PAGO_NOMINA_ID",
                             "AND CONCEPTO_NO_ID = :CONCEPTO_NO_ID"});
    // Picks leaves that overlap the period. A leave of 3 days from the 10th ends on the 12th (10 +
    // 3 - 1), so it still counts for a period that starts on the 12th.
    FqryIncapacidades = nueva({"SELECT *", "FROM INCAPACIDADES", "WHERE EMPLEADO_ID = :EMPLEADO_ID",
                               "AND FECHA <= :FECHA_FIN", "AND (FECHA + DIAS -1 ) >= :FECHA_INI",
                               "AND ((SECUELA IN('1','5','8') AND (RAMO = 'R')) OR (RAMO IN ('E','M')))"});
    // The latest leave that began by the end of the period, even if it is already over;
    // LlenaIncapacidades falls back on it when no leave overlaps.
    FqryUltimaIncapacidad = nueva({"SELECT FIRST 1 *", "FROM INCAPACIDADES", "WHERE EMPLEADO_ID = :EMPLEADO_ID",
                                   "AND FECHA <= :FECHA_FIN",
                                   "AND ((SECUELA IN('1','5','8') AND (RAMO = 'R')) OR (RAMO IN ('E','M')))",
                                   "ORDER BY FECHA DESC"});
    FqryExisteAtributo = nueva({"SELECT *", "FROM ATRIBUTOS", "WHERE CLAVE_OBJETO = 'EMPLEADOS'",
                                "AND NOMBRE_COLUMNA = :NOMBRE_COLUMNA"});
    FqryGetInfoAtributosEmp = nueva({"SELECT A.NOMBRE_COMPLETO, B.ORIGEN_RECURSOS, B.INGRESOS_PROPIOS, C.VALOR_DESPLEGADO",
                                     "FROM EMPLEADOS A", "JOIN LIBRES_EMPLEADOS B ON A.EMPLEADO_ID = B.EMPLEADO_ID",
                                     "LEFT JOIN LISTAS_ATRIBUTOS C ON B.ORIGEN_RECURSOS = C.LISTA_ATRIB_ID",
                                     "WHERE A.EMPLEADO_ID = :EMPLEADO_ID"});
    FqryGetRfcPatronOrigen = nueva({"SELECT B.RfcPatronOrigen", "FROM EMPLEADOS A",
                                    "JOIN LIBRES_EMPLEADOS B ON A.EMPLEADO_ID = B.EMPLEADO_ID",
                                    "WHERE A.EMPLEADO_ID = :EMPLEADO_ID"});
    FqryDatosAdicionales = nueva({"SELECT *", "FROM DATOS_ADICIONALES", "WHERE NOM_TABLA = 'PAGOS_NOMINA'",
                                  "AND ELEM_ID = :PAGO_NOMINA_ID", "AND TIPO_REG = :TIPO_REG"});
    FqryInsertDatosAdiconales =
        nueva({"INSERT INTO DATOS_ADICIONALES (DATOS_ADICIONALES_ID, NOM_TABLA, ELEM_ID, TIPO_REG, CLAVE, DATOS)",
               "VALUES (-1, 'PAGOS_NOMINA', :PAGO_NOMINA_ID, '1', :ORIGEN_RECURSOS, :INGRESOS_PROPIOS)"});
    FqryGetClaveNombreBanco = nueva({"SELECT D.CLAVE_FISCAL, D.NOMBRE", "FROM EMPLEADOS A",
                                     "JOIN GRUPOS_PAGOS_ELECT B ON A.GRUPO_PAGO_ELECT_ID = B.GRUPO_PAGO_ELECT_ID",
                                     "JOIN CUENTAS_BANCARIAS C ON B.CUENTA_BAN_ID = C.CUENTA_BANCARIA_ID",
                                     "JOIN BANCOS D ON C.BANCO_ID = D.BANCO_ID", "WHERE A.EMPLEADO_ID = :EMPLEADO_ID"});
    FqryGetUltSueldoMes = nueva({"SELECT SUM(IMPORTE) AS SUELDO_MES", "FROM PAGOS_NOMINA A",
                                 "JOIN PAGOS_NOMINA_DET B ON A.PAGO_NOMINA_ID = B.PAGO_NOMINA_ID",
                                 "JOIN CONCEPTOS_NO C ON B.CONCEPTO_NO_ID = C.CONCEPTO_NO_ID",
                                 "WHERE A.EMPLEADO_ID = :EMPLEADO_ID", "AND A.FECHA BETWEEN :FECHA_INI AND :FECHA_FIN",
                                 "AND C.ID_INTERNO = '1'"});
    FqryGetConcepto = nueva({"SELECT *", "FROM CONCEPTOS_NO", "WHERE CONCEPTO_NO_ID = :CONCEPTO_NO_ID"});
    FQryConceptoSubem = nueva({"SELECT *", "FROM CONCEPTOS_NO", "WHERE ID_INTERNO = '7'"});
    FqrySubcontratacion = nueva({"SELECT A.PORCENTAJE_TIEMPO, B.RFC", "FROM SUBCONTRATOS_EMP A",
                                 "JOIN TERCEROS_CO B ON A.TERCERO_CO_ID = B.TERCERO_CO_ID",
                                 "WHERE EMPLEADO_ID = :EMPLEADO_ID"});
    FqryGetIncidencia = nueva({"SELECT *", "FROM INCIDENCIAS", "WHERE INCIDENCIA_ID = :INCIDENCIA_ID"});
    FqryGetSaldoFavor = nueva({"SELECT D.DATOS", "FROM EXCEP_EMPLEADOS A",
                               "LEFT JOIN EXCEP_EMPLEADOS_DET B ON A.EXCEP_EMPLEADO_ID = B.EXCEP_EMPLEADO_ID",
                               "JOIN CONCEPTOS_NO C ON B.CONCEPTO_NO_ID = C.CONCEPTO_NO_ID",
                               "JOIN DATOS_ADICIONALES D ON D.ELEM_ID = B.EXCEP_EMP_DET_ID",
                               "WHERE A.NOMINA_ID = :NOMINA_ID", "AND A.EMPLEADO_ID = :EMPLEADO_ID",
                               "AND C.ID_INTERNO = 'A'"});
    FExisteExcepPart = nueva({"SELECT COUNT(*) AS EXISTE", "FROM EXCEP_EMPLEADOS A",
                              "LEFT JOIN EXCEP_EMPLEADOS_DET B ON A.EXCEP_EMPLEADO_ID = B.EXCEP_EMPLEADO_ID",
                              "JOIN CONCEPTOS_NO C ON B.CONCEPTO_NO_ID = C.CONCEPTO_NO_ID",
                              "WHERE A.NOMINA_ID = :NOMINA_ID", "AND A.EMPLEADO_ID = :EMPLEADO_ID",
                              "AND C.ID_INTERNO = 'A'"});
    const char* unionDet = "LEFT JOIN CONCEPTOS_NO B ON A.CONCEPTO_NO_ID = B.CONCEPTO_NO_ID";
    // Counts ordinary earnings. Concepts of type "I" or "O" count whatever their SAT type; the
    // rest must lie outside 22, 23 and 25. The IS NULL test is needed because NOT IN on a null SAT
    // type is not true and would lose the line.
    FQryVerificaPercepOrd = nueva(
        {"SELECT COUNT(*) AS NUM_PER_ORD", "FROM PAGOS_NOMINA_DET A", unionDet,
         "WHERE A.PAGO_NOMINA_ID = :PAGO_NOMINA_ID", "AND B.NATURALEZA = 'P'",
         "AND (B.TIPO IN ('I','O') OR (B.TIPO NOT IN ('I','O') AND (B.TIPO_SAT NOT IN ('22','23','25') OR B.TIPO_SAT IS NULL)))"});
    // The counterpart of the previous count. When both are above zero, the payment needs two
    // documents and its withholdings must be split.
    FQryVerificaPercepIndem = nueva({"SELECT COUNT(*) AS NUM_PER_INDEM", "FROM PAGOS_NOMINA_DET A", unionDet,
                                     "WHERE A.PAGO_NOMINA_ID = :PAGO_NOMINA_ID", "AND B.TIPO NOT IN ('I','O')",
                                     "AND B.TIPO_SAT IN ('22','23','25')", "AND B.NATURALEZA = 'P'"});
    FQryExistenConceptosSubsidio = nueva({"SELECT COUNT(*) AS EXISTEN", "FROM PAGOS_NOMINA_DET A", unionDet,
                                          "WHERE A.PAGO_NOMINA_ID = :PAGO_NOMINA_ID",
                                          "AND B.ID_INTERNO IN ('7','B','C')"});
    FqryGetNumDiasPagarIndemnizacion = nueva({"SELECT SUM(A.UNIDADES) AS NUM_DIAS_PAGAR", "FROM PAGOS_NOMINA_DET A",
                                              unionDet, "WHERE PAGO_NOMINA_ID = :PAGO_NOMINA_ID",
                                              "AND B.NATURALEZA = 'P'", "AND B.TIPO_CALC = 'D'",
                                              "AND B.TIPO_SAT IN ('22','23','25')"});
    // The calculator works on this filler's employee object, so loading FEmpleado is what chooses
    // the person for the seniority and salary calculations below.
    FCalcVarios->SetEmp(FEmpleado.get());
}

TbrlComplSatNominaFiller::~TbrlComplSatNominaFiller() = default;

// Rebinds queries, helpers and context together, so that one document is not read through two
// transactions. A null value detaches them all and stops there; the attendance calculator and the
// preferences are then absent until a real transaction arrives.
void TbrlComplSatNominaFiller::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    FTransaction = Value;
    TbrlDADatabase* db = Value ? Value->DefaultDatabase() : nullptr;
    for (TbrlDAQuery* q :
         {FqryEmpleado.get(), FqryPagoNomina.get(), FqryViatico.get(), FqryRegPatronal.get(), FqryGetEstadoFiscal.get(),
          FqryConceptos.get(), FqryPagoDetalle.get(), FqryExcepcionParticular.get(), FqryIncapacidades.get(),
          FqryUltimaIncapacidad.get(), FqryExisteAtributo.get(), FqryGetInfoAtributosEmp.get(),
          FqryDatosAdicionales.get(), FqryInsertDatosAdiconales.get(), FqryGetClaveNombreBanco.get(),
          FqryGetUltSueldoMes.get(), FqryGetConcepto.get(), FqrySubcontratacion.get(), FqryGetIncidencia.get(),
          FqryGetSaldoFavor.get(), FExisteExcepPart.get(), FqryGetNumDiasPagarIndemnizacion.get(),
          FqryGetRfcPatronOrigen.get(), FQryConceptoSubem.get(), FQryVerificaPercepOrd.get(),
          FQryVerificaPercepIndem.get(), FQryExistenConceptosSubsidio.get()}) {
        // Closed before the change, since an open cursor belongs to the transaction that opened
        // it.
        q->Close();
        q->SetTransaction(Value);
        q->SetDatabase(db);
    }
    FEmpleado->SetTransaction(Value);
    FCalcVarios->SetTransaction(Value);
    FNomina->SetTransaction(Value);
    FCalculadorFechaIncidAsistencia->SetTransaction(Value);
    // The attendance calculator was created for the previous transaction, so it is dropped here
    // and built again at the end. While it is absent, LlenaLineas has no calculated overtime to
    // fall back on.
    FAdmIncidAsistencias.reset();
    FContexto.SetDatabase(db);
    // The calculator lets go of the old preferences before new ones are read from the context, so
    // an exception below does not leave it pointing at them.
    FCalcVarios->SetPrefer(nullptr);
    if (Value && !db)
        throw std::runtime_error("Error: La base de datos no se ha asignado a la transacción del objeto de CfdFiller.");
    if (!Value) return;
    TbrlPreferEmpresaNO& prefer = FContexto.PreferNO();
    FCalcVarios->SetPrefer(&prefer);
    // Comes last because it needs the calculator with its preferences already in place, and the
    // rounding factor from those same preferences.
    FAdmIncidAsistencias = CreaAdministradorIncidencias(Value, FCalcVarios.get(), false, 0,
                                                        prefer.FieldByName("FACTOR_REDONDEO_NO")->GetAsFloat());
}

TbrlDAQuery& TbrlComplSatNominaFiller::Abre(TbrlDAQuery& q) {
    q.Close();
    q.Open();
    return q;
}

// Reads the first two characters as hours and the last two as minutes, ignoring what lies between:
// "08:30" gives 8.5 and "02:20" gives 2.33. A text shorter than two characters counts as no hours;
// anything but digits in those places raises through Entero.
double TbrlComplSatNominaFiller::HorasDecimales(const std::string& Texto) {
    if (Texto.size() < 2) return 0;
    int h = Entero(Texto.substr(0, 2));
    int m = Entero(Texto.substr(Texto.size() - 2));
    double v = h + m / 60.0;
    return std::nearbyint(v * 100) / 100;
}

// The custom columns of employees need not exist in a given database, and a query that names a
// missing column fails. Looking them up in ATRIBUTOS first decides which of those queries may run
// for this document.
void TbrlComplSatNominaFiller::ValidaAtributos() {
    auto existe = [&](const char* columna) {
        TbrlDAQuery& q = *FqryExisteAtributo;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("NOMBRE_COLUMNA").SetAsString(columna);
        q.Open();
        return !q.Eof();
    };
    // This flag means that the column has been looked up, not that an RFC is valid. The answer is
    // kept for the life of the object, while the two government columns are looked up on each
    // call.
    if (!FRfcPatronOrigenValido) {
        FRfcPatronOrigenValido = true;
        FTieneRfcPatronOrigen = existe("RFCPATRONORIGEN");
    }
    // Both columns are required because FqryGetInfoAtributosEmp names both in one statement.
    FEsEntidadGub = existe("ORIGEN_RECURSOS") && existe("INGRESOS_PROPIOS");
}

// Chooses the lines of the document. An ordinary one takes the earnings outside severance and all
// withholdings; a severance one takes the earnings of SAT types 22, 23 and 25, negative subsidy
// lines and withholdings that are not negative. A withholding can thus appear in both, and its
// share is settled later. The text is replaced while the query is closed, and the caller sets the
// parameter afterwards.
void TbrlComplSatNominaFiller::ConfiguraSqlConceptos(bool EsCfdiIndem) {
    TbrlDAQuery& q = *FqryConceptos;
    q.Close();
    q.SQL().Clear();
    q.SQL() << "SELECT A.*, B.*"
            << "FROM PAGOS_NOMINA_DET A"
            << "JOIN CONCEPTOS_NO B ON A.CONCEPTO_NO_ID = B.CONCEPTO_NO_ID"
            << "WHERE A.PAGO_NOMINA_ID = :PAGO_NOMINA_ID";
    if (!EsCfdiIndem)
        q.SQL() << "AND ((B.NATURALEZA = 'P' AND B.TIPO NOT IN ('I','O') AND"
                << "  (B.TIPO_SAT NOT IN ('22','23','25') OR B.TIPO_SAT IS NULL))"
                << "  OR (B.NATURALEZA = 'P' AND B.TIPO IN ('I','O'))"
                << "  OR B.NATURALEZA = 'R')";
    else
        q.SQL() << "AND ((B.NATURALEZA = 'P' AND B.TIPO_SAT IN ('22','23','25') AND B.TIPO NOT IN ('I','O'))"
                << "  OR (B.NATURALEZA = 'P' AND B.ID_INTERNO = '7' AND A.IMPORTE < 0)"
                << "  OR (B.NATURALEZA = 'R' AND A.IMPORTE >= 0))";
}

// Expects the issuer's RFC already in the CFDI, the employer registration open on its row when
// there is an employment relation, and ValidaAtributos already run, because it set
// FTieneRfcPatronOrigen.
void TbrlComplSatNominaFiller::LlenaEmisor(TbrlCompSat& aCompSat, TbrlComplSatNomina& Modelo, bool RelacionLaboral,
                                           int EmpleadoId) {
    TbrlEmisorComplSatNomina& e = Modelo.Emisor();
    // An RFC of 13 characters belongs to an individual, who must also give a CURP; a company's has
    // 12. Characters are counted in UTF-16 because Ñ takes two bytes in UTF-8: a company RFC with
    // one Ñ is 13 bytes long and would pass for an individual's.
    if (os::Utf8ToUtf16(aCompSat.Emisor().Rfc()).size() == 13) {
        const std::string curp = FContexto.DatosEmpresa().CurpEmpresa();
        if (curp.empty())
            throw std::runtime_error("La CURP de la empresa no ha sido indicada.\rIndíquela en la administración del sistema.");
        if (os::Utf8ToUtf16(curp).size() != 18)
            throw std::runtime_error("La CURP de la empresa no es válida.\rModifíquela en la administración del sistema.");
        e.SetCURP(curp);
    }
    if (RelacionLaboral) e.SetRegistroPatronal(FqryRegPatronal->FieldByName("NUM_REG_PATRONAL").AsString());
    if (FTieneRfcPatronOrigen) {
        std::string rfc;
        // Only the reading is inside the try, so a failure there becomes the message about the
        // custom field. The comparison with the issuer stays outside and keeps its own message.
        try {
            TbrlDAQuery& q = *FqryGetRfcPatronOrigen;
            TbrlCierraAlSalir c{q};
            q.Close();
            q.ParamByName("EMPLEADO_ID").SetAsInteger(EmpleadoId);
            q.Open();
            std::string valor = q.Eof() ? std::string() : q.FieldByName("RfcPatronOrigen").AsString();
            FValidadorRfc.SetRfc(valor);
            // A valid RFC is compared and written in its standard form, so that another way of
            // typing the issuer's RFC is still recognised as equal; an invalid one goes on as
            // typed.
            rfc = FValidadorRfc.RfcValido() ? FValidadorRfc.RfcEstandarizado() : valor;
        } catch (const std::exception&) {
            throw std::runtime_error(
                "El campo particular 'RfcPatronOrigen' de empleados \rno se creo correctamente.\rConsulte a su "
                "distribuidor Brelanto.");
        }
        if (rfc == aCompSat.Emisor().Rfc())
            throw std::runtime_error(
                "El campo particular 'RfcPatronOrigen' de empleados no puede ser igual al RFC de la empresa.");
        e.SetRFCPatronOrigen(rfc);
    }
}

// Reads the open employee row and uses FNombreCompleto in its messages, so both must be set
// before. The CURP is mandatory for everybody, the social security number only with an employment
// relation.
void TbrlComplSatNominaFiller::LlenaCurpYNss(TbrlComplSatNomina& Modelo, bool RelacionLaboral) {
    TbrlDAQuery& emp = *FqryEmpleado;
    TbrlReceptorComplSatNomina& r = Modelo.Receptor();
    std::string curp = emp.FieldByName("CURP").AsString();
    if (curp.empty()) throw std::runtime_error("La CURP del empleado " + FNombreCompleto + " no ha sido indicada.");
    if (os::Utf8ToUtf16(curp).size() != 18)
        throw std::runtime_error("La CURP del empleado " + FNombreCompleto + " no es válida.");
    r.SetCURP(curp);
    if (RelacionLaboral) {
        std::string nss = emp.FieldByName("REG_IMSS").AsString();
        if (nss.empty())
            throw std::runtime_error("El número de seguridad social del empleado " + FNombreCompleto +
                                     " no ha sido indicado.");
        // Up to 15 digits are accepted, and a number written with hyphens or blanks raises.
        if (nss.size() > 15 || !SoloDigitos(nss))
            throw std::runtime_error("El número de seguridad social del empleado " + FNombreCompleto + " no es válido.");
        r.SetNumSeguridadSocial(nss);
    }
}

// Called only for payment by transfer ("T"). It needs the employee row, where the electronic
// payment group leads to the bank and the account number is stored.
void TbrlComplSatNominaFiller::LlenaBanco(TbrlComplSatNomina& Modelo) {
    TbrlDAQuery& emp = *FqryEmpleado;
    if (emp.FieldByName("GRUPO_PAGO_ELECT_ID").IsNull())
        throw std::runtime_error("El empleado " + FNombreCompleto +
                                 " no tiene asignado su grupo de pagos electrónicos.\rIndíquelo en la forma de pago del "
                                 "empleado.");
    std::string cuenta = emp.FieldByName("NUM_CTABAN_PAGO_ELECT").AsString();
    if (cuenta.empty())
        throw std::runtime_error("El número de cuenta de depósito del empleado " + FNombreCompleto +
                                 " no ha sido indicado.\rIndíquelo en la forma de pago del empleado.");
    size_t l = cuenta.size();
    if (l > 18)
        throw std::runtime_error("El número de cuenta de depósito del empleado " + FNombreCompleto +
                                 " no debe ser mayor de 18 dígitos.\rIndíquelo en la forma de pago del empleado.");
    // Pads the account to the next accepted length: 8 digits become 10, 13 become 16 and 17 become
    // 18, while lengths 10, 11, 16 and 18 stay as they are.
    size_t n = l;
    if (l <= 9)
        n = 10;
    else if (l >= 12 && l <= 15)
        n = 16;
    else if (l == 17)
        n = 18;
    Modelo.Receptor().SetCuentaBancaria(RellenaIzquierda('0', n, cuenta));
    // An account of 18 digits is a CLABE, which already starts with the bank's code, so the bank
    // is written only for the other lengths. A 17-digit account padded to 18 is treated as a CLABE
    // too.
    if (n != 18) {
        TbrlDAQuery& q = *FqryGetClaveNombreBanco;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("EMPLEADO_ID").SetAsInteger(emp.FieldByName("EMPLEADO_ID").AsInteger());
        q.Open();
        if (q.Eof() || q.FieldByName("CLAVE_FISCAL").IsNull())
            throw std::runtime_error("La clave fiscal del banco '" +
                                     (q.Eof() ? std::string() : q.FieldByName("NOMBRE").AsString()) +
                                     "' no ha sido indicada.");
        Modelo.Receptor().SetBanco(q.FieldByName("CLAVE_FISCAL").AsString());
    }
}

// The state is that of the employer registration's city, not of the employee's address. A
// registration without city is searched with id 0, and finding no row is reported as a missing
// city.
void TbrlComplSatNominaFiller::LlenaClaveEntFed(TbrlComplSatNomina& Modelo) {
    TbrlDAQuery& rp = *FqryRegPatronal;
    TbrlDAQuery& q = *FqryGetEstadoFiscal;
    TbrlCierraAlSalir c{q};
    q.Close();
    q.ParamByName("CIUDAD_ID").SetAsInteger(EnteroOCero(rp.FieldByName("CIUDAD_ID")));
    q.Open();
    if (q.Eof())
        throw std::runtime_error("El registro patronal " + rp.FieldByName("NUM_REG_PATRONAL").AsString() +
                                 " no tiene indicado su ciudad.\rIndíquela en las preferencias de la empresa.");
    std::string clave = q.FieldByName("CLAVE_FISCAL").AsString();
    if (os::Trim(clave).empty())
        throw std::runtime_error("El estado " + q.FieldByName("NOMBRE_ESTADO").AsString() +
                                 " no tiene indicado su clave fiscal.");
    Modelo.Receptor().SetClaveEntFed(clave);
}

// Adds up concept "1" over the calendar month before FechaFinal: for 15 March, the whole of
// February. When that gives nothing, it takes 30 times the daily salary, so 500.00 a day gives
// 15000.00. The number serves the comparisons, and Texto the value written in the complement.
double TbrlComplSatNominaFiller::UltimoSueldoMensual(int EmpleadoId, TDateTime FechaFinal, std::string& Texto) {
    TDateTime mesAnterior = PrimerDiaMes(FechaFinal).AddDays(-1);
    double sueldo = 0;
    {
        TbrlDAQuery& q = *FqryGetUltSueldoMes;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("EMPLEADO_ID").SetAsInteger(EmpleadoId);
        q.ParamByName("FECHA_INI").SetAsDate(PrimerDiaMes(mesAnterior));
        q.ParamByName("FECHA_FIN").SetAsDate(UltimoDiaMes(mesAnterior));
        q.Open();
        sueldo = CampoComoReal(q.FieldByName("SUELDO_MES"));
        Texto = q.FieldByName("SUELDO_MES").AsString();
    }
    if (!Mayor(sueldo, 0, 0.000001)) {
        sueldo = CampoComoReal(FqryEmpleado->FieldByName("SALARIO_DIARIO")) * 30;
        Texto = Dos(sueldo);
    }
    return sueldo;
}

// Reads the employee's own integrated salary first, then that of the last incidence of type "1" up
// to the date. HayFila tells the callers whether the second one exists; without it, the employee's
// salary is the one to use.
TbrlComplSatNominaFiller::Salarios TbrlComplSatNominaFiller::LeeSalarios(int EmpleadoId, TDateTime Fecha) {
    Salarios s;
    std::string tipo;
    TDateTime fechaInci;
    s.Empleado = CampoComoReal(FqryEmpleado->FieldByName("SALARIO_INTEG"));
    // IncidenciaId is filled by this call and needed twice: for the query below and later by
    // SalarioIntegrado.
    if (!FCalcVarios->GetUltInci(EmpleadoId, "1", Fecha, 0, s.IncidenciaId, tipo, fechaInci)) return s;
    TbrlDAQuery& q = *FqryGetIncidencia;
    TbrlCierraAlSalir c{q};
    q.Close();
    q.ParamByName("INCIDENCIA_ID").SetAsInteger(s.IncidenciaId);
    q.Open();
    s.HayFila = !q.Eof();
    if (s.HayFila) s.Incidencia = CampoComoReal(q.FieldByName("SALARIO_INTEG"));
    return s;
}

// Gives the salary itself while it is below the IMSS maximum of the date, and asks the calculator
// for the value otherwise. With a maximum of 2500, a salary of 1800 comes back unchanged, and one
// of 2500 or more goes to the calculator. The incidence may be judged on another date than the
// employee's salary; a payroll passes the same date twice.
double TbrlComplSatNominaFiller::SalarioIntegrado(const Salarios& s, TDateTime SinIncidencia, TDateTime ConIncidencia) {
    int err = 0;
    if (!s.HayFila)
        return s.Empleado < FCalcVarios->SalIntMaxImss(SinIncidencia) ? s.Empleado
                                                                      : FCalcVarios->SalInt(SinIncidencia, 0, 0, err);
    return s.Incidencia < FCalcVarios->SalIntMaxImss(ConIncidencia)
               ? s.Incidencia
               : FCalcVarios->SalIntEnFecha(ConIncidencia, 0, 0, err, s.IncidenciaId);
}

// Counts whole weeks with both end days included: from 1 to 14 January there are 13 + 1 = 14 days,
// so "P2W", while up to the 13th it is "P1W". The floors drop any time of day, which could
// otherwise move the result by a day.
void TbrlComplSatNominaFiller::LlenaAntiguedad(TbrlReceptorComplSatNomina& r, TDateTime Corte) {
    TDateTime ingreso = FCalcVarios->GetFechaIngreso(Corte);
    r.SetFechaInicioRelLaboral(Fecha(ingreso));
    int semanas = static_cast<int>(std::floor((std::floor(Corte.Serial()) - std::floor(ingreso.Serial()) + 1) / 7));
    r.SetAntiguedad("P" + std::to_string(semanas) + "W");
}

// Any value but "S" is written as "No", and a one-digit working-day code such as "1" becomes "01".
void TbrlComplSatNominaFiller::LlenaSindicatoYJornada(TbrlReceptorComplSatNomina& r) {
    TbrlDAQuery& emp = *FqryEmpleado;
    r.SetSindicalizado(emp.FieldByName("ES_SINDICALIZADO").AsString() == "S" ? "Sí" : "No");
    r.SetTipoJornada(RellenaIzquierda('0', 2, emp.FieldByName("JORNADA_SAT").AsString()));
}

// Regimes up to 4 need an employment relation and higher ones exclude it: regime 2 with contract 1
// passes, regime 9 with a relation raises. A missing regime arrives as 0 and falls in the first
// group. Salto only changes the line break in the message.
void TbrlComplSatNominaFiller::ValidaRegimen(TbrlReceptorComplSatNomina& r, bool Relacion, int Regimen,
                                             const char* Salto) {
    if ((Relacion && Regimen > 4) || (!Relacion && Regimen <= 4))
        throw std::runtime_error("El contrato de la información fiscal del empleado " + FNombreCompleto + Salto +
                                 "no es válido para el régimen fiscal al que pertenece empleado.");
    r.SetTipoRegimen(RellenaIzquierda('0', 2, std::to_string(Regimen)));
}

// Fuente is the payment or the travel record, whose queries both supply the two names. A payment
// gives the post and department stored with it, a travel record the employee's present ones. The
// risk class comes from the registration and is demanded only with an employment relation.
void TbrlComplSatNominaFiller::LlenaPuestoYRiesgo(TbrlReceptorComplSatNomina& r, TbrlDAQuery& Fuente, bool Asimilado,
                                                  bool Relacion) {
    TbrlDAQuery& rp = *FqryRegPatronal;
    r.SetNumEmpleado(FqryEmpleado->FieldByName("NUMERO").AsString());
    if (!Asimilado) {
        r.SetDepartamento(Filtra(Fuente.FieldByName("NOMBRE_DEPTO").AsString(), kTexto));
        r.SetPuesto(Filtra(Fuente.FieldByName("NOMBRE_PUESTO").AsString(), kTexto));
    }
    if (!Relacion) return;
    std::string riesgo = rp.FieldByName("CLASE_RIESGO_SAT").AsString();
    if (riesgo.empty())
        throw std::runtime_error("El registro patronal " + rp.FieldByName("NUM_REG_PATRONAL").AsString() +
                                 " no tiene indicado su clase riesgo.\rIndíquela en las preferencias de la empresa.");
    r.SetRiesgoPuesto(riesgo);
}

// Only the first letter counts. Other letters give an empty text, but the leave queries return
// only branches R, E and M.
std::string TbrlComplSatNominaFiller::TipoIncapacidad(const std::string& Ramo) const {
    char c = Ramo.empty() ? ' ' : Ramo[0];
    if (c == 'R') return "01";
    if (c == 'E') return "02";
    if (c == 'M') return "03";
    return std::string();
}

// Returns true only when a line was really added, which callers use to decide whether the document
// has deductions. Importe is what the caller found, and the split below may replace it.
bool TbrlComplSatNominaFiller::AgregaDeduccion(const std::string& TipoSat, const std::string& Clave,
                                               const std::string& Nombre, double Importe, double& SumaImpuestos,
                                               double& SumaOtras, TbrlComplSatNomina& Modelo, int PagoNominaDetId) {
    // When the payment has two documents, the split table holds each withholding's share: a tax of
    // 1000 may stand there as 700 ordinary and 300 severance, and the one for this document is
    // taken. A line that is not in the table stays whole in the ordinary document and is left out
    // of the severance one.
    if (FHayPercepOrdIndem && FConceptosConfigurados) {
        if (FConceptosConfigurados->Locate("PAGO_NOMINA_DET_ID", memtable::Value(PagoNominaDetId)))
            Importe = FConceptosConfigurados->FieldByName(FEsCfdiIndem ? "IMPORTE_INDEM" : "IMPORTE_ORD").AsFloat();
        else if (FEsCfdiIndem)
            return false;
    }
    // Zero and negative amounts give no deduction; negative lines that must be shown are turned
    // round by the caller first.
    if (!Mayor(Importe, 0, 0.00001)) return false;
    TbrlDeduccionComplSatNomina& d = Modelo.Deducciones().Add();
    // Padded before the comparison below, so "2" and "002" both count as tax; types such as "071"
    // or "081" go to the other deductions.
    std::string tipo = RellenaIzquierda('0', 3, TipoSat);
    d.SetTipoDeduccion(tipo);
    d.SetClave(RellenaIzquierda('0', 3, Filtra(Clave, kClave)));
    d.SetConcepto(Filtra(Nombre, kTexto));
    d.SetImporte(Dos(Importe));
    (tipo == "002" ? SumaImpuestos : SumaOtras) += Importe;
    return true;
}

// Fills a node that the caller has already added, so a zero amount still leaves its node in the
// document. Type "I" amounts are summed apart because they are not taken off the payment's total
// earnings as the rest are.
void TbrlComplSatNominaFiller::AgregaOtroPago(const std::string& TipoOtroPagoSat, const std::string& Clave,
                                              const std::string& Nombre, const std::string& IdInterno,
                                              const std::string& Tipo, double Importe, double& SumaTipoI,
                                              double& SumaOtros, TbrlOtroPagoComplSatNomina& OtroPago) {
    OtroPago.SetTipoOtroPago(RellenaIzquierda('0', 3, TipoOtroPagoSat));
    OtroPago.SetClave(RellenaIzquierda('0', 3, Filtra(Clave, kClave)));
    OtroPago.SetConcepto(Filtra(Nombre, kTextoOtroPago));
    OtroPago.SetImporte(Dos(Importe));
    // Reads the caused subsidy from the open payment row, so a call with "7" needs that row; the
    // travel document writes its subsidy node by hand for this reason.
    if (IdInterno == "7") OtroPago.SubsidioAlEmpleado().SetSubsidioCausado(FqryPagoNomina->FieldByName("CAS_APLICADO").AsString());
    // Must follow SetImporte, because the compensation may take its balance from the amount just
    // written.
    if (IdInterno == "A") AgregaCompensacionSaldos(OtroPago);
    (Tipo == "I" ? SumaTipoI : SumaOtros) += Importe;
}

// Describes the tax balance in favour that this payment returns. It expects the payment query on
// its row, and the line query too, whose concept name appears in the error message.
void TbrlComplSatNominaFiller::AgregaCompensacionSaldos(TbrlOtroPagoComplSatNomina& OtroPago) {
    TbrlDAQuery& pago = *FqryPagoNomina;
    int nominaId = pago.FieldByName("NOMINA_ID").AsInteger();
    int empleadoId = pago.FieldByName("EMPLEADO_ID").AsInteger();
    TbrlCompensacionSaldosAFavorComplSatNomina& c = OtroPago.CompensacionSaldosAFavor();
    int existe = 0;
    {
        TbrlDAQuery& q = *FExisteExcepPart;
        TbrlCierraAlSalir cq{q};
        q.Close();
        q.ParamByName("NOMINA_ID").SetAsInteger(nominaId);
        q.ParamByName("EMPLEADO_ID").SetAsInteger(empleadoId);
        q.Open();
        existe = q.FieldByName("EXISTE").AsInteger();
    }
    // Without an entry for concept "A" in the employee's exceptions, the payment is taken as the
    // whole balance: 350.00 paid gives a balance of 350.00 of the payment's year and a remainder
    // of 0.00.
    if (existe < 1) {
        c.SetSaldoAFavor(Dos(std::stod(OtroPago.Importe())));
        c.SetAno(pago.FieldByName("FECHA").AsDateTime().Year());
        c.SetRemanenteSalFav("0.00");
        return;
    }
    TbrlDAQuery& q = *FqryGetSaldoFavor;
    TbrlCierraAlSalir cq{q};
    q.Close();
    q.ParamByName("NOMINA_ID").SetAsInteger(nominaId);
    q.ParamByName("EMPLEADO_ID").SetAsInteger(empleadoId);
    q.Open();
    // Here the entry exists but has no additional data, so the balance cannot be known; raising is
    // preferred to assuming it equals the payment.
    if (q.Eof())
        throw std::runtime_error("El concepto " + FqryConceptos->FieldByName("NOMBRE").AsString() +
                                 " no tiene indicada su información de saldo a favor.\rIndíquela en la excepción "
                                 "particular.");
    if (!FInfoSaldoFavor) FInfoSaldoFavor = std::make_unique<TbrlParametrosCaptura>();
    // The text holds named values. Balance and remainder must begin with a number, since std::stod
    // throws otherwise, and the year must be a whole number for Entero.
    FInfoSaldoFavor->SetParamsText(LeeCampoUtf8(q.FieldByName("DATOS")));
    c.SetSaldoAFavor(Dos(std::stod(FInfoSaldoFavor->GetParamValue("SALDO_FAVOR"))));
    c.SetAno(Entero(FInfoSaldoFavor->GetParamValue("AÑO")));
    c.SetRemanenteSalFav(Dos(std::stod(FInfoSaldoFavor->GetParamValue("REMANENTE"))));
}

// Last step of both entry points. The complement's version follows from today's date and the
// CFDI's version, and the mapper must be the one that takes this model. The CFDI is changed only
// by the last statement, which also takes ownership, so earlier errors leave it as it was.
void TbrlComplSatNominaFiller::Entrega(TbrlCompSat& aCompSat, const TbrlComplSatNomina& Modelo) {
    std::string version =
        TbrlFactElectFuncs::GetVersionComplemento("nomina12:Nomina", TDateTime::Now(), aCompSat.Version());
    std::unique_ptr<TbrlComplSatMapper> m = TbrlComplSatMapperFactory::CreateInstance("nomina12:Nomina", version);
    auto* nomina = dynamic_cast<TbrlComplSatNominaMapperV12*>(m.get());
    if (!nomina) throw std::runtime_error("Error en TbrlComplSatNominaFiller: No existe el mapeador del complemento de nómina.");
    nomina->SetNodeFromComplSat(Modelo);
    aCompSat.Complemento().AddMapper(std::move(m));
}

// The id may be that of a payment or that of a severance document. It ends without adding anything
// when there is no payment, employee row or employer registration; data that is present but
// incomplete raises.
void TbrlComplSatNominaFiller::AgregaComplemento(TbrlCompSat& aCompSat, int aPagoNominaId) {
    ValidaAtributos();
    FEsCfdiIndem = false;
    FHayPercepOrdIndem = false;
    TbrlDAQuery& pago = *FqryPagoNomina;
    TbrlCierraAlSalir cp{pago};
    pago.Close();
    pago.ParamByName("PAGO_NOMINA_ID").SetAsInteger(aPagoNominaId);
    // Searches by payment id first, with 0 in the other parameter so that only one half of the OR
    // can match. If that finds nothing, the roles are swapped and a hit means that the severance
    // document was asked for.
    pago.ParamByName("DOCTO_INDEM_ID").SetAsInteger(0);
    pago.Open();
    if (pago.Eof()) {
        pago.Close();
        pago.ParamByName("PAGO_NOMINA_ID").SetAsInteger(0);
        pago.ParamByName("DOCTO_INDEM_ID").SetAsInteger(aPagoNominaId);
        pago.Open();
        if (pago.Eof()) return;
        FEsCfdiIndem = true;
    }
    // Taken from the row, because after the second search aPagoNominaId is the id of the severance
    // document and would match no payment lines.
    FPagoNominaId = pago.FieldByName("PAGO_NOMINA_ID").AsInteger();
    auto cuenta = [&](TbrlDAQuery& q, const char* campo) {
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("PAGO_NOMINA_ID").SetAsInteger(FPagoNominaId);
        q.Open();
        return q.FieldByName(campo).AsInteger();
    };
    Sumas s;
    s.HayPercepOrd = cuenta(*FQryVerificaPercepOrd, "NUM_PER_ORD") > 0;
    bool hayPercepIndem = cuenta(*FQryVerificaPercepIndem, "NUM_PER_INDEM") > 0;
    // Shared with AgregaDeduccion and LlenaEntidadGub, which divide their amounts between two
    // documents only when this is true.
    FHayPercepOrdIndem = s.HayPercepOrd && hayPercepIndem;
    {
        TbrlDAQuery& q = *FqryDatosAdicionales;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("PAGO_NOMINA_ID").SetAsInteger(FPagoNominaId);
        q.ParamByName("TIPO_REG").SetAsString("3");
        q.Open();
        // An amount stored with the payment under record type "3", or 0 without it. LlenaLineas
        // compares each withholding with it to decide whether severance tax must be taken out of
        // the line.
        FReferenciaIsr = q.Eof() ? 0 : CampoComoReal(q.FieldByName("CLAVE"));
    }
    const std::string tipoNom = pago.FieldByName("TIPO_NOM").AsString();
    // In this payroll type the severance concepts must carry SAT types 25 and 22, because the
    // queries recognise severance earnings by those types; with another type they would be taken
    // for ordinary earnings.
    if (tipoNom == "L") {
        auto verifica = [&](const char* campo, int tipo, const std::string& linea) {
            TbrlDAQuery& q = *FqryGetConcepto;
            TbrlCierraAlSalir c{q};
            q.Close();
            q.ParamByName("CONCEPTO_NO_ID").SetAsInteger(EnteroOCero(pago.FieldByName(campo)));
            q.Open();
            std::string t = q.Eof() ? std::string() : q.FieldByName("TIPO_SAT").AsString();
            // Stays at -1 when the type is missing or not a number, so the comparison fails and
            // the message names the concept instead of reporting a conversion error.
            int n = -1;
            try {
                n = Entero(t);
            } catch (const std::exception&) {
            }
            if (n != tipo)
                throw std::runtime_error("El tipo de percepción del concepto " +
                                         (q.Eof() ? std::string() : q.FieldByName("NOMBRE").AsString()) +
                                         " está incorrecto.\r" + linea);
        };
        verifica("CONCEPTO_INDEM_ID", 25,
                 "El concepto de indemnización de la nómina debe ser una percepción de tipo fiscal '25' (Indemnización).");
        verifica("CONCEPTO_PMAANT_ID", 22,
                 "El concepto de prima de antigüedad de la nómina debe ser una percepción de tipo fiscal '22' (Prima por "
                 "antigüedad).");
    }
    const int empleadoId = pago.FieldByName("EMPLEADO_ID").AsInteger();
    // The employee is loaded twice on purpose: FEmpleado feeds the calculator, while the query
    // opened below supplies the columns that the helpers read.
    FEmpleado->LoadFromId(empleadoId);
    if (FEmpleado->EmpleadoId() == -1) throw std::runtime_error("No se encontró el empleado del pago de nómina.");
    TbrlDAQuery& emp = *FqryEmpleado;
    TbrlCierraAlSalir ce{emp};
    emp.Close();
    emp.ParamByName("EMPLEADO_ID").SetAsInteger(empleadoId);
    emp.Open();
    if (emp.Eof()) return;
    FNombreCompleto = emp.FieldByName("NOMBRE_COMPLETO").AsString();
    const int regimen = EnteroOCero(emp.FieldByName("REGIMEN_FISCAL"));
    // Either mark is enough: a fiscal regime from 5 to 11, or "A" in the employee's own regime.
    // Such a person has no employment relation, whatever the contract says.
    const bool asimilado = (regimen >= 5 && regimen <= 11) || emp.FieldByName("REGIMEN").AsString() == "A";
    const TDateTime fechaFinal = pago.FieldByName("FECHA_FINAL").AsDateTime();
    const TDateTime fechaInicial = pago.FieldByName("FECHA_INICIAL").AsDateTime();
    TbrlDAQuery& rp = *FqryRegPatronal;
    TbrlCierraAlSalir cr{rp};
    rp.Close();
    rp.ParamByName("EMPLEADO_ID").SetAsInteger(empleadoId);
    // The registration is the one in force at the end of the period, so a later change of employer
    // registration does not alter a past payroll.
    rp.ParamByName("FECHA").SetAsDate(fechaFinal);
    rp.Open();
    if (rp.Eof()) return;

    ConfiguraSqlConceptos(FEsCfdiIndem);
    TbrlDAQuery& con = *FqryConceptos;
    TbrlCierraAlSalir cc{con};
    con.ParamByName("PAGO_NOMINA_ID").SetAsInteger(FPagoNominaId);
    con.Open();
    // Frees the split table on every exit, so that the shares of one payment are not there when
    // the next document adds its deductions. It stands before LlenaLineas, which fills the table.
    struct Libera {
        std::unique_ptr<TbrlMemTable>& t;
        ~Libera() { t.reset(); }
    } libera{FConceptosConfigurados};
    TbrlComplSatNomina modelo;

    const int contrato = EnteroOCero(emp.FieldByName("CONTRATO_SAT"));
    bool relacion = contrato >= 1 && contrato <= 8 && !asimilado;
    TbrlReceptorComplSatNomina& r = modelo.Receptor();
    // A severance document has a fixed regime and contract. Clearing relacion before the helpers
    // run is what leaves out the registration number, social security number, seniority, risk
    // class and integrated daily salary.
    if (FEsCfdiIndem) {
        r.SetTipoRegimen("13");
        r.SetTipoContrato("99");
        relacion = false;
    }

    // Header.
    modelo.SetVersion("1.2");
    const bool ordinaria = tipoNom == "N" || tipoNom == "S" || tipoNom == "V";
    // Payroll types "N", "S" and "V" are ordinary, but the severance document of such a payroll is
    // still extraordinary.
    modelo.SetTipoNomina(ordinaria && !FEsCfdiIndem ? "O" : "E");
    modelo.SetFechaPago(Fecha(pago.FieldByName("FECHA_PAGO").AsDateTime()));
    modelo.SetFechaInicialPago(Fecha(fechaInicial));
    modelo.SetFechaFinalPago(Fecha(fechaFinal));
    // Starts at 1 and is replaced by case. Severance adds up the units of its day-based earnings;
    // ordinary and "L" payrolls add worked and holiday days, so 13 and 2 give "15.000"; type "A"
    // takes the units of the bonus concept that suits the employee's kind of salary. Other types
    // keep 1.
    double dias = 1;
    if (FEsCfdiIndem) {
        TbrlDAQuery& q = *FqryGetNumDiasPagarIndemnizacion;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("PAGO_NOMINA_ID").SetAsInteger(FPagoNominaId);
        q.Open();
        dias = CampoComoReal(q.FieldByName("NUM_DIAS_PAGAR"));
        if (!Mayor(dias, 0, 0.001)) dias = 1;
    } else if (ordinaria || tipoNom == "L") {
        dias = CampoComoReal(pago.FieldByName("DIAS_TRAB")) + CampoComoReal(pago.FieldByName("DIAS_VAC"));
    } else if (tipoNom == "A") {
        const char* campo = emp.FieldByName("TIPO_SALARIO").AsString() == "0" ? "CONCEPTO_AGUI_ID" : "CONCEPTO_AGUI_SAL_VAR_ID";
        TbrlDAQuery& q = *FqryPagoDetalle;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("PAGO_NOMINA_ID").SetAsInteger(FPagoNominaId);
        q.ParamByName("CONCEPTO_NO_ID").SetAsInteger(EnteroOCero(pago.FieldByName(campo)));
        q.Open();
        dias = q.Eof() ? 1 : CampoComoReal(q.FieldByName("UNIDADES"));
    }
    // No days would be reported as "0.000", and the daily amount of a pension paid in instalments
    // is divided by this value further down.
    if (ComparaReales(dias, 0, 0.001) == 0) dias = 1;
    modelo.SetNumDiasPagados(Tres(dias));

    LlenaEmisor(aCompSat, modelo, relacion, empleadoId);

    // Employee.
    LlenaCurpYNss(modelo, relacion);
    if (relacion) LlenaAntiguedad(r, fechaFinal);
    // Skipped for severance, as is the regime check, so that the fixed "99" and "13" set above are
    // not overwritten.
    if (!FEsCfdiIndem) r.SetTipoContrato(RellenaIzquierda('0', 2, emp.FieldByName("CONTRATO_SAT").AsString()));
    if (!asimilado) LlenaSindicatoYJornada(r);
    if (!FEsCfdiIndem) ValidaRegimen(r, relacion, regimen, "\r");
    LlenaPuestoYRiesgo(r, pago, asimilado, relacion);
    // Extraordinary documents carry the fixed period "99". An ordinary one needs the code of its
    // payment frequency, and raises when that is empty.
    if (modelo.TipoNomina() == "E") {
        r.SetPeriodicidadPago("99");
    } else {
        std::string p = pago.FieldByName("PERIODICIDAD_SAT").AsString();
        if (p.empty())
            throw std::runtime_error("La frecuencia de pago " + pago.FieldByName("NOMBRE").AsString() +
                                     " no tiene indicada su periodicidad de pago.");
        r.SetPeriodicidadPago(RellenaIzquierda('0', 2, p));
    }
    if (pago.FieldByName("FORMA_PAGO").AsString() == "T") LlenaBanco(modelo);
    {
        Salarios sal = LeeSalarios(empleadoId, fechaFinal);
        // The contribution base is the salary as read, without the IMSS limit, and only for
        // employees whose taxes are not disabled.
        if (!asimilado && emp.FieldByName("DESHAB_IMPTOS").AsString() == "N")
            r.SetSalarioBaseCotApor(Dos(sal.HayFila ? sal.Incidencia : sal.Empleado));
        if (relacion) {
            r.SetSalarioDiarioIntegrado(Dos(SalarioIntegrado(sal, fechaFinal, fechaFinal)));
            // The integrated salary must not end below the base: with a base of 520.10 and an
            // integrated 500.00, 520.10 is written. The rounded texts are compared, since those
            // are what the document shows.
            if (!r.SalarioBaseCotApor().empty() &&
                ComparaReales(std::stod(r.SalarioDiarioIntegrado()), std::stod(r.SalarioBaseCotApor()), 0.001) < 0)
                r.SetSalarioDiarioIntegrado(r.SalarioBaseCotApor());
        }
    }
    LlenaClaveEntFed(modelo);
    {
        TbrlDAQuery& q = *FqrySubcontratacion;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("EMPLEADO_ID").SetAsInteger(empleadoId);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            TbrlSubContratacionComplSatNomina& sc = r.AddSubContratacion();
            sc.SetRfcLabora(q.FieldByName("RFC").AsString());
            sc.SetPorcentajeTiempo(General(static_cast<double>(Redondea(CampoComoReal(q.FieldByName("PORCENTAJE_TIEMPO")), 0.01L))));
        }
    }

    // Everything below depends on the sums filled here, so no total may be written earlier.
    LlenaLineas(modelo, s);
    // The stored total less severance and other payments, with the negative lines added back. With
    // 10000 in all, 3000 of severance, 500 of other payments and a subsidy line of -100, it gives
    // 6600. A tax refund sits in both OtrosPagos and IsrNegativo and so cancels out, because it
    // was a negative withholding and not an earning.
    double totalPercepOrd = static_cast<double>(Redondea(CampoComoReal(pago.FieldByName("TOTAL_PERCEP")) -
                                                             CampoComoReal(pago.FieldByName("TOTAL_PERCEP_INDEM")) -
                                                             s.OtrosPagos + s.SubsidioNegativo + s.IsrNegativo,
                                                         0.01L));
    // Totals.
    TbrlPercepcionesComplSatNomina& per = modelo.Percepciones();
    if (s.HayPercepciones)
        modelo.SetTotalPercepciones(
            Dos(FEsCfdiIndem ? CampoComoReal(pago.FieldByName("TOTAL_PERCEP_INDEM")) : totalPercepOrd));
    // The severance document shows its own tax and the ordinary one the rest: of 1500 withheld
    // with 400 for severance, 400 and 1100. Together they give the total of the payment.
    if (s.HayDeducciones) modelo.SetTotalDeducciones(Dos(FEsCfdiIndem ? s.IsrIndem : s.TotalRetenciones - s.IsrIndem));
    if (s.HayOtrosPagos) modelo.SetTotalOtrosPagos(Dos(static_cast<double>(Redondea(s.OtrosPagos + s.TipoI, 0.01L))));
    if (Mayor(s.Sueldos, 0, 0.000001)) per.SetTotalSueldos(Dos(s.Sueldos));
    if (Mayor(s.Separacion, 0, 0.000001)) {
        TbrlSeparacionIndemnizacionComplSatNomina& si = per.SeparacionIndemnizacion();
        per.SetTotalSeparacionIndemnizacion(Dos(s.Separacion));
        si.SetTotalPagado(Dos(s.Separacion));
        // Whole years, used both in the node and in the exempt amount, so the two agree.
        const int anos = static_cast<int>(Redondea(FCalcVarios->CalcAnosAntig(fechaFinal), 1));
        si.SetNumAnosServicio(anos);
        std::string sueldoTexto;
        const double sueldoMes = UltimoSueldoMensual(empleadoId, fechaFinal, sueldoTexto);
        si.SetUltimoSueldoMensOrd(sueldoTexto);
        // Payroll 1.2 rules: the accumulable income is the lesser of the taxed severance
        // and the last ordinary monthly salary; the rest of the taxed part is not.
        TDateTime vigencia;
        double salMin = FCalcVarios->GetSalMin("U", fechaFinal, vigencia);
        // With 90 days per year, 10 years and a wage of 250, the exempt part is 225000. A
        // severance of 300000 then leaves 75000 taxed; with a last salary of 20000, 20000 is
        // accumulable and 55000 is not. A severance below the exempt part gives zero for both.
        double exento = static_cast<double>(
            Redondea(FContexto.PreferNO().FieldByName("EXEN_ISR_INDEM")->GetAsFloat() * anos * salMin, 0.01L));
        double gravado = std::max(0.0, s.Separacion - exento);
        double acumulable = std::min(gravado, sueldoMes);
        si.SetIngresoAcumulable(Dos(acumulable));
        si.SetIngresoNoAcumulable(Dos(gravado - acumulable));
    }
    // Retirement: in one payment the accumulable income is at most the last ordinary
    // monthly salary; in instalments the whole amount is, with its daily amount.
    if (Mayor(s.UnaExhibicion + s.Parcialidades, 0, 0.000001)) {
        TbrlJubilacionPensionRetiroComplSatNomina& j = per.JubilacionPensionRetiro();
        per.SetTotalJubilacionPensionRetiro(Dos(s.UnaExhibicion + s.Parcialidades));
        if (Mayor(s.UnaExhibicion, 0, 0.000001)) {
            std::string texto;
            // For 50000 in one payment and a last salary of 15000, 15000 is accumulable and 35000
            // is not. A retirement below the salary is accumulable whole, leaving 0.00.
            const double acumulable = std::min(s.UnaExhibicion, UltimoSueldoMensual(empleadoId, fechaFinal, texto));
            j.SetTotalUnaExhibicion(Dos(s.UnaExhibicion));
            j.SetIngresoAcumulable(Dos(acumulable));
            j.SetIngresoNoAcumulable(Dos(s.UnaExhibicion - acumulable));
        } else {
            j.SetTotalParcialidad(Dos(s.Parcialidades));
            // 6000 over 15 days gives 400.00 a day; dias was kept from being zero above.
            j.SetMontoDiario(Dos(s.Parcialidades / dias));
            j.SetIngresoAcumulable(Dos(s.Parcialidades));
            j.SetIngresoNoAcumulable("0.00");
        }
    }
    // Written even when zero, unlike the totals around them, which appear only with an amount.
    per.SetTotalGravado(Dos(s.Gravado));
    per.SetTotalExento(Dos(s.Exento));
    if (Mayor(s.OtrasDeducciones, 0, 0.000001)) modelo.Deducciones().SetTotalOtrasDeducciones(Dos(s.OtrasDeducciones));
    if (Mayor(s.Impuestos, 0, 0.000001)) modelo.Deducciones().SetTotalImpuestosRetenidos(Dos(s.Impuestos));

    // Runs after the lines because it goes through the same open line query again from its start.
    LlenaIncapacidades(modelo, s.HayPercepOrd);
    if (FEsEntidadGub) LlenaEntidadGub(modelo, totalPercepOrd);
    Entrega(aCompSat, modelo);
}

// Turns each payroll line into an earning, a deduction or another payment and adds it to the sums.
// Overtime and the withholding split are read before the loop, since the lines draw on both. The
// line query must already be open with the SQL of this kind of document.
void TbrlComplSatNominaFiller::LlenaLineas(TbrlComplSatNomina& Modelo, Sumas& s) {
    TbrlDAQuery& pago = *FqryPagoNomina;
    TbrlDAQuery& con = *FqryConceptos;
    const int empleadoId = pago.FieldByName("EMPLEADO_ID").AsInteger();
    // Overtime of the payroll.
    double dh = 0, dd = 0, di = 0, th = 0, td = 0, ti = 0;
    {
        TbrlDAQuery& q = *FqryExcepcionParticular;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("NOMINA_ID").SetAsInteger(pago.FieldByName("NOMINA_ID").AsInteger());
        q.ParamByName("EMPLEADO_ID").SetAsInteger(empleadoId);
        q.Open();
        // Hours typed in the employee's exception for this payroll win over those calculated from
        // attendance, even when they are zero. Without either source all six values stay at 0 and
        // no overtime node is written.
        if (!q.Eof()) {
            dh = HorasDecimales(q.FieldByName("HORAS_EXT").AsString());
            dd = CampoComoReal(q.FieldByName("DIAS_EXT"));
            di = CampoComoReal(q.FieldByName("IMPORTE_HORAS_EXT"));
            th = HorasDecimales(q.FieldByName("HORAS_ESP").AsString());
            td = CampoComoReal(q.FieldByName("DIAS_ESP"));
            ti = CampoComoReal(q.FieldByName("IMPORTE_HORAS_ESP"));
        } else if (FAdmIncidAsistencias) {
            // The payroll has to be loaded first, because the start date of the attendance period
            // is worked out from it and can differ from the start of the payroll.
            FNomina->LoadFromId(pago.FieldByName("NOMINA_ID").AsInteger(), 0);
            TDateTime inicio = FCalculadorFechaIncidAsistencia->GetFechaInicio(*FNomina, empleadoId);
            FAdmIncidAsistencias->CalculaEmpleado(empleadoId, inicio, pago.FieldByName("FECHA_FINAL").AsDateTime());
            dh = FAdmIncidAsistencias->HorasExtras();
            dd = FAdmIncidAsistencias->DiasHorasExtras();
            di = FAdmIncidAsistencias->ImporteHorasExtras();
            th = FAdmIncidAsistencias->HorasExtrasEspeciales();
            td = FAdmIncidAsistencias->DiasHorasExtrasEspeciales();
            ti = FAdmIncidAsistencias->ImporteHorasExtrasEspeciales();
        }
    }
    // Withholding split.
    {
        TbrlConfRetenCfdiPagosNo split;
        split.SetTransaction(con.GetTransaction());
        // The table goes to a member because AgregaDeduccion looks up each line's share in it; the
        // two amounts are read here, while the split object still exists.
        FConceptosConfigurados = split.GetConceptosRetencionCFDI(FPagoNominaId);
        split.SetPagoNominaId(FPagoNominaId);
        s.IsrIndem = split.ImporteRetencionIndem();
        s.TotalRetenciones = split.TotalRetenciones();
    }
    // The node takes whole hours. Half an hour counts as 1 so that it does not disappear, while
    // 2.5 gives 2 and 3.5 gives 4.
    auto horasEnteras = [](double h) { return h > 0 && h < 1 ? 1 : RedondeoPar(h); };
    const double cas = CampoComoReal(pago.FieldByName("CAS_APLICADO"));
    const double isrIndemPago = CampoComoReal(pago.FieldByName("ISR_INDEM"));
    const bool infonavit = FContexto.PreferNO().FieldByName("INTEGRACION_SERVICIOS_INFONAVIT")->GetAsString() == "S";
    for (con.First(); !con.Eof(); con.Next()) {
        const std::string tipo = con.FieldByName("TIPO").AsString();
        const std::string interno = con.FieldByName("ID_INTERNO").AsString();
        const std::string nombre = con.FieldByName("NOMBRE").AsString();
        const std::string clave = con.FieldByName("CLAVE").AsString();
        const std::string tipoSat = con.FieldByName("TIPO_SAT").AsString();
        const double importe = CampoComoReal(con.FieldByName("IMPORTE"));
        const int detId = con.FieldByName("PAGO_NOMINA_DET_ID").AsInteger();
        // Types "O" and "I" are other payments whatever their nature, and they leave the loop
        // before the SAT type is demanded, because they use TIPO_OTROS_PAGOS_SAT instead.
        if (tipo == "O" || tipo == "I") {
            const std::string tipoOtro = con.FieldByName("TIPO_OTROS_PAGOS_SAT").AsString();
            // A negative subsidy is money taken back from the employee, so -80 becomes a deduction
            // "071" of 80 and is remembered in SubsidioNegativo for the total of earnings.
            if (interno == "7" && importe < 0) {
                if (AgregaDeduccion("71", "AJSUB", "Ajuste en SUBEM", -importe, s.Impuestos, s.OtrasDeducciones, Modelo,
                                    detId))
                    s.HayDeducciones = true;
                s.SubsidioNegativo += -importe;
                // The ordinary document still declares the subsidy with a zero payment, because
                // that node is where the caused subsidy is reported. It is needed when there is a
                // caused amount or the regime is "02".
                if (!FEsCfdiIndem && s.HayPercepOrd &&
                    (Mayor(cas, 0, 0.000001) || Modelo.Receptor().TipoRegimen() == "02")) {
                    AgregaOtroPago(tipoOtro, clave, nombre, interno, tipo, 0, s.TipoI, s.OtrosPagos,
                                   Modelo.OtrosPagos().Add());
                    s.HayOtrosPagos = true;
                }
            } else {
                s.HayOtrosPagos = true;
                AgregaOtroPago(tipoOtro, clave, nombre, interno, tipo, importe, s.TipoI, s.OtrosPagos,
                               Modelo.OtrosPagos().Add());
            }
            continue;
        }
        // Concepts "4" and "5" are overtime and get the fixed type "019" below, so they alone may
        // lack a SAT type.
        if (interno != "4" && interno != "5" && con.FieldByName("TIPO_SAT").IsNull())
            throw std::runtime_error("El concepto " + nombre + " no tiene indicado su tipo según el catálogo del SAT.");
        if (con.FieldByName("NATURALEZA").AsString() == "P") {
            s.HayPercepciones = true;
            TbrlPercepcionComplSatNomina& p = Modelo.Percepciones().Add();
            p.SetTipoPercepcion(interno == "4" || interno == "5" ? std::string("019") : RellenaIzquierda('0', 3, tipoSat));
            p.SetClave(RellenaIzquierda('0', 3, Filtra(clave, kClave)));
            p.SetConcepto(Filtra(nombre, kTexto));
            // Each line keeps the amount text of the database, while the totals are added up from
            // the numeric values of the same columns.
            p.SetImporteGravado(con.FieldByName("IMPORTE_GRAVABLE").AsString());
            p.SetImporteExento(con.FieldByName("IMPORTE_EXENTO").AsString());
            s.Gravado += CampoComoReal(con.FieldByName("IMPORTE_GRAVABLE"));
            s.Exento += CampoComoReal(con.FieldByName("IMPORTE_EXENTO"));
            auto horas = [&](double h, double d, double imp, const char* tipoHoras) {
                TbrlHorasExtraComplSatNomina& he = p.Add();
                he.SetDias(static_cast<int>(d));
                he.SetTipoHoras(tipoHoras);
                he.SetHorasExtra(horasEnteras(h));
                he.SetImportePagado(General(imp));
            };
            // Hours go with the overtime concept they belong to: "4" takes the first group with
            // kind "01", "5" the special one with "02". A line whose hours are zero keeps its
            // amount without the detail.
            if (interno == "4" && dh > 0) horas(dh, dd, di, "01");
            if (interno == "5" && th > 0) horas(th, td, ti, "02");
            // Read back from the padded text, so "022" is 22 and overtime is 19. The type decides
            // the total: 22, 23 and 25 are severance, 39 retirement in one payment, 44 retirement
            // in instalments, and the rest salaries.
            int tp = Entero(p.TipoPercepcion());
            if (tp == 22 || tp == 23 || tp == 25)
                s.Separacion += importe;
            else if (tp == 39)
                s.UnaExhibicion += importe;
            else if (tp == 44)
                s.Parcialidades += importe;
            else
                s.Sueldos += importe;
            continue;
        }
        // Severance tax contained in this line. With a tax line of 1500, severance tax of 400 and
        // no stored reference, 400 is set apart; a line equal to the reference is taken as free of
        // it, giving 0.
        const double x = ComparaReales(importe, FReferenciaIsr, 0.000001) != 0 ? isrIndemPago : 0;
        bool agregada = false;
        // In the ordinary document a negative tax is a refund: -200 becomes another payment of 200
        // and is remembered in IsrNegativo. A positive one is written without the severance part,
        // 1500 - 400 = 1100, and not at all when nothing remains.
        if (interno == "8" && !FEsCfdiIndem) {
            if (importe < 0) {
                s.HayOtrosPagos = true;
                AgregaOtroPago("1", "DVISR", "Devolución de ISR", "", "O", -importe, s.TipoI, s.OtrosPagos,
                               Modelo.OtrosPagos().Add());
                s.IsrNegativo += -importe;
                continue;
            }
            if (!Mayor(importe - x, 0, 0.000001)) continue;
            agregada = AgregaDeduccion(tipoSat, clave, nombre, importe - x, s.Impuestos, s.OtrasDeducciones, Modelo, detId);
        } else if (interno == "8") {
            if (importe < 0 && !s.HayPercepOrd) {
                s.HayOtrosPagos = true;
                AgregaOtroPago("1", "DVISR", "Devolución de ISR", "", "O", -importe, s.TipoI, s.OtrosPagos,
                               Modelo.OtrosPagos().Add());
                s.IsrNegativo += -importe;
            }
            // The severance document shows only the severance part of the tax line, unless the
            // split table gives it another share.
            agregada = AgregaDeduccion(tipoSat, clave, nombre, x, s.Impuestos, s.OtrasDeducciones, Modelo, detId);
        } else {
            // With the Infonavit integration on, SAT type 9 is reserved for concept "F"; another
            // concept using it raises.
            if (infonavit && tipoSat == "9" && interno != "F")
                throw std::runtime_error("El concepto '" + nombre +
                                         "' tiene clave tipo SAT 009, no es posible utilizar esta clave ya que es "
                                         "exlusiva para retención de Infonavit.");
            agregada = AgregaDeduccion(tipoSat, clave, nombre, importe, s.Impuestos, s.OtrasDeducciones, Modelo, detId);
        }
        if (agregada) s.HayDeducciones = true;
    }
    // Subsidy of salaried employees without subsidy lines.
    if (Modelo.Receptor().TipoRegimen() == "02") {
        TbrlDAQuery& q = *FQryExistenConceptosSubsidio;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("PAGO_NOMINA_ID").SetAsInteger(FPagoNominaId);
        q.Open();
        if (q.FieldByName("EXISTEN").AsInteger() == 0) {
            s.HayOtrosPagos = true;
            AgregaOtroPago("002", "SUBEM", "Subsidio para el empleo (efectivamente entregado al trabajador)", "7", "O", 0,
                           s.TipoI, s.OtrosPagos, Modelo.OtrosPagos().Add());
        }
    }
}

// Adds the sick-leave nodes from one of two sources: the amounts of SAT type 14 earnings spread
// over the leave days, or, without such earnings, the daily salary times the days stored in the
// payment. When the payment has two documents, only the ordinary one carries them.
void TbrlComplSatNominaFiller::LlenaIncapacidades(TbrlComplSatNomina& Modelo, bool HayPercepOrd) {
    if (FEsCfdiIndem && HayPercepOrd) return;
    TbrlDAQuery& pago = *FqryPagoNomina;
    TbrlDAQuery& con = *FqryConceptos;
    double p14 = 0;
    bool hay14 = false;
    for (con.First(); !con.Eof(); con.Next()) {
        std::string t = con.FieldByName("TIPO_SAT").AsString();
        // Withholdings may have no usable type at this point, so a failed conversion leaves -1 and
        // the line is passed over instead of raising.
        int n = -1;
        try {
            n = Entero(t);
        } catch (const std::exception&) {
        }
        if (n == 14 && con.FieldByName("NATURALEZA").AsString() == "P") {
            hay14 = true;
            p14 += CampoComoReal(con.FieldByName("IMPORTE_GRAVABLE")) + CampoComoReal(con.FieldByName("IMPORTE_EXENTO"));
        }
    }
    double restantes = CampoComoReal(pago.FieldByName("DIAS_INCAP"));
    const int empleadoId = pago.FieldByName("EMPLEADO_ID").AsInteger();
    const TDateTime ini = pago.FieldByName("FECHA_INICIAL").AsDateTime();
    const TDateTime fin = pago.FieldByName("FECHA_FINAL").AsDateTime();
    const double salarioDiario = CampoComoReal(FqryEmpleado->FieldByName("SALARIO_DIARIO"));
    if (!hay14 && !(restantes > 0)) return;
    TbrlDAQuery& q = *FqryIncapacidades;
    TbrlCierraAlSalir c{q};
    q.Close();
    q.ParamByName("EMPLEADO_ID").SetAsInteger(empleadoId);
    q.ParamByName("FECHA_INI").SetAsDate(ini);
    q.ParamByName("FECHA_FIN").SetAsDate(fin);
    q.Open();
    const std::string sinIncap = " no tiene incapacidades registradas a la fecha de la nómina.\rRegistre los días de "
                                 "incapacidad que el empleado tiene asignados en el pago de nómina.";
    // Subsidy was paid, so a leave must exist to explain it; finding none raises. The amount per
    // day is the subsidy divided by the leave days of the period, with 0 when there are none.
    if (hay14) {
        if (q.Eof())
            throw std::runtime_error("El empleado " + FEmpleado->NombreEstandar() +
                                     " tiene al menos un concepto de percepción con clave fiscal 014 (Subsidio por "
                                     "incapacidad)\r y no tiene incapacidades registradas a la fecha de la nómina.\rRegistre "
                                     "los días de incapacidad que el empleado tiene asignados en el pago de nómina.");
        int n = FCalcVarios->DiasIncapPeriodo(empleadoId, ini, fin);
        double diario = n > 0 ? p14 / n : 0;
        double suma = 0;
        TbrlIncapacidadComplSatNomina* ultima = nullptr;
        double antes = 0;
        // Stops once all days of the period have been assigned, so further leaves add no node.
        for (q.First(); !q.Eof() && n > 0; q.Next()) {
            int d = FCalcVarios->DiasAplicaIncapEnNom(q.FieldByName("INCAPACIDAD_ID").AsInteger(), ini, fin);
            TbrlIncapacidadComplSatNomina& inc = Modelo.Incapacidades().Add();
            inc.SetDiasIncapacidad(d);
            inc.SetTipoIncapacidad(TipoIncapacidad(q.FieldByName("RAMO").AsString()));
            double imp = static_cast<double>(Redondea(d * diario, 0.01L));
            inc.SetImporteMonetario(General(imp));
            antes = suma;
            suma += imp;
            // Refreshed after each Add, so it refers to the newest node and is not used after
            // another one has been added.
            ultima = &inc;
            n -= d;
        }
        // The last leave absorbs the rounding. 1000 over three leaves of one day gives 333.33
        // each, 999.99 in all, so the last becomes 1000 - 666.66 = 333.34 and the nodes add up to
        // the subsidy.
        if (ultima && ComparaReales(suma, p14, 0.001) != 0) ultima->SetImporteMonetario(Dos(p14 - antes));
        return;
    }
    // The payment has leave days but no leave overlaps the period. The latest earlier one gives
    // the kind of leave and takes all the days: 3 days at 400 give 1200. Without any leave at all
    // it raises.
    if (q.Eof()) {
        TbrlDAQuery& u = *FqryUltimaIncapacidad;
        TbrlCierraAlSalir cu{u};
        u.Close();
        u.ParamByName("EMPLEADO_ID").SetAsInteger(empleadoId);
        u.ParamByName("FECHA_FIN").SetAsDate(fin);
        u.Open();
        if (u.Eof()) throw std::runtime_error("El empleado " + FEmpleado->NombreEstandar() + sinIncap);
        TbrlIncapacidadComplSatNomina& inc = Modelo.Incapacidades().Add();
        inc.SetDiasIncapacidad(static_cast<int>(restantes));
        inc.SetTipoIncapacidad(TipoIncapacidad(u.FieldByName("RAMO").AsString()));
        inc.SetImporteMonetario(General(static_cast<double>(Redondea(salarioDiario * restantes, 0.01L))));
        return;
    }
    TbrlIncapacidadComplSatNomina* ultima = nullptr;
    for (q.First(); !q.Eof() && restantes > 0; q.Next()) {
        // A leave gives at most the days still to be assigned: one of 5 days with 3 left counts as
        // 3, and the loop then ends.
        double d = std::min(CampoComoReal(q.FieldByName("DIAS")), restantes);
        TbrlIncapacidadComplSatNomina& inc = Modelo.Incapacidades().Add();
        inc.SetDiasIncapacidad(static_cast<int>(d));
        inc.SetTipoIncapacidad(TipoIncapacidad(q.FieldByName("RAMO").AsString()));
        inc.SetImporteMonetario(General(static_cast<double>(Redondea(salarioDiario * d, 0.01L))));
        restantes -= d;
        ultima = &inc;
    }
    // Days that no leave covers go to the last node, so the days reported match the payment: 7
    // days with leaves of 3 and 2 give 3 and 4.
    if (ultima && restantes > 0) ultima->SetDiasIncapacidad(ultima->DiasIncapacidad() + static_cast<int>(restantes));
}

// Reports where a government employer's money comes from. The first document of a payment stores
// origin and own income under record type "1", and later ones read them from there, so a change in
// the employee's fields does not alter a payment already documented.
void TbrlComplSatNominaFiller::LlenaEntidadGub(TbrlComplSatNomina& Modelo, double TotalPercepOrd) {
    TbrlDAQuery& pago = *FqryPagoNomina;
    TbrlEntidadSNCFComplSatNomina& ent = Modelo.Emisor().EntidadSNCF();
    double propios = 0;
    TbrlDAQuery& d = *FqryDatosAdicionales;
    TbrlCierraAlSalir cd{d};
    d.Close();
    d.ParamByName("PAGO_NOMINA_ID").SetAsInteger(FPagoNominaId);
    d.ParamByName("TIPO_REG").SetAsString("1");
    d.Open();
    if (d.Eof()) {
        std::string valor;
        try {
            TbrlDAQuery& q = *FqryGetInfoAtributosEmp;
            TbrlCierraAlSalir c{q};
            q.Close();
            q.ParamByName("EMPLEADO_ID").SetAsInteger(pago.FieldByName("EMPLEADO_ID").AsInteger());
            q.Open();
            if (!q.Eof()) {
                valor = q.FieldByName("VALOR_DESPLEGADO").AsString();
                propios = CampoComoReal(q.FieldByName("INGRESOS_PROPIOS"));
            }
        } catch (const std::exception&) {
            throw std::runtime_error(
                "Los campos particulares de empleados 'Origen recursos' e \r'Ingresos propios' no se crearon "
                "correctamente.\rConsulte a su distribuidor Brelanto.");
        }
        if (valor == "Propios")
            ent.SetOrigenRecurso("IP");
        else if (valor == "Federales")
            ent.SetOrigenRecurso("IF");
        else if (valor == "Mixtos")
            ent.SetOrigenRecurso("IM");
        TbrlDAQuery& ins = *FqryInsertDatosAdiconales;
        ins.Close();
        ins.ParamByName("PAGO_NOMINA_ID").SetAsInteger(FPagoNominaId);
        ins.ParamByName("ORIGEN_RECURSOS").SetAsString(ent.OrigenRecurso());
        // The own income is stored only for mixed resources, the one origin that reports an
        // amount; for the others the column is left null.
        if (ent.OrigenRecurso() == "IM")
            ins.ParamByName("INGRESOS_PROPIOS").SetAsString(General(propios));
        else
            ins.ParamByName("INGRESOS_PROPIOS").Clear();
        ins.ExecQuery();
    } else {
        ent.SetOrigenRecurso(d.FieldByName("CLAVE").AsString());
        if (ent.OrigenRecurso() == "IM") propios = std::stod(LeeCampoUtf8(d.FieldByName("DATOS")));
    }
    // Origins other than mixed need no amount, so only "IM" goes on.
    if (ent.OrigenRecurso() != "IM") return;
    // With two documents the own income is shared in proportion to the ordinary earnings. Of 1000,
    // with 7000 ordinary out of 10000, the ordinary document reports 700. The severance one takes
    // what is left, 300, instead of rounding its own share. A zero total gives an ordinary share
    // of 0 and avoids the division.
    if (FHayPercepOrdIndem) {
        double total = CampoComoReal(pago.FieldByName("TOTAL_PERCEP"));
        double ord = total != 0 ? static_cast<double>(Redondea(propios * (TotalPercepOrd / total), 0.01L)) : 0;
        ent.SetMontoRecursoPropio(General(FEsCfdiIndem ? propios - ord : ord));
    } else {
        ent.SetMontoRecursoPropio(General(propios));
    }
}

// Builds the document of a travel record: status "A" reports money handed out, "E" money accounted
// for. Both flags are cleared first because the shared helpers read them, and what a previous
// payment left would change the result.
void TbrlComplSatNominaFiller::AgregaComplementoViatico(TbrlCompSat& aCompSat, int aViaticoNoId) {
    ValidaAtributos();
    FEsCfdiIndem = false;
    FHayPercepOrdIndem = false;
    TbrlDAQuery& v = *FqryViatico;
    TbrlCierraAlSalir cv{v};
    v.Close();
    v.ParamByName("VIATICO_NO_ID").SetAsInteger(aViaticoNoId);
    v.Open();
    if (v.Eof()) return;
    const std::string estatus = v.FieldByName("ESTATUS").AsString();
    // The last delivery or the last accounting, according to status. This date chooses the
    // employer registration and ends the seniority.
    const TDateTime corte = (estatus == "A" ? v.FieldByName("FECHA_ULT_ENTREGA") : v.FieldByName("FECHA_ULT_COMP")).AsDateTime();
    const int empleadoId = v.FieldByName("EMPLEADO_ID").AsInteger();
    FEmpleado->LoadFromId(empleadoId);
    if (FEmpleado->EmpleadoId() == -1) throw std::runtime_error("No se encontró el empleado del viático.");
    TbrlDAQuery& emp = *FqryEmpleado;
    TbrlCierraAlSalir ce{emp};
    emp.Close();
    emp.ParamByName("EMPLEADO_ID").SetAsInteger(empleadoId);
    emp.Open();
    if (emp.Eof()) return;
    FNombreCompleto = emp.FieldByName("NOMBRE_COMPLETO").AsString();
    TbrlDAQuery& rp = *FqryRegPatronal;
    TbrlCierraAlSalir cr{rp};
    rp.Close();
    rp.ParamByName("EMPLEADO_ID").SetAsInteger(empleadoId);
    rp.ParamByName("FECHA").SetAsDate(corte);
    rp.Open();
    if (rp.Eof()) return;
    const int contrato = EnteroOCero(emp.FieldByName("CONTRATO_SAT"));
    const int regimen = EnteroOCero(emp.FieldByName("REGIMEN_FISCAL"));
    // Unlike in a payment, the relation follows from the contract alone, so a contract from 1 to 8
    // together with regime 9 reaches ValidaRegimen as a contradiction and raises.
    const bool relacion = contrato >= 1 && contrato <= 8;
    const bool asimilado = regimen >= 5 && regimen <= 11;
    TbrlComplSatNomina modelo;
    modelo.SetVersion("1.2");
    modelo.SetTipoNomina("E");
    // The period starts at the first delivery in both cases; it ends, and is paid, at the last
    // delivery for "A" and at the last accounting for "E".
    if (estatus == "A") {
        modelo.SetFechaPago(Fecha(v.FieldByName("FECHA_ULT_ENTREGA").AsDateTime()));
        modelo.SetFechaInicialPago(Fecha(v.FieldByName("FECHA_PRIM_ENTREGA").AsDateTime()));
        modelo.SetFechaFinalPago(Fecha(v.FieldByName("FECHA_ULT_ENTREGA").AsDateTime()));
    } else if (estatus == "E") {
        modelo.SetFechaPago(Fecha(v.FieldByName("FECHA_ULT_COMP").AsDateTime()));
        modelo.SetFechaInicialPago(Fecha(v.FieldByName("FECHA_PRIM_ENTREGA").AsDateTime()));
        modelo.SetFechaFinalPago(Fecha(v.FieldByName("FECHA_ULT_COMP").AsDateTime()));
    }
    modelo.SetNumDiasPagados("1.000");
    LlenaEmisor(aCompSat, modelo, relacion, empleadoId);
    // Origin and own income are read straight from the employee here. Nothing is stored, because
    // the records of DATOS_ADICIONALES that this class handles belong to payroll payments.
    if (FEsEntidadGub) {
        TbrlEntidadSNCFComplSatNomina& ent = modelo.Emisor().EntidadSNCF();
        try {
            TbrlDAQuery& q = *FqryGetInfoAtributosEmp;
            TbrlCierraAlSalir c{q};
            q.Close();
            q.ParamByName("EMPLEADO_ID").SetAsInteger(empleadoId);
            q.Open();
            std::string valor = q.Eof() ? std::string() : q.FieldByName("VALOR_DESPLEGADO").AsString();
            if (valor == "Propios") ent.SetOrigenRecurso("IP");
            if (valor == "Federales") ent.SetOrigenRecurso("IF");
            if (valor == "Mixtos") {
                ent.SetOrigenRecurso("IM");
                ent.SetMontoRecursoPropio(q.FieldByName("INGRESOS_PROPIOS").AsString());
            }
        } catch (const std::exception&) {
            throw std::runtime_error(
                "Los campos particulares de empleados 'Origen recursos' e \r'Ingresos propios' no se crearon "
                "correctamente.\rConsulte a su distribuidor Brelanto.");
        }
    }
    TbrlReceptorComplSatNomina& r = modelo.Receptor();
    LlenaCurpYNss(modelo, relacion);
    if (relacion) LlenaAntiguedad(r, corte);
    r.SetTipoContrato(RellenaIzquierda('0', 2, emp.FieldByName("CONTRATO_SAT").AsString()));
    if (!asimilado) LlenaSindicatoYJornada(r);
    ValidaRegimen(r, relacion, regimen, "\r ");
    // Only receives what the shared helpers add up; the salary and severance sums stay at zero in
    // this document.
    Sumas s;
    if (emp.FieldByName("REGIMEN_FISCAL").AsString() == "2") {
        TbrlOtroPagoComplSatNomina& o = modelo.OtrosPagos().Add();
        // No payment row here: the caused subsidy is written right after.
        o.SetTipoOtroPago("002");
        o.SetClave("SUBEM");
        o.SetConcepto(Filtra("Subsidio para el empleo (efectivamente entregado al trabajador)", kTextoOtroPago));
        o.SetImporte(Dos(0));
        o.SubsidioAlEmpleado().SetSubsidioCausado("0.00");
    }
    // The travel query supplies post and department, under the same column names as the payment
    // query.
    LlenaPuestoYRiesgo(r, v, asimilado, relacion);
    r.SetPeriodicidadPago("99");
    // A travel record has no payment form of its own in this code, so the employee's decides
    // whether bank data is required.
    if (FEmpleado->FormaPago() == "T") LlenaBanco(modelo);
    if (relacion) {
        const TDateTime fecha = v.FieldByName("FECHA").AsDateTime();
        // The incidence is searched and judged on the record's own date, while an employee without
        // one is judged on the cut-off date.
        r.SetSalarioDiarioIntegrado(Dos(SalarioIntegrado(LeeSalarios(empleadoId, fecha), corte, fecha)));
    }
    LlenaClaveEntFed(modelo);
    const double comprobado = CampoComoReal(v.FieldByName("TOTAL_COMPROBACIONES"));
    const double entregado = CampoComoReal(v.FieldByName("TOTAL_ENTREGAS"));
    bool percepcion = false, deduccion = false;
    // Money accounted for appears twice with the same amount, as an exempt earning "050" and as a
    // deduction "081", so 1200 spent leaves nothing to pay. The line id 0 is not looked up,
    // because FHayPercepOrdIndem is false here.
    if (estatus == "E") {
        TbrlPercepcionComplSatNomina& p = modelo.Percepciones().Add();
        p.SetTipoPercepcion("050");
        p.SetClave("VIAT");
        p.SetConcepto("Viáticos");
        p.SetImporteGravado("0.00");
        p.SetImporteExento(Dos(comprobado));
        percepcion = true;
        deduccion = AgregaDeduccion("081", "AVET", "Ajuste en Viáticos (entregados al trabajador)", comprobado,
                                    s.Impuestos, s.OtrasDeducciones, modelo, 0);
    } else if (estatus == "A") {
        // Money handed out and not yet accounted for is another payment "003" and neither an
        // earning nor a deduction.
        AgregaOtroPago("003", "VET", "Viáticos (entregados al trabajador).", "", "O", entregado, s.TipoI, s.OtrosPagos,
                       modelo.OtrosPagos().Add());
    }
    TbrlPercepcionesComplSatNomina& per = modelo.Percepciones();
    if (percepcion)
        modelo.SetTotalPercepciones(Dos(static_cast<double>(Redondea(comprobado - s.OtrosPagos, 0.01L))));
    // AgregaDeduccion returned false if nothing was accounted for, and then there is no deduction
    // node to total.
    if (deduccion) modelo.SetTotalDeducciones(Dos(comprobado));
    // Tests for nodes, not for an amount: the zero subsidy node of regime 2 is in no sum, yet its
    // section still needs a total of "0.00".
    if (!modelo.OtrosPagos().Empty()) modelo.SetTotalOtrosPagos(Dos(static_cast<double>(Redondea(s.OtrosPagos + s.TipoI, 0.01L))));
    if (percepcion && Mayor(comprobado, 0, 0.000001)) per.SetTotalSueldos(Dos(comprobado));
    if (percepcion) {
        per.SetTotalGravado("0.00");
        per.SetTotalExento(Dos(comprobado));
    }
    // Type "081" is not a tax, so the accounted amount is totalled here and the tax total below
    // stays out.
    if (Mayor(s.OtrasDeducciones, 0, 0.000001)) modelo.Deducciones().SetTotalOtrasDeducciones(Dos(s.OtrasDeducciones));
    if (Mayor(s.Impuestos, 0, 0.000001)) modelo.Deducciones().SetTotalImpuestosRetenidos(Dos(s.Impuestos));
    Entrega(aCompSat, modelo);
}

}  // namespace brl
