/*
 * Holds what the mappers of both schema versions share: building the original string, and moving
 * the stamp, complements and addenda between XML and model. SetCadenaOriginal is the fixed
 * sequence; it calls virtual steps that a version can replace, and AportaComprobante, which each
 * version must supply. The steps all write to the one FCadenaOriginalBuilder, so they make sense
 * only between its start and its finish. On reading, the stamp goes to its own place in the holder
 * and the other elements become complements.
 */
#include "cfdi/documents/ConstRetSatMapperBrl.h"

#include <stdexcept>

#include "cfdi/documents/SitioSatBrl.h"
#include "common/XmlDataBrl.h"

namespace brl {

namespace {

// Used both to find the stamp and to keep it out of the complements; the two uses must agree, or
// the stamp would be held twice or lost.
constexpr const char* kTimbre = "tfd:TimbreFiscalDigital";

}  // namespace

std::string TbrlConstRetSatMapper::GetNameSpaces() { return std::string("   xmlns:xsi=\"") + kNamespaceXsi + "\""; }

std::string TbrlConstRetSatMapper::SchemaLocationDe(const std::string& aRuta, const std::string& aArchivo) {
    std::string ns = std::string(kSitioSat) + aRuta;
    return "   xsi:schemaLocation=\"" + ns + " " + ns + "/" + aArchivo;
}

void TbrlConstRetSatMapper::SetCadenaOriginal(TbrlConstRetSat& aConstRetSat) {
    // The builder is a member reused by each call, so it has to be restarted before the first
    // value. The seal is checked against the resulting text, so changing the order of the steps
    // below changes what is verified.
    FCadenaOriginalBuilder.IniciaCadena();
    AportaComprobante(aConstRetSat);
    AportaCfdiRelacionados(aConstRetSat);
    AportaEmisor(aConstRetSat);
    AportaReceptor(aConstRetSat);
    AportaPeriodo(aConstRetSat);
    AportaTotales(aConstRetSat);
    AportaComplementos(aConstRetSat.Complemento());
    FCadenaOriginalBuilder.FinalizaCadena();
    aConstRetSat.SetCadenaOriginal(FCadenaOriginalBuilder.CadenaOriginal());
}

void TbrlConstRetSatMapper::AportaCfdiRelacionados(TbrlConstRetSat& m) {
    AgregaValor(m.CfdiRetenRelacionados().TipoRelacion());
    AgregaValor(m.CfdiRetenRelacionados().UUID());
}

void TbrlConstRetSatMapper::AportaEmisor(TbrlConstRetSat& m) {
    // CurpE is not contributed here; a version whose string includes it has to override this step.
    const TbrlEmisorConstRetSat& e = m.Emisor();
    AgregaValor(e.RfcEmisor());
    AgregaValor(e.NomDenRazSocE());
    AgregaValor(e.RegimenFiscalE());
}

void TbrlConstRetSatMapper::AportaReceptor(TbrlConstRetSat& m) {
    // Both receiver parts are contributed without looking at Nacionalidad. This works because
    // empty values add nothing, so the part that was not filled in leaves no trace.
    const TbrlReceptorConstRetSat& r = m.Receptor();
    AgregaValor(r.Nacionalidad());
    AgregaValor(r.Nacional().RfcRecep());
    AgregaValor(r.Nacional().NomDenRazSocR());
    AgregaValor(r.Nacional().CurpR());
    AgregaValor(r.Nacional().DomicilioFiscalR());
    AgregaValor(r.Extranjero().NumRegIdTrib());
    AgregaValor(r.Extranjero().NomDenRazSocR());
}

void TbrlConstRetSatMapper::AportaPeriodo(TbrlConstRetSat& m) {
    AgregaValor(m.Periodo().MesIni());
    AgregaValor(m.Periodo().MesFin());
    AgregaValor(m.Periodo().Ejerc());
}

void TbrlConstRetSatMapper::AportaTotales(TbrlConstRetSat& m) {
    const TbrlTotalesConstRetSat& t = m.Totales();
    // The list holds addresses of the model's own texts, so nothing is copied. The withheld taxes
    // follow these six values, although the model declares them before the last two.
    for (const std::string* v : {&t.MontoTotOperacion(), &t.MontoTotGrav(), &t.MontoTotExent(), &t.MontoTotRet(),
                                 &t.UtilidadBimestral(), &t.ISRCorrespondiente()})
        AgregaValor(*v);
    AportaImpRetenidos(t);
}

void TbrlConstRetSatMapper::AportaImpRetenidos(const TbrlTotalesConstRetSat& t) {
    for (const TbrlImpRetConstRetSat& i : t.ImpRetenidos()) {
        AgregaValor(i.BaseRet());
        AgregaValor(i.Impuesto());
        AgregaValor(i.MontoRet());
        AgregaValor(i.TipoPagoRet());
    }
}

void TbrlConstRetSatMapper::AportaComplementos(TbrlComplementoConstRetSat& aComplemento) {
    for (auto& e : aComplemento.Nodos())
        if (e.second) e.second->AportaACadenaOriginal(FCadenaOriginalBuilder);
}

void TbrlConstRetSatMapper::CargaComplementos(const xml::NodePtr& aComplemento, TbrlComplementoConstRetSat& aHolder) {
    if (!aComplemento) return;
    // Text and comment nodes between the elements are passed over. Each element is cloned, so the
    // document being read keeps its own nodes.
    for (xml::NodePtr n = aComplemento->ChildNodes().First(); n; n = n->NextSibling()) {
        if (n->NodeType() != xml::TNodeType::Element || n->NodeName() == kTimbre) continue;
        aHolder.AddNodo(n->CloneNode(true));
    }
}

void TbrlConstRetSatMapper::EscribeComplementos(const TbrlComplementoConstRetSat& aHolder,
                                                const xml::NodePtr& aComplemento) {
    for (const auto& e : aHolder.Nodos())
        if (e.second) AgregaNodoComplemento(e.second->Nodo(), aComplemento);
}

void TbrlConstRetSatMapper::AgregaNodoComplemento(const xml::NodePtr& aNodo, const xml::NodePtr& aComplemento) {
    // Tested before the missing Complemento, so a certificate with neither stamp nor complements
    // can be written to a root without that element; the error is raised only when there is
    // something to place.
    if (!aNodo) return;
    if (!aComplemento)
        throw std::runtime_error(
            "Error en TbrlConstRetSatMapper: El Xml del comprobante no contiene el nodo Complemento.");
    // Add copies a node of another document and would move one of this document's own.
    if (aNodo->OwnerDocument() == aComplemento->OwnerDocument())
        aComplemento->ChildNodes().Add(aNodo->CloneNode(true));
    else
        aComplemento->ChildNodes().Add(aNodo);
}

void TbrlConstRetSatMapper::CargaAddendaTimbreYComplementos(const xml::NodePtr& aAddenda,
                                                            const xml::NodePtr& aComplemento,
                                                            TbrlConstRetSat& aConstRetSat) {
    // Stored as the node itself, not a clone as with the stamp and the complements. It comes
    // before the Complemento test so that the addenda is kept even when there is no complement.
    if (aAddenda && aAddenda->HasChildNodes()) aConstRetSat.SetNodoAddenda(aAddenda->ChildNodes().First());
    if (!aComplemento) return;
    TbrlXmlData xmlData;
    if (xml::NodePtr tfd = xmlData.FindChildNode(aComplemento, kTimbre))
        aConstRetSat.Complemento().SetNodoTimbreFiscalDigital(tfd->CloneNode(true));
    CargaComplementos(aComplemento, aConstRetSat.Complemento());
}

}  // namespace brl
