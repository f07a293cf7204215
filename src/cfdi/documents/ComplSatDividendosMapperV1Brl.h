#pragma once
// Mapper of the dividends complement 1.0 (dividendos:Dividendos).
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatDividendosBrl.h"
#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

class TbrlComplSatDividendosMapperV1 : public TbrlComplSatMapper {
public:
    TbrlComplSatDividendosMapperV1();

    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    // A new element (Version "1.0") built from the model becomes Nodo; parts with
    // nothing set are left out.
    void SetNodeFromComplSat(const TbrlComplSatDividendos& aComplSat);
    // A new model read from the text of one dividendos:Dividendos element.
    std::unique_ptr<TbrlComplSatDividendos> XmlToComplSat(const std::string& aXmlString);
    // The element of that text becomes Nodo.
    void SetNodeFromXml(const std::string& aXmlString);
};

}  // namespace brl
