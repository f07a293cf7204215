// The binding rules on each complement's own cases: root binding, integer attributes,
// children made on read, collections and lists, same-named elements by parent.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "binding_test_util.h"
#include "cfdi/bindings/CartaPorte10.h"
#include "cfdi/bindings/CartaPorte20.h"
#include "cfdi/bindings/ComercioExteriorV1.h"
#include "cfdi/bindings/ComercioExteriorV11.h"
#include "cfdi/bindings/DividendosV1.h"
#include "cfdi/bindings/PagosaextranjerosV1.h"
#include "cfdi/bindings/aiepsV1.h"
#include "cfdi/bindings/donatV11.h"
#include "cfdi/bindings/ieduV1.h"
#include "cfdi/bindings/inev1.h"
#include "cfdi/bindings/inev11.h"
#include "cfdi/bindings/leyendasfiscV1.h"
#include "cfdi/bindings/notariospublicosV1.h"
#include "cfdi/bindings/servicioparcialconstruccionv1.h"

using namespace brl;
using xml::NodePtr;
using brl::test::Message;
using brl::test::Xml;

namespace {

using Loader = std::function<NodePtr(const std::string&)>;
// Checks how the typed bindings find, make, type and convert the nodes of a document. The table of
// units drives the root test for all loaders alike; the other tests build small documents with
// Element or start from a New function, walk down through getters, and compare values, node names,
// type descriptors and error texts. Getters can change the document by making what they don't
// find, so the order of calls within a test matters, and the counts checked include nodes made by
// earlier reads. The constants are read-only, and each test works on documents of its own.
struct Unit {
    Loader load;
    std::string root;  // qualified root tag
    std::string ns;
};
// The unit name is the key because the root tag isn't unique: inev1 and inev11 have the same tag
// and URI. Each loader wraps its typed root in NodePtr, so one loop can run through them all.
const std::map<std::string, Unit> kUnits = {
    {"donatV11", {[](const std::string& t) { return NodePtr(donatV11::LoadDonatarias(t)); }, "donat:Donatarias",
                  "http://www.sat.gob.mx/donat"}},
    {"ieduV1", {[](const std::string& t) { return NodePtr(ieduV1::LoadInstEducativas(t)); }, "iedu:instEducativas",
                "http://www.sat.gob.mx/iedu"}},
    {"notariospublicosV1", {[](const std::string& t) { return NodePtr(notariospublicosV1::LoadNotariosPublicos(t)); },
                            "notariospublicos:NotariosPublicos", "http://www.sat.gob.mx/notariospublicos"}},
    {"servicioparcialconstruccionv1",
     {[](const std::string& t) { return NodePtr(servicioparcialconstruccionv1::LoadParcialesconstruccion(t)); },
      "servicioparcial:parcialesconstruccion", "http://www.sat.gob.mx/servicioparcialconstruccion"}},
    {"DividendosV1", {[](const std::string& t) { return NodePtr(DividendosV1::LoadDividendos(t)); }, "dividendos:Dividendos",
                      "http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos"}},
    {"aiepsV1", {[](const std::string& t) { return NodePtr(aiepsV1::LoadAcreditamientoIEPS(t)); }, "aieps:acreditamientoIEPS",
                 "http://www.sat.gob.mx/acreditamiento"}},
    {"inev1", {[](const std::string& t) { return NodePtr(inev1::LoadINE(t)); }, "ine:INE", "http://www.sat.gob.mx/ine"}},
    {"inev11", {[](const std::string& t) { return NodePtr(inev11::LoadINE(t)); }, "ine:INE", "http://www.sat.gob.mx/ine"}},
    {"ComercioExteriorV1", {[](const std::string& t) { return NodePtr(ComercioExteriorV1::LoadComercioExterior(t)); },
                            "cce:ComercioExterior", "http://www.sat.gob.mx/ComercioExterior"}},
    {"ComercioExteriorV11", {[](const std::string& t) { return NodePtr(ComercioExteriorV11::LoadComercioExterior(t)); },
                             "cce11:ComercioExterior", "http://www.sat.gob.mx/ComercioExterior11"}},
    {"PagosaextranjerosV1", {[](const std::string& t) { return NodePtr(PagosaextranjerosV1::LoadPagosaextranjeros(t)); },
                             "pagosaextranjeros:Pagosaextranjeros",
                             "http://www.sat.gob.mx/esquemas/retencionpago/1/pagosaextranjeros"}},
    {"leyendasfiscV1", {[](const std::string& t) { return NodePtr(leyendasfiscV1::LoadLeyendasFiscales(t)); },
                        "leyendasFisc:LeyendasFiscales", "http://www.sat.gob.mx/leyendasFiscales"}},
    {"CartaPorte10", {[](const std::string& t) { return NodePtr(CartaPorte10::LoadCartaPorte(t)); }, "cartaporte:CartaPorte",
                      "http://www.sat.gob.mx/CartaPorte"}},
    {"CartaPorte20", {[](const std::string& t) { return NodePtr(CartaPorte20::LoadCartaPorte(t)); },
                      "cartaporte20:CartaPorte", "http://www.sat.gob.mx/CartaPorte20"}},
};

// "<p:Local xmlns:p="ns" Attrs>Inner</p:Local>" for a qualified Tag.
std::string Element(const std::string& tag, const std::string& ns, const std::string& attrs = "",
                    const std::string& inner = "") {
    // The prefix is what stands before the first colon: "cce:ComercioExterior" gives "cce". The
    // tag must have a colon; without one the whole tag would be taken as the prefix.
    std::string prefix = tag.substr(0, tag.find(':'));
    // With no attributes the extra space is left out. Attributes and inner text go in as given,
    // without escaping, so callers pass well-formed XML that uses prefixes declared here or in
    // their own attributes.
    return "<" + tag + " xmlns:" + prefix + "=\"" + ns + "\"" + (attrs.empty() ? "" : " " + attrs) + ">" + inner + "</" +
           tag + ">";
}

// The error for an attribute that is absent or empty. Tests compare the full message, so its
// wording is part of what they fix.
const std::string kNullInt = "Could not convert variant of type (Null) into type (Integer)";
// The error for an attribute that has text which isn't a number.
const std::string kTextInt = "Could not convert variant of type (OleStr) into type (Integer)";

}  // namespace

// The root is recognised by its qualified name, prefix and letter case included, while the
// namespace URI plays no part.
TEST(ComplementRules, RootBindsUnderItsCustomaryPrefixInAnyNamespace) {
    for (const auto& [name, unit] : kUnits) {
        SCOPED_TRACE(name);
        std::string prefix = unit.root.substr(0, unit.root.find(':'));
        std::string local = unit.root.substr(unit.root.find(':') + 1);
        EXPECT_EQ(unit.load(Element(unit.root, unit.ns))->NodeName(), unit.root);
        // The same tag bound to a made-up URI still loads, which shows that the URI isn't checked.
        EXPECT_NO_THROW(unit.load(Element(unit.root, "urn:any")));
        std::string flipped = local;  // the first letter in the other case
        // Flips one letter and keeps the rest: "INE" becomes "iNE" and "instEducativas" becomes
        // "InstEducativas". The tag stays a valid XML name, so a refusal is due to the name, not
        // to the parsing.
        flipped[0] = std::isupper(static_cast<unsigned char>(local[0])) ? std::tolower(local[0]) : std::toupper(local[0]);
        // another prefix, no prefix, other letter case: a plain node, not the root type
        for (const std::string& other : {Element("x:" + local, unit.ns), "<" + local + " xmlns=\"" + unit.ns + "\"/>",
                                         Element(prefix + ":" + flipped, unit.ns)}) {
            SCOPED_TRACE(other);
            // These documents are well formed, so parsing succeeds and the failure comes from
            // asking the root for the unit's interface. Message returns the text of the exception
            // thrown by the call.
            EXPECT_EQ(Message([&] { unit.load(other); }), "Interface not supported");
        }
        // Empty text and an unclosed root aren't well-formed XML, so they fail earlier, with a
        // parse error in place of the interface error.
        EXPECT_THROW(unit.load(""), xml::EDOMParseError);
        EXPECT_THROW(unit.load("<" + unit.root + ">"), xml::EDOMParseError);
    }
}

// Runs the same conversion checks over integer attributes at different depths: on the root, on a
// child and on list items.
TEST(ComplementRules, IntegerAttributes) {
    // Each row reads one integer attribute from a document whose attribute text is put
    // in place of "%": absent (no attribute), empty, not a number, a number.
    struct Row {
        const char* what;
        // Loads a fresh document on each call, so an attribute made by one failed read can't
        // influence the next one.
        std::function<std::int32_t(const std::string&)> read;                 // attribute text -> value
        std::function<std::string(const std::string&, std::int32_t)> write;  // attribute text, value -> XML
    };
    // "<absent>" is a marker that leaves the attribute out altogether, while an empty string still
    // writes it: attr("NumNotaria", "") gives NumNotaria="". That keeps the first two cases of the
    // loop apart.
    auto attr = [](const std::string& name, const std::string& v) { return v == "<absent>" ? "" : name + "=\"" + v + "\""; };
    const std::string NP = "http://www.sat.gob.mx/notariospublicos";
    const std::string INE = "http://www.sat.gob.mx/ine";
    const std::string CP = "http://www.sat.gob.mx/CartaPorte20";
    // The readers capture attr and the namespace texts by value, so the stored functions hold
    // their own copies.
    const std::vector<Row> rows = {
        {"notaries NumInstrumentoNotarial",
         [=](const std::string& v) {
             // The chain goes from the root through the child present in the text to the integer
             // getter, so the error tested comes from the attribute and not from a missing
             // element.
             return notariospublicosV1::LoadNotariosPublicos(
                        Element("notariospublicos:NotariosPublicos", NP, "",
                                "<notariospublicos:DatosOperacion " + attr("NumInstrumentoNotarial", v) + "/>"))
                 ->Get_DatosOperacion()
                 ->Get_NumInstrumentoNotarial();
         },
         [](const std::string&, std::int32_t n) {
             auto r = notariospublicosV1::NewNotariosPublicos();
             // The getter makes DatosOperacion on the new root, and the setter then writes the
             // attribute on it.
             r->Get_DatosOperacion()->Set_NumInstrumentoNotarial(n);
             return Xml(r);
         }},
        {"notaries NumNotaria",
         [=](const std::string& v) {
             return notariospublicosV1::LoadNotariosPublicos(
                        Element("notariospublicos:NotariosPublicos", NP, "",
                                "<notariospublicos:DatosNotario " + attr("NumNotaria", v) + "/>"))
                 ->Get_DatosNotario()
                 ->Get_NumNotaria();
         },
         [](const std::string&, std::int32_t n) {
             auto r = notariospublicosV1::NewNotariosPublicos();
             r->Get_DatosNotario()->Set_NumNotaria(n);
             return Xml(r);
         }},
        {"electoral 1.0 root IdContabilidad",
         [=](const std::string& v) { return inev1::LoadINE(Element("ine:INE", INE, attr("IdContabilidad", v)))->Get_IdContabilidad(); },
         [](const std::string&, std::int32_t n) {
             auto r = inev1::NewINE();
             r->Set_IdContabilidad(n);
             return Xml(r);
         }},
        {"electoral 1.1 Contabilidad IdContabilidad",
         [=](const std::string& v) {
             // The root has an IdContabilidad of 1 on purpose: a getter that looked at the wrong
             // level would return 1 and not the 5 or 2021 expected of the inner element.
             return inev11::LoadINE(Element("ine:INE", INE, "IdContabilidad=\"1\"",
                                            "<ine:Entidad><ine:Contabilidad " + attr("IdContabilidad", v) + "/></ine:Entidad>"))
                 ->Get_Entidad(0)
                 ->Get_Contabilidad(0)
                 ->Get_IdContabilidad();
         },
         [](const std::string&, std::int32_t n) {
             auto r = inev11::NewINE();
             // The first Add makes the Entidad and the second the Contabilidad inside it, the same
             // path the reader walks with index 0 twice.
             r->Add()->Add()->Set_IdContabilidad(n);
             return Xml(r);
         }},
        {"foreign trade 1.0 CertificadoOrigen",
         [=](const std::string& v) {
             return ComercioExteriorV1::LoadComercioExterior(
                        Element("cce:ComercioExterior", "http://www.sat.gob.mx/ComercioExterior", attr("CertificadoOrigen", v)))
                 ->Get_CertificadoOrigen();
         },
         [](const std::string&, std::int32_t n) {
             auto r = ComercioExteriorV1::NewComercioExterior();
             r->Set_CertificadoOrigen(n);
             return Xml(r);
         }},
        {"foreign trade 1.1 Subdivision",
         [=](const std::string& v) {
             return ComercioExteriorV11::LoadComercioExterior(
                        Element("cce11:ComercioExterior", "http://www.sat.gob.mx/ComercioExterior11", attr("Subdivision", v)))
                 ->Get_Subdivision();
         },
         [](const std::string&, std::int32_t n) {
             auto r = ComercioExteriorV11::NewComercioExterior();
             r->Set_Subdivision(n);
             return Xml(r);
         }},
        {"bill of lading 1.0 AnioEmbarcacion",
         [=](const std::string& v) {
             // The attribute sits two levels down, and both elements on the way are in the text.
             return CartaPorte10::LoadCartaPorte(
                        Element("cartaporte:CartaPorte", "http://www.sat.gob.mx/CartaPorte", "",
                                "<cartaporte:Mercancias><cartaporte:TransporteMaritimo " + attr("AnioEmbarcacion", v) +
                                    "/></cartaporte:Mercancias>"))
                 ->Get_Mercancias()
                 ->Get_TransporteMaritimo()
                 ->Get_AnioEmbarcacion();
         },
         [](const std::string&, std::int32_t n) {
             auto r = CartaPorte10::NewCartaPorte();
             r->Get_Mercancias()->Get_TransporteMaritimo()->Set_AnioEmbarcacion(n);
             return Xml(r);
         }},
        {"bill of lading 2.0 NumPiezas",
         [=](const std::string& v) {
             // Get_Mercancia returns the list, Get_Item(0) its first element, and from there the
             // path goes on to a single child.
             return CartaPorte20::LoadCartaPorte(
                        Element("cartaporte20:CartaPorte", CP, "",
                                "<cartaporte20:Mercancias><cartaporte20:Mercancia><cartaporte20:DetalleMercancia " +
                                    attr("NumPiezas", v) + "/></cartaporte20:Mercancia></cartaporte20:Mercancias>"))
                 ->Get_Mercancias()
                 ->Get_Mercancia()
                 ->Get_Item(0)
                 ->Get_DetalleMercancia()
                 ->Get_NumPiezas();
         },
         [](const std::string&, std::int32_t n) {
             auto r = CartaPorte20::NewCartaPorte();
             // Add takes the place of Get_Item(0) here, as a new document has no goods yet; asking
             // an empty list for an item is an error.
             r->Get_Mercancias()->Get_Mercancia()->Add()->Get_DetalleMercancia()->Set_NumPiezas(n);
             return Xml(r);
         }},
        {"bill of lading 2.0 NumTotalMercancias",
         [=](const std::string& v) {
             return CartaPorte20::LoadCartaPorte(
                        Element("cartaporte20:CartaPorte", CP, "",
                                "<cartaporte20:Mercancias " + attr("NumTotalMercancias", v) + "/>"))
                 ->Get_Mercancias()
                 ->Get_NumTotalMercancias();
         },
         [](const std::string&, std::int32_t n) {
             auto r = CartaPorte20::NewCartaPorte();
             // The value is stored without any goods in the document, so it is an ordinary
             // attribute and not a count kept by the list.
             r->Get_Mercancias()->Set_NumTotalMercancias(n);
             return Xml(r);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Message([&] { row.read("<absent>"); }), kNullInt);
        // Empty text gives the same message as a missing attribute: it is treated as Null, not as
        // a text that fails to convert.
        EXPECT_EQ(Message([&] { row.read(""); }), kNullInt);
        // Other text that isn't a number is reported as a string that can't be converted, so a
        // caller can tell the two failures apart.
        EXPECT_EQ(Message([&] { row.read("x5"); }), kTextInt);
        EXPECT_EQ(row.read("5"), 5);
        EXPECT_EQ(row.read("2021"), 2021);
        std::string written = row.write("", 12);
        // Looks for the closing quotes as well, so 120 or 312 would not pass for 12. The
        // attribute's name is left out of the pattern because it differs from row to row.
        EXPECT_NE(written.find("=\"12\""), std::string::npos) << written;
        // Zero has to be written out; treating it as "not set" would drop the attribute.
        EXPECT_NE(row.write("", 0).find("=\"0\""), std::string::npos);
    }
    // An absent integer attribute is left on the element, empty, by the failed read.
    auto op = notariospublicosV1::NewNotariosPublicos()->Get_DatosOperacion();
    EXPECT_THROW(op->Get_NumInstrumentoNotarial(), xml::EVariantTypeCastError);
    // GetAttribute returns an empty optional for a missing attribute, which would show here as
    // "?". Getting "" proves that the attribute exists and is empty.
    EXPECT_EQ(op->GetAttribute("NumInstrumentoNotarial").value_or("?"), "");
    // Foreign trade: 1 and 0 written as decimal texts and read back.
    auto cce = ComercioExteriorV11::NewComercioExterior();
    cce->Set_CertificadoOrigen(1);
    cce->Set_Subdivision(0);
    // The attributes come in the order they were set. There is no xmlns because nobody declared
    // the namespace on this new root.
    EXPECT_EQ(Xml(cce), "<?xml version=\"1.0\"?>\n<cce11:ComercioExterior CertificadoOrigen=\"1\" Subdivision=\"0\"/>\n");
    EXPECT_EQ(cce->Get_CertificadoOrigen(), 1);
    EXPECT_EQ(cce->Get_Subdivision(), 0);
}

// Reading is not free of effects: a getter that finds nothing adds the empty attribute or the
// child element and returns it. Code that compares or saves a document afterwards will see the
// additions.
TEST(ComplementRules, AbsentAttributesAndChildrenAreMadeOnRead) {
    // Local look-up names: the child takes the parent's prefix and namespace.
    auto div = DividendosV1::LoadDividendos(
        Element("dividendos:Dividendos", "http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos", "Version=\"1.0\""));
    // One expression makes two things, first the Remanente element and then its empty
    // ProporcionRem attribute. The result is an empty string, not an error as with integers.
    EXPECT_EQ(div->Get_Remanente()->Get_ProporcionRem(), "");
    // Types are compared by the address of their descriptor, so this asks for the very type
    // registered and not for one that looks alike.
    EXPECT_EQ(&div->Get_Remanente()->Type(), &DividendosV1::TXMLRemanente::kType);
    EXPECT_EQ(div->Get_Remanente()->NamespaceURI(), "http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos");
    // Both additions show up in the written text, under the prefix of the root.
    EXPECT_NE(Xml(div).find("<dividendos:Remanente ProporcionRem=\"\"/>"), std::string::npos);
    auto parcial = servicioparcialconstruccionv1::NewParcialesconstruccion();
    parcial->Get_Inmueble()->Set_CodigoPostal("01000");
    // The second Get has to find the element the first one made. A new one each time would give an
    // empty postal code here.
    EXPECT_EQ(parcial->Get_Inmueble()->Get_CodigoPostal(), "01000");
    EXPECT_EQ(Xml(parcial), "<?xml version=\"1.0\"?>\n<servicioparcial:parcialesconstruccion><servicioparcial:Inmueble "
                            "CodigoPostal=\"01000\"/></servicioparcial:parcialesconstruccion>\n");
    auto iedu = ieduV1::LoadInstEducativas(Element("iedu:instEducativas", "http://www.sat.gob.mx/iedu", "version=\"1.0\""));
    EXPECT_EQ(iedu->Get_RfcPago(), "");
    // Shows which attribute the getter made: "rfcPago", not the spelling in the getter's name.
    EXPECT_EQ(iedu->GetAttribute("rfcPago").value_or("?"), "");
    auto aieps = aiepsV1::LoadAcreditamientoIEPS(
        Element("aieps:acreditamientoIEPS", "http://www.sat.gob.mx/acreditamiento", "version=\"1.0\" TAR=\"01\""));
    // Attribute names are matched with their letter case. The document has "version", this getter
    // looks for another spelling, finds nothing and returns an empty text; TAR is found as
    // written.
    EXPECT_EQ(aieps->Get_Version(), "");  // "version" is another attribute
    EXPECT_EQ(aieps->Get_TAR(), "01");
    auto donat = donatV11::NewDonatarias();
    donat->Set_Leyenda("");
    // Setting an empty text keeps the attribute, empty, and does not remove it.
    EXPECT_EQ(Xml(donat), "<?xml version=\"1.0\"?>\n<donat:Donatarias leyenda=\"\"/>\n");

    // Payments abroad: both children made and kept, each with its own attributes.
    auto pe = PagosaextranjerosV1::NewPagosaextranjeros();
    pe->Get_NoBeneficiario()->Set_ConceptoPago("1");
    pe->Get_Beneficiario()->Set_ConceptoPago("2");
    EXPECT_EQ(pe->Get_NoBeneficiario()->Get_ConceptoPago(), "1");
    EXPECT_EQ(&pe->Get_Beneficiario()->Type(), &PagosaextranjerosV1::TXMLBeneficiario::kType);
    // Two children after five Gets: later calls reuse the elements, and neither child replaces the
    // other.
    EXPECT_EQ(pe->ChildNodes().Count(), 2);

    // Notaries: every child made under the root's prefix and bound to its type.
    auto np = notariospublicosV1::NewNotariosPublicos();
    np->Get_DatosEnajenante()->Get_DatosEnajenantesCopSC()->Add()->Set_Porcentaje("50.00");
    np->Get_DatosAdquiriente()->Get_DatosUnAdquiriente()->Set_RFC("LIGJ8408112U5");
    np->Get_DescInmuebles()->Add()->Set_TipoInmueble("01");
    // The children stand in the order of the first Gets above, sellers, buyers, then properties.
    // The getters append and don't sort into any order of a schema.
    EXPECT_EQ(Xml(np), "<?xml version=\"1.0\"?>\n<notariospublicos:NotariosPublicos><notariospublicos:DatosEnajenante>"
                       "<notariospublicos:DatosEnajenantesCopSC><notariospublicos:DatosEnajenanteCopSC Porcentaje=\"50.00\"/>"
                       "</notariospublicos:DatosEnajenantesCopSC></notariospublicos:DatosEnajenante>"
                       "<notariospublicos:DatosAdquiriente><notariospublicos:DatosUnAdquiriente RFC=\"LIGJ8408112U5\"/>"
                       "</notariospublicos:DatosAdquiriente><notariospublicos:DescInmuebles><notariospublicos:DescInmueble "
                       "TipoInmueble=\"01\"/></notariospublicos:DescInmuebles></notariospublicos:NotariosPublicos>\n");
}

// Units look children up in one of two ways. By local name, an element of the same namespace under
// a foreign prefix is found; by qualified name it is passed over and a new one is made.
TEST(ComplementRules, ChildLookUpByLocalOrQualifiedName) {
    const std::string C11 = "http://www.sat.gob.mx/ComercioExterior11";
    // Local look-up: a child under another prefix of the same namespace is found but not typed.
    auto cce = ComercioExteriorV11::LoadComercioExterior(
        Element("cce11:ComercioExterior", C11, "xmlns:x=\"" + C11 + "\"", "<x:Emisor Curp=\"A\"/>"));
    // The look-up finds x:Emisor through its local name and namespace, but the type is registered
    // for the customary prefix, so the interface isn't there. The getter fails here and doesn't
    // make a second Emisor.
    EXPECT_EQ(Message([&] { cce->Get_Emisor(); }), "Interface not supported");
    // ... and the accessor never takes another element for its own.
    auto pe = PagosaextranjerosV1::LoadPagosaextranjeros(
        Element("pagosaextranjeros:Pagosaextranjeros", "urn:p", "",
                "<pagosaextranjeros:NoBeneficiario ConceptoPago=\"1\"/>"));
    // There is no Beneficiario yet, so one is made with an empty attribute. The existing
    // NoBeneficiario isn't mistaken for it, although its name ends the same way, and keeps its
    // value.
    EXPECT_EQ(pe->Get_Beneficiario()->Get_ConceptoPago(), "");
    EXPECT_EQ(pe->Get_NoBeneficiario()->Get_ConceptoPago(), "1");
    // Names are compared exactly: another letter case is another element.
    auto div = DividendosV1::LoadDividendos(Element("dividendos:Dividendos", "urn:d", "",
                                                    "<dividendos:DividOutil CveTipDivOUtil=\"06\"/>"));
    // The text has DividOutil with a small u, the getter wants DividOUtil. The value 06 is
    // therefore not seen, and a new empty element is added.
    EXPECT_EQ(div->Get_DividOUtil()->Get_CveTipDivOUtil(), "");
    EXPECT_EQ(div->ChildNodes().Count(), 2);
    // The new element goes after the one already there, so it has index 1.
    EXPECT_EQ(div->ChildNodes()[1]->NodeName(), "dividendos:DividOUtil");
    // Qualified look-up (bill of lading): the child under another prefix is not found; one is made.
    const std::string CP = "http://www.sat.gob.mx/CartaPorte";
    auto cp = CartaPorte10::LoadCartaPorte(
        Element("cartaporte:CartaPorte", CP, "xmlns:x=\"" + CP + "\"", "<x:Ubicaciones><x:Ubicacion/></x:Ubicaciones>"));
    // The x:Ubicaciones in the text has one location, yet the count is 0: the getter made an empty
    // cartaporte:Ubicaciones of its own.
    EXPECT_EQ(cp->Get_Ubicaciones()->Count(), 0);
    // The element under the other prefix stays in the document beside the new one, so both will be
    // written.
    EXPECT_EQ(cp->ChildNodes().Count(), 2);
    EXPECT_EQ(cp->ChildNodes()[1]->NodeName(), "cartaporte:Ubicaciones");
    // Of two addressees (1.0), the getter gives the first.
    auto v1 = ComercioExteriorV1::LoadComercioExterior(
        Element("cce:ComercioExterior", "http://www.sat.gob.mx/ComercioExterior", "",
                "<cce:Destinatario Nombre=\"A\"/><cce:Destinatario Nombre=\"B\"/>"));
    // A getter for a single child takes the first match and does not report the duplicate.
    EXPECT_EQ(v1->Get_Destinatario()->Get_Nombre(), "A");
    auto made = ComercioExteriorV1::NewComercioExterior()->Get_Destinatario()->Get_Domicilio();
    EXPECT_EQ(&made->Type(), &ComercioExteriorV1::TXMLDomicilio::kType);
    // Each element made on the way takes the root's prefix, down to the grandchild.
    EXPECT_EQ(made->NodeName(), "cce:Domicilio");
}

// Goes through the ways children repeat: a root that is a collection, collections within
// collections, and lists whose items sit among the parent's other children. Indexes start at 0.
TEST(ComplementRules, CollectionsAndLists) {
    // Fiscal legends: the root is the collection of its legends.
    auto ley = leyendasfiscV1::LoadLeyendasFiscales(
        Element("leyendasFisc:LeyendasFiscales", "http://www.sat.gob.mx/leyendasFiscales", "version=\"1.0\" Version=\"9\"",
                "<leyendasFisc:Leyenda norma=\"a\"/><leyendasFisc:Leyenda norma=\"b\"/><leyendasFisc:Leyenda norma=\"c\"/>"));
    // Two attributes that differ in one capital are legal side by side in XML. This unit reads the
    // one with the small letter, "version", unlike the aieps getter tested above.
    EXPECT_EQ(ley->Get_Version(), "1.0");
    EXPECT_EQ(ley->Count(), 3);
    EXPECT_EQ(ley->Get_Leyenda(2)->Get_Norma(), "c");
    // There are three legends, so 2 is the last valid index; the message names the index asked
    // for.
    EXPECT_EQ(Message([&] { ley->Get_Leyenda(3); }), "List index out of bounds (3)");
    EXPECT_EQ(ley->Get_Leyenda(0)->Get_DisposicionFiscal(), "");
    ley->Insert(0)->Set_Norma("first");
    EXPECT_EQ(ley->Get_Leyenda(0)->Get_Norma(), "first");
    // After the insertion there are four legends, and index 5 is refused. The bill of lading lists
    // below behave differently.
    EXPECT_EQ(Message([&] { ley->Insert(5); }), "List index out of bounds (5)");
    auto fresh = leyendasfiscV1::NewLeyendasFiscales();
    EXPECT_EQ(fresh->Count(), 0);
    EXPECT_EQ(fresh->Add()->NodeName(), "leyendasFisc:Leyenda");

    // Electoral process: two levels of collections with attributes.
    auto ine = inev1::LoadINE(Element("ine:INE", "http://www.sat.gob.mx/ine", "Version=\"1.0\"",
                                      "<ine:Entidad ClaveEntidad=\"ZAC\"><ine:Contabilidad IdContabilidad=\"1\"/>"
                                      "<ine:Contabilidad IdContabilidad=\"2\"/></ine:Entidad><ine:Entidad/>"));
    EXPECT_EQ(ine->Count(), 2);
    EXPECT_EQ(ine->Get_Entidad(0)->Count(), 2);
    EXPECT_EQ(ine->Get_Entidad(0)->Get_Contabilidad(1)->Get_IdContabilidad(), 2);
    // An Entidad without children is an empty collection, not an error.
    EXPECT_EQ(ine->Get_Entidad(1)->Count(), 0);
    ine->Get_Entidad(1)->Set_Ambito("Local");
    EXPECT_EQ(ine->Get_Entidad(1)->Get_Ambito(), "Local");
    // Setting an attribute on the entity adds no items, so even index 0 is out of bounds.
    EXPECT_EQ(Message([&] { ine->Get_Entidad(1)->Get_Contabilidad(0); }), "List index out of bounds (0)");
    auto e = ine->Add();
    EXPECT_EQ(ine->ChildNodes().Last()->NodeName(), "ine:Entidad");
    e->Add()->Set_IdContabilidad(7);
    // The namespace is declared on the root, not on this entity. XML() on an inner element repeats
    // the declaration, so that the fragment can be parsed by itself.
    EXPECT_EQ(e->XML(), "<ine:Entidad xmlns:ine=\"http://www.sat.gob.mx/ine\"><ine:Contabilidad IdContabilidad=\"7\"/></ine:Entidad>");
    EXPECT_EQ(ine->Get_Entidad(0)->Get_Contabilidad(0)->Get_IdContabilidad(), 1);  // separate elements

    // Foreign trade 1.1: owners' and addressees' lists from construction on.
    const std::string C11 = "http://www.sat.gob.mx/ComercioExterior11";
    auto cce = ComercioExteriorV11::LoadComercioExterior(
        Element("cce11:ComercioExterior", C11, "",
                "<cce11:Emisor/><cce11:Destinatario><cce11:Domicilio Calle=\"a\"/><cce11:Domicilio Calle=\"b\"/>"
                "</cce11:Destinatario><cce11:Mercancias><cce11:Mercancia/><cce11:Mercancia/><cce11:Mercancia>"
                "<cce11:DescripcionesEspecificas Marca=\"M\"/></cce11:Mercancia></cce11:Mercancias>"));
    // Repeated Gets return one and the same list object.
    EXPECT_EQ(cce->Get_Propietario().get(), cce->Get_Propietario().get());
    EXPECT_EQ(cce->Get_Propietario()->Count(), 0);
    cce->Get_Propietario()->Add()->Set_NumRegIdTrib("1234567");
    // Asking for the list above left the document alone. Add puts the owner after all the children
    // that came with the text, in this case after Mercancias.
    EXPECT_EQ(cce->ChildNodes().Last()->NodeName(), "cce11:Propietario");
    // The count follows the new element, so the list taken before Add doesn't have to be rebuilt
    // by the caller.
    EXPECT_EQ(cce->Get_Propietario()->Count(), 1);
    auto dest = cce->Get_Destinatario()->Get_Item(0);
    // The addressee counts its own addresses, a and b, while the list around it has one addressee,
    // which is why index 1 fails there two lines down.
    EXPECT_EQ(dest->Count(), 2);
    EXPECT_EQ(dest->Get_Domicilio(1)->Get_Calle(), "b");
    EXPECT_EQ(Message([&] { cce->Get_Destinatario()->Get_Item(1); }), "List index out of bounds (1)");
    auto goods = cce->Get_Mercancias();
    EXPECT_EQ(goods->Count(), 3);
    EXPECT_EQ(goods->Get_Mercancia(0)->Count(), 0);
    // The descriptions belong to the third goods item. The first reports 0, so an item counts its
    // own children and not those of its siblings.
    EXPECT_EQ(goods->Get_Mercancia(2)->Get_DescripcionesEspecificas(0)->Get_Marca(), "M");
    goods->Get_Mercancia(0)->Add()->Set_NumeroSerie("S1");
    EXPECT_EQ(goods->Get_Mercancia(0)->ChildNodes().Last()->NodeName(), "cce11:DescripcionesEspecificas");
    // Three items and index 9: in this unit an index beyond the end is an error.
    EXPECT_EQ(Message([&] { goods->Insert(9); }), "List index out of bounds (9)");

    // Bill of lading: an Insert index at or past the end appends.
    auto cp = CartaPorte10::NewCartaPorte();
    auto ubicaciones = cp->Get_Ubicaciones();
    for (int i = 0; i < 3; ++i) ubicaciones->Add();
    ubicaciones->Insert(0)->Set_TipoEstacion("01");
    // The list has four locations at this point, three from the loop and one inserted at the
    // front. Index 9 is past the end, so the new one becomes the fifth, at index 4.
    ubicaciones->Insert(9)->Set_TipoEstacion("03");
    EXPECT_EQ(ubicaciones->Count(), 5);
    EXPECT_EQ(ubicaciones->Get_Ubicacion(0)->Get_TipoEstacion(), "01");
    EXPECT_EQ(ubicaciones->Get_Ubicacion(4)->Get_TipoEstacion(), "03");
    // The leniency is for the upper end alone; a negative index is still refused.
    EXPECT_EQ(Message([&] { ubicaciones->Insert(-1); }), "List index out of bounds (-1)");
    // Both parents are made on the way, so the error comes from the empty container collection and
    // not from a missing element.
    EXPECT_EQ(Message([&] { cp->Get_Mercancias()->Get_TransporteMaritimo()->Get_Contenedor(0); }),
              "List index out of bounds (0)");
}

// Domicilio and Contenedor occur under several parents with different types. The parent decides
// which type a node gets, whether it is loaded from text or made by a call.
TEST(ComplementRules, BillOfLadingTypesFollowTheParent) {
    const std::string P10 = "http://www.sat.gob.mx/CartaPorte";
    auto cp = CartaPorte10::LoadCartaPorte(Element(
        "cartaporte:CartaPorte", P10, "",
        "<cartaporte:Ubicaciones><cartaporte:Ubicacion><cartaporte:Domicilio Calle=\"u\"/></cartaporte:Ubicacion>"
        "</cartaporte:Ubicaciones><cartaporte:Mercancias NumTotalMercancias=\"3\"><cartaporte:Mercancia/>"
        "<cartaporte:AutotransporteFederal PermSCT=\"TPAF01\"/><cartaporte:Mercancia/><cartaporte:Mercancia/>"
        "<cartaporte:TransporteMaritimo AnioEmbarcacion=\"2021\"><cartaporte:Contenedor TipoContenedor=\"CM009\"/>"
        "</cartaporte:TransporteMaritimo><cartaporte:TransporteFerroviario><cartaporte:Carro TipoCarro=\"TC05\">"
        "<cartaporte:Contenedor TipoContenedor=\"TC05\"/></cartaporte:Carro></cartaporte:TransporteFerroviario>"
        "</cartaporte:Mercancias><cartaporte:FiguraTransporte CveTransporte=\"01\"><cartaporte:Operadores>"
        "<cartaporte:Operador><cartaporte:Domicilio Calle=\"o\"/></cartaporte:Operador><cartaporte:Operador/>"
        "</cartaporte:Operadores><cartaporte:Operadores><cartaporte:Operador/><cartaporte:Operador/></cartaporte:Operadores>"
        "<cartaporte:Propietario><cartaporte:Domicilio Calle=\"p\"/></cartaporte:Propietario>"
        "</cartaporte:FiguraTransporte>"));
    auto mercancias = cp->Get_Mercancias();
    // A child found by name in the child list has its registered type too.
    EXPECT_EQ(xml::Cast<CartaPorte10::IXMLMercancias>(cp->ChildNodes().FindNode("cartaporte:Mercancias")), mercancias);
    EXPECT_EQ(mercancias->Get_NumTotalMercancias(), 3);
    // The three goods have an AutotransporteFederal between them in the text. The list gathers
    // elements by name, so siblings in between neither count nor shift the indexes.
    EXPECT_EQ(mercancias->Get_Mercancia()->Count(), 3);
    EXPECT_EQ(mercancias->Get_AutotransporteFederal()->Get_PermSCT(), "TPAF01");
    EXPECT_EQ(mercancias->Get_Mercancia()->Get_Item(0)->Get_CantidadTransporta()->Count(), 0);
    auto maritimo = mercancias->Get_TransporteMaritimo();
    EXPECT_EQ(maritimo->Count(), 1);
    EXPECT_EQ(maritimo->Get_AnioEmbarcacion(), 2021);
    // The same tag, cartaporte:Contenedor, is the maritime type here and the railway type under
    // Carro below.
    EXPECT_EQ(&maritimo->Get_Contenedor(0)->Type(), &CartaPorte10::TXMLContenedorMaritimo::kType);
    auto carro = mercancias->Get_TransporteFerroviario()->Get_Carro()->Get_Item(0);
    EXPECT_EQ(carro->Get_TipoCarro(), "TC05");
    EXPECT_EQ(&carro->Get_Contenedor(0)->Type(), &CartaPorte10::TXMLContenedorFerroviario::kType);
    // The railway container has an attribute getter of its own; the text doesn't have that
    // attribute, so it comes back empty.
    EXPECT_EQ(carro->Get_Contenedor(0)->Get_PesoNetoMercancia(), "");
    EXPECT_EQ(&cp->Get_Ubicaciones()->Get_Ubicacion(0)->Get_Domicilio()->Type(), &CartaPorte10::TXMLDomicilioUbicacion::kType);
    auto figura = cp->Get_FiguraTransporte();
    // An ASSERT, because the lines below use item 1, which would throw if the groups weren't both
    // found.
    ASSERT_EQ(figura->Get_Operadores()->Count(), 2);
    EXPECT_EQ(figura->Get_Operadores()->Get_Item(1)->Count(), 2);
    auto operador = figura->Get_Operadores()->Get_Item(0)->Get_Operador(0);
    // The operator's address and the owner's below have one tag and different types, each named
    // after its parent.
    EXPECT_EQ(&operador->Get_Domicilio()->Type(), &CartaPorte10::TXMLDomicilioOperador::kType);
    EXPECT_EQ(operador->Get_Domicilio()->Get_Calle(), "o");
    EXPECT_EQ(&figura->Get_Propietario()->Get_Item(0)->Get_Domicilio()->Type(), &CartaPorte10::TXMLDomicilioPropietario::kType);
    EXPECT_EQ(figura->Get_Arrendatario()->Count(), 0);
    // The rule also holds without any text: the notified party is added and its address made by
    // the getter, which gives the type for that parent.
    EXPECT_EQ(&figura->Get_Notificado()->Add()->Get_Domicilio()->Type(), &CartaPorte10::TXMLDomicilioNotificado::kType);

    // 2.0: a figure's parts are its items, its address a single child beside them.
    auto cp20 = CartaPorte20::LoadCartaPorte(Element(
        "cartaporte20:CartaPorte", "http://www.sat.gob.mx/CartaPorte20", "",
        "<cartaporte20:Ubicaciones><cartaporte20:Ubicacion><cartaporte20:Domicilio Calle=\"u\"/></cartaporte20:Ubicacion>"
        "</cartaporte20:Ubicaciones><cartaporte20:FiguraTransporte><cartaporte20:TiposFigura TipoFigura=\"01\">"
        "<cartaporte20:PartesTransporte ParteTransporte=\"PT01\"/><cartaporte20:Domicilio Calle=\"f\"/>"
        "<cartaporte20:PartesTransporte ParteTransporte=\"PT02\"/></cartaporte20:TiposFigura></cartaporte20:FiguraTransporte>"));
    auto tipos = cp20->Get_FiguraTransporte()->Get_TiposFigura(0);
    // The figure has three children, part, address, part. The address isn't an item, so the count
    // is 2 and index 1 is PT02.
    EXPECT_EQ(tipos->Count(), 2);
    EXPECT_EQ(tipos->Get_PartesTransporte(1)->Get_ParteTransporte(), "PT02");
    EXPECT_EQ(&tipos->Get_Domicilio()->Type(), &CartaPorte20::TXMLDomicilioTiposFigura::kType);
    EXPECT_EQ(tipos->Get_Domicilio()->Get_Calle(), "f");
    EXPECT_EQ(&cp20->Get_Ubicaciones()->Get_Ubicacion(0)->Get_Domicilio()->Type(),
              &CartaPorte20::TXMLDomicilioUbicacion::kType);
    auto mercancia = cp20->Get_Mercancias()->Get_Mercancia()->Add();
    // Counts can't be negative, so a sum of 0 means that all three lists of the new item are
    // empty.
    EXPECT_EQ(mercancia->Get_Pedimentos()->Count() + mercancia->Get_GuiasIdentificacion()->Count() +
                  mercancia->Get_CantidadTransporta()->Count(),
              0);
    EXPECT_EQ(Message([&] { mercancia->Get_Pedimentos()->Get_Item(0); }), "List index out of bounds (0)");
}

// Two units can declare interfaces of the same name for the same tag. They remain separate C++
// types, and a node supports those of the unit that loaded it.
TEST(ComplementRules, NamesakesOfOtherUnitsAreOtherTypes) {
    // One text serves both loaders. It says version 1.1 and still loads as 1.0, since the root
    // binds by its tag and the Version value isn't looked at.
    const std::string text = Element("ine:INE", "http://www.sat.gob.mx/ine", "Version=\"1.1\"", "<ine:Entidad/>");
    auto v10 = inev1::LoadINE(text);
    auto v11 = inev11::LoadINE(text);
    EXPECT_TRUE(xml::Supports<inev1::IXMLINE>(v10));
    EXPECT_FALSE(xml::Supports<inev11::IXMLINE>(v10));
    EXPECT_FALSE(xml::Supports<inev1::IXMLINE>(v11));
    // The difference reaches down to the children: an entity belongs to the unit of its root.
    EXPECT_FALSE(xml::Supports<inev1::IXMLEntidad>(v11->Get_Entidad(0)));
    // Supports answers with false where Cast throws, so code that isn't sure of the unit should
    // ask first.
    EXPECT_THROW(xml::Cast<inev11::IXMLEntidad>(v10->Get_Entidad(0)), xml::EIntfCastError);
    // Foreign trade 1.1 addresses: one type per parent.
    auto cce = ComercioExteriorV11::NewComercioExterior();
    auto a = cce->Get_Emisor()->Get_Domicilio();
    auto b = cce->Get_Receptor()->Get_Domicilio();
    // Through the addressee, the address comes from Add on the item, since addressees have a
    // collection of addresses. Issuer and receiver have a single one, made by the getter.
    auto c = cce->Get_Destinatario()->Add()->Add();
    EXPECT_TRUE(xml::Supports<ComercioExteriorV11::IXMLDomicilioEmisor>(a));
    EXPECT_TRUE(xml::Supports<ComercioExteriorV11::IXMLDomicilioReceptor>(b));
    EXPECT_TRUE(xml::Supports<ComercioExteriorV11::IXMLDomicilioDestinatario>(c));
    // Having the same tag and the same fields isn't enough: the receiver's address doesn't pass
    // for the issuer's.
    EXPECT_FALSE(xml::Supports<ComercioExteriorV11::IXMLDomicilioEmisor>(b));
    a->Set_Pais("MEX");
    // The country was set on the issuer's address. Empty values on the other two show that the
    // three are separate elements; these reads also add an empty Pais to each.
    EXPECT_EQ(b->Get_Pais(), "");
    EXPECT_EQ(c->Get_Pais(), "");
    EXPECT_EQ(a->NodeName(), "cce11:Domicilio");
    EXPECT_EQ(c->NodeName(), "cce11:Domicilio");
}
