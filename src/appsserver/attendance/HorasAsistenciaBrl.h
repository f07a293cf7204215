#pragma once
// Time arithmetic of the attendance rules, in whole milliseconds so that moments read
// from the database and computed bounds compare exactly.
#include <cstdint>
#include <string>

#include "platform/os/DateTime.h"

namespace brl::asistencia {

constexpr std::int64_t kMsDia = 86400000;

// Milliseconds since midnight of the time of day.
inline std::int64_t MsDelDia(TDateTime t) { return t.TimePart().TotalMilliseconds(); }
// 00:00:00 and 23:59:59 (no fraction) of the moment's day.
inline TDateTime InicioDia(TDateTime t) { return t.DatePart(); }
inline TDateTime FinDia(TDateTime t) {
    return TDateTime::FromTotalMilliseconds(t.DatePart().TotalMilliseconds() + kMsDia - 1000);
}
inline TDateTime MasDias(TDateTime t, int dias) {
    return TDateTime::FromTotalMilliseconds(t.TotalMilliseconds() + dias * kMsDia);
}
inline bool MismaFecha(TDateTime a, TDateTime b) { return a.DatePart() == b.DatePart(); }
// The date of one moment at the time of day of another.
inline TDateTime EnFecha(TDateTime fecha, TDateTime hora) {
    return TDateTime::FromTotalMilliseconds(fecha.DatePart().TotalMilliseconds() + MsDelDia(hora));
}
// Whole minutes of the absolute difference, truncated.
inline int MinutosEntre(TDateTime a, TDateTime b) {
    std::int64_t d = a.TotalMilliseconds() - b.TotalMilliseconds();
    return static_cast<int>((d < 0 ? -d : d) / 60000);
}
inline bool Antes(TDateTime a, TDateTime b) { return a.TotalMilliseconds() < b.TotalMilliseconds(); }
// Time-of-day comparison (dates ignored).
inline bool HoraAntes(TDateTime a, TDateTime b) { return MsDelDia(a) < MsDelDia(b); }
inline bool HoraDespues(TDateTime a, TDateTime b) { return MsDelDia(a) > MsDelDia(b); }

inline std::string HoraCorta(TDateTime t) { return t.Format("hh:nn"); }
inline std::string HoraLarga(TDateTime t) { return t.Format("hh:nn:ss"); }

}  // namespace brl::asistencia

namespace brl::asistencia {

// The integer of Largo characters from Inicio of a text; std::invalid_argument when
// they are not one (an empty part included).
int ParteDuracion(const std::string& aTexto, std::size_t aInicio, std::size_t aLargo);
// Minutes of a duration text "hhmm" (characters 1-2 and 3-4); unreadable texts raise.
int MinutosDuracion(const std::string& aDuracion);

}  // namespace brl::asistencia
