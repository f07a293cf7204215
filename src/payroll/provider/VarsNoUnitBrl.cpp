/*
 * Answers the formula evaluator's requests for payroll variables, concept amounts and employee
 * custom fields through four C-style callbacks. Each request passes through a guard into one
 * provider object, which finds a getter by name and reads the assigned calculation context, or
 * sums applied payments from the database, caching most costly results. A failure becomes a
 * pending error text and a result of 0, until DescUltimoError hands the text over. Callers assign
 * the transaction and context first, and empty the cache whenever employee, date or payroll
 * changes, because cached values carry no key. Nothing here locks, so calls must come one at a
 * time.
 */
#include "payroll/provider/VarsNoUnitBrl.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "common/DADatasetBrl.h"
#include "common/PreferEmpresaBrl.h"
#include "formulabridge/TirquelBrl.h"
#include "payroll/AccesoDatosNoBrl.h"
#include "payroll/CalcVariosNoBrl.h"
#include "payroll/ConceptoNoBrl.h"
#include "payroll/EmpleadoBrl.h"
#include "payroll/FrecPagoBrl.h"
#include "payroll/NominaBrl.h"
#include "payroll/PreferenciasNoBrl.h"
#include "platform/db/Value.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// These texts are UTF-8 and reach the evaluator through FError; DescUltimoError converts them to
// ANSI on the way out.
const char* const kSinContexto = "Error: El contexto de cálculo de la nómina no se ha asignado.";
const char* const kSinTransaccion = "Error: La transacción no se ha asignado a las variables de nómina.";
const char* const kSinBD = "Error: La base de datos no se ha asignado a la transacción de las variables de nómina.";

// Raised inside a look-up when the context lacks what a variable reads.
struct TSinContexto : std::runtime_error {
    // Derives from std::runtime_error and not from the database error type, so the DatabaseError
    // handlers in Concepto and Parametro let it pass and Protegido records its text.
    TSinContexto() : std::runtime_error(kSinContexto) {}
};

// The windows of the payment totals, relative to the payroll date.
enum TVentana { vMes, vAno, vAnoAnt, kNumVentanas };

// The concepts found by their internal id.
enum TConceptoInterno { ciSalNorm, ciIsrRet, ciImssRet, ciCas, ciSubem, kNumConceptosInternos };
// Indexed by TConceptoInterno, so both lists must keep the same order: ciCas is 3 and therefore
// selects "6". A new internal concept needs an entry in each, before kNumConceptosInternos.
const char* const kIdInterno[kNumConceptosInternos] = {"1", "8", "9", "6", "7"};

// One row of FqTotales, holding the sums of a single window. The double and int columns are kept
// apart because the variable table reaches them through member pointers of the matching type.
struct TTotalesPagos {
    double DiasTrab = 0, DiasVac = 0, HorasExt = 0, HorasEsp = 0, Faltas = 0;
    int DiasIncap = 0;
    double PercepGrav = 0, PercepExen = 0, Reten = 0, RetenDed = 0, DiasCot = 0;
    int DiasAusImss = 0;
    double CasAplicado = 0, BasePtu = 0;
};

// Daily, hourly and integrated salary, stored together because one search yields the three.
// Salarios and SalariosAnt round them to 4 decimals before caching.
struct TSalarios {
    double Diario = 0, Hora = 0, Integ = 0;
};

// Closes a query when the look-up leaves, also on failure.
struct TCierraQuery {
    // Closing on entry lets the caller set new parameters on a query that an earlier look-up may
    // have left open. Declare the guard before touching the parameters.
    explicit TCierraQuery(TbrlDAQuery& q) : Q(q) { Q.Close(); }
    ~TCierraQuery() {
        // The destructor also runs while another exception is unwinding, where a second one
        // escaping would end the process; the error of Close is therefore dropped.
        try {
            Q.Close();
        } catch (...) {
        }
    }
    // A reference, not ownership: the query belongs to TVariablesNomina and outlives the guard.
    TbrlDAQuery& Q;
};

// NULL reads as 0. This matters for the SUM queries: without GROUP BY they return one row even
// when no payment matches, with NULL in its columns.
double Real(TbrlDAQuery& q, std::string_view Campo) {
    db::Field& f = q.FieldByName(Campo);
    return f.IsNull() ? 0.0 : f.AsFloat();
}

// Integer counterpart of Real, with the same NULL to 0 rule.
int Entero(TbrlDAQuery& q, std::string_view Campo) {
    db::Field& f = q.FieldByName(Campo);
    return f.IsNull() ? 0 : f.AsInteger();
}

// Fixed point with 4 decimals.
double Fijo4(double Valor) { return db::Decimal::FromDouble(Valor, 4).ToDouble(); }

// Names arrive from the evaluator as ANSI text. A null pointer becomes an empty name, which then
// follows the ordinary not-found path instead of being dereferenced.
std::string Texto(const char* Ansi) { return os::AnsiToUtf8(Ansi ? std::string_view(Ansi) : std::string_view()); }

// Holds the variable table, the queries and the cached results. The getters capture this, so an
// instance must stay at one address after construction; GVariables keeps it on the heap and
// replaces it whole.
class TVariablesNomina {
public:
    // Only builds the name table; no query is created here, so an instance can be made before any
    // database layer is ready.
    TVariablesNomina() { RegistraVariables(); }

    // Module state.
    const TbrlContextoCalculoNomina* FContexto = nullptr;
    // Refreshed from the context by Variable and Parametro before they read anything. The getters
    // bind this field to their queries, so calling one without going through Variable would use
    // the previous employee.
    int FEmpleadoId = 0;
    // While set, names are checked for existence and random numbers are returned, so a formula can
    // be tried without a payroll being calculated.
    bool FModoVerificacion = false;
    // The pending error. Variable evaluates nothing while it holds text, so the first failure is
    // not followed by further look-ups of variables; DescUltimoError empties it.
    std::string FError;

    // Must run when the employee, the payroll date or the payroll data change, since no cached
    // value records what it was computed for. FConceptoId is left alone because concept ids do not
    // depend on the employee or date. The saved effective dates need no reset: they are rewritten
    // when their wage is read again. A new cached field has to be added here.
    void LimpiaCache() {
        FDiasHrsPag.reset();
        FSalMin.reset();
        FSalMinAnt.reset();
        FSalMinZonaA.reset();
        FSalarios.reset();
        FSalariosAnt.reset();
        FAntigEmp.reset();
        FDiasUltVac.reset();
        for (auto& t : FTotales) t.reset();
        for (auto& c : FImporteConcepto)
            for (auto& v : c) v.reset();
        for (auto& c : FCasEnt) c.reset();
        FUma.reset();
        FUmaAnt.reset();
        FFactorDescuento.reset();
        FSalDiaAguinaldoVariable.reset();
    }

    // Creates the queries on the first call and then binds all nine. Look-ups that run a query
    // need this call before them, because nothing else creates the objects. A query added to
    // Queries must also join this list, or it stays without a transaction.
    void AsignaTransaccion(TbrlDATransaction* Transaccion) {
        Queries();
        VinculaQueries(Transaccion,
                       {FqConceptoClave.get(), FqConceptoIdInterno.get(), FqFechaUltVac.get(), FqDiasUltVac.get(),
                        FqTotales.get(), FqImporteConcepto.get(), FqCasEnt.get(), FqAtributo.get(),
                        FqLibres.get()},
                       kSinBD);
    }

    // Finds the getter by upper-cased name, so "salmin" and "SalMin" are the same variable. An
    // unknown name sets FError and is not evaluated. In verification mode the name check is all
    // that happens, so neither context nor transaction is needed.
    double Variable(const std::string& Nombre) {
        auto it = FIndice.find(os::ToUpperText(Nombre));
        if (it == FIndice.end()) FError = "Variable inexistente: " + Nombre;
        // Drawn before the error test so that verification returns a number from 1 to 999, never
        // 0, even for an unknown name; the error text reports the problem separately.
        double Resultado = FModoVerificacion ? FnRandom(1, 1000) : 0.0;
        if (!FError.empty() || FModoVerificacion) return Resultado;
        // Has to precede the getter, which may use FEmpleadoId as a query parameter. It also means
        // that every evaluated variable needs an employee in the context, even one that reads only
        // payroll figures.
        FEmpleadoId = Emp().EmpleadoId();
        return FVariables[it->second].second();
    }

    // Verification looks the key up in CONCEPTOS_NO, while calculation searches the concepts
    // loaded in the context. The two can therefore disagree: a key that exists in the table but is
    // not among the context's concepts passes verification and fails here with "Concepto
    // inexistente".
    double Concepto(const std::string& Clave) {
        if (FModoVerificacion) {
            TbrlDAQuery& q = Query(*FqConceptoClave);
            TCierraQuery cierre(q);
            q.ParamByName("CLAVE").SetAsString(Clave);
            q.Open();
            if (q.Eof()) FError = "Concepto inexistente: " + Clave;
            return FnRandom(1, 1000);
        }
        // A concept that is present but not yet calculated gives 0 without an error, so concepts
        // must be calculated before the formulas that refer to them. A missing context is not
        // caught here and goes on to Protegido.
        try {
            double Unidades, AhorroEmpresa, Exento, Gravable, Importe;
            if (LeeImportesConcepto(Ctx(), Clave, Unidades, AhorroEmpresa, Exento, Gravable, Importe)) return Importe;
            FError = "Concepto inexistente: " + Clave;
        } catch (const db::DatabaseError& e) {
            FError = "Error #" + std::to_string(e.Number()) + " compilar el concepto " + Clave + ".\r" + e.what();
        }
        return 0;
    }

    // Verification asks ATRIBUTOS whether the field exists for employees and has type "N";
    // calculation reads the value from the employee's row in LIBRES_EMPLEADOS.
    double Parametro(const std::string& Campo) {
        if (FModoVerificacion) {
            TbrlDAQuery& q = Query(*FqAtributo);
            TCierraQuery cierre(q);
            q.ParamByName("NOMBRE_COLUMNA").SetAsString(Campo);
            q.Open();
            if (q.Eof())
                FError = "Campo particular inexistente: " + Campo;
            else if (q.FieldByName("TIPO").AsString() != "N")
                FError = "El campo particular " + Campo + " no es de tipo numérico";
            return FnRandom(1, 1000);
        }
        FEmpleadoId = Emp().EmpleadoId();
        TbrlDAQuery& q = Query(*FqLibres);
        TCierraQuery cierre(q);
        try {
            q.ParamByName("EMPLEADO_ID").SetAsInteger(FEmpleadoId);
            q.Open();
            // An employee without a row simply has no custom data: the result is 0 and no error is
            // raised. A NULL value below is treated alike, while an unknown column is an error.
            if (q.Eof()) return 0;
            // The field is looked up among the result's columns, never put into the SQL.
            int Indice = q.GetFieldIndex(Campo);
            if (Indice >= 0) {
                db::Field& f = q.Fields(static_cast<std::size_t>(Indice));
                return f.IsNull() ? 0.0 : f.AsFloat();
            }
        } catch (const db::DatabaseError&) {
        }
        // Reached when the column is not in the result and also when the database failed, since
        // the handler above falls through to the same message.
        FError = "No se encontró el campo particular " + Campo + ".";
        return 0;
    }

    std::size_t NumVariables() const { return FVariables.size(); }

private:
    using TGetter = std::function<double()>;
    // Getters in registration order. FIndice stores positions in this vector, so entries may be
    // appended but not removed or reordered without rebuilding the index.
    std::vector<std::pair<std::string, TGetter>> FVariables;
    // Upper-cased name to position in FVariables. Both registration and look-up use
    // os::ToUpperText, and the two must keep using the same conversion.
    std::unordered_map<std::string, std::size_t> FIndice;

    std::unique_ptr<TbrlDAQuery> FqConceptoClave, FqConceptoIdInterno, FqFechaUltVac, FqDiasUltVac, FqTotales,
        FqImporteConcepto, FqCasEnt, FqAtributo, FqLibres;

    // Filled by ConceptoId and not touched by LimpiaCache. An empty entry means not found so far,
    // not known to be absent.
    std::array<std::optional<int>, kNumConceptosInternos> FConceptoId;

    // An empty optional means not computed yet, which keeps a genuine result of 0 distinct and
    // cacheable.
    std::optional<double> FDiasHrsPag, FSalMin, FSalMinAnt, FSalMinZonaA, FAntigEmp, FDiasUltVac, FUma, FUmaAnt,
        FFactorDescuento, FSalDiaAguinaldoVariable;
    // Dates on which the cached minimum wage and the "U" value took effect. They are valid only
    // while FSalMin and FUma hold a value, and serve to find the preceding amounts.
    TDateTime FVigenciaSalMin, FVigenciaUma;
    std::optional<TSalarios> FSalarios, FSalariosAnt;
    // Date of the incidence that fixed FSalarios, or an empty date when the salaries came from the
    // employee record. SalariosAnt depends on it.
    TDateTime FFechaInciSalarios;
    std::array<std::optional<TTotalesPagos>, kNumVentanas> FTotales;
    std::array<std::array<std::optional<double>, kNumVentanas>, kNumConceptosInternos> FImporteConcepto;
    std::array<std::optional<double>, kNumVentanas> FCasEnt;

    // The queries exist from the first use on, so that start-up code builds the table
    // before the data-access layer is needed.
    void Queries() {
        // The first query stands for the whole set, so it must stay the first one created and the
        // later ones must not be created elsewhere.
        if (FqConceptoClave) return;
        auto Crea = [](std::initializer_list<std::string_view> Lineas) {
            auto q = std::make_unique<TbrlDAQuery>();
            AsignaSQL(*q, Lineas);
            return q;
        };
        FqConceptoClave = Crea({"SELECT CONCEPTO_NO_ID", "FROM CONCEPTOS_NO", "WHERE CLAVE = :CLAVE"});
        FqConceptoIdInterno =
            Crea({"SELECT CONCEPTO_NO_ID", "FROM CONCEPTOS_NO", "WHERE (ID_INTERNO = :ID_INTERNO)"});
        FqFechaUltVac = Crea({"SELECT MAX(FECHA) AS FECHA_ULT_VAC", "FROM PAGOS_NOMINA",
                              "WHERE (EMPLEADO_ID = :EMPLEADO_ID)", "  AND (FECHA <= :FECHA_CORTE)",
                              "  AND (DIAS_VAC > 0)", "  AND (APLICADO = 'S')"});
        FqDiasUltVac = Crea({"SELECT SUM(DIAS_VAC) AS DIAS_ULT_VAC", "FROM PAGOS_NOMINA",
                             "WHERE (EMPLEADO_ID = :EMPLEADO_ID)", "  AND (FECHA = :FECHA_ULT_VAC)",
                             "  AND (APLICADO = 'S')"});
        FqTotales = Crea({"SELECT SUM(DIAS_TRAB) AS DIAS_TRAB,", "  SUM(DIAS_VAC) AS DIAS_VAC,",
                          "  SUM(HORAS_EXT_DEC) AS HORAS_EXT_DEC,", "  SUM(HORAS_ESP_DEC) AS HORAS_ESP_DEC,",
                          "  SUM(FALTAS_DEC) AS FALTAS_DEC,", "  SUM(DIAS_INCAP) AS DIAS_INCAP,",
                          "  SUM(TOTAL_PERCEP_GRAV) AS TOTAL_PERCEP_GRAV,",
                          "  SUM(TOTAL_PERCEP_EXEN) AS TOTAL_PERCEP_EXEN,", "  SUM(TOTAL_RETEN) AS TOTAL_RETEN,",
                          "  SUM(TOTAL_RETEN_DEDUC) AS TOTAL_RETEN_DEDUC,", "  SUM(DIAS_COT) AS DIAS_COT,",
                          "  SUM(DIAS_AUS_IMSS) AS DIAS_AUS_IMSS,", "  SUM(CAS_APLICADO) AS CAS_APLICADO,",
                          "  SUM(BASE_PTU) AS BASE_PTU", "FROM PAGOS_NOMINA", "WHERE (EMPLEADO_ID = :EMPLEADO_ID)",
                          "  AND (FECHA BETWEEN :FECHA_INI AND :FECHA_FIN)", "  AND (APLICADO = 'S')"});
        FqImporteConcepto = Crea({"SELECT SUM(IMPORTE) AS IMPORTE", "FROM PAGOS_NOMINA_DET",
                                  "WHERE (EMPLEADO_ID = :EMPLEADO_ID)", "  AND (CONCEPTO_NO_ID = :CONCEPTO_NO_ID)",
                                  "  AND (FECHA BETWEEN :FECHA_INI AND :FECHA_FIN)", "  AND (APLICADO = 'S')"});
        FqCasEnt = Crea({"SELECT SUM(IMPORTE) AS IMPORTE", "FROM PAGOS_NOMINA_DET",
                         "WHERE (EMPLEADO_ID = :EMPLEADO_ID)",
                         "  AND (CONCEPTO_NO_ID = :CONCEPTO_CAS_ID OR CONCEPTO_NO_ID = :CONCEPTO_SUBEM_ID)",
                         "  AND (FECHA BETWEEN :FECHA_INI AND :FECHA_FIN)", "  AND (APLICADO = 'S')"});
        FqAtributo = Crea({"SELECT TIPO", "FROM ATRIBUTOS", "WHERE (CLAVE_OBJETO = 'EMPLEADOS')",
                           "  AND (NOMBRE_COLUMNA = :NOMBRE_COLUMNA)"});
        FqLibres = Crea({"SELECT * ", "FROM LIBRES_EMPLEADOS ", "WHERE EMPLEADO_ID = :EMPLEADO_ID"});
    }

    // A query ready to run in the driver's transaction (the data-access layer unbinds
    // it when that transaction goes).
    TbrlDAQuery& Query(TbrlDAQuery& q) {
        // Checked on each use and not only at assignment, because a query can lose its transaction
        // between two look-ups.
        ValidaTransaccion(q.GetTransaction(), kSinTransaccion);
        return q;
    }

    // Getters reach the context through here or through the accessors below, so a missing context
    // or member turns into TSinContexto instead of a null dereference.
    const TbrlContextoCalculoNomina& Ctx() const {
        if (!FContexto) throw TSinContexto();
        return *FContexto;
    }
    template <typename T>
    static T& Requerido(T* p) {
        if (!p) throw TSinContexto();
        return *p;
    }
    TbrlNomina& Nom() const { return Requerido(Ctx().Nomina); }
    TbrlEmpleado& Emp() const { return Requerido(Ctx().Empleado); }
    TbrlCalcVariosNo& Calc() const { return Requerido(Ctx().CalcVarios); }
    TbrlPreferEmpresaNO& Prefer() const { return Requerido(Ctx().Preferencias); }
    TDateTime F() const { return Nom().Fecha(); }

    // Both ends are inclusive, matching BETWEEN in the queries. For a payroll dated 15 March 2024,
    // vMes is 1 to 15 March 2024, vAno is 1 January to 15 March 2024, and vAnoAnt is the whole of
    // 2023. The month and year therefore stop at the payroll date and do not run to their calendar
    // end.
    void Ventana(TVentana v, TDateTime& Ini, TDateTime& Fin) const {
        TDateTime f = F();
        int y = f.Year();
        switch (v) {
        case vMes:
            Ini = TDateTime::FromDate(y, f.Month(), 1);
            Fin = f;
            break;
        case vAno:
            Ini = TDateTime::FromDate(y, 1, 1);
            Fin = f;
            break;
        default:
            Ini = TDateTime::FromDate(y - 1, 1, 1);
            Fin = TDateTime::FromDate(y - 1, 12, 31);
            break;
        }
    }

    // Sets the three parameters shared by FqTotales, FqImporteConcepto and FqCasEnt. A query
    // passed here must declare all of them.
    void ParamsVentana(TbrlDAQuery& q, TVentana v) {
        TDateTime Ini, Fin;
        Ventana(v, Ini, Fin);
        q.ParamByName("EMPLEADO_ID").SetAsInteger(FEmpleadoId);
        q.ParamByName("FECHA_INI").SetAsDate(Ini);
        q.ParamByName("FECHA_FIN").SetAsDate(Fin);
    }

    // The CONCEPTO_NO_ID of a concept by its internal id, kept for the process.
    std::optional<int> ConceptoId(TConceptoInterno c) {
        if (FConceptoId[c]) return FConceptoId[c];
        TbrlDAQuery& q = Query(*FqConceptoIdInterno);
        TCierraQuery cierre(q);
        q.ParamByName("ID_INTERNO").SetAsString(kIdInterno[c]);
        q.Open();
        // Only a found id is stored, so a concept that does not exist is searched again on the
        // next call and is picked up if it has been added meanwhile.
        if (!q.Eof()) FConceptoId[c] = q.FieldByName("CONCEPTO_NO_ID").AsInteger();
        return FConceptoId[c];
    }

    // One query fills all the columns of a window, so the first total asked for pays for the
    // others: after "DiasTrabMes", "FaltasMes" comes from memory. The pointer refers to the cache
    // and is valid until LimpiaCache runs.
    const TTotalesPagos* Totales(TVentana v) {
        if (FTotales[v]) return &*FTotales[v];
        TbrlDAQuery& q = Query(*FqTotales);
        TCierraQuery cierre(q);
        ParamsVentana(q, v);
        q.Open();
        if (q.Eof()) return nullptr;
        TTotalesPagos t;
        t.DiasTrab = Real(q, "DIAS_TRAB");
        t.DiasVac = Real(q, "DIAS_VAC");
        t.HorasExt = Real(q, "HORAS_EXT_DEC");
        t.HorasEsp = Real(q, "HORAS_ESP_DEC");
        t.Faltas = Real(q, "FALTAS_DEC");
        t.DiasIncap = Entero(q, "DIAS_INCAP");
        t.PercepGrav = Real(q, "TOTAL_PERCEP_GRAV");
        t.PercepExen = Real(q, "TOTAL_PERCEP_EXEN");
        t.Reten = Real(q, "TOTAL_RETEN");
        t.RetenDed = Real(q, "TOTAL_RETEN_DEDUC");
        t.DiasCot = Real(q, "DIAS_COT");
        t.DiasAusImss = Entero(q, "DIAS_AUS_IMSS");
        t.CasAplicado = Real(q, "CAS_APLICADO");
        t.BasePtu = Real(q, "BASE_PTU");
        FTotales[v] = t;
        return &*FTotales[v];
    }

    // The member pointer chooses the column, which lets one function serve every double total in
    // the table.
    double Total(TVentana v, double TTotalesPagos::*Columna) {
        const TTotalesPagos* t = Totales(v);
        return t ? t->*Columna : 0.0;
    }
    // Separate from Total because a pointer to an int member cannot be passed as a pointer to a
    // double one; the count is widened to double on return.
    double TotalEntero(TVentana v, int TTotalesPagos::*Columna) {
        const TTotalesPagos* t = Totales(v);
        return t ? t->*Columna : 0.0;
    }

    // Sums one internal concept over a window, cached per concept and window. If the concept does
    // not exist the answer is 0 and is not cached; when it exists without payments, the NULL sum
    // is cached as 0.
    double ImporteConcepto(TConceptoInterno c, TVentana v) {
        auto& cache = FImporteConcepto[c][v];
        if (cache) return *cache;
        std::optional<int> id = ConceptoId(c);
        if (!id) return 0;
        TbrlDAQuery& q = Query(*FqImporteConcepto);
        TCierraQuery cierre(q);
        ParamsVentana(q, v);
        q.ParamByName("CONCEPTO_NO_ID").SetAsInteger(*id);
        q.Open();
        if (q.Eof()) return 0;
        cache = Real(q, "IMPORTE");
        return *cache;
    }

    // Adds the amounts of the ciCas and ciSubem concepts in one query. Both must exist: if either
    // id is missing the result is 0, even when the other has payments.
    double CasEntregado(TVentana v) {
        auto& cache = FCasEnt[v];
        if (cache) return *cache;
        std::optional<int> cas = ConceptoId(ciCas);
        std::optional<int> subem = ConceptoId(ciSubem);
        if (!cas || !subem) return 0;
        TbrlDAQuery& q = Query(*FqCasEnt);
        TCierraQuery cierre(q);
        ParamsVentana(q, v);
        q.ParamByName("CONCEPTO_CAS_ID").SetAsInteger(*cas);
        q.ParamByName("CONCEPTO_SUBEM_ID").SetAsInteger(*subem);
        q.Open();
        if (q.Eof()) return 0;
        cache = Real(q, "IMPORTE");
        return *cache;
    }

    // The EsJsr case is tested first, so its own figure replaces that of the pay frequency.
    // Otherwise the result is in hours or in days according to the frequency, and a formula must
    // pair it with a salary in the same unit.
    double DiasHrsPag() {
        if (!FDiasHrsPag) {
            TbrlEmpleado& e = Emp();
            if (e.EsJsr())
                FDiasHrsPag = e.DiasHrsJsr();
            else
                FDiasHrsPag = e.Frepag().EsHoras() ? e.Frepag().HorasPeriodo() : e.Frepag().DiasPeriodo();
        }
        return *FDiasHrsPag;
    }

    // The wage of a zone at a date, with the date it took effect.
    double SalMinCacheado(std::optional<double>& Cache, const std::string& Zona, TDateTime Fecha,
                          TDateTime* Vigencia) {
        // The effective date is written only when the wage is actually read. On a cache hit
        // Vigencia keeps what the first read stored, which is why each cache must always be used
        // with the same date field.
        if (!Cache) {
            TDateTime v;
            Cache = Calc().GetSalMin(Zona, Fecha, v);
            if (Vigencia) *Vigencia = v;
        }
        return *Cache;
    }

    double SalMin() { return SalMinCacheado(FSalMin, Emp().ZonaSalmin(), F(), &FVigenciaSalMin); }
    double SalMinAnt() {
        if (!FSalMinAnt) {
            // Makes sure FVigenciaSalMin is set before it is used. If the current wage took effect
            // on 1 January, the search below asks for the wage in force on 31 December.
            SalMin();
            SalMinCacheado(FSalMinAnt, Emp().ZonaSalmin(), FVigenciaSalMin.AddDays(-1), nullptr);
        }
        return *FSalMinAnt;
    }
    double Uma() { return SalMinCacheado(FUma, "U", F(), &FVigenciaUma); }
    double UmaAnt() {
        if (!FUmaAnt) {
            // Same order as in SalMinAnt: the current value must be read first, because its
            // effective date less one day is the date searched for.
            Uma();
            SalMinCacheado(FUmaAnt, "U", FVigenciaUma.AddDays(-1), nullptr);
        }
        return *FUmaAnt;
    }

    // Looks for the salary recorded up to the payroll's search date and falls back to the employee
    // record when there is none. A simulated payroll skips the search and always takes the record.
    const TSalarios& Salarios() {
        if (!FSalarios) {
            TbrlNomina& n = Nom();
            TbrlEmpleado& e = Emp();
            TSalarios s;
            TDateTime FechaInci;
            bool Hallado = false;
            if (!n.NominaSimulada())
                Hallado = Calc().GetSalEmp(FEmpleadoId, n.FechaBusSueldo(), FechaInci, s.Diario, s.Hora, s.Integ);
            if (!Hallado) {
                // Replaces the three figures together, so a failed search cannot leave a mixture
                // of sources. The date is cleared as well, which tells SalariosAnt that there is
                // no earlier salary to find.
                s = {e.SalarioDiario(), e.SalarioHora(), e.SalarioInteg()};
                FechaInci = TDateTime();
            }
            FSalarios = TSalarios{Fijo4(s.Diario), Fijo4(s.Hora), Fijo4(s.Integ)};
            FFechaInciSalarios = FechaInci;
        }
        return *FSalarios;
    }

    // The salaries before the incidence that fixed the current ones.
    const TSalarios& SalariosAnt() {
        if (!FSalariosAnt) {
            // Called for its side effect: it leaves the incidence date in FFechaInciSalarios. The
            // test below would otherwise read an unset or outdated date.
            Salarios();
            TSalarios s;
            // Without an incidence there is no previous salary (a cut-off of 0 would
            // give the current one).
            if (!Nom().NominaSimulada() && FFechaInciSalarios.Serial() != 0) {
                TDateTime FechaInci;
                if (!Calc().GetSalEmp(FEmpleadoId, FFechaInciSalarios, FechaInci, s.Diario, s.Hora, s.Integ))
                    s = {};
            }
            // When the payroll is simulated, there is no incidence, or the search finds nothing,
            // the three salaries are 0 and that is cached too.
            FSalariosAnt = TSalarios{Fijo4(s.Diario), Fijo4(s.Hora), Fijo4(s.Integ)};
        }
        return *FSalariosAnt;
    }

    // Not cached: every use in a formula asks the calculator again.
    double SalIntegSinTope() {
        int ErrCode = 0;
        return Calc().SalInt(F(), 0, 0, ErrCode, false);
    }

    double AntigEmp() {
        if (!FAntigEmp) FAntigEmp = Calc().CalcAnosAntig(F());
        return *FAntigEmp;
    }

    // Works in two steps: finds the latest applied payment date with vacation days, not after the
    // payroll date, then adds the days of all applied payments on that date. Two payments of 3 and
    // 2 days on the same date give 5.
    double DiasUltVac() {
        if (FDiasUltVac) return *FDiasUltVac;
        double Dias = 0;
        TDateTime FechaUlt;
        bool Hay = false;
        {
            // The inner block closes this query before the second one opens. MAX returns a row
            // with NULL when nothing matches, so the NULL test, not Eof, is what detects an
            // employee without vacations.
            TbrlDAQuery& q = Query(*FqFechaUltVac);
            TCierraQuery cierre(q);
            q.ParamByName("EMPLEADO_ID").SetAsInteger(FEmpleadoId);
            q.ParamByName("FECHA_CORTE").SetAsDate(F());
            q.Open();
            if (!q.Eof() && !q.FieldByName("FECHA_ULT_VAC").IsNull()) {
                FechaUlt = q.FieldByName("FECHA_ULT_VAC").AsDateTime();
                Hay = true;
            }
        }
        if (Hay) {
            TbrlDAQuery& q = Query(*FqDiasUltVac);
            TCierraQuery cierre(q);
            q.ParamByName("EMPLEADO_ID").SetAsInteger(FEmpleadoId);
            q.ParamByName("FECHA_ULT_VAC").SetAsDate(FechaUlt);
            q.Open();
            if (!q.Eof()) Dias = Real(q, "DIAS_ULT_VAC");
        }
        // Stored also when it is 0, so an employee without vacations costs one search per
        // calculation and not one per use.
        FDiasUltVac = Dias;
        return Dias;
    }

    double SalDiaAguinaldoVariable() {
        if (!FSalDiaAguinaldoVariable) {
            // The preferences are read before the number of months is taken from them, since that
            // number sets how far back the average daily salary reaches.
            TbrlPreferEmpresaNO& p = Prefer();
            p.LeeDatos();
            int Meses = PreferEntero(p, "MESES_AGUI_VARIABLE");
            FSalDiaAguinaldoVariable = Calc().GetSueldoDiarioPromedioUltimosMeses(FEmpleadoId, F(), Meses);
        }
        return *FSalDiaAguinaldoVariable;
    }

    void Agrega(std::string Nombre, TGetter Getter) {
        // The index is taken before the entry is appended, so it is the position the entry will
        // occupy. emplace keeps an existing key: registering a name twice leaves the first getter
        // in force and the second unreachable.
        FIndice.emplace(os::ToUpperText(Nombre), FVariables.size());
        FVariables.emplace_back(std::move(Nombre), std::move(Getter));
    }

    // The variables in registration order ("#" stands for the letter ñ in the names).
    void RegistraVariables() {
        // The context is fetched when a getter runs, not when it is registered. At registration
        // there is none yet, and it may be replaced between calculations.
        auto ctx = [this]() -> const TbrlContextoCalculoNomina& { return Ctx(); };
        Agrega("Jornada", [this] { return Emp().Jornada(); });
        Agrega("DiasHrsPag", [this] { return DiasHrsPag(); });
        Agrega("DiasCotImss", [this] { return Emp().Frepag().DiasACot(); });
        Agrega("SalMin", [this] { return SalMin(); });
        Agrega("SalMinAnt", [this] { return SalMinAnt(); });
        Agrega("SalMinZonaA", [this] { return SalMinCacheado(FSalMinZonaA, "A", F(), nullptr); });
        Agrega("PctjeInteg", [this] { return Emp().PctjeInteg(); });
        Agrega("SalDia", [this] { return Salarios().Diario; });
        Agrega("SalHora", [this] { return Salarios().Hora; });
        Agrega("SalInteg", [this] { return Salarios().Integ; });
        Agrega("SalIntegSinTope", [this] { return SalIntegSinTope(); });
        Agrega("SalDiaAnt", [this] { return SalariosAnt().Diario; });
        Agrega("SalHoraAnt", [this] { return SalariosAnt().Hora; });
        Agrega("SalIntegAnt", [this] { return SalariosAnt().Integ; });
        Agrega("AntigEmp", [this] { return AntigEmp(); });
        Agrega("NumHijos", [this] { return static_cast<double>(Emp().NumHijos()); });
        Agrega("DiasUltVac", [this] { return DiasUltVac(); });

        using T = TTotalesPagos;
        // Exactly one of the two member pointers is set in each row; the other is nullptr and so
        // selects the reading function.
        struct TColumna {
            const char* Nombre;
            double T::*Real;
            int T::*Entero;
        };
        // Builds each name from the column and a window suffix: "Incap" with "Mes" becomes
        // "IncapMes". The window and member pointer are captured by value because the lists exist
        // only during registration.
        auto AgregaTotales = [this](TVentana v, const char* Sufijo, std::initializer_list<TColumna> Columnas) {
            for (const TColumna& col : Columnas) {
                if (col.Real)
                    Agrega(std::string(col.Nombre) + Sufijo, [this, v, m = col.Real] { return Total(v, m); });
                else
                    Agrega(std::string(col.Nombre) + Sufijo, [this, v, m = col.Entero] { return TotalEntero(v, m); });
            }
        };
        // Same naming scheme for concept amounts: "IsrRet" with "A#oAnt" reads the ciIsrRet
        // concept over the previous calendar year.
        auto AgregaImportes = [this](TVentana v, const char* Sufijo,
                               std::initializer_list<std::pair<const char*, TConceptoInterno>> Conceptos) {
            for (auto [Nombre, c] : Conceptos)
                Agrega(std::string(Nombre) + Sufijo, [this, v, c = c] { return ImporteConcepto(c, v); });
        };

        AgregaTotales(vMes, "Mes",
                {{"DiasTrab", &T::DiasTrab, nullptr}, {"DiasVac", &T::DiasVac, nullptr},
                 {"HrsExt", &T::HorasExt, nullptr}, {"HrsEsp", &T::HorasEsp, nullptr},
                 {"Faltas", &T::Faltas, nullptr}, {"Incap", nullptr, &T::DiasIncap},
                 {"PercepGrav", &T::PercepGrav, nullptr}, {"PercepExen", &T::PercepExen, nullptr},
                 {"Reten", &T::Reten, nullptr}, {"RetenDed", &T::RetenDed, nullptr},
                 {"DiasCot", &T::DiasCot, nullptr}, {"DiasAus", nullptr, &T::DiasAusImss},
                 {"CasApl", &T::CasAplicado, nullptr}});
        AgregaImportes(vMes, "Mes", {{"SalNorm", ciSalNorm}, {"IsrRet", ciIsrRet}, {"ImssRet", ciImssRet}});
        AgregaTotales(vAno, "A#o",
                {{"DiasTrab", &T::DiasTrab, nullptr}, {"DiasVac", &T::DiasVac, nullptr},
                 {"HrsExt", &T::HorasExt, nullptr}, {"HrsEsp", &T::HorasEsp, nullptr},
                 {"Faltas", &T::Faltas, nullptr}, {"Incap", nullptr, &T::DiasIncap},
                 {"DiasCot", &T::DiasCot, nullptr}, {"PercepGrav", &T::PercepGrav, nullptr},
                 {"PercepExen", &T::PercepExen, nullptr}, {"Reten", &T::Reten, nullptr},
                 {"RetenDed", &T::RetenDed, nullptr}, {"BasePtu", &T::BasePtu, nullptr},
                 {"CasApl", &T::CasAplicado, nullptr}});
        AgregaImportes(vAno, "A#o", {{"SalNorm", ciSalNorm}, {"IsrRet", ciIsrRet}});
        AgregaTotales(vAnoAnt, "A#oAnt",
                {{"DiasTrab", &T::DiasTrab, nullptr}, {"DiasVac", &T::DiasVac, nullptr},
                 {"Faltas", &T::Faltas, nullptr}, {"Incap", nullptr, &T::DiasIncap},
                 {"DiasCot", &T::DiasCot, nullptr}, {"PercepGrav", &T::PercepGrav, nullptr},
                 {"PercepExen", &T::PercepExen, nullptr}, {"Reten", &T::Reten, nullptr},
                 {"RetenDed", &T::RetenDed, nullptr}, {"BasePtu", &T::BasePtu, nullptr},
                 {"CasApl", &T::CasAplicado, nullptr}});
        AgregaImportes(vAnoAnt, "A#oAnt", {{"IsrRet", ciIsrRet}});

        // Hours or days worked, according to the payroll; the names ending in "Nom" read the
        // payroll in the context, not the applied payments in the database.
        Agrega("DiasHrsTrabNom", [this] { return Nom().EsHoras() ? Ctx().HorasTrab : Ctx().DiasTrab; });
        Agrega("DiasTrabNom", [ctx] { return ctx().DiasTrab; });
        Agrega("DiasVacNom", [ctx] { return ctx().DiasVac; });
        Agrega("DiasCotNom", [ctx] { return ctx().DiasCot; });
        Agrega("DiasPeriodoNom", [this] { return Nom().DiasPeriodoFrePag(); });
        Agrega("DiasAusImssNom", [ctx] { return static_cast<double>(ctx().DiasAusImss); });
        Agrega("HrsExtNom", [ctx] { return ctx().HorasExt; });
        Agrega("HrsEspNom", [ctx] { return ctx().HorasEsp; });
        Agrega("FaltasNom", [ctx] { return ctx().Faltas; });
        Agrega("IncapNom", [ctx] { return static_cast<double>(ctx().DiasIncap); });
        Agrega("PercepGravNom", [ctx] { return ctx().PercepGrav; });
        Agrega("PercepExenNom", [ctx] { return ctx().PercepExen; });
        Agrega("RetenNom", [ctx] { return ctx().Reten; });
        Agrega("RetenDedNom", [ctx] { return ctx().RetenDed; });
        Agrega("PagoEspecieNom", [ctx] { return ctx().PagoEspecie; });
        // What is left to pay in cash: with perceptions of 10000, retentions of 1500 and 500 paid
        // in kind, the result is 8000.
        Agrega("PagoEfectivoNom", [ctx] { return ctx().TotalPercep - ctx().Reten - ctx().PagoEspecie; });
        Agrega("BaseInfonavitNom", [ctx] { return ctx().BaseInfonavit; });
        Agrega("SeguroInfonavit", [ctx] { return ctx().SeguroInfonavit; });
        Agrega("MontoCapturado", [ctx] { return ctx().MontoCapturado; });

        // These getters are shared: the "CasEnt" and "SubemEnt" names return the same sum of both
        // concepts, and the "SubemApl" names repeat the "CasApl" figures. A formula must not add
        // the two families, or it counts the amount twice.
        auto CasEntMes = [this] { return CasEntregado(vMes); };
        auto CasEntAno = [this] { return CasEntregado(vAno); };
        auto CasEntAnoAnt = [this] { return CasEntregado(vAnoAnt); };
        auto CasAplMes = [this] { return Total(vMes, &T::CasAplicado); };
        auto CasAplAno = [this] { return Total(vAno, &T::CasAplicado); };
        auto CasAplAnoAnt = [this] { return Total(vAnoAnt, &T::CasAplicado); };
        auto CasAplNom = [ctx] { return ctx().CasAplicado; };
        Agrega("CasEntMes", CasEntMes);
        Agrega("CasEntA#o", CasEntAno);
        Agrega("CasEntA#oAnt", CasEntAnoAnt);
        Agrega("CasAplNom", CasAplNom);
        Agrega("SubemEntMes", CasEntMes);
        Agrega("SubemEntA#o", CasEntAno);
        Agrega("SubemEntA#oAnt", CasEntAnoAnt);
        Agrega("SubemAplMes", CasAplMes);
        Agrega("SubemAplA#o", CasAplAno);
        Agrega("SubemAplA#oAnt", CasAplAnoAnt);
        Agrega("SubemAplNom", CasAplNom);

        Agrega("UMA", [this] { return Uma(); });
        Agrega("UMAAnt", [this] { return UmaAnt(); });
        Agrega("FactorDescuento", [this] { return SalMinCacheado(FFactorDescuento, "F", F(), nullptr); });
        Agrega("SalDiaAguinaldoVariable", [this] { return SalDiaAguinaldoVariable(); });
    }
};

// Built by PreparaVariablesNomina, freed by LiberaVariablesNomina. A plain pointer:
// constant-initialised and without a destructor of its own, so that start-up and
// end-of-process code of other units may use it in any order.
constinit TVariablesNomina* GVariables = nullptr;

// Created and seeded on the first call, then shared by all later ones, so the sequence differs
// between runs and results in verification mode are not repeatable.
std::mt19937& Aleatorio() {
    static std::mt19937 g{std::random_device{}()};
    return g;
}

// A look-up never lets an exception reach the evaluator: it becomes the error text.
template <typename F>
double Protegido(F&& f) noexcept {
    // Without a provider there is nowhere to store an error text, so the answer is a plain 0.
    if (!GVariables) return 0;
    try {
        return f(*GVariables);
    } catch (const std::exception& e) {
        // The text stays pending until DescUltimoError collects it; the caller sees 0 meanwhile
        // and must ask for the error to tell it from a real 0.
        GVariables->FError = e.what();
    } catch (...) {
        GVariables->FError = "Error desconocido al leer la variable de nómina.";
    }
    return 0;
}

}  // namespace

// The new provider is complete before the old one is deleted, so a failure while building leaves
// the old one in use. A replacement starts empty: context, verification mode, transaction and
// cache must all be set again.
void PreparaVariablesNomina() {
    auto Nuevas = std::make_unique<TVariablesNomina>();
    delete GVariables;
    GVariables = Nuevas.release();
}

// The pointer is cleared because other units may still call in at the end of the process; the
// look-ups then return 0 and the queries about state report nothing assigned.
void LiberaVariablesNomina() {
    delete GVariables;
    GVariables = nullptr;
}

// Keeps the pointer without owning it, so the context must outlive its use here or be replaced by
// nullptr. The cache is not emptied; call LimpiaCacheVariables when the new context describes
// another calculation.
void AsignaContextoCalculoNomina(const TbrlContextoCalculoNomina* Contexto) {
    if (!GVariables) PreparaVariablesNomina();
    GVariables->FContexto = Contexto;
}

const TbrlContextoCalculoNomina* ContextoCalculoNomina() { return GVariables ? GVariables->FContexto : nullptr; }

void AsignaModoVerificacion(bool Value) {
    if (!GVariables) PreparaVariablesNomina();
    GVariables->FModoVerificacion = Value;
}

bool ModoVerificacion() { return GVariables && GVariables->FModoVerificacion; }

void LimpiaCacheVariables() {
    if (GVariables) GVariables->LimpiaCache();
}

void AsignaTransaccionVariables(TbrlDATransaction* Transaccion) {
    if (!GVariables) PreparaVariablesNomina();
    GVariables->AsignaTransaccion(Transaccion);
}

// The text conversion happens inside the guarded call, so a failure there is also reported as an
// error and does not cross into the evaluator. The two functions below follow the same pattern.
double ValorVariable(const char* Nombre) {
    return Protegido([&](TVariablesNomina& v) { return v.Variable(Texto(Nombre)); });
}

double ValorConcepto(const char* Clave) {
    return Protegido([&](TVariablesNomina& v) { return v.Concepto(Texto(Clave)); });
}

double ValorParametro(const char* NombreCampo) {
    return Protegido([&](TVariablesNomina& v) { return v.Parametro(Texto(NombreCampo)); });
}

// Returns true and copies the pending error, at most once per error. The buffer must have room for
// TIRQUEL_MAX_ERROR bytes including the terminator; it is set to an empty string even when there
// is nothing to report.
bool DescUltimoError(char* Buffer) {
    if (!Buffer) return false;
    Buffer[0] = '\0';
    if (!GVariables || GVariables->FError.empty()) return false;
    std::string Ansi;
    try {
        Ansi = os::Utf8ToAnsi(GVariables->FError);
    } catch (...) {
        // An error that cannot be converted is still reported, with a placeholder text, so the
        // caller does not mistake the failure for success.
        Ansi = "?";
    }
    // Longer texts are cut to leave one byte for the terminator. The cut is made after conversion,
    // because the limit applies to ANSI bytes and not to UTF-8 ones.
    std::size_t n = std::min<std::size_t>(Ansi.size(), TIRQUEL_MAX_ERROR - 1);
    std::memcpy(Buffer, Ansi.data(), n);
    Buffer[n] = '\0';
    // Besides forgetting the text, this lets Variable evaluate again, as it returns at once while
    // an error is pending.
    GVariables->FError.clear();
    return true;
}

// Gives a whole number from Low up to but not including High. Verification calls it with 1 and
// 1000, hence 1 to 999.
double FnRandom(int Low, int High) {
    if (High > 999999) throw std::runtime_error("Error en parámetro High de función FnRandom.");
    // The conversion comes before the subtraction, so bounds far apart do not overflow int.
    double d = static_cast<double>(High) - Low;
    // Equal bounds have only one answer.
    if (d == 0) return Low;
    // A number from 0 to below 999999, whose remainder on division by the range gives the offset.
    // With bounds 1 and 1000 the range is 999: if r is 2500.5, r / d is about 2.503, its fraction
    // times 999 is 502.5, and the result is 1 + 502 = 503.
    double r = std::uniform_real_distribution<double>(0.0, 1.0)(Aleatorio()) * 999999;
    double Entera;
    double Fraccion = std::modf(r / d, &Entera);
    return Low + std::trunc(Fraccion * d);
}

// Returns the first concept whose key matches exactly, letter case included, and skips null
// entries. With a nonzero PrestamoId the result is that loan's own object within the concept. The
// pointer is not the caller's to delete.
TbrlConceptoNo* BuscaConcepto(const TbrlContextoCalculoNomina& Contexto, const std::string& Clave, int PrestamoId) {
    for (TbrlConceptoNo* c : Contexto.Conceptos) {
        if (c && c->Clave() == Clave) return PrestamoId != 0 ? &c->GetPrestamo(PrestamoId) : c;
    }
    return nullptr;
}

// The outputs are written in every case. The return value says only whether the concept exists:
// one not yet calculated gives true with five zeros, and a missing one gives false with the same
// zeros.
bool LeeImportesConcepto(const TbrlContextoCalculoNomina& Contexto, const std::string& Clave, double& Unidades,
                         double& ImporteAhorroEmpresa, double& ImporteExento, double& ImporteGravable,
                         double& Importe) {
    TbrlConceptoNo* c = BuscaConcepto(Contexto, Clave, 0);
    if (c && c->FCalculado) {
        Unidades = c->FUnidades;
        ImporteAhorroEmpresa = c->FImporteAhorroEmpresa;
        ImporteExento = c->FImporteExento;
        ImporteGravable = c->FImporteGravable;
        Importe = c->FImporte;
    } else {
        Unidades = ImporteAhorroEmpresa = ImporteExento = ImporteGravable = Importe = 0;
    }
    return c != nullptr;
}

}  // namespace brl
