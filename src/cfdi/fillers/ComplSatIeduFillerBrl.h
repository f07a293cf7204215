#pragma once
// Adds the private-schools complement (iedu:instEducativas) to a concept of a sales
// invoice from the custom fields of the article (SERVICIO_DEDUCIBLE_IEDU) and of the
// customer (the student's CURP and education level) and the company's authorisation
// for that level.
#include <string>

#include "cfdi/fillers/ComplSatFillerBaseBrl.h"

namespace brl {

class TbrlCompSat;
class TbrlConceptoCompSat;
class TbrlDatosEmpresa;

class TbrlComplSatIeduFiller : public TbrlComplSatFillerBase {
public:
    // Only "VE", "PV" and "CC"; any other key raises.
    explicit TbrlComplSatIeduFiller(const std::string& aClaveSistema);

    virtual std::string FormateaImporte(double Valor, double Unidad) { return TextoImporte(Valor, Unidad); }
    // Nothing when the article's field is "N"; missing custom fields (checked on the
    // first call only), CURP, level or authorisation raise.
    void AgregaComplemento(TbrlConceptoCompSat& aConceptoCompSat, TbrlCompSat& aCompSat, int ArticuloId,
                           int ClienteId, const TbrlDatosEmpresa& aDatosEmpresa);

private:
    TbrlDAQuery* FqryImpLocales;
    TbrlDAQuery* FqryLibresArticulos;
    TbrlDAQuery* FqryLibresClientes;
    TbrlDAQuery* FqryGetNivelEducativo;
    TbrlDAQuery* FqryGetNomCliente;
    bool FPrimeraVezChecarLibresArticulos = true;
    bool FPrimeraVezChecarLibresClientes = true;
};

}  // namespace brl
