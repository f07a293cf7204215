/*
 * Maps the fiscal legends between the model, the XML element and the original string, with one
 * table covering every legend in all three. Apart from the version, the root has no mapped values
 * of its own; the content lies in its repeated leyendasFisc:Leyenda children. Nodo must be set
 * before the original string is built, and XmlToComplSat does not set it.
 */
#include "cfdi/documents/ComplSatLeyendasFiscMapperBrl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

using TLeyenda = TbrlLeyendaComplSatLeyendasFisc;

// The URI ends in leyendasFiscales although the prefix is leyendasFisc; the two are not
// interchangeable.
const std::string kUri = std::string(kSitioSat) + "/leyendasFiscales";

const TAtributosComplSat<TLeyenda> kLeyenda = {
    BRL_ATR_OPC(TLeyenda, "disposicionFiscal", DisposicionFiscal),
    BRL_ATR_OPC(TLeyenda, "norma", Norma),
    BRL_ATR(TLeyenda, "textoLeyenda", TextoLeyenda),
};

}  // namespace

TbrlComplSatLeyendasFiscMapperV1::TbrlComplSatLeyendasFiscMapperV1() {
    AsignaNameSpace("leyendasFisc", kUri,
                    std::string(kSitioSat) + "/sitio_internet/cfd/leyendasFiscales/leyendasFisc.xsd");
}

void TbrlComplSatLeyendasFiscMapperV1::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const xml::NodePtr& raiz = Nodo();
    AgregaRequeridos(b, raiz, {"version"});
    for (const xml::NodePtr& n : HijosXml(raiz, "leyendasFisc:Leyenda")) AgregaAtributos(b, n, kLeyenda);
}

void TbrlComplSatLeyendasFiscMapperV1::SetNodeFromComplSat(const TbrlComplSatLeyendasFisc& m) {
    xml::NodePtr raiz = NuevoComplemento("leyendasFisc:LeyendasFiscales", kUri);
    raiz->SetAttribute("version", "1.0");
    // A model without legends yields a root without legend children.
    for (const TLeyenda& l : m.Leyendas()) EscribeElemento(raiz, "leyendasFisc:Leyenda", l, kLeyenda);
    SetNodo(raiz);
}

std::unique_ptr<TbrlComplSatLeyendasFisc> TbrlComplSatLeyendasFiscMapperV1::XmlToComplSat(
    const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TbrlComplSatLeyendasFisc>();
    // Taken as found, so a model may hold a version other than the "1.0" that is written back.
    m->SetVersion(AtributoXml(raiz, "version"));
    for (const xml::NodePtr& n : HijosXml(raiz, "leyendasFisc:Leyenda")) LeeAtributos(n, m->Leyendas().Add(), kLeyenda);
    return m;
}

void TbrlComplSatLeyendasFiscMapperV1::SetNodeFromXml(const std::string& aXmlString) {
    SetNodo(RaizComplemento(aXmlString, NombreComplemento()));
}

}  // namespace brl
