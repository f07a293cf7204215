/*
 * Lets callers ask for the late-arrival rule through a shared interface pointer, answered from two
 * values fixed when the object is built.
 */
#pragma once
// Late-arrival criteria: whether late arrivals turn into absences, and how many make one.
#include <memory>

namespace brl {

class TbrlPreferEmpresa;

class ICriterioRetardos {
public:
    virtual ~ICriterioRetardos() = default;
    virtual bool GetEsCriterioRetardos() = 0;
    // Returned as stored, whatever GetEsCriterioRetardos says; nothing here ties the two, so a
    // caller has to look at both.
    virtual int GetNumeroRetardosFalta() = 0;
};

class TbrlCriterioRetardosPreferencias : public ICriterioRetardos {
public:
    explicit TbrlCriterioRetardosPreferencias(const TbrlPreferEmpresa& Prefer);
    bool GetEsCriterioRetardos() override { return FEsCriterioRetardos; }
    int GetNumeroRetardosFalta() override { return FNumeroRetardosFalta; }
    bool EsCriterioRetardos() const { return FEsCriterioRetardos; }
    int NumeroRetardosFalta() const { return FNumeroRetardosFalta; }

private:
    bool FEsCriterioRetardos;
    int FNumeroRetardosFalta;
};

std::shared_ptr<ICriterioRetardos> CreaCriterioRetardos(const TbrlPreferEmpresa& Prefer);

}  // namespace brl
