#pragma once
// Mapper of the bill-of-lading complement 1.0 (cartaporte:CartaPorte).
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatCartaPorteV1Brl.h"
#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

class TbrlComplSatCartaPorteMapperV1 : public TbrlComplSatMapper {
public:
    TbrlComplSatCartaPorteMapperV1();

    // A whole-number attribute that is present but not a whole number (or a missing
    // NumTotalMercancias or AnioModeloVM) raises xml::EVariantTypeCastError.
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    // A new model read from the text of one cartaporte:CartaPorte element; a missing
    // NumTotalMercancias raises xml::EVariantTypeCastError.
    std::unique_ptr<ComplSatCartaPorteV1::TbrlComplSatCartaPorteV1> XmlToComplSat(const std::string& aXmlString);
    // Version "1.0"; the means of transport without their key value, an empty detail,
    // empty origins, destinations and addresses and an empty party list are left out.
    void SetNodeFromComplSat(const ComplSatCartaPorteV1::TbrlComplSatCartaPorteV1& aComplSat);
    // The element of that text becomes Nodo; its root keeps Version "1.0", its
    // TranspInternac (an absent one raises xml::EVariantTypeCastError) and the others
    // of its own attributes that are not blank.
    void SetNodeFromXml(const std::string& aXmlString);
};

}  // namespace brl
