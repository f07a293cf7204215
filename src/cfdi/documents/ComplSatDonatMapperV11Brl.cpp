/*
 * Converts the donations complement between XML and model and feeds its fields to the original
 * string. The data sit in attributes of the root alone, described by one table. Writing gives
 * version 1.1, while the string may leave out the legend, depending on the document's version.
 */
#include "cfdi/documents/ComplSatDonatMapperBrl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

const std::string kUri = std::string(kSitioSat) + "/donat";

// Names are lower case at the start in the XML, unlike the model's. The version is not listed,
// since it is handled apart.
const TAtributosComplSat<TbrlComplSatDonat> kAtributos = {
    BRL_ATR(TbrlComplSatDonat, "noAutorizacion", NoAutorizacion),
    BRL_ATR(TbrlComplSatDonat, "fechaAutorizacion", FechaAutorizacion),
    BRL_ATR(TbrlComplSatDonat, "leyenda", Leyenda),
};

// The stylesheets of CFD 2.0 and CFDI 3.0 take the donations of version 1.0 (no
// legend); those of 2.2, 3.2, 3.3 and 4.0 take 1.1, whatever the complement says.
// Outside a document the complement's own version decides.
bool LlevaLeyenda(const std::string& VersionComprobante, const xml::NodePtr& Nodo) {
    // A document "3.0" gives false even for a 1.1 complement, and "3.3" gives true even for a 1.0
    // one. With no document version, a missing version attribute reads as empty and gives false.
    if (VersionComprobante == "2.0" || VersionComprobante == "3.0") return false;
    if (!VersionComprobante.empty()) return true;
    return Nodo && Nodo->GetAttribute("version").value_or(std::string()) == "1.1";
}

}  // namespace

TbrlComplSatDonatMapperV11::TbrlComplSatDonatMapperV11() {
    AsignaNameSpace("donat", kUri, std::string(kSitioSat) + "/sitio_internet/cfd/donat/donat11.xsd");
}

void TbrlComplSatDonatMapperV11::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    AgregaRequeridos(b, Nodo(), {"version"});
    const bool leyenda = LlevaLeyenda(b.VersionComprobante(), Nodo());
    // Skipping the entry leaves no empty field behind. Turning Nombre into a std::string makes
    // this a comparison of text.
    for (const TAtributoComplSat<TbrlComplSatDonat>& a : kAtributos)
        if (leyenda || std::string(a.Nombre) != "leyenda") AgregaAtributoCadena(b, Nodo(), a.Nombre, a.Opcional);
}

void TbrlComplSatDonatMapperV11::SetNodeFromComplSat(const TbrlComplSatDonat& m) {
    xml::NodePtr raiz = NuevoComplemento("donat:Donatarias", kUri);
    raiz->SetAttribute("version", "1.1");
    EscribeAtributos(raiz, m, kAtributos);
    SetNodo(raiz);
}

std::unique_ptr<TbrlComplSatDonat> TbrlComplSatDonatMapperV11::XmlToComplSat(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TbrlComplSatDonat>();
    m->SetVersion(AtributoXml(raiz, "version"));
    // A 1.0 element goes through the same table, legend included; Version tells the caller which
    // one was read.
    LeeAtributos(raiz, *m, kAtributos);
    return m;
}

void TbrlComplSatDonatMapperV11::SetNodeFromXml(const std::string& aXmlString) {
    SetNodo(RaizComplemento(aXmlString, NombreComplemento()));
}

}  // namespace brl
