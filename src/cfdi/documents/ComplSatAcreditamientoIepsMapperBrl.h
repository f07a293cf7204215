#pragma once
// Mappers of the aieps:acreditamientoIEPS complement.
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatAcreditamientoIepsBrl.h"
#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

class TbrlComplSatAcreditamientoIepsMapper : public TbrlComplSatMapper {
public:
    TbrlComplSatAcreditamientoIepsMapper() { SetNombreComplemento("aieps:acreditamientoIEPS"); }
    // A new element built from the model becomes Nodo.
    virtual void SetNodeFromComplSat(const TbrlComplSatAcreditamientoIeps& aComplSat) = 0;
};

class TbrlComplSatAcreditamientoIepsMapperV1 : public TbrlComplSatAcreditamientoIepsMapper {
public:
    TbrlComplSatAcreditamientoIepsMapperV1();
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    // Version "1.0" whatever the model's.
    void SetNodeFromComplSat(const TbrlComplSatAcreditamientoIeps& aComplSat) override;
    // A new model read from the text of one complement element.
    std::unique_ptr<TbrlComplSatAcreditamientoIeps> XmlToComplSat(const std::string& aXmlString);
    // The element of that text becomes Nodo.
    void SetNodeFromXml(const std::string& aXmlString);
};

}  // namespace brl
