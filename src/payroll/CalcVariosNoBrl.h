#pragma once
// The payroll calculator: questions about an employee at a date (integrated daily
// salary and its caps, salary history, minimum wages, seniority, tariff tables,
// disabilities, profit sharing, exemptions, concept checks), on one transaction.
#include <memory>
#include <string>

#include "platform/os/DateTime.h"

namespace brl {

class TbrlDATransaction;
class TbrlDADataset;
class TbrlDAQuery;
class TbrlEmpleado;
class TbrlNomina;
class TbrlConceptoNo;
class TbrlDetalleCalcSdi;
class TbrlPreferEmpresa;
class TbrlHistorialSaldoInicialPagosPtuMgr;
class IbrlAvisosNo;

class TbrlCalcVariosNo {
public:
    TbrlCalcVariosNo();
    ~TbrlCalcVariosNo();
    TbrlCalcVariosNo(const TbrlCalcVariosNo&) = delete;
    TbrlCalcVariosNo& operator=(const TbrlCalcVariosNo&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    void SetTransaction(TbrlDATransaction* Value);
    // The employee the salary operations work on (not owned).
    TbrlEmpleado* Emp() const { return FEmp; }
    void SetEmp(TbrlEmpleado* Value) { FEmp = Value; }
    // Receives the detail of an integrated salary asked with LlenarDatosSdi (not owned).
    TbrlDetalleCalcSdi* DetalleSdi() const { return FDetalleSdi; }
    void SetDetalleSdi(TbrlDetalleCalcSdi* Value) { FDetalleSdi = Value; }
    // The company's payroll preferences (not owned).
    TbrlPreferEmpresa* Prefer() const { return FPrefer; }
    void SetPrefer(TbrlPreferEmpresa* Value) { FPrefer = Value; }
    // The payroll being calculated, read by the checks on its frequency's runs (not owned).
    TbrlNomina* NominaActual() const { return FNominaActual; }
    void SetNominaActual(TbrlNomina* Value) { FNominaActual = Value; }
    // Where warnings go; by default a sink that logs them.
    void SetAvisos(std::shared_ptr<IbrlAvisosNo> Value);
    TbrlHistorialSaldoInicialPagosPtuMgr& HistorialSaldosIniMgr() const { return *FHistorialSaldosIniMgr; }

    // Integrated daily salary. A limit of 0 is no limit; ErrCode 1: a variable salary
    // without variable part. LlenarDatosSdi fills DetalleSdi (which must be set).
    double SalInt(TDateTime Fecha, double LimiteInf, double LimiteSup, int& ErrCode, bool LlenarDatosSdi = false);
    // The same with the fixed part of a salary incidence when IncidenciaId is not 0.
    double SalIntEnFecha(TDateTime Fecha, double LimiteInf, double LimiteSup, int& ErrCode, int IncidenciaId,
                         bool LlenarDatosSdi = false);
    double SalIntParteFija(double LimiteInf, double LimiteSup, bool LlenarDatosSdi = false);
    double SalIntParteVar(TDateTime Fecha, double LimiteInf, double LimiteSup, bool LlenarDatosSdi = false);
    double SalIntEnFechaParteFija(double LimiteInf, double LimiteSup, int IncidenciaId, bool LlenarDatosSdi = false);
    double SalIntEnFechaParteVar(TDateTime Fecha, double LimiteInf, double LimiteSup, int IncidenciaId,
                                 bool LlenarDatosSdi = false);
    // Daily variable perceptions of the bimester before FechaHoy (NumMeses is not used).
    double CalcPercepVarDia(int EmpleadoId, TDateTime FechaHoy, int NumMeses, bool LlenarDatosSdi = false);
    double TopaCant(double Cantidad, double LimiteInf, double LimiteSup, int& Estatus);
    double CalcTopeSalInt(const std::string& Zona, double NumSalMin, TDateTime Fecha);
    double SalIntMaxImss(TDateTime Fecha);
    double CalcPctjeInt(TDateTime FechaHoy);
    void BimestreAnterior(TDateTime Fecha, TDateTime& Inicio, TDateTime& Fin);

    // Salary history, minimum wages, seniority and tariff tables.
    bool GetUltInci(int EmpleadoId, const std::string& TipoInci, TDateTime FechaCorte, int InciIdIgn,
                    int& IncidenciaId, std::string& Tipo, TDateTime& Fecha);
    void GetSalInci(int IncidenciaId, double& SalarioDiario, double& SalarioHora, double& SalarioInteg);
    bool GetSalEmp(int EmpleadoId, TDateTime FechaCorte, TDateTime& FechaInci, double& SalarioDiario,
                   double& SalarioHora, double& SalarioInteg);
    TDateTime GetFechaIngreso(TDateTime FechaCorte);
    double GetSalMin(const std::string& Zona, TDateTime Fecha, TDateTime& FechaVigencia);
    double CalcAnosAntig(TDateTime FechaHoy);
    TDateTime SiguienteAniversario(TDateTime Fecha, bool Nacio29Feb);
    void GetAntig(TDateTime FechaHoy, double& AnosAntig, double& DiasVac, double& PctjePmaVac, double& DiasAgui);
    bool GetRenglonTabla(int TablaId, double Cuota, double& LimiteInferior, double& Cuota1, double& Pctje1,
                         double& Cuota2);
    double CalcTabla(int TablaId, double Base, double& CuotaFija, double& ImpuestoMarginal);
    bool GetExclGralFija(TDateTime Fecha, double& ExclGral);
    int GetRegPatronal(int aEmpleadoId, TDateTime aFecha);
    double CalcSaldoPrestamo(int PrestamoEmpId, double& Importe, double& TotalPagado);
    bool EsEmpBajaALaFecha(int EmpleadoId, TDateTime Fecha);

    // Disabilities, profit sharing, exemptions and concept checks.
    int DiasAplicaIncapEnNom(int IncapacidadId, TDateTime FechaIni, TDateTime FechaFin);
    int DiasIncapPeriodo(int EmpleadoId, TDateTime FechaIni, TDateTime FechaFin);
    double GetIngresoMaximoBasePtu(TDateTime aFecha, bool aAnualizado);
    double GetPromedioPtu3EjerciciosAnt(TDateTime aFecha);
    double GetSueldoDiarioPromedioUltimosMeses(int EmpleadoId, TDateTime FechaCorte, int NumeroMeses);
    void ExenGravPrimaVacSalIni(const TbrlConceptoNo& aConcepto, double aImporte, TDateTime aFecha,
                                double aDiasPeriodoFrePag, double& ImpteExento, double& ImpteGravable);
    bool AceptaCuotaCon(const std::string& ClaveConcepto);
    std::string SimboloTipoCalcConcep(const std::string& ClaveConcepto);
    double CuotaMaxConcep(const std::string& TipoCalc);
    bool ExisteUltNomMesMismaFecha();
    bool ExistenNominasPosterioresAplicadas();
    bool HayDosMesesPeriodo(TDateTime aFechaIni, TDateTime aFechaFin);

    // Time formats and payroll-type names (no database).
    double TiempoADec(const std::string& Tiempo, const std::string& Formato, double HorasPorDia);
    double TiempoAHoras(const std::string& Tiempo, const std::string& Formato, double HorasPorDia);
    std::string DecATiempo(double Tiempo, const std::string& Formato, double HorasPorDia);
    std::string DescTipoNomina(const std::string& TipoNom);

    // The bimester end and UMA of the last variable part.
    TDateTime FechaSalMinDf() const { return FFechaSalMinDf; }
    double SalminDf() const { return FSalminDf; }

private:
    void ValidaTransaccion();
    TbrlEmpleado& Empleado() const;
    TbrlNomina& Nomina() const;
    double FactorRedondeo() const;
    double Redondeo(double Valor) const;
    // Fixed part from the given salaries; the shared steps of both fixed parts.
    double ParteFija(double SalDiario, double SalHora, double SalInteg, double PctjeInteg, double LimiteInf,
                     double LimiteSup, bool LlenarDatosSdi);
    double ParteVar(TDateTime Fecha, double LimiteInf, double LimiteSup, bool LlenarDatosSdi);
    double SalIntPorTipo(TDateTime Fecha, double LimiteInf, double LimiteSup, int& ErrCode, int IncidenciaId,
                         bool LlenarDatosSdi);
    TbrlDetalleCalcSdi& Detalle() const;
    void ParteVarConcepto(TbrlConceptoNo& Concepto, double Importe, TDateTime BI, TDateTime BF, double ImporteHorasExced,
                          double SbcCotizacion, double& Integrado);

    TbrlDATransaction* FTransaction = nullptr;
    TbrlEmpleado* FEmp = nullptr;
    TbrlDetalleCalcSdi* FDetalleSdi = nullptr;
    TbrlPreferEmpresa* FPrefer = nullptr;
    TbrlNomina* FNominaActual = nullptr;
    std::shared_ptr<IbrlAvisosNo> FAvisos;

    std::unique_ptr<TbrlDAQuery> FdtstAux0;
    std::unique_ptr<TbrlDAQuery> FqryAux0;
    std::unique_ptr<TbrlDAQuery> FibsqlGetSalarios, FibsqlGetLimInf, FibsqlGetValLimInf, FibsqlGetUltIncid,
        FibsqlGetSalMin, FibsqlCalcSaldoPrestamo, FibsqlGetSimboloCon, FibsqlAceptaCuota,
        FibsqlAcumuladoPercepcionesAguinaldo, FibsqlAcumuladoDiasTrabajados, FibsqlExistenNomPostAplicadas,
        FibsqlExisteUltNomMesMismaFecha, FibsqlGetRegPatEmp, FibsqlGetIncidencia, FibsqlGetEmpleadosIngresoBasePtu,
        FibsqlGetNominasPTUEnPerido, FibsqlGetImportePTUEntregado, FibsqlGetSaldoInicialId;

    int FEmpIdRP = 0;
    TDateTime FFechaRP;
    int FRegPatronalId = 0;
    bool FHayRegPatronal = false;
    int FTablaExclGralId = -1;
    TDateTime FFechaSalMinDf;
    double FSalminDf = 0;
    std::unique_ptr<TbrlHistorialSaldoInicialPagosPtuMgr> FHistorialSaldosIniMgr;
};

}  // namespace brl
