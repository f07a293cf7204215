#pragma once
// Mapper of the bill-of-lading complement 2.0 (cartaporte20:CartaPorte): its part of
// the original string, a model read from its text, its element from a model or from a
// stored text.
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatCartaPorteV2Brl.h"
#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

class TbrlComplSatCartaPorteMapper : public TbrlComplSatMapper {
public:
    TbrlComplSatCartaPorteMapper();

    // A whole-number attribute that is present but not a whole number (or a missing
    // NumTotalMercancias or AnioModeloVM) raises xml::EVariantTypeCastError.
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    // Version "2.0"; the means of transport without their key value, an empty detail,
    // empty addresses and a party list without parties are left out.
    void SetNodeFromComplSat(const ComplSatCartaPorteV2::TbrlComplSatCartaPorte& aComplSat);
    // A new model read from the text of one cartaporte20:CartaPorte element; a missing
    // NumTotalMercancias raises xml::EVariantTypeCastError.
    std::unique_ptr<ComplSatCartaPorteV2::TbrlComplSatCartaPorte> XmlToComplSat(const std::string& aXmlString);
    // The element of that text becomes Nodo; its root keeps Version "2.0", its
    // TranspInternac (an absent one raises xml::EVariantTypeCastError) and the others
    // of its own attributes that are not blank.
    void SetNodeFromXml(const std::string& aXmlString);
};

}  // namespace brl
