#pragma once
// Withholding certificates of schema version 2.0.
#include "cfdi/bindings/retencionpagoV2.h"
#include "cfdi/documents/ConstRetSatMapperBrl.h"

namespace brl {

class TbrlConstRetSatMapperV2 : public TbrlConstRetSatMapper {
public:
    std::string VersionEsquema() const override { return "2.0"; }
    // Version "2.0" whatever the model says; children in schema order; both receiver
    // parts (the empty one is left out when written as text).
    xml::NodePtr ConstRetSatToNode(const TbrlConstRetSat& aConstRetSat) override;
    std::unique_ptr<TbrlConstRetSat> XmlToConstRetSat(const std::string& aXmlString) override;
    std::string GetSchemaLocations() override;

protected:
    // Version, NumCert, FolioInt, FechaExp, LugarExpRetenc, CveRetenc, DescRetenc.
    void AportaComprobante(TbrlConstRetSat& aConstRetSat) override;

private:
    std::shared_ptr<retencionpagoV2::IXMLRetenciones> FComp;
    TbrlConstRetSat* FConstRetSat = nullptr;
};

}  // namespace brl
