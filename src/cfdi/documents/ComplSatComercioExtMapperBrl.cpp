/*
 * Converts the foreign-trade complement between XML and model and feeds its fields to the original
 * string, for both versions. One set of attribute tables drives reading, writing and the string,
 * so the three agree on names and order. TVersion bundles prefix, namespace and header table for
 * the steps the versions share: root, goods and header clean-up. The parties differ, so each
 * mapper class handles them itself. SetNodeFromComplSat and SetNodeFromXml end by storing the
 * element as Nodo, and AportaACadenaOriginal works from that element, not from a model;
 * XmlToComplSat leaves Nodo alone.
 */
#include "cfdi/documents/ComplSatComercioExtMapperBrl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

using TCce = TbrlComplSatComercioExt;
using TDomicilio = TbrlDomicilioComplSatComercioExt;
using TMercancia = TbrlMercanciaComplSatComercioExt;
using TDescripcion = TbrlDescripEspecificaComplSatComercioExt;
using TDestinatario = TbrlDestinatarioComplSatComercioExt;
using TPropietario = TbrlPropietarioComplSatComercioExt;

const std::string kUri10 = std::string(kSitioSat) + "/ComercioExterior";
const std::string kUri11 = std::string(kSitioSat) + "/ComercioExterior11";

// The header after Version; 1.1 puts MotivoTraslado first.
TAtributosComplSat<TCce> Encabezado(bool v11) {
    TAtributosComplSat<TCce> t;
    if (v11) t.push_back(BRL_ATR_OPC(TCce, "MotivoTraslado", MotivoTraslado));
    // The order of the entries is the order of the fields in the original string, so a new one
    // must go where its version's string expects it. The two _ENT_ entries, CertificadoOrigen and
    // Subdivision, are the integer indicators.
    TAtributosComplSat<TCce> resto = {
        BRL_ATR(TCce, "TipoOperacion", TipoOperacion),
        BRL_ATR_OPC(TCce, "ClaveDePedimento", ClaveDePedimento),
        BRL_ATR_ENT_OPC(TCce, "CertificadoOrigen", CertificadoOrigen),
        BRL_ATR_OPC(TCce, "NumCertificadoOrigen", NumCertificadoOrigen),
        BRL_ATR_OPC(TCce, "NumeroExportadorConfiable", NumeroExportadorConfiable),
        BRL_ATR_OPC(TCce, "Incoterm", Incoterm),
        BRL_ATR_ENT_OPC(TCce, "Subdivision", Subdivision),
        BRL_ATR_OPC(TCce, "Observaciones", Observaciones),
        BRL_ATR_OPC(TCce, "TipoCambioUSD", TipoCambioUSD),
        BRL_ATR_OPC(TCce, "TotalUSD", TotalUSD),
    };
    // The result has 10 entries for 1.0 and 11 for 1.1, with MotivoTraslado at index 0 in the
    // latter.
    t.insert(t.end(), resto.begin(), resto.end());
    return t;
}
const TAtributosComplSat<TCce> kEncabezado10 = Encabezado(false);
const TAtributosComplSat<TCce> kEncabezado11 = Encabezado(true);

// One table serves the addresses of issuer, receiver and destination in both versions. Calle,
// Estado, Pais and CodigoPostal are required, the other six optional.
const TAtributosComplSat<TDomicilio> kDomicilio = {
    BRL_ATR(TDomicilio, "Calle", Calle),          BRL_ATR_OPC(TDomicilio, "NumeroExterior", NumeroExterior),
    BRL_ATR_OPC(TDomicilio, "NumeroInterior", NumeroInterior), BRL_ATR_OPC(TDomicilio, "Colonia", Colonia),
    BRL_ATR_OPC(TDomicilio, "Localidad", Localidad), BRL_ATR_OPC(TDomicilio, "Referencia", Referencia),
    BRL_ATR_OPC(TDomicilio, "Municipio", Municipio), BRL_ATR(TDomicilio, "Estado", Estado),
    BRL_ATR(TDomicilio, "Pais", Pais),            BRL_ATR(TDomicilio, "CodigoPostal", CodigoPostal),
};
const TAtributosComplSat<TbrlEmisorComplSatComercioExt> kEmisor = {
    BRL_ATR_OPC(TbrlEmisorComplSatComercioExt, "Curp", Curp)};
// NumRegIdTrib is required of the receiver in 1.0 but optional in 1.1, and Curp exists only in
// 1.0, hence two tables over the same class.
const TAtributosComplSat<TbrlReceptorComplSatComercioExt> kReceptor10 = {
    BRL_ATR_OPC(TbrlReceptorComplSatComercioExt, "Curp", Curp),
    BRL_ATR(TbrlReceptorComplSatComercioExt, "NumRegIdTrib", NumRegIdTrib)};
const TAtributosComplSat<TbrlReceptorComplSatComercioExt> kReceptor11 = {
    BRL_ATR_OPC(TbrlReceptorComplSatComercioExt, "NumRegIdTrib", NumRegIdTrib)};
const TAtributosComplSat<TPropietario> kPropietario = {
    BRL_ATR(TPropietario, "NumRegIdTrib", NumRegIdTrib), BRL_ATR(TPropietario, "ResidenciaFiscal", ResidenciaFiscal)};
// Rfc and Curp belong to 1.0 alone; a destination read with the 1.1 table leaves both empty in the
// model.
const TAtributosComplSat<TDestinatario> kDestinatario10 = {
    BRL_ATR_OPC(TDestinatario, "NumRegIdTrib", NumRegIdTrib), BRL_ATR_OPC(TDestinatario, "Rfc", Rfc),
    BRL_ATR_OPC(TDestinatario, "Curp", Curp), BRL_ATR_OPC(TDestinatario, "Nombre", Nombre)};
const TAtributosComplSat<TDestinatario> kDestinatario11 = {
    BRL_ATR_OPC(TDestinatario, "NumRegIdTrib", NumRegIdTrib), BRL_ATR_OPC(TDestinatario, "Nombre", Nombre)};
// Shared by both versions: only NoIdentificacion and ValorDolares are required.
const TAtributosComplSat<TMercancia> kMercancia = {
    BRL_ATR(TMercancia, "NoIdentificacion", NoIdentificacion),
    BRL_ATR_OPC(TMercancia, "FraccionArancelaria", FraccionArancelaria),
    BRL_ATR_OPC(TMercancia, "CantidadAduana", CantidadAduana), BRL_ATR_OPC(TMercancia, "UnidadAduana", UnidadAduana),
    BRL_ATR_OPC(TMercancia, "ValorUnitarioAduana", ValorUnitarioAduana),
    BRL_ATR(TMercancia, "ValorDolares", ValorDolares),
};
const TAtributosComplSat<TDescripcion> kDescripcion = {
    BRL_ATR(TDescripcion, "Marca", Marca), BRL_ATR_OPC(TDescripcion, "Modelo", Modelo),
    BRL_ATR_OPC(TDescripcion, "SubModelo", SubModelo), BRL_ATR_OPC(TDescripcion, "NumeroSerie", NumeroSerie)};

// An empty string counts as blank too, because the search then finds nothing. " \t" is blank, " A
// " is not; characters other than these four, such as a non-breaking space, make a text non-blank.
bool EnBlanco(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// What the two versions share, with P the version's prefix and a colon.
struct TVersion {
    // P is joined to the element name as it is, so it must end in the colon: "cce11:" and "Emisor"
    // give "cce11:Emisor".
    std::string P, Version, Uri;
    // A reference, not a copy: the table must live as long as the TVersion, which holds for the
    // two constants of this namespace.
    const TAtributosComplSat<TCce>& Encabezado;
    xml::NodePtr Hijo(const xml::NodePtr& n, const char* nombre) const { return HijoXml(n, P + nombre); }
    std::vector<xml::NodePtr> Hijos(const xml::NodePtr& n, const char* nombre) const { return HijosXml(n, P + nombre); }
};
// These must stay below the URIs and header tables. Constants of one source file are initialised
// from top to bottom, and Uri is copied here, so a k10 placed above kUri10 would copy a string not
// yet built.
const TVersion k10{"cce:", "1.0", kUri10, kEncabezado10};
const TVersion k11{"cce11:", "1.1", kUri11, kEncabezado11};

// Goes depth first: an item's attributes, then its descriptions, then the next item. Goods A with
// descriptions A1 and A2, followed by B, give the fields of A, A1, A2, B.
void AgregaMercancias(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& raiz, const TVersion& v) {
    for (const xml::NodePtr& ms : v.Hijos(raiz, "Mercancias"))
        for (const xml::NodePtr& m : v.Hijos(ms, "Mercancia")) {
            AgregaAtributos(b, m, kMercancia);
            for (const xml::NodePtr& d : v.Hijos(m, "DescripcionesEspecificas")) AgregaAtributos(b, d, kDescripcion);
        }
}

// Appends to the model's list and does not clear it, so it expects the new model that
// XmlToComplSat has just made.
void LeeMercancias(const xml::NodePtr& raiz, TCce& c, const TVersion& v) {
    for (const xml::NodePtr& m : v.Hijos(v.Hijo(raiz, "Mercancias"), "Mercancia")) {
        // Add returns the stored item, so the lines below fill the list's own entry. The reference
        // is used only until the next turn of the loop adds another.
        TMercancia& mercancia = c.Mercancias().Add();
        LeeAtributos(m, mercancia, kMercancia);
        // Despite its plural name, DescripcionesEspecificas is no wrapper: it repeats directly
        // under Mercancia, and one such element becomes one entry of the model.
        for (const xml::NodePtr& d : v.Hijos(m, "DescripcionesEspecificas"))
            LeeAtributos(d, mercancia.DescripcionesEspecificas().Add(), kDescripcion);
    }
}

// Goods, unlike descriptions, sit inside one wrapper element. Leaving early on an empty list keeps
// an empty Mercancias out of the XML.
void EscribeMercancias(const xml::NodePtr& raiz, const TCce& c, const TVersion& v) {
    if (c.Mercancias().Empty()) return;
    xml::NodePtr ms = NuevoHijo(raiz, v.P + "Mercancias");
    for (const TMercancia& m : c.Mercancias()) {
        xml::NodePtr n = EscribeElemento(ms, v.P + "Mercancia", m, kMercancia);
        for (const TDescripcion& d : m.DescripcionesEspecificas())
            EscribeElemento(n, v.P + "DescripcionesEspecificas", d, kDescripcion);
    }
}

// An address of an element, or nothing when the model's is empty.
void EscribeDomicilio(const xml::NodePtr& padre, const TDomicilio& d, const TVersion& v) {
    EscribeOpcional(padre, v.P + "Domicilio", d, kDomicilio);
}

// Builds the root with its header. Version comes from v and not from the model, whose own Version
// is ignored. The element is not Nodo yet; the caller adds the children and then stores it.
xml::NodePtr NuevaRaiz(const TCce& c, const TVersion& v) {
    xml::NodePtr raiz = NuevoComplemento(v.P + "ComercioExterior", v.Uri);
    raiz->SetAttribute("Version", v.Version);
    EscribeAtributos(raiz, c, v.Encabezado);
    return raiz;
}

// Reads Version alone, which the header tables do not contain. The caller must follow with
// LeeAtributos and its version's table to get the rest of the header.
std::unique_ptr<TCce> LeeRaiz(const xml::NodePtr& raiz) {
    auto c = std::make_unique<TCce>();
    c->SetVersion(AtributoXml(raiz, "Version"));
    return c;
}

// Rebuilds the root's attributes in table order and leaves its children untouched. With
// TipoOperacion="2", Incoterm=" " and an unknown X="1", the 1.0 root ends with Version="1.0" and
// TipoOperacion="2".
void NormalizaRaiz(const xml::NodePtr& raiz, const TVersion& v) {
    std::vector<std::pair<std::string, std::optional<std::string>>> valores;
    // The values must be copied before QuitaAtributos removes them from the element. An absent
    // attribute is kept as an empty optional, which the last loop skips.
    for (const TAtributoComplSat<TCce>& a : v.Encabezado) valores.emplace_back(a.Nombre, raiz->GetAttribute(a.Nombre));
    QuitaAtributos(raiz);
    raiz->SetAttribute("Version", v.Version);
    for (const auto& [nombre, valor] : valores)
        if (valor && !EnBlanco(*valor)) raiz->SetAttribute(nombre, *valor);
}

}  // namespace

// The element name is already set by the base constructor, so only the namespace is added here.
TbrlComplSatComercioExtMapperV1::TbrlComplSatComercioExtMapperV1() {
    AsignaNameSpace("cce", kUri10, std::string(kSitioSat) + "/sitio_internet/cfd/ComercioExterior/ComercioExterior10.xsd");
}

// The order of these steps is the order of the fields. An absent element adds nothing, as its loop
// does not run. In 1.0 only the destination contributes an address.
void TbrlComplSatComercioExtMapperV1::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const TVersion& v = k10;
    const xml::NodePtr& raiz = Nodo();
    AgregaRequeridos(b, raiz, {"Version"});
    AgregaAtributos(b, raiz, v.Encabezado);
    for (const xml::NodePtr& n : v.Hijos(raiz, "Emisor")) AgregaAtributos(b, n, kEmisor);
    for (const xml::NodePtr& n : v.Hijos(raiz, "Receptor")) AgregaAtributos(b, n, kReceptor10);
    for (const xml::NodePtr& n : v.Hijos(raiz, "Destinatario")) {
        AgregaAtributos(b, n, kDestinatario10);
        for (const xml::NodePtr& d : v.Hijos(n, "Domicilio")) AgregaAtributos(b, d, kDomicilio);
    }
    AgregaMercancias(b, raiz, v);
}

void TbrlComplSatComercioExtMapperV1::SetNodeFromComplSat(const TbrlComplSatComercioExt& c) {
    const TVersion& v = k10;
    xml::NodePtr raiz = NuevaRaiz(c, v);
    // The party is written first and taken out again if nothing was set in it, so no empty Emisor
    // or Receptor remains.
    QuitaSiVacio(EscribeElemento(raiz, v.P + "Emisor", c.Emisor(), kEmisor));
    QuitaSiVacio(EscribeElemento(raiz, v.P + "Receptor", c.Receptor(), kReceptor10));
    // Empty is tested first so that item 0 is asked for only when it exists. Only that item
    // counts: if the first destination has a blank name and the second a real one, no Destinatario
    // is written.
    if (!c.Destinatarios().Empty() && !EnBlanco(c.Destinatarios().GetDestinatario(0).Nombre())) {
        const TDestinatario& d = c.Destinatarios().GetDestinatario(0);
        xml::NodePtr n = EscribeElemento(raiz, v.P + "Destinatario", d, kDestinatario10);
        if (!d.Domicilios().Empty()) EscribeDomicilio(n, d.Domicilios().GetDomicilio(0), v);
    }
    EscribeMercancias(raiz, c, v);
    // Stored last, so an exception while building leaves the previous Nodo in place.
    SetNodo(raiz);
}

std::unique_ptr<TbrlComplSatComercioExt> TbrlComplSatComercioExtMapperV1::XmlToComplSat(const std::string& aXmlString) {
    const TVersion& v = k10;
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    std::unique_ptr<TCce> c = LeeRaiz(raiz);
    LeeAtributos(raiz, *c, v.Encabezado);
    LeeAtributos(v.Hijo(raiz, "Emisor"), c->Emisor(), kEmisor);
    LeeAtributos(v.Hijo(raiz, "Receptor"), c->Receptor(), kReceptor10);
    xml::NodePtr destinatario = v.Hijo(raiz, "Destinatario");
    // The same name test as in SetNodeFromComplSat: a destination that would not be written is not
    // read either, and the list stays empty.
    if (!EnBlanco(AtributoXml(destinatario, "Nombre"))) {
        TDestinatario& d = c->Destinatarios().Add();
        LeeAtributos(destinatario, d, kDestinatario10);
        // The address entry is added without asking whether the XML has one, so a destination read
        // here has exactly one. If it stays empty, EscribeDomicilio leaves it out on writing.
        LeeAtributos(v.Hijo(destinatario, "Domicilio"), d.Domicilios().Add(), kDomicilio);
    }
    LeeMercancias(raiz, *c, v);
    return c;
}

void TbrlComplSatComercioExtMapperV1::SetNodeFromXml(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    // Done before SetNodo, so Nodo receives the root with its header already cleaned.
    NormalizaRaiz(raiz, k10);
    SetNodo(raiz);
}

TbrlComplSatComercioExtMapperV11::TbrlComplSatComercioExtMapperV11() {
    // The base constructor has run by now and set the 1.0 name. This replaces it, and both XML
    // readers pass the name to RaizComplemento.
    SetNombreComplemento("cce11:ComercioExterior");
    AsignaNameSpace("cce11", kUri11,
                    std::string(kSitioSat) + "/sitio_internet/cfd/ComercioExterior11/ComercioExterior11.xsd");
}

// Owners come between issuer and receiver, and an address follows directly after the party it
// belongs to. The loops take as many owners, destinations and addresses as the element holds,
// where the 1.0 writer produces one destination at most.
void TbrlComplSatComercioExtMapperV11::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const TVersion& v = k11;
    const xml::NodePtr& raiz = Nodo();
    AgregaRequeridos(b, raiz, {"Version"});
    AgregaAtributos(b, raiz, v.Encabezado);
    for (const xml::NodePtr& n : v.Hijos(raiz, "Emisor")) {
        AgregaAtributos(b, n, kEmisor);
        for (const xml::NodePtr& d : v.Hijos(n, "Domicilio")) AgregaAtributos(b, d, kDomicilio);
    }
    for (const xml::NodePtr& n : v.Hijos(raiz, "Propietario")) AgregaAtributos(b, n, kPropietario);
    for (const xml::NodePtr& n : v.Hijos(raiz, "Receptor")) {
        AgregaAtributos(b, n, kReceptor11);
        for (const xml::NodePtr& d : v.Hijos(n, "Domicilio")) AgregaAtributos(b, d, kDomicilio);
    }
    for (const xml::NodePtr& n : v.Hijos(raiz, "Destinatario")) {
        AgregaAtributos(b, n, kDestinatario11);
        for (const xml::NodePtr& d : v.Hijos(n, "Domicilio")) AgregaAtributos(b, d, kDomicilio);
    }
    AgregaMercancias(b, raiz, v);
}

void TbrlComplSatComercioExtMapperV11::SetNodeFromComplSat(const TbrlComplSatComercioExt& c) {
    const TVersion& v = k11;
    xml::NodePtr raiz = NuevaRaiz(c, v);
    xml::NodePtr emisor = EscribeElemento(raiz, v.P + "Emisor", c.Emisor(), kEmisor);
    // The address must go in before QuitaSiVacio looks at the element: an issuer with an address
    // but no Curp has to stay. The receiver below follows the same order.
    EscribeDomicilio(emisor, c.Emisor().Domicilio(), v);
    QuitaSiVacio(emisor);
    for (const TPropietario& p : c.Propietarios()) EscribeElemento(raiz, v.P + "Propietario", p, kPropietario);
    xml::NodePtr receptor = EscribeElemento(raiz, v.P + "Receptor", c.Receptor(), kReceptor11);
    EscribeDomicilio(receptor, c.Receptor().Domicilio(), v);
    QuitaSiVacio(receptor);
    // There is no name test here as in 1.0: every destination of the model is written, in list
    // order.
    for (const TDestinatario& d : c.Destinatarios()) {
        xml::NodePtr n = EscribeElemento(raiz, v.P + "Destinatario", d, kDestinatario11);
        // Uses EscribeElemento and not EscribeDomicilio, so an entry of the list gets its element
        // even if its texts are empty.
        for (const TDomicilio& dom : d.Domicilios()) EscribeElemento(n, v.P + "Domicilio", dom, kDomicilio);
    }
    EscribeMercancias(raiz, c, v);
    SetNodo(raiz);
}

std::unique_ptr<TbrlComplSatComercioExt> TbrlComplSatComercioExtMapperV11::XmlToComplSat(
    const std::string& aXmlString) {
    const TVersion& v = k11;
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    std::unique_ptr<TCce> c = LeeRaiz(raiz);
    LeeAtributos(raiz, *c, v.Encabezado);
    // The element is kept in a variable because its address is looked up below it, not below the
    // root.
    xml::NodePtr emisor = v.Hijo(raiz, "Emisor");
    LeeAtributos(emisor, c->Emisor(), kEmisor);
    LeeAtributos(v.Hijo(emisor, "Domicilio"), c->Emisor().Domicilio(), kDomicilio);
    for (const xml::NodePtr& n : v.Hijos(raiz, "Propietario")) LeeAtributos(n, c->Propietarios().Add(), kPropietario);
    xml::NodePtr receptor = v.Hijo(raiz, "Receptor");
    LeeAtributos(receptor, c->Receptor(), kReceptor11);
    LeeAtributos(v.Hijo(receptor, "Domicilio"), c->Receptor().Domicilio(), kDomicilio);
    // Destinations without a name are read too, and addresses are added one per element, so a
    // destination without any has an empty list, unlike in 1.0.
    for (const xml::NodePtr& n : v.Hijos(raiz, "Destinatario")) {
        TDestinatario& d = c->Destinatarios().Add();
        LeeAtributos(n, d, kDestinatario11);
        for (const xml::NodePtr& dom : v.Hijos(n, "Domicilio")) LeeAtributos(dom, d.Domicilios().Add(), kDomicilio);
    }
    LeeMercancias(raiz, *c, v);
    return c;
}

void TbrlComplSatComercioExtMapperV11::SetNodeFromXml(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    NormalizaRaiz(raiz, k11);
    SetNodo(raiz);
}

}  // namespace brl
