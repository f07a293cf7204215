// The payroll calculator against the fixture company.
#include <gtest/gtest.h>

#include "NominaDbSupport.h"
#include "payroll/AvisosNoBrl.h"
#include "payroll/CalcVariosNoBrl.h"
#include "payroll/ConceptoNoBrl.h"
#include "payroll/DetalleCalcSdiBrl.h"
#include "payroll/EmpleadoBrl.h"
#include "payroll/NominaBrl.h"

using namespace brl;
using brl::test::F;

namespace {

// Stands in for the warning display: each text is kept in order of arrival, so a test can check
// how many warnings came and their exact wording.
struct AvisosRecibidos : IbrlAvisosNo {
    std::vector<std::string> textos;
    void MensajeAdvertencia(const std::string& t) override { textos.push_back(t); }
};

// Gives each test a calculator wired to the fixture company with employees 1 to 4 loaded. Employee
// 1 is the current one at the start; a test about another employee calls SetEmp first, since the
// salary and seniority calls work on the current employee.
class Calculadora : public test::NominaDb {
protected:
    void SetUp() override {
        NominaDb::SetUp();
        calc.SetTransaction(&tra);
        calc.SetPrefer(&prefer);
        calc.SetAvisos(avisos);
        for (int i = 0; i < 4; ++i) {
            emp[i] = std::make_unique<TbrlEmpleado>();
            // The transaction has to be set before LoadFromId, which reads the employee from the
            // database.
            emp[i]->SetTransaction(&tra);
            emp[i]->LoadFromId(i + 1);
        }
        calc.SetEmp(emp[0].get());
    }
    // Turns a one-based employee id into the zero-based slot. There is no range check, so id must
    // be 1 to 4.
    TbrlEmpleado& E(int id) { return *emp[id - 1]; }

    TbrlCalcVariosNo calc;
    // Shared with the calculator, while the fixture keeps its own handle to read the recorded
    // texts afterwards.
    std::shared_ptr<AvisosRecibidos> avisos = std::make_shared<AvisosRecibidos>();
    std::unique_ptr<TbrlEmpleado> emp[4];
};

TEST_F(Calculadora, SalarioIntegradoFijoConLimitesYDetalle) {
    int err = -1;
    // The two zeros switch off the lower and upper limits: 500 a day x 1.0452 = 522.6.
    EXPECT_DOUBLE_EQ(calc.SalInt(F(15, 1, 2024), 0, 0, err), 522.6);
    EXPECT_EQ(err, 0);
    TbrlDetalleCalcSdi det;
    calc.SetDetalleSdi(&det);
    // The upper limit cuts 522.6 down to 500 and sets status 2. In the detail, SdiFijo and SdiJsr
    // keep the figure before the cut, and SdiTopado holds the one after it.
    EXPECT_DOUBLE_EQ(calc.SalInt(F(15, 1, 2024), 0, 500, err, true), 500);
    EXPECT_EQ(det.EstatusTope, 2);
    // 500 a day over 8 hours.
    EXPECT_DOUBLE_EQ(det.SalHora, 62.5);
    EXPECT_DOUBLE_EQ(det.SalDiaFijo, 500);
    EXPECT_DOUBLE_EQ(det.PctjeIntegracion, 0.0452);
    EXPECT_DOUBLE_EQ(det.SdiFijo, 522.6);
    EXPECT_DOUBLE_EQ(det.SdiJsr, 522.6);
    EXPECT_DOUBLE_EQ(det.SdiTopado, 500);
    EXPECT_DOUBLE_EQ(det.LimiteSup, 500);
    EXPECT_DOUBLE_EQ(det.DiasLimite, 25);
    EXPECT_EQ(det.Fecha, F(15, 1, 2024));
    EXPECT_EQ(det.Empleado().EmpleadoId(), 1);
    // The same detail object is filled again: the lower limit now lifts 522.6 to 600, and the
    // status changes from 2 to 1.
    EXPECT_DOUBLE_EQ(calc.SalInt(F(15, 1, 2024), 600, 0, err, true), 600);
    EXPECT_EQ(det.EstatusTope, 1);

    // The fixed part of a salary incidence: its salaries and percentage.
    EXPECT_DOUBLE_EQ(calc.SalIntEnFecha(F(15, 7, 2023), 0, 0, err, 501, true), 418.08);
    // Incidence 501 carries the earlier salary, 400 a day, and 400 x 1.0452 = 418.08.
    EXPECT_DOUBLE_EQ(det.SalDiaFijo, 400);
    EXPECT_DOUBLE_EQ(det.SdiFijo, 418.08);
}

TEST_F(Calculadora, SalarioMixtoDeJornadaReducidaPorHoras) {
    // The sum behind 176: 60 x 8 = 480 a day, x 1.10 = 528, and 40 of the 120 hours in 15 days
    // leaves a third of it.
    calc.SetEmp(&E(2));
    int err = -1;
    // 60 an hour x 8 hours, integrated at 10 %, for 40 of the period's hours (5 of 15 days).
    EXPECT_DOUBLE_EQ(calc.SalInt(F(15, 1, 2024), 0, 0, err), 176);
    EXPECT_EQ(err, 0);
    // No date is passed here, and for this employee the fixed part alone already makes up the
    // whole 176.
    EXPECT_DOUBLE_EQ(calc.SalIntParteFija(0, 0), 176);
    EXPECT_DOUBLE_EQ(calc.SalInt(F(15, 1, 2024), 0, 150, err), 150);
}

TEST_F(Calculadora, SalarioVariableDelBimestreAnterior) {
    calc.SetEmp(&E(3));
    TbrlDetalleCalcSdi det;
    calc.SetDetalleSdi(&det);
    int err = -1;
    // November-December 2023: bonus 1500 whole, overtime beyond the limit 200, pantry
    // 3000 less 40 % of 61 UMAs, attendance award wholly below 10 % of the base.
    EXPECT_DOUBLE_EQ(calc.SalInt(F(15, 1, 2024), 0, 0, err, true), 39.43);
    EXPECT_EQ(err, 0);
    // Pantry: 40 % of 61 days x 103.74 is 2531.26, which leaves 468.74 of the 3000. Then 1500 +
    // 200 + 468.74 = 2168.74, and over 55 days worked that gives 39.43.
    EXPECT_DOUBLE_EQ(det.ImporteVar, 2168.74);
    EXPECT_DOUBLE_EQ(det.DiasTrab, 55);
    EXPECT_DOUBLE_EQ(det.SdiVariable, 39.43);
    TbrlMemTable& c = det.ConceptosVar();
    EXPECT_EQ(c.RecordCount(), 3);
    // Locate also moves the table to the row it finds, and the FieldByName calls after it read
    // that row. Hence the ASSERT: without a match the next check would read some other row.
    ASSERT_TRUE(c.Locate("CONCEPTO_NO_ID", 4));
    EXPECT_DOUBLE_EQ(c.FieldByName("IMPORTE").AsFloat(), 468.74);
    ASSERT_TRUE(c.Locate("CONCEPTO_NO_ID", 2));
    EXPECT_EQ(c.FieldByName("NOMBRE_ABREV").AsString(), "Hrs. extras");
    EXPECT_DOUBLE_EQ(c.FieldByName("IMPORTE").AsFloat(), 200);
    // A perception that adds nothing to the base gets no row at all, rather than a row with zero.
    EXPECT_FALSE(c.Locate("CONCEPTO_NO_ID", 3));

    // January-February 2024: no working days recorded (the whole days between the first
    // and last day, 59, divide) and a new UMA from 1 February.
    EXPECT_DOUBLE_EQ(calc.CalcPercepVarDia(3, F(15, 3, 2024), 0), 7.70);
    // The calculator remembers the date and value used by the last calculation, so these two reads
    // must directly follow it. The date is the end of the bimester, and 108.57 is the UMA, in
    // spite of the method's name.
    EXPECT_EQ(calc.FechaSalMinDf(), F(29, 2, 2024));
    EXPECT_DOUBLE_EQ(calc.SalminDf(), 108.57);
    EXPECT_TRUE(avisos->textos.empty());

    // November-December 2022: no UMA yet; a warning, and the calculation goes on.
    EXPECT_DOUBLE_EQ(calc.CalcPercepVarDia(3, F(15, 1, 2023), 0), 50);
    // Must be an ASSERT, because the next check indexes the first text. The count of one also
    // depends on the list having been empty just before.
    ASSERT_EQ(avisos->textos.size(), 1u);
    EXPECT_EQ(avisos->textos[0],
              "El cálculo de la percepción variable diaria no podrá calcularse con exactitud debido a que no está "
              "registrada la UMA al 31/dic/22");

    // Without variable perceptions: error code 1 and the lower limit.
    EXPECT_DOUBLE_EQ(calc.SalInt(F(15, 7, 2025), 100, 0, err), 100);
    // Code 1 does not stop the limits from being applied: the missing amount counts as 0, which
    // the lower limit of 100 lifts to 100. With no lower limit the result stays 0.
    EXPECT_EQ(err, 1);
    EXPECT_DOUBLE_EQ(calc.SalInt(F(15, 7, 2025), 0, 0, err), 0);
    EXPECT_EQ(err, 1);

    calc.SetEmp(&E(4));  // salary type "9"
    // For this salary type the lower limit of 100 is not applied, and the 0 comes back without an
    // error code.
    EXPECT_DOUBLE_EQ(calc.SalInt(F(15, 7, 2024), 100, 0, err), 0);
    EXPECT_EQ(err, 0);
}

TEST_F(Calculadora, SalariosMinimosYTopes) {
    TDateTime vig;
    // The row used is the latest one starting on or before the date, and vig receives its start.
    // On 15 January 2024 the UMA is therefore still the one in force since 1 February 2023.
    EXPECT_DOUBLE_EQ(calc.GetSalMin("A", F(15, 6, 2024), vig), 248.93);
    EXPECT_EQ(vig, F(1, 1, 2024));
    EXPECT_DOUBLE_EQ(calc.GetSalMin("U", F(15, 1, 2024), vig), 103.74);
    EXPECT_EQ(vig, F(1, 2, 2023));
    EXPECT_DOUBLE_EQ(calc.GetSalMin("U", F(31, 1, 2023), vig), 0);  // before the first row
    // When no row applies, vig is emptied instead of keeping the date from the previous call.
    EXPECT_EQ(vig, TDateTime());
    EXPECT_DOUBLE_EQ(calc.GetSalMin("Q", F(15, 6, 2024), vig), 0);  // a zone without rows
    EXPECT_EQ(vig, TDateTime());
    EXPECT_DOUBLE_EQ(calc.GetSalMin("A", TDateTime(), vig), 248.93);  // no date: the latest
    // 25 x 108.57 = 2714.25. A factor of 0 gives 0, which SalInt would take as no limit.
    EXPECT_DOUBLE_EQ(calc.CalcTopeSalInt("U", 25, F(1, 3, 2024)), 2714.25);
    EXPECT_DOUBLE_EQ(calc.CalcTopeSalInt("U", 0, F(1, 3, 2024)), 0);
    EXPECT_DOUBLE_EQ(calc.SalIntMaxImss(F(1, 3, 2024)), 2714.25);
}

TEST_F(Calculadora, AntiguedadYTablaDePrestaciones) {
    struct {
        TDateTime hoy;
        // The dates surround the anniversaries of somebody hired on 29 February: in 2021 the year
        // completes on 1 March, in leap year 2024 on the 29th itself.
        double anos;
    } casos[] = {{F(28, 2, 2021), 0.99}, {F(1, 3, 2021), 1}, {F(28, 2, 2024), 3.99}, {F(29, 2, 2024), 4}};
    for (const auto& c : casos) EXPECT_DOUBLE_EQ(calc.CalcAnosAntig(c.hoy), c.anos) << c.hoy.DateText();

    double anos, vac, pma, agui;
    // From 29 February to 1 July there are 123 days, 0.336 of a year, and the fraction is cut to
    // 0.33, not rounded to 0.34.
    calc.GetAntig(F(1, 7, 2024), anos, vac, pma, agui);
    EXPECT_DOUBLE_EQ(anos, 4.33);
    EXPECT_DOUBLE_EQ(vac, 18);
    EXPECT_DOUBLE_EQ(pma, 25);
    EXPECT_DOUBLE_EQ(agui, 15);
    calc.GetAntig(F(1, 7, 2020), anos, vac, pma, agui);  // under a year: the row of year 1
    EXPECT_DOUBLE_EQ(anos, 0.33);
    EXPECT_DOUBLE_EQ(vac, 12);
    // 5.479 % of 365 days is 20 days: 15 of bonus and 5 of vacation premium. The 18 vacation days
    // GetAntig gave for this same date would yield 4.5 days at 25 %, so the two calls do not read
    // the same row.
    EXPECT_DOUBLE_EQ(calc.CalcPctjeInt(F(1, 7, 2024)), 5.479);  // row 5: no bonus days, so 15
    EXPECT_DOUBLE_EQ(calc.CalcPctjeInt(F(1, 7, 2020)), 4.931);

    calc.SetEmp(&E(3));  // re-hired on 1 April 2024
    // The re-hiring counts from its own date on. For a day before it the first hiring date still
    // holds, even on 20 March, when the employee had already left.
    EXPECT_EQ(calc.GetFechaIngreso(F(10, 4, 2024)), F(1, 4, 2024));
    EXPECT_EQ(calc.GetFechaIngreso(F(20, 3, 2024)), F(15, 3, 2015));
    // Nine days since the re-hiring: 9 / 365 = 0.0247, cut to 0.02.
    EXPECT_DOUBLE_EQ(calc.CalcAnosAntig(F(10, 4, 2024)), 0.02);
    EXPECT_DOUBLE_EQ(calc.CalcAnosAntig(F(20, 3, 2024)), 9.01);

    calc.SetEmp(&E(4));  // a seniority table with no rows
    // With no rows the percentage falls back to a fixed 4.52, but GetAntig has no such fallback
    // and sets the vacation days to 0.
    EXPECT_DOUBLE_EQ(calc.CalcPctjeInt(F(1, 7, 2024)), 4.52);
    calc.GetAntig(F(1, 7, 2024), anos, vac, pma, agui);
    EXPECT_DOUBLE_EQ(vac, 0);
}

TEST_F(Calculadora, TablasDeTarifa) {
    double li, c1, p1, c2;
    // Picks the row with the highest lower limit not above the value: 8 falls in the row that
    // starts at 6. Below the first limit it returns false and zeroes the outputs.
    EXPECT_TRUE(calc.GetRenglonTabla(17, 8, li, c1, p1, c2));
    EXPECT_DOUBLE_EQ(li, 6);
    EXPECT_DOUBLE_EQ(c1, 22);
    EXPECT_FALSE(calc.GetRenglonTabla(17, 0.5, li, c1, p1, c2));
    EXPECT_DOUBLE_EQ(li, 0);
    EXPECT_DOUBLE_EQ(c1, 0);

    // Rounding comes before the row is chosen; otherwise 746.049 would fall in the first row. For
    // 10000 the tax is 371.83 + 399.071872, rounded to 770.90, while the marginal part is handed
    // back unrounded.
    struct {
        double base, impuesto, fija, marginal;
    } casos[] = {
        {746.05, 14.32, 14.32, 0},          // exactly at a lower limit
        {746.049, 14.32, 14.32, 0},         // rounded to cents first
        {746.04, 14.32, 0, 14.323776},      // just below: the first row
        {10000, 770.90, 371.83, 399.071872},
        {0, 0, 0, 0},                       // below the first limit
        {-5, 0, 0, 0},
    };
    for (const auto& c : casos) {
        // Starting from -1 shows that zeros are really written when no row applies.
        double fija = -1, marginal = -1;
        EXPECT_DOUBLE_EQ(calc.CalcTabla(11, c.base, fija, marginal), c.impuesto) << c.base;
        EXPECT_NEAR(fija, c.fija, 1e-9) << c.base;
        EXPECT_NEAR(marginal, c.marginal, 1e-6) << c.base;
    }

    double excl = -1;
    EXPECT_TRUE(calc.GetExclGralFija(F(1, 6, 2024), excl));
    EXPECT_DOUBLE_EQ(excl, 6000);
    EXPECT_TRUE(calc.GetExclGralFija(F(1, 6, 2023), excl));
    EXPECT_DOUBLE_EQ(excl, 5000);
    EXPECT_FALSE(calc.GetExclGralFija(F(1, 6, 2022), excl));
    EXPECT_DOUBLE_EQ(excl, 0);
}

TEST_F(Calculadora, IncidenciasDeSalarioYBaja) {
    int id = 0;
    std::string tipo;
    TDateTime fecha;
    // Incidence 502 is dated 1 January 2024, so a cut-off on that same day still gives 501, and
    // one day later gives 502.
    EXPECT_TRUE(calc.GetUltInci(1, "1", F(1, 1, 2024), 0, id, tipo, fecha));  // strictly before the cut-off
    EXPECT_EQ(id, 501);
    EXPECT_TRUE(calc.GetUltInci(1, "1", F(2, 1, 2024), 0, id, tipo, fecha));
    EXPECT_EQ(id, 502);
    EXPECT_EQ(tipo, "M");
    EXPECT_EQ(fecha, F(1, 1, 2024));
    // An empty date means no cut-off. The fourth argument skips 502, so the one before it is
    // found.
    EXPECT_TRUE(calc.GetUltInci(1, "1", TDateTime(), 502, id, tipo, fecha));  // ignoring one
    EXPECT_EQ(id, 501);
    id = -7;
    EXPECT_FALSE(calc.GetUltInci(1, "R", TDateTime(), 0, id, tipo, fecha));
    EXPECT_EQ(id, -7);  // outputs untouched

    double d = -1, h = -1, i = -1;
    TDateTime fi;
    EXPECT_TRUE(calc.GetSalEmp(1, F(15, 7, 2023), fi, d, h, i));
    EXPECT_EQ(fi, F(1, 6, 2023));
    EXPECT_DOUBLE_EQ(d, 400);
    EXPECT_DOUBLE_EQ(h, 50);
    EXPECT_DOUBLE_EQ(i, 418.08);
    // Without a salary incidence GetSalEmp returns false and leaves d alone. GetSalInci behaves
    // differently below: for an unknown id it writes 0.
    d = -1;
    EXPECT_FALSE(calc.GetSalEmp(4, F(1, 6, 2024), fi, d, h, i));
    EXPECT_DOUBLE_EQ(d, -1);
    calc.GetSalInci(9999, d, h, i);
    EXPECT_DOUBLE_EQ(d, 0);

    calc.SetEmp(&E(3));
    // The leaving date itself already counts as having left, and the re-hiring on 1 April ends
    // that state.
    EXPECT_FALSE(calc.EsEmpBajaALaFecha(3, F(14, 3, 2024)));
    EXPECT_TRUE(calc.EsEmpBajaALaFecha(3, F(15, 3, 2024)));
    EXPECT_TRUE(calc.EsEmpBajaALaFecha(3, F(20, 3, 2024)));
    EXPECT_FALSE(calc.EsEmpBajaALaFecha(3, F(10, 4, 2024)));
    calc.SetEmp(&E(2));  // no status incidence: its status decides
    EXPECT_TRUE(calc.EsEmpBajaALaFecha(2, F(10, 4, 2024)));
    calc.SetEmp(&E(1));
    EXPECT_FALSE(calc.EsEmpBajaALaFecha(1, F(10, 4, 2024)));

    EXPECT_EQ(calc.GetRegPatronal(1, F(1, 1, 2024)), 7);
    // The answer is remembered per employee and date. After this update the pair already asked for
    // keeps giving 7, while a new date goes to the database and finds 8.
    Ejecuta("UPDATE EMPLEADOS SET REG_PATRONAL_ID = 8 WHERE EMPLEADO_ID = 1");
    EXPECT_EQ(calc.GetRegPatronal(1, F(1, 1, 2024)), 7);  // the same question is answered from memory
    EXPECT_EQ(calc.GetRegPatronal(1, F(2, 1, 2024)), 8);
    EXPECT_EQ(calc.GetRegPatronal(2, F(2, 1, 2024)), 0);

    double importe = -1, pagado = -1;
    EXPECT_DOUBLE_EQ(calc.CalcSaldoPrestamo(1, importe, pagado), 3500);
    EXPECT_DOUBLE_EQ(importe, 5000);
    EXPECT_DOUBLE_EQ(pagado, 1500);
    // An overpaid loan gives a balance of 0, not a negative one, though the amount paid is still
    // reported.
    EXPECT_DOUBLE_EQ(calc.CalcSaldoPrestamo(2, importe, pagado), 0);  // overpaid
    EXPECT_DOUBLE_EQ(pagado, 150);
    importe = -1;
    EXPECT_DOUBLE_EQ(calc.CalcSaldoPrestamo(3, importe, pagado), 0);
    // The third loan also returns 0 but leaves importe untouched, so the return value alone does
    // not tell it from a settled loan.
    EXPECT_DOUBLE_EQ(importe, -1);
}

TEST_F(Calculadora, Incapacidades) {
    // Adds up the days of several incapacities that fall inside the period: the one of 20 January
    // gives 3 of these 4.
    EXPECT_EQ(calc.DiasIncapPeriodo(1, F(16, 1, 2024), F(31, 1, 2024)), 4);
    EXPECT_EQ(calc.DiasIncapPeriodo(1, F(1, 1, 2024), F(31, 1, 2024)), 6);  // also the maternity one
    EXPECT_EQ(calc.DiasIncapPeriodo(1, F(1, 2, 2024), F(15, 2, 2024)), 1);
    EXPECT_EQ(calc.DiasIncapPeriodo(1, F(10, 1, 2024), F(15, 1, 2024)), 0);
    // Cuenta hands back the number a query yields, here the id of the row rather than a count.
    int id = Cuenta("SELECT INCAPACIDAD_ID FROM INCAPACIDADES WHERE FECHA = '2024-01-20'");
    EXPECT_EQ(calc.DiasAplicaIncapEnNom(id, F(16, 1, 2024), F(31, 1, 2024)), 3);
    EXPECT_EQ(calc.DiasAplicaIncapEnNom(id, F(23, 1, 2024), F(31, 1, 2024)), 0);  // ended the day before
    EXPECT_EQ(calc.DiasAplicaIncapEnNom(-5, F(1, 1, 2024), F(31, 1, 2024)), 0);
}

TEST_F(Calculadora, RepartoDeUtilidades) {
    EXPECT_DOUBLE_EQ(calc.GetIngresoMaximoBasePtu(F(1, 7, 2024), false), 600);
    // The flag turns the daily salary into a yearly one using the real length of the year, 366
    // days in 2024 and 365 in 2023.
    EXPECT_DOUBLE_EQ(calc.GetIngresoMaximoBasePtu(F(1, 7, 2024), true), 600 * 366.0);
    EXPECT_DOUBLE_EQ(calc.GetIngresoMaximoBasePtu(F(1, 7, 2023), true), 480 * 365.0);
    Ejecuta("UPDATE EMPLEADOS SET ES_SINDICALIZADO = 'N'");  // the permanent employees then
    EXPECT_DOUBLE_EQ(calc.GetIngresoMaximoBasePtu(F(1, 7, 2024), false), 600);
    // With employee 4 as the one union member there is no fallback to the permanent employees, and
    // the result is 0. The updates build on each other, so their order matters.
    Ejecuta("UPDATE EMPLEADOS SET ES_SINDICALIZADO = 'S' WHERE EMPLEADO_ID = 4");
    EXPECT_DOUBLE_EQ(calc.GetIngresoMaximoBasePtu(F(1, 1, 2024), false), 0);  // none has a salary yet

    // 2021 from the initial-balance history, 2022 and 2023 from their runs.
    EXPECT_DOUBLE_EQ(calc.GetPromedioPtu3EjerciciosAnt(F(1, 6, 2024)), 2300.17);
    // The three years move with the date: June 2025 looks at 2022 to 2024 and drops 2021. With
    // nothing to average the result is 0.
    EXPECT_DOUBLE_EQ(calc.GetPromedioPtu3EjerciciosAnt(F(1, 6, 2025)), 1800);
    EXPECT_DOUBLE_EQ(calc.GetPromedioPtu3EjerciciosAnt(F(1, 6, 2030)), 0);

    EXPECT_DOUBLE_EQ(calc.GetSueldoDiarioPromedioUltimosMeses(1, F(31, 1, 2024), 1), 550);
    EXPECT_DOUBLE_EQ(calc.GetSueldoDiarioPromedioUltimosMeses(2, F(31, 1, 2024), 1), 0);
}

TEST_F(Calculadora, ExencionesPorConcepto) {
    Ejecuta("INSERT INTO CONCEPTOS_NO (CONCEPTO_NO_ID, NOMBRE, NATURALEZA, CLAVE, EXENCION_ISR) "
            "VALUES (20, 'Indemnización', 'P', '20', 'I')");
    // The UMA on 1 July 2024 is 108.57: 15 x 108.57 = 1628.55, and 90 x 108.57 x 4 = 39085.2. Half
    // of the 600 of overtime stays under the weekly 542.85.
    struct {
        int concepto;
        double importe, exento, gravable;
    } casos[] = {
        {6, 2000, 1628.55, 371.45},    // 15 UMAs
        {2, 600, 300, 300},            // half the overtime: under 5 UMAs a week
        {1, 1000, 0, 1000},            // never exempt
        {20, 50000, 39085.2, 10914.8}, // 90 UMAs per year of service (4.33 rounded to 4)
    };
    for (const auto& c : casos) {
        TbrlConceptoNo concepto;
        concepto.SetTransaction(&tra);
        concepto.LoadFromId(c.concepto);
        double ex = -1, gr = -1;
        calc.ExenGravPrimaVacSalIni(concepto, c.importe, F(1, 7, 2024), 7, ex, gr);
        EXPECT_NEAR(ex, c.exento, 1e-9) << c.concepto;
        EXPECT_NEAR(gr, c.gravable, 1e-9) << c.concepto;
    }
}

TEST_F(Calculadora, RevisionesDeConceptosYNominas) {
    // The argument is the concept's key, not its id. An unknown key gives false or an empty text
    // instead of an error.
    EXPECT_FALSE(calc.AceptaCuotaCon("7"));  // type X
    EXPECT_TRUE(calc.AceptaCuotaCon("8"));   // formula reading the captured amount
    EXPECT_FALSE(calc.AceptaCuotaCon("9"));  // formula that does not
    EXPECT_TRUE(calc.AceptaCuotaCon("2"));
    EXPECT_FALSE(calc.AceptaCuotaCon("no existe"));
    EXPECT_EQ(calc.SimboloTipoCalcConcep("8"), "%");
    EXPECT_EQ(calc.SimboloTipoCalcConcep("1"), "días");
    EXPECT_EQ(calc.SimboloTipoCalcConcep("no existe"), "");
    EXPECT_DOUBLE_EQ(calc.CuotaMaxConcep("H"), 3000);

    TbrlNomina n;
    n.SetTransaction(&tra);
    // Has to run before SetNominaActual, as it checks the error raised when no payroll is set.
    EXPECT_THROW(calc.ExisteUltNomMesMismaFecha(), std::runtime_error);  // no current payroll
    calc.SetNominaActual(&n);
    n.LoadFromId(202, 0);
    EXPECT_TRUE(calc.ExisteUltNomMesMismaFecha());  // run 203, same date, last of the month
    EXPECT_FALSE(calc.ExistenNominasPosterioresAplicadas());
    // The calculator holds a pointer to n, so loading another run into it is enough to change the
    // current payroll.
    n.LoadFromId(201, 0);
    EXPECT_FALSE(calc.ExisteUltNomMesMismaFecha());
    EXPECT_TRUE(calc.ExistenNominasPosterioresAplicadas());
    EXPECT_TRUE(calc.HayDosMesesPeriodo(F(25, 1, 2024), F(7, 2, 2024)));
    EXPECT_EQ(calc.DescTipoNomina("i"), "Acumulados años anteriores");
    EXPECT_DOUBLE_EQ(calc.TiempoADec("10800", "122", 8), 2);
}

TEST_F(Calculadora, SinTransaccion) {
    TbrlCalcVariosNo sin;
    TDateTime vig;
    const std::string msg = "Error: La transacción no se ha asignado al objeto CalcVarios.";
    // Each of these calls must check for the transaction before anything else and fail with the
    // same message.
    for (auto f : std::vector<std::function<void()>>{
             [&] { sin.GetSalMin("A", F(1, 1, 2024), vig); }, [&] { sin.DiasIncapPeriodo(1, vig, vig); },
             [&] { sin.DiasAplicaIncapEnNom(1, vig, vig); }, [&] { sin.AceptaCuotaCon("1"); }}) {
        try {
            f();
            // Records the failure without leaving the loop, so the remaining calls are still
            // tried.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), msg);
        }
    }
    // The time formats need no database.
    EXPECT_EQ(sin.DecATiempo(1.5, "022", 8), "0130");
}

}  // namespace
