#pragma once
// What the company database holds about one taxpayer (RFC): fiscal name, fiscal address
// and verification status.
#include <string>

namespace brl {

class TBrlInfoContribuyente {
public:
    const std::string& RFC() const { return FRFC; }
    void SetRFC(const std::string& Value) { FRFC = Value; }
    const std::string& NombreFiscal() const { return FNombreFiscal; }
    void SetNombreFiscal(const std::string& Value) { FNombreFiscal = Value; }
    const std::string& DomicilioFiscal() const { return FDomicilioFiscal; }
    void SetDomicilioFiscal(const std::string& Value) { FDomicilioFiscal = Value; }
    const std::string& EstatusVerificacion() const { return FEstatusVerificacion; }
    void SetEstatusVerificacion(const std::string& Value) { FEstatusVerificacion = Value; }

private:
    std::string FRFC;
    std::string FNombreFiscal;
    std::string FDomicilioFiscal;
    std::string FEstatusVerificacion;
};

}  // namespace brl
