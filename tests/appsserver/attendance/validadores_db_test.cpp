// The record validators against the fixture shifts, with the registrations of the
// day and the previous day in the company database: tolerance limits, night shifts,
// open schedules, meals, days off and shifts without a row for the weekday.
#include <optional>

#include "AsistenciaDb.h"
#include "appsserver/attendance/ValidadoresRegistroAsistenciaBrl.h"

using namespace brl;
using namespace brl::test;

namespace {

// What a validation gave: refused with a message, or accepted with or without an
// incidence ("" none) and its overtime.
struct Resultado {
    std::string Rechazo;
    std::string Tipo;
    std::string HorasExtras;
    // Not owned: it comes from the record that the fixture keeps in registro_, so it is good only
    // until the next call to Valida.
    TbrlTurnoDet* Dia = nullptr;
    std::unique_ptr<TbrlIncidenciaAsistencia> Incidencia;
};

// Runs one validation at a time against whatever the test has stored with Registro and DiaInhabil.
// Valida builds the record, asks the factory for the validator of its kind and turns the outcome
// into a Resultado, which Revisa compares with a Caso.
class Validadores : public AsistenciaDb {
protected:
    // Validates without storing the registration, so a test can try many times of day against the
    // same stored data. A registration that must count for later calls has to be added with
    // Registro.
    Resultado Valida(int empleado, TTipoRegistro tipo, TDateTime t) {
        auto registro = Nuevo(empleado, tipo, t);
        auto validador = TbrlFactoryValidadorRegistrosAsistencia::CrearValidadorRegistroAsistencia(
            tipo, Unido<TbrlLectorDiasInhabiles>());
        // The factory only receives the reader of non-working days; the reader of registrations is
        // set here, before validating.
        validador->SetLectorRegistrosAsistencia(Unido<TbrlLectorRegistrosAsistencia>());
        Resultado r;
        try {
            bool sin = validador->ValidaRegistroAsistencia(*registro, r.Incidencia);
            // The returned flag and the output pointer must agree: true means that there is no
            // incidence.
            EXPECT_EQ(sin, r.Incidencia == nullptr);
            if (r.Incidencia) {
                r.Tipo = r.Incidencia->Tipo();
                r.HorasExtras = r.Incidencia->HorasExtras();
                EXPECT_EQ(r.Incidencia->EmpleadoId(), empleado);
                EXPECT_EQ(r.Incidencia->Fecha(), t);  // the registration's moment
                EXPECT_EQ(r.Incidencia->Id(), -1);
                EXPECT_EQ(r.Incidencia->HorasFaltas(), "");
            }
        } catch (const std::exception& e) {
            // Whatever standard exception is thrown ends up here, so a case that expects no
            // refusal also fails on a database error and shows its text.
            r.Rechazo = e.what();
        }
        // Read outside the try, so that the day is reported for a refused registration too.
        r.Dia = registro->ConfigTurnoDia();
        // Keeps the record alive after the return, because r.Dia was obtained from it.
        registro_ = std::move(registro);
        return r;
    }
    std::unique_ptr<TbrlRegistroAsistencia> registro_;
};

struct Caso {
    // Revisa does not read it, so cases that pass the time straight to Valida leave it as {}.
    TDateTime Hora;
    std::string Rechazo;  // expected refusal ("" none)
    std::string Tipo;     // expected incidence ("" none)
    // The default suits late arrivals and absences, which carry no overtime; H cases give hours
    // and minutes, as 0040 for forty minutes.
    std::string HorasExtras = "0000";
};

void Revisa(const Resultado& r, const Caso& c, const std::string& donde) {
    EXPECT_EQ(r.Rechazo, c.Rechazo) << donde;
    EXPECT_EQ(r.Tipo, c.Tipo) << donde;
    // Without an incidence Valida leaves HorasExtras empty, which would not match the default
    // 0000, so it is compared only when one is expected.
    if (!c.Tipo.empty()) {
        EXPECT_EQ(r.HorasExtras, c.HorasExtras) << donde;
    }
}

}  // namespace

// The limits themselves belong to the milder side: 07:30:00 is accepted, 08:10:00 is on time and
// 08:30:00 is still R. One second past them the outcome changes, to R at 08:10:01 and to F at
// 08:30:01.
TEST_F(Validadores, EntradaEnLosLimitesDeTolerancia) {
    // 08:00, entry margin 0030, tolerance 0010, late arrival up to 0030.
    const Caso casos[] = {
        {M(3, 7, 29, 59), "La hora de registro de entrada empieza a las 07:30", ""},
        {M(3, 7, 30, 0), "", ""},
        {M(3, 8, 10, 0), "", ""},
        {M(3, 8, 10, 1), "", "R"},
        {M(3, 8, 30, 0), "", "R"},
        {M(3, 8, 30, 1), "", "F"},
    };
    for (const Caso& c : casos) {
        Resultado r = Valida(kFijo, TTipoRegistro::trEntrada, c.Hora);
        Revisa(r, c, c.Hora.TimeText());
        if (c.Rechazo.empty()) {
            ASSERT_NE(r.Dia, nullptr);
            // 3 March 2025 is a Monday, so the row of the shift must be Monday's.
            EXPECT_EQ(r.Dia->Dia, TDia::tdLunes);
        }
    }
}

TEST_F(Validadores, SegundaEntradaDelDiaYHorarioAbierto) {
    Registro(kFijo, "E", M(3, 7, 55));
    EXPECT_EQ(Valida(kFijo, TTipoRegistro::trEntrada, M(3, 16, 0)).Rechazo, "El empleado Ana Uno ya registró su entrada.");
    // The day before does not count.
    EXPECT_EQ(Valida(kFijo, TTipoRegistro::trEntrada, M(4, 8, 0)).Rechazo, "");
    // An open schedule has no entry margin and no late arrival: half past midnight and 23:59 are
    // accepted alike.
    for (TDateTime t : {M(3, 0, 30), M(3, 13, 0), M(3, 23, 59)}) {
        Resultado r = Valida(kAbierto, TTipoRegistro::trEntrada, t);
        EXPECT_EQ(r.Rechazo, "");
        EXPECT_EQ(r.Tipo, "");
    }
}

TEST_F(Validadores, EntradaConTurnoNocturnoSinCerrar) {
    Registro(kNocturno, "E", M(2, 22, 0));  // Sunday night
    // A night shift left open blocks the next entry; once the 06:00 exit is stored, the same entry
    // at 21:55 is accepted.
    EXPECT_EQ(Valida(kNocturno, TTipoRegistro::trEntrada, M(3, 21, 55)).Rechazo,
              "El empleado Carla Tres no ha registrado su salida.");
    Registro(kNocturno, "S", M(3, 6, 0));
    Resultado r = Valida(kNocturno, TTipoRegistro::trEntrada, M(3, 21, 55));
    EXPECT_EQ(r.Rechazo, "");
    EXPECT_EQ(r.Tipo, "");
    // A day shift does not look at yesterday's exit.
    Registro(kFijo, "E", M(2, 8, 0));
    // Yesterday's entry has no exit here either, but that blocks only the night shift.
    EXPECT_EQ(Valida(kFijo, TTipoRegistro::trEntrada, M(3, 8, 0)).Rechazo, "");
}

TEST_F(Validadores, SalidaCerradaSinComida) {
    Registro(kFijo, "E", M(3, 8, 0));
    // 17:00, exit tolerance 0010, overtime applies.
    const Caso casos[] = {
        {M(3, 16, 49, 59), "", "F"}, {M(3, 16, 50), "", ""}, {M(3, 17, 10), "", ""}, {M(3, 17, 40), "", "H", "0040"},
    };
    // Both ends of the tolerance, 16:50 and 17:10, give no incidence. Past it, overtime is counted
    // from 17:00 and not from 17:10, so 17:40 gives 0040.
    for (const Caso& c : casos) Revisa(Valida(kFijo, TTipoRegistro::trSalida, c.Hora), c, c.Hora.TimeText());
    Registro(kSinExtras, "E", M(3, 8, 0));
    // A shift without overtime ignores the extra forty minutes, but leaving an hour early is still
    // an F.
    Revisa(Valida(kSinExtras, TTipoRegistro::trSalida, M(3, 17, 40)), {M(3, 17, 40), "", ""}, "sin extras");
    Revisa(Valida(kSinExtras, TTipoRegistro::trSalida, M(3, 16, 0)), {M(3, 16, 0), "", "F"}, "sin extras");
}

TEST_F(Validadores, SalidaConComidaNoTomada) {
    Registro(kConComida, "E", M(3, 8, 0));
    // The untaken meal hour plus five minutes.
    Revisa(Valida(kConComida, TTipoRegistro::trSalida, M(3, 17, 5)), {{}, "", "H", "0105"}, "sin comida");
    Registro(kConComida, "N", M(3, 14, 0));
    // An open meal refuses the exit, whatever the hour; storing its end lifts the refusal.
    EXPECT_EQ(Valida(kConComida, TTipoRegistro::trSalida, M(3, 17, 5)).Rechazo,
              "El empleado Beto Dos no ha registrado su fin de comida.");
    Registro(kConComida, "A", M(3, 15, 0));
    // The same 17:05 that gave 0105 without a meal now gives nothing: the five minutes alone fall
    // within the exit tolerance.
    Revisa(Valida(kConComida, TTipoRegistro::trSalida, M(3, 17, 5)), {{}, "", ""}, "con comida");
    Revisa(Valida(kConComida, TTipoRegistro::trSalida, M(3, 17, 30)), {{}, "", "H", "0030"}, "con comida tarde");
}

TEST_F(Validadores, SalidaEnDiaDeDescansoEInhabil) {
    // Saturday: everything worked is overtime.
    Registro(kFijo, "E", M(8, 9, 0));
    // From 09:00 to 13:30 there are four and a half hours, reported whole as 0430 with no schedule
    // to subtract.
    Revisa(Valida(kFijo, TTipoRegistro::trSalida, M(8, 13, 30)), {{}, "", "H", "0430"}, "sábado");
    // A non-working Wednesday with a meal taken: the meal is not counted.
    DiaInhabil(M(5, 0, 0));
    Registro(kConComida, "E", M(5, 9, 0));
    Registro(kConComida, "N", M(5, 12, 0));
    Registro(kConComida, "A", M(5, 12, 30));
    // Five hours between entry and exit less the half hour of the meal leave 0430.
    Revisa(Valida(kConComida, TTipoRegistro::trSalida, M(5, 14, 0)), {{}, "", "H", "0430"}, "inhábil");
    // Without overtime nothing is reported.
    Registro(kSinExtras, "E", M(8, 9, 0));
    // On a rest day there is no F either, since there is no exit time to fall short of.
    Revisa(Valida(kSinExtras, TTipoRegistro::trSalida, M(8, 13, 30)), {{}, "", ""}, "sin extras");
}

TEST_F(Validadores, SalidaDeHorarioAbierto) {
    // Eight hours to work, exit tolerance 0030.
    Registro(kAbierto, "E", M(3, 8, 0));
    const Caso casos[] = {
        {M(3, 15, 40), "", ""},          // 7 h 40
        {M(3, 15, 20), "", "F"},         // 7 h 20
        {M(3, 17, 0), "", "H", "0100"},  // 9 h
        {M(3, 16, 30), "", ""},          // 8 h 30, the limit
        {M(3, 16, 31), "", "H", "0031"},
    };
    // The tolerance only decides whether overtime is reported; the amount is counted from the
    // eight hours, so 8 h 31 gives 0031 and not 0001.
    for (const Caso& c : casos) Revisa(Valida(kAbierto, TTipoRegistro::trSalida, c.Hora), c, c.Hora.TimeText());
    // The meal between both registrations is not worked time.
    Registro(kAbierto, "N", M(3, 12, 0));
    Registro(kAbierto, "A", M(3, 13, 0));
    // Nine hours between entry and exit less one of meal leave exactly the eight to work, so the
    // overtime seen before at 17:00 disappears.
    Revisa(Valida(kAbierto, TTipoRegistro::trSalida, M(3, 17, 0)), {{}, "", ""}, "comida");
}

TEST_F(Validadores, SalidaRechazada) {
    EXPECT_EQ(Valida(kFijo, TTipoRegistro::trSalida, M(3, 17, 0)).Rechazo, "El empleado Ana Uno no ha registrado entrada.");
    Registro(kFijo, "E", M(3, 8, 0));
    Registro(kFijo, "S", M(3, 17, 0));
    // With both an entry and an exit stored for the day, a further exit is refused even at a later
    // hour.
    EXPECT_EQ(Valida(kFijo, TTipoRegistro::trSalida, M(3, 18, 0)).Rechazo, "El empleado Ana Uno ya registró su salida.");
    // An exit before today's limit (07:50) belongs to no registration of today.
    Registro(kConComida, "S", M(3, 7, 0));
    Registro(kConComida, "E", M(3, 8, 0));
    // The 07:00 exit is therefore not taken as today's, and the one at 17:00 is not refused as a
    // second exit.
    EXPECT_EQ(Valida(kConComida, TTipoRegistro::trSalida, M(3, 17, 0)).Rechazo, "");
}

TEST_F(Validadores, SalidaDelTurnoNocturnoDeAyer) {
    Registro(kNocturno, "E", M(2, 22, 0));  // Sunday 22:00
    const Caso casos[] = {
        {M(3, 6, 5), "", ""},
        {M(3, 5, 0), "", "F"},
        {M(3, 7, 0), "", "H", "0100"},
    };
    // The exit falls on Monday but is measured against the end of Sunday's shift: 07:00 is an hour
    // past 06:00 and gives 0100, while 05:00 is too early and gives F.
    for (const Caso& c : casos) {
        Resultado r = Valida(kNocturno, TTipoRegistro::trSalida, c.Hora);
        Revisa(r, c, c.Hora.TimeText());
        ASSERT_NE(r.Dia, nullptr);
        EXPECT_EQ(r.Dia->Dia, TDia::tdDomingo);  // judged against the day the shift began
    }
    // After today's exit the shift of yesterday is closed: a second exit is judged
    // against today (the exit at 06:05 is before today's limit 21:50: no refusal).
    Registro(kNocturno, "S", M(3, 6, 5));
    Resultado r = Valida(kNocturno, TTipoRegistro::trSalida, M(3, 7, 0));
    ASSERT_NE(r.Dia, nullptr);
    EXPECT_EQ(r.Dia->Dia, TDia::tdLunes);
}

TEST_F(Validadores, SalidaNocturnaDespuesDeDiaInhabil) {
    DiaInhabil(M(2, 0, 0));
    Registro(kNocturno, "E", M(2, 22, 0));
    // The non-working day that counts is the one on which the shift began. All the time from 22:00
    // to 06:05 is then overtime, 0805, where on an ordinary Sunday the same exit gives nothing.
    Revisa(Valida(kNocturno, TTipoRegistro::trSalida, M(3, 6, 5)), {{}, "", "H", "0805"}, "inhábil");
}

TEST_F(Validadores, SalidaNocturnaConComidaSinFin) {
    Registro(kNocheComida, "E", M(2, 22, 0));
    Registro(kNocheComida, "N", M(3, 2, 0));
    // The meal began after midnight, on Monday, yet it is found as part of the shift that began on
    // Sunday.
    EXPECT_EQ(Valida(kNocheComida, TTipoRegistro::trSalida, M(3, 6, 0)).Rechazo,
              "El empleado Gala Siete no ha registrado su fin de comida.");
    Registro(kNocheComida, "A", M(3, 2, 30));
    Revisa(Valida(kNocheComida, TTipoRegistro::trSalida, M(3, 6, 0)), {{}, "", ""}, "con comida");
}

TEST_F(Validadores, InicioDeComida) {
    // The entry is required first: 14:00 is a valid meal time, but without an entry the start is
    // refused.
    EXPECT_EQ(Valida(kConComida, TTipoRegistro::trInicioComida, M(3, 14, 0)).Rechazo,
              "El empleado Beto Dos no ha registrado su entrada.");
    Registro(kConComida, "E", M(3, 8, 0));
    // Meal 14:00-15:00, entry tolerance 0010.
    const Caso casos[] = {
        {M(3, 13, 40), "No es posible registrar el inicio de comida antes de la hora de comida (14:00:00).", ""},
        {M(3, 13, 50), "", ""},
        {M(3, 14, 10), "", ""},
        {M(3, 14, 30), "", ""},
        {M(3, 15, 0), "No es posible registrar el inicio de comida después de la hora de fin de comida.", ""},
    };
    // The window opens at 13:50, ten minutes before the meal, and closes just before 15:00, which
    // is already refused. Starting late within it, as at 14:30, gives no incidence.
    for (const Caso& c : casos) Revisa(Valida(kConComida, TTipoRegistro::trInicioComida, c.Hora), c, c.Hora.TimeText());
    Registro(kConComida, "N", M(3, 14, 0));
    EXPECT_EQ(Valida(kConComida, TTipoRegistro::trInicioComida, M(3, 14, 5)).Rechazo,
              "El empleado Beto Dos ya registró su inicio de comida.");
    Registro(kFijo, "E", M(3, 8, 0));
    // The entry is stored beforehand so that the refusal comes from the shift having no meal and
    // not from a missing entry.
    EXPECT_EQ(Valida(kFijo, TTipoRegistro::trInicioComida, M(3, 14, 0)).Rechazo,
              "El turno del empleado indica que no hay horario de comida.");
    Registro(kAbierto, "E", M(3, 8, 0));
    EXPECT_EQ(Valida(kAbierto, TTipoRegistro::trInicioComida, M(3, 11, 0)).Rechazo, "");  // open: any time
    Registro(kConComida, "S", M(3, 17, 0));
    // At 17:05 the meal has already been started and its hour is over, but the message is the one
    // about the exit, so that check comes before the other two.
    EXPECT_EQ(Valida(kConComida, TTipoRegistro::trInicioComida, M(3, 17, 5)).Rechazo,
              "El empleado Beto Dos ya registró su salida.");
}

TEST_F(Validadores, InicioDeComidaDelTurnoNocturnoDeAyer) {
    Registro(kNocheComida, "E", M(2, 22, 0));
    // There is no entry on Monday; the start is accepted because the shift that began on Sunday is
    // still open.
    Resultado r = Valida(kNocheComida, TTipoRegistro::trInicioComida, M(3, 2, 0));
    EXPECT_EQ(r.Rechazo, "");
    ASSERT_NE(r.Dia, nullptr);
    EXPECT_EQ(r.Dia->Dia, TDia::tdDomingo);
    Registro(kNocheComida, "N", M(3, 2, 0));
    // The start stored on Monday counts for Sunday's shift, so a second one five minutes later is
    // refused.
    EXPECT_EQ(Valida(kNocheComida, TTipoRegistro::trInicioComida, M(3, 2, 5)).Rechazo,
              "El empleado Gala Siete ya registró su inicio de comida.");
}

TEST_F(Validadores, FinDeComida) {
    Registro(kConComida, "E", M(3, 8, 0));
    // An entry alone is not enough: the end of the meal needs its start.
    EXPECT_EQ(Valida(kConComida, TTipoRegistro::trFincomida, M(3, 15, 0)).Rechazo,
              "El empleado Beto Dos no ha registrado su inicio de comida.");
    Registro(kConComida, "N", M(3, 14, 0));
    // Meal end 15:00, entry tolerance 0010, late arrival up to 0030.
    const Caso casos[] = {
        {M(3, 15, 10), "", ""}, {M(3, 15, 20), "", "R"}, {M(3, 15, 30), "", "R"}, {M(3, 15, 31), "", "F"},
    };
    // Unlike the start, a late return is an incidence: up to 15:10 none, R up to and including
    // 15:30, and F at 15:31.
    for (const Caso& c : casos) Revisa(Valida(kConComida, TTipoRegistro::trFincomida, c.Hora), c, c.Hora.TimeText());
    Registro(kConComida, "A", M(3, 15, 0));
    EXPECT_EQ(Valida(kConComida, TTipoRegistro::trFincomida, M(3, 15, 5)).Rechazo,
              "El empleado Beto Dos ya registró su fin de comida.");
}

TEST_F(Validadores, FinDeComidaDelTurnoNocturnoDeAyer) {
    Registro(kNocheComida, "E", M(2, 22, 0));
    Registro(kNocheComida, "N", M(3, 2, 0));
    // 02:30 + 0010 on time, up to 03:00 late.
    Resultado r = Valida(kNocheComida, TTipoRegistro::trFincomida, M(3, 2, 45));
    // 02:45 is past the 02:40 limit and before 03:00, so it is late but not an absence.
    EXPECT_EQ(r.Tipo, "R");
    ASSERT_NE(r.Dia, nullptr);
    EXPECT_EQ(r.Dia->Dia, TDia::tdDomingo);
    Registro(kNocheComida, "A", M(3, 2, 30));
    EXPECT_EQ(Valida(kNocheComida, TTipoRegistro::trFincomida, M(3, 2, 50)).Rechazo,
              "El empleado Gala Siete ya registró su fin de comida.");
}

TEST_F(Validadores, TurnoSinFilaParaElDia) {
    // Saturday has no row in shift 6: a clear refusal for every kind.
    for (TTipoRegistro tipo : {TTipoRegistro::trEntrada, TTipoRegistro::trSalida, TTipoRegistro::trInicioComida,
                               TTipoRegistro::trFincomida})
        EXPECT_EQ(Valida(kEntreSemana, tipo, M(8, 9, 0)).Rechazo,
                  "El turno del empleado Fabián Seis no tiene configurado el día.");
    // Monday after a Sunday without row: the previous day counts as a rest day.
    Registro(kEntreSemana, "E", M(3, 8, 0));
    // The validator also looks at the previous day, and Sunday has no row in this shift; that must
    // not refuse Monday's exit.
    Revisa(Valida(kEntreSemana, TTipoRegistro::trSalida, M(3, 17, 0)), {{}, "", ""}, "lunes");
    // Monday's exit was only validated, not stored; the entry on Tuesday is accepted all the same.
    EXPECT_EQ(Valida(kEntreSemana, TTipoRegistro::trEntrada, M(4, 8, 0)).Rechazo, "");
}

TEST_F(Validadores, LaFabricaDaElValidadorDeCadaTipo) {
    auto dias = Unido<TbrlLectorDiasInhabiles>();
    using F = TbrlFactoryValidadorRegistrosAsistencia;
    // The cast gives an empty pointer when the object is not of that class, so each check proves
    // the class actually created and not just that something was returned.
    EXPECT_TRUE(std::dynamic_pointer_cast<TbrlValidadorRegistroAsistenciaEntrada>(
        F::CrearValidadorRegistroAsistencia(TTipoRegistro::trEntrada, dias)));
    EXPECT_TRUE(std::dynamic_pointer_cast<TbrlValidadorRegistroAsistenciaSalida>(
        F::CrearValidadorRegistroAsistencia(TTipoRegistro::trSalida, dias)));
    EXPECT_TRUE(std::dynamic_pointer_cast<TbrlValidadorRegistroAsistenciaInicioComida>(
        F::CrearValidadorRegistroAsistencia(TTipoRegistro::trInicioComida, dias)));
    EXPECT_TRUE(std::dynamic_pointer_cast<TbrlValidadorRegistroAsistenciaFinComida>(
        F::CrearValidadorRegistroAsistencia(TTipoRegistro::trFincomida, dias)));
}
