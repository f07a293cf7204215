#pragma once
// Mappers of the donat:Donatarias complement.
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatDonatBrl.h"
#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

class TbrlComplSatDonatMapper : public TbrlComplSatMapper {
public:
    TbrlComplSatDonatMapper() { SetNombreComplemento("donat:Donatarias"); }
    // A new element built from the model becomes Nodo.
    virtual void SetNodeFromComplSat(const TbrlComplSatDonat& aComplSat) = 0;
};

class TbrlComplSatDonatMapperV11 : public TbrlComplSatDonatMapper {
public:
    TbrlComplSatDonatMapperV11();
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    // Version "1.1" whatever the model's.
    void SetNodeFromComplSat(const TbrlComplSatDonat& aComplSat) override;
    // A new model read from the text of one complement element.
    std::unique_ptr<TbrlComplSatDonat> XmlToComplSat(const std::string& aXmlString);
    // The element of that text becomes Nodo.
    void SetNodeFromXml(const std::string& aXmlString);
};

}  // namespace brl
