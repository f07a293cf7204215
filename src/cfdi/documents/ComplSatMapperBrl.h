#pragma once
// Base of the complement mappers: one complement of one schema version inside one
// document. It holds the complement's element (Nodo), its qualified root name, its
// namespace declaration and schema location, and adds the complement's values to the
// original string.
#include <memory>
#include <string>

#include "cfdi/documents/CadenaOriginalBuilderBrl.h"
#include "common/XmlDataBrl.h"
#include "platform/xml/XmlDom.h"

namespace brl {

class TbrlComplSatMapper {
public:
    TbrlComplSatMapper() = default;
    virtual ~TbrlComplSatMapper() = default;
    TbrlComplSatMapper(const TbrlComplSatMapper&) = delete;
    TbrlComplSatMapper& operator=(const TbrlComplSatMapper&) = delete;

    const xml::NodePtr& Nodo() const { return FNodo; }
    void SetNodo(xml::NodePtr Value) { FNodo = std::move(Value); }
    const std::string& NombreComplemento() const { return FNombreComplemento; }
    void SetNombreComplemento(const std::string& Value) { FNombreComplemento = Value; }
    // xmlns:prefix="uri"
    const std::string& NameSpace() const { return FNameSpace; }
    void SetNameSpace(const std::string& Value) { FNameSpace = Value; }
    // uri, one blank, schema address
    const std::string& SchemaLocation() const { return FSchemaLocation; }
    void SetSchemaLocation(const std::string& Value) { FSchemaLocation = Value; }

    // Appends the complement's values (read from Nodo) in the order the tax
    // authority's rules fix; neither starts nor finishes the string.
    virtual void AportaACadenaOriginal(TbrlCadenaOriginalBuilder& aCadenaOriginalBuilder) = 0;

protected:
    void AsignaNameSpace(const std::string& aPrefijo, const std::string& aNameSpace,
                         const std::string& aSchemaLocation);

    TbrlXmlData FXmlData;

private:
    xml::NodePtr FNodo;
    std::string FNombreComplemento;
    std::string FNameSpace;
    std::string FSchemaLocation;
};

// Creates a mapper of one concrete class.
using TbrlComplSatMapperClass = std::unique_ptr<TbrlComplSatMapper> (*)();

template <class T>
std::unique_ptr<TbrlComplSatMapper> CreaComplSatMapper() {
    return std::make_unique<T>();
}

}  // namespace brl
