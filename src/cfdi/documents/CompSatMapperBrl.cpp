/*
 * Builds a document's original string and copies complements, stamp and addenda between the XML
 * and the document object. SetCadenaOriginal runs the Aporta steps, which all write into one
 * shared builder, so their call order is the order of the values in the string. The Carga methods
 * clone nodes out of the XML, except an addenda taken without a copy, and the Escribe methods
 * append copies to the target XML. Complements loaded here are the ones that later contribute to
 * the string and are written back.
 */
#include "cfdi/documents/CompSatMapperBrl.h"

#include <stdexcept>

#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

// Appends a copy of Nodo to Padre's children: Add copies a node of another document
// and would move one of Padre's own.
void AgregaCopia(const xml::NodePtr& Padre, const xml::NodePtr& Nodo) {
    if (Nodo->OwnerDocument() == Padre->OwnerDocument())
        Padre->ChildNodes().Add(Nodo->CloneNode(true));
    else
        Padre->ChildNodes().Add(Nodo);
}

}  // namespace

void TbrlCompSatMapper::SetCadenaOriginal(TbrlCompSat& aCompSat) {
    std::string noSoportado;
    // A complement without a mapper cannot contribute its values, so the string is emptied instead
    // of being left incomplete or out of date.
    if (aCompSat.GetComplementoNoSoportado(noSoportado)) {
        aCompSat.SetCadenaOriginal(std::string());
        return;
    }
    // Uses the mapper's schema version, not the Version text held by the document, and sets it
    // before any value is added.
    FCadenaOriginalBuilder.SetVersionComprobante(VersionEsquema());
    FCadenaOriginalBuilder.IniciaCadena();
    AportaComprobante(aCompSat);
    AportaEmisor(aCompSat);
    AportaReceptor(aCompSat);
    AportaConceptos(aCompSat);
    AportaRetenciones(aCompSat);
    AportaTraslados(aCompSat);
    AportaComplementos(aCompSat.Complemento());
    FCadenaOriginalBuilder.FinalizaCadena();
    aCompSat.SetCadenaOriginal(FCadenaOriginalBuilder.CadenaOriginal());
}

// Passes on all ten parts in fixed order, empty ones too; what to do with an empty value is left
// to AgregaValor.
void TbrlCompSatMapper::AportaDomicilio(const TbrlDomicilioCompSat& d) {
    AgregaValor(d.Calle());
    AgregaValor(d.NoExterior());
    AgregaValor(d.NoInterior());
    AgregaValor(d.Colonia());
    AgregaValor(d.Localidad());
    AgregaValor(d.Referencia());
    AgregaValor(d.Municipio());
    AgregaValor(d.Estado());
    AgregaValor(d.Pais());
    AgregaValor(d.CodigoPostal());
}

void TbrlCompSatMapper::AportaEmisor(TbrlCompSat& aCompSat) {
    const TbrlEmisorCompSat& e = aCompSat.Emisor();
    AgregaValor(e.Rfc());
    AgregaValor(e.Nombre());
    AportaDomicilio(e.DomicilioFiscal());
    // Pais stands for the presence of the whole block: without it the ExpedidoEn address stays
    // out, even if other parts of it have text.
    if (!e.ExpedidoEn().Pais().empty()) AportaDomicilio(e.ExpedidoEn());
    for (const std::string& r : e.RegimenFiscal()) AgregaValor(r);
}

void TbrlCompSatMapper::AportaReceptor(TbrlCompSat& aCompSat) {
    const TbrlReceptorCompSat& r = aCompSat.Receptor();
    AgregaValor(r.Rfc());
    AgregaValor(r.Nombre());
    AportaDomicilio(r.Domicilio());
}

void TbrlCompSatMapper::AportaConceptos(TbrlCompSat& aCompSat) {
    for (TbrlConceptoCompSat& c : aCompSat.Conceptos()) {
        AgregaValor(c.Cantidad());
        AgregaValor(c.Unidad());
        AgregaValor(c.NoIdentificacion());
        AgregaValor(c.Descripcion());
        AgregaValor(c.ValorUnitario());
        AgregaValor(c.Importe());
        // The stylesheets of 3.2 and earlier take every customs entry below the concept
        // in document order: the concept's own, then those of its parts.
        for (const TbrlPedimentoCompSat& p : c.InformacionAduanera()) {
            AgregaValor(p.Numero());
            AgregaValor(p.Fecha());
            AgregaValor(p.Aduana());
        }
        for (const TbrlParteCompSat& parte : c.Parte())
            for (const TbrlPedimentoCompSat& p : parte.InformacionAduanera()) {
                AgregaValor(p.Numero());
                AgregaValor(p.Fecha());
                AgregaValor(p.Aduana());
            }
        // Property accounts follow all customs entries, and the concept's complements close its
        // share before the next concept starts.
        for (const TbrlCuentaPredialCompSat& cp : c.CuentasPredial()) AgregaValor(cp.Numero());
        AportaComplementos(c.ComplementoConcepto());
    }
}

// Covers only the concept's own attributes and its taxes. Its complements and parts come from
// AportaComplementosYPartes; customs entries and property accounts are not added by either method.
void TbrlCompSatMapper::AportaConceptoCfdi33(const TbrlConceptoCompSat& c) {
    for (const std::string* v : {&c.ClaveProdServ(), &c.NoIdentificacion(), &c.Cantidad(), &c.ClaveUnidad(),
                                 &c.Unidad(), &c.Descripcion(), &c.ValorUnitario(), &c.Importe(), &c.Descuento(),
                                 &c.ObjetoImp()})
        AgregaValor(*v);
    // Transferred taxes come before withheld ones here, the reverse of the document-level order in
    // SetCadenaOriginal.
    for (const TbrlListaImpuestosCompSat* lista : {&c.Impuestos().Traslados(), &c.Impuestos().Retenciones()})
        for (const TbrlImpuestoCompSat& i : *lista) {
            AgregaValor(i.Base());
            AgregaValor(i.Impuesto());
            AgregaValor(i.TipoFactor());
            AgregaValor(i.Tasa());
            AgregaValor(i.Importe());
        }
}

void TbrlCompSatMapper::AportaComplementosYPartes(TbrlConceptoCompSat& c) {
    AportaComplementos(c.ComplementoConcepto());
    for (const TbrlParteCompSat& p : c.Parte()) {
        for (const std::string* v : {&p.ClaveProdServ(), &p.NoIdentificacion(), &p.Cantidad(), &p.Unidad(),
                                     &p.Descripcion(), &p.ValorUnitario(), &p.Importe()})
            AgregaValor(*v);
        // Adds the number alone, whereas AportaConceptos also adds the date and customs office of
        // each entry.
        for (const TbrlPedimentoCompSat& ped : p.InformacionAduanera()) AgregaValor(ped.Numero());
    }
}

// The total follows the entries: 001 with 100.00 and 002 with 50.00, total 150.00, are added as
// 001, 100.00, 002, 50.00, 150.00.
void TbrlCompSatMapper::AportaRetenciones(TbrlCompSat& aCompSat) {
    const TbrlImpuestosCompSat& i = aCompSat.Impuestos();
    for (const TbrlImpuestoCompSat& r : i.Retenciones()) {
        AgregaValor(r.Impuesto());
        AgregaValor(r.Importe());
    }
    AgregaValor(i.TotalImpuestosRetenidos());
}

void TbrlCompSatMapper::AportaTraslados(TbrlCompSat& aCompSat) {
    const TbrlImpuestosCompSat& i = aCompSat.Impuestos();
    for (const TbrlImpuestoCompSat& t : i.Traslados()) {
        AgregaValor(t.Impuesto());
        AgregaValor(t.TipoFactor());
        AgregaValor(t.Tasa());
        AgregaValor(t.Importe());
    }
    AgregaValor(i.TotalImpuestosTrasladados());
}

void TbrlCompSatMapper::AportaComplementos(TbrlComplementoCompSat& aComplemento) {
    // Mappers contribute in the order they were added, so the order of Nodos() shapes the string.
    for (auto& e : aComplemento.Nodos())
        if (e.second) e.second->AportaACadenaOriginal(FCadenaOriginalBuilder);
}

void TbrlCompSatMapper::AgregaNodoComplemento(const xml::NodePtr& aNodoComplemento, const xml::NodePtr& aNodoPadre) {
    // Tested before the parent, so a document with nothing to write needs no Complemento node; a
    // complement that has nowhere to go raises instead of being lost silently.
    if (!aNodoComplemento) return;
    if (!aNodoPadre)
        throw std::runtime_error("Error en TbrlCompSatMapper: El Xml del comprobante no contiene el nodo Complemento.");
    AgregaCopia(aNodoPadre, aNodoComplemento);
}

void TbrlCompSatMapper::EscribeComplementos(const TbrlComplementoCompSat& aComplemento,
                                            const xml::NodePtr& aNodoPadre) {
    for (const auto& e : aComplemento.Nodos())
        if (e.second) AgregaNodoComplemento(e.second->Nodo(), aNodoPadre);
}

void TbrlCompSatMapper::CargaComplementos(const xml::NodePtr& aNodoComplemento,
                                          TbrlComplementoCompSat& aComplemento) {
    if (!aNodoComplemento) return;
    for (xml::NodePtr n = aNodoComplemento->ChildNodes().First(); n; n = n->NextSibling()) {
        // Skips text and comments between the elements. The stamp must be skipped too: its name is
        // not among the supported ones, so AddNodo would list it as unsupported and
        // SetCadenaOriginal would then empty the string.
        if (n->NodeType() != xml::TNodeType::Element || n->NodeName() == "tfd:TimbreFiscalDigital") continue;
        // The clone has no parent, so AddNodo keeps it without copying it a second time.
        aComplemento.AddNodo(n->CloneNode(true));
    }
}

void TbrlCompSatMapper::CargaAddenda(const xml::NodePtr& aAddenda, TbrlCompSat& aCompSat, bool Copia) {
    // A missing or empty addenda leaves the document's current addenda node as it was.
    if (!aAddenda || !aAddenda->HasChildNodes()) return;
    xml::NodePtr primero = aAddenda->ChildNodes().First();
    // Keeps only the first child. Without Copia the document shares that node with the source XML,
    // so changes to it show on both sides.
    aCompSat.SetNodoAddenda(Copia ? primero->CloneNode(true) : primero);
}

void TbrlCompSatMapper::CargaTimbreYComplementos(const xml::NodePtr& aComplemento, TbrlCompSat& aCompSat) {
    if (!aComplemento) return;
    TbrlXmlData xmlData;
    // The stamp is read on its own because CargaComplementos passes over it. When there is none,
    // the document keeps any stamp it already had.
    if (xml::NodePtr tfd = xmlData.FindChildNode(aComplemento, "tfd:TimbreFiscalDigital"))
        aCompSat.Complemento().SetNodoTimbreFiscalDigital(tfd->CloneNode(true));
    CargaComplementos(aComplemento, aCompSat.Complemento());
}

void TbrlCompSatMapper::EscribeTimbreYComplementos(const TbrlCompSat& aCompSat, const xml::NodePtr& aComplemento,
                                                   bool ConTimbre) {
    // Written first, so the stamp precedes the complements appended in this call. A document
    // without a stamp node adds nothing here.
    if (ConTimbre) AgregaNodoComplemento(aCompSat.Complemento().NodoTimbreFiscalDigital(), aComplemento);
    EscribeComplementos(aCompSat.Complemento(), aComplemento);
}

void TbrlCompSatMapper::EscribeAddenda(const TbrlCompSat& aCompSat, const xml::NodePtr& aAddenda) {
    const xml::NodePtr& nodo = aCompSat.NodoAddenda();
    // Unlike a complement, an addenda without a target node is left out without an error.
    if (!nodo || !aAddenda) return;
    AgregaCopia(aAddenda, nodo);
}

std::string TbrlCompSatMapper::NameSpaceXsi() {
    return std::string("   xmlns:xsi=\"").append(kNamespaceXsi).append("\"");
}

std::string TbrlCompSatMapper::NameSpacesCfd2() {
    // The leading blanks and the carriage return are part of the text and keep the two
    // declarations apart when they are joined.
    return std::string("   xmlns=\"").append(kSitioSat).append("/cfd/2\"\r").append(NameSpaceXsi());
}

std::string TbrlCompSatMapper::SchemaLocationDe(const std::string& aNameSpace, const std::string& aRutaEsquema) {
    // The quote opened here is not closed: the closing one has to come with aRutaEsquema or with
    // the text appended afterwards.
    return "   xsi:schemaLocation=\"" + aNameSpace + " " + kSitioSat + aRutaEsquema;
}

}  // namespace brl
