#pragma once
// Mapper of the payroll complement 1.2 (nomina12:Nomina): its part of the original
// string, its element built from a model, and a model read from its XML text.
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatMapperBrl.h"
#include "cfdi/documents/ComplSatNominaBrlV12.h"

namespace brl {

class TbrlComplSatNominaMapperV12 : public TbrlComplSatMapper {
public:
    TbrlComplSatNominaMapperV12();

    // The values in the payroll stylesheet's order, each as the element holds it. A
    // HorasExtra without whole-number Dias or HorasExtra, an Incapacidad without a
    // whole-number DiasIncapacidad, or a paid SeparacionIndemnizacion without a
    // whole-number NumAñosServicio raises xml::EVariantTypeCastError.
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    // A new element built from the model (Version "1.2") becomes Nodo.
    void SetNodeFromComplSat(const TbrlComplSatNomina& aComplSat);
    // A new model read from the text of one nomina12:Nomina element; Nodo is untouched.
    std::unique_ptr<TbrlComplSatNomina> XmlToComplSat(const std::string& aXmlString);
};

}  // namespace brl
