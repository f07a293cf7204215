#pragma once
// Mappers of the fiscal-legends complement (leyendasFisc:LeyendasFiscales).
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatLeyendasFiscBrl.h"
#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

class TbrlComplSatLeyendasFiscMapper : public TbrlComplSatMapper {
public:
    TbrlComplSatLeyendasFiscMapper() { SetNombreComplemento("leyendasFisc:LeyendasFiscales"); }
    // A new element built from the model becomes Nodo.
    virtual void SetNodeFromComplSat(const TbrlComplSatLeyendasFisc& aComplSat) = 0;
    // A new model read from the text of one complement element.
    virtual std::unique_ptr<TbrlComplSatLeyendasFisc> XmlToComplSat(const std::string& aXmlString) = 0;
};

class TbrlComplSatLeyendasFiscMapperV1 : public TbrlComplSatLeyendasFiscMapper {
public:
    TbrlComplSatLeyendasFiscMapperV1();
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    // Version "1.0" whatever the model's.
    void SetNodeFromComplSat(const TbrlComplSatLeyendasFisc& aComplSat) override;
    std::unique_ptr<TbrlComplSatLeyendasFisc> XmlToComplSat(const std::string& aXmlString) override;
    // The element of that text becomes Nodo.
    void SetNodeFromXml(const std::string& aXmlString);
};

}  // namespace brl
