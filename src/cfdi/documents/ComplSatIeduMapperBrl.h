#pragma once
// Mappers of the iedu:instEducativas complement.
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatIeduBrl.h"
#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

class TbrlComplSatIeduMapper : public TbrlComplSatMapper {
public:
    TbrlComplSatIeduMapper() { SetNombreComplemento("iedu:instEducativas"); }
    // A new element built from the model becomes Nodo.
    virtual void SetNodeFromComplSat(const TbrlComplSatIedu& aComplSat) = 0;
};

class TbrlComplSatIeduMapperV1 : public TbrlComplSatIeduMapper {
public:
    TbrlComplSatIeduMapperV1();
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    // Version "1.0" whatever the model's.
    void SetNodeFromComplSat(const TbrlComplSatIedu& aComplSat) override;
    // A new model read from the text of one complement element.
    std::unique_ptr<TbrlComplSatIedu> XmlToComplSat(const std::string& aXmlString);
    // The element of that text becomes Nodo.
    void SetNodeFromXml(const std::string& aXmlString);
};

}  // namespace brl
