#pragma once
// An employee's shift: the header row of TURNOS and one day configuration per row of
// TURNOS_DET; and the time helpers of the attendance code (four-digit hhmm duration
// texts, weekday of a date, date and time parts).
#include <memory>
#include <string>
#include <vector>

#include "platform/os/DateTime.h"

namespace brl {

class TbrlDATransaction;
class TbrlDADataset;

enum class TTipoHorario { thAbierto, thCerrado };
enum class TTipoDia { ttdNormal, ttdDescanso };
// tdNinguno: a row whose day letter is none of the seven; it matches no weekday.
enum class TDia { tdLunes, tdMartes, tdMiercoles, tdJueves, tdViernes, tdSabado, tdDomingo, tdNinguno };

// "L", "M", "I", "J", "V", "S", "D" (exact letter case); any other text tdNinguno.
TDia DiaDeLetra(const std::string& Letra);

class TbrlTurnoDet {
public:
    TTipoHorario TipoHorario = TTipoHorario::thAbierto;
    TTipoDia TipoDia = TTipoDia::ttdNormal;
    TDia Dia = TDia::tdNinguno;
    TDateTime HoraEntrada;
    TDateTime HoraSalida;
    bool HayHorarioComida = false;
    TDateTime HoraIniComida;
    TDateTime HoraFinComida;
    std::string HorasLaborar;
    std::string HorasComidaFlotante;

    // The exit time is earlier than the entry time: the shift ends the next day.
    bool EsTurnoNocturno() const { return HoraSalida < HoraEntrada; }
};

using ArrayTurnoDet = std::vector<std::unique_ptr<TbrlTurnoDet>>;

class TbrlTurno {
public:
    TbrlTurno();
    ~TbrlTurno();
    TbrlTurno(const TbrlTurno&) = delete;
    TbrlTurno& operator=(const TbrlTurno&) = delete;

    TbrlDATransaction* Transaction() const { return FTransaction; }
    // Binds both queries to the transaction and its default database; nullptr unbinds.
    void SetTransaction(TbrlDATransaction* Value);
    // Loads the shift; an id that does not exist leaves TurnoId -1 and no days.
    void LoadFromId(int aTurnoId);
    // The first loaded day of that weekday, owned by the shift; nullptr when none.
    TbrlTurnoDet* GetConfiguracionDia(TDia aDia) const;

    int TurnoId() const { return FTurnoId; }
    const std::string& Nombre() const { return FNombre; }
    const std::string& ToleranciaEntrada() const { return FToleranciaEntrada; }
    const std::string& ToleranciaSalida() const { return FToleranciaSalida; }
    const std::string& MargenEntrada() const { return FMargenEntrada; }
    bool AplicarHorasExtras() const { return FAplicarHorasExtras; }
    const std::string& ToleranciaRetardo() const { return FToleranciaRetardo; }
    const ArrayTurnoDet& ConfigTurnoDias() const { return FConfigTurnoDias; }

private:
    void LeeEncabezado();

    TbrlDATransaction* FTransaction = nullptr;
    std::unique_ptr<TbrlDADataset> FdtstTurno;
    std::unique_ptr<TbrlDADataset> FdtstTurnoDet;
    int FTurnoId = -1;
    std::string FNombre;
    std::string FToleranciaEntrada;
    std::string FToleranciaSalida;
    std::string FMargenEntrada;
    bool FAplicarHorasExtras = false;
    std::string FToleranciaRetardo;
    ArrayTurnoDet FConfigTurnoDias;
};

// Weekday of a date: Monday tdLunes ... Sunday tdDomingo.
TDia DiaDeFecha(TDateTime Fecha);
// The date-time plus (minus) the hours and minutes of a duration text "hhmm".
// Characters 1-2 or 3-4 that are not an integer raise std::invalid_argument.
TDateTime SumaDuracion(const std::string& Duracion, TDateTime Fecha);
TDateTime RestaDuracion(const std::string& Duracion, TDateTime Fecha);
TDateTime FechaSinHora(TDateTime Fecha);
TDateTime HoraSinFecha(TDateTime Fecha);
// Whole minutes (0 or more) as a duration text: "0130" for 90; hours of 100 or more
// take the digits they need.
std::string MinutosADuracion(int Minutos);

}  // namespace brl
