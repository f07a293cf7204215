#pragma once
// Turns an employee's attendance incidences of a date range into payroll figures:
// absences, double and special overtime, and late arrivals with the absences they
// cause, consuming the permissions of the range.
#include <memory>

#include "payroll/CriterioHorasExtrasBrl.h"
#include "payroll/CriteriosRetardosBrl.h"
#include "payroll/IncidenciasAsistenciaBrl.h"
#include "payroll/PersistorIncidenciasAsistenciasBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class TbrlCalcVariosNo;
class TbrlEmpleado;
class TbrlDATransaction;

class TbrlAdministradorIncidenciasAsistencia {
public:
    explicit TbrlAdministradorIncidenciasAsistencia(double aFactorRedondeo);
    ~TbrlAdministradorIncidenciasAsistencia();
    TbrlAdministradorIncidenciasAsistencia(const TbrlAdministradorIncidenciasAsistencia&) = delete;
    TbrlAdministradorIncidenciasAsistencia& operator=(const TbrlAdministradorIncidenciasAsistencia&) = delete;

    // Also gives the administrator's employee the calculator's transaction.
    void SetCalcVarios(TbrlCalcVariosNo* Value);
    void SetCriterioHorasExtras(std::shared_ptr<ICriterioHorasExtras> Value) { FCriterioHorasExtras = std::move(Value); }
    void SetCriterioRetardos(std::shared_ptr<ICriterioRetardos> Value) { FCriterioRetardos = std::move(Value); }
    void SetPersistorIncidenciasAsistencia(std::shared_ptr<IPersistorIncidenciasAsistencia> Value) {
        FPersistorIncidenciasAsistencia = std::move(Value);
    }
    void SetSeptimoDia(bool Value) { FSeptimoDia = Value; }
    void SetFactorSeptimoDia(double Value) { FFactorSeptimoDia = Value; }

    // Computes every figure for the employee and range; true.
    bool CalculaEmpleado(int aEmpleadoId, TDateTime aFechaIni, TDateTime aFechaFin);

    double DiasFaltas() const { return FDiasFaltas; }
    int DiasFaltasSeguro() const { return FDiasFaltasSeguro; }
    double ImporteFaltas() const { return FImporteFaltas; }
    double HorasExtras() const { return FHorasExtras; }
    double ImporteHorasExtras() const { return FImporteHorasExtras; }
    double HorasExtrasEspeciales() const { return FHorasExtrasEspeciales; }
    double ImporteHorasExtrasEspeciales() const { return FImporteHorasExtrasEspeciales; }
    int DiasHorasExtrasEspeciales() const { return FDiasHorasExtrasEspeciales; }
    int DiasHorasExtras() const { return FDiasHorasExtras; }
    int NumRetardos() const { return FNumRetardos; }
    int NumPermisos() const { return FNumPermisos; }
    int FaltasRetardos() const { return FFaltasRetardos; }
    double FaltasRetardosA7() const { return FFaltasRetardosA7; }
    bool SeptimoDia() const { return FSeptimoDia; }
    double FactorSeptimoDia() const { return FFactorSeptimoDia; }
    // Whether the employee has any incidence in the last range.
    bool HayIncidenciasAsistencia();

private:
    void ValidaColaboradores() const;
    void Reinicia();
    double SalarioDiario(TDateTime Fecha);
    double SalarioHora(TDateTime Fecha);
    void Salarios(TDateTime Fecha, double& Diario, double& Hora);
    bool UsaPermiso(TDateTime Fecha, const std::string& TipoPermiso);
    double Redondeo(double Valor) const;
    double ConSeptimo(double Valor) const;
    void CalculaFaltas();
    void CalculaHorasExtras();
    void CalculaRetardos();

    TDateTime FFechaIni, FFechaFin;
    double FDiasFaltas = 0;
    int FDiasFaltasSeguro = 0;
    double FImporteFaltas = 0;
    double FFactorSeptimoDia = 0;
    bool FSeptimoDia = false;
    std::shared_ptr<ICriterioHorasExtras> FCriterioHorasExtras;
    double FHorasExtras = 0;
    int FDiasHorasExtras = 0;
    double FImporteHorasExtras = 0;
    double FHorasExtrasEspeciales = 0;
    int FDiasHorasExtrasEspeciales = 0;
    double FImporteHorasExtrasEspeciales = 0;
    std::shared_ptr<ICriterioRetardos> FCriterioRetardos;
    int FNumRetardos = 0;
    int FFaltasRetardos = 0;
    double FFaltasRetardosA7 = 0;
    std::shared_ptr<IPersistorIncidenciasAsistencia> FPersistorIncidenciasAsistencia;
    TbrlCalcVariosNo* FCalcVarios = nullptr;
    std::unique_ptr<TbrlEmpleado> FEmpleado;
    double FFactorRedondeo;
    std::unique_ptr<TbrlIncidenciasAsistencia> FIncidenciasPermiso;
    int FNumPermisos = 0;
    bool FHuboCamabioSalario = false;
};

// A ready administrator: the database incidence reader on the transaction, the
// criteria the calculator's preferences choose, the calculator and the seventh-day
// values. The administrator reads the preferences through the calculator.
std::unique_ptr<TbrlAdministradorIncidenciasAsistencia> CreaAdministradorIncidencias(
    TbrlDATransaction* aTransaction, TbrlCalcVariosNo* aCalcVarios, bool aSeptimoDia, double aFactorSeptimoDia,
    double aFactorRedondeo);

}  // namespace brl
