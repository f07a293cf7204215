#pragma once
// Payroll arithmetic that needs no database: time texts, payroll-type names,
// bimesters, caps, anniversaries and years of service, tariff rows, disability
// days, tax exemptions and the overtime split of one incidence.
#include <string>

#include "platform/os/DateTime.h"

namespace brl {

// Time text in fixed-width groups: the format's three digits are the widths of the
// days, hours and minutes groups ("022" hhmm, "122" dhhmm). A bad text gives 0.
double TiempoADec(const std::string& Tiempo, const std::string& Formato, double HorasPorDia);
double TiempoAHoras(const std::string& Tiempo, const std::string& Formato, double HorasPorDia);
// A bad format gives an empty text.
std::string DecATiempo(double Tiempo, const std::string& Formato, double HorasPorDia);

// Name of a payroll type by its first character; empty when unknown.
std::string DescTipoNomina(const std::string& TipoNom);
// Text of a payroll type code of a payroll run (whole code, letter case counts).
std::string DescTipoNomRun(const std::string& TipoNom);

// Unit symbol of a concept's quantity ("días", "horas", "unids." or empty).
std::string SimboloUnidConcepto(const std::string& TipoCalc, const std::string& IdInterno, bool EsHoras);

// The complete two-month period before the one holding Fecha.
void BimestreAnterior(TDateTime Fecha, TDateTime& Inicio, TDateTime& Fin);

// Keeps an amount within the limits (0 = no limit); Estatus 0, 1 raised, 2 lowered.
double TopaCant(double Cantidad, double LimiteInf, double LimiteSup, int& Estatus);

// The same day a year later; a 29 February becomes 1 March, and for someone born on
// 29 February the anniversary falls back on a 29 February when there is one.
TDateTime SiguienteAniversario(TDateTime Fecha, bool Nacio29Feb);
// Years of service from the hiring date to FechaHoy, with the fraction of the year in
// progress, cut to two decimals.
double AnosAntiguedad(TDateTime FechaIngreso, TDateTime FechaHoy);

// Integration percentage from a seniority row (vacation days, premium %, bonus days).
double PctjeIntegracionRenglon(double DiasVac, double PctjePmaVac, double DiasAgui);
// The percentage used when the seniority table has no row.
constexpr double kPctjeIntegracionSinTabla = 4.52;

// Tax of a base by a tariff row: fixed fee plus the marginal part over the lower limit.
double ImpuestoRenglonTabla(double Base, double LimiteInferior, double Cuota1, double Pctje1,
                            double& CuotaFija, double& ImpuestoMarginal);

// Days of a disability (first day, number of days) that fall in a period.
int DiasIncapEnPeriodo(TDateTime FechaIncap, int Dias, TDateTime FechaIni, TDateTime FechaFin);

// Largest rate a concept's calculation type accepts.
double CuotaMaxConcep(const std::string& TipoCalc);
bool HayDosMesesPeriodo(TDateTime FechaIni, TDateTime FechaFin);

// What a concept's ISR-exemption rule needs to split an amount.
struct TbrlDatosExencion {
    double SalarioMinimo = 0;       // minimum wage of the employee's zone
    double Uma = 0;
    double SalarioDiario = 0;
    double SalminExen = 0;          // UMAs exempt of rule "A"
    double MaxSalminTieExt = 0;     // preference MAX_SALMIN_TIEEXT
    double DiasPeriodoFrePag = 0;
    double PctjeExentoHrsExtras = 0;  // preference PCTJE_EXENTO_HRS_EXTRAS
    double ExenIsrIndem = 0;        // preference EXEN_ISR_INDEM
    double AnosAntig = 0;           // years of service
};
void ExencionIsr(const std::string& ReglaExencion, double Importe, const TbrlDatosExencion& Datos,
                 double& ImpteExento, double& ImpteGravable);

// Overtime rule values an incidence is split by.
struct TbrlReglaHorasExtras {
    bool Semanal = true;
    double HorasExtDiarias = 0;
    double HorasExtSemana = 0;
    double DiasTrabajadosHorasExt = 0;
    bool MaximoSemana = false;
    double NumMaximoSemana = 0;
};
// Splits g hours of the k-th counted incidence of a week window into double-paid and
// special hours, E being the hours already counted in the window.
void RepartoHorasExtras(const TbrlReglaHorasExtras& Regla, double E, int k, double g, double& Dobles,
                        double& Especiales);

}  // namespace brl
