/*
 * Checks shift days, four-digit durations, attendance incidences and the criteria for overtime and
 * late arrivals, on values built in the tests themselves. The plain tests call free functions or
 * fill objects by hand. The Criterios tests start from company preferences that SetUp writes
 * before each one; a test changes some with Pon and then asks a factory for the criterion, so the
 * changes must come first. One test follows ownership through a static counter of live objects.
 */
#include <gtest/gtest.h>

#include "common/PreferEmpresaBrl.h"
#include "payroll/CriterioHorasExtrasBrl.h"
#include "payroll/CriteriosRetardosBrl.h"
#include "payroll/IncidenciasAsistenciaBrl.h"
#include "payroll/TurnoBrl.h"

using namespace brl;

namespace {

TDateTime H(int h, int m) { return TDateTime::FromTime(h, m); }

TEST(Turno, LetrasDeDias) {
    const std::pair<const char*, TDia> casos[] = {
        {"L", TDia::tdLunes},   {"M", TDia::tdMartes},  {"I", TDia::tdMiercoles}, {"J", TDia::tdJueves},
        {"V", TDia::tdViernes}, {"S", TDia::tdSabado},  {"D", TDia::tdDomingo},   {"l", TDia::tdNinguno},
        {"X", TDia::tdNinguno}, {"", TDia::tdNinguno},  {"LU", TDia::tdNinguno},
    };
    for (const auto& [letra, dia] : casos) EXPECT_EQ(DiaDeLetra(letra), dia) << letra;
}

TEST(Turno, DiaDeFechaYPartes) {
    EXPECT_EQ(DiaDeFecha(TDateTime::FromDate(2024, 3, 3)), TDia::tdDomingo);
    // One minute before midnight still belongs to Monday, so the time part must not round the date
    // up.
    EXPECT_EQ(DiaDeFecha(TDateTime::FromDateTime(2024, 3, 4, 23, 59)), TDia::tdLunes);
    EXPECT_EQ(DiaDeFecha(TDateTime::FromDate(2024, 3, 9)), TDia::tdSabado);
    TDateTime t = TDateTime::FromDateTime(2024, 3, 4, 8, 15, 30, 250);
    EXPECT_EQ(FechaSinHora(t), TDateTime::FromDate(2024, 3, 4));
    // Compared in whole milliseconds, because a time held as a fraction of a day can differ in its
    // last bits after the date is taken off.
    EXPECT_EQ(HoraSinFecha(t).TotalMilliseconds(), TDateTime::FromTime(8, 15, 30, 250).TotalMilliseconds());
}

TEST(Turno, TurnoNocturno) {
    TbrlTurnoDet d;
    d.HoraEntrada = H(22, 0);
    d.HoraSalida = H(6, 0);
    EXPECT_TRUE(d.EsTurnoNocturno());
    // Night means leaving at an earlier hour than entering. Equal hours do not count, so an entry
    // and exit both at 8:00 are not a night shift.
    d.HoraEntrada = d.HoraSalida = H(8, 0);
    EXPECT_FALSE(d.EsTurnoNocturno());
    d.HoraSalida = H(17, 0);
    EXPECT_FALSE(d.EsTurnoNocturno());
}

TEST(Turno, DuracionesDeCuatroDigitos) {
    // Minutes become hours and minutes, 90 giving "0130". Four digits are the least width, not the
    // greatest: 6000 minutes are 100 hours and give "10000".
    const std::pair<int, const char*> minutos[] = {{0, "0000"},   {5, "0005"},   {90, "0130"},
                                                   {600, "1000"}, {6000, "10000"}, {59, "0059"}};
    for (const auto& [m, texto] : minutos) EXPECT_EQ(MinutosADuracion(m), texto) << m;
    EXPECT_THROW(MinutosADuracion(-1), std::invalid_argument);

    TDateTime dia = TDateTime::FromDate(2024, 3, 4);
    auto ms = [](TDateTime t) { return t.TotalMilliseconds(); };
    // Serial is the time as a fraction of a day, so adding it with AddDays sets the hour: 8:00
    // plus 1:30 is 9:30.
    EXPECT_EQ(ms(SumaDuracion("0130", dia.AddDays(H(8, 0).Serial()))), ms(dia.AddDays(H(9, 30).Serial())));
    EXPECT_EQ(ms(RestaDuracion("0015", dia.AddDays(H(8, 0).Serial()))), ms(dia.AddDays(H(7, 45).Serial())));
    EXPECT_EQ(ms(SumaDuracion("0020", dia.AddDays(H(23, 50).Serial()))),
              ms(dia.AddDays(1 + H(0, 10).Serial())));  // across midnight
    EXPECT_EQ(ms(RestaDuracion("0020", dia.AddDays(H(0, 10).Serial()))), ms(dia.AddDays(-1 + H(23, 50).Serial())));
    EXPECT_EQ(ms(SumaDuracion("0000", dia)), ms(dia));
    // Texts that are too short, or have a letter or a blank in either half, are refused instead of
    // being read as far as possible.
    for (const char* malo : {"", "0", "ab10", "10xx", "1 30"})
        EXPECT_THROW(SumaDuracion(malo, dia), std::invalid_argument) << malo;
}

TEST(Incidencias, ConstruccionYFaltaParcial) {
    TbrlIncidenciaAsistencia vacia;
    EXPECT_EQ(vacia.Id(), -1);
    EXPECT_EQ(vacia.EmpleadoId(), -1);
    EXPECT_EQ(vacia.HorasExtras(), "0000");
    EXPECT_EQ(vacia.EstatusHorasExtras(), "P");
    EXPECT_EQ(vacia.HorasFaltas(), "");
    EXPECT_FALSE(vacia.EsCapturaManual());
    EXPECT_EQ(vacia.Fecha(), TDateTime());

    TDateTime f = TDateTime::FromDate(2024, 5, 2);
    TbrlIncidenciaAsistencia completa(7, "F", f, "", "0000", "0000");
    // Missing hours of "0000" are stored as an empty text, which makes this a full absence, while
    // "0230" below makes a partial one.
    EXPECT_EQ(completa.HorasFaltas(), "");
    EXPECT_FALSE(completa.EsFaltaParcial());
    TbrlIncidenciaAsistencia parcial(7, "F", f, "", "0000", "0230");
    EXPECT_TRUE(parcial.EsFaltaParcial());
    EXPECT_EQ(parcial.Id(), -1);
    EXPECT_EQ(parcial.EstatusHorasExtras(), "P");
    TbrlIncidenciaAsistencia retardo(7, "R", f, "", "0000", "0230");
    EXPECT_FALSE(retardo.EsFaltaParcial());  // only absences are partial
    EXPECT_EQ(LetraTipoIncidAsistencia(TTipoIncidAsistencia::taFalta), "F");
    EXPECT_EQ(LetraTipoIncidAsistencia(TTipoIncidAsistencia::taHorasExtras), "H");
    EXPECT_EQ(LetraTipoIncidAsistencia(TTipoIncidAsistencia::taPermiso), "P");
    EXPECT_EQ(LetraTipoIncidAsistencia(TTipoIncidAsistencia::taRetardo), "R");
}

// Counts the incidences alive, to see that a list frees what it owns.
struct Contada : TbrlIncidenciaAsistencia {
    // Shared by all instances, so each block has to bring it back to 0 for the next count to be
    // right.
    static inline int vivas = 0;
    Contada() { ++vivas; }
    ~Contada() { --vivas; }
};

TEST(Incidencias, ListaPoseeSusIncidencias) {
    {
        // The inner block ends the list's life before the last check, which counts what its
        // destructor freed.
        TbrlIncidenciasAsistencia lista;
        for (int i = 0; i < 3; ++i) {
            auto inc = std::make_unique<Contada>();
            inc->SetEmpleadoId(i);
            lista.AgregaIncidencia(std::move(inc));
        }
        EXPECT_EQ(Contada::vivas, 3);
        EXPECT_EQ(lista.NumIncidencias(), 3);
        EXPECT_EQ(lista.GetIncidenciaPorIndex(2).EmpleadoId(), 2);
        // The nearest indexes outside the valid range 0 to 2, one on each side.
        for (int malo : {-1, 3}) {
            try {
                lista.GetIncidenciaPorIndex(malo);
                FAIL();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Index no válido.");
            }
            EXPECT_THROW(lista.EliminaIncidenciaPorIndex(malo), std::runtime_error);
        }
        lista.EliminaIncidenciaPorIndex(0);
        EXPECT_EQ(Contada::vivas, 2);
        // Removing the first element moves the others down, so employee 1 is now at index 0.
        EXPECT_EQ(lista.GetIncidenciaPorIndex(0).EmpleadoId(), 1);
        lista.LiberarIncidenciaAsistencia();
        EXPECT_EQ(Contada::vivas, 0);
        EXPECT_EQ(lista.NumIncidencias(), 0);
        // Leaves one incidence in the list on purpose, so that its destructor has something to
        // free.
        lista.AgregaIncidencia(std::make_unique<Contada>());
    }
    EXPECT_EQ(Contada::vivas, 0);  // destroying the list frees the rest
}

struct Criterios : ::testing::Test {
    TbrlPreferEmpresaNO prefer{TDateTime::FromDate(2024, 6, 1)};
    void Pon(const char* nombre, const char* valor) { prefer.FieldByName(nombre)->SetAsString(valor); }
    void SetUp() override {
        // Both overtime preferences start at "N", so each test turns on just the ones it is about.
        Pon("CRITERIOS_HORAS_EXTRA_LFT", "N");
        Pon("APLICAR_PROPIOS_CRITERIOS_HORAS_EXTRA", "N");
        Pon("HORAS_EXTRAS_SEMANA", "7");
        Pon("ES_MAX_HORAS_EXTRAS_SEMANA", "S");
        Pon("MAX_HORAS_EXTRAS_SEMANA", "12");
        Pon("FACTOR_HORAS_EXTRA", "2.5");
        Pon("FACTOR_HORAS_ESPECIALES", "3.5");
        Pon("ES_CRITERIOS_RETARDOS", "S");
        Pon("NUM_RETARDOS_FALTA", "3");
    }
};

TEST_F(Criterios, LegalesCuandoLaPreferenciaLoPide) {
    Pon("CRITERIOS_HORAS_EXTRA_LFT", "S");
    // Both preferences are on, and the legal criterion wins. Its limits fit together: 3 hours a
    // day on 3 days make the 9 of the week.
    Pon("APLICAR_PROPIOS_CRITERIOS_HORAS_EXTRA", "S");
    auto c = CreaCriterioHorasExtras(prefer);
    ASSERT_NE(dynamic_cast<TbrlCriteriosHorasExtrasLFT*>(c.get()), nullptr);
    EXPECT_EQ(c->GetHorasExtDiarias(), 3);
    EXPECT_EQ(c->GetHorasExtSemana(), 9);
    EXPECT_EQ(c->GetDiasTrabajadosHorasExt(), 3);
    EXPECT_EQ(c->GetFactorHorasExtras(), 2);
    EXPECT_EQ(c->GetFactorHorasExtrasEspeciales(), 3);
    EXPECT_FALSE(c->EsCriterioSemanal());
    EXPECT_TRUE(c->GetMaximoHorasExtrasSemana());  // the weekly maximum always comes from the preferences
    EXPECT_EQ(c->GetNumMaximoHorasExtrasSemana(), 12);
}

TEST_F(Criterios, PropiosDeLaEmpresa) {
    Pon("APLICAR_PROPIOS_CRITERIOS_HORAS_EXTRA", "S");
    auto c = CreaCriterioHorasExtras(prefer);
    ASSERT_NE(dynamic_cast<TbrlCriterioHorasExtrasPreferencias*>(c.get()), nullptr);
    // The company's own criterion has a weekly limit and no daily one, so the daily values are 0
    // and callers look at EsCriterioSemanal first.
    EXPECT_EQ(c->GetHorasExtDiarias(), 0);
    EXPECT_EQ(c->GetHorasExtSemana(), 7);
    EXPECT_EQ(c->GetDiasTrabajadosHorasExt(), 0);
    EXPECT_EQ(c->GetFactorHorasExtras(), 2.5);
    EXPECT_EQ(c->GetFactorHorasExtrasEspeciales(), 3.5);
    EXPECT_TRUE(c->EsCriterioSemanal());
}

TEST_F(Criterios, SinPreferenciaNingunaHoraDoble) {
    Pon("CRITERIOS_HORAS_EXTRA_LFT", "s");  // lower case counts as not set
    Pon("APLICAR_PROPIOS_CRITERIOS_HORAS_EXTRA", "s");
    auto c = CreaCriterioHorasExtras(prefer);
    // typeid demands the base class itself; a dynamic_cast would also accept the derived criteria.
    EXPECT_EQ(typeid(*c), typeid(TBrlCriteriosHorasExtras));
    EXPECT_EQ(c->GetHorasExtSemana(), 0);
    EXPECT_EQ(c->GetFactorHorasExtras(), 0);
    EXPECT_EQ(c->GetFactorHorasExtrasEspeciales(), 0);
    EXPECT_TRUE(c->EsCriterioSemanal());
    TbrlReglaHorasExtras r = ReglaDeCriterio(*c);
    double dobles, especiales;
    // Both results are written through the last two arguments, which start without a value. With a
    // weekly limit of 0, no hour is double and the 2 hours go entirely to especiales.
    RepartoHorasExtras(r, 0, 1, 2, dobles, especiales);
    EXPECT_EQ(dobles, 0);
    EXPECT_EQ(especiales, 2);
}

TEST_F(Criterios, Retardos) {
    auto r = CreaCriterioRetardos(prefer);
    EXPECT_TRUE(r->GetEsCriterioRetardos());
    EXPECT_EQ(r->GetNumeroRetardosFalta(), 3);
    Pon("ES_CRITERIOS_RETARDOS", "s");
    Pon("NUM_RETARDOS_FALTA", "0");
    // Made again after the preferences change, so the test does not depend on the earlier object
    // following them. As with overtime, a lower-case "s" counts as off.
    r = CreaCriterioRetardos(prefer);
    EXPECT_FALSE(r->GetEsCriterioRetardos());
    EXPECT_EQ(r->GetNumeroRetardosFalta(), 0);
}

}  // namespace
