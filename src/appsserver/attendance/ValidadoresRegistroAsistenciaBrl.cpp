/*
 * Judges one attendance registration, ending in acceptance, an incidence of type "R", "F" or "H",
 * or an exception whose text explains the refusal. The entry validator works alone. The other
 * three share one ValidaRegistroAsistencia, which fills the shift fields, decides whether
 * yesterday's shift or today's applies, and calls the subclass hooks for that case. The hooks read
 * those fields, so they make sense only during such a call. The record reader must be set before
 * validating, and an exit also needs the reader of non-working days.
 */
#include "appsserver/attendance/ValidadoresRegistroAsistenciaBrl.h"

#include <stdexcept>

#include "appsserver/attendance/HorasAsistenciaBrl.h"

namespace brl {

using namespace asistencia;

namespace {

const char* const kSinHorarioComida = "El turno del empleado indica que no hay horario de comida.";

TbrlEmpleado& EmpleadoDe(const TbrlRegistroAsistencia& r) {
    if (!r.Empleado()) throw std::runtime_error("Error en el validador de asistencia: registro sin empleado.");
    return *r.Empleado();
}

IbrlLectorRegistrosAsistencia& Lector(const std::shared_ptr<IbrlLectorRegistrosAsistencia>& l) {
    if (!l) throw std::runtime_error("Error en el validador de asistencia: lector de registros no asignado.");
    return *l;
}

// Being noreturn, it lets the code after a refusal rely on the tested condition.
[[noreturn]] void Rechaza(const TbrlRegistroAsistencia& r, const std::string& aTerminacion) {
    throw std::runtime_error(MensajeEmpleado(EmpleadoDe(r), aTerminacion));
}

// A new incidence of the registration: its moment, its employee; overtime minutes for "H".
std::unique_ptr<TbrlIncidenciaAsistencia> Incidencia(const TbrlRegistroAsistencia& r, const std::string& aTipo,
                                                     int aMinutosExtra = 0) {
    auto i = std::make_unique<TbrlIncidenciaAsistencia>();
    i->SetTipo(aTipo);
    i->SetFecha(r.FechaHoraRegistro());
    i->SetEmpleadoId(EmpleadoDe(r).EmpleadoId());
    if (aTipo == "H") i->SetHorasExtras(MinutosADuracion(aMinutosExtra));
    return i;
}

// The time of day of a shift time moved by a duration.
TDateTime HoraMas(const std::string& aDuracion, TDateTime aHora) { return HoraSinFecha(SumaDuracion(aDuracion, aHora)); }
TDateTime HoraMenos(const std::string& aDuracion, TDateTime aHora) {
    return HoraSinFecha(RestaDuracion(aDuracion, aHora));
}

// Only a closed schedule without a meal time bars meal registrations; an open schedule without one
// does not.
bool SinComidaCerrado(const TbrlTurnoDet& d) { return !d.HayHorarioComida && d.TipoHorario == TTipoHorario::thCerrado; }

}  // namespace

std::string MensajeEmpleado(const TbrlEmpleado& aEmpleado, const std::string& aTerminacion) {
    return "El empleado " + aEmpleado.NombreCompleto() + aTerminacion;
}

// ---- entry ----------------------------------------------------------------------

void TbrlValidadorRegistroAsistenciaEntrada::ValidaSalidaTurnoNocturno(TbrlRegistroAsistencia& aRegistro) {
    TbrlEmpleado& emp = EmpleadoDe(aRegistro);
    TDateTime reg = aRegistro.FechaHoraRegistro();
    IbrlLectorRegistrosAsistencia& lector = Lector(FLectorRegistrosAsistencia);
    auto ultimaEntrada = lector.GetUltimoRegistro(reg, emp.EmpleadoId(), TTipoRegistro::trEntrada);
    // The exit is asked for with tomorrow's date and the entry with today's, because the test
    // below looks for an exit dated today and an entry dated yesterday.
    auto ultimaSalida = lector.GetUltimoRegistro(MasDias(reg, 1), emp.EmpleadoId(), TTipoRegistro::trSalida);
    TDateTime ayer = MasDias(reg, -1);
    // A weekday without a row counts as a rest day: nothing is left open.
    const TbrlTurnoDet* diaAyer = emp.Turno().GetConfiguracionDia(DiaDeFecha(ayer));
    // All the conditions must hold to refuse. With a night shift entered on Monday at 22:00 and no
    // exit on Tuesday, a Tuesday entry is refused; an exit on Tuesday at 06:00 lets it through.
    if (diaAyer && diaAyer->EsTurnoNocturno() && ultimaEntrada && MismaFecha(ultimaEntrada->FechaHoraRegistro(), ayer) &&
        !(ultimaSalida && MismaFecha(ultimaSalida->FechaHoraRegistro(), reg)))
        Rechaza(aRegistro, " no ha registrado su salida.");
}

bool TbrlValidadorRegistroAsistenciaEntrada::ValidaRegistroAsistencia(
    TbrlRegistroAsistencia& aRegistroAsistencia, std::unique_ptr<TbrlIncidenciaAsistencia>& aIncidenciaAsistencia) {
    TbrlEmpleado& emp = EmpleadoDe(aRegistroAsistencia);
    TDateTime reg = aRegistroAsistencia.FechaHoraRegistro();
    ValidaSalidaTurnoNocturno(aRegistroAsistencia);
    TbrlTurnoDet& hoy = ConfigDiaObligatoria(emp, reg);
    aRegistroAsistencia.SetConfigTurnoDia(&hoy);
    // The registration may already be among the day's rows, so its own Id is left out; otherwise
    // it would be refused as its own duplicate.
    for (const auto& r : Lector(FLectorRegistrosAsistencia).GetRegistrosAsistencia(reg, reg, emp.EmpleadoId()))
        if (r->Id() != aRegistroAsistencia.Id() && r->TipoRegistro() == TTipoRegistro::trEntrada)
            Rechaza(aRegistroAsistencia, " ya registró su entrada.");
    // Without a closed schedule there is no entry time to compare with, so any hour is accepted.
    if (hoy.TipoHorario != TTipoHorario::thCerrado) return true;
    const TbrlTurno& turno = emp.Turno();
    // With entry at 08:00, a margin of 30 minutes and tolerances of 10 (entry) and 20 (late), a
    // registration before 07:30 is refused, up to 08:10 it is accepted, up to 08:20 it gives "R"
    // and later "F". Both tolerances count from 08:00; they do not add up.
    TDateTime inicio = HoraMenos(turno.MargenEntrada(), hoy.HoraEntrada);
    if (HoraAntes(reg, inicio))
        throw std::runtime_error("La hora de registro de entrada empieza a las " + HoraCorta(inicio));
    if (!HoraDespues(reg, HoraMas(turno.ToleranciaEntrada(), hoy.HoraEntrada))) return true;
    bool retardo = !HoraDespues(reg, HoraMas(turno.ToleranciaRetardo(), hoy.HoraEntrada));
    aIncidenciaAsistencia = Incidencia(aRegistroAsistencia, retardo ? "R" : "F");
    return false;
}

// ---- shared by exit, start and end of meal ------------------------------------

bool TbrlValidadorRegistroTurnoAnterior::ValidaRegistroAsistencia(
    TbrlRegistroAsistencia& aRegistroAsistencia, std::unique_ptr<TbrlIncidenciaAsistencia>& aIncidenciaAsistencia) {
    TbrlEmpleado& emp = EmpleadoDe(aRegistroAsistencia);
    // Called just for its check: a missing reader fails here, before the state of the previous
    // call is touched.
    Lector(FLectorRegistrosAsistencia);
    // A validator can be used for several registrations, so flags and rows left by an earlier one,
    // even one that ended in an exception, must go before anything is probed.
    Reinicia();
    FRegistrosDosDias.clear();
    FRegistrosLeidos = false;
    FRegistroAsistencia = &aRegistroAsistencia;
    TDateTime reg = aRegistroAsistencia.FechaHoraRegistro();
    FFechaDiaAnt = MasDias(reg, -1);
    FTurno = &emp.Turno();
    FConfigTurnoDiaActual = &ConfigDiaObligatoria(emp, reg);
    // A weekday without a row counts as a rest day without a schedule.
    FConfigTurnoDiaAnt = FTurno->GetConfiguracionDia(DiaDeFecha(FFechaDiaAnt));
    bool anteriorAbierto = false;
    if (FConfigTurnoDiaAnt) {
        // Start of yesterday's window, with its date: entry at 22:00 and a tolerance of 10 minutes
        // give yesterday 21:50. The probes accept only records later than this.
        FHoraEntradaTurnoAnt = RestaDuracion(FTurno->ToleranciaEntrada(), EnFecha(FFechaDiaAnt, FConfigTurnoDiaAnt->HoraEntrada));
        anteriorAbierto =
            FConfigTurnoDiaAnt->EsTurnoNocturno() || FConfigTurnoDiaAnt->TipoHorario == TTipoHorario::thAbierto;
    }
    std::unique_ptr<TbrlIncidenciaAsistencia> incidencia;
    // The registration goes to yesterday's shift when that shift could run on, its trigger record
    // exists and no exit closed it. For an entry yesterday at 21:55 on a 22:00 night shift, an
    // exit today at 06:00 is judged against yesterday. The probes also report to Encontro, so
    // running them changes what the exit validator remembers.
    if (anteriorAbierto && Sondea(TipoDisparador()) && !Sondea(TTipoRegistro::trSalida)) {
        incidencia = ValidaTurnoAnterior();
    } else {
        // Needed because the probes may not have run; if they did, this returns at once.
        CargaRegistros();
        TDateTime inicioHoy = InicioDia(reg);
        // Yesterday's rows and the registration itself are passed over. RevisaRegistroHoy may
        // throw, which ends the scan and refuses the registration.
        for (const auto& r : FRegistrosDosDias)
            if (r->Id() != aRegistroAsistencia.Id() && !Antes(r->FechaHoraRegistro(), inicioHoy)) RevisaRegistroHoy(*r);
        incidencia = ValidaHoy();
    }
    // Pointers returned by BuscaRegistroTurnoAnterior point into these rows and are invalid from
    // here on.
    FRegistrosDosDias.clear();
    // No incidence means plain acceptance, and the caller's pointer is left as it was.
    if (!incidencia) return true;
    aIncidenciaAsistencia = std::move(incidencia);
    return false;
}

void TbrlValidadorRegistroTurnoAnterior::CargaRegistros() {
    // A separate flag, since an empty result is valid too and must not be read again on each
    // probe.
    if (FRegistrosLeidos) return;
    // Read once per validation: every probe and today's scan look at the same rows.
    FRegistrosDosDias = Lector(FLectorRegistrosAsistencia)
                            .GetRegistrosAsistencia(FFechaDiaAnt, FRegistroAsistencia->FechaHoraRegistro(),
                                                    EmpleadoDe(*FRegistroAsistencia).EmpleadoId());
    FRegistrosLeidos = true;
}

const TbrlRegistroAsistencia* TbrlValidadorRegistroTurnoAnterior::BuscaRegistroTurnoAnterior(TTipoRegistro aTipo) {
    CargaRegistros();
    // Without a shift day for yesterday, FHoraEntradaTurnoAnt was not set in this call and must
    // not be compared.
    if (!FConfigTurnoDiaAnt) return nullptr;
    for (const auto& r : FRegistrosDosDias)
        if (r->Id() != FRegistroAsistencia->Id() && r->TipoRegistro() == aTipo &&
            Antes(FHoraEntradaTurnoAnt, r->FechaHoraRegistro()))
            return r.get();
    return nullptr;
}

bool TbrlValidadorRegistroTurnoAnterior::Sondea(TTipoRegistro aTipo) {
    const TbrlRegistroAsistencia* r = BuscaRegistroTurnoAnterior(aTipo);
    if (r) Encontro(*r);
    return r != nullptr;
}

// Separates today's records from the tail of last night's shift. With a closed entry at 08:00 and
// a tolerance of 10 minutes the limit is 07:50, so an exit at 06:00 does not count as today's
// exit.
bool TbrlValidadorRegistroTurnoAnterior::DespuesDeLimiteHoy(const TbrlRegistroAsistencia& aRegistro) const {
    TDateTime limite = FConfigTurnoDiaActual->TipoHorario == TTipoHorario::thCerrado
                           ? HoraMenos(FTurno->ToleranciaEntrada(), FConfigTurnoDiaActual->HoraEntrada)
                           : TDateTime(0);
    return HoraDespues(aRegistro.FechaHoraRegistro(), limite);
}

// ---- exit -------------------------------------------------------------------------

void TbrlValidadorRegistroAsistenciaSalida::Reinicia() {
    // Each time is meaningful only while its flag is true; the flags are what later code tests.
    FIniComidaRegistrado = FFinComidaRegistrado = FEntradaRegistrada = false;
    FHoraEntrada = FHoraIniComida = FHoraFinComida = TDateTime();
}

// The last record handed in for a kind wins. Since today's scan runs newest first, the day's
// earliest record of each kind is the one that stays.
void TbrlValidadorRegistroAsistenciaSalida::Recuerda(const TbrlRegistroAsistencia& r) {
    switch (r.TipoRegistro()) {
        case TTipoRegistro::trEntrada:
            FEntradaRegistrada = true;
            FHoraEntrada = r.FechaHoraRegistro();
            break;
        case TTipoRegistro::trInicioComida:
            FIniComidaRegistrado = true;
            FHoraIniComida = r.FechaHoraRegistro();
            break;
        case TTipoRegistro::trFincomida:
            FFinComidaRegistrado = true;
            FHoraFinComida = r.FechaHoraRegistro();
            break;
        case TTipoRegistro::trSalida: break;
    }
}

void TbrlValidadorRegistroAsistenciaSalida::Encontro(const TbrlRegistroAsistencia& aRegistro) { Recuerda(aRegistro); }

std::unique_ptr<TbrlIncidenciaAsistencia> TbrlValidadorRegistroAsistenciaSalida::ValidaTurnoAnterior() {
    // These probes check and collect at once: through Encontro they store the meal times that
    // EvaluaSalida uses next. The end is probed only when a start was found.
    if (Sondea(TTipoRegistro::trInicioComida) && !Sondea(TTipoRegistro::trFincomida))
        Rechaza(*FRegistroAsistencia, " no ha registrado su fin de comida.");
    return EvaluaSalida(*FConfigTurnoDiaAnt, true);
}

void TbrlValidadorRegistroAsistenciaSalida::RevisaRegistroHoy(const TbrlRegistroAsistencia& aRegistro) {
    // An exit before the limit belongs to the earlier shift, so it is let through, and Recuerda
    // stores nothing for it.
    if (aRegistro.TipoRegistro() == TTipoRegistro::trSalida && DespuesDeLimiteHoy(aRegistro))
        Rechaza(*FRegistroAsistencia, " ya registró su salida.");
    Recuerda(aRegistro);
}

std::unique_ptr<TbrlIncidenciaAsistencia> TbrlValidadorRegistroAsistenciaSalida::ValidaHoy() {
    if (FIniComidaRegistrado && !FFinComidaRegistrado) Rechaza(*FRegistroAsistencia, " no ha registrado su fin de comida.");
    // A meal start is enough evidence of presence: only when both it and the entry are missing is
    // the exit refused.
    if (!FIniComidaRegistrado && !FEntradaRegistrada) Rechaza(*FRegistroAsistencia, " no ha registrado entrada.");
    return EvaluaSalida(*FConfigTurnoDiaActual, false);
}

// Minutes between two moments, or 0 when either is missing or they are out of order, so a gap in
// the records cannot subtract time. From 08:00 to 13:00 gives 300.
int TbrlValidadorRegistroAsistenciaSalida::MinutosSiAntes(bool aHayDesde, TDateTime aDesde, bool aHayHasta,
                                                          TDateTime aHasta) const {
    return aHayDesde && aHayHasta && Antes(aDesde, aHasta) ? MinutosEntre(aDesde, aHasta) : 0;
}

// Judges the exit in three stages, the first that applies deciding: a free day, a closed schedule,
// an open schedule. Null means accepted without an incidence.
std::unique_ptr<TbrlIncidenciaAsistencia> TbrlValidadorRegistroAsistenciaSalida::EvaluaSalida(TbrlTurnoDet& aCfg,
                                                                                               bool aEsDiaAnterior) {
    TbrlRegistroAsistencia& registro = *FRegistroAsistencia;
    registro.SetConfigTurnoDia(&aCfg);
    TDateTime reg = registro.FechaHoraRegistro();
    if (!FLectorDiasInhabiles)
        throw std::runtime_error("Error en TbrlValidadorRegistroAsistenciaSalida: lector de días inhábiles no asignado.");
    bool aplicaExtras = FTurno->AplicarHorasExtras();

    // Day off: everything worked is overtime.
    auto descanso = [](const TbrlTurnoDet* d) { return !d || d->TipoDia == TTipoDia::ttdDescanso; };
    // A non-working day, a rest day and a weekday without a row all count as free. For a shift
    // begun yesterday, either of the two days being free turns the whole span into overtime.
    bool hoyLibre = FLectorDiasInhabiles->EsDiaInhabil(reg) || descanso(FConfigTurnoDiaActual);
    bool ayerLibre = aEsDiaAnterior && (FLectorDiasInhabiles->EsDiaInhabil(FFechaDiaAnt) || descanso(FConfigTurnoDiaAnt));
    if (hoyLibre || ayerLibre) {
        int minutos;
        // With meal records the work is two stretches: 08:00 to 13:00 and 14:00 to 17:00 give 300
        // + 180 = 480 minutes. With none, it is entry to exit.
        if (!FIniComidaRegistrado && !FFinComidaRegistrado)
            minutos = MinutosSiAntes(FEntradaRegistrada, FHoraEntrada, true, reg);
        else
            minutos = MinutosSiAntes(FEntradaRegistrada, FHoraEntrada, FIniComidaRegistrado, FHoraIniComida) +
                      MinutosSiAntes(FFinComidaRegistrado, FHoraFinComida, true, reg);
        if (minutos > 0 && aplicaExtras) return Incidencia(registro, "H", minutos);
        return nullptr;
    }

    if (aCfg.TipoHorario == TTipoHorario::thCerrado) {
        // Leaving too early is tested before any overtime: with exit at 17:00 and a tolerance of
        // 10 minutes, a registration before 16:50 gives "F".
        if (HoraAntes(reg, HoraMenos(FTurno->ToleranciaSalida(), aCfg.HoraSalida))) return Incidencia(registro, "F");
        // Leaving within the tolerance ends the matter only if the meal is accounted for;
        // otherwise the skipped meal may still count as overtime below.
        bool comidaCubierta = !aCfg.HayHorarioComida || (FIniComidaRegistrado && FFinComidaRegistrado);
        if (comidaCubierta && !HoraDespues(reg, HoraMas(FTurno->ToleranciaSalida(), aCfg.HoraSalida))) return nullptr;
        int minutos = 0;
        // A scheduled meal with neither start nor end registered counts as worked: 13:00 to 14:00
        // adds 60 minutes.
        if (aCfg.HayHorarioComida && !FIniComidaRegistrado && !FFinComidaRegistrado)
            minutos += MinutosEntre(aCfg.HoraIniComida, aCfg.HoraFinComida);
        // The exit time is put on the registration's own date, so a night shift that ends at 06:00
        // is measured against this morning. Overtime runs from the exit time, not from the end of
        // the tolerance: leaving at 17:30 for 17:00 adds 30, or 90 in all with a skipped meal of
        // 60.
        TDateTime salida = EnFecha(reg, aCfg.HoraSalida);
        if (Antes(salida, reg)) minutos += MinutosEntre(salida, reg);
        if (minutos > 0 && aplicaExtras) return Incidencia(registro, "H", minutos);
        return nullptr;
    }

    // Open schedule: the hours worked against the hours to work, in whole minutes.
    int trabajados = (FEntradaRegistrada ? MinutosEntre(FHoraEntrada, reg) : 0) -
                     (FIniComidaRegistrado && FFinComidaRegistrado ? MinutosEntre(FHoraIniComida, FHoraFinComida) : 0);
    int laborar = 0;
    try {
        const std::string& h = aCfg.HorasLaborar;
        // Hours are the first two characters and minutes the last two: "08:30" gives 8 * 60 + 30 =
        // 510. The size test keeps the start position from going below zero on a short text.
        laborar = ParteDuracion(h, 0, 2) * 60 + ParteDuracion(h, h.size() < 2 ? 0 : h.size() - 2, 2);
    } catch (const std::invalid_argument&) {
        // Hours that cannot be read count as nothing to work, so any time beyond the tolerance
        // becomes overtime.
        laborar = 0;
    }
    int tolerancia = MinutosDuracion(FTurno->ToleranciaSalida());
    // The tolerance decides whether there is overtime but is not deducted from it. With 480
    // minutes to work and a tolerance of 10, 495 worked give 15 of overtime, 485 give nothing and
    // 465 give "F".
    if (trabajados > laborar + tolerancia)
        return aplicaExtras ? Incidencia(registro, "H", trabajados - laborar) : nullptr;
    if (trabajados < laborar - tolerancia) return Incidencia(registro, "F");
    return nullptr;
}

// ---- start of meal --------------------------------------------------------------

std::unique_ptr<TbrlIncidenciaAsistencia> TbrlValidadorRegistroAsistenciaInicioComida::ValidaTurnoAnterior() {
    // Tested before the duplicate probe, so a shift day without a meal gets this message even when
    // a meal start exists.
    if (SinComidaCerrado(*FConfigTurnoDiaAnt)) throw std::runtime_error(kSinHorarioComida);
    if (Sondea(TTipoRegistro::trInicioComida)) Rechaza(*FRegistroAsistencia, " ya registró su inicio de comida.");
    return EvaluaInicioComida(*FConfigTurnoDiaAnt);
}

void TbrlValidadorRegistroAsistenciaInicioComida::RevisaRegistroHoy(const TbrlRegistroAsistencia& aRegistro) {
    TTipoRegistro tipo = aRegistro.TipoRegistro();
    if (tipo == TTipoRegistro::trSalida && DespuesDeLimiteHoy(aRegistro))
        Rechaza(*FRegistroAsistencia, " ya registró su salida.");
    if (tipo == TTipoRegistro::trInicioComida && DespuesDeLimiteHoy(aRegistro))
        Rechaza(*FRegistroAsistencia, " ya registró su inicio de comida.");
    // Unlike the exit and the meal start, an entry counts at any hour of today, with no limit
    // test.
    if (tipo == TTipoRegistro::trEntrada) FEntradaRegistrada = true;
}

std::unique_ptr<TbrlIncidenciaAsistencia> TbrlValidadorRegistroAsistenciaInicioComida::ValidaHoy() {
    if (!FEntradaRegistrada) Rechaza(*FRegistroAsistencia, " no ha registrado su entrada.");
    return EvaluaInicioComida(*FConfigTurnoDiaActual);
}

// Yields no incidence on any path: a meal start is either accepted with null or refused with an
// exception.
std::unique_ptr<TbrlIncidenciaAsistencia> TbrlValidadorRegistroAsistenciaInicioComida::EvaluaInicioComida(
    TbrlTurnoDet& aCfg) {
    FRegistroAsistencia->SetConfigTurnoDia(&aCfg);
    // An open schedule or a floating meal has no fixed window, so the hour is not judged.
    if (aCfg.TipoHorario != TTipoHorario::thCerrado || !aCfg.HorasComidaFlotante.empty()) return nullptr;
    if (!FConfigTurnoDiaActual->HayHorarioComida) throw std::runtime_error(kSinHorarioComida);
    TDateTime reg = FRegistroAsistencia->FechaHoraRegistro();
    // With a meal from 13:00 to 14:00 and a tolerance of 10 minutes, a start before 12:50 is
    // refused, and from 14:00 on it is refused by the last test.
    if (HoraAntes(reg, HoraMenos(FTurno->ToleranciaEntrada(), aCfg.HoraIniComida)))
        throw std::runtime_error("No es posible registrar el inicio de comida antes de la hora de comida (" +
                                 HoraLarga(aCfg.HoraIniComida) + ").");
    // Comes before the end-of-meal test, so the tolerance wins on a very short meal: for 13:00 to
    // 13:05 with 10 minutes, 13:08 is still accepted.
    if (!HoraDespues(reg, HoraMas(FTurno->ToleranciaEntrada(), aCfg.HoraIniComida))) return nullptr;
    if (!HoraAntes(reg, aCfg.HoraFinComida))
        throw std::runtime_error("No es posible registrar el inicio de comida después de la hora de fin de comida.");
    return nullptr;
}

// ---- end of meal ----------------------------------------------------------------

std::unique_ptr<TbrlIncidenciaAsistencia> TbrlValidadorRegistroAsistenciaFinComida::ValidaTurnoAnterior() {
    if (SinComidaCerrado(*FConfigTurnoDiaAnt)) throw std::runtime_error(kSinHorarioComida);
    // No test for a missing meal start is needed here: TipoDisparador is the meal start, so this
    // path is taken only once one was found.
    if (Sondea(TTipoRegistro::trFincomida)) Rechaza(*FRegistroAsistencia, " ya registró su fin de comida.");
    return EvaluaFinComida(*FConfigTurnoDiaAnt);
}

void TbrlValidadorRegistroAsistenciaFinComida::RevisaRegistroHoy(const TbrlRegistroAsistencia& aRegistro) {
    TTipoRegistro tipo = aRegistro.TipoRegistro();
    if (tipo == TTipoRegistro::trSalida && DespuesDeLimiteHoy(aRegistro))
        Rechaza(*FRegistroAsistencia, " ya registró su salida.");
    if (tipo == TTipoRegistro::trFincomida && DespuesDeLimiteHoy(aRegistro))
        Rechaza(*FRegistroAsistencia, " ya registró su fin de comida.");
    // A start before the limit, such as 02:00 when the day's entry is 08:00, belongs to the
    // earlier shift and does not open today's meal.
    if (tipo == TTipoRegistro::trInicioComida && DespuesDeLimiteHoy(aRegistro)) FIniComidaHoy = true;
}

std::unique_ptr<TbrlIncidenciaAsistencia> TbrlValidadorRegistroAsistenciaFinComida::ValidaHoy() {
    // The flag is complete only after the scan of today's rows, which is why this refusal waits
    // until here.
    if (!FIniComidaHoy) Rechaza(*FRegistroAsistencia, " no ha registrado su inicio de comida.");
    return EvaluaFinComida(*FConfigTurnoDiaActual);
}

std::unique_ptr<TbrlIncidenciaAsistencia> TbrlValidadorRegistroAsistenciaFinComida::EvaluaFinComida(TbrlTurnoDet& aCfg) {
    FRegistroAsistencia->SetConfigTurnoDia(&aCfg);
    if (aCfg.TipoHorario != TTipoHorario::thCerrado) return nullptr;
    TDateTime reg = FRegistroAsistencia->FechaHoraRegistro();
    // Only lateness is judged; coming back early is accepted. With the meal ending at 14:00 and
    // tolerances of 10 and 20 minutes, a return up to 14:10 is accepted, up to 14:20 gives "R" and
    // later "F".
    if (!HoraDespues(reg, HoraMas(FTurno->ToleranciaEntrada(), aCfg.HoraFinComida))) return nullptr;
    bool retardo = !HoraDespues(reg, HoraMas(FTurno->ToleranciaRetardo(), aCfg.HoraFinComida));
    return Incidencia(*FRegistroAsistencia, retardo ? "R" : "F");
}

// ---- factory --------------------------------------------------------------------

std::shared_ptr<IbrlValidadorRegistroAsistencia> TbrlFactoryValidadorRegistrosAsistencia::CrearValidadorRegistroAsistencia(
    TTipoRegistro aTipoRegistroAsistencia, std::shared_ptr<IBrlLectorDiasInhabiles> aLectorDiasInhabiles) {
    // The validators come out without a record reader; the caller must set it before the first
    // validation. Kinds other than the exit ignore the non-working-day reader.
    switch (aTipoRegistroAsistencia) {
        case TTipoRegistro::trEntrada: return std::make_shared<TbrlValidadorRegistroAsistenciaEntrada>();
        case TTipoRegistro::trSalida: {
            auto v = std::make_shared<TbrlValidadorRegistroAsistenciaSalida>();
            v->SetLectorDiasInhabiles(std::move(aLectorDiasInhabiles));
            return v;
        }
        case TTipoRegistro::trInicioComida: return std::make_shared<TbrlValidadorRegistroAsistenciaInicioComida>();
        case TTipoRegistro::trFincomida: return std::make_shared<TbrlValidadorRegistroAsistenciaFinComida>();
    }
    // Reached only with a value outside the four kinds, so a caller that converts numbers to the
    // enum can get null.
    return nullptr;
}

}  // namespace brl
