#pragma once
// Withholding certificates of schema version 1.0.
#include "cfdi/bindings/retencionpagoV1.h"
#include "cfdi/documents/ConstRetSatMapperBrl.h"

namespace brl {

class TbrlConstRetSatMapperV1 : public TbrlConstRetSatMapper {
public:
    std::string VersionEsquema() const override { return "1.0"; }
    // Version "1.0" whatever the model says; both receiver parts; the period's texts
    // as they are once checked to be whole numbers (the platform's conversion error
    // otherwise).
    xml::NodePtr ConstRetSatToNode(const TbrlConstRetSat& aConstRetSat) override;
    // The period's attributes must be whole numbers (the platform's conversion error);
    // their texts are kept as written.
    std::unique_ptr<TbrlConstRetSat> XmlToConstRetSat(const std::string& aXmlString) override;
    std::string GetSchemaLocations() override;

protected:
    // Version, NumCert, FolioInt, FechaExp, CveRetenc, DescRetenc.
    void AportaComprobante(TbrlConstRetSat& aConstRetSat) override;
    // Only what a 1.0 certificate carries, in the order of the 1.0 stylesheet: no
    // related CFDI, the issuer's CURP instead of its regime, no receiver's postal code,
    // no bimonthly profit or its tax.
    void AportaCfdiRelacionados(TbrlConstRetSat& aConstRetSat) override;
    void AportaEmisor(TbrlConstRetSat& aConstRetSat) override;
    void AportaReceptor(TbrlConstRetSat& aConstRetSat) override;
    void AportaTotales(TbrlConstRetSat& aConstRetSat) override;

private:
    std::shared_ptr<retencionpagoV1::IXMLRetenciones> FComp;
    TbrlConstRetSat* FConstRetSat = nullptr;
};

}  // namespace brl
