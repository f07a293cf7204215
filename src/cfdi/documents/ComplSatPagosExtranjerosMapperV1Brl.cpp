/*
 * Converts the payments-abroad complement between XML text, the model and the element held as
 * Nodo, and feeds that element to the original string. Two attribute tables drive reading, writing
 * and the string alike, so an entry changed there changes all three. SetNodeFromComplSat and
 * SetNodeFromXml each replace Nodo, and AportaACadenaOriginal works on whatever Nodo then holds.
 * XmlToComplSat stands apart: it returns a fresh model and leaves Nodo as it was.
 */
#include "cfdi/documents/ComplSatPagosExtranjerosMapperBrl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

const std::string kUri = std::string(kSitioSat) + "/esquemas/retencionpago/1/pagosaextranjeros";

const TAtributosComplSat<TbrlNoBeneficiarioComplSatPagosExt> kNoBeneficiario = {
    BRL_ATR(TbrlNoBeneficiarioComplSatPagosExt, "PaisDeResidParaEfecFisc", PaisDeResidParaEfecFisc),
    BRL_ATR(TbrlNoBeneficiarioComplSatPagosExt, "ConceptoPago", ConceptoPago),
    BRL_ATR(TbrlNoBeneficiarioComplSatPagosExt, "DescripcionConcepto", DescripcionConcepto),
};

// All five entries are required, so a payee with just Rfc set is written with RFC filled and the
// other four attributes present but empty.
const TAtributosComplSat<TbrlBeneficiarioComplSatPagosExt> kBeneficiario = {
    BRL_ATR(TbrlBeneficiarioComplSatPagosExt, "RFC", Rfc),
    BRL_ATR(TbrlBeneficiarioComplSatPagosExt, "CURP", Curp),
    BRL_ATR(TbrlBeneficiarioComplSatPagosExt, "NomDenRazSocB", NomDenRazSocB),
    BRL_ATR(TbrlBeneficiarioComplSatPagosExt, "ConceptoPago", ConceptoPago),
    BRL_ATR(TbrlBeneficiarioComplSatPagosExt, "DescripcionConcepto", DescripcionConcepto),
};

}  // namespace

TbrlComplSatPagosExtranjerosMapperV1::TbrlComplSatPagosExtranjerosMapperV1() {
    AsignaNameSpace("pagosaextranjeros", kUri, kUri + "/pagosaextranjeros.xsd");
}

void TbrlComplSatPagosExtranjerosMapperV1::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const xml::NodePtr& raiz = Nodo();
    AgregaRequeridos(b, raiz, {"Version", "EsBenefEfectDelCobro"});
    // An absent part adds no field at all, whereas a present one adds an empty field for each
    // attribute it lacks.
    for (const xml::NodePtr& n : HijosXml(raiz, "pagosaextranjeros:NoBeneficiario"))
        AgregaAtributos(b, n, kNoBeneficiario);
    for (const xml::NodePtr& n : HijosXml(raiz, "pagosaextranjeros:Beneficiario"))
        AgregaAtributos(b, n, kBeneficiario);
}

void TbrlComplSatPagosExtranjerosMapperV1::SetNodeFromComplSat(const TbrlComplSatPagosExtranjeros& m) {
    xml::NodePtr raiz = NuevoComplemento("pagosaextranjeros:Pagosaextranjeros", kUri);
    raiz->SetAttribute("Version", "1.0");
    raiz->SetAttribute("EsBenefEfectDelCobro", m.EsBenefEfectDelCobro());
    EscribeOpcional(raiz, "pagosaextranjeros:NoBeneficiario", m.NoBeneficiario(), kNoBeneficiario);
    EscribeOpcional(raiz, "pagosaextranjeros:Beneficiario", m.Beneficiario(), kBeneficiario);
    // Nodo changes once the element is complete, so an error while building leaves the earlier one
    // in place.
    SetNodo(raiz);
}

std::unique_ptr<TbrlComplSatPagosExtranjeros> TbrlComplSatPagosExtranjerosMapperV1::XmlToComplSat(
    const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TbrlComplSatPagosExtranjeros>();
    m->SetVersion(AtributoXml(raiz, "Version"));
    m->SetEsBenefEfectDelCobro(AtributoXml(raiz, "EsBenefEfectDelCobro"));
    LeeAtributos(HijoXml(raiz, "pagosaextranjeros:NoBeneficiario"), m->NoBeneficiario(), kNoBeneficiario);
    LeeAtributos(HijoXml(raiz, "pagosaextranjeros:Beneficiario"), m->Beneficiario(), kBeneficiario);
    return m;
}

void TbrlComplSatPagosExtranjerosMapperV1::SetNodeFromXml(const std::string& aXmlString) {
    SetNodo(RaizComplemento(aXmlString, NombreComplemento()));
}

}  // namespace brl
