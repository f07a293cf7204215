/*
 * Holds the state of one payroll run and offers it to calculations through read-only accessors.
 * The fields fall into groups: columns copied from the run, columns copied from its frequency,
 * flags set by SetTipoNom and SetTipoPago, and values worked out by Constantes. The last group is
 * a snapshot, valid only for the inputs present when Constantes last ran. Loading refreshes it by
 * itself, but the setters do not, so a caller who changes a date or type afterwards must call
 * Constantes again.
 */
#pragma once
// A payroll run (row of NOMINAS joined with its pay frequency) and the constants the
// payroll calculations derive from it. A run with id 0 is simulated from a frequency.
#include <memory>
#include <string>

#include "platform/os/DateTime.h"

namespace brl {

// Forward declarations suffice here because only pointers and references are used; the destructor
// must therefore be defined where TbrlDAQuery is complete.
class TbrlDATransaction;
class TbrlDADataset;
class TbrlDAQuery;
class TbrlRegistry;

class TbrlNomina {
public:
    TbrlNomina();
    ~TbrlNomina();
    // Each run owns its queries, so it cannot be copied; pass it by reference.
    TbrlNomina(const TbrlNomina&) = delete;
    TbrlNomina& operator=(const TbrlNomina&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    // Must be called before loading, Constantes or TienePagos, which raise an error without a
    // transaction. The pointer is not owned and has to outlive its use here.
    void SetTransaction(TbrlDATransaction* Value);
    // aNominaId 0 builds a simulated run from the frequency aFrePagId. A missing run sets
    // NominaId to -1 and reads nothing more.
    void LoadFromId(int aNominaId, int aFrePagId);
    // Rows of NOMINAS and FRECUENCIAS_PAGO; either may be nullptr.
    void LoadFromDataset(TbrlDADataset* dtstNomina, TbrlDADataset* dtstFrePag);
    // Computes the derived fields from the loaded ones, running several queries. Loading calls it
    // at the end, so a direct call is needed only after changing inputs through the setters.
    void Constantes();

    // "M" first day of the month, "A" of the year, anything else the zero date.
    TDateTime GetFechaIniPer(const std::string& Index) const;
    // Text of a payroll type; an empty argument means the run's own type.
    std::string DescTipoNom(const std::string& TipoNomina = std::string()) const;
    std::string TipoNomDesc() const { return DescTipoNom(); }
    // True for every "S" run, and for an "N" run unless it uses only the final salary; false for
    // the other types.
    bool TipoNomAumentoSal() const { return (FTipoNomN && !FSoloSalarioFinal) || FTipoNomS; }
    std::string TituloNomina(int NumLineas) const;
    std::string Titulo() const;
    std::string SimboloUnidConcep(const std::string& TipoCalc, const std::string& IdInterno) const;
    // Queries the database at each call and caches nothing, hence not const.
    bool TienePagos();
    // The last run viewed by the user of the company, in the configuration database's
    // settings registry.
    void CargarVista(TbrlRegistry& RegistryConfig);
    // Stores only the run's id, under the same key that CargarVista reads.
    void GuardarVista(TbrlRegistry& RegistryConfig);

    // Also refreshes all the TipoNom flags. FEsManual and the cached title depend on them but
    // change only in Constantes.
    void SetTipoNom(const std::string& Value);
    // Also sets FEsHoras, true only for "H", which decides whether HodPer takes hours or days.
    void SetTipoPago(const std::string& Value);
    // Writable, as a simulated run needs them before its constants are computed.
    void SetFecha(TDateTime Value) { FFecha = Value; }
    // The start of a simulated run is counted back from this date, so set it before LoadFromId,
    // which computes the constants before returning.
    void SetFechaFinNom(TDateTime Value) { FFechaFinNom = Value; }
    // Changes the id alone and reads nothing; with 0, the next Constantes treats the run as
    // simulated.
    void SetNominaId(int Value) { FNominaId = Value; }

    int NominaId() const { return FNominaId; }
    int FrePagId() const { return FFrePagId; }
    TDateTime Fecha() const { return FFecha; }
    bool SoloSalarioFinal() const { return FSoloSalarioFinal; }
    const std::string& TipoNom() const { return FTipoNom; }
    bool SuspenderConrep() const { return FSuspenderConrep; }
    double DiasPeriodo() const { return FDiasPeriodo; }
    double DiasACot() const { return FDiasACot; }
    const std::string& TipoPago() const { return FTipoPago; }
    double HorasPeriodo() const { return FHorasPeriodo; }
    const std::string& TipoProceso() const { return FTipoProceso; }
    int ConceptoAguiId() const { return FConceptoAguiId; }
    int ConceptoAguiSalVarId() const { return FConceptoAguiSalVarId; }
    const std::string& MetodoAgui() const { return FMetodoAgui; }
    bool FaltasConAgui() const { return FFaltasConAgui; }
    bool IncapGralAgui() const { return FIncapGralAgui; }
    int ConceptoPtuId() const { return FConceptoPtuId; }
    double ImporteRepartoPtu() const { return FImporteRepartoPtu; }
    double PctjeIngresosPtu() const { return FPctjeIngresosPtu; }
    double DiasTrabMinPtu() const { return FDiasTrabMinPtu; }
    double IngresoMaxPtu() const { return FIngresoMaxPtu; }
    int ConceptoPmaVacId() const { return FConceptoPmaVacId; }
    int ConceptoIndemId() const { return FConceptoIndemId; }
    int ConceptoPmaAntId() const { return FConceptoPmaAntId; }
    bool Aplicado() const { return FAplicado; }
    bool Contabilizado() const { return FContabilizado; }
    bool IntegBa() const { return FIntegBa; }
    TDateTime FechaIniNom() const { return FFechaIniNom; }
    TDateTime FechaFinNom() const { return FFechaFinNom; }
    bool EsUltimaNomina() const { return FEsUltimaNomina; }
    bool CalcularIsrAnual() const { return FCalcularIsrAnual; }

    const std::string& Nombre() const { return FNombre; }
    double DiasPeriodoFrePag() const { return FDiasPeriodoFrePag; }
    bool SeptimoDia() const { return FSeptimoDia; }
    double DiasNetosSeptimo() const { return FDiasNetosSeptimo; }
    bool DesglSeptimo() const { return FDesglSeptimo; }
    bool IncapSeptimo() const { return FIncapSeptimo; }
    const std::string& TarifaIsr() const { return FTarifaIsr; }
    double PeriodoTablaIsr() const { return FPeriodoTablaIsr; }
    bool HacerAjuste() const { return FHacerAjuste; }
    bool HacerDevol() const { return FHacerDevol; }
    bool CalcIsr() const { return FCalcIsr; }
    bool CalcImss() const { return FCalcImss; }
    const std::string& TipoPoliza() const { return FTipoPoliza; }
    const std::string& DescripcionPoliza() const { return FDescripcionPoliza; }

    bool TipoNomL() const { return FTipoNomL; }
    bool TipoNomV() const { return FTipoNomV; }
    bool TipoNomA() const { return FTipoNomA; }
    bool TipoNomR() const { return FTipoNomR; }
    bool TipoNomE() const { return FTipoNomE; }
    bool TipoNomS() const { return FTipoNomS; }
    bool TipoNomN() const { return FTipoNomN; }
    bool TipoNomAE() const { return FTipoNomAE; }
    bool TipoNomARE() const { return FTipoNomARE; }
    bool TipoNomAR() const { return FTipoNomAR; }
    bool TipoNomNSVL() const { return FTipoNomNSVL; }
    bool EsHoras() const { return FEsHoras; }

    bool NominaSimulada() const { return FNominaSimulada; }
    // Length of the period in the unit of payment: HorasPeriodo when paid by hours, DiasPeriodo
    // otherwise.
    double HodPer() const { return FHodPer; }
    bool EsManual() const { return FEsManual; }
    // The day after the period's end: a run ending on the 15th gives the 16th.
    TDateTime FechaBusSueldo() const { return FFechaBusSueldo; }
    double FactorSeptimo() const { return FFactorSeptimo; }
    TDateTime FechaIniMes() const { return FFechaIniMes; }
    TDateTime FechaFinMes() const { return FFechaFinMes; }
    TDateTime FechaIniAno() const { return FFechaIniAno; }
    TDateTime FechaFinAno() const { return FFechaFinAno; }
    double DiasYaPagMes() const { return FDiasYaPagMes; }
    double DiasYaPagAno() const { return FDiasYaPagAno; }
    int NominasYaPagMes() const { return FNominasYaPagMes; }
    int NominasYaPagAno() const { return FNominasYaPagAno; }
    // December 31, 9999 when no other applied run of the frequency falls on or after the start of
    // the tariff's period.
    TDateTime FechaPrimNomTarifa() const { return FFechaPrimNomTarifa; }
    TDateTime FechaNomAnt() const { return FFechaNomAnt; }
    TDateTime FechaFinNomAnt() const { return FFechaFinNomAnt; }
    int TablaIsrId() const { return FTablaIsrId; }
    int TablaSubsidioId() const { return FTablaSubsidioId; }
    int TablaCasId() const { return FTablaCasId; }
    int TablaSubAcredId() const { return FTablaSubAcredId; }
    const std::string& TituloNom() const { return FTituloNom; }
    // Neither loading nor Constantes touches this value: it is 0 until a caller sets it, and it
    // survives the loading of another run.
    double PctjeSubsidioAcred() const { return FPctjeSubsidioAcred; }
    void SetPctjeSubsidioAcred(double Value) { FPctjeSubsidioAcred = Value; }

private:
    // Sums days and counts applied runs of the same frequency from FechaIni to FFecha, both
    // included, leaving out this run. FFrePagId, FNominaId and FFecha must be set before.
    void DiasYaPagados(TDateTime FechaIni, double& Dias, int& Nominas);
    // Id of the table with that code and year, or 0 when there is none.
    int TablaId(const std::string& Tarifa, int Ano);
    std::string FechaTitulo() const;

    // Not owned; the class never commits it or rolls it back.
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FqryNomina, FqryFrePag, FqryDiasYaPag, FqryPrimNomTarifa, FqryNomAnt, FqryTablaId,
        FqryTienePagos;

    // -1 means no run, 0 a simulated one, and another value the NOMINA_ID of a row.
    int FNominaId = -1;
    int FFrePagId = 0;
    TDateTime FFecha;
    bool FSoloSalarioFinal = false;
    std::string FTipoNom;
    bool FSuspenderConrep = false;
    double FDiasPeriodo = 0, FDiasACot = 0;
    std::string FTipoPago;
    double FHorasPeriodo = 0;
    std::string FTipoProceso;
    int FConceptoAguiId = 0, FConceptoAguiSalVarId = 0;
    std::string FMetodoAgui;
    bool FFaltasConAgui = false, FIncapGralAgui = false;
    int FConceptoPtuId = 0;
    double FImporteRepartoPtu = 0, FPctjeIngresosPtu = 0, FDiasTrabMinPtu = 0, FIngresoMaxPtu = 0;
    int FConceptoPmaVacId = 0, FConceptoIndemId = 0, FConceptoPmaAntId = 0;
    bool FAplicado = false, FContabilizado = false, FIntegBa = false;
    // The start is read from the row of a stored run but computed for a simulated one, from the
    // end date and FDiasPeriodo.
    TDateTime FFechaIniNom, FFechaFinNom;
    bool FEsUltimaNomina = false, FCalcularIsrAnual = false;

    std::string FNombre;
    // Days of the frequency, kept apart from FDiasPeriodo because a stored run can have a
    // different length. The seventh-day factor and the fallback for the previous run's date use
    // this one.
    double FDiasPeriodoFrePag = 0;
    bool FSeptimoDia = false;
    double FDiasNetosSeptimo = 0;
    // Constantes forces FDesglSeptimo to false when FSeptimoDia is false, so it may differ from
    // the stored column.
    bool FDesglSeptimo = false, FIncapSeptimo = false;
    std::string FTarifaIsr;
    double FPeriodoTablaIsr = 0;
    bool FHacerAjuste = false, FHacerDevol = false, FCalcIsr = false, FCalcImss = false;
    std::string FTipoPoliza, FDescripcionPoliza;

    // Derived from FTipoNom and written only by SetTipoNom; setting one elsewhere would break
    // their agreement with the code.
    bool FTipoNomL = false, FTipoNomV = false, FTipoNomA = false, FTipoNomR = false, FTipoNomE = false,
         FTipoNomS = false, FTipoNomN = false, FTipoNomAE = false, FTipoNomARE = false, FTipoNomAR = false,
         FTipoNomNSVL = false;
    bool FEsHoras = false;

    bool FNominaSimulada = false;
    double FHodPer = 0;
    bool FEsManual = false;
    TDateTime FFechaBusSueldo;
    double FFactorSeptimo = 0;
    // First and last days of the month and year of FFecha, which need not be those of the period's
    // end.
    TDateTime FFechaIniMes, FFechaFinMes, FFechaIniAno, FFechaFinAno;
    // These totals do not include the current run, even when it is already applied.
    double FDiasYaPagMes = 0, FDiasYaPagAno = 0;
    int FNominasYaPagMes = 0, FNominasYaPagAno = 0;
    TDateTime FFechaPrimNomTarifa, FFechaNomAnt, FFechaFinNomAnt;
    int FTablaIsrId = 0, FTablaSubsidioId = 0, FTablaCasId = 0, FTablaSubAcredId = 0;
    std::string FTituloNom;
    double FPctjeSubsidioAcred = 0;
};

}  // namespace brl
