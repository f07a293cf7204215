#pragma once
// Mappers of the local-taxes complement (implocal:ImpuestosLocales).
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatImpLocalBrl.h"
#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

class TbrlComplSatImpLocalMapper : public TbrlComplSatMapper {
public:
    TbrlComplSatImpLocalMapper() { SetNombreComplemento("implocal:ImpuestosLocales"); }
    // A new element built from the model becomes Nodo.
    virtual void SetNodeFromComplSat(const TbrlComplSatImpLocal& aComplSat) = 0;
};

class TbrlComplSatImpLocalMapperV1 : public TbrlComplSatImpLocalMapper {
public:
    TbrlComplSatImpLocalMapperV1();
    // Version, totals, every withheld tax, then every transferred one.
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    // Version "1.0" whatever the model's.
    void SetNodeFromComplSat(const TbrlComplSatImpLocal& aComplSat) override;
    // A new model read from the text of one complement element.
    std::unique_ptr<TbrlComplSatImpLocal> XmlToComplSat(const std::string& aXmlString);
    // The element of that text becomes Nodo.
    void SetNodeFromXml(const std::string& aXmlString);
};

}  // namespace brl
