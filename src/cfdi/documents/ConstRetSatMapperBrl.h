#pragma once
// Base of the withholding-certificate mappers, one per schema version: reads the
// version's XML into a new TbrlConstRetSat, writes a model as an element tree of the
// version, gives the root's namespace and schema-location texts, and computes the
// original string.
#include <memory>
#include <string>

#include "cfdi/documents/CadenaOriginalBuilderBrl.h"
#include "cfdi/documents/ConstRetSatBrl.h"
#include "platform/xml/XmlDom.h"

namespace brl {

class TbrlConstRetSatMapper {
public:
    TbrlConstRetSatMapper() = default;
    virtual ~TbrlConstRetSatMapper() = default;
    TbrlConstRetSatMapper(const TbrlConstRetSatMapper&) = delete;
    TbrlConstRetSatMapper& operator=(const TbrlConstRetSatMapper&) = delete;

    // "1.0" or "2.0".
    virtual std::string VersionEsquema() const = 0;
    // The root element of a new document of the version built from the model; the
    // mapper keeps the document alive until the next call.
    virtual xml::NodePtr ConstRetSatToNode(const TbrlConstRetSat& aConstRetSat) = 0;
    // A new model read from a text of the version, its original string computed; the
    // caller owns it. A text that is not well-formed raises the XML layer's error.
    virtual std::unique_ptr<TbrlConstRetSat> XmlToConstRetSat(const std::string& aXmlString) = 0;
    // "   xmlns:xsi=" and the XML Schema instance namespace in double quotes.
    virtual std::string GetNameSpaces();
    // "   xsi:schemaLocation=" an opening quote, the version's namespace, one blank and
    // its schema address; no closing quote.
    virtual std::string GetSchemaLocations() = 0;

    // Builds the original string ("|" + each non-empty value after "|" + "||") and
    // stores it in the model: the root values, related CFDI, issuer, receiver, period,
    // totals with each withheld tax, then each held complement's share.
    void SetCadenaOriginal(TbrlConstRetSat& aConstRetSat);

protected:
    virtual void AportaComprobante(TbrlConstRetSat& aConstRetSat) = 0;
    virtual void AportaCfdiRelacionados(TbrlConstRetSat& aConstRetSat);
    virtual void AportaEmisor(TbrlConstRetSat& aConstRetSat);
    virtual void AportaReceptor(TbrlConstRetSat& aConstRetSat);
    virtual void AportaPeriodo(TbrlConstRetSat& aConstRetSat);
    virtual void AportaTotales(TbrlConstRetSat& aConstRetSat);

    void AgregaValor(const std::string& Valor) { FCadenaOriginalBuilder.AgregaACadena(Valor); }
    // BaseRet, Impuesto, MontoRet, TipoPagoRet of each withheld tax in list order.
    void AportaImpRetenidos(const TbrlTotalesConstRetSat& aTotales);
    void AportaComplementos(TbrlComplementoConstRetSat& aComplemento);
    // Hands a copy of every child element but the one named exactly
    // "tfd:TimbreFiscalDigital" to the holder's AddNodo.
    void CargaComplementos(const xml::NodePtr& aComplemento, TbrlComplementoConstRetSat& aHolder);
    // A copy of each held complement's node under Complemento, in holder order.
    void EscribeComplementos(const TbrlComplementoConstRetSat& aHolder, const xml::NodePtr& aComplemento);
    // A copy of the node as the last child of Complemento; nothing for an empty node.
    void AgregaNodoComplemento(const xml::NodePtr& aNodo, const xml::NodePtr& aComplemento);

    // Reading, both versions: the first child of Addenda as NodoAddenda, the stamp
    // (a copy of the child named exactly "tfd:TimbreFiscalDigital") and the complements.
    void CargaAddendaTimbreYComplementos(const xml::NodePtr& aAddenda, const xml::NodePtr& aComplemento,
                                         TbrlConstRetSat& aConstRetSat);
    // Writing, both versions: the stamp and the complements under Complemento, and a
    // copy of NodoAddenda under the Addenda element the root gives when there is one.
    template <class TRaiz>
    void EscribeComplementoYAddenda(const TbrlConstRetSat& aConstRetSat, TRaiz& aRaiz) {
        xml::NodePtr complemento = aRaiz.Get_Complemento();
        AgregaNodoComplemento(aConstRetSat.Complemento().NodoTimbreFiscalDigital(), complemento);
        EscribeComplementos(aConstRetSat.Complemento(), complemento);
        if (aConstRetSat.NodoAddenda()) AgregaNodoComplemento(aConstRetSat.NodoAddenda(), aRaiz.Get_Addenda());
    }

    // "   xsi:schemaLocation=" with an opening quote, the namespace under the tax
    // authority's site, one blank and the schema's address; no closing quote.
    static std::string SchemaLocationDe(const std::string& aRuta, const std::string& aArchivo);

    TbrlCadenaOriginalBuilder FCadenaOriginalBuilder;
};

// Creates a withholding mapper of one concrete class.
using TbrlConstRetSatMapperClass = std::unique_ptr<TbrlConstRetSatMapper> (*)();

}  // namespace brl
