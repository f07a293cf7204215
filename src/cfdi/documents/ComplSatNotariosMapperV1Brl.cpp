/*
 * Maps the notaries complement 1.0 by means of tables that pair XML attribute names with model
 * fields. The same tables serve the three directions: adding values to the original string,
 * reading an element into the model and writing the model as an element, so a change to a row
 * affects them all. Seller and buyer have the same shape, and one set of helpers handles both,
 * given a structure with that side's element names and its table for a sole person.
 */
#include "cfdi/documents/ComplSatNotariosMapperBrl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

using TInmueble = TbrlDescInmuebleComplSatNotarios;
using TOperacion = TbrlDatosOperacionComplSatNotarios;
using TNotario = TbrlDatosNotarioComplSatNotarios;
using TPersona = TbrlDatosPersonaComplSatNotarios;
using TLado = TbrlDatosEnajAdqComplSatNotarios;

const std::string kUri = std::string(kSitioSat) + "/notariospublicos";
// Must stay above kEnajenante and kAdquiriente, whose names are built from it: objects in one
// source file are initialised from top to bottom.
const std::string kP = "notariospublicos:";

// The original string is fed from this table with no other list of names, so row order matters as
// well as content. BRL_ATR_OPC marks the attributes that may be missing.
const TAtributosComplSat<TInmueble> kInmueble = {
    BRL_ATR(TInmueble, "TipoInmueble", TipoInmueble), BRL_ATR(TInmueble, "Calle", Calle),
    BRL_ATR_OPC(TInmueble, "NoExterior", NoExterior), BRL_ATR_OPC(TInmueble, "NoInterior", NoInterior),
    BRL_ATR_OPC(TInmueble, "Colonia", Colonia),       BRL_ATR_OPC(TInmueble, "Localidad", Localidad),
    BRL_ATR_OPC(TInmueble, "Referencia", Referencia), BRL_ATR(TInmueble, "Municipio", Municipio),
    BRL_ATR(TInmueble, "Estado", Estado),             BRL_ATR(TInmueble, "Pais", Pais),
    BRL_ATR(TInmueble, "CodigoPostal", CodigoPostal),
};
// XML and model spellings differ here: "Subtotal" maps to SubTotal and "IVA" to Iva. BRL_ATR_ENT
// marks the instrument number as a whole number, as kNotario does for NumNotaria.
const TAtributosComplSat<TOperacion> kOperacion = {
    BRL_ATR_ENT(TOperacion, "NumInstrumentoNotarial", NumInstrumentoNotarial),
    BRL_ATR(TOperacion, "FechaInstNotarial", FechaInstNotarial), BRL_ATR(TOperacion, "MontoOperacion", MontoOperacion),
    BRL_ATR(TOperacion, "Subtotal", SubTotal), BRL_ATR(TOperacion, "IVA", Iva),
};
const TAtributosComplSat<TNotario> kNotario = {
    BRL_ATR(TNotario, "CURP", Curp), BRL_ATR_ENT(TNotario, "NumNotaria", NumNotaria),
    BRL_ATR(TNotario, "EntidadFederativa", EntidadFederativa), BRL_ATR_OPC(TNotario, "Adscripcion", Adscripcion),
};
const TAtributosComplSat<TLado> kLado = {BRL_ATR(TLado, "CoproSocConyugalE", CoproSocConyugalE)};
// For a sole seller ApellidoPaterno and CURP are required, while the buyer's table makes both
// optional; this is why the two are separate.
const TAtributosComplSat<TPersona> kUnEnajenante = {
    BRL_ATR(TPersona, "Nombre", Nombre), BRL_ATR(TPersona, "ApellidoPaterno", ApellidoPaterno),
    BRL_ATR_OPC(TPersona, "ApellidoMaterno", ApellidoMaterno), BRL_ATR(TPersona, "RFC", Rfc),
    BRL_ATR(TPersona, "CURP", Curp),
};
const TAtributosComplSat<TPersona> kUnAdquiriente = {
    BRL_ATR(TPersona, "Nombre", Nombre), BRL_ATR_OPC(TPersona, "ApellidoPaterno", ApellidoPaterno),
    BRL_ATR_OPC(TPersona, "ApellidoMaterno", ApellidoMaterno), BRL_ATR(TPersona, "RFC", Rfc),
    BRL_ATR_OPC(TPersona, "CURP", Curp),
};
// Used for co-owners of either side; it follows the sole buyer's rules and adds a required
// Porcentaje.
const TAtributosComplSat<TPersona> kCopropietario = {
    BRL_ATR(TPersona, "Nombre", Nombre), BRL_ATR_OPC(TPersona, "ApellidoPaterno", ApellidoPaterno),
    BRL_ATR_OPC(TPersona, "ApellidoMaterno", ApellidoMaterno), BRL_ATR(TPersona, "RFC", Rfc),
    BRL_ATR_OPC(TPersona, "CURP", Curp), BRL_ATR(TPersona, "Porcentaje", Porcentaje),
};

// The element names of one side of the sale.
struct TNombresLado {
    std::string Lado, Uno, Lista, Item;
    // A reference, not a copy: the table named here must outlive the structure, which holds for
    // the file-level constants used below.
    const TAtributosComplSat<TPersona>& TablaUno;
};
const TNombresLado kEnajenante{kP + "DatosEnajenante", kP + "DatosUnEnajenante", kP + "DatosEnajenantesCopSC",
                               kP + "DatosEnajenanteCopSC", kUnEnajenante};
const TNombresLado kAdquiriente{kP + "DatosAdquiriente", kP + "DatosUnAdquiriente", kP + "DatosAdquirientesCopSC",
                                kP + "DatosAdquirienteCopSC", kUnAdquiriente};

// Adds the side's own attribute, then the sole person, then the co-owners. Loops replace tests for
// presence, so a missing element simply adds nothing.
void AgregaLado(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& raiz, const TNombresLado& l) {
    for (const xml::NodePtr& lado : HijosXml(raiz, l.Lado)) {
        AgregaAtributos(b, lado, kLado);
        for (const xml::NodePtr& n : HijosXml(lado, l.Uno)) AgregaAtributos(b, n, l.TablaUno);
        for (const xml::NodePtr& lista : HijosXml(lado, l.Lista))
            for (const xml::NodePtr& n : HijosXml(lista, l.Item)) AgregaAtributos(b, n, kCopropietario);
    }
}

// Fills a part that already exists in the model. Co-owners are appended with Add, so m should come
// from a new model or earlier entries would remain.
void LeeLado(const xml::NodePtr& raiz, TLado& m, const TNombresLado& l) {
    xml::NodePtr lado = HijoXml(raiz, l.Lado);
    LeeAtributos(lado, m, kLado);
    LeeAtributos(HijoXml(lado, l.Uno), m.DatosUnEnajAdq(), l.TablaUno);
    for (const xml::NodePtr& n : HijosXml(HijoXml(lado, l.Lista), l.Item))
        LeeAtributos(n, m.DatosEnajsAdqs().Add(), kCopropietario);
}

// One person or the co-owners: the model's list decides which the side carries.
void EscribeLado(const xml::NodePtr& raiz, const TLado& m, const TNombresLado& l) {
    xml::NodePtr lado = EscribeElemento(raiz, l.Lado, m, kLado);
    EscribeOpcional(lado, l.Uno, m.DatosUnEnajAdq(), l.TablaUno);
    // Leaving here keeps an empty list element out of the XML when the side has no co-owners.
    if (m.DatosEnajsAdqs().Empty()) return;
    xml::NodePtr lista = NuevoHijo(lado, l.Lista);
    for (const TPersona& p : m.DatosEnajsAdqs()) EscribeElemento(lista, l.Item, p, kCopropietario);
}

}  // namespace

// The base constructor has already set the complement's name, which the reading methods use; only
// the namespace and its schema location are added here.
TbrlComplSatNotariosMapperV1::TbrlComplSatNotariosMapperV1() {
    AsignaNameSpace("notariospublicos", kUri,
                    std::string(kSitioSat) + "/sitio_internet/cfd/notariospublicos/notariospublicos.xsd");
}

// Properties come first, then operation, notary, seller and buyer, the same order in which
// SetNodeFromComplSat writes them. The order here is fixed by the calls, not by the order of
// children in the element.
void TbrlComplSatNotariosMapperV1::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const xml::NodePtr& raiz = Nodo();
    AgregaRequeridos(b, raiz, {"Version"});
    for (const xml::NodePtr& lista : HijosXml(raiz, kP + "DescInmuebles"))
        for (const xml::NodePtr& n : HijosXml(lista, kP + "DescInmueble")) AgregaAtributos(b, n, kInmueble);
    for (const xml::NodePtr& n : HijosXml(raiz, kP + "DatosOperacion")) AgregaAtributos(b, n, kOperacion);
    for (const xml::NodePtr& n : HijosXml(raiz, kP + "DatosNotario")) AgregaAtributos(b, n, kNotario);
    AgregaLado(b, raiz, kEnajenante);
    AgregaLado(b, raiz, kAdquiriente);
}

// Builds the whole element before SetNodo installs it. Version is fixed at "1.0" and the model's
// own Version is not consulted.
void TbrlComplSatNotariosMapperV1::SetNodeFromComplSat(const TbrlComplSatNotarios& m) {
    xml::NodePtr raiz = NuevoComplemento(kP + "NotariosPublicos", kUri);
    raiz->SetAttribute("Version", "1.0");
    // With no properties the DescInmuebles container is not created at all.
    if (!m.DescInmuebles().Empty()) {
        xml::NodePtr lista = NuevoHijo(raiz, kP + "DescInmuebles");
        for (const TInmueble& i : m.DescInmuebles()) EscribeElemento(lista, kP + "DescInmueble", i, kInmueble);
    }
    EscribeElemento(raiz, kP + "DatosOperacion", m.DatosOperacion(), kOperacion);
    EscribeElemento(raiz, kP + "DatosNotario", m.DatosNotario(), kNotario);
    EscribeLado(raiz, m.DatosEnajenante(), kEnajenante);
    EscribeLado(raiz, m.DatosAdquiriente(), kAdquiriente);
    SetNodo(raiz);
}

// Reads into a new model owned by the caller, leaving Nodo alone. Unlike the writer, it keeps the
// Version found in the XML.
std::unique_ptr<TbrlComplSatNotarios> TbrlComplSatNotariosMapperV1::XmlToComplSat(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TbrlComplSatNotarios>();
    m->SetVersion(AtributoXml(raiz, "Version"));
    for (const xml::NodePtr& n : HijosXml(HijoXml(raiz, kP + "DescInmuebles"), kP + "DescInmueble"))
        LeeAtributos(n, m->DescInmuebles().Add(), kInmueble);
    LeeAtributos(HijoXml(raiz, kP + "DatosOperacion"), m->DatosOperacion(), kOperacion);
    LeeAtributos(HijoXml(raiz, kP + "DatosNotario"), m->DatosNotario(), kNotario);
    LeeLado(raiz, m->DatosEnajenante(), kEnajenante);
    LeeLado(raiz, m->DatosAdquiriente(), kAdquiriente);
    return m;
}

void TbrlComplSatNotariosMapperV1::SetNodeFromXml(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    // The root's attributes must be removed before Version is set; in the reverse order the new
    // Version would be removed with the rest.
    QuitaAtributos(raiz);
    raiz->SetAttribute("Version", "1.0");
    SetNodo(raiz);
}

}  // namespace brl
