// Vacation balances by seniority and by vacation periods, on the fixture company.
#include <gtest/gtest.h>

#include <stdexcept>

#include "VacacionesDbSupport.h"
#include "appsserver/vacaciones/InfoVacacionesEmpleadoBrl.h"

using namespace brl;
using brl::test::F;

namespace {

// Checks the days an employee is due, has used and has left, under the seniority rule and under
// the period rule, against rows of the fixture company. Lector asks the factory for the reader of
// a rule word and ties it to an employee and to the fixture's transaction; the tests then question
// it by date. A reader can hold on to what it found first, so tests that compare dates take a new
// one for each. The factory and the count of years are tested without a database.
class Saldos : public test::VacacionesDb {
protected:
    // The reader works on the fixture's own tra, which is not started here or in SetUp; TearDown
    // rolls it back if a test leaves it active.
    std::shared_ptr<IbrlInfoVacacionesEmpleado> Lector(const std::string& regla, int empleado) {
        auto info = TbrlFactoryInfoDiasVacaciones().GetInfoDiasVacaciones(regla);
        info->SetEmpleadoID(empleado);
        info->SetTransaction(&tra);
        return info;
    }
};

}  // namespace

TEST(FactoryInfoDiasVacaciones, OnlyExactlyNChoosesTheSeniorityRule) {
    TbrlFactoryInfoDiasVacaciones f;
    EXPECT_NE(dynamic_cast<TbrlInfoVacacionesSinPeriodo*>(f.GetInfoDiasVacaciones("N").get()), nullptr);
    // A lower case n or a trailing space is enough to miss the seniority rule: the word is neither
    // folded nor trimmed before it is compared.
    for (const char* v : {"S", "", "n", "N ", "X"})
        EXPECT_NE(dynamic_cast<TbrlInfoVacacionesManejaPeriodos*>(f.GetInfoDiasVacaciones(v).get()), nullptr) << v;
}

TEST(InfoVacacionesSinPeriodo, YearsOfServiceCountInYearsOf36525Days) {
    // 365 days / 365.25 = 0.999, so the anniversary itself still gives 0; the next day, 366 /
    // 365.25 = 1.002, gives 1. The leap year 2020 has 366 days and reaches 1 on its anniversary.
    // With the dates swapped the distance counts without its sign.
    EXPECT_EQ(TbrlInfoVacacionesSinPeriodo::AnosServicio(F(1, 3, 2021), F(1, 3, 2022)), 0);
    EXPECT_EQ(TbrlInfoVacacionesSinPeriodo::AnosServicio(F(1, 3, 2021), F(2, 3, 2022)), 1);
    EXPECT_EQ(TbrlInfoVacacionesSinPeriodo::AnosServicio(F(1, 1, 2020), F(1, 1, 2021)), 1);
    EXPECT_EQ(TbrlInfoVacacionesSinPeriodo::AnosServicio(F(2, 3, 2022), F(1, 3, 2021)), 1);
}

TEST_F(Saldos, DaysThatCorrespondComeFromTheSeniorityTable) {
    struct Caso {
        int empleado;
        TDateTime fecha;
        double dias;
    } casos[] = {
        {2001, F(1, 3, 2022), 6},                               // less than 365.25 days: the row of 0 years
        {2001, F(2, 3, 2022), 12},                              // one year
        {2009, F(1, 1, 2021), 12},                              // 366 days
        {2010, F(1, 3, 2026), 22.5},                            // beyond every limit: the greatest
        {2001, F(2, 3, 2026), 20},   {2011, F(1, 3, 2026), 0},  // the table has no row for less than a year
        {9999, F(1, 3, 2026), 0},                               // no employee row
    };
    // Employee 2001 appears three times with different dates, which works only because each case
    // gets a new reader.
    for (const auto& c : casos)
        EXPECT_EQ(Lector("N", c.empleado)->GetDiasVacacionesCorrespondientes(c.fecha), c.dias)
            << c.empleado << " " << c.fecha.DateText();
}

TEST_F(Saldos, UsedDaysCountThePaymentsOfTheDatesYearOnly) {
    EXPECT_EQ(Lector("N", 2001)->GetDiasVacacionesYaUsados(F(31, 12, 2021)), 3);
    EXPECT_EQ(Lector("N", 2001)->GetDiasVacacionesYaUsados(F(1, 3, 2022)), 2);
    // Payments later than the date are left out too: 2022 has 2 days by 1 March but none by 31
    // January.
    EXPECT_EQ(Lector("N", 2001)->GetDiasVacacionesYaUsados(F(31, 1, 2022)), 0);
    // 12 days for one year less the 2 used in 2022.
    EXPECT_EQ(Lector("N", 2001)->GetDiasVacacionesDisponibles(F(2, 3, 2022)), 10);
    // No days are due and 4 are used: the balance goes below zero instead of stopping there.
    EXPECT_EQ(Lector("N", 2011)->GetDiasVacacionesDisponibles(F(1, 3, 2026)), -4);
}

TEST_F(Saldos, TheFirstFoundDaysStayWhileAMissingRowIsLookedUpAgain) {
    auto info = Lector("N", 2001);
    EXPECT_EQ(info->GetDiasVacacionesCorrespondientes(F(1, 3, 2022)), 6);
    // A new reader would answer 12 for this date; this one repeats the 6 it found for the day
    // before.
    EXPECT_EQ(info->GetDiasVacacionesCorrespondientes(F(2, 3, 2022)), 6);
    auto sinFila = Lector("N", 2011);
    EXPECT_EQ(sinFila->GetDiasVacacionesCorrespondientes(F(1, 3, 2026)), 0);
    EXPECT_EQ(sinFila->GetDiasVacacionesCorrespondientes(F(2, 9, 2026)), 12);
}

TEST_F(Saldos, AssimilatedEmployeesAreRefused) {
    auto info = Lector("N", 2007);
    // The second pass asks the same reader for the balance, so the refusal must also hold after an
    // earlier one.
    for (int i = 0; i < 2; ++i) {
        try {
            i == 0 ? info->GetDiasVacacionesCorrespondientes(F(1, 3, 2026))
                   : info->GetDiasVacacionesDisponibles(F(1, 3, 2026));
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Un empleado de tipo \"Asimilados a salarios\" no pude solicitar vacaciones.");
        }
    }
}

TEST_F(Saldos, PeriodBalancesAreTheSumsOfThePeriodsBegunByTheFirstDate) {
    auto info = Lector("S", 2012);
    EXPECT_EQ(info->GetDiasVacacionesCorrespondientes(F(1, 3, 2026)), 26);
    EXPECT_EQ(info->GetDiasVacacionesYaUsados(F(1, 3, 2026)), 8.5);
    EXPECT_EQ(info->GetDiasVacacionesDisponibles(F(1, 3, 2026)), 17.5);
    // The same reader keeps the rows of its first date.
    EXPECT_EQ(info->GetDiasVacacionesCorrespondientes(F(1, 6, 2026)), 26);
    auto otro = Lector("", 2012);
    // The later date adds 42 - 26 = 16 days of periods begun after 1 March; the used days stay at
    // 8.5, which leaves 33.5.
    EXPECT_EQ(otro->GetDiasVacacionesCorrespondientes(F(1, 6, 2026)), 42);
    EXPECT_EQ(otro->GetDiasVacacionesDisponibles(F(1, 6, 2026)), 33.5);
    EXPECT_EQ(Lector("S", 2001)->GetDiasVacacionesDisponibles(F(1, 6, 2026)), 0);
}

TEST_F(Saldos, ATransactionWithoutDatabaseIsRefused) {
    TbrlDATransaction sinBD;
    for (const char* regla : {"N", "S"}) {
        auto info = TbrlFactoryInfoDiasVacaciones().GetInfoDiasVacaciones(regla);
        EXPECT_THROW(info->SetTransaction(&sinBD), std::runtime_error);
        // The failed SetTransaction leaves the reader without a usable transaction, so asking it
        // for days must raise as well.
        EXPECT_THROW(info->GetDiasVacacionesDisponibles(F(1, 3, 2026)), std::runtime_error);
    }
}
