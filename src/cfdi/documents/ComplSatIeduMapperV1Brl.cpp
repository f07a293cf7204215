/*
 * Maps the private-schools complement between its model, its XML element and the original string.
 * One attribute table serves all three directions, with the version handled apart. Building from a
 * model or from text stores the element in Nodo, and the original string is read from there, so
 * Nodo must be set first; XmlToComplSat only fills a model and leaves Nodo alone.
 */
#include "cfdi/documents/ComplSatIeduMapperBrl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

const std::string kUri = std::string(kSitioSat) + "/iedu";

// The order here is the order of the values in the original string, after the version.
const TAtributosComplSat<TbrlComplSatIedu> kAtributos = {
    BRL_ATR(TbrlComplSatIedu, "nombreAlumno", NombreAlumno),
    BRL_ATR(TbrlComplSatIedu, "CURP", Curp),
    BRL_ATR(TbrlComplSatIedu, "nivelEducativo", NivelEducativo),
    BRL_ATR(TbrlComplSatIedu, "autRVOE", AutRvoe),
    BRL_ATR_OPC(TbrlComplSatIedu, "rfcPago", RfcPago),
};

}  // namespace

TbrlComplSatIeduMapperV1::TbrlComplSatIeduMapperV1() {
    AsignaNameSpace("iedu", kUri, std::string(kSitioSat) + "/sitio_internet/cfd/iedu/iedu.xsd");
}

void TbrlComplSatIeduMapperV1::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    AgregaRequeridos(b, Nodo(), {"version"});
    AgregaAtributos(b, Nodo(), kAtributos);
}

void TbrlComplSatIeduMapperV1::SetNodeFromComplSat(const TbrlComplSatIedu& m) {
    xml::NodePtr raiz = NuevoComplemento("iedu:instEducativas", kUri);
    raiz->SetAttribute("version", "1.0");
    EscribeAtributos(raiz, m, kAtributos);
    // Stored last, so an exception while building keeps the previous Nodo.
    SetNodo(raiz);
}

std::unique_ptr<TbrlComplSatIedu> TbrlComplSatIeduMapperV1::XmlToComplSat(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TbrlComplSatIedu>();
    m->SetVersion(AtributoXml(raiz, "version"));
    LeeAtributos(raiz, *m, kAtributos);
    return m;
}

void TbrlComplSatIeduMapperV1::SetNodeFromXml(const std::string& aXmlString) {
    SetNodo(RaizComplemento(aXmlString, NombreComplemento()));
}

}  // namespace brl
