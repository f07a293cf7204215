#pragma once
// Formula-variable provider: answers the look-ups of the outside formula evaluator
// (variables, concept amounts, employee custom fields, last error) from the payroll
// calculation in progress, or, in check mode, only checks that the names exist.
// Module-wide state, one calculation at a time on one thread.
#include <string>
#include <vector>

namespace brl {

class TbrlNomina;
class TbrlEmpleado;
class TbrlPreferEmpresaNO;
class TbrlCalcVariosNo;
class TbrlConceptoNo;
class TbrlDATransaction;

// The calculation in progress, set by its driver; the provider only reads it (the
// preferences are read again for the variable year-end bonus salary).
struct TbrlContextoCalculoNomina {
    TbrlNomina* Nomina = nullptr;
    TbrlEmpleado* Empleado = nullptr;
    TbrlPreferEmpresaNO* Preferencias = nullptr;
    TbrlCalcVariosNo* CalcVarios = nullptr;
    double DiasTrab = 0;
    double HorasTrab = 0;
    double DiasVac = 0;
    double DiasCot = 0;
    double Faltas = 0;
    int DiasAusImss = 0;
    int DiasIncap = 0;
    double HorasExt = 0;
    double HorasEsp = 0;
    double BaseInfonavit = 0;
    double TotalPercep = 0;
    double PercepGrav = 0;
    double PercepExen = 0;
    double Reten = 0;
    double PagoEspecie = 0;
    double RetenDed = 0;
    double CasAplicado = 0;
    double SeguroInfonavit = 0;
    double MontoCapturado = 0;
    std::vector<TbrlConceptoNo*> Conceptos;
};

// Builds the variable table, leaves check mode, empties the error text and every
// value cache; the concept ids start not found. Drops any context and transaction.
void PreparaVariablesNomina();
// Frees the queries and the table and empties the error text (end of the process).
void LiberaVariablesNomina();

// The driver's operations. The context must outlive its use; nullptr clears it.
void AsignaContextoCalculoNomina(const TbrlContextoCalculoNomina* Contexto);
const TbrlContextoCalculoNomina* ContextoCalculoNomina();
void AsignaModoVerificacion(bool Value);
bool ModoVerificacion();
// Empties the value caches (not the concept ids): call it whenever the employee or
// the payroll of the context changes.
void LimpiaCacheVariables();
// Gives the provider's queries the transaction and its default database; nullptr unbinds.
void AsignaTransaccionVariables(TbrlDATransaction* Transaccion);

// The four callbacks of the formula-variables bridge (texts in Windows-1252). They never
// throw: a failure is recorded as the error text and answered with 0.
double ValorVariable(const char* Nombre);
double ValorConcepto(const char* Clave);
double ValorParametro(const char* NombreCampo);
// Copies the pending error into Buffer (TIRQUEL_MAX_ERROR bytes, longer texts cut) and
// empties it; false, with an empty text in Buffer, when there is none.
bool DescUltimoError(char* Buffer);

// A random whole number from Low to High - 1 (Low when both are equal); a High above
// 999999 raises "Error en parámetro High de función FnRandom.".
double FnRandom(int Low, int High);

// The context's concept with that key (first in list order), or its instance for a
// loan when PrestamoId is not 0; nullptr when none.
TbrlConceptoNo* BuscaConcepto(const TbrlContextoCalculoNomina& Contexto, const std::string& Clave, int PrestamoId);
// The amounts of a calculated concept (all 0 when it is not calculated yet); false when
// the context has no concept with that key.
bool LeeImportesConcepto(const TbrlContextoCalculoNomina& Contexto, const std::string& Clave, double& Unidades,
                         double& ImporteAhorroEmpresa, double& ImporteExento, double& ImporteGravable,
                         double& Importe);

}  // namespace brl
