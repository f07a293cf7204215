#pragma once
// Overtime criteria: how many overtime hours are paid double and with which factors,
// by the labour law or by the company's own payroll preferences.
#include <memory>

#include "payroll/CalculosNoBrl.h"

namespace brl {

class TbrlPreferEmpresa;

class ICriterioHorasExtras {
public:
    virtual ~ICriterioHorasExtras() = default;
    virtual double GetHorasExtDiarias() = 0;
    virtual double GetHorasExtSemana() = 0;
    virtual double GetDiasTrabajadosHorasExt() = 0;
    virtual bool GetMaximoHorasExtrasSemana() = 0;
    virtual double GetNumMaximoHorasExtrasSemana() = 0;
    virtual double GetFactorHorasExtras() = 0;
    virtual double GetFactorHorasExtrasEspeciales() = 0;
    virtual bool EsCriterioSemanal() = 0;
};

// No hours paid double and every factor 0; the weekly maximum from the preferences.
class TBrlCriteriosHorasExtras : public ICriterioHorasExtras {
public:
    explicit TBrlCriteriosHorasExtras(const TbrlPreferEmpresa& Prefer);

    double GetHorasExtDiarias() override { return FHorasExtDiarias; }
    double GetHorasExtSemana() override { return FHorasExtSemana; }
    double GetDiasTrabajadosHorasExt() override { return FDiasTrabajadosHorasExt; }
    bool GetMaximoHorasExtrasSemana() override { return FEsMaximoHorasExtrasSemana; }
    double GetNumMaximoHorasExtrasSemana() override { return FMaximoHorasExtrasSemana; }
    double GetFactorHorasExtras() override { return FFactorHorasExtras; }
    double GetFactorHorasExtrasEspeciales() override { return FFactorHorasExtrasEspeciales; }
    bool EsCriterioSemanal() override { return true; }

    double HorasExtDiarias() const { return FHorasExtDiarias; }
    double HorasExtSemana() const { return FHorasExtSemana; }
    double DiasTrabajadosHorasExt() const { return FDiasTrabajadosHorasExt; }
    bool MaximoHorasExtrasSemana() const { return FEsMaximoHorasExtrasSemana; }
    double NumMaximoHorasExtrasSemana() const { return FMaximoHorasExtrasSemana; }
    double FactorHorasExtras() const { return FFactorHorasExtras; }
    double FactorHorasExtrasEspeciales() const { return FFactorHorasExtrasEspeciales; }

protected:
    double FHorasExtDiarias = 0;
    double FHorasExtSemana = 0;
    double FDiasTrabajadosHorasExt = 0;
    bool FEsMaximoHorasExtrasSemana = false;
    double FMaximoHorasExtrasSemana = 0;
    double FFactorHorasExtras = 0;
    double FFactorHorasExtrasEspeciales = 0;
};

// The labour law: 3 hours a day on at most 3 days a week paid double, the rest triple.
class TbrlCriteriosHorasExtrasLFT : public TBrlCriteriosHorasExtras {
public:
    explicit TbrlCriteriosHorasExtrasLFT(const TbrlPreferEmpresa& Prefer);
    bool EsCriterioSemanal() override { return false; }
};

// The company's own weekly allowance and factors.
class TbrlCriterioHorasExtrasPreferencias : public TBrlCriteriosHorasExtras {
public:
    explicit TbrlCriterioHorasExtrasPreferencias(const TbrlPreferEmpresa& Prefer);
    bool EsCriterioSemanal() override { return true; }
};

// The criteria the preferences choose.
std::shared_ptr<ICriterioHorasExtras> CreaCriterioHorasExtras(const TbrlPreferEmpresa& Prefer);

// The rule values of a criteria object, as the overtime split takes them.
TbrlReglaHorasExtras ReglaDeCriterio(ICriterioHorasExtras& Criterio);

}  // namespace brl
