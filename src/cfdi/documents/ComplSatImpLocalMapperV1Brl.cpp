/*
 * Converts local taxes between the model, the XML element and the original string. Withheld and
 * transferred taxes share one item class but use different attribute names, so each kind has its
 * own table, and the child element's name decides which one applies. The original string reads
 * Nodo, which must be set beforehand, while XmlToComplSat returns a model without touching Nodo.
 */
#include "cfdi/documents/ComplSatImpLocalMapperBrl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

using TImpuesto = TbrlImpuestoComplSatImpLocal;

const std::string kUri = std::string(kSitioSat) + "/implocal";

const TAtributosComplSat<TbrlComplSatImpLocal> kRaiz = {
    BRL_ATR(TbrlComplSatImpLocal, "TotaldeRetenciones", TotalDeRetenciones),
    BRL_ATR(TbrlComplSatImpLocal, "TotaldeTraslados", TotalDeTraslados),
};
// Nombre "X" and Tasa "5.00" become ImpLocRetenido="X" and TasadeRetencion="5.00" here; kTraslado
// maps the same fields to ImpLocTrasladado and TasadeTraslado.
const TAtributosComplSat<TImpuesto> kRetencion = {
    BRL_ATR(TImpuesto, "ImpLocRetenido", Nombre), BRL_ATR(TImpuesto, "TasadeRetencion", Tasa),
    BRL_ATR(TImpuesto, "Importe", Importe)};
const TAtributosComplSat<TImpuesto> kTraslado = {
    BRL_ATR(TImpuesto, "ImpLocTrasladado", Nombre), BRL_ATR(TImpuesto, "TasadeTraslado", Tasa),
    BRL_ATR(TImpuesto, "Importe", Importe)};

}  // namespace

TbrlComplSatImpLocalMapperV1::TbrlComplSatImpLocalMapperV1() {
    AsignaNameSpace("implocal", kUri, std::string(kSitioSat) + "/sitio_internet/cfd/implocal/implocal.xsd");
}

void TbrlComplSatImpLocalMapperV1::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const xml::NodePtr& raiz = Nodo();
    AgregaRequeridos(b, raiz, {"version"});
    AgregaAtributos(b, raiz, kRaiz);
    // Two passes by element name, so a transferred tax that stands before a withheld one in the
    // XML still comes after it in the string.
    for (const xml::NodePtr& n : HijosXml(raiz, "implocal:RetencionesLocales")) AgregaAtributos(b, n, kRetencion);
    for (const xml::NodePtr& n : HijosXml(raiz, "implocal:TrasladosLocales")) AgregaAtributos(b, n, kTraslado);
}

void TbrlComplSatImpLocalMapperV1::SetNodeFromComplSat(const TbrlComplSatImpLocal& m) {
    xml::NodePtr raiz = NuevoComplemento("implocal:ImpuestosLocales", kUri);
    raiz->SetAttribute("version", "1.0");
    // The totals come from the model as they are; they are not summed from the taxes added below.
    EscribeAtributos(raiz, m, kRaiz);
    for (const TImpuesto& i : m.RetencionesLocales()) EscribeElemento(raiz, "implocal:RetencionesLocales", i, kRetencion);
    for (const TImpuesto& i : m.TrasladosLocales()) EscribeElemento(raiz, "implocal:TrasladosLocales", i, kTraslado);
    SetNodo(raiz);
}

std::unique_ptr<TbrlComplSatImpLocal> TbrlComplSatImpLocalMapperV1::XmlToComplSat(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TbrlComplSatImpLocal>();
    // Keeps the version found in the text, though SetNodeFromComplSat writes "1.0" in its place.
    m->SetVersion(AtributoXml(raiz, "version"));
    LeeAtributos(raiz, *m, kRaiz);
    for (const xml::NodePtr& n : HijosXml(raiz, "implocal:RetencionesLocales"))
        LeeAtributos(n, m->RetencionesLocales().Add(), kRetencion);
    for (const xml::NodePtr& n : HijosXml(raiz, "implocal:TrasladosLocales"))
        LeeAtributos(n, m->TrasladosLocales().Add(), kTraslado);
    return m;
}

void TbrlComplSatImpLocalMapperV1::SetNodeFromXml(const std::string& aXmlString) {
    SetNodo(RaizComplemento(aXmlString, NombreComplemento()));
}

}  // namespace brl
