/*
 * Holds the payroll arithmetic as free functions that keep no state between calls and work only on
 * their arguments. Time texts pass through a shared set of private helpers: the format gives the
 * group widths, the groups are cut out and read, and the public functions combine them into days
 * or hours. The remaining functions stand mostly alone, except that years of service are counted
 * by stepping through anniversaries. Much of the work is done in long double and rounded near the
 * end, so moving a rounding step can change a result by a cent.
 */
#include "payroll/CalculosNoBrl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

constexpr long double kPasoComparacion = 0.000001L;

// Accepts a text only if the whole of it, once trimmed, is one finite number, so "12x" and "inf"
// give no value instead of a partial one.
std::optional<long double> LeeNumero(std::string_view s) {
    std::string t = os::Trim(s);
    std::string_view v = t;
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    double r = 0;
    auto res = std::from_chars(v.data(), v.data() + v.size(), r);
    if (res.ec != std::errc() || res.ptr != v.data() + v.size() || !std::isfinite(r)) return std::nullopt;
    return r;
}

std::optional<int> Digito(char c) {
    if (c < '0' || c > '9') return std::nullopt;
    return c - '0';
}

// Widths of the days, hours and minutes groups: first, second and last character.
bool AnchosFormato(const std::string& Formato, int& a, int& b, int& c) {
    if (Formato.size() < 2) return false;
    auto x = Digito(Formato.front()), y = Digito(Formato[1]), z = Digito(Formato.back());
    if (!x || !y || !z) return false;
    a = *x, b = *y, c = *z;
    return true;
}

// A character group of the time text, as Copy would take it (clamped to the text).
std::string Grupo(const std::string& t, long inicio, long cuantos) {
    if (inicio < 0) {
        cuantos += inicio;
        inicio = 0;
    }
    if (cuantos <= 0 || inicio >= static_cast<long>(t.size())) return std::string();
    return t.substr(static_cast<size_t>(inicio), static_cast<size_t>(cuantos));
}

// Stricter than LeeNumero: signs, spaces and decimal points are refused, and an empty group counts
// as unreadable.
std::optional<long double> LeeGrupo(const std::string& g) {
    if (g.empty()) return std::nullopt;
    for (char ch : g)
        if (!Digito(ch)) return std::nullopt;
    return LeeNumero(g);
}

// Days, hours and minutes of a time text; false when a group does not read.
bool GruposTiempo(const std::string& t, int a, int b, int c, long double& D, long double& H, long double& M) {
    D = 0;
    std::optional<long double> d, h, m;
    long n = static_cast<long>(t.size());
    if (a > 0) {
        d = LeeGrupo(Grupo(t, 0, a));
        if (!d) return false;
        D = *d;
        h = LeeGrupo(Grupo(t, a, b));
    } else {
        h = LeeGrupo(Grupo(t, 0, b));
    }
    // Minutes are taken from the end of the text, not from where the hours stop, so "0830" and
    // "08:30" both read as 8 and 30 with format "022". A minutes width of 0 gives an empty group
    // and makes the whole text unreadable.
    m = LeeGrupo(Grupo(t, n - c, c));
    if (!h || !m) return false;
    H = *h;
    M = *m;
    return true;
}

}  // namespace

double TiempoADec(const std::string& Tiempo, const std::string& Formato, double HorasPorDia) {
    int a, b, c;
    if (!AnchosFormato(Formato, a, b, c)) return 0;
    // With no hours group the text is one plain number and is returned as it is; TiempoAHoras
    // takes the same text as minutes.
    if (b == 0) return static_cast<double>(LeeNumero(Tiempo).value_or(0));
    long double D, H, M;
    if (!GruposTiempo(Tiempo, a, b, c, D, H, M)) return 0;
    // The result is in days when the format has a days group, otherwise in hours. With 8 hours per
    // day, "10400" in format "122" is 1 + 4/8 = 1.5 days, while "0830" in "022" is 8.5 hours.
    if (a > 0) return static_cast<double>(D + DivideSeguro(H + M / 60.0L, HorasPorDia));
    return static_cast<double>(H + M / 60.0L);
}

double TiempoAHoras(const std::string& Tiempo, const std::string& Formato, double HorasPorDia) {
    int a, b, c;
    if (!AnchosFormato(Formato, a, b, c)) return 0;
    // A plain number is a count of minutes here: "90" gives 1.5 hours.
    if (b == 0) return static_cast<double>(LeeNumero(Tiempo).value_or(0) / 60.0L);
    long double D, H, M;
    if (!GruposTiempo(Tiempo, a, b, c, D, H, M)) return 0;
    // Unlike TiempoADec, the result stays in hours even with a days group: "10400" in "122" with 8
    // hours per day is 8 + 4 = 12.
    if (a > 0) return static_cast<double>(D * HorasPorDia + H + M / 60.0L);
    return static_cast<double>(H + M / 60.0L);
}

std::string DecATiempo(double Tiempo, const std::string& Formato, double HorasPorDia) {
    int a, b, c;
    if (!AnchosFormato(Formato, a, b, c)) return std::string();
    if (!std::isfinite(Tiempo)) return std::string();
    TbrlAcumuladorTexto acum;
    // What is left over passes from one group to the next in smaller units. With format "122" and
    // 8 hours per day, 1.5 writes day 1, leaves 0.5 * 8 = 4 hours, then 0 minutes: "10400".
    long double v = Tiempo;
    if (a > 0) {
        long double d = std::trunc(v);
        long double maximo = MaximoNumero(a, 0);
        acum.AcumulaTexto(d > maximo ? CerosIzquierda(a, maximo) : CerosIzquierda(a, d));
        // The true day count is subtracted, not the capped one, so a cap on the days text leaves
        // the hours unchanged.
        v = (v - d) * HorasPorDia;
    }
    if (b > 0) {
        long double h = std::trunc(v);
        acum.AcumulaTexto(CerosIzquierda(b, h));
        v = (v - h) * 60.0L;
    }
    if (c > 0) acum.AcumulaTexto(CerosIzquierda(c, std::nearbyint(v)));
    return acum.TomaTextoAcumulado();
}

// Looks at the first character only, so "N1" still reads as ordinary, whereas DescTipoNomRun
// compares the whole code. 'I' and 'i' are different types, so the code must not be changed to one
// letter case.
std::string DescTipoNomina(const std::string& TipoNom) {
    if (TipoNom.empty()) return std::string();
    switch (TipoNom.front()) {
        case 'A': return "Aguinaldos";
        case 'E': return "Extraordinaria";
        case 'I': return "Saldos iniciales";
        case 'L': return "Liquidación de empleados";
        case 'N': return "Ordinaria";
        case 'R': return "Reparto de utilidades";
        case 'S': return "Con aumento de sueldos";
        case 'V': return "Vacaciones";
        case 'i': return "Acumulados años anteriores";
        default: return std::string();
    }
}

std::string DescTipoNomRun(const std::string& TipoNom) {
    if (TipoNom == "N") return "Ordinaria";
    if (TipoNom == "S") return "Con aumento de sueldos";
    if (TipoNom == "V") return "Vacaciones";
    if (TipoNom == "A") return "Aguinaldos";
    if (TipoNom == "R") return "Reparto de utilidades";
    if (TipoNom == "L") return "Liquidación de empleados";
    if (TipoNom == "E") return "Extraordinaria";
    if (TipoNom == "I") return "Saldos iniciales (uso interno)";
    if (TipoNom == "i") return "Acumulados año anterior (uso interno)";
    return "Tipo de nómina desconocido";
}

std::string SimboloUnidConcepto(const std::string& TipoCalc, const std::string& IdInterno, bool EsHoras) {
    char id = IdInterno.empty() ? ' ' : IdInterno.front();
    // The internal id takes precedence; the calculation type is consulted only when the id is
    // empty or not in this list.
    switch (id) {
        case '1':
        case '2':
            return EsHoras ? "horas" : "días";
        case '3':
        case '9':
            return "días";
        case '4':
        case '5':
            return "horas";
        default:
            break;
    }
    char tc = TipoCalc.empty() ? '\0' : TipoCalc.front();
    if (tc == 'D') return "días";
    if (tc == 'H') return "horas";
    if (tc == 'T') return "unids.";
    return std::string();
}

void BimestreAnterior(TDateTime Fecha, TDateTime& Inicio, TDateTime& Fin) {
    // First day and month, last day and month of each bimester.
    static const int kBimestres[6][4] = {{1, 1, 28, 2},  {1, 3, 30, 4},  {1, 5, 30, 6},
                                         {1, 7, 31, 8},  {1, 9, 31, 10}, {1, 11, 31, 12}};
    int y, m, d;
    Fecha.DecodeDate(y, m, d);
    // The zero-based number of the current bimester equals the one-based number of the previous
    // one. April gives (4 - 1) / 2 = 1, January to February; January gives 0, which becomes
    // bimester 6 of the year before.
    int entrada = (m - 1) / 2;
    if (entrada == 0) {
        entrada = 6;
        --y;
    }
    const int* b = kBimestres[entrada - 1];
    int diaFin = b[2];
    // The table holds 28 for February, so a leap year is corrected here: a date in April 2024 ends
    // the range on 29 February 2024.
    if (b[3] == 2 && TDateTime::IsLeapYear(y)) diaFin = 29;
    Inicio = TDateTime::FromDate(y, b[1], b[0]);
    Fin = TDateTime::FromDate(y, b[3], diaFin);
}

double TopaCant(double Cantidad, double LimiteInf, double LimiteSup, int& Estatus) {
    Estatus = 0;
    if (LimiteInf > 0 && Cantidad < LimiteInf) {
        Cantidad = LimiteInf;
        Estatus = 1;
    }
    // Tested after the lower limit, so the upper one wins if the two cross. A quantity equal to a
    // limit keeps Estatus 0.
    if (LimiteSup > 0 && Cantidad > LimiteSup) {
        Cantidad = LimiteSup;
        Estatus = 2;
    }
    return Cantidad;
}

TDateTime SiguienteAniversario(TDateTime Fecha, bool Nacio29Feb) {
    int y, m, d;
    Fecha.DecodeDate(y, m, d);
    // The year after a leap year has no 29 February, so the date is moved before the year is
    // added.
    if (m == 2 && d == 29) {
        m = 3;
        d = 1;
    }
    TDateTime r = TDateTime::FromDate(y + 1, m, d);
    if (Nacio29Feb) {
        // From 1 March 2023 the next year gives 1 March 2024; the day before is a 29 February, so
        // that day is returned. In other years 1 March stands.
        TDateTime antes = r.AddDays(-1);
        if (antes.Month() == 2 && antes.Day() == 29) return antes;
    }
    return r;
}

double AnosAntiguedad(TDateTime FechaIngreso, TDateTime FechaHoy) {
    TDateTime A = FechaIngreso;
    bool nacio29 = A.Month() == 2 && A.Day() == 29;
    long double Y = 0;
    TDateTime N;
    for (;;) {
        N = SiguienteAniversario(A, nacio29);
        // An anniversary that falls on FechaHoy counts as a full year. On leaving the loop, A is
        // the last anniversary reached and N the next one.
        if (FechaHoy < N) break;
        Y += 1;
        A = N;
    }
    // The fraction is measured against the real length of the current year, 365 or 366 days. From
    // 1 January 2020 to 2 July 2022 it is 2 + 182/365 = 2.498, cut to 2.49. A date before the
    // hiring date adds nothing and gives 0.
    if (FechaHoy - A > 0) Y += static_cast<long double>(FechaHoy - A) / static_cast<long double>(N - A);
    return static_cast<double>(Redondea(Trunca(Y, 0.01L), 0.01L));
}

double PctjeIntegracionRenglon(double DiasVac, double PctjePmaVac, double DiasAgui) {
    // Zero bonus days means 15. With 6 vacation days at 25 percent, (1.5 + 15) / 365 * 100 =
    // 4.5205, which is cut to 4.52.
    long double agui = DiasAgui == 0 ? 15.0L : DiasAgui;
    long double p = (static_cast<long double>(DiasVac) * PctjePmaVac / 100.0L + agui) / 365.0L * 100.0L;
    return static_cast<double>(Redondea(Trunca(p, 0.001L), 0.001L));
}

double ImpuestoRenglonTabla(double Base, double LimiteInferior, double Cuota1, double Pctje1,
                            double& CuotaFija, double& ImpuestoMarginal) {
    // The base is rounded to cents before the limit is subtracted, and the marginal part is not
    // rounded by itself. Base 1000, limit 800, fee 50 and 10 percent give 20 marginal and 70 in
    // total. The caller has to pass the row that fits the base.
    long double importe = Redondea(Base, 0.01L);
    CuotaFija = Cuota1;
    ImpuestoMarginal = static_cast<double>((importe - LimiteInferior) * Pctje1 / 100.0L);
    return static_cast<double>(Redondea(static_cast<long double>(CuotaFija) + ImpuestoMarginal, 0.01L));
}

int DiasIncapEnPeriodo(TDateTime FechaIncap, int Dias, TDateTime FechaIni, TDateTime FechaFin) {
    // Both ends count as whole days, hence the - 1 here and the + 1 below. Five days from 28 March
    // in a period of 16 to 31 March end on 1 April, so 4 days count. Without overlap, or with Dias
    // at 0, the end falls before the start and the result is 0.
    double fin = std::trunc(std::min(FechaFin.Serial(), FechaIncap.Serial() + Dias - 1));
    double ini = std::trunc(std::max(FechaIni.Serial(), FechaIncap.Serial()));
    return fin >= ini ? static_cast<int>(fin - ini + 1) : 0;
}

double CuotaMaxConcep(const std::string& TipoCalc) {
    if (TipoCalc.empty()) return 0;
    switch (TipoCalc.front()) {
        case '$':
        case 'T': return 999999999.99;
        case '%': return 999.99;
        case 'D': return 365;
        case 'F': return 999999999.999999;
        case 'H': return 3000;
        default: return 0;
    }
}

bool HayDosMesesPeriodo(TDateTime FechaIni, TDateTime FechaFin) { return FechaIni.Month() != FechaFin.Month(); }

void ExencionIsr(const std::string& ReglaExencion, double Importe, const TbrlDatosExencion& Datos,
                 double& ImpteExento, double& ImpteGravable) {
    long double I = Importe, X = 0;
    char regla = ReglaExencion.empty() ? '\0' : ReglaExencion.front();
    switch (regla) {
        case 'A':
            X = Redondea(static_cast<long double>(Datos.Uma) * Datos.SalminExen, 0.01L);
            break;
        case 'E':
            // Above the minimum wage, the exempt part is the smaller of a cap scaled to the weeks
            // in the pay period and a percentage of the amount. With Uma 100, factor 5 and 14 days
            // the cap is 1000; half of 1600 is 800, so 800 is exempt. At or below the minimum wage
            // the whole amount is exempt.
            if (Datos.SalarioDiario > Datos.SalarioMinimo)
                X = MinReal(static_cast<long double>(Datos.Uma) * Datos.MaxSalminTieExt *
                                (static_cast<long double>(Datos.DiasPeriodoFrePag) / 7.0L),
                            I * Datos.PctjeExentoHrsExtras / 100.0L);
            else
                X = I;
            X = Redondea(X, 0.01L);
            break;
        case 'I': {
            // Years are rounded to a whole number before multiplying, so 9.6 years count as 10.
            long double anos = std::nearbyint(static_cast<long double>(Datos.AnosAntig));
            X = MinReal(I, Redondea(static_cast<long double>(Datos.Uma) * Datos.ExenIsrIndem * anos, 0.01L));
            break;
        }
        case 'T':
        case 't':
            X = I;
            break;
        default:
            X = 0;
    }
    // The exempt part may not exceed the amount, and the taxable part is what remains, so the two
    // add up to it. Under rule 'A' a limit of 3000 splits 3500 into 3000 and 500.
    long double exento = MinReal(I, X);
    ImpteExento = static_cast<double>(exento);
    ImpteGravable = static_cast<double>(Redondea(I - exento, 0.01L));
}

void RepartoHorasExtras(const TbrlReglaHorasExtras& Regla, double E, int k, double g, double& Dobles,
                        double& Especiales) {
    Dobles = 0;
    Especiales = 0;
    if (Regla.Semanal) {
        // Double hours still free in the window. With a weekly limit of 9, E = 7 and g = 4, two
        // hours are double and two special.
        double a = std::max(0.0, Regla.HorasExtSemana - E);
        if (a > g) {
            Dobles = g;
        } else {
            Dobles = a;
            Especiales = g - a;
        }
    } else if (k > Regla.DiasTrabajadosHorasExt) {
        Especiales = g;
    } else if (ComparaReales(g, Regla.HorasExtDiarias, kPasoComparacion) <= 0) {
        Dobles = g;
    } else {
        Dobles = Regla.HorasExtDiarias;
        Especiales = g - Regla.HorasExtDiarias;
    }
    if (Regla.MaximoSemana) {
        // The weekly maximum is used up by double hours first and special hours get the rest;
        // hours beyond it are in neither result. With a maximum of 10, E = 7, 2 double and 2
        // special, 3 hours are free, so the double hours stay at 2 and the special ones drop to 1.
        double r = std::max(0.0, Regla.NumMaximoSemana - E);
        if (Dobles > 0) {
            if (Dobles < r) {
                r -= Dobles;
            } else {
                Dobles = r;
                Especiales = 0;
            }
        }
        if (Especiales > 0 && Especiales > r) Especiales = r;
    }
}

}  // namespace brl
