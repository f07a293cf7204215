/*
 * Loads the definition of a payroll concept and keeps its calculation state, with a separate node
 * for each loan that uses it. SetTransaction comes first, since the loaders throw without a
 * transaction; LoadFromId runs its own query, while the other two read the current row of a cursor
 * the caller supplies. All three end in LeeDefinicion. Extra loans hang from the concept as a
 * linked chain that InitCalc resets and GetPrestamo fills again.
 */
#include "payroll/ConceptoNoBrl.h"

#include <stdexcept>

#include "payroll/AccesoDatosNoBrl.h"

namespace brl {

namespace {
constexpr const char* kSinTransaccion = "Error: La transacción no se ha asignado al objeto Concepto.";
}

TbrlConceptoNo::TbrlConceptoNo()
    : FdtstConceptoNo(std::make_unique<TbrlDAQuery>()), FqryConceptoNo(std::make_unique<TbrlDAQuery>()) {
    AsignaSQL(*FdtstConceptoNo, {"SELECT * FROM CONCEPTOS_NO", "WHERE CONCEPTO_NO_ID = :CONCEPTO_NO_ID "});
    AsignaSQL(*FqryConceptoNo, {"SELECT * ", "FROM CONCEPTOS_NO ", "WHERE CONCEPTO_NO_ID = :CONCEPTO_NO_ID "});
}

TbrlConceptoNo::~TbrlConceptoNo() = default;

void TbrlConceptoNo::SetTransaction(TbrlDATransaction* Value) {
    FTransaction = Value;
    VinculaQueries(Value, {FdtstConceptoNo.get(), FqryConceptoNo.get()},
                   "Error: La base de datos no se ha asignado a la transacción del objeto Concepto.");
}

// Keeps the function names in step with the id: 12 gives "F_12", "Min_12" and "Max_12". An id of 0
// or less means no concept and clears them, so the id should be changed through here.
void TbrlConceptoNo::SetConceptoNoId(int Value) {
    FConceptoNoId = Value;
    if (Value > 0) {
        std::string id = std::to_string(Value);
        FFuncionName = "F_" + id;
        FFuncionMinName = "Min_" + id;
        FFuncionMaxName = "Max_" + id;
    } else {
        FFuncionName.clear();
        FFuncionMinName.clear();
        FFuncionMaxName.clear();
    }
}

// Wraps a bare expression in a function whose name has the same form as FFuncionName. For id 12
// and "A + B" the body is "return (A + B);" under "F_12()".
std::string TbrlConceptoNo::FuncionDeExpresion(int Id, const std::string& Expresion) {
    return "F_" + std::to_string(Id) + "()\r\n{\r\n  return (" + Expresion + ");\r\n}";
}

void TbrlConceptoNo::LoadFromId(int aConceptoNoId) {
    ValidaTransaccion(FTransaction, kSinTransaccion);
    SetConceptoNoId(aConceptoNoId);
    FqryConceptoNo->Close();
    FqryConceptoNo->ParamByName("CONCEPTO_NO_ID").SetAsInteger(aConceptoNoId);
    FqryConceptoNo->Open();
    // A concept that is not found is marked by id -1 and empty function names, replacing the id
    // set above.
    if (FqryConceptoNo->IsEmpty())
        SetConceptoNoId(-1);
    else
        LoadFromQuery(FqryConceptoNo.get());
    FqryConceptoNo->Close();
}

// The transaction is checked before the pointer, so a null dataset is ignored only when a
// transaction is set.
void TbrlConceptoNo::LoadFromDataset(TbrlDADataset* d) {
    if (!FTransaction) throw std::runtime_error(kSinTransaccion);
    if (d) LeeDefinicion(*d, true);
}

void TbrlConceptoNo::LoadFromQuery(TbrlDADataset* q) {
    if (!FTransaction) throw std::runtime_error(kSinTransaccion);
    if (q) LeeDefinicion(*q, false);
}

void TbrlConceptoNo::LeeDefinicion(TbrlDADataset& d, bool ComoDataset) {
    // Has to run before the formula is read, because FuncionDeExpresion builds the function name
    // from FConceptoNoId.
    SetConceptoNoId(LeeEntero(d, "CONCEPTO_NO_ID"));
    FNombre = LeeTexto(d, "NOMBRE");
    FNombreAbrev = LeeTexto(d, "NOMBRE_ABREV");
    FNaturaleza = LeeTexto(d, "NATURALEZA");
    FTipo = LeeTexto(d, "TIPO");
    FClave = LeeTexto(d, "CLAVE");
    FTipoSat = LeeTexto(d, "TIPO_SAT");
    FIdInterno = LeeTexto(d, "ID_INTERNO");
    FFormaPago = LeeTexto(d, "FORMA_PAGO");
    FExencionIsr = LeeTexto(d, "EXENCION_ISR");
    FTipoPercep = LeeTexto(d, "TIPO_PERCEP");
    FSalminExen = LeeReal(d, "SALMIN_EXEN");
    FPercepVarImss = LeeS(d, "PERCEP_VAR_IMSS");
    FTipoIntegImss = LeeTexto(d, "TIPO_INTEG_IMSS");
    FNoIntegImss = LeeReal(d, "NO_INTEG_IMSS");
    FIntegPtu = LeeS(d, "INTEG_PTU");
    FIntegImptoEstatal = LeeS(d, "INTEG_IMPTO_ESTATAL");
    FPrevSocial = LeeS(d, "PREV_SOCIAL");
    // The column is a Boolean: an 'S' test on it would always be false, so both loaders
    // read it as a Boolean (a text column holding "S" reads true as well).
    {
        db::Field& f = d.FieldByName("ES_PREV_SOCIAL_LIMITADA");
        FEsPrevSocialLimitada = f.GetDataType() == db::DataType::Boolean ? f.AsBoolean() : f.AsString() == "S";
    }
    FTipoCalc = LeeTexto(d, "TIPO_CALC");
    FPagoUnitario = LeeReal(d, "PAGO_UNITARIO");
    FTablaNoId = LeeEntero(d, "TABLA_NO_ID");
    // The formula columns hold UTF-8 bytes; both loaders decode them the same way.
    (void)ComoDataset;
    // A stored function takes precedence, and the expression is wrapped only when FUNCION is null.
    // If both are null, the text is empty.
    bool sinFuncion = EsNulo(d, "FUNCION");
    if (!EsNulo(d, "EXPRESION") && sinFuncion)
        FFuncion = FuncionDeExpresion(FConceptoNoId, LeeCampoUtf8(d.FieldByName("EXPRESION")));
    else
        FFuncion = sinFuncion ? std::string() : LeeCampoUtf8(d.FieldByName("FUNCION"));
    FFuncionMin = LeeCampoUtf8(d.FieldByName("FUNCION_MIN"));
    FFuncionMax = LeeCampoUtf8(d.FieldByName("FUNCION_MAX"));
    FRedondeoParticular = LeeS(d, "REDONDEO_PARTICULAR");
    FFactorRedondeo = LeeReal(d, "FACTOR_REDONDEO");
}

// Prepares the whole chain for a new calculation. Nodes are kept, and setting their loan id to 0
// marks them as free for GetPrestamo to hand out again.
void TbrlConceptoNo::InitCalc() {
    for (TbrlConceptoNo* c = this; c; c = c->FConceptoAdic.get()) {
        c->FCalcular = false;
        c->FCalculado = false;
        c->FPrestamoEmpId = 0;
    }
}

// Turns off calculation along the chain but, unlike InitCalc, keeps the loan ids and the
// FCalculado flags.
void TbrlConceptoNo::Desactiva() {
    for (TbrlConceptoNo* c = this; c; c = c->FConceptoAdic.get()) c->FCalcular = false;
}

// Copies only what LeeDefinicion reads, apart from the id. The function names, calculation flags,
// loan id and chain are left alone, so the caller sets the id separately. A field added to
// LeeDefinicion has to be added here too, or the extra loan nodes will lack it.
void TbrlConceptoNo::CopiaDefinicion(const TbrlConceptoNo& o) {
    FNombre = o.FNombre;
    FNombreAbrev = o.FNombreAbrev;
    FNaturaleza = o.FNaturaleza;
    FTipo = o.FTipo;
    FClave = o.FClave;
    FTipoSat = o.FTipoSat;
    FIdInterno = o.FIdInterno;
    FFormaPago = o.FFormaPago;
    FExencionIsr = o.FExencionIsr;
    FTipoPercep = o.FTipoPercep;
    FSalminExen = o.FSalminExen;
    FPercepVarImss = o.FPercepVarImss;
    FTipoIntegImss = o.FTipoIntegImss;
    FNoIntegImss = o.FNoIntegImss;
    FIntegPtu = o.FIntegPtu;
    FIntegImptoEstatal = o.FIntegImptoEstatal;
    FPrevSocial = o.FPrevSocial;
    FEsPrevSocialLimitada = o.FEsPrevSocialLimitada;
    FTipoCalc = o.FTipoCalc;
    FPagoUnitario = o.FPagoUnitario;
    FTablaNoId = o.FTablaNoId;
    FFuncion = o.FFuncion;
    FFuncionMin = o.FFuncionMin;
    FFuncionMax = o.FFuncionMax;
    FRedondeoParticular = o.FRedondeoParticular;
    FFactorRedondeo = o.FFactorRedondeo;
}

// Returns the node for a loan, searching from this object onwards, so it is meant to be called on
// the head of the chain. The chain owns the node and the caller must not delete it. Adding nodes
// later does not move existing ones, so earlier references stay good while the chain lives.
TbrlConceptoNo& TbrlConceptoNo::GetPrestamo(int PrestamoId) {
    TbrlConceptoNo* c = this;
    for (;;) {
        // Nodes are claimed from the front, so a free one does not come before the node already
        // holding this loan. After InitCalc, loan 7 takes the head and loan 9 gets the next node.
        // PrestamoId should not be 0, since that would return a free node without claiming it.
        if (c->FPrestamoEmpId == PrestamoId || c->FPrestamoEmpId == 0) {
            c->FPrestamoEmpId = PrestamoId;
            return *c;
        }
        if (!c->FConceptoAdic) break;
        c = c->FConceptoAdic.get();
    }
    auto nuevo = std::make_unique<TbrlConceptoNo>();
    // Sets the id through the setter so that the new node also gets its function names, which
    // CopiaDefinicion does not copy.
    nuevo->SetConceptoNoId(FConceptoNoId);
    nuevo->CopiaDefinicion(*this);
    nuevo->FPrestamoEmpId = PrestamoId;
    // The loop stops only at a node with no successor, so c is the tail and no existing node is
    // replaced.
    c->FConceptoAdic = std::move(nuevo);
    return *c->FConceptoAdic;
}

}  // namespace brl
