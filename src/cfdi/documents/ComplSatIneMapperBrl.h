#pragma once
// Mappers of the electoral-process complement (ine:INE), versions 1.0 and 1.1: the
// same mapping, each with its schema and the version it writes.
#include <memory>
#include <string>

#include "cfdi/documents/ComplSatIneBrl.h"
#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl {

class TbrlComplSatIneMapper : public TbrlComplSatMapper {
public:
    TbrlComplSatIneMapper() { SetNombreComplemento("ine:INE"); }
    // A new element of the mapper's version built from the model becomes Nodo.
    virtual void SetNodeFromComplSat(const TbrlComplSatIne& aComplSat) = 0;
    // A new model read from the text of one ine:INE element. A Contabilidad whose
    // IdContabilidad is absent or not a whole number raises xml::EVariantTypeCastError.
    virtual std::unique_ptr<TbrlComplSatIne> XmlToComplSat(const std::string& aXmlString) = 0;
    // The element of that text becomes Nodo with its root's attributes reduced to the
    // mapper's Version, TipoProceso and the non-blank TipoComite and IdContabilidad.
    virtual void SetNodeFromXml(const std::string& aXmlString) = 0;
};

// What both versions share; Version is the one each writes.
class TbrlComplSatIneMapperBase : public TbrlComplSatIneMapper {
public:
    void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) override;
    void SetNodeFromComplSat(const TbrlComplSatIne& aComplSat) override;
    std::unique_ptr<TbrlComplSatIne> XmlToComplSat(const std::string& aXmlString) override;
    void SetNodeFromXml(const std::string& aXmlString) override;

protected:
    TbrlComplSatIneMapperBase(const char* aVersion, const char* aEsquema);

private:
    const char* FVersion;
};

class TbrlComplSatIneMapperV1 : public TbrlComplSatIneMapperBase {
public:
    TbrlComplSatIneMapperV1();
};

class TbrlComplSatIneMapperV11 : public TbrlComplSatIneMapperBase {
public:
    TbrlComplSatIneMapperV11();
};

}  // namespace brl
