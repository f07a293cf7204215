#pragma once
// A payroll concept (table CONCEPTOS_NO) with the working values a calculation
// accumulates for it. A concept applied to several loans of an employee is a chain
// of copies, one per loan.
#include <memory>
#include <string>

namespace brl {

class TbrlDATransaction;
class TbrlDADataset;
class TbrlDAQuery;

class TbrlConceptoNo {
public:
    TbrlConceptoNo();
    ~TbrlConceptoNo();
    TbrlConceptoNo(const TbrlConceptoNo&) = delete;
    TbrlConceptoNo& operator=(const TbrlConceptoNo&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    void SetTransaction(TbrlDATransaction* Value);
    // Stores the id and the function names "F_", "Min_", "Max_" + id (empty for id <= 0).
    void SetConceptoNoId(int Value);
    // A missing id leaves the id at -1 and the function names empty.
    void LoadFromId(int aConceptoNoId);
    void LoadFromDataset(TbrlDADataset* dtstConceptoNo);
    void LoadFromQuery(TbrlDADataset* qryConceptoNo);

    void InitCalc();
    void Desactiva();
    // The chain instance that stands for the loan (created when needed).
    TbrlConceptoNo& GetPrestamo(int PrestamoId);

    // The formula text built from an expression.
    static std::string FuncionDeExpresion(int Id, const std::string& Expresion);

    int ConceptoNoId() const { return FConceptoNoId; }
    const std::string& Nombre() const { return FNombre; }
    const std::string& NombreAbrev() const { return FNombreAbrev; }
    const std::string& Naturaleza() const { return FNaturaleza; }
    const std::string& Tipo() const { return FTipo; }
    const std::string& Clave() const { return FClave; }
    const std::string& TipoSat() const { return FTipoSat; }
    const std::string& IdInterno() const { return FIdInterno; }
    const std::string& FormaPago() const { return FFormaPago; }
    const std::string& ExencionIsr() const { return FExencionIsr; }
    const std::string& TipoPercep() const { return FTipoPercep; }
    double SalminExen() const { return FSalminExen; }
    bool PercepVarImss() const { return FPercepVarImss; }
    const std::string& TipoIntegImss() const { return FTipoIntegImss; }
    double NoIntegImss() const { return FNoIntegImss; }
    bool IntegPtu() const { return FIntegPtu; }
    bool IntegImptoEstatal() const { return FIntegImptoEstatal; }
    bool PrevSocial() const { return FPrevSocial; }
    bool EsPrevSocialLimitada() const { return FEsPrevSocialLimitada; }
    const std::string& TipoCalc() const { return FTipoCalc; }
    double PagoUnitario() const { return FPagoUnitario; }
    int TablaNoId() const { return FTablaNoId; }
    const std::string& Funcion() const { return FFuncion; }
    const std::string& FuncionMin() const { return FFuncionMin; }
    const std::string& FuncionMax() const { return FFuncionMax; }
    bool RedondeoParticular() const { return FRedondeoParticular; }
    double FactorRedondeo() const { return FFactorRedondeo; }
    const std::string& FuncionName() const { return FFuncionName; }
    const std::string& FuncionMinName() const { return FFuncionMinName; }
    const std::string& FuncionMaxName() const { return FFuncionMaxName; }

    // Working values of a calculation.
    bool FCalcular = false;
    bool FCalculado = false;
    double FCuota = 0;
    double FAhorroEmpresa = 0;
    double FUnidades = 0;
    double FImporte = 0;
    double FImporteGravable = 0;
    double FImporteExento = 0;
    double FImporteAhorroEmpresa = 0;
    int PrestamoEmpId() const { return FPrestamoEmpId; }
    TbrlConceptoNo* ConceptoAdic() const { return FConceptoAdic.get(); }

private:
    void LeeDefinicion(TbrlDADataset& d, bool ComoDataset);
    void CopiaDefinicion(const TbrlConceptoNo& o);

    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FdtstConceptoNo;
    std::unique_ptr<TbrlDAQuery> FqryConceptoNo;

    int FConceptoNoId = -1;
    std::string FNombre, FNombreAbrev, FNaturaleza, FTipo, FClave, FTipoSat, FIdInterno, FFormaPago, FExencionIsr,
        FTipoPercep;
    double FSalminExen = 0;
    bool FPercepVarImss = false;
    std::string FTipoIntegImss;
    double FNoIntegImss = 0;
    bool FIntegPtu = false, FIntegImptoEstatal = false, FPrevSocial = false, FEsPrevSocialLimitada = false;
    std::string FTipoCalc;
    double FPagoUnitario = 0;
    int FTablaNoId = 0;
    std::string FFuncion, FFuncionMin, FFuncionMax;
    bool FRedondeoParticular = false;
    double FFactorRedondeo = 0;
    std::string FFuncionName, FFuncionMinName, FFuncionMaxName;
    int FPrestamoEmpId = 0;
    std::unique_ptr<TbrlConceptoNo> FConceptoAdic;
};

}  // namespace brl
