/*
 * Works out absences, overtime and late arrivals for one employee, with their amounts.
 * CalculaEmpleado clears the last results, loads the employee, the salary-change flag and the
 * permissions, and then runs the three calculations. Absences and late arrivals take permissions
 * out of one shared list, and late arrivals add to the absence days and amount already computed,
 * so the order of the steps matters. Salaries come from the calculator's history, with the
 * employee's own as fallback. The collaborators must be set before a calculation;
 * CreaAdministradorIncidencias does that.
 */
#include "payroll/AdministradorIncidenciasAsistenciaBrl.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/UtilBrl.h"
#include "payroll/CalcVariosNoBrl.h"
#include "payroll/CalculosNoBrl.h"
#include "payroll/EmpleadoBrl.h"
#include "payroll/PreferenciasNoBrl.h"

namespace brl {

TbrlAdministradorIncidenciasAsistencia::TbrlAdministradorIncidenciasAsistencia(double aFactorRedondeo)
    : FEmpleado(std::make_unique<TbrlEmpleado>()), FFactorRedondeo(aFactorRedondeo) {}

TbrlAdministradorIncidenciasAsistencia::~TbrlAdministradorIncidenciasAsistencia() = default;

void TbrlAdministradorIncidenciasAsistencia::SetCalcVarios(TbrlCalcVariosNo* Value) {
    FCalcVarios = Value;
    // The calculator is kept as a plain pointer and must outlive this object. Setting null leaves
    // the employee on its earlier transaction.
    if (Value) FEmpleado->SetTransaction(Value->Transaction());
}

void TbrlAdministradorIncidenciasAsistencia::ValidaColaboradores() const {
    if (!FCalcVarios) throw std::runtime_error("CalVarios no asignado en TbrlAdministradorIncidenciasAsistencia");
    if (!FCriterioHorasExtras)
        throw std::runtime_error("CriterioHorasExtras no asignado en TbrlAdministradorIncidenciasAsistencia");
    if (!FCriterioRetardos)
        throw std::runtime_error("CriterioRetardos no asignado en TbrlAdministradorIncidenciasAsistencia");
    if (!FPersistorIncidenciasAsistencia)
        throw std::runtime_error(
            "PersistorIncidenciasAsistencia no asignado en TbrlAdministradorIncidenciasAsistencia");
}

// Clears the results of the previous employee. Collaborators, the date range and the seventh-day
// settings stay.
void TbrlAdministradorIncidenciasAsistencia::Reinicia() {
    FDiasFaltas = 0;
    FDiasFaltasSeguro = 0;
    FImporteFaltas = 0;
    FHorasExtras = 0;
    FDiasHorasExtras = 0;
    FImporteHorasExtras = 0;
    FHorasExtrasEspeciales = 0;
    FDiasHorasExtrasEspeciales = 0;
    FImporteHorasExtrasEspeciales = 0;
    FNumRetardos = 0;
    FFaltasRetardos = 0;
    FFaltasRetardosA7 = 0;
    FNumPermisos = 0;
    FHuboCamabioSalario = false;
    FIncidenciasPermiso.reset();
}

double TbrlAdministradorIncidenciasAsistencia::Redondeo(double Valor) const {
    if (FFactorRedondeo <= 0) return Valor;
    return static_cast<double>(Redondea(Valor, FFactorRedondeo));
}

double TbrlAdministradorIncidenciasAsistencia::ConSeptimo(double Valor) const {
    return FSeptimoDia ? Redondeo(Valor * FFactorSeptimoDia) : Valor;
}

// Gives the salary of the last salary incidence, searched with the day after Fecha as cutoff. An
// employee without one gets the salaries of the employee record, rounded to 0.0001.
void TbrlAdministradorIncidenciasAsistencia::Salarios(TDateTime Fecha, double& Diario, double& Hora) {
    TDateTime fechaInci;
    double integ = 0;
    if (!FCalcVarios->GetSalEmp(FEmpleado->EmpleadoId(), Fecha.AddDays(1), fechaInci, Diario, Hora, integ)) {
        Diario = static_cast<double>(Redondea(FEmpleado->SalarioDiario(), 0.0001L));
        Hora = static_cast<double>(Redondea(FEmpleado->SalarioHora(), 0.0001L));
    }
}

double TbrlAdministradorIncidenciasAsistencia::SalarioDiario(TDateTime Fecha) {
    double d = 0, h = 0;
    Salarios(Fecha, d, h);
    return d;
}

double TbrlAdministradorIncidenciasAsistencia::SalarioHora(TDateTime Fecha) {
    double d = 0, h = 0;
    Salarios(Fecha, d, h);
    return h;
}

// Looks for a permission of the given type on the same day, ignoring the time, and removes it, so
// one permission excuses one incidence. The loop ends right after the removal, before the shifted
// indexes could matter.
bool TbrlAdministradorIncidenciasAsistencia::UsaPermiso(TDateTime Fecha, const std::string& TipoPermiso) {
    if (!FIncidenciasPermiso) return false;
    for (int i = 0; i < FIncidenciasPermiso->NumIncidencias(); ++i) {
        const TbrlIncidenciaAsistencia& p = FIncidenciasPermiso->GetIncidenciaPorIndex(i);
        if (p.TipoPermiso() == TipoPermiso && p.Fecha().DatePart() == Fecha.DatePart()) {
            FIncidenciasPermiso->EliminaIncidenciaPorIndex(i);
            return true;
        }
    }
    return false;
}

bool TbrlAdministradorIncidenciasAsistencia::CalculaEmpleado(int aEmpleadoId, TDateTime aFechaIni,
                                                            TDateTime aFechaFin) {
    ValidaColaboradores();
    FFechaIni = aFechaIni;
    FFechaFin = aFechaFin;
    Reinicia();
    // Set again here because the calculator may have changed its transaction since SetCalcVarios.
    FEmpleado->SetTransaction(FCalcVarios->Transaction());
    FEmpleado->LoadFromId(aEmpleadoId);
    // An employee that was not found also returns true, with every figure at zero.
    if (FEmpleado->EmpleadoId() == -1) return true;

    int inciId = 0;
    std::string tipo;
    TDateTime fecha;
    // True when the last salary incidence falls inside the range. The amounts are then summed at
    // the salary of each date instead of using the salary of the last day for all.
    FHuboCamabioSalario =
        FCalcVarios->GetUltInci(aEmpleadoId, "1", FFechaFin.AddDays(1), 0, inciId, tipo, fecha) && fecha >= FFechaIni;

    FIncidenciasPermiso = FPersistorIncidenciasAsistencia->ConsultaIncidenciasTipo(aEmpleadoId, FFechaIni, FFechaFin,
                                                                                   TTipoIncidAsistencia::taPermiso);
    // Counted before the calculations remove the permissions they use.
    FNumPermisos = FIncidenciasPermiso->NumIncidencias();

    CalculaFaltas();
    CalculaHorasExtras();
    CalculaRetardos();
    return true;
}

// Adds up absence days in FDiasFaltas and keeps in A the days that count for FDiasFaltasSeguro. A
// full absence weighs 1; a partial one weighs its hours over the working day, at most 1, so 2
// hours of 8 give 0.25.
void TbrlAdministradorIncidenciasAsistencia::CalculaFaltas() {
    auto faltas = FPersistorIncidenciasAsistencia->ConsultaIncidenciasTipo(FEmpleado->EmpleadoId(), FFechaIni,
                                                                           FFechaFin, TTipoIncidAsistencia::taFalta);
    const TbrlPreferEmpresa* prefer = FCalcVarios->Prefer();
    bool acumularParciales = prefer && PreferEsS(*prefer, "ACUMULAR_FALTAS_PARCIALES");
    double jornada = FEmpleado->Jornada();
    double A = 0;
    for (int i = 0; i < faltas->NumIncidencias(); ++i) {
        const TbrlIncidenciaAsistencia& f = faltas->GetIncidenciaPorIndex(i);
        bool parcial = f.EsFaltaParcial();
        double s = 1;
        // A working day of 0 hours gives partial absences no share instead of a division by zero.
        if (parcial)
            s = std::min(1.0, static_cast<double>(DivideSeguro(TiempoAHoras(f.HorasFaltas(), "022", jornada), jornada)));
        // A "G" permission drops the absence altogether, while an "F" permission below keeps its
        // day and amount and leaves it out of A.
        if (UsaPermiso(f.Fecha(), "G")) continue;
        FDiasFaltas += s;
        FImporteFaltas += s * SalarioDiario(f.Fecha());
        if (UsaPermiso(f.Fecha(), "F")) continue;
        if (!parcial || acumularParciales) A += s;
    }
    if (!(FDiasFaltas > 0)) return;
    if (FSeptimoDia) A = Redondeo(A * FFactorSeptimoDia);
    // Without a salary change the sum by dates is replaced: 2.5 days at a last-day salary of 400
    // give 1000, before the seventh-day factor.
    if (!FHuboCamabioSalario)
        FImporteFaltas = ConSeptimo(SalarioDiario(FFechaFin) * FDiasFaltas);
    else if (FSeptimoDia)
        FImporteFaltas = FImporteFaltas * FFactorSeptimoDia;
    // Fractions are cut, not rounded: an A of 2.9 gives 2.
    FDiasFaltasSeguro = static_cast<int>(std::trunc(A));
    FImporteFaltas = Redondeo(FImporteFaltas);
}

void TbrlAdministradorIncidenciasAsistencia::CalculaHorasExtras() {
    ICriterioHorasExtras& criterio = *FCriterioHorasExtras;
    TbrlReglaHorasExtras regla = ReglaDeCriterio(criterio);
    double factorDobles = criterio.GetFactorHorasExtras();
    double factorEspeciales = criterio.GetFactorHorasExtrasEspeciales();
    int D = static_cast<int>(std::trunc(FFechaFin.DatePart() - FFechaIni.DatePart()));
    // Weeks run from the first day of the range, not from the calendar. A range of 15 days has D =
    // 14 and N = 3: days 1 to 7, 8 to 14, and 15.
    int N = static_cast<int>(std::trunc((D + 1) / 7.0 + 1));
    TDateTime inicio = FFechaIni;
    for (int w = 0; w < N; ++w) {
        TDateTime fin = std::min(inicio.AddDays(6), FFechaFin);
        auto horas = FPersistorIncidenciasAsistencia->ConsultaIncidenciasTipo(
            FEmpleado->EmpleadoId(), inicio, fin, TTipoIncidAsistencia::taHorasExtras);
        // Hours and incidences so far in this week. RepartoHorasExtras gets both to split the next
        // hours, so they must restart with each week.
        double E = 0;
        int k = 0;
        for (int i = 0; i < horas->NumIncidencias(); ++i) {
            const TbrlIncidenciaAsistencia& h = horas->GetIncidenciaPorIndex(i);
            // Hours that were not captured by hand count only with status "A".
            if (!h.EsCapturaManual() && h.EstatusHorasExtras() != "A") continue;
            double g = TiempoAHoras(h.HorasExtras(), "022", FEmpleado->Jornada());
            ++k;
            double dobles = 0, especiales = 0;
            RepartoHorasExtras(regla, E, k, g, dobles, especiales);
            // Each incidence counts as a day, also when two share a date. The tolerance keeps a
            // tiny remainder from counting.
            if (ComparaReales(dobles, 0, 0.001L) > 0) ++FDiasHorasExtras;
            if (ComparaReales(especiales, 0, 0.001L) > 0) ++FDiasHorasExtrasEspeciales;
            double H = SalarioHora(h.Fecha());
            // The running total is rounded after each incidence; rounding once at the end could
            // give another amount.
            FImporteHorasExtras = Redondeo(FImporteHorasExtras + dobles * factorDobles * H);
            FImporteHorasExtrasEspeciales = Redondeo(FImporteHorasExtrasEspeciales + H * especiales * factorEspeciales);
            FHorasExtras += dobles;
            FHorasExtrasEspeciales += especiales;
            E += dobles + especiales;
        }
        inicio = fin.AddDays(1);
    }
}

// Turns every porFalta unexcused late arrivals into one absence. With 3 per absence and 7 late
// arrivals, the 3rd and the 6th add their day's salary to L and FFaltasRetardos is 2; the 7th is
// left over. Excused ones still count in FNumRetardos.
void TbrlAdministradorIncidenciasAsistencia::CalculaRetardos() {
    auto retardos = FPersistorIncidenciasAsistencia->ConsultaIncidenciasTipo(
        FEmpleado->EmpleadoId(), FFechaIni, FFechaFin, TTipoIncidAsistencia::taRetardo);
    int porFalta = FCriterioRetardos->GetNumeroRetardosFalta();
    int j = 0;
    double L = 0;
    for (int i = 0; i < retardos->NumIncidencias(); ++i) {
        const TbrlIncidenciaAsistencia& r = retardos->GetIncidenciaPorIndex(i);
        ++FNumRetardos;
        if (UsaPermiso(r.Fecha(), "T")) continue;
        ++j;
        if (porFalta > 0 && j % porFalta == 0) L += SalarioDiario(r.Fecha());
    }
    // With no late arrivals per absence configured, late arrivals make no absences.
    if (j <= 0 || !FCriterioRetardos->GetEsCriterioRetardos() || porFalta <= 0) return;
    FFaltasRetardos = j / porFalta;
    FDiasFaltas += FFaltasRetardos;
    // FDiasFaltas now holds both kinds of absence. With a salary change only the new part is
    // added; otherwise the whole amount is computed again, so 1 absence plus 2 from late arrivals
    // at 400 give 1200 before the seventh-day factor.
    if (FHuboCamabioSalario)
        FImporteFaltas += ConSeptimo(L);
    else
        FImporteFaltas = ConSeptimo(SalarioDiario(FFechaFin) * FDiasFaltas);
}

// Asks about the employee and range left by the last CalculaEmpleado, so it must run after it.
bool TbrlAdministradorIncidenciasAsistencia::HayIncidenciasAsistencia() {
    if (!FPersistorIncidenciasAsistencia || FEmpleado->EmpleadoId() == -1) return false;
    auto todas =
        FPersistorIncidenciasAsistencia->ConsultaIncidencias(FEmpleado->EmpleadoId(), FFechaIni, FFechaFin);
    return todas->NumIncidencias() > 0;
}

std::unique_ptr<TbrlAdministradorIncidenciasAsistencia> CreaAdministradorIncidencias(
    TbrlDATransaction* aTransaction, TbrlCalcVariosNo* aCalcVarios, bool aSeptimoDia, double aFactorSeptimoDia,
    double aFactorRedondeo) {
    // Checked first because both criteria below are built from the preferences.
    if (!aCalcVarios || !aCalcVarios->Prefer())
        throw std::runtime_error("CalVarios no asignado en TbrlAdministradorIncidenciasAsistencia");
    auto admin = std::make_unique<TbrlAdministradorIncidenciasAsistencia>(aFactorRedondeo);
    auto persistor = std::make_shared<TbrlPersistorIncidenciasAsistencia>();
    persistor->SetTransaction(aTransaction);
    admin->SetPersistorIncidenciasAsistencia(persistor);
    admin->SetCriterioHorasExtras(CreaCriterioHorasExtras(*aCalcVarios->Prefer()));
    admin->SetCriterioRetardos(CreaCriterioRetardos(*aCalcVarios->Prefer()));
    admin->SetCalcVarios(aCalcVarios);
    admin->SetSeptimoDia(aSeptimoDia);
    admin->SetFactorSeptimoDia(aFactorSeptimoDia);
    return admin;
}

}  // namespace brl
