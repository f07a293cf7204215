#pragma once
// Mappers of the payments-abroad complement (pagosaextranjeros:Pagosaextranjeros).
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatMapperBrl.h"
#include "cfdi/documents/ComplSatPagosExtranjerosBrl.h"

namespace brl {

class TbrlComplSatPagosExtranjerosMapper : public TbrlComplSatMapper {
public:
    TbrlComplSatPagosExtranjerosMapper() { SetNombreComplemento("pagosaextranjeros:Pagosaextranjeros"); }
    // A new element built from the model becomes Nodo.
    virtual void SetNodeFromComplSat(const TbrlComplSatPagosExtranjeros& aComplSat) = 0;
};

class TbrlComplSatPagosExtranjerosMapperV1 : public TbrlComplSatPagosExtranjerosMapper {
public:
    TbrlComplSatPagosExtranjerosMapperV1();

    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    // Version "1.0"; a part with nothing set is left out.
    void SetNodeFromComplSat(const TbrlComplSatPagosExtranjeros& aComplSat) override;
    // A new model read from the text of one complement element.
    std::unique_ptr<TbrlComplSatPagosExtranjeros> XmlToComplSat(const std::string& aXmlString);
    // The element of that text becomes Nodo.
    void SetNodeFromXml(const std::string& aXmlString);
};

}  // namespace brl
