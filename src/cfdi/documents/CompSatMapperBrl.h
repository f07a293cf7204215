#pragma once
// Base of the document mappers, one per CFDI schema version: reads the version's XML
// into a new TbrlCompSat, writes a model as an element tree of the version, gives the
// version's namespace and schema-location texts, and computes the original string.
#include <memory>
#include <string>

#include "cfdi/documents/CadenaOriginalBuilderBrl.h"
#include "cfdi/documents/CompSatBrl.h"
#include "platform/xml/XmlDom.h"

namespace brl {

class TbrlCompSatMapper {
public:
    TbrlCompSatMapper() = default;
    virtual ~TbrlCompSatMapper() = default;
    TbrlCompSatMapper(const TbrlCompSatMapper&) = delete;
    TbrlCompSatMapper& operator=(const TbrlCompSatMapper&) = delete;

    // The schema version this mapper reads and writes ("4.0", "3.3", ...).
    virtual std::string VersionEsquema() const = 0;
    // The root element of a new document of the version built from the model.
    virtual xml::NodePtr CompSatToNode(const TbrlCompSat& aCompSat) = 0;
    // A new model read from a text of the version, its original string computed; the
    // caller owns it. A text that is not well-formed, or whose root is not the
    // version's Comprobante, raises the XML layer's error.
    virtual std::unique_ptr<TbrlCompSat> XmlToCompSat(const std::string& aXmlString) = 0;
    virtual std::string GetNameSpaces() = 0;
    virtual std::string GetSchemaLocations() = 0;

    // Builds the document's original string and stores it in its CadenaOriginal:
    // the header, issuer, receiver, concepts (each with its complements), withheld and
    // transferred taxes, then the document's complements. A document with a complement
    // that no mapper handles gets an empty CadenaOriginal (never a partial one): see
    // TbrlCompSat::GetComplementoNoSoportado.
    void SetCadenaOriginal(TbrlCompSat& aCompSat);

protected:
    virtual void AportaComprobante(TbrlCompSat& aCompSat) = 0;
    virtual void AportaEmisor(TbrlCompSat& aCompSat);
    virtual void AportaReceptor(TbrlCompSat& aCompSat);
    virtual void AportaConceptos(TbrlCompSat& aCompSat);
    virtual void AportaRetenciones(TbrlCompSat& aCompSat);
    virtual void AportaTraslados(TbrlCompSat& aCompSat);

    void AgregaValor(const std::string& Valor) { FCadenaOriginalBuilder.AgregaACadena(Valor); }
    void AportaDomicilio(const TbrlDomicilioCompSat& aDomicilio);
    void AportaComplementos(TbrlComplementoCompSat& aComplemento);
    // Appends a copy of the complement node under the Complemento node; nothing for an
    // empty complement node.
    void AgregaNodoComplemento(const xml::NodePtr& aNodoComplemento, const xml::NodePtr& aNodoPadre);
    void EscribeComplementos(const TbrlComplementoCompSat& aComplemento, const xml::NodePtr& aNodoPadre);
    // Hands a copy of every child element but the stamp to the holder.
    void CargaComplementos(const xml::NodePtr& aNodoComplemento, TbrlComplementoCompSat& aComplemento);

    // CFDI 3.3 and 4.0: a concept's attributes and then its transferred and withheld
    // taxes (five values each).
    void AportaConceptoCfdi33(const TbrlConceptoCompSat& aConcepto);
    // CFDI 3.3 and 4.0: a concept's complements and then its parts with their customs
    // numbers, in the stylesheets' order.
    void AportaComplementosYPartes(TbrlConceptoCompSat& aConcepto);

    // NodoAddenda: the Addenda element's first child node itself, or a copy of it.
    static void CargaAddenda(const xml::NodePtr& aAddenda, TbrlCompSat& aCompSat, bool Copia);
    // The stamp (a copy of the child named exactly "tfd:TimbreFiscalDigital") and every
    // other child of the Complemento element.
    void CargaTimbreYComplementos(const xml::NodePtr& aComplemento, TbrlCompSat& aCompSat);
    // The stamp first (when ConTimbre), then the document-level complements.
    void EscribeTimbreYComplementos(const TbrlCompSat& aCompSat, const xml::NodePtr& aComplemento, bool ConTimbre);
    // A copy of NodoAddenda as the only child of the Addenda element.
    static void EscribeAddenda(const TbrlCompSat& aCompSat, const xml::NodePtr& aAddenda);

    // "   xmlns:xsi=" and the XML Schema instance namespace in double quotes.
    static std::string NameSpaceXsi();
    // CFD 2: the default namespace of CFD 2 and, after a lone carriage return, xsi.
    static std::string NameSpacesCfd2();
    // "   xsi:schemaLocation=" with an opening quote, the namespace, one blank and the
    // schema address under the tax authority's site; no closing quote.
    static std::string SchemaLocationDe(const std::string& aNameSpace, const std::string& aRutaEsquema);

    TbrlCadenaOriginalBuilder FCadenaOriginalBuilder;
};

// Creates a document mapper of one concrete class.
using TbrlCompSatMapperClass = std::unique_ptr<TbrlCompSatMapper> (*)();

}  // namespace brl
