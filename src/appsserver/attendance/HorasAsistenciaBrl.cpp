/*
 * Reads "hhmm" duration texts strictly, so that a malformed one raises instead of counting as zero
 * minutes.
 */
#include "appsserver/attendance/HorasAsistenciaBrl.h"

#include <charconv>
#include <stdexcept>

namespace brl::asistencia {

int ParteDuracion(const std::string& aTexto, std::size_t aInicio, std::size_t aLargo) {
    // A start past the end becomes an empty part, rejected below, where substr would throw
    // std::out_of_range.
    std::string parte = aInicio < aTexto.size() ? aTexto.substr(aInicio, aLargo) : std::string();
    int v = 0;
    auto r = std::from_chars(parte.data(), parte.data() + parte.size(), v);
    if (parte.empty() || r.ec != std::errc() || r.ptr != parte.data() + parte.size())
        throw std::invalid_argument("'" + parte + "' no es un valor entero válido");
    return v;
}

// "0830" gives 8 * 60 + 30 = 510.
int MinutosDuracion(const std::string& aDuracion) {
    return ParteDuracion(aDuracion, 0, 2) * 60 + ParteDuracion(aDuracion, 2, 2);
}

}  // namespace brl::asistencia
