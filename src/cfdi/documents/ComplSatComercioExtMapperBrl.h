#pragma once
// Mappers of the foreign-trade complement: 1.0 (cce:ComercioExterior) and 1.1
// (cce11:ComercioExterior).
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatComercioExtBrl.h"
#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

class TbrlComplSatComercioExtMapper : public TbrlComplSatMapper {
public:
    TbrlComplSatComercioExtMapper() { SetNombreComplemento("cce:ComercioExterior"); }
    // A new element of the mapper's version built from the model becomes Nodo.
    virtual void SetNodeFromComplSat(const TbrlComplSatComercioExt& aComplSat) = 0;
    // A new model read from the text of one complement element of the mapper's version.
    virtual std::unique_ptr<TbrlComplSatComercioExt> XmlToComplSat(const std::string& aXmlString) = 0;
    // The element of that text becomes Nodo; its root keeps its own header attributes
    // (blank optional ones left out) with the mapper's Version, and loses any other
    // (namespace declarations stay).
    virtual void SetNodeFromXml(const std::string& aXmlString) = 0;
};

class TbrlComplSatComercioExtMapperV1 : public TbrlComplSatComercioExtMapper {
public:
    TbrlComplSatComercioExtMapperV1();
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    // One destination only (the first, when its name is not blank) with its first address.
    void SetNodeFromComplSat(const TbrlComplSatComercioExt& aComplSat) override;
    // A destination without a name is not read.
    std::unique_ptr<TbrlComplSatComercioExt> XmlToComplSat(const std::string& aXmlString) override;
    void SetNodeFromXml(const std::string& aXmlString) override;
};

class TbrlComplSatComercioExtMapperV11 : public TbrlComplSatComercioExtMapper {
public:
    TbrlComplSatComercioExtMapperV11();
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    void SetNodeFromComplSat(const TbrlComplSatComercioExt& aComplSat) override;
    std::unique_ptr<TbrlComplSatComercioExt> XmlToComplSat(const std::string& aXmlString) override;
    void SetNodeFromXml(const std::string& aXmlString) override;
};

}  // namespace brl
