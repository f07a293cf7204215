/*
 * Chooses which overtime criteria apply and hands their values on. The base constructor reads the
 * weekly maximum for every variant, and the derived constructors then overwrite the protected
 * allowance and factor fields that the shared getters return. ReglaDeCriterio finally copies a
 * criteria object into a plain rule struct.
 */
#include "payroll/CriterioHorasExtrasBrl.h"

#include "payroll/PreferenciasNoBrl.h"

namespace brl {

TBrlCriteriosHorasExtras::TBrlCriteriosHorasExtras(const TbrlPreferEmpresa& Prefer)
    : FEsMaximoHorasExtrasSemana(PreferEsS(Prefer, "ES_MAX_HORAS_EXTRAS_SEMANA")),
      FMaximoHorasExtrasSemana(PreferReal(Prefer, "MAX_HORAS_EXTRAS_SEMANA")) {}

TbrlCriteriosHorasExtrasLFT::TbrlCriteriosHorasExtrasLFT(const TbrlPreferEmpresa& Prefer)
    : TBrlCriteriosHorasExtras(Prefer) {
    FHorasExtDiarias = 3;
    FHorasExtSemana = 9;
    FDiasTrabajadosHorasExt = 3;
    FFactorHorasExtras = 2;
    FFactorHorasExtrasEspeciales = 3;
}

TbrlCriterioHorasExtrasPreferencias::TbrlCriterioHorasExtrasPreferencias(const TbrlPreferEmpresa& Prefer)
    : TBrlCriteriosHorasExtras(Prefer) {
    // Only a weekly allowance exists here; the daily hours and the days per week stay at 0.
    FHorasExtSemana = PreferReal(Prefer, "HORAS_EXTRAS_SEMANA");
    FFactorHorasExtras = PreferReal(Prefer, "FACTOR_HORAS_EXTRA");
    FFactorHorasExtrasEspeciales = PreferReal(Prefer, "FACTOR_HORAS_ESPECIALES");
}

std::shared_ptr<ICriterioHorasExtras> CreaCriterioHorasExtras(const TbrlPreferEmpresa& Prefer) {
    // The law flag is tested first, so it wins when both flags are set.
    if (PreferEsS(Prefer, "CRITERIOS_HORAS_EXTRA_LFT")) return std::make_shared<TbrlCriteriosHorasExtrasLFT>(Prefer);
    if (PreferEsS(Prefer, "APLICAR_PROPIOS_CRITERIOS_HORAS_EXTRA"))
        return std::make_shared<TbrlCriterioHorasExtrasPreferencias>(Prefer);
    return std::make_shared<TBrlCriteriosHorasExtras>(Prefer);
}

// The two pay factors are not part of the rule; they have to be read from the criteria object
// itself.
TbrlReglaHorasExtras ReglaDeCriterio(ICriterioHorasExtras& Criterio) {
    TbrlReglaHorasExtras r;
    r.Semanal = Criterio.EsCriterioSemanal();
    r.HorasExtDiarias = Criterio.GetHorasExtDiarias();
    r.HorasExtSemana = Criterio.GetHorasExtSemana();
    r.DiasTrabajadosHorasExt = Criterio.GetDiasTrabajadosHorasExt();
    r.MaximoSemana = Criterio.GetMaximoHorasExtrasSemana();
    r.NumMaximoSemana = Criterio.GetNumMaximoHorasExtrasSemana();
    return r;
}

}  // namespace brl
