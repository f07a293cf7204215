/*
 * Maps the IEPS-credit complement between model, XML element and original string. One attribute
 * table drives reading, writing and the original string, so these stay in step. The original
 * string is taken from the current Nodo, not from a model, so one of the SetNode methods has to
 * run first.
 */
#include "cfdi/documents/ComplSatAcreditamientoIepsMapperBrl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

const std::string kUri = std::string(kSitioSat) + "/acreditamiento";

// Version is kept out of the table because writing fixes it at "1.0" while reading keeps the text
// found.
const TAtributosComplSat<TbrlComplSatAcreditamientoIeps> kAtributos = {
    BRL_ATR(TbrlComplSatAcreditamientoIeps, "TAR", TAR),
};

}  // namespace

TbrlComplSatAcreditamientoIepsMapperV1::TbrlComplSatAcreditamientoIepsMapperV1() {
    AsignaNameSpace("aieps", kUri, std::string(kSitioSat) + "/sitio_internet/cfd/acreditamiento/AcreditamientoIEPS10.xsd");
}

void TbrlComplSatAcreditamientoIepsMapperV1::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    // Version goes in before TAR.
    AgregaRequeridos(b, Nodo(), {"Version"});
    AgregaAtributos(b, Nodo(), kAtributos);
}

void TbrlComplSatAcreditamientoIepsMapperV1::SetNodeFromComplSat(const TbrlComplSatAcreditamientoIeps& m) {
    xml::NodePtr raiz = NuevoComplemento("aieps:acreditamientoIEPS", kUri);
    raiz->SetAttribute("Version", "1.0");
    EscribeAtributos(raiz, m, kAtributos);
    // Nodo is replaced only once the element is complete.
    SetNodo(raiz);
}

// Fills a separate model and makes no call to SetNodo, so reading a text this way doesn't prepare
// the original string.
std::unique_ptr<TbrlComplSatAcreditamientoIeps> TbrlComplSatAcreditamientoIepsMapperV1::XmlToComplSat(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TbrlComplSatAcreditamientoIeps>();
    m->SetVersion(AtributoXml(raiz, "Version"));
    LeeAtributos(raiz, *m, kAtributos);
    return m;
}

void TbrlComplSatAcreditamientoIepsMapperV1::SetNodeFromXml(const std::string& aXmlString) {
    SetNodo(RaizComplemento(aXmlString, NombreComplemento()));
}

}  // namespace brl
