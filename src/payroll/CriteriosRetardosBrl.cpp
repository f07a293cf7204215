/*
 * Reads the late-arrival flag and count once, at construction, so a later change in the
 * preferences does not reach a criteria object already built.
 */
#include "payroll/CriteriosRetardosBrl.h"

#include "payroll/PreferenciasNoBrl.h"

namespace brl {

TbrlCriterioRetardosPreferencias::TbrlCriterioRetardosPreferencias(const TbrlPreferEmpresa& Prefer)
    : FEsCriterioRetardos(PreferEsS(Prefer, "ES_CRITERIOS_RETARDOS")),
      FNumeroRetardosFalta(PreferEntero(Prefer, "NUM_RETARDOS_FALTA")) {}

std::shared_ptr<ICriterioRetardos> CreaCriterioRetardos(const TbrlPreferEmpresa& Prefer) {
    return std::make_shared<TbrlCriterioRetardosPreferencias>(Prefer);
}

}  // namespace brl
