// Readers, persistors, the absence walk and the registration manager on the fixture
// company, each test in a transaction that is rolled back.
#include "AsistenciaDb.h"
#include "appsserver/attendance/AsistenciasAnterioresBrl.h"
#include "appsserver/attendance/ComponentesRegistroAsistenciaBrl.h"
#include "appsserver/attendance/GestorRegistroAsistenciaBrl.h"
#include "appsserver/attendance/PersistoresAsistenciaBrl.h"
#include "platform/db/Error.h"

using namespace brl;
using namespace brl::test;

namespace {

// Stores a few rows, runs one attendance component on them and compares the returned objects and
// the columns read back by SQL. Two of the fixtures merely group tests; Faltas also wires and runs
// the walk over earlier days, and Gestor builds the manager with its components for one
// registration. The manager tests come last because the links and details they check rest on the
// readers and persistors tested before. Rows stay visible for the whole test, so a count includes
// what its earlier steps stored.
class Lectores : public AsistenciaDb {};
class Persistores : public AsistenciaDb {};
class Faltas : public AsistenciaDb {
protected:
    // The walk from the employee's previous registration to a new one (stored first,
    // as the manager does); the employee's absence dates afterwards, in order.
    std::vector<std::string> Camina(int empleado, TDateTime nueva) {
        Registro(empleado, "E", nueva);
        // The validator decides whether a day without registration is an absence, and its four
        // readers supply the excuses: non-working days, sick leave, permits and vacations.
        auto validador = std::make_shared<TbrlValidadorFaltaAsistencia>();
        validador->SetLectorDiasInhabiles(Unido<TbrlLectorDiasInhabiles>());
        validador->setLectorIncapacidadesEmpleado(Unido<TbrlLectorIncapacidadesEmpleado>());
        validador->setLectorIncidenciasAsistencia(Unido<TbrlLectorIncidenciasAsistencia>());
        validador->SetLectorVacacionesEmpleado(Unido<TrblLectorVacacionesEmpleado>());
        TbrlGestorAsistenciasAnteriores gestor;
        gestor.SetValidadorAsistencias(validador);
        gestor.SetPersistorIncidenciasAsistencia(Unido<asistencia::TbrlPersistorIncidenciasAsistencia>());
        // The new row is already in the table, so this reader must pass over rows of the same day
        // when it looks for the previous registration. Otherwise the new one would be its own
        // predecessor and no day would lie between.
        gestor.SetLectorRegistrosAsistencia(Unido<TbrlLectorRegistrosAsistencia>());
        auto emp = Empleado(empleado);
        // The walk must report success even when it finds nothing to record or the database
        // refuses an absence.
        EXPECT_TRUE(gestor.ValidaAsistencias(*emp, TDateTime(-1), nueva));
        std::vector<std::string> fechas;
        TbrlDAQuery q;
        q.SetDatabase(&bd);
        q.SetTransaction(&tra);
        // Type F alone is read, so late arrivals and permits stay out of the result. A day
        // recorded twice would appear twice, which is how the tests would notice a duplicate.
        q.SQL().SetText("SELECT FECHA FROM INCIDENCIAS_ASISTENCIAS WHERE EMPLEADO_ID = " + std::to_string(empleado) +
                        " AND TIPO = 'F' ORDER BY FECHA, INCIDENCIA_ASISTENCIA_ID");
        for (q.ExecQuery(); !q.Eof(); q.Next()) fechas.push_back(q.Fields(0).AsDateTime().DateText());
        return fechas;
    }
};
class Gestor : public AsistenciaDb {
protected:
    // A whole registration with the real components, as the route wires them.
    bool Registra(TbrlRegistroAsistencia& r) {
        // The components are built for one registration type and replace those of the previous
        // call. They are stored before the registration runs, so the manager can still be asked
        // for its detail after an exception.
        componentes = std::make_unique<TbrlComponentesRegistroAsistencia>(&tra, r.TipoRegistro());
        return componentes->Gestor.RegistraAsistencia(r);
    }
    // Needs an earlier call to Registra, which creates the components.
    TrblGestorRegistroAsistencia& gestor() { return componentes->Gestor; }
    // Without a detail the result is an empty string, so a search in it simply finds nothing.
    std::string Detalle() { return gestor().JsonDetalle() ? gestor().JsonDetalle()->ToJSON() : std::string(); }
    std::unique_ptr<TbrlComponentesRegistroAsistencia> componentes;
};

}  // namespace

// ---- readers ----------------------------------------------------------------------

TEST_F(Lectores, RegistrosDelDiaCompletoDelMasNuevoAlMasViejo) {
    Registro(kFijo, "E", M(3, 8, 0));
    Registro(kFijo, "N", M(3, 0, 0));
    Registro(kFijo, "S", M(3, 23, 59, 59));
    Registro(kFijo, "A", M(3, 23, 59, 59, 500));  // after the day's end (23:59:59)
    Registro(kFijo, "E", M(4, 0, 0));
    Registro(kConComida, "E", M(3, 9, 0));
    auto lector = Unido<TbrlLectorRegistrosAsistencia>();
    // Both bounds are noon of the 3rd, yet the whole day comes back: the times are dropped and the
    // range runs from 00:00:00 to 23:59:59. Of the six rows, three remain; the others are the half
    // second past the end, the next midnight and another employee's.
    ArrayRegistroAsistencia dia = lector->GetRegistrosAsistencia(M(3, 12, 0), M(3, 12, 0), kFijo);
    ASSERT_EQ(dia.size(), 3u);
    EXPECT_EQ(dia[0]->FechaHoraRegistro(), M(3, 23, 59, 59));
    EXPECT_EQ(dia[0]->TipoRegistro(), TTipoRegistro::trSalida);
    EXPECT_EQ(dia[1]->TipoRegistro(), TTipoRegistro::trEntrada);
    // The code N reads back as the start of the meal, and a row at exactly midnight belongs to the
    // day.
    EXPECT_EQ(dia[2]->TipoRegistro(), TTipoRegistro::trInicioComida);
    for (const auto& r : dia) {
        EXPECT_GT(r->Id(), 0);
        // A registration without an incidence has a null column, which the object shows as -1.
        EXPECT_EQ(r->IncidenciaAsistenciaId(), -1);
        // The day's shift settings are not filled in by this reader; code that needs them has to
        // set them itself.
        EXPECT_EQ(r->ConfigTurnoDia(), nullptr);
        ASSERT_NE(r->Empleado(), nullptr);
        EXPECT_EQ(r->Empleado()->NombreCompleto(), "Ana Uno");
        EXPECT_EQ(r->Empleado()->Turno().TurnoId(), 1);  // loaded with its shift
    }
    EXPECT_TRUE(lector->GetRegistrosAsistencia(M(5, 0, 0), M(6, 0, 0), kFijo).empty());
}

TEST_F(Lectores, RegistroAnteriorYUltimoDeUnTipo) {
    auto lector = Unido<TbrlLectorRegistrosAsistencia>();
    // Only registrations of the day itself: the date comes back unchanged.
    Registro(kFijo, "E", M(5, 8, 0));
    EXPECT_EQ(lector->GetFechaRegistroAsistenciaAnterior(M(5, 18, 5), kFijo), M(5, 18, 5));
    Registro(kFijo, "S", M(3, 17, 0));
    Registro(kFijo, "E", M(3, 8, 0));
    // The latest time wins, not the latest insert: the 17:00 exit was stored before the 08:00
    // entry.
    EXPECT_EQ(lector->GetFechaRegistroAsistenciaAnterior(M(5, 18, 5), kFijo), M(3, 17, 0));

    Registro(kFijo, "S", M(4, 17, 30));
    Registro(kFijo, "S", M(5, 17, 0));
    // Asked at noon on the 5th, the reader leaves out the 17:00 exit of that day and finds the one
    // of the 4th at 17:30.
    auto ayer = lector->GetUltimoRegistro(M(5, 12, 0), kFijo, TTipoRegistro::trSalida);
    ASSERT_TRUE(ayer);
    EXPECT_EQ(ayer->FechaHoraRegistro(), M(4, 17, 30));
    auto hoy = lector->GetUltimoRegistro(M(6, 12, 0), kFijo, TTipoRegistro::trSalida);
    ASSERT_TRUE(hoy);
    EXPECT_EQ(hoy->FechaHoraRegistro(), M(5, 17, 0));
    // With nothing earlier, or no row of that type, the pointer is null and no exception is
    // raised.
    EXPECT_FALSE(lector->GetUltimoRegistro(M(3, 12, 0), kFijo, TTipoRegistro::trSalida));
    EXPECT_FALSE(lector->GetUltimoRegistro(M(9, 12, 0), kFijo, TTipoRegistro::trFincomida));
}

TEST_F(Lectores, CalendarioPorDiaDeCalendario) {
    DiaInhabil(M(5, 0, 0));
    auto dias = Unido<TbrlLectorDiasInhabiles>();
    // The row is stored at midnight and the question comes at 18:05, so the comparison must be by
    // date alone.
    EXPECT_TRUE(dias->EsDiaInhabil(M(5, 18, 5)));
    EXPECT_FALSE(dias->EsDiaInhabil(M(6, 0, 0)));

    Ejecuta("INSERT INTO INCAPACIDADES (INCAPACIDAD_ID, EMPLEADO_ID, FECHA, DIAS) VALUES (-1, 2001, '2025-03-10', 3)");
    auto incap = Unido<TbrlLectorIncapacidadesEmpleado>();
    // Three days from the 10th cover the 10th, 11th and 12th: the last day is start plus days
    // minus one, and the 13th is already outside.
    const std::pair<int, bool> incapacidad[] = {{9, false}, {10, true}, {11, true}, {12, true}, {13, false}};
    for (auto [dia, cubre] : incapacidad) EXPECT_EQ(incap->EsIncapacidadesEmpleado(M(dia, 18, 5), kFijo), cubre) << dia;
    EXPECT_FALSE(incap->EsIncapacidadesEmpleado(M(11, 0, 0), kConComida));

    // The two days cross the end of a month: 31 March and 1 April are covered, 2 April is not.
    Ejecuta("INSERT INTO VACACIONES (VACACIONES_ID, EMPLEADO_ID, FECHA_INICIAL, DIAS) VALUES (1, 2001, '2025-03-31', 2)");
    auto vac = Unido<TrblLectorVacacionesEmpleado>();
    EXPECT_FALSE(vac->EsDiaVacacionesEmpleado(Fecha(2025, 3, 30), kFijo));
    EXPECT_TRUE(vac->EsDiaVacacionesEmpleado(Fecha(2025, 3, 31, 23, 0), kFijo));
    EXPECT_TRUE(vac->EsDiaVacacionesEmpleado(Fecha(2025, 4, 1), kFijo));
    EXPECT_FALSE(vac->EsDiaVacacionesEmpleado(Fecha(2025, 4, 2), kFijo));

    // Stored as the 4th, the 3rd and the 5th, but expected back in date order.
    Incidencia(kFijo, "P", M(4, 0, 0), "G");
    Incidencia(kFijo, "F", M(3, 0, 0));
    Ejecuta("INSERT INTO INCIDENCIAS_ASISTENCIAS (INCIDENCIA_ASISTENCIA_ID, EMPLEADO_ID, TIPO, FECHA, HORAS_EXT, "
            "ESTATUS_HORAS_EXTRAS, ES_CAPTURA_MANUAL) VALUES (-1, 2001, 'H', '2025-03-05', '0130', 'A', TRUE)");
    // The period starts at 18:00 on the 3rd and still includes that day's midnight row, so the
    // time of each bound is ignored.
    auto lista = Unido<TbrlLectorIncidenciasAsistencia>()->GetIncidenciasAsistenciaPeriodo(M(3, 18, 0), M(5, 1, 0), kFijo);
    ASSERT_EQ(lista->NumIncidencias(), 3);
    EXPECT_EQ(lista->GetIncidenciaPorIndex(0).Tipo(), "F");
    EXPECT_EQ(lista->GetIncidenciaPorIndex(1).TipoPermiso(), "G");
    const TbrlIncidenciaAsistencia& h = lista->GetIncidenciaPorIndex(2);
    EXPECT_EQ(h.HorasExtras(), "0130");
    EXPECT_EQ(h.EstatusHorasExtras(), "A");
    EXPECT_TRUE(h.EsCapturaManual());
    // The row was inserted with -1 and reads back with a positive key, which the database assigns.
    EXPECT_GT(h.Id(), 0);
    EXPECT_EQ(h.Fecha(), M(5, 0, 0));
}

// ---- persistors ---------------------------------------------------------------

TEST_F(Persistores, HorasExtrasDelMismoDiaSeAcumulan) {
    auto p = Unido<asistencia::TbrlPersistorIncidenciasAsistencia>();
    TbrlIncidenciaAsistencia primera(kFijo, "H", M(3, 17, 30), "", "0030", "");
    ASSERT_TRUE(p->RegistraIncidenciaAsistencia(primera, true));
    // Durations are hours and minutes in four digits: 0030 plus 0045 is 75 minutes, stored as 0115
    // and not as 0075.
    TbrlIncidenciaAsistencia segunda(kFijo, "H", M(3, 20, 0), "", "0045", "");
    ASSERT_TRUE(p->RegistraIncidenciaAsistencia(segunda, true));
    // The second object takes the id of the existing row, so a registration can be linked to the
    // accumulated incidence.
    EXPECT_EQ(segunda.Id(), primera.Id());
    std::string id = std::to_string(primera.Id());
    EXPECT_EQ(Valor("SELECT HORAS_EXT FROM INCIDENCIAS_ASISTENCIAS WHERE INCIDENCIA_ASISTENCIA_ID = " + id), "0115");
    // Empty texts are stored as null, except for the status of overtime, which becomes P when none
    // is given.
    EXPECT_EQ(Valor("SELECT HORAS_FALTAS FROM INCIDENCIAS_ASISTENCIAS WHERE INCIDENCIA_ASISTENCIA_ID = " + id), "<null>");
    EXPECT_EQ(Valor("SELECT ESTATUS_HORAS_EXTRAS FROM INCIDENCIAS_ASISTENCIAS WHERE INCIDENCIA_ASISTENCIA_ID = " + id), "P");
    EXPECT_EQ(Valor("SELECT TIPO_PERMISO FROM INCIDENCIAS_ASISTENCIAS WHERE INCIDENCIA_ASISTENCIA_ID = " + id), "<null>");
    // The time of day is cut off, which lets 17:30 and 20:00 meet in the same row.
    EXPECT_EQ(Valor("SELECT FECHA FROM INCIDENCIAS_ASISTENCIAS WHERE INCIDENCIA_ASISTENCIA_ID = " + id), "03/03/2025");
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM INCIDENCIAS_ASISTENCIAS WHERE EMPLEADO_ID = 2001"), 1);

    // Without accumulation every overtime incidence is a row of its own.
    TbrlIncidenciaAsistencia tercera(kFijo, "H", M(3, 21, 0), "", "0010", "");
    ASSERT_TRUE(p->RegistraIncidenciaAsistencia(tercera, false));
    EXPECT_NE(tercera.Id(), primera.Id());
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM INCIDENCIAS_ASISTENCIAS WHERE EMPLEADO_ID = 2001"), 2);
}

TEST_F(Persistores, RetardosYFaltasCompletasNuncaSeAcumulan) {
    auto p = Unido<asistencia::TbrlPersistorIncidenciasAsistencia>();
    // Accumulation is requested each time, yet four rows result: late arrivals and absences
    // without hours have nothing to add up. The overtime text 0000 is not stored for these types
    // either.
    for (const char* tipo : {"R", "R", "F", "F"}) {
        TbrlIncidenciaAsistencia i(kFijo, tipo, M(3, 8, 20), "", "0000", "");
        ASSERT_TRUE(p->RegistraIncidenciaAsistencia(i, true));
    }
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM INCIDENCIAS_ASISTENCIAS WHERE EMPLEADO_ID = 2001"), 4);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM INCIDENCIAS_ASISTENCIAS WHERE EMPLEADO_ID = 2001 AND "
                     "(HORAS_EXT IS NOT NULL OR ESTATUS_HORAS_EXTRAS IS NOT NULL OR HORAS_FALTAS IS NOT NULL)"),
              0);
    // Partial absences add their hours.
    TbrlIncidenciaAsistencia a(kFijo, "F", M(4, 0, 0), "", "", "0130");
    TbrlIncidenciaAsistencia b(kFijo, "F", M(4, 0, 0), "", "", "0045");
    ASSERT_TRUE(p->RegistraIncidenciaAsistencia(a, true));
    ASSERT_TRUE(p->RegistraIncidenciaAsistencia(b, true));
    // The first row holds the total: 0130 plus 0045 is 90 plus 45 minutes, or 135, written as
    // 0215.
    EXPECT_EQ(Valor("SELECT HORAS_FALTAS FROM INCIDENCIAS_ASISTENCIAS WHERE INCIDENCIA_ASISTENCIA_ID = " +
                    std::to_string(a.Id())),
              "0215");
    EXPECT_EQ(SumaDuraciones("0030", "0015"), "0045");
    // An empty operand is an error and does not count as zero.
    EXPECT_THROW(SumaDuraciones("", "0015"), std::invalid_argument);
}

TEST_F(Persistores, LaExcepcionDeLaBaseSeAbsorbeSoloAlAcumular) {
    // The first week of 2024 belongs to an applied payroll: the database refuses it.
    auto p = Unido<asistencia::TbrlPersistorIncidenciasAsistencia>();
    TbrlIncidenciaAsistencia falta(kFijo, "F", Fecha(2024, 1, 3), "", "", "");
    // The result is true although no row was stored. The id of -1 is what tells the caller, so
    // check it before linking anything.
    ASSERT_TRUE(p->RegistraIncidenciaAsistencia(falta, true));
    EXPECT_EQ(falta.Id(), -1);
    TbrlIncidenciaAsistencia otra(kFijo, "R", Fecha(2024, 1, 3), "", "", "");
    try {
        // With accumulation off, the same refusal reaches the caller as an exception.
        p->RegistraIncidenciaAsistencia(otra, false);
        ADD_FAILURE() << "refused insert not raised";
    } catch (const db::DatabaseError& e) {
        EXPECT_EQ(e.Number(), 335544517);
    }
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM INCIDENCIAS_ASISTENCIAS"), 0);
    // The transaction goes on.
    TbrlIncidenciaAsistencia buena(kFijo, "R", Fecha(2024, 1, 8), "", "", "");
    EXPECT_TRUE(p->RegistraIncidenciaAsistencia(buena, true));
    EXPECT_GT(buena.Id(), 0);
}

TEST_F(Persistores, RegistroConLaHoraDelTurnoDeSuPropioDia) {
    auto p = Unido<TbrlPersistorRegistroAsistencia>();
    // The exit of Sunday's night shift on Monday stores Monday's exit time.
    auto salida = Nuevo(kNocturno, TTipoRegistro::trSalida, M(3, 6, 5));
    ASSERT_TRUE(p->GuardaRegistroAsistencia(*salida));
    ASSERT_GT(salida->Id(), 0);
    std::string id = std::to_string(salida->Id());
    // The stored hour comes from the shift row of the registration's own date; neither the actual
    // 06:05 nor the previous day's exit is used.
    EXPECT_EQ(Valor("SELECT HORA_TURNO FROM REGISTROS_ASISTENCIA WHERE REGISTRO_ASISTENCIA_ID = " + id), "06:30:00");
    EXPECT_EQ(Valor("SELECT TIPO FROM REGISTROS_ASISTENCIA WHERE REGISTRO_ASISTENCIA_ID = " + id), "S");
    EXPECT_EQ(Valor("SELECT INCIDENCIA_ASISTENCIA_ID FROM REGISTROS_ASISTENCIA WHERE REGISTRO_ASISTENCIA_ID = " + id),
              "<null>");
    // Each type takes its own hour of the day's shift. The four registrations are all made at
    // 10:00, so a stored hour cannot have come from the registration time.
    const std::pair<TTipoRegistro, std::string> horas[] = {{TTipoRegistro::trEntrada, "08:00:00"},
                                                           {TTipoRegistro::trInicioComida, "14:00:00"},
                                                           {TTipoRegistro::trFincomida, "15:00:00"},
                                                           {TTipoRegistro::trSalida, "17:00:00"}};
    for (const auto& [tipo, hora] : horas) {
        auto r = Nuevo(kConComida, tipo, M(4, 10, 0));
        ASSERT_TRUE(p->GuardaRegistroAsistencia(*r));
        EXPECT_EQ(Valor("SELECT HORA_TURNO FROM REGISTROS_ASISTENCIA WHERE REGISTRO_ASISTENCIA_ID = " +
                        std::to_string(r->Id())),
                  hora);
    }

    // Linked and unlinked again.
    Incidencia(kNocturno, "R", M(3, 0, 0));
    // The helper returns no id; the row just inserted has the highest one.
    int incid = std::stoi(Valor("SELECT MAX(INCIDENCIA_ASISTENCIA_ID) FROM INCIDENCIAS_ASISTENCIAS"));
    salida->SetIncidenciaAsistenciaId(incid);
    ASSERT_TRUE(p->ActualizaRegistroAsistencia(*salida));
    EXPECT_EQ(Valor("SELECT INCIDENCIA_ASISTENCIA_ID FROM REGISTROS_ASISTENCIA WHERE REGISTRO_ASISTENCIA_ID = " + id),
              std::to_string(incid));
    // Zero removes the link and is stored as null, as is the -1 of a new registration.
    salida->SetIncidenciaAsistenciaId(0);
    ASSERT_TRUE(p->ActualizaRegistroAsistencia(*salida));
    EXPECT_EQ(Valor("SELECT INCIDENCIA_ASISTENCIA_ID FROM REGISTROS_ASISTENCIA WHERE REGISTRO_ASISTENCIA_ID = " + id),
              "<null>");
}

TEST_F(Persistores, EmpleadoSinTurnoOSinFilaDelDia) {
    auto p = Unido<TbrlPersistorRegistroAsistencia>();
    // A missing shift and a missing day within the shift have separate messages, both naming the
    // employee.
    auto sinTurno = Nuevo(kSinTurno, TTipoRegistro::trEntrada, M(3, 8, 0));
    try {
        p->GuardaRegistroAsistencia(*sinTurno);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "El turno del empleado Hugo Ocho no ha sido indicado.");
    }
    // The 8th is a Saturday, and this employee's shift has no row for it.
    auto sabado = Nuevo(kEntreSemana, TTipoRegistro::trEntrada, M(8, 8, 0));
    try {
        p->GuardaRegistroAsistencia(*sabado);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "El turno del empleado Fabián Seis no tiene configurado el día.");
    }
    // Both failures come without leaving a registration behind.
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM REGISTROS_ASISTENCIA"), 0);
}

// ---- the absence walk ---------------------------------------------------------

TEST_F(Faltas, DiasSinRegistroEntreDosRegistros) {
    Registro(kFijo, "E", M(3, 8, 0));
    Registro(kFijo, "S", M(3, 18, 5));
    // Only the days strictly between the two registrations are examined: the 3rd and the 6th have
    // their own.
    EXPECT_EQ(Camina(kFijo, M(6, 8, 0)), (std::vector<std::string>{"04/03/2025", "05/03/2025"}));
}

TEST_F(Faltas, DiaInhabilDescansoYSinFilaNoSonFaltas) {
    Registro(kFijo, "E", M(3, 8, 0));
    DiaInhabil(M(5, 0, 0));
    EXPECT_EQ(Camina(kFijo, M(6, 8, 0)), std::vector<std::string>{"04/03/2025"});
    // Friday to Monday: the weekend is rest (or has no row at all).
    Registro(kConComida, "E", M(7, 8, 0));
    EXPECT_TRUE(Camina(kConComida, M(10, 8, 0)).empty());
    Registro(kEntreSemana, "E", M(7, 8, 0));
    // Storing a registration on a day without a shift row raises an error, but the walk just
    // passes over such a day.
    EXPECT_TRUE(Camina(kEntreSemana, M(10, 8, 0)).empty());
}

TEST_F(Faltas, IncapacidadVacacionesYPermisos) {
    Registro(kFijo, "E", M(3, 8, 0));
    // One day of sick leave excuses the 4th alone, so the 5th remains an absence.
    Ejecuta("INSERT INTO INCAPACIDADES (INCAPACIDAD_ID, EMPLEADO_ID, FECHA, DIAS) VALUES (-1, 2001, '2025-03-04', 1)");
    EXPECT_EQ(Camina(kFijo, M(6, 8, 0)), std::vector<std::string>{"05/03/2025"});

    Registro(kConComida, "E", M(3, 8, 0));
    Ejecuta("INSERT INTO VACACIONES (VACACIONES_ID, EMPLEADO_ID, FECHA_INICIAL, DIAS) VALUES (7, 2002, '2025-03-04', 2)");
    EXPECT_TRUE(Camina(kConComida, M(6, 8, 0)).empty());

    Registro(kSinExtras, "E", M(3, 8, 0));
    // A permit of type G excuses its day and one of type T does not, so the 5th is still recorded.
    Incidencia(kSinExtras, "P", M(4, 0, 0), "G");
    Incidencia(kSinExtras, "P", M(5, 0, 0), "T");
    EXPECT_EQ(Camina(kSinExtras, M(6, 8, 0)), std::vector<std::string>{"05/03/2025"});
}

TEST_F(Faltas, FaltaExistentePrimerRegistroYDiasSeguidos) {
    Registro(kFijo, "E", M(3, 8, 0));
    Incidencia(kFijo, "F", M(4, 0, 0));
    Incidencia(kFijo, "R", M(5, 0, 0));  // a late arrival covers nothing
    EXPECT_EQ(Camina(kFijo, M(6, 8, 0)), (std::vector<std::string>{"04/03/2025", "05/03/2025"}));
    // The absence of the 4th was there before the walk. It must be neither repeated nor replaced
    // by a second row.
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM INCIDENCIAS_ASISTENCIAS WHERE EMPLEADO_ID = 2001 AND TIPO = 'F' AND "
                     "FECHA = '2025-03-04'"),
              1);
    // With no earlier registration the reader gives back the date it was asked about, which leaves
    // no days to walk.
    EXPECT_TRUE(Camina(kConComida, M(6, 8, 0)).empty());  // first registration
    Registro(kSinExtras, "S", M(5, 17, 0));
    EXPECT_TRUE(Camina(kSinExtras, M(6, 8, 0)).empty());  // the day before
}

TEST_F(Faltas, FaltaRechazadaPorLaBaseNoDetieneElRecorrido) {
    // Friday 29 December 2023 to Thursday 4 January 2024, through the applied week.
    Registro(kFijo, "E", Fecha(2023, 12, 29, 8, 0));
    // The new registration is on 10 January. The absences of the applied week are refused one by
    // one and absorbed by the persistor, and the walk continues to the 8th and 9th, which are
    // stored.
    EXPECT_TRUE(Camina(kFijo, Fecha(2024, 1, 10, 8, 0)) ==
                (std::vector<std::string>{"08/01/2024", "09/01/2024"}));
}

// ---- the registration manager ----------------------------------------------------

TEST_F(Gestor, EntradaATiempoSinIncidencia) {
    // 08:05 lies within the ten minutes of entry tolerance after 08:00, so no incidence arises and
    // the id stays -1.
    auto r = Nuevo(kFijo, TTipoRegistro::trEntrada, M(3, 8, 5));
    ASSERT_TRUE(Registra(*r));
    EXPECT_GT(r->Id(), 0);
    EXPECT_EQ(r->IncidenciaAsistenciaId(), -1);
    // The complete text is compared, so the order of the keys and the escaping of slashes and
    // accented letters are fixed here too. Without an incidence there is no INCIDENCIA key at all.
    EXPECT_EQ(Detalle(),
              "{\"ID\":\"" + std::to_string(r->Id()) +
                  "\",\"FECHA_HORA_REGISTRO\":\"03\\/03\\/2025 08:05:00\",\"HORA_ENTRADA\":\"08:00\","
                  "\"TIPO_REGISTRO\":\"E\",\"TOLERANCIA_ENTRADA\":\"0010\",\"TOLERANCIA_RETARDO\":\"0030\","
                  "\"TOLERANCIA_SALIDA\":\"0010\",\"EMPLEADO\":{\"NOMBRE\":\"Ana Uno\",\"NUMERO\":\"2001\","
                  "\"PUESTO\":\"Supervisor\",\"DEPARTAMENTO\":\"Almac\\u00E9n\",\"RFC\":\"UXAN800101AB1\","
                  "\"CURP\":\"UXAN800101MDFNNN01\",\"NSS\":\"12345678901\",\"FECHA_INGRESO\":\"03\\/02\\/2020\","
                  "\"IMAGEN\":\"\"}}");
    EXPECT_EQ(Valor("SELECT INCIDENCIA_ASISTENCIA_ID FROM REGISTROS_ASISTENCIA WHERE REGISTRO_ASISTENCIA_ID = " +
                    std::to_string(r->Id())),
              "<null>");
    // The detail is handed over once.
    auto detalle = gestor().TomaJsonDetalle();
    ASSERT_TRUE(detalle);
    EXPECT_EQ(gestor().JsonDetalle(), nullptr);
}

TEST_F(Gestor, EntradaTardeConRetardoEnElDetalle) {
    // 08:20 is past the entry tolerance, which ends at 08:10, but before the 08:30 limit for a
    // late arrival, so the result is R and not an absence.
    auto r = Nuevo(kFijo, TTipoRegistro::trEntrada, M(3, 8, 20));
    ASSERT_TRUE(Registra(*r));
    ASSERT_GT(r->IncidenciaAsistenciaId(), 0);
    std::string d = Detalle();
    // The incidence closes the detail as its last key. It shows the values of the object, hence
    // 0000 overtime, which the table does not keep for a late arrival.
    EXPECT_NE(d.find(",\"INCIDENCIA\":{\"TIPO\":\"R\",\"FECHA\":\"03\\/03\\/2025\",\"TIPO_PERMISO\":\"\","
                     "\"HORAS_EXTRAS\":\"0000\",\"HORAS_FALTAS\":\"\"}}"),
              std::string::npos)
        << d;
    std::string id = std::to_string(r->Id());
    // The registration is stored before its incidence exists, so this link has to be written by a
    // later update.
    EXPECT_EQ(Valor("SELECT INCIDENCIA_ASISTENCIA_ID FROM REGISTROS_ASISTENCIA WHERE REGISTRO_ASISTENCIA_ID = " + id),
              std::to_string(r->IncidenciaAsistenciaId()));
    EXPECT_EQ(Valor("SELECT TIPO FROM INCIDENCIAS_ASISTENCIAS WHERE INCIDENCIA_ASISTENCIA_ID = " +
                    std::to_string(r->IncidenciaAsistenciaId())),
              "R");
}

TEST_F(Gestor, HorasExtrasAcumuladasMuestranSoloLasDelRegistro) {
    Registro(kFijo, "E", M(3, 8, 0));
    Incidencia(kFijo, "H", M(3, 0, 0));  // an earlier 0000 of the same day
    // Leaving at 17:40 against an exit at 17:00 gives 40 minutes. Once the ten-minute tolerance is
    // exceeded, the full time counts and nothing is deducted.
    auto r = Nuevo(kFijo, TTipoRegistro::trSalida, M(3, 17, 40));
    ASSERT_TRUE(Registra(*r));
    std::string d = Detalle();
    EXPECT_NE(d.find("\"TIPO\":\"H\",\"FECHA\":\"03\\/03\\/2025\",\"TIPO_PERMISO\":\"\",\"HORAS_EXTRAS\":\"0040\""),
              std::string::npos)
        << d;
    // The overtime went into the earlier row of the day, so there is still one incidence.
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM INCIDENCIAS_ASISTENCIAS WHERE EMPLEADO_ID = 2001"), 1);
}

TEST_F(Gestor, IncidenciaRechazadaDejaElRegistroSinLiga) {
    // 08:20 would be a late arrival, but the date falls in the applied payroll week and the
    // database refuses the incidence. The registration itself is kept.
    auto r = Nuevo(kFijo, TTipoRegistro::trEntrada, Fecha(2024, 1, 3, 8, 20));
    ASSERT_TRUE(Registra(*r));
    EXPECT_EQ(r->IncidenciaAsistenciaId(), -1);
    EXPECT_EQ(Detalle().find("INCIDENCIA"), std::string::npos);
    EXPECT_EQ(Valor("SELECT INCIDENCIA_ASISTENCIA_ID FROM REGISTROS_ASISTENCIA WHERE REGISTRO_ASISTENCIA_ID = " +
                    std::to_string(r->Id())),
              "<null>");
}

TEST_F(Gestor, HoraDelTurnoEnElDetalle) {
    auto abierto = Nuevo(kAbierto, TTipoRegistro::trEntrada, M(3, 10, 0));
    ASSERT_TRUE(Registra(*abierto));
    // An open shift has no fixed hour, and the detail shows it as midnight.
    EXPECT_NE(Detalle().find("\"HORA_ENTRADA\":\"00:00\""), std::string::npos);

    // This entry on Sunday at 22:00 is what makes the exit on Monday morning belong to Sunday's
    // shift.
    Registro(kNocturno, "E", M(2, 22, 0));
    auto salida = Nuevo(kNocturno, TTipoRegistro::trSalida, M(3, 6, 5));
    // The key HORA_ENTRADA carries the hour for the type registered, so for an exit it holds the
    // exit time.
    ASSERT_TRUE(Registra(*salida));
    // Judged against Sunday: Sunday's exit, although Monday's (06:30) is stored.
    EXPECT_NE(Detalle().find("\"HORA_ENTRADA\":\"06:00\",\"TIPO_REGISTRO\":\"S\""), std::string::npos) << Detalle();
}

TEST_F(Gestor, RechazoDelValidadorPasaSinDetalle) {
    // An entry at 07:55 already exists, so the second one of the day is turned down by an
    // exception that the manager lets through unchanged.
    Registro(kFijo, "E", M(3, 7, 55));
    auto r = Nuevo(kFijo, TTipoRegistro::trEntrada, M(3, 9, 0));
    try {
        Registra(*r);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "El empleado Ana Uno ya registró su entrada.");
    }
    EXPECT_EQ(gestor().JsonDetalle(), nullptr);
}

TEST_F(Gestor, FaltasDeDiasAnterioresConElRegistro) {
    Registro(kFijo, "S", M(3, 17, 0));
    auto r = Nuevo(kFijo, TTipoRegistro::trEntrada, M(6, 8, 0));
    ASSERT_TRUE(Registra(*r));
    // The single call stores the new entry and also the absences of the 4th and 5th, the days
    // since the exit on the 3rd.
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM INCIDENCIAS_ASISTENCIAS WHERE EMPLEADO_ID = 2001 AND TIPO = 'F'"), 2);
}
