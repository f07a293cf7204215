/*
 * Loads a work shift with up to seven day settings, and provides the arithmetic for durations
 * written as text, two digits of hours and two of minutes. LoadFromId reads the header row through
 * LeeEncabezado and then one TbrlTurnoDet per detail row; GetConfiguracionDia searches that list
 * by day. SetTransaction must come before loading.
 */
#include "payroll/TurnoBrl.h"

#include <charconv>
#include <stdexcept>

#include "payroll/AccesoDatosNoBrl.h"

namespace brl {

// Wednesday is "I" because "M" is already Tuesday. Case matters, and an unknown letter gives
// tdNinguno.
TDia DiaDeLetra(const std::string& Letra) {
    if (Letra == "L") return TDia::tdLunes;
    if (Letra == "M") return TDia::tdMartes;
    if (Letra == "I") return TDia::tdMiercoles;
    if (Letra == "J") return TDia::tdJueves;
    if (Letra == "V") return TDia::tdViernes;
    if (Letra == "S") return TDia::tdSabado;
    if (Letra == "D") return TDia::tdDomingo;
    return TDia::tdNinguno;
}

// The cast needs the values of TDia to follow the day numbering of DayOfTheWeek, moved down by
// one; reordering the enum would shift the days.
TDia DiaDeFecha(TDateTime Fecha) { return static_cast<TDia>(Fecha.DayOfTheWeek() - 1); }

namespace {

// Reads two characters from inicio: "0830" gives 8 at 0 and 30 at 2. A short text or one with a
// colon, such as "08:30", raises an error. The plus sign is skipped by hand because from_chars
// rejects it.
int ParteDuracion(const std::string& Duracion, size_t inicio) {
    std::string parte = inicio < Duracion.size() ? Duracion.substr(inicio, 2) : std::string();
    int v = 0;
    const char* b = parte.data();
    const char* e = b + parte.size();
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    if (parte.empty() || r.ec != std::errc() || r.ptr != e)
        throw std::invalid_argument("'" + parte + "' no es un valor entero válido");
    return v;
}

// Adding "0130" to 08:00 moves 1800 seconds and then 60 minutes, to 09:30; signo -1 goes back to
// 06:30.
TDateTime Desplaza(const std::string& Duracion, TDateTime Fecha, int signo) {
    int hh = ParteDuracion(Duracion, 0);
    int mm = ParteDuracion(Duracion, 2);
    return Fecha.AddSeconds(signo * mm * 60.0).AddMinutes(signo * hh * 60.0);
}

}  // namespace

TDateTime SumaDuracion(const std::string& Duracion, TDateTime Fecha) { return Desplaza(Duracion, Fecha, 1); }

TDateTime RestaDuracion(const std::string& Duracion, TDateTime Fecha) { return Desplaza(Duracion, Fecha, -1); }

TDateTime FechaSinHora(TDateTime Fecha) { return Fecha.DatePart(); }

TDateTime HoraSinFecha(TDateTime Fecha) { return Fecha.TimePart(); }

// 95 minutes give "0135". Up to 5999 the result has the four digits that SumaDuracion and
// RestaDuracion read.
std::string MinutosADuracion(int Minutos) {
    if (Minutos < 0) throw std::invalid_argument("Los minutos de una duración no pueden ser negativos.");
    auto dos = [](int v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); };
    return dos(Minutos / 60) + dos(Minutos % 60);
}

TbrlTurno::TbrlTurno() : FdtstTurno(std::make_unique<TbrlDAQuery>()), FdtstTurnoDet(std::make_unique<TbrlDAQuery>()) {
    AsignaSQL(*FdtstTurno, {"SELECT * ", "FROM TURNOS ", "WHERE TURNO_ID = :TURNO_ID"});
    AsignaSQL(*FdtstTurnoDet, {"SELECT * ", "FROM TURNOS_DET ", "WHERE TURNO_ID = :TURNO_ID"});
}

TbrlTurno::~TbrlTurno() = default;

void TbrlTurno::SetTransaction(TbrlDATransaction* Value) {
    FTransaction = Value;
    VinculaQueries(Value, {FdtstTurno.get(), FdtstTurnoDet.get()},
                   "Error: La base de datos no se ha asignado a la transacción del objeto de Empleado.");
}

void TbrlTurno::LoadFromId(int aTurnoId) {
    ValidaTransaccion(FTransaction, "Error: La transacción no se ha asignado al objeto Empleado.");
    FTurnoId = aTurnoId;
    FdtstTurno->Close();
    FdtstTurnoDet->Close();
    // Emptied before the shift is looked up, so a missing one does not keep the days of the
    // previous load. This also destroys the objects that GetConfiguracionDia returned earlier.
    FConfigTurnoDias.clear();
    FdtstTurno->ParamByName("TURNO_ID").SetAsInteger(aTurnoId);
    FdtstTurno->Open();
    if (FdtstTurno->IsEmpty()) {
        FTurnoId = -1;
        FdtstTurno->Close();
        return;
    }
    FdtstTurnoDet->ParamByName("TURNO_ID").SetAsInteger(aTurnoId);
    FdtstTurnoDet->Open();
    LeeEncabezado();
    TbrlDADataset& d = *FdtstTurnoDet;
    // Stops at seven settings even if more rows exist. The query sets no order, so the position in
    // the list says nothing about the day.
    for (d.First(); !d.Eof() && FConfigTurnoDias.size() < 7; d.Next()) {
        auto dia = std::make_unique<TbrlTurnoDet>();
        dia->Dia = DiaDeLetra(LeeTexto(d, "DIA"));
        // Only "D" is a rest day and only "C" a closed schedule; another value, or none, falls to
        // the normal and open cases.
        dia->TipoDia = LeeTexto(d, "TIPO_DIA") == "D" ? TTipoDia::ttdDescanso : TTipoDia::ttdNormal;
        dia->TipoHorario = LeeTexto(d, "TIPO_HORARIO") == "C" ? TTipoHorario::thCerrado : TTipoHorario::thAbierto;
        if (!EsNulo(d, "HORA_ENTRADA")) dia->HoraEntrada = HoraSinFecha(LeeFecha(d, "HORA_ENTRADA"));
        if (!EsNulo(d, "HORA_SALIDA")) dia->HoraSalida = HoraSinFecha(LeeFecha(d, "HORA_SALIDA"));
        bool ventana = !EsNulo(d, "HORA_INICIO_COMIDA") && !EsNulo(d, "HORA_FIN_COMIDA");
        // Either a complete meal window or a floating meal duration counts; a start without an end
        // does not.
        dia->HayHorarioComida = ventana || !EsNulo(d, "HORAS_COMIDA_FLOTANTE");
        if (dia->HayHorarioComida) {
            dia->HoraIniComida = HoraSinFecha(LeeFecha(d, "HORA_INICIO_COMIDA"));
            dia->HoraFinComida = HoraSinFecha(LeeFecha(d, "HORA_FIN_COMIDA"));
        }
        dia->HorasLaborar = LeeTexto(d, "HORAS_LABORAR");
        dia->HorasComidaFlotante = LeeTexto(d, "HORAS_COMIDA_FLOTANTE");
        FConfigTurnoDias.push_back(std::move(dia));
    }
    FdtstTurno->Close();
    FdtstTurnoDet->Close();
}

// Expects FdtstTurno to be open on the shift's row.
void TbrlTurno::LeeEncabezado() {
    if (!FTransaction) throw std::runtime_error("Error: La transacción no se ha asignado al objeto de Empleado.");
    TbrlDADataset& t = *FdtstTurno;
    FTurnoId = LeeEntero(t, "TURNO_ID");
    FNombre = LeeTexto(t, "NOMBRE");
    FToleranciaEntrada = LeeTexto(t, "TOLERANCIA_ENTRADA");
    FToleranciaSalida = LeeTexto(t, "TOLERANCIA_SALIDA");
    FMargenEntrada = LeeTexto(t, "MARGEN_ENTRADA");
    FAplicarHorasExtras = LeeLogico(t, "APLICAR_HORAS_EXTRAS");
    FToleranciaRetardo = LeeTexto(t, "TOLERANCIA_RETARDO");
}

// The first match wins if a day is repeated, and nullptr means the day has no setting. The shift
// keeps ownership, so the pointer is valid only until the next load.
TbrlTurnoDet* TbrlTurno::GetConfiguracionDia(TDia aDia) const {
    if (aDia == TDia::tdNinguno) return nullptr;
    for (const auto& d : FConfigTurnoDias)
        if (d && d->Dia == aDia) return d.get();
    return nullptr;
}

}  // namespace brl
