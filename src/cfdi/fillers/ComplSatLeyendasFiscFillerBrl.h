#pragma once
// Adds the fiscal-legends complement (leyendasFisc:LeyendasFiscales) from the legends
// that LEYENDAS_FISCALES_DOCTOS links to a document (by table name and id).
#include <string>

#include "cfdi/fillers/ComplSatFillerBaseBrl.h"

namespace brl {

class TbrlCompSat;

class TbrlComplSatLeyendasFiscFiller : public TbrlComplSatFillerBase {
public:
    TbrlComplSatLeyendasFiscFiller();
    // One legend per linked row, in the database's order; nothing without rows.
    void AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId, const std::string& aNomTabla);

private:
    TbrlDAQuery* FqryLeyendasFiscalesDocto;
};

}  // namespace brl
