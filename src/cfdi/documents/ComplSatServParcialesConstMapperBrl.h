#pragma once
// Mappers of the partial-construction-services complement
// (servicioparcial:parcialesconstruccion).
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatMapperBrl.h"
#include "cfdi/documents/ComplSatServParcialesConstBrl.h"

namespace brl {

class TbrlComplSatServParcialesConstMapper : public TbrlComplSatMapper {
public:
    TbrlComplSatServParcialesConstMapper() { SetNombreComplemento("servicioparcial:parcialesconstruccion"); }
    // A new element built from the model becomes Nodo.
    virtual void SetNodeFromComplSat(const TbrlComplSatServParcialesConst& aComplSat) = 0;
    // A new model read from the text of one complement element.
    virtual std::unique_ptr<TbrlComplSatServParcialesConst> XmlToComplSat(const std::string& aXmlString) = 0;
    // The element of that text becomes Nodo, its root left with Version "1.0" and its
    // NumPerLicoAut only (an absent one raises xml::EVariantTypeCastError).
    virtual void SetNodeFromXml(const std::string& aXmlString) = 0;
};

class TbrlComplSatServParcialesConstMapperV1 : public TbrlComplSatServParcialesConstMapper {
public:
    TbrlComplSatServParcialesConstMapperV1();
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    void SetNodeFromComplSat(const TbrlComplSatServParcialesConst& aComplSat) override;
    std::unique_ptr<TbrlComplSatServParcialesConst> XmlToComplSat(const std::string& aXmlString) override;
    void SetNodeFromXml(const std::string& aXmlString) override;
};

}  // namespace brl
