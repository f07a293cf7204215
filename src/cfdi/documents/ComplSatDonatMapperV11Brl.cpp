#include "cfdi/documents/ComplSatDonatMapperBrl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

const std::string kUri = std::string(kSitioSat) + "/donat";

const TAtributosComplSat<TbrlComplSatDonat> kAtributos = {
    BRL_ATR(TbrlComplSatDonat, "noAutorizacion", NoAutorizacion),
    BRL_ATR(TbrlComplSatDonat, "fechaAutorizacion", FechaAutorizacion),
    BRL_ATR(TbrlComplSatDonat, "leyenda", Leyenda),
};

}  // namespace

TbrlComplSatDonatMapperV11::TbrlComplSatDonatMapperV11() {
    AsignaNameSpace("donat", kUri, std::string(kSitioSat) + "/sitio_internet/cfd/donat/donat11.xsd");
}

void TbrlComplSatDonatMapperV11::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    AgregaRequeridos(b, Nodo(), {"version"});
    AgregaAtributos(b, Nodo(), kAtributos);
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
    LeeAtributos(raiz, *m, kAtributos);
    return m;
}

void TbrlComplSatDonatMapperV11::SetNodeFromXml(const std::string& aXmlString) {
    SetNodo(RaizComplemento(aXmlString, NombreComplemento()));
}

}  // namespace brl
