/*
 * Checks the payroll arithmetic that works on plain values, without a database or a calculator
 * object. Most tests run a table of cases through one function and label each case with
 * SCOPED_TRACE, so that a failure names its input. Outputs passed by reference are often preset to
 * -1, which shows that the function really writes them. The overtime tests differ: the split of
 * one incidence depends on those before it, so a helper carries the running total from call to
 * call.
 */
#include <gtest/gtest.h>

#include "payroll/CalculosNoBrl.h"

using namespace brl;

namespace {

// Takes day, month, year, the reverse of FromDate, so that dates in the tables read as they are
// spoken.
TDateTime F(int d, int m, int y) { return TDateTime::FromDate(y, m, d); }

// One text read in two ways. The format gives the digit widths of days, hours and minutes; dec is
// expressed in the largest unit the format has, days for "122" and hours for "022", while horas is
// in hours for both.
struct CasoTiempo {
    const char* tiempo;
    const char* formato;
    double horasDia;
    double dec;
    double horas;
};

TEST(TiempoTexto, ADecimalYAHoras) {
    // Traced for "20430" with "122": 2 days, 04 hours, 30 minutes. The 4.5 hours are 0.5625 of an
    // 8-hour day, so dec is 2.5625, and 2 x 8 + 4.5 gives 20.5 hours. Text or formats that cannot
    // be read give 0 in both functions, without an exception.
    const CasoTiempo casos[] = {
        {"0130", "022", 8, 1.5, 1.5},
        {"0230", "022", 8, 2.5, 2.5},
        {"10800", "122", 8, 2, 16},     // 1 day plus 8 hours
        {"10800", "122", 0, 1, 8},      // no hours a day: the hours add nothing to the days
        {"20430", "122", 8, 2.5625, 20.5},
        {"90", "000", 8, 90, 1.5},      // hours width 0: a number, of minutes for TiempoAHoras
        {"1.5", "002", 8, 1.5, 0.025},
        {"0000", "022", 8, 0, 0},
        {"ab30", "022", 8, 0, 0},       // a group that is not digits
        {"0130", "x22", 8, 0, 0},       // a bad format
        {"", "022", 8, 0, 0},
        {"0130", "", 8, 0, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.tiempo) + " / " + c.formato);
        EXPECT_DOUBLE_EQ(TiempoADec(c.tiempo, c.formato, c.horasDia), c.dec);
        EXPECT_DOUBLE_EQ(TiempoAHoras(c.tiempo, c.formato, c.horasDia), c.horas);
    }
}

TEST(TiempoTexto, DecimalATiempo) {
    // The way back from number to text: 1.25 days of 8 hours is 1 day and 2 hours, "10200". When
    // the days overflow their width, the hours and minutes become zero too. A bad format gives an
    // empty text.
    struct {
        double valor;
        const char* formato;
        double horasDia;
        const char* texto;
    } casos[] = {
        {1.5, "022", 8, "0130"},
        {2, "122", 8, "20000"},
        {1.25, "122", 8, "10200"},
        {12, "122", 8, "90000"},   // more days than one digit holds: the largest one
        {0, "022", 8, "0000"},
        {0.75, "022", 8, "0045"},
        {1.5, "x22", 8, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.formato);
        EXPECT_EQ(DecATiempo(c.valor, c.formato, c.horasDia), c.texto);
    }
}

TEST(TiposNomina, LosDosCatalogosDifieren) {
    // The codes are case-sensitive: "I" and "i" are different types. An unknown code gives an
    // empty text in one function and a fixed message in the other, so the two cannot replace each
    // other.
    struct {
        const char* tipo;
        const char* calculadora;  // names of the calculator
        const char* nomina;       // texts of a payroll run
    } casos[] = {
        {"N", "Ordinaria", "Ordinaria"},
        {"S", "Con aumento de sueldos", "Con aumento de sueldos"},
        {"V", "Vacaciones", "Vacaciones"},
        {"A", "Aguinaldos", "Aguinaldos"},
        {"R", "Reparto de utilidades", "Reparto de utilidades"},
        {"L", "Liquidación de empleados", "Liquidación de empleados"},
        {"E", "Extraordinaria", "Extraordinaria"},
        {"I", "Saldos iniciales", "Saldos iniciales (uso interno)"},
        {"i", "Acumulados años anteriores", "Acumulados año anterior (uso interno)"},
        {"n", "", "Tipo de nómina desconocido"},
        {"X", "", "Tipo de nómina desconocido"},
        {"", "", "Tipo de nómina desconocido"},
        {"NS", "Ordinaria", "Tipo de nómina desconocido"},  // first character against the whole code
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tipo);
        EXPECT_EQ(DescTipoNomina(c.tipo), c.calculadora);
        EXPECT_EQ(DescTipoNomRun(c.tipo), c.nomina);
    }
}

TEST(SimboloUnidades, PorIdInternoYTipoCalculo) {
    // The first character of the internal id decides before the calculation type: "3" gives days
    // even with type "H", and "4" gives hours even with type "D". For "1" and "2" the flag
    // chooses. When the id is empty the calculation type is used, and a type without a unit gives
    // an empty text.
    struct {
        const char* tipoCalc;
        const char* idInterno;
        bool esHoras;
        const char* simbolo;
    } casos[] = {
        {"T", "1", false, "días"}, {"T", "1", true, "horas"}, {"", "2X", true, "horas"},
        {"H", "3", true, "días"},  {"D", "4", false, "horas"}, {"D", "5", false, "horas"},
        {"H", "9", true, "días"},  {"D", "", false, "días"},   {"H", "7", false, "horas"},
        {"T", "", false, "unids."}, {"$", "", false, ""},      {"", "", false, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.tipoCalc) + "/" + c.idInterno);
        EXPECT_EQ(SimboloUnidConcepto(c.tipoCalc, c.idInterno, c.esHoras), c.simbolo);
    }
}

TEST(Bimestre, AnteriorAlDeLaFecha) {
    // The year is split into fixed pairs of months starting with January-February, and the result
    // is the whole pair before the one that holds the date. 31 August lies in July-August, so it
    // gives May-June; January and February go back to the previous year.
    struct {
        TDateTime fecha, ini, fin;
    } casos[] = {
        {F(15, 1, 2024), F(1, 11, 2023), F(31, 12, 2023)},
        {F(29, 2, 2024), F(1, 11, 2023), F(31, 12, 2023)},
        {F(1, 3, 2024), F(1, 1, 2024), F(29, 2, 2024)},   // leap year
        {F(30, 4, 2023), F(1, 1, 2023), F(28, 2, 2023)},
        {F(1, 3, 2100), F(1, 1, 2100), F(28, 2, 2100)},   // divisible by 100, not by 400
        {F(1, 4, 2000), F(1, 1, 2000), F(29, 2, 2000)},   // divisible by 400
        {F(1, 5, 2024), F(1, 3, 2024), F(30, 4, 2024)},
        {F(31, 8, 2024), F(1, 5, 2024), F(30, 6, 2024)},
        {F(31, 12, 2024), F(1, 9, 2024), F(31, 10, 2024)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fecha.DateText());
        TDateTime ini, fin;
        BimestreAnterior(c.fecha, ini, fin);
        EXPECT_EQ(ini, c.ini);
        EXPECT_EQ(fin, c.fin);
    }
}

TEST(Topes, LimitesInferiorYSuperior) {
    // A limit of 0 means no limit. The lower one is applied first and the status keeps the last
    // change: 80 is raised to 100, then lowered to 90, with status 2. A quantity equal to its
    // limit counts as unchanged, status 0.
    struct {
        double cantidad, inf, sup, resultado;
        int estatus;
    } casos[] = {
        {50, 100, 0, 100, 1}, {150, 0, 120, 120, 2}, {80, 0, 0, 80, 0},
        {100, 100, 0, 100, 0}, {80, 100, 90, 90, 2},  // raised, then lowered
        {-5, 0, 0, -5, 0},
    };
    for (const auto& c : casos) {
        int st = -1;
        EXPECT_DOUBLE_EQ(TopaCant(c.cantidad, c.inf, c.sup, st), c.resultado);
        EXPECT_EQ(st, c.estatus);
    }
}

TEST(Antiguedad, AniversariosY29DeFebrero) {
    // The flag marks a hiring on 29 February. It matters when the current anniversary is 1 March
    // and the next year is a leap year: the date then returns to the 29th. Without it, 1 March
    // stays 1 March, and 28 February is not moved in either case.
    EXPECT_EQ(SiguienteAniversario(F(15, 3, 2020), false), F(15, 3, 2021));
    EXPECT_EQ(SiguienteAniversario(F(29, 2, 2020), false), F(1, 3, 2021));
    EXPECT_EQ(SiguienteAniversario(F(29, 2, 2020), true), F(1, 3, 2021));
    EXPECT_EQ(SiguienteAniversario(F(1, 3, 2023), true), F(29, 2, 2024));
    EXPECT_EQ(SiguienteAniversario(F(1, 3, 2023), false), F(1, 3, 2024));
    EXPECT_EQ(SiguienteAniversario(F(28, 2, 2023), true), F(28, 2, 2024));

    // Whole years plus the share of the current one, cut to two decimals and not rounded: 1
    // January to 1 July 2020 is 182 of 366 days, 0.497, which gives 0.49. Cutting keeps the day
    // before an anniversary at 0.99 instead of reaching 1 too early.
    struct {
        TDateTime ingreso, hoy;
        double anos;
    } casos[] = {
        {F(15, 3, 2020), F(14, 3, 2021), 0.99},
        {F(15, 3, 2020), F(15, 3, 2021), 1},
        {F(15, 3, 2020), F(15, 9, 2021), 1.5},
        {F(29, 2, 2020), F(28, 2, 2021), 0.99},
        {F(29, 2, 2020), F(1, 3, 2021), 1},
        {F(29, 2, 2020), F(28, 2, 2024), 3.99},
        {F(29, 2, 2020), F(29, 2, 2024), 4},
        {F(29, 2, 2020), F(1, 3, 2025), 5},
        {F(1, 1, 2020), F(1, 7, 2020), 0.49},
        {F(10, 5, 2020), F(1, 5, 2020), 0},  // before the hiring date
        {F(10, 5, 2020), F(10, 5, 2020), 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ingreso.DateText() + " -> " + c.hoy.DateText());
        EXPECT_DOUBLE_EQ(AnosAntiguedad(c.ingreso, c.hoy), c.anos);
    }
}

TEST(Antiguedad, PorcentajeDeIntegracion) {
    // Vacation days x premium plus bonus days, over 365: 6 x 25 % + 15 = 16.5 days, 4.52 %. The
    // third decimal is cut, not rounded: 18 / 365 is 4.9315 % and gives 4.931.
    EXPECT_DOUBLE_EQ(PctjeIntegracionRenglon(6, 25, 15), 4.52);
    EXPECT_DOUBLE_EQ(PctjeIntegracionRenglon(6, 25, 0), 4.52);  // no bonus days: 15
    EXPECT_DOUBLE_EQ(PctjeIntegracionRenglon(12, 25, 15), 4.931);
    EXPECT_DOUBLE_EQ(PctjeIntegracionRenglon(20, 50, 30), 10.958);
    // The percentage used without a table equals that of 6 vacation days, a 25 % premium and 15
    // bonus days.
    EXPECT_DOUBLE_EQ(kPctjeIntegracionSinTabla, 4.52);
}

TEST(Tarifa, RenglonEnYEntreLimites) {
    // The row is already chosen by the caller. For the last case, 1234.56 - 1000.01 = 234.55, and
    // 6.4 % of it is 15.0112; added to 19.3 and rounded it gives 34.31, while the marginal part
    // keeps its decimals.
    struct {
        double base, limite, cuota, pctje, resultado, marginal;
    } casos[] = {
        {1000, 1000, 50, 10, 50, 0},          // exactly at the lower limit
        {1500, 1000, 50, 10, 100, 50},
        {1000.004, 1000, 50, 10, 50, 0},      // the base is rounded to cents first
        {1234.56, 1000.01, 19.3, 6.4, 34.31, 15.01120},
    };
    for (const auto& c : casos) {
        double fija = -1, marginal = -1;
        EXPECT_DOUBLE_EQ(ImpuestoRenglonTabla(c.base, c.limite, c.cuota, c.pctje, fija, marginal), c.resultado);
        EXPECT_DOUBLE_EQ(fija, c.cuota);
        EXPECT_NEAR(marginal, c.marginal, 1e-9);
    }
}

TEST(Incapacidades, DiasEnElPeriodo) {
    // Both ends count, for the incapacity and for the period. Five days from 28 January run to 1
    // February, so the two halves of the first pair of cases, 4 and 1, add up to the full 5.
    struct {
        TDateTime fecha;
        int dias;
        TDateTime ini, fin;
        int enPeriodo;
    } casos[] = {
        {F(28, 1, 2024), 5, F(16, 1, 2024), F(31, 1, 2024), 4},  // across the month end
        {F(28, 1, 2024), 5, F(1, 2, 2024), F(15, 2, 2024), 1},
        {F(20, 1, 2024), 5, F(25, 1, 2024), F(31, 1, 2024), 0},  // ended the day before
        {F(20, 1, 2024), 6, F(25, 1, 2024), F(31, 1, 2024), 1},
        {F(3, 2, 2024), 2, F(1, 2, 2024), F(15, 2, 2024), 2},
        {F(1, 1, 2024), 90, F(1, 2, 2024), F(29, 2, 2024), 29},
        {F(16, 2, 2024), 3, F(1, 2, 2024), F(15, 2, 2024), 0},   // starts after the period
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fecha.DateText());
        EXPECT_EQ(DiasIncapEnPeriodo(c.fecha, c.dias, c.ini, c.fin), c.enPeriodo);
    }
}

TEST(Conceptos, CuotaMaximaPorTipoDeCalculo) {
    EXPECT_DOUBLE_EQ(CuotaMaxConcep("$"), 999999999.99);
    EXPECT_DOUBLE_EQ(CuotaMaxConcep("T"), 999999999.99);
    // The first character alone selects the maximum; what follows it is ignored. An unknown or
    // empty type gives 0.
    EXPECT_DOUBLE_EQ(CuotaMaxConcep("%x"), 999.99);
    EXPECT_DOUBLE_EQ(CuotaMaxConcep("D"), 365);
    EXPECT_DOUBLE_EQ(CuotaMaxConcep("F"), 999999999.999999);
    EXPECT_DOUBLE_EQ(CuotaMaxConcep("H"), 3000);
    EXPECT_DOUBLE_EQ(CuotaMaxConcep("X"), 0);
    EXPECT_DOUBLE_EQ(CuotaMaxConcep(""), 0);
    EXPECT_TRUE(HayDosMesesPeriodo(F(25, 1, 2024), F(7, 2, 2024)));
    EXPECT_FALSE(HayDosMesesPeriodo(F(1, 2, 2024), F(29, 2, 2024)));
}

TEST(Exenciones, PorReglaDelConcepto) {
    TbrlDatosExencion d;
    d.SalarioMinimo = 250;
    d.Uma = 100;
    d.SalarioDiario = 400;
    d.SalminExen = 15;
    d.MaxSalminTieExt = 5;
    d.DiasPeriodoFrePag = 7;
    d.PctjeExentoHrsExtras = 50;
    d.ExenIsrIndem = 90;
    d.AnosAntig = 4.6;
    // With a UMA of 100, rule A exempts up to 1500. Rule E exempts half, at most 500 for the 7-day
    // period, so 2000 gives 500 and not 1000. For rule I, 4.6 years round to 5: 90 x 100 x 5 =
    // 45000. An unknown rule is fully taxable.
    struct {
        const char* regla;
        double importe, exento, gravable;
        // The default lies above the minimum wage of 250. The one case that sets 250 reaches the
        // rule that exempts all the overtime.
        double salario = 400;
    } casos[] = {
        {"T", 1234.56, 1234.56, 0},
        {"t", 10, 10, 0},
        {"D", 1234.56, 0, 1234.56},
        {"G", 10, 0, 10},
        {"", 10, 0, 10},
        {"Z", 10, 0, 10},
        {"A", 2000, 1500, 500},           // 15 UMAs
        {"A", 1000, 1000, 0},
        {"E", 600, 300, 300},             // half the overtime, below 5 UMAs a week
        {"E", 2000, 500, 1500},           // 5 UMAs a week
        {"E", 2000, 2000, 0, 250},        // earning the minimum wage: all exempt
        {"I", 50000, 45000, 5000},        // 90 UMAs for each of 5 (rounded) years
        {"I", 30000, 30000, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.regla) + " " + std::to_string(c.importe));
        // Set again for each case because d is shared; otherwise the 250 of one case would carry
        // over to the next.
        d.SalarioDiario = c.salario;
        double ex = -1, gr = -1;
        ExencionIsr(c.regla, c.importe, d, ex, gr);
        EXPECT_NEAR(ex, c.exento, 1e-9);
        EXPECT_NEAR(gr, c.gravable, 1e-9);
    }
}

// Splits a window's incidences in order, as the attendance administrator does.
std::vector<std::pair<double, double>> Reparte(const TbrlReglaHorasExtras& r, const std::vector<double>& horas) {
    std::vector<std::pair<double, double>> out;
    // E holds the hours already granted in the window and k the one-based position of the
    // incidence. Both start at zero for each call, so a call must receive the whole window in
    // order.
    double E = 0;
    int k = 0;
    for (double g : horas) {
        ++k;
        double d, e;
        RepartoHorasExtras(r, E, k, g, d, e);
        out.emplace_back(d, e);
        // Adds what was granted, not g: hours dropped by a weekly maximum must not use up the
        // allowance.
        E += d + e;
    }
    return out;
}

TEST(HorasExtras, CriterioLegalDiario) {
    TbrlReglaHorasExtras lft{.Semanal = false, .HorasExtDiarias = 3, .HorasExtSemana = 9, .DiasTrabajadosHorasExt = 3};
    using P = std::vector<std::pair<double, double>>;
    // The first three days give 3 hours each to the first part and the excess to the second. The
    // fourth day is past the allowed days, and the 9 weekly hours are used up as well, so all 4 go
    // to the second part.
    EXPECT_EQ(Reparte(lft, {4, 4, 4, 4}), (P{{3, 1}, {3, 1}, {3, 1}, {0, 4}}));
    EXPECT_EQ(Reparte(lft, {3, 2.5}), (P{{3, 0}, {2.5, 0}}));
    EXPECT_EQ(Reparte(lft, {3.0000001}), (P{{3.0000001, 0}}));  // within the comparison step
}

TEST(HorasExtras, CriterioSemanal) {
    TbrlReglaHorasExtras semanal{.Semanal = true, .HorasExtSemana = 9};
    using P = std::vector<std::pair<double, double>>;
    // The second incidence finds 9 - 5 = 4 hours left, so its 5 hours split into 4 and 1.
    EXPECT_EQ(Reparte(semanal, {5, 5, 2}), (P{{5, 0}, {4, 1}, {0, 2}}));
    // Here a 0 is a real limit of no hours, unlike in TopaCant: everything goes to the second
    // part.
    TbrlReglaHorasExtras sinHoras{.Semanal = true, .HorasExtSemana = 0};
    EXPECT_EQ(Reparte(sinHoras, {2, 1}), (P{{0, 2}, {0, 1}}));
}

TEST(HorasExtras, MaximoSemanal) {
    TbrlReglaHorasExtras r{.Semanal = true, .HorasExtSemana = 9, .MaximoSemana = true, .NumMaximoSemana = 6};
    using P = std::vector<std::pair<double, double>>;
    // The maximum discards hours instead of moving them: after 4 hours 2 remain, so the second
    // incidence loses 2 and the third gets nothing. The two parts may thus add up to less than the
    // hours given.
    EXPECT_EQ(Reparte(r, {4, 4, 3}), (P{{4, 0}, {2, 0}, {0, 0}}));
    TbrlReglaHorasExtras lft{.Semanal = false, .HorasExtDiarias = 3, .DiasTrabajadosHorasExt = 3,
                             .MaximoSemana = true, .NumMaximoSemana = 6};
    EXPECT_EQ(Reparte(lft, {4, 4, 1}), (P{{3, 1}, {2, 0}, {0, 0}}));
    TbrlReglaHorasExtras esp{.Semanal = true, .HorasExtSemana = 0, .MaximoSemana = true, .NumMaximoSemana = 6};
    // The maximum counts both parts together, so it also cuts hours that all belong to the second
    // part.
    EXPECT_EQ(Reparte(esp, {4, 4}), (P{{0, 4}, {0, 2}}));
}

}  // namespace
