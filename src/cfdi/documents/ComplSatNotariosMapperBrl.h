#pragma once
// Mappers of the notaries complement (notariospublicos:NotariosPublicos).
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatMapperBrl.h"
#include "cfdi/documents/ComplSatNotariosBrl.h"

namespace brl {

class TbrlComplSatNotariosMapper : public TbrlComplSatMapper {
public:
    TbrlComplSatNotariosMapper() { SetNombreComplemento("notariospublicos:NotariosPublicos"); }
    // A new element built from the model becomes Nodo.
    virtual void SetNodeFromComplSat(const TbrlComplSatNotarios& aComplSat) = 0;
    // A new model read from the text of one complement element; a NumInstrumentoNotarial
    // or NumNotaria that is absent or not a whole number raises xml::EVariantTypeCastError.
    virtual std::unique_ptr<TbrlComplSatNotarios> XmlToComplSat(const std::string& aXmlString) = 0;
    // The element of that text becomes Nodo, its root left with Version "1.0" only.
    virtual void SetNodeFromXml(const std::string& aXmlString) = 0;
};

class TbrlComplSatNotariosMapperV1 : public TbrlComplSatNotariosMapper {
public:
    TbrlComplSatNotariosMapperV1();
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    void SetNodeFromComplSat(const TbrlComplSatNotarios& aComplSat) override;
    std::unique_ptr<TbrlComplSatNotarios> XmlToComplSat(const std::string& aXmlString) override;
    void SetNodeFromXml(const std::string& aXmlString) override;
};

}  // namespace brl
