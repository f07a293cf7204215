/*
 * Feeds the retail complement's fields to the original string straight from Nodo, without a model.
 * Apart from the version attribute, the values are texts of elements two levels below the root,
 * taken in a fixed order.
 */
#include "cfdi/documents/ComplSatDetallistaMapperV131Brl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"

namespace brl {

void TbrlComplSatDetallistaMapperV131::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const xml::NodePtr& raiz = Nodo();
    // A root detallista:detallista makes the paths look for "detallista:buyer"; a root without a
    // prefix makes them look for plain "buyer".
    const std::string p = raiz->Prefix().empty() ? std::string() : raiz->Prefix() + ":";
    auto ruta = [&](const char* a, const char* c) { return RutaXml(raiz, {p + a, p + c}); };
    // The first element of the path; an empty field when there is none.
    auto requerido = [&](const char* a, const char* c) {
        std::vector<xml::NodePtr> v = ruta(a, c);
        b.AgregaRequerido(v.empty() ? std::string() : TextoXml(v.front()));
    };
    AgregaRequeridos(b, raiz, {"documentStructureVersion"});
    for (const xml::NodePtr& n : ruta("orderIdentification", "referenceIdentification")) b.AgregaRequerido(TextoXml(n));
    std::vector<xml::NodePtr> fecha = ruta("orderIdentification", "ReferenceDate");
    // An absent date adds no field, whereas requerido adds an empty one and so keeps its place in
    // the string.
    if (!fecha.empty()) b.AgregaRequerido(TextoXml(fecha.front()));
    requerido("buyer", "gln");
    requerido("seller", "gln");
    requerido("seller", "alternatePartyIdentification");
    requerido("totalAmount", "Amount");
    // All service types come first, then all amounts; they are not paired charge by charge.
    for (const xml::NodePtr& n : ruta("TotalAllowanceCharge", "specialServicesType")) b.AgregaRequerido(TextoXml(n));
    for (const xml::NodePtr& n : ruta("TotalAllowanceCharge", "Amount")) b.AgregaRequerido(TextoXml(n));
}

}  // namespace brl
