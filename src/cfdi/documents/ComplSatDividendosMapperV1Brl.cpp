/*
 * Converts the dividends complement between XML and model and feeds its fields to the original
 * string. Two attribute tables, one per child element, serve all three tasks. SetNodeFromComplSat
 * or SetNodeFromXml stores the element as Nodo, from which AportaACadenaOriginal then reads;
 * XmlToComplSat only returns a model.
 */
#include "cfdi/documents/ComplSatDividendosMapperV1Brl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

// Serves as the namespace and also as the base of the schema location, which adds
// "/dividendos.xsd" to it, so a change here moves both.
const std::string kUri = std::string(kSitioSat) + "/esquemas/retencionpago/1/dividendos";

// The order is that of the fields in the original string. Required and optional entries are mixed,
// four of each, so they must not be regrouped.
const TAtributosComplSat<TbrlDividOUtilComplSatDividendos> kDividOUtil = {
    BRL_ATR(TbrlDividOUtilComplSatDividendos, "CveTipDivOUtil", CveTipDivOUtil),
    BRL_ATR(TbrlDividOUtilComplSatDividendos, "MontISRAcredRetMexico", MontISRAcredRetMexico),
    BRL_ATR(TbrlDividOUtilComplSatDividendos, "MontISRAcredRetExtranjero", MontISRAcredRetExtranjero),
    BRL_ATR_OPC(TbrlDividOUtilComplSatDividendos, "MontRetExtDivExt", MontRetExtDivExt),
    BRL_ATR(TbrlDividOUtilComplSatDividendos, "TipoSocDistrDiv", TipoSocDistrDiv),
    BRL_ATR_OPC(TbrlDividOUtilComplSatDividendos, "MontISRAcredNal", MontISRAcredNal),
    BRL_ATR_OPC(TbrlDividOUtilComplSatDividendos, "MontDivAcumNal", MontDivAcumNal),
    BRL_ATR_OPC(TbrlDividOUtilComplSatDividendos, "MontDivAcumExt", MontDivAcumExt),
};

const TAtributosComplSat<TbrlRemanenteComplSatDividendos> kRemanente = {
    BRL_ATR_OPC(TbrlRemanenteComplSatDividendos, "ProporcionRem", ProporcionRem),
};

}  // namespace

TbrlComplSatDividendosMapperV1::TbrlComplSatDividendosMapperV1() {
    SetNombreComplemento("dividendos:Dividendos");
    AsignaNameSpace("dividendos", kUri, kUri + "/dividendos.xsd");
}

// Version leads, then the two children. A child that is absent adds no field, not even for its
// required attributes.
void TbrlComplSatDividendosMapperV1::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const xml::NodePtr& raiz = Nodo();
    AgregaRequeridos(b, raiz, {"Version"});
    for (const xml::NodePtr& n : HijosXml(raiz, "dividendos:DividOUtil")) AgregaAtributos(b, n, kDividOUtil);
    for (const xml::NodePtr& n : HijosXml(raiz, "dividendos:Remanente")) AgregaAtributos(b, n, kRemanente);
}

void TbrlComplSatDividendosMapperV1::SetNodeFromComplSat(const TbrlComplSatDividendos& m) {
    xml::NodePtr raiz = NuevoComplemento("dividendos:Dividendos", kUri);
    // Fixed: the model's own Version is not looked at, although XmlToComplSat fills it from the
    // XML.
    raiz->SetAttribute("Version", "1.0");
    EscribeOpcional(raiz, "dividendos:DividOUtil", m.DividOUtil(), kDividOUtil);
    EscribeOpcional(raiz, "dividendos:Remanente", m.Remanente(), kRemanente);
    SetNodo(raiz);
}

std::unique_ptr<TbrlComplSatDividendos> TbrlComplSatDividendosMapperV1::XmlToComplSat(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TbrlComplSatDividendos>();
    m->SetVersion(AtributoXml(raiz, "Version"));
    LeeAtributos(HijoXml(raiz, "dividendos:DividOUtil"), m->DividOUtil(), kDividOUtil);
    LeeAtributos(HijoXml(raiz, "dividendos:Remanente"), m->Remanente(), kRemanente);
    return m;
}

void TbrlComplSatDividendosMapperV1::SetNodeFromXml(const std::string& aXmlString) {
    // The parsed element is stored without a clean-up of its attributes, so Version stays as the
    // text has it.
    SetNodo(RaizComplemento(aXmlString, NombreComplemento()));
}

}  // namespace brl
