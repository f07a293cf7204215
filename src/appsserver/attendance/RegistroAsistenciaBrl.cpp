/*
 * Translates registration kinds to and from their stored letters and picks the shift time that a
 * registration is compared with. The persistor first gets the shift day from ConfigDiaObligatoria,
 * then passes it to HoraTurnoDeTipo with the record's kind.
 */
#include "appsserver/attendance/RegistroAsistenciaBrl.h"

#include <stdexcept>

namespace brl {

std::string TipoRegistroToStr(TTipoRegistro tipo) {
    switch (tipo) {
        case TTipoRegistro::trEntrada: return "E";
        case TTipoRegistro::trSalida: return "S";
        case TTipoRegistro::trInicioComida: return "N";
        case TTipoRegistro::trFincomida: return "A";
    }
    // Reached only by a value outside the enum; it counts as an exit, as in StrToTipoRegistro and
    // HoraTurnoDeTipo, so letter and time agree.
    return "S";
}

TTipoRegistro StrToTipoRegistro(const std::string& texto) {
    if (texto == "E") return TTipoRegistro::trEntrada;
    if (texto == "N") return TTipoRegistro::trInicioComida;
    if (texto == "A") return TTipoRegistro::trFincomida;
    // "S" has no test of its own and ends here, together with empty text and lower-case letters.
    return TTipoRegistro::trSalida;
}

TbrlRegistroAsistencia::TbrlRegistroAsistencia() = default;

// Starts with Id 0, unlike the -1 of an empty record, and with no incidence or shift day. A null
// employee is accepted here but refused when the record is saved.
TbrlRegistroAsistencia::TbrlRegistroAsistencia(TDateTime aFechaHoraRegistro, TTipoRegistro aTipoRegistro,
                                               std::unique_ptr<TbrlEmpleado> aEmpleado)
    : FId(0),
      FFechaHoraRegistro(aFechaHoraRegistro),
      FTipoRegistro(aTipoRegistro),
      FEmpleado(std::move(aEmpleado)) {}

TDateTime HoraTurnoDeTipo(const TbrlTurnoDet& aDia, TTipoRegistro aTipo) {
    switch (aTipo) {
        case TTipoRegistro::trEntrada: return aDia.HoraEntrada;
        case TTipoRegistro::trSalida: return aDia.HoraSalida;
        case TTipoRegistro::trInicioComida: return aDia.HoraIniComida;
        case TTipoRegistro::trFincomida: return aDia.HoraFinComida;
    }
    return aDia.HoraSalida;
}

TbrlTurnoDet& ConfigDiaObligatoria(const TbrlEmpleado& aEmpleado, TDateTime aFecha) {
    TbrlTurnoDet* dia = aEmpleado.Turno().GetConfiguracionDia(DiaDeFecha(aFecha));
    if (!dia)
        throw std::runtime_error("El turno del empleado " + aEmpleado.NombreCompleto() +
                                 " no tiene configurado el día.");
    // The reference points into the employee's shift, so it must not outlive that shift.
    return *dia;
}

}  // namespace brl
