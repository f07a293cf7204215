// Attendance incidences, the incidence administrator and the attendance date window
// against the fixture company.
#include <gtest/gtest.h>

#include "NominaDbSupport.h"
#include "payroll/AdministradorIncidenciasAsistenciaBrl.h"
#include "payroll/CalcVariosNoBrl.h"
#include "payroll/CalculadorFechaIncidenciasAsistenciaBrl.h"
#include "payroll/NominaBrl.h"

using namespace brl;
using brl::test::F;

namespace {

class Asistencia : public test::NominaDb {
protected:
    void SetUp() override {
        NominaDb::SetUp();
        calc.SetTransaction(&tra);
        calc.SetPrefer(&prefer);
        Pon("ES_CRITERIOS_RETARDOS", "S");
    }
    std::unique_ptr<TbrlAdministradorIncidenciasAsistencia> Admin(bool septimo = false, double factor = 0) {
        return CreaAdministradorIncidencias(&tra, &calc, septimo, factor, 0.01);
    }
    TbrlCalcVariosNo calc;
};

TEST_F(Asistencia, LectorDeIncidencias) {
    TbrlPersistorIncidenciasAsistencia p;
    p.SetTransaction(&tra);
    auto todas = p.ConsultaIncidencias(1, F(1, 7, 2024), F(14, 7, 2024));
    ASSERT_EQ(todas->NumIncidencias(), 22);
    for (int i = 1; i < todas->NumIncidencias(); ++i)
        EXPECT_LE(todas->GetIncidenciaPorIndex(i - 1).Fecha(), todas->GetIncidenciaPorIndex(i).Fecha());
    EXPECT_EQ(todas->GetIncidenciaPorIndex(0).Id(), -1);

    auto faltas = p.ConsultaIncidenciasTipo(1, F(1, 7, 2024), F(14, 7, 2024), TTipoIncidAsistencia::taFalta);
    ASSERT_EQ(faltas->NumIncidencias(), 4);
    EXPECT_EQ(faltas->GetIncidenciaPorIndex(0).Tipo(), "F");
    EXPECT_FALSE(faltas->GetIncidenciaPorIndex(0).EsFaltaParcial());  // "0000": the whole day
    EXPECT_EQ(faltas->GetIncidenciaPorIndex(0).HorasFaltas(), "");
    EXPECT_TRUE(faltas->GetIncidenciaPorIndex(1).EsFaltaParcial());
    EXPECT_EQ(faltas->GetIncidenciaPorIndex(1).HorasFaltas(), "0400");
    EXPECT_FALSE(faltas->GetIncidenciaPorIndex(1).EsCapturaManual());
    EXPECT_TRUE(faltas->GetIncidenciaPorIndex(2).EsCapturaManual());

    auto horas = p.ConsultaIncidenciasTipo(1, F(1, 7, 2024), F(1, 7, 2024), TTipoIncidAsistencia::taHorasExtras);
    ASSERT_EQ(horas->NumIncidencias(), 1);
    EXPECT_EQ(horas->GetIncidenciaPorIndex(0).HorasExtras(), "0400");
    EXPECT_EQ(horas->GetIncidenciaPorIndex(0).EstatusHorasExtras(), "A");
    EXPECT_EQ(horas->GetIncidenciaPorIndex(0).EmpleadoId(), 1);

    auto nada = p.ConsultaIncidencias(1, F(1, 1, 2030), F(31, 1, 2030));
    ASSERT_NE(nada, nullptr);
    EXPECT_EQ(nada->NumIncidencias(), 0);

    TbrlPersistorIncidenciasAsistencia sinBase;
    sinBase.SetTransaction(&sinBD);
    try {
        sinBase.ConsultaIncidencias(1, F(1, 7, 2024), F(14, 7, 2024));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Base de datos no asignada en TbrlPersistorIncidenciasAsistencia.");
    }
}

TEST_F(Asistencia, CriterioLegalFaltasHorasYRetardos) {
    auto a = Admin();
    EXPECT_TRUE(a->CalculaEmpleado(1, F(1, 7, 2024), F(14, 7, 2024)));
    EXPECT_EQ(a->NumPermisos(), 4);
    // Absences: a whole day, half a day (4 of 8 hours), one excused with pay (ignored)
    // and one excused without pay (counted, but not for social security).
    // Late arrivals: 8, one excused, so 7 counted: 2 absences.
    EXPECT_EQ(a->NumRetardos(), 8);
    EXPECT_EQ(a->FaltasRetardos(), 2);
    EXPECT_DOUBLE_EQ(a->DiasFaltas(), 4.5);
    EXPECT_EQ(a->DiasFaltasSeguro(), 1);
    EXPECT_DOUBLE_EQ(a->ImporteFaltas(), 2250);
    // Overtime: 4 + 4 + 4 + 4 in the first week (3 double-paid on each of the first three
    // days), a pending automatic one ignored, 1.5 in the second week.
    EXPECT_DOUBLE_EQ(a->HorasExtras(), 10.5);
    EXPECT_DOUBLE_EQ(a->HorasExtrasEspeciales(), 7);
    EXPECT_EQ(a->DiasHorasExtras(), 4);
    EXPECT_EQ(a->DiasHorasExtrasEspeciales(), 4);
    EXPECT_DOUBLE_EQ(a->ImporteHorasExtras(), 10.5 * 2 * 62.5);
    EXPECT_DOUBLE_EQ(a->ImporteHorasExtrasEspeciales(), 7 * 3 * 62.5);
    EXPECT_DOUBLE_EQ(a->FaltasRetardosA7(), 0);
    EXPECT_TRUE(a->HayIncidenciasAsistencia());

    // The same figures again: every result starts over.
    a->CalculaEmpleado(1, F(1, 7, 2024), F(14, 7, 2024));
    EXPECT_DOUBLE_EQ(a->DiasFaltas(), 4.5);
    EXPECT_EQ(a->NumPermisos(), 4);

    a->CalculaEmpleado(1, F(1, 1, 2030), F(31, 1, 2030));
    EXPECT_FALSE(a->HayIncidenciasAsistencia());
    EXPECT_DOUBLE_EQ(a->DiasFaltas(), 0);
}

TEST_F(Asistencia, SeptimoDia) {
    auto a = Admin(true, 7.0 / 6.0);
    a->CalculaEmpleado(1, F(1, 7, 2024), F(14, 7, 2024));
    EXPECT_EQ(a->DiasFaltasSeguro(), 1);  // 1 x 7/6 = 1.17
    EXPECT_DOUBLE_EQ(a->ImporteFaltas(), 2625);  // 500 x 4.5 x 7/6
    Pon("ES_CRITERIOS_RETARDOS", "N");
    a = Admin(true, 7.0 / 6.0);
    a->CalculaEmpleado(1, F(1, 7, 2024), F(14, 7, 2024));
    EXPECT_DOUBLE_EQ(a->ImporteFaltas(), 1458.33);  // 500 x 2.5 x 7/6
    EXPECT_EQ(a->FaltasRetardos(), 0);
}

TEST_F(Asistencia, CeroRetardosPorFaltaNoHaceFaltas) {
    Pon("NUM_RETARDOS_FALTA", "0");
    auto a = Admin();
    a->CalculaEmpleado(1, F(1, 7, 2024), F(14, 7, 2024));
    EXPECT_EQ(a->NumRetardos(), 8);
    EXPECT_EQ(a->FaltasRetardos(), 0);
    EXPECT_DOUBLE_EQ(a->DiasFaltas(), 2.5);
    EXPECT_DOUBLE_EQ(a->ImporteFaltas(), 1250);
}

TEST_F(Asistencia, CambioDeSalarioEnElPeriodo) {
    auto a = Admin();
    a->CalculaEmpleado(4, F(1, 7, 2024), F(14, 7, 2024));
    // Each absence at the salary of its day (200, then 300 from 5 July); the third late
    // arrival adds the salary of its day.
    EXPECT_DOUBLE_EQ(a->DiasFaltas(), 3);
    EXPECT_EQ(a->DiasFaltasSeguro(), 2);
    EXPECT_EQ(a->FaltasRetardos(), 1);
    EXPECT_DOUBLE_EQ(a->ImporteFaltas(), 200 + 300 + 300);
    EXPECT_EQ(a->NumPermisos(), 0);
}

TEST_F(Asistencia, CriterioSemanalYMaximoSemanal) {
    Pon("CRITERIOS_HORAS_EXTRA_LFT", "N");
    Pon("APLICAR_PROPIOS_CRITERIOS_HORAS_EXTRA", "S");
    auto a = Admin();
    a->CalculaEmpleado(1, F(1, 7, 2024), F(14, 7, 2024));
    // 9 hours a week double-paid: 4, 4, 1 (+3 special), 0 (+4 special), then 1.5.
    EXPECT_DOUBLE_EQ(a->HorasExtras(), 10.5);
    EXPECT_DOUBLE_EQ(a->HorasExtrasEspeciales(), 7);
    EXPECT_EQ(a->DiasHorasExtras(), 4);
    EXPECT_EQ(a->DiasHorasExtrasEspeciales(), 2);

    Pon("ES_MAX_HORAS_EXTRAS_SEMANA", "S");
    Pon("MAX_HORAS_EXTRAS_SEMANA", "6");
    a = Admin();
    a->CalculaEmpleado(1, F(1, 7, 2024), F(14, 7, 2024));
    // Once 6 hours are counted in a week its later incidences add nothing.
    EXPECT_DOUBLE_EQ(a->HorasExtras(), 7.5);
    EXPECT_DOUBLE_EQ(a->HorasExtrasEspeciales(), 0);
    EXPECT_DOUBLE_EQ(a->ImporteHorasExtras(), 7.5 * 2 * 62.5);
}

TEST_F(Asistencia, SinCriteriosNingunaHoraDoble) {
    Pon("CRITERIOS_HORAS_EXTRA_LFT", "N");
    auto a = Admin();
    a->CalculaEmpleado(1, F(1, 7, 2024), F(7, 7, 2024));
    EXPECT_DOUBLE_EQ(a->HorasExtras(), 0);
    EXPECT_DOUBLE_EQ(a->HorasExtrasEspeciales(), 16);
    EXPECT_DOUBLE_EQ(a->ImporteHorasExtrasEspeciales(), 0);  // factor 0
}

TEST_F(Asistencia, EmpleadoInexistenteYColaboradores) {
    auto a = Admin();
    EXPECT_TRUE(a->CalculaEmpleado(999, F(1, 7, 2024), F(14, 7, 2024)));
    EXPECT_DOUBLE_EQ(a->DiasFaltas(), 0);
    EXPECT_EQ(a->NumRetardos(), 0);
    EXPECT_FALSE(a->HayIncidenciasAsistencia());

    TbrlAdministradorIncidenciasAsistencia vacio(0.01);
    auto espera = [&](const char* msg) {
        try {
            vacio.CalculaEmpleado(1, F(1, 7, 2024), F(14, 7, 2024));
            ADD_FAILURE() << msg;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), msg);
        }
    };
    espera("CalVarios no asignado en TbrlAdministradorIncidenciasAsistencia");
    vacio.SetCalcVarios(&calc);
    espera("CriterioHorasExtras no asignado en TbrlAdministradorIncidenciasAsistencia");
    vacio.SetCriterioHorasExtras(CreaCriterioHorasExtras(prefer));
    espera("CriterioRetardos no asignado en TbrlAdministradorIncidenciasAsistencia");
    vacio.SetCriterioRetardos(CreaCriterioRetardos(prefer));
    espera("PersistorIncidenciasAsistencia no asignado en TbrlAdministradorIncidenciasAsistencia");
}

TEST_F(Asistencia, VentanaDeFechasPorTipoDeNomina) {
    TbrlCalculadorFechaIncidAsistencia c;
    c.SetTransaction(&tra);
    TbrlNomina n;
    n.SetTransaction(&tra);
    struct {
        int nomina, empleado;
        TDateTime inicio;
    } casos[] = {
        {108, 3, F(11, 1, 2024)},   // settlement inside an applied ordinary run: the day after its own date
        {115, 3, F(13, 1, 2024)},   // inside an ordinary run not applied: that run's start
        {116, 3, F(27, 1, 2024)},   // no ordinary run covers it: the day after the previous run
        {102, 3, F(11, 1, 2024)},   // ordinary run with a settlement of this employee inside
        {102, 1, F(6, 1, 2024)},    // the same run, an employee not settled
        {101, 1, F(30, 12, 2023)},  // no settlement inside
        {105, 1, F(20, 1, 2024)},   // any other type: the run's start
    };
    for (const auto& k : casos) {
        n.LoadFromId(k.nomina, 0);
        EXPECT_EQ(c.GetFechaInicio(n, k.empleado), k.inicio) << k.nomina << "/" << k.empleado;
    }
}

}  // namespace
