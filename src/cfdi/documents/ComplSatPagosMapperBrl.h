#pragma once
// Mappers of the payments complement: 1.0 (pago10:Pagos) and 2.0 (pago20:Pagos).
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatMapperBrl.h"
#include "cfdi/documents/ComplSatPagosBrl.h"

namespace brl {

class TbrlComplSatPagosMapper : public TbrlComplSatMapper {
public:
    TbrlComplSatPagosMapper() { SetNombreComplemento("pago10:Pagos"); }
    // A new element of the mapper's version built from the model becomes Nodo.
    virtual void SetNodeFromComplSat(const TbrlComplSatPagos& aComplSat) = 0;
    // A new model read from the text of one payments element of the mapper's version.
    virtual std::unique_ptr<TbrlComplSatPagos> XmlToComplSat(const std::string& aXmlString) = 0;
    // The element of that text becomes Nodo.
    void SetNodeFromXml(const std::string& aXmlString);
};

// Version 1.0. A payment's taxes are written in one pago10:Impuestos.
class TbrlComplSatPagosMapperV1 : public TbrlComplSatPagosMapper {
public:
    TbrlComplSatPagosMapperV1();
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    void SetNodeFromComplSat(const TbrlComplSatPagos& aComplSat) override;
    std::unique_ptr<TbrlComplSatPagos> XmlToComplSat(const std::string& aXmlString) override;
};

// Version 2.0, with totals and the taxes of payments and related documents.
class TbrlComplSatPagosMapperV2 : public TbrlComplSatPagosMapper {
public:
    TbrlComplSatPagosMapperV2();
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    void SetNodeFromComplSat(const TbrlComplSatPagos& aComplSat) override;
    std::unique_ptr<TbrlComplSatPagos> XmlToComplSat(const std::string& aXmlString) override;
};

}  // namespace brl
