/*
 * Maps the electoral-process complement for two schema versions through one shared implementation;
 * the concrete mappers differ only in the version text and schema file they hand to the base
 * constructor. The element is a three-level tree of root, entities and accounting keys under each
 * entity, walked in nested loops for the original string, for writing and for reading.
 * SetNodeFromXml instead keeps the parsed element and rewrites only its root attributes.
 */
#include "cfdi/documents/ComplSatIneMapperBrl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

const std::string kUri = std::string(kSitioSat) + "/ine";

// IdContabilidad has the optional whole-number form at the root but the required one under an
// entity, in kContabilidad.
const TAtributosComplSat<TbrlComplSatIne> kIne = {
    BRL_ATR(TbrlComplSatIne, "TipoProceso", TipoProceso),
    BRL_ATR_OPC(TbrlComplSatIne, "TipoComite", TipoComite),
    BRL_ATR_ENT_OPC(TbrlComplSatIne, "IdContabilidad", IdContabilidad),
};
const TAtributosComplSat<TbrlEntidadComplSatIne> kEntidad = {
    BRL_ATR(TbrlEntidadComplSatIne, "ClaveEntidad", ClaveEntidad),
    BRL_ATR_OPC(TbrlEntidadComplSatIne, "Ambito", Ambito),
};
const TAtributosComplSat<TbrlClaveContabilidadComplSatIne> kContabilidad = {
    BRL_ATR_ENT(TbrlClaveContabilidadComplSatIne, "IdContabilidad", IdContabilidad),
};

// True for the empty string too, since the search then finds nothing; " 0 " is not blank.
bool EnBlanco(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

// FVersion keeps the pointer and not a copy, so aVersion must outlive the mapper, as the literals
// below do. With "ine11.xsd" the schema address ends in /cfd/ine/ine11.xsd.
TbrlComplSatIneMapperBase::TbrlComplSatIneMapperBase(const char* aVersion, const char* aEsquema)
    : FVersion(aVersion) {
    AsignaNameSpace("ine", kUri, std::string(kSitioSat) + "/sitio_internet/cfd/ine/" + aEsquema);
}

TbrlComplSatIneMapperV1::TbrlComplSatIneMapperV1() : TbrlComplSatIneMapperBase("1.0", "ine10.xsd") {}
TbrlComplSatIneMapperV11::TbrlComplSatIneMapperV11() : TbrlComplSatIneMapperBase("1.1", "ine11.xsd") {}

void TbrlComplSatIneMapperBase::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const xml::NodePtr& raiz = Nodo();
    AgregaRequeridos(b, raiz, {"Version"});
    AgregaAtributos(b, raiz, kIne);
    // Each entity is followed at once by its own keys: entity A with keys 1 and 2, then B with key
    // 3, give A, 1, 2, B, 3.
    for (const xml::NodePtr& e : HijosXml(raiz, "ine:Entidad")) {
        AgregaAtributos(b, e, kEntidad);
        for (const xml::NodePtr& c : HijosXml(e, "ine:Contabilidad")) AgregaAtributos(b, c, kContabilidad);
    }
}

void TbrlComplSatIneMapperBase::SetNodeFromComplSat(const TbrlComplSatIne& m) {
    xml::NodePtr raiz = NuevoComplemento("ine:INE", kUri);
    raiz->SetAttribute("Version", FVersion);
    EscribeAtributos(raiz, m, kIne);
    for (const TbrlEntidadComplSatIne& e : m.Entidades()) {
        xml::NodePtr n = EscribeElemento(raiz, "ine:Entidad", e, kEntidad);
        for (const TbrlClaveContabilidadComplSatIne& c : e.Contabilidad())
            EscribeElemento(n, "ine:Contabilidad", c, kContabilidad);
    }
    SetNodo(raiz);
}

std::unique_ptr<TbrlComplSatIne> TbrlComplSatIneMapperBase::XmlToComplSat(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TbrlComplSatIne>();
    m->SetVersion(AtributoXml(raiz, "Version"));
    LeeAtributos(raiz, *m, kIne);
    for (const xml::NodePtr& e : HijosXml(raiz, "ine:Entidad")) {
        TbrlEntidadComplSatIne& entidad = m->Entidades().Add();
        LeeAtributos(e, entidad, kEntidad);
        for (const xml::NodePtr& c : HijosXml(e, "ine:Contabilidad"))
            LeeAtributos(c, entidad.Contabilidad().Add(), kContabilidad);
    }
    return m;
}

void TbrlComplSatIneMapperBase::SetNodeFromXml(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    // The three values are copied before QuitaAtributos clears the root, otherwise they would be
    // lost.
    std::string tipoProceso = AtributoXml(raiz, "TipoProceso");
    std::string tipoComite = AtributoXml(raiz, "TipoComite");
    std::string idContabilidad = AtributoXml(raiz, "IdContabilidad");
    QuitaAtributos(raiz);
    // A 1.0 text given to the 1.1 mapper ends up with Version "1.1".
    raiz->SetAttribute("Version", FVersion);
    // Written without a blank test, unlike the two below.
    raiz->SetAttribute("TipoProceso", tipoProceso);
    if (!EnBlanco(tipoComite)) raiz->SetAttribute("TipoComite", tipoComite);
    if (!EnBlanco(idContabilidad)) raiz->SetAttribute("IdContabilidad", idContabilidad);
    SetNodo(raiz);
}

}  // namespace brl
