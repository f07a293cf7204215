#pragma once
// The one job of a run of the payroll library application.
namespace brl {

class IbrlProcesoLibreria {
public:
    virtual ~IbrlProcesoLibreria() = default;
    // A failure is an exception.
    virtual void IniciarProceso() = 0;
};

}  // namespace brl
