/*
 * Carries the partial-construction-services complement between its model, its XML text and Nodo,
 * and adds Nodo's values to the original string. The root's two attributes are handled by name,
 * while the property's attributes go through one table shared by reading, writing and the string.
 * Both ways of setting Nodo end with Version "1.0", whatever the model or the text said, but
 * XmlToComplSat keeps the version it reads.
 */
#include "cfdi/documents/ComplSatServParcialesConstMapperBrl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

using TInmueble = TbrlInmuebleComplSatServParcialesConst;

const std::string kUri = std::string(kSitioSat) + "/servicioparcialconstruccion";

// The order here is the order of the fields in the original string, so moving an entry changes
// that string. Optional entries that are absent add nothing; the four required ones add an empty
// field.
const TAtributosComplSat<TInmueble> kInmueble = {
    BRL_ATR(TInmueble, "Calle", Calle),          BRL_ATR_OPC(TInmueble, "NoExterior", NoExterior),
    BRL_ATR_OPC(TInmueble, "NoInterior", NoInterior), BRL_ATR_OPC(TInmueble, "Colonia", Colonia),
    BRL_ATR_OPC(TInmueble, "Localidad", Localidad), BRL_ATR_OPC(TInmueble, "Referencia", Referencia),
    BRL_ATR(TInmueble, "Municipio", Municipio),  BRL_ATR(TInmueble, "Estado", Estado),
    BRL_ATR(TInmueble, "CodigoPostal", CodigoPostal),
};

}  // namespace

TbrlComplSatServParcialesConstMapperV1::TbrlComplSatServParcialesConstMapperV1() {
    AsignaNameSpace("servicioparcial", kUri,
                    std::string(kSitioSat) +
                        "/sitio_internet/cfd/servicioparcialconstruccion/servicioparcialconstruccion.xsd");
}

void TbrlComplSatServParcialesConstMapperV1::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    AgregaRequeridos(b, Nodo(), {"Version", "NumPerLicoAut"});
    for (const xml::NodePtr& n : HijosXml(Nodo(), "servicioparcial:Inmueble")) AgregaAtributos(b, n, kInmueble);
}

void TbrlComplSatServParcialesConstMapperV1::SetNodeFromComplSat(const TbrlComplSatServParcialesConst& m) {
    xml::NodePtr raiz = NuevoComplemento("servicioparcial:parcialesconstruccion", kUri);
    raiz->SetAttribute("Version", "1.0");
    raiz->SetAttribute("NumPerLicoAut", m.NumPerLicoAut());
    // Written even when the property has no values: the element then carries its four required
    // attributes, empty.
    EscribeElemento(raiz, "servicioparcial:Inmueble", m.Inmueble(), kInmueble);
    SetNodo(raiz);
}

std::unique_ptr<TbrlComplSatServParcialesConst> TbrlComplSatServParcialesConstMapperV1::XmlToComplSat(
    const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TbrlComplSatServParcialesConst>();
    m->SetVersion(AtributoXml(raiz, "Version"));
    m->SetNumPerLicoAut(AtributoXml(raiz, "NumPerLicoAut"));
    LeeAtributos(HijoXml(raiz, "servicioparcial:Inmueble"), m->Inmueble(), kInmueble);
    return m;
}

void TbrlComplSatServParcialesConstMapperV1::SetNodeFromXml(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    SetNodo(raiz);
    // Copied out before QuitaAtributos, which removes it from the element. An attribute that is
    // present but empty passes the check.
    std::optional<std::string> numero = raiz->GetAttribute("NumPerLicoAut");
    if (!numero) throw xml::EVariantTypeCastError("Null", "OleStr");
    QuitaAtributos(raiz);
    raiz->SetAttribute("Version", "1.0");
    raiz->SetAttribute("NumPerLicoAut", *numero);
}

}  // namespace brl
