#pragma once
// Builds the payroll complement 1.2 (nomina12:Nomina) of a payroll CFDI from the
// company database: of one payroll payment (its ordinary CFDI by PAGO_NOMINA_ID or its
// indemnity CFDI by DOCTO_INDEM_ID) or of one travel-expense document, and hands its
// mapper to the document's complements. Number texts use "." whatever the locale.
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatNominaBrlV12.h"
#include "cfdi/fillers/ContextoEmpresaFillerBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "common/ValidadorRfcBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlCompSat;
class TbrlDATransaction;
class TbrlNomina;
class TbrlEmpleado;
class TbrlCalcVariosNo;
class TbrlCalculadorFechaIncidAsistencia;
class TbrlAdministradorIncidenciasAsistencia;
class TbrlMemTable;

class TbrlComplSatNominaFiller {
public:
    TbrlComplSatNominaFiller();
    virtual ~TbrlComplSatNominaFiller();
    TbrlComplSatNominaFiller(const TbrlComplSatNominaFiller&) = delete;
    TbrlComplSatNominaFiller& operator=(const TbrlComplSatNominaFiller&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    virtual void SetTransaction(TbrlDATransaction* Value);

    // Adds nothing, without error, when neither a payment nor an indemnity document has
    // that id, when the employee row is missing or when the employee has no employer
    // registration at the period's end. Checks raise std::runtime_error in Spanish.
    void AgregaComplemento(TbrlCompSat& aCompSat, int aPagoNominaId);
    // The same for a travel-expense document (VIATICOS_NO).
    void AgregaComplementoViatico(TbrlCompSat& aCompSat, int aViaticoNoId);

    // Hours HH:MM as hours, rounded to 2 decimals with halves to even.
    static double HorasDecimales(const std::string& Texto);

private:
    struct Sumas;
    struct Salarios {
        double Empleado = 0, Incidencia = 0;
        int IncidenciaId = 0;
        bool HayFila = false;
    };

    void ValidaAtributos();
    void ConfiguraSqlConceptos(bool EsCfdiIndem);
    void LlenaEmisor(TbrlCompSat& aCompSat, TbrlComplSatNomina& Modelo, bool RelacionLaboral, int EmpleadoId);
    void LlenaCurpYNss(TbrlComplSatNomina& Modelo, bool RelacionLaboral);
    void LlenaBanco(TbrlComplSatNomina& Modelo);
    void LlenaClaveEntFed(TbrlComplSatNomina& Modelo);
    void LlenaLineas(TbrlComplSatNomina& Modelo, Sumas& s);
    void LlenaIncapacidades(TbrlComplSatNomina& Modelo, bool HayPercepOrd);
    void LlenaEntidadGub(TbrlComplSatNomina& Modelo, double TotalPercepOrd);
    void Entrega(TbrlCompSat& aCompSat, const TbrlComplSatNomina& Modelo);
    bool AgregaDeduccion(const std::string& TipoSat, const std::string& Clave, const std::string& Nombre,
                         double Importe, double& SumaImpuestos, double& SumaOtras, TbrlComplSatNomina& Modelo,
                         int PagoNominaDetId);
    void AgregaOtroPago(const std::string& TipoOtroPagoSat, const std::string& Clave, const std::string& Nombre,
                        const std::string& IdInterno, const std::string& Tipo, double Importe, double& SumaTipoI,
                        double& SumaOtros, TbrlOtroPagoComplSatNomina& OtroPago);
    void AgregaCompensacionSaldos(TbrlOtroPagoComplSatNomina& OtroPago);
    std::string TipoIncapacidad(const std::string& Ramo) const;
    // The ordinary salary paid in the month before FechaFinal's (as stored), or else 30
    // days of the daily salary.
    double UltimoSueldoMensual(int EmpleadoId, TDateTime FechaFinal, std::string& Texto);
    // The employee's integrated salary and that of the last salary incidence up to Fecha.
    Salarios LeeSalarios(int EmpleadoId, TDateTime Fecha);
    // The capped integrated daily salary: the dates of the cap without and with an incidence.
    double SalarioIntegrado(const Salarios& s, TDateTime SinIncidencia, TDateTime ConIncidencia);
    void LlenaAntiguedad(TbrlReceptorComplSatNomina& r, TDateTime Corte);
    void LlenaSindicatoYJornada(TbrlReceptorComplSatNomina& r);
    void ValidaRegimen(TbrlReceptorComplSatNomina& r, bool Relacion, int Regimen, const char* Salto);
    void LlenaPuestoYRiesgo(TbrlReceptorComplSatNomina& r, TbrlDAQuery& Fuente, bool Asimilado, bool Relacion);
    TbrlDAQuery& Abre(TbrlDAQuery& q);

    int FPagoNominaId = 0;
    std::unique_ptr<TbrlNomina> FNomina;
    std::unique_ptr<TbrlCalculadorFechaIncidAsistencia> FCalculadorFechaIncidAsistencia;
    std::unique_ptr<TbrlAdministradorIncidenciasAsistencia> FAdmIncidAsistencias;
    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDAQuery> FqryEmpleado, FqryPagoNomina, FqryViatico, FqryRegPatronal, FqryGetEstadoFiscal,
        FqryConceptos, FqryPagoDetalle, FqryExcepcionParticular, FqryIncapacidades, FqryUltimaIncapacidad,
        FqryExisteAtributo, FqryGetInfoAtributosEmp, FqryDatosAdicionales, FqryInsertDatosAdiconales,
        FqryGetClaveNombreBanco, FqryGetUltSueldoMes, FqryGetConcepto, FqrySubcontratacion, FqryGetIncidencia,
        FqryGetSaldoFavor, FExisteExcepPart, FqryGetNumDiasPagarIndemnizacion, FqryGetRfcPatronOrigen,
        FQryConceptoSubem, FQryVerificaPercepOrd, FQryVerificaPercepIndem, FQryExistenConceptosSubsidio;
    std::unique_ptr<TbrlEmpleado> FEmpleado;
    std::unique_ptr<TbrlCalcVariosNo> FCalcVarios;
    bool FEsEntidadGub = false;
    bool FTieneRfcPatronOrigen = false;
    bool FRfcPatronOrigenValido = false;
    TbrlValidadorRfc FValidadorRfc;
    std::unique_ptr<TbrlMemTable> FConceptosConfigurados;
    bool FEsCfdiIndem = false;
    bool FHayPercepOrdIndem = false;
    std::unique_ptr<TbrlParametrosCaptura> FInfoSaldoFavor;
    TbrlContextoEmpresaFiller FContexto;
    // Of the fill in progress.
    double FReferenciaIsr = 0;
    std::string FNombreCompleto;
};

}  // namespace brl
