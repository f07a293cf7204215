/*
 * Holds attendance incidences as plain values and keeps them in an owning list reached by 0-based
 * index. The type is stored as a letter, which LetraTipoIncidAsistencia gives for an enum value
 * and EsFaltaParcial compares.
 */
#include "payroll/IncidenciasAsistenciaBrl.h"

#include <stdexcept>

namespace brl {

std::string LetraTipoIncidAsistencia(TTipoIncidAsistencia aTipo) {
    switch (aTipo) {
        case TTipoIncidAsistencia::taFalta: return "F";
        case TTipoIncidAsistencia::taHorasExtras: return "H";
        case TTipoIncidAsistencia::taPermiso: return "P";
        case TTipoIncidAsistencia::taRetardo: return "R";
    }
    // Reached just by a value outside the enum, which gives an empty letter.
    return std::string();
}

TbrlIncidenciaAsistencia::TbrlIncidenciaAsistencia() = default;

TbrlIncidenciaAsistencia::TbrlIncidenciaAsistencia(int aEmpleadoId, const std::string& aTipo, TDateTime aFecha,
                                                   const std::string& aTipoPermiso,
                                                   const std::string& aHorasExtras,
                                                   const std::string& aHorasFaltas)
    : FEmpleadoId(aEmpleadoId), FTipo(aTipo), FFecha(aFecha), FTipoPermiso(aTipoPermiso),
      FHorasExtras(aHorasExtras) {
    // "0000" is dropped so that a whole-day absence has one form, the empty text.
    if (!aHorasFaltas.empty() && aHorasFaltas != "0000") FHorasFaltas = aHorasFaltas;
}

// "0000" is tested again because SetHorasFaltas stores its text unfiltered. An "F" with "0230" is
// partial; an "F" with no hours is not.
bool TbrlIncidenciaAsistencia::EsFaltaParcial() const {
    return FTipo == "F" && !FHorasFaltas.empty() && FHorasFaltas != "0000";
}

void TbrlIncidenciasAsistencia::AgregaIncidencia(std::unique_ptr<TbrlIncidenciaAsistencia> aIncidencia) {
    if (aIncidencia) FListaIncidencias.push_back(std::move(aIncidencia));
}

void TbrlIncidenciasAsistencia::ValidaIndex(int aIndex) const {
    if (aIndex < 0 || aIndex >= NumIncidencias()) throw std::runtime_error("Index no válido.");
}

TbrlIncidenciaAsistencia& TbrlIncidenciasAsistencia::GetIncidenciaPorIndex(int aIndex) const {
    ValidaIndex(aIndex);
    return *FListaIncidencias[static_cast<size_t>(aIndex)];
}

// Destroys the incidence and moves later ones down by one, so a loop that deletes should run from
// the last index to the first.
void TbrlIncidenciasAsistencia::EliminaIncidenciaPorIndex(int aIndex) {
    ValidaIndex(aIndex);
    FListaIncidencias.erase(FListaIncidencias.begin() + aIndex);
}

}  // namespace brl
