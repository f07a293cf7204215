// The binding rules, kind by kind: root binding, missing attributes and children,
// integer reads, collections and lists, child look-up, the payroll unit flag.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "cfdi/bindings/Cfdiv40.h"
#include "cfdi/bindings/Cfdv22.h"
#include "cfdi/bindings/Cfdv32.h"
#include "cfdi/bindings/ImpLocalV1.h"
#include "cfdi/bindings/NominaV12.h"
#include "cfdi/bindings/Pagosv2.h"
#include "cfdi/bindings/cfdiv33.h"
#include "cfdi/bindings/cfdv2.h"
#include "cfdi/bindings/cfdv3.h"
#include "cfdi/bindings/pagosv1.h"

using namespace brl;
using xml::NodePtr;

namespace {

// The namespace of each document family. CFDI 3.0, 3.2 and 3.3 share N3, so a root's namespace
// alone cannot tell those versions apart, and the rows below rely on that.
const std::string N4 = "http://www.sat.gob.mx/cfd/4";
const std::string N3 = "http://www.sat.gob.mx/cfd/3";
const std::string N12 = "http://www.sat.gob.mx/nomina12";
const std::string P10 = "http://www.sat.gob.mx/Pagos";
const std::string P20 = "http://www.sat.gob.mx/Pagos20";
const std::string IL = "http://www.sat.gob.mx/implocal";

using Loader = std::function<NodePtr(const std::string&)>;
// One table of loaders under the unit names used in the tests. Each unit returns its own root
// type, so each lambda widens the result to NodePtr to fit one signature. A name that is not a key
// makes at() throw std::out_of_range.
const std::map<std::string, Loader> kLoaders = {
    {"Cfdiv40", [](const std::string& t) { return NodePtr(Cfdiv40::LoadComprobante(t)); }},
    {"cfdiv33", [](const std::string& t) { return NodePtr(cfdiv33::LoadComprobante(t)); }},
    {"Cfdv32", [](const std::string& t) { return NodePtr(Cfdv32::LoadComprobante(t)); }},
    {"cfdv3", [](const std::string& t) { return NodePtr(cfdv3::LoadComprobante(t)); }},
    {"Cfdv22", [](const std::string& t) { return NodePtr(Cfdv22::LoadComprobante(t)); }},
    {"cfdv2", [](const std::string& t) { return NodePtr(cfdv2::LoadComprobante(t)); }},
    {"NominaV12", [](const std::string& t) { return NodePtr(NominaV12::LoadNomina(t)); }},
    {"pagosv1", [](const std::string& t) { return NodePtr(pagosv1::LoadPagos(t)); }},
    {"Pagosv2", [](const std::string& t) { return NodePtr(Pagosv2::LoadPagos(t)); }},
    {"ImpLocalV1", [](const std::string& t) { return NodePtr(ImpLocalV1::LoadImpuestosLocales(t)); }},
};

// Turns a throw into text that EXPECT_EQ can compare. When nothing is thrown the result is "no
// error", so a test that expects a message fails visibly instead of passing. What does not derive
// from std::exception passes through.
std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Goes through the owner document, so a nested node gives the same text as its root, with the XML
// declaration where the document has one. The node must not be null.
std::string Xml(const NodePtr& n) { return n->OwnerDocument()->XML(); }

}  // namespace

// Each row loads one text through one unit and states whether the root binds. A refusal must be
// the exact cast message, so a parse error in a row's text cannot pass for a refused root.
TEST(BindingRules, RootBindsByNameAndNamespacePerKind) {
    enum Expect { Binds, Cast };
    struct Row {
        const char* unit;
        std::string text;
        Expect expect;
    };
    // The rows in capitals and with a foreign version are deliberate: the namespace is compared
    // without regard to case, and Cfdv32 binds a text marked Version="3.3", because the version
    // attribute takes no part in binding.
    const std::vector<Row> rows = {
        // CFDI 3.x/4.0: only "cfdi:Comprobante" in the unit's namespace.
        {"Cfdiv40", "<cfdi:Comprobante xmlns:cfdi=\"" + N4 + "\"/>", Binds},
        {"Cfdiv40", "<cfdi:Comprobante xmlns:cfdi=\"HTTP://WWW.SAT.GOB.MX/CFD/4\"/>", Binds},
        {"Cfdiv40", "<Comprobante xmlns=\"" + N4 + "\"/>", Cast},
        {"Cfdiv40", "<c:Comprobante xmlns:c=\"" + N4 + "\"/>", Cast},
        {"Cfdiv40", "<cfdi:Comprobante xmlns:cfdi=\"" + N3 + "\"/>", Cast},
        {"Cfdiv40", "<cfdi:Factura xmlns:cfdi=\"" + N4 + "\"/>", Cast},
        {"cfdiv33", "<cfdi:Comprobante xmlns:cfdi=\"" + N3 + "\"/>", Binds},
        {"cfdiv33", "<cfdi:Comprobante xmlns:cfdi=\"" + N4 + "\"/>", Cast},
        {"Cfdv32", "<cfdi:Comprobante xmlns:cfdi=\"" + N3 + "\" Version=\"3.3\"/>", Binds},
        {"cfdv3", "<cfdi:Comprobante xmlns:cfdi=\"" + N3 + "\" version=\"3.2\"/>", Binds},
        {"cfdv3", "<Comprobante xmlns=\"" + N3 + "\"/>", Cast},
        // CFD 2.x: "Comprobante" unprefixed, prefixed, in any namespace.
        {"Cfdv22", "<Comprobante/>", Binds},
        {"Cfdv22", "<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/2\"/>", Binds},
        {"Cfdv22", "<cfdi:Comprobante xmlns:cfdi=\"" + N3 + "\"/>", Binds},
        {"Cfdv22", "<Factura/>", Cast},
        {"cfdv2", "<x:Comprobante xmlns:x=\"urn:any\"/>", Binds},
        {"cfdv2", "<Comprobante/>", Binds},
        // Complements: the qualified root name in any namespace; another prefix does not bind.
        {"NominaV12", "<nomina12:Nomina xmlns:nomina12=\"" + N12 + "\"/>", Binds},
        {"NominaV12", "<nomina12:Nomina xmlns:nomina12=\"urn:other\"/>", Binds},
        {"NominaV12", "<n:Nomina xmlns:n=\"" + N12 + "\"/>", Cast},
        {"NominaV12", "<Nomina xmlns=\"" + N12 + "\"/>", Cast},
        {"pagosv1", "<pago10:Pagos xmlns:pago10=\"" + P10 + "\"/>", Binds},
        {"pagosv1", "<p:Pagos xmlns:p=\"" + P10 + "\"/>", Cast},
        {"Pagosv2", "<pago20:Pagos xmlns:pago20=\"" + P20 + "\"/>", Binds},
        {"Pagosv2", "<pago10:Pagos xmlns:pago10=\"" + P10 + "\"/>", Cast},
        {"ImpLocalV1", "<implocal:ImpuestosLocales xmlns:implocal=\"" + IL + "\"/>", Binds},
        {"ImpLocalV1", "<ImpuestosLocales xmlns=\"" + IL + "\"/>", Cast},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.unit) + ": " + row.text);
        const Loader& load = kLoaders.at(row.unit);
        if (row.expect == Binds)
            EXPECT_NO_THROW(load(row.text));
        else
            EXPECT_EQ(Message([&] { load(row.text); }), "Interface not supported");
    }
    // The start tag is never closed, so the text is not well formed. Every unit must report that
    // as a parse error, even units such as NominaV12 that would refuse this root name with the
    // cast message if the text were complete.
    for (const auto& [unit, load] : kLoaders) {
        SCOPED_TRACE(unit);
        EXPECT_THROW(load("<cfdi:Comprobante xmlns:cfdi=\"" + N4 + "\">"), xml::EDOMParseError);
    }
}

TEST(BindingRules, EmptyTextGivesANewRootForInvoicesAndAParseErrorForComplements) {
    for (const char* unit : {"Cfdiv40", "cfdiv33", "Cfdv32", "cfdv3"}) {
        SCOPED_TRACE(unit);
        // The root made from empty text has no XML declaration, unlike the one NewComprobante
        // makes. The unit is wrapped in std::string because comparing two char pointers would
        // compare addresses, not names. Only Cfdiv40 expects N4; the other three expect N3.
        EXPECT_EQ(Xml(kLoaders.at(unit)("")), "<cfdi:Comprobante xmlns:cfdi=\"" + std::string(unit == std::string("Cfdiv40") ? N4 : N3) + "\"/>\n");
    }
    for (const char* unit : {"Cfdv22", "cfdv2"}) EXPECT_EQ(Xml(kLoaders.at(unit)("")), "<Comprobante/>\n");
    // Complements have no fallback for empty text: it goes to the parser, which rejects it. A
    // caller who wants an empty complement has to use the New functions instead.
    for (const char* unit : {"NominaV12", "pagosv1", "Pagosv2", "ImpLocalV1"}) {
        SCOPED_TRACE(unit);
        EXPECT_THROW(kLoaders.at(unit)(""), xml::EDOMParseError);
    }
}

TEST(BindingRules, NewDocumentsAndChildrenMadeOnRead) {
    auto c = Cfdiv40::NewComprobante();
    EXPECT_EQ(Xml(c), "<?xml version=\"1.0\"?>\n<cfdi:Comprobante xmlns:cfdi=\"" + N4 + "\"/>\n");
    // Get_Emisor finds no such child, adds one to the root and returns it, so the setter writes
    // into the document itself and not into a detached copy.
    c->Get_Emisor()->Set_Rfc("EKU9003173C9");
    auto emisor = c->ChildNodes().Last();
    EXPECT_EQ(emisor->NodeName(), "cfdi:Emisor");
    EXPECT_EQ(emisor->NamespaceURI(), N4);
    // Reading a list creates nothing; reading a single child creates it empty.
    EXPECT_EQ(c->Get_CfdiRelacionados()->Count(), 0);
    // The one child is the Emisor made above. A count of 2 would mean that asking for the list had
    // added an element.
    EXPECT_EQ(c->ChildNodes().Count(), 1);
    // The result is dropped on purpose: the call alone adds the element. Code that only wants to
    // know whether a single child is present must not use its getter, since that changes the
    // document.
    c->Get_InformacionGlobal();
    EXPECT_EQ(c->ChildNodes().Last()->NodeName(), "cfdi:InformacionGlobal");
    // A list item added later comes after what the writer reached first.
    c->Get_CfdiRelacionados()->Add()->Set_TipoRelacion("04");
    EXPECT_EQ(c->ChildNodes().Last()->NodeName(), "cfdi:CfdiRelacionados");
    // Both returned pointers live until the comparison ends, so equal addresses mean one list
    // object shared by both calls, not a second one that happens to reuse freed memory.
    EXPECT_EQ(c->Get_CfdiRelacionados().get(), c->Get_CfdiRelacionados().get());

    auto v2 = cfdv2::NewComprobante();
    // Two getters in a row make two nested elements, each under the one before, as the text
    // expected below shows.
    v2->Get_Emisor()->Get_DomicilioFiscal()->Set_calle("Reforma");
    EXPECT_EQ(Xml(v2), "<?xml version=\"1.0\"?>\n<Comprobante><Emisor><DomicilioFiscal calle=\"Reforma\"/></Emisor></Comprobante>\n");

    // Complement roots carry no namespace declaration of their own.
    EXPECT_EQ(Xml(NominaV12::NewNomina(true)), "<?xml version=\"1.0\"?>\n<nomina12:Nomina/>\n");
    auto p = Pagosv2::NewPagos();
    // Types are compared by the address of their descriptor, so this checks that the new child is
    // bound as TXMLTotales and is not just an untyped node with the right name.
    EXPECT_EQ(&p->Get_Totales()->Type(), &Pagosv2::TXMLTotales::kType);
    EXPECT_EQ(Xml(p), "<?xml version=\"1.0\"?>\n<pago20:Pagos><pago20:Totales/></pago20:Pagos>\n");
    // Once the mapper declares the prefix, the document reads back the same.
    p->DeclareNamespace("pago20", P20);
    // Pago is a list, so an item has to be added explicitly, while ImpuestosP is a single child
    // that its getter creates. After the reload the list must hold one Pago with that child as its
    // first node.
    p->Get_Pago()->Add()->Get_ImpuestosP();
    auto again = Pagosv2::LoadPagos(Xml(p));
    EXPECT_EQ(again->Get_Pago()->Count(), 1);
    EXPECT_EQ(again->Get_Pago()->Get_Item(0)->ChildNodes()[0]->NodeName(), "pago20:ImpuestosP");
}

// Reading a missing text attribute is not free of side effects: the getter returns "" and leaves
// the attribute in the document with an empty value. Each row checks both halves, the returned
// text and the changed document.
TEST(BindingRules, MissingAttributeReadsEmptyAndStaysEmpty) {
    struct Row {
        const char* what;
        std::function<std::string(std::string&)> run;  // reads; gives the document text
        const char* expectInXml;
    };
    // Each row works on its own document, returns the value it read and passes the resulting text
    // out through the parameter. Only a fragment is searched for, so the XML declaration and other
    // attributes do not matter.
    const std::vector<Row> rows = {
        {"4.0 Descuento",
         [](std::string& xml) {
             auto c = Cfdiv40::NewComprobante();
             std::string v = c->Get_Descuento();
             xml = Xml(c);
             return v;
         },
         "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" Descuento=\"\"/>"},
        {"2.0 serie",
         [](std::string& xml) {
             // The attribute added by the read goes after those already there, which is why serie
             // follows folio in the expected text.
             auto c = cfdv2::LoadComprobante("<Comprobante folio=\"7\"/>");
             std::string v = c->Get_serie();
             xml = Xml(c);
             return v;
         },
         "<Comprobante folio=\"7\" serie=\"\"/>"},
        {"3.2 reading 3.3 text",
         [](std::string& xml) {
             // Attribute names are case-sensitive. Version="3.3" does not answer a read of
             // version, so the element ends up with both, the original untouched and an empty one
             // beside it.
             auto c = Cfdv32::LoadComprobante("<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"/>");
             std::string v = c->Get_version();
             xml = Xml(c);
             return v;
         },
         "Version=\"3.3\" version=\"\""},
        {"payroll Curp",
         [](std::string& xml) {
             auto n = NominaV12::NewNomina(true);
             // Two things are made by one read: Get_Emisor adds the element and Get_Curp adds the
             // empty attribute on it.
             std::string v = n->Get_Emisor()->Get_Curp();
             xml = Xml(n);
             return v;
         },
         "<nomina12:Nomina><nomina12:Emisor Curp=\"\"/></nomina12:Nomina>"},
        {"local taxes version",
         [](std::string& xml) {
             auto n = ImpLocalV1::NewImpuestosLocales();
             std::string v = n->Get_version();
             xml = Xml(n);
             return v;
         },
         "<implocal:ImpuestosLocales version=\"\"/>"},
        {"setting empty text",
         [](std::string& xml) {
             auto p = pagosv1::NewPagos();
             p->Set_Version("");
             // The text is taken before the getter runs, so the empty attribute found in it can
             // only come from the setter. Taking it after the read would prove nothing, because a
             // read adds the attribute as well.
             xml = Xml(p);
             return p->Get_Version();
         },
         "<pago10:Pagos Version=\"\"/>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string xml;
        EXPECT_EQ(row.run(xml), "");
        EXPECT_NE(xml.find(row.expectInXml), std::string::npos) << xml;
    }
}

// Integer reads are stricter than text reads. An absent or empty attribute counts as Null and
// throws, and text that is not a number throws with the other message. There is no default of 0,
// so callers must expect the exception.
TEST(BindingRules, IntegerAttributes) {
    const std::string nullError = "Could not convert variant of type (Null) into type (Integer)";
    const std::string textError = "Could not convert variant of type (OleStr) into type (Integer)";
    // Each of these helpers puts raw attribute text into the smallest document that reaches the
    // attribute and returns the integer read. An empty string therefore gives the case of the
    // absent attribute.
    auto v22 = [](const std::string& attrs) {
        return Cfdv22::LoadComprobante("<Comprobante " + attrs + "/>")->Get_anoAprobacion();
    };
    auto v2 = [](const std::string& attrs) {
        return cfdv2::LoadComprobante("<Comprobante " + attrs + "/>")->Get_anoAprobacion();
    };
    auto pago10 = [](const std::string& attrs) {
        return pagosv1::LoadPagos("<pago10:Pagos xmlns:pago10=\"" + P10 + "\"><pago10:Pago><pago10:DoctoRelacionado " +
                                  attrs + "/></pago10:Pago></pago10:Pagos>")
            ->Get_Pago(0)
            ->Get_DoctoRelacionado()
            ->Get_Item(0)
            ->Get_NumParcialidad();
    };
    auto pago20 = [](const std::string& attrs) {
        return Pagosv2::LoadPagos("<pago20:Pagos xmlns:pago20=\"" + P20 + "\"><pago20:Pago><pago20:DoctoRelacionado " +
                                  attrs + "/></pago20:Pago></pago20:Pagos>")
            ->Get_Pago()
            ->Get_Item(0)
            ->Get_DoctoRelacionado()
            ->Get_Item(0)
            ->Get_NumParcialidad();
    };
    // Wraps the given content in a payroll root that declares its prefix. The three helpers below
    // capture it by reference, so they may only be used while this scope is alive.
    auto nomina = [](const std::string& inner) {
        return NominaV12::LoadNomina("<nomina12:Nomina xmlns:nomina12=\"" + N12 + "\">" + inner + "</nomina12:Nomina>");
    };
    auto dias = [&](const std::string& attrs) {
        return nomina("<nomina12:Percepciones><nomina12:Percepcion><nomina12:HorasExtra " + attrs +
                      "/></nomina12:Percepcion></nomina12:Percepciones>")
            ->Get_Percepciones()
            ->Get_Percepcion()
            ->Get_Item(0)
            ->Get_HorasExtra()
            ->Get_Item(0)
            ->Get_Dias();
    };
    auto anio = [&](const std::string& attrs) {
        return nomina("<nomina12:OtrosPagos><nomina12:OtroPago><nomina12:CompensacionSaldosAFavor " + attrs +
                      "/></nomina12:OtroPago></nomina12:OtrosPagos>")
            ->Get_OtrosPagos()
            ->Get_OtroPago(0)
            ->Get_CompensacionSaldosAFavor()
            ->Get_Año();
    };
    auto anios = [&](const std::string& attrs) {
        return nomina("<nomina12:Percepciones><nomina12:SeparacionIndemnizacion " + attrs +
                      "/></nomina12:Percepciones>")
            ->Get_Percepciones()
            ->Get_SeparacionIndemnizacion()
            ->Get_NumAñosServicio();
    };
    // A row expects either a value or an error, never both. A filled error decides the check, and
    // the 0 beside it is a filler that is not compared. The read returns long so that getters of
    // different integer types fit one table.
    struct Row {
        const char* what;
        std::function<long()> read;
        long value;
        std::string error;
    };
    // Two rows need care. Año is cut to 16 bits without an error: 70000 - 65536 = 4464.
    // NumAnosServicio, written without the tilde, is a different attribute name, so the value 7 is
    // not seen and the read fails as Null.
    const std::vector<Row> rows = {
        {"2.2 anoAprobacion", [&] { return v22("anoAprobacion=\"2011\""); }, 2011, ""},
        {"2.2 absent", [&] { return v22(""); }, 0, nullError},
        {"2.2 empty", [&] { return v22("anoAprobacion=\"\""); }, 0, nullError},
        {"2.2 letters", [&] { return v22("anoAprobacion=\"20X1\""); }, 0, textError},
        {"2.0 anoAprobacion", [&] { return v2("anoAprobacion=\"2009\""); }, 2009, ""},
        {"2.0 abc", [&] { return v2("anoAprobacion=\"abc\""); }, 0, textError},
        {"payments 1.0", [&] { return pago10("NumParcialidad=\"109\""); }, 109, ""},
        {"payments 1.0 absent", [&] { return pago10(""); }, 0, nullError},
        {"payments 1.0 abc", [&] { return pago10("NumParcialidad=\"abc\""); }, 0, textError},
        {"payments 2.0", [&] { return pago20("NumParcialidad=\"2\""); }, 2, ""},
        {"payments 2.0 empty", [&] { return pago20("NumParcialidad=\"\""); }, 0, nullError},
        {"payroll Dias", [&] { return dias("Dias=\"3\""); }, 3, ""},
        {"payroll Dias absent", [&] { return dias(""); }, 0, nullError},
        {"payroll NumAñosServicio", [&] { return anios("NumAñosServicio=\"7\""); }, 7, ""},
        {"payroll name without tilde", [&] { return anios("NumAnosServicio=\"7\""); }, 0, nullError},
        {"payroll Año", [&] { return anio("Año=\"2019\""); }, 2019, ""},
        {"payroll Año 16 bits", [&] { return anio("Año=\"70000\""); }, 4464, ""},
        {"payroll Año abc", [&] { return anio("Año=\"abc\""); }, 0, textError},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.error.empty())
            EXPECT_EQ(row.read(), row.value);
        else
            EXPECT_EQ(Message([&] { row.read(); }), row.error);
    }
    // An absent attribute is left on the element, empty, after the failed read.
    auto c = Cfdv22::LoadComprobante("<Comprobante/>");
    EXPECT_THROW(c->Get_anoAprobacion(), xml::EVariantTypeCastError);
    // The attribute is added before the conversion fails and is not taken away again, so a caught
    // exception still leaves the document changed.
    EXPECT_EQ(Xml(c), "<Comprobante anoAprobacion=\"\"/>\n");
    c->Set_anoAprobacion(2012);
    // The two names differ by one letter and behave differently: anoAprobacion is an integer,
    // while noAprobacion is text and must keep its leading zeros. As a number, 00123 would come
    // back as 123.
    c->Set_noAprobacion("00123");
    EXPECT_EQ(c->Get_anoAprobacion(), 2012);
    EXPECT_EQ(c->Get_noAprobacion(), "00123");
    EXPECT_EQ(Xml(c), "<Comprobante anoAprobacion=\"2012\" noAprobacion=\"00123\"/>\n");
    auto n = NominaV12::NewNomina(true);
    auto comp = n->Get_OtrosPagos()->Add()->Get_CompensacionSaldosAFavor();
    comp->Set_Año(2020);
    // Reads the raw attribute, past the typed getter, to check the name and text actually written.
    // The "?" stands for an absent attribute and so keeps that case apart from an empty one.
    EXPECT_EQ(comp->GetAttribute("Año").value_or("?"), "2020");
    auto extra = n->Get_Percepciones()->Get_Percepcion()->Add()->Get_HorasExtra()->Add();
    extra->Set_Dias(3);
    EXPECT_EQ(extra->GetAttribute("Dias").value_or("?"), "3");
    // The root is itself the collection of payments, so Add works on it directly. The root and the
    // payment are temporaries here, and the document entry must stay usable after those pointers
    // are gone.
    auto doc = pagosv1::NewPagos()->Add()->Get_DoctoRelacionado()->Add();
    doc->Set_NumParcialidad(12);
    EXPECT_EQ(doc->GetAttribute("NumParcialidad").value_or("?"), "12");
    EXPECT_EQ(doc->Get_NumParcialidad(), 12);
}

// CuentaBancaria is an exception among the payroll texts: when absent it throws, where Curp or
// Antigüedad give "". A caller must handle the exception for a receiver without an account.
TEST(BindingRules, BankAccountIsReadThroughItsValue) {
    auto receptor = [](const std::string& attrs) {
        return NominaV12::LoadNomina("<nomina12:Nomina xmlns:nomina12=\"" + N12 + "\"><nomina12:Receptor " + attrs +
                                     "/></nomina12:Nomina>")
            ->Get_Receptor();
    };
    EXPECT_EQ(receptor("CuentaBancaria=\"0012345678\"")->Get_CuentaBancaria(), "0012345678");
    EXPECT_EQ(Message([&] { receptor("")->Get_CuentaBancaria(); }),
              "Could not convert variant of type (Null) into type (UnicodeString)");
    // Only the spelling with the diaeresis is read. With both present the value is P1Y and never
    // X, and with the plain spelling alone the attribute counts as missing and gives "".
    EXPECT_EQ(receptor("Antigüedad=\"P1Y\" Antiguedad=\"X\"")->Get_Antigüedad(), "P1Y");
    EXPECT_EQ(receptor("Antiguedad=\"X\"")->Get_Antigüedad(), "");
}

namespace {

// Count, Add, Insert and item access of one collection or list.
struct ListOps {
    std::function<int()> count;
    std::function<NodePtr()> add;
    std::function<NodePtr(int)> insert;
    std::function<NodePtr(int)> get;
    NodePtr holder;  // the element whose children are the items
    // What Insert does with an index beyond the end: true means the item is appended, false means
    // the call throws.
    bool pastEndAppends;
};

// The list pointer is captured by value in each function, which keeps the list alive after the
// factory that made it has returned. For a collection, list and holder are the same object; for a
// list, the holder is the parent element.
template <class L, class G>
ListOps Ops(std::shared_ptr<L> list, NodePtr holder, bool pastEndAppends, G get) {
    return {[list] { return list->Count(); },          [list] { return NodePtr(list->Add()); },
            [list](int i) { return NodePtr(list->Insert(i)); }, [list, get](int i) { return NodePtr(get(*list, i)); },
            holder,                                     pastEndAppends};
}

// Item access for lists, which share the name Get_Item. Collections name their accessor after the
// element, so those cases pass a lambda of their own.
auto Item = [](auto& l, int i) { return l.Get_Item(i); };

}  // namespace

// The cases are factories, not ready objects, so each runs on a fresh document inside its own
// trace. The holder starts with no children, which makes an item's index in the list equal to its
// index among the child nodes.
TEST(BindingRules, CollectionsAndListsCountAddInsertAndIndex) {
    std::vector<std::pair<std::string, std::function<ListOps()>>> cases = {
        {"CFDI collection",
         [] {
             auto c = Cfdiv40::NewComprobante()->Get_Conceptos();
             return Ops(c, c, true, [](auto& l, int i) { return l.Get_Concepto(i); });
         }},
        {"CFDI list",
         [] {
             auto root = Cfdiv40::NewComprobante();
             return Ops(root->Get_CfdiRelacionados(), root, true, Item);
         }},
        {"CFD 2.0 list",
         [] {
             auto concepto = cfdv2::NewComprobante()->Get_Conceptos()->Add();
             return Ops(concepto->Get_InformacionAduanera(), concepto, true, Item);
         }},
        {"payroll collection",
         [] {
             auto r = NominaV12::NewNomina(true)->Get_Receptor();
             return Ops(r, r, true, [](auto& l, int i) { return l.Get_SubContratacion(i); });
         }},
        {"payroll list",
         [] {
             auto p = NominaV12::NewNomina(true)->Get_Percepciones();
             return Ops(p->Get_Percepcion(), p, true, Item);
         }},
        {"payments 1.0 collection",
         [] {
             auto p = pagosv1::NewPagos();
             return Ops(p, p, false, [](auto& l, int i) { return l.Get_Pago(i); });
         }},
        {"payments 2.0 list",
         [] {
             auto p = Pagosv2::NewPagos();
             return Ops(p->Get_Pago(), p, false, Item);
         }},
        {"payments 2.0 collection",
         [] {
             auto r = Pagosv2::NewPagos()->Get_Pago()->Add()->Get_ImpuestosP()->Get_RetencionesP();
             return Ops(r, r, false, [](auto& l, int i) { return l.Get_RetencionP(i); });
         }},
        {"local taxes list",
         [] {
             auto r = ImpLocalV1::NewImpuestosLocales();
             return Ops(r->Get_RetencionesLocales(), r, false, Item);
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        ListOps l = make();
        EXPECT_EQ(l.count(), 0);
        // Unlike the getter of a single child, access by index creates nothing: index 0 of an
        // empty list is an error.
        EXPECT_EQ(Message([&] { l.get(0); }), "List index out of bounds (0)");
        l.add();
        NodePtr second = l.add();
        EXPECT_EQ(l.count(), 2);
        // Compares node addresses, so access by index must return the very node that Add returned
        // and not an equal copy of it.
        EXPECT_EQ(l.get(1).get(), second.get());
        EXPECT_EQ(l.holder->ChildNodes().Last().get(), second.get());
        EXPECT_EQ(Message([&] { l.get(2); }), "List index out of bounds (2)");
        EXPECT_EQ(Message([&] { l.get(-1); }), "List index out of bounds (-1)");
        // With two items present, inserting at 0 moves both back by one, and the new node must be
        // first both in the list and among the holder's children.
        NodePtr first = l.insert(0);
        EXPECT_EQ(l.count(), 3);
        EXPECT_EQ(l.holder->ChildNodes()[0].get(), first.get());
        EXPECT_EQ(l.get(0).get(), first.get());
        EXPECT_EQ(Message([&] { l.insert(-1); }), "List index out of bounds (-1)");
        // The list holds three items here, so 100 is far past the end and 3 is the end itself.
        // Where 100 is refused, the count must stay at 3 and index 3 must still be accepted.
        if (l.pastEndAppends) {
            NodePtr last = l.insert(100);
            EXPECT_EQ(l.count(), 4);
            EXPECT_EQ(l.holder->ChildNodes().Last().get(), last.get());
        } else {
            EXPECT_EQ(Message([&] { l.insert(100); }), "List index out of bounds (100)");
            EXPECT_EQ(l.count(), 3);
            l.insert(3);  // the end itself appends
            EXPECT_EQ(l.count(), 4);
        }
    }
}

TEST(BindingRules, InvoiceChildrenUnderAnyPrefixListItemsOnlyUnderCfdi) {
    auto c = Cfdiv40::LoadComprobante("<cfdi:Comprobante xmlns:cfdi=\"" + N4 + "\" xmlns:c=\"" + N4 +
                                      "\" xmlns:x=\"urn:x\"><c:Emisor Rfc=\"R1\"/><c:Conceptos><c:Concepto "
                                      "Descripcion=\"d\"/></c:Conceptos><c:CfdiRelacionados TipoRelacion=\"01\"/>"
                                      "<cfdi:CfdiRelacionados TipoRelacion=\"02\"/><x:Receptor Rfc=\"other\"/>"
                                      "</cfdi:Comprobante>");
    // The prefix c is bound to the same namespace as cfdi, and a single child is matched by
    // namespace, so c:Emisor is found and not created anew.
    EXPECT_EQ(c->Get_Emisor()->Get_Rfc(), "R1");
    // The items of Conceptos are reached under the other prefix too. The limit to cfdi checked
    // next concerns CfdiRelacionados, a list kept directly among the children of the root.
    EXPECT_EQ(c->Get_Conceptos()->Get_Concepto(0)->Get_Descripcion(), "d");
    // Of the two CfdiRelacionados only the one written with cfdi is counted, although both are in
    // the same namespace. The assertion stops the test here on a mismatch, since the next line
    // reads item 0.
    ASSERT_EQ(c->Get_CfdiRelacionados()->Count(), 1);
    EXPECT_EQ(c->Get_CfdiRelacionados()->Get_Item(0)->Get_TipoRelacion(), "02");
    // An element of another namespace is not the receiver: a new one is made.
    EXPECT_EQ(c->Get_Receptor()->Get_Rfc(), "");
    // The new receiver is added at the end under the cfdi prefix, and x:Receptor stays in the
    // document beside it.
    EXPECT_EQ(c->ChildNodes().Last()->NodeName(), "cfdi:Receptor");

    // 3.3: CfdiRelacionados is a single child; the second cannot be reached by it.
    auto v33 = cfdiv33::LoadComprobante("<cfdi:Comprobante xmlns:cfdi=\"" + N3 +
                                        "\"><cfdi:CfdiRelacionados TipoRelacion=\"01\"><cfdi:CfdiRelacionado "
                                        "UUID=\"A\"/></cfdi:CfdiRelacionados><cfdi:CfdiRelacionados "
                                        "TipoRelacion=\"02\"/><cfdi:Conceptos><cfdi:Concepto/></cfdi:Conceptos>"
                                        "</cfdi:Comprobante>");
    EXPECT_EQ(v33->Get_CfdiRelacionados()->Get_TipoRelacion(), "01");
    // The related UUID sits in the first of the two elements, so reading "A" confirms that the
    // single-child getter stops at the first match.
    EXPECT_EQ(v33->Get_CfdiRelacionados()->Get_CfdiRelacionado(0)->Get_UUID(), "A");
    auto concepto = v33->Get_Conceptos()->Get_Concepto(0);
    concepto->Get_CuentaPredial()->Set_Numero("51888");
    EXPECT_EQ(concepto->ChildNodes().Last()->NodeName(), "cfdi:CuentaPredial");
}

TEST(BindingRules, ComplementLookupByLocalNameOrQualifiedName) {
    // Payments: a child is asked for by its local name; under another prefix it is
    // found but not bound, so the typed read fails.
    auto p = Pagosv2::LoadPagos("<pago20:Pagos xmlns:pago20=\"" + P20 + "\" xmlns:p=\"" + P20 +
                                "\"><p:Totales/><p:Pago/></pago20:Pagos>");
    EXPECT_EQ(Message([&] { p->Get_Totales(); }), "Interface not supported");
    EXPECT_EQ(p->Get_Pago()->Count(), 0);
    // Still two children: neither the failed typed read of Totales nor the count of the empty Pago
    // list added an element.
    EXPECT_EQ(p->ChildNodes().Count(), 2);
    // Payroll: a child is asked for by its qualified name; under another prefix it is
    // not found and a new one is made.
    auto n = NominaV12::LoadNomina("<nomina12:Nomina xmlns:nomina12=\"" + N12 + "\" xmlns:n=\"" + N12 +
                                   "\"><n:Emisor Curp=\"C\"/></nomina12:Nomina>");
    EXPECT_EQ(n->Get_Emisor()->Get_Curp(), "");
    // n:Emisor is left in place and the new element is added beside it, so the document now has
    // two issuers and the value "C" is not seen through the getter.
    EXPECT_EQ(n->ChildNodes().Count(), 2);
    EXPECT_EQ(n->ChildNodes().Last()->NodeName(), "nomina12:Emisor");
    // The new element gets its namespace from the declaration of the nomina12 prefix on the loaded
    // root.
    EXPECT_EQ(n->ChildNodes().Last()->NamespaceURI(), N12);
    // Children made by a local look-up take the parent's prefix.
    auto taxes = pagosv1::NewPagos()->Add()->Get_Impuestos()->Add();
    // The root from NewPagos declares no namespace, so the pago10 prefix on these elements can
    // only be carried down from parent to child.
    EXPECT_EQ(taxes->Get_Retenciones()->NodeName(), "pago10:Retenciones");
    EXPECT_EQ(taxes->Get_Traslados()->Add()->NodeName(), "pago10:Traslado");
}

TEST(BindingRules, PaymentListsCountAllChildNodesForInsert) {
    auto p = pagosv1::LoadPagos("<pago10:Pagos xmlns:pago10=\"" + P10 +
                                "\"><pago10:Pago><pago10:DoctoRelacionado/><pago10:DoctoRelacionado/><pago10:Impuestos/>"
                                "</pago10:Pago><pago10:Pago/><pago10:Pago/></pago10:Pagos>");
    EXPECT_EQ(p->Count(), 3);
    auto pago = p->Get_Pago(0);
    EXPECT_EQ(pago->Get_Impuestos()->Count(), 1);
    // The index counts all children of the payment, not just the taxes. Insert(0) therefore puts
    // the new element before both DoctoRelacionado nodes, and as the earlier of two Impuestos in
    // document order it also becomes item 0 of its list.
    auto inserted = pago->Get_Impuestos()->Insert(0);
    EXPECT_EQ(pago->ChildNodes()[0].get(), inserted.get());
    EXPECT_EQ(pago->Get_Impuestos()->Get_Item(0).get(), inserted.get());
    auto docto = pago->Get_DoctoRelacionado()->Add();
    // Add appends after every other child and not next to the entries of the same name. The order
    // is now Impuestos, two DoctoRelacionado, Impuestos, DoctoRelacionado.
    EXPECT_EQ(pago->ChildNodes().Last().get(), docto.get());
    EXPECT_EQ(pago->Get_DoctoRelacionado()->Count(), 3);
    // The third check on scope: a payment's list sees only its own children, so the taxes of the
    // first payment do not show up in the second.
    EXPECT_EQ(p->Get_Pago(1)->Get_Impuestos()->Count(), 0);
}

TEST(BindingRules, PayrollFlagDecidesThePerceptionsRegistration) {
    auto with = NominaV12::NewNomina(true);
    auto percepciones = with->Get_Percepciones();
    EXPECT_EQ(percepciones->Get_Percepcion()->Count(), 0);
    percepciones->Get_Percepcion()->Add();
    EXPECT_EQ(percepciones->ChildNodes()[0]->NodeName(), "nomina12:Percepcion");

    // With false only the perceptions are affected; the issuer still binds and can be written.
    // This call must come before the load below, which checks that the flag does not stay false
    // for later documents.
    auto without = NominaV12::NewNomina(false);
    EXPECT_NO_THROW(without->Get_Emisor()->Set_Curp("X"));
    EXPECT_EQ(Message([&] { without->Get_Percepciones(); }), "Interface not supported");
    // The element is created before the cast to its type fails, so the refused read still leaves
    // an empty Percepciones in the document.
    EXPECT_EQ(without->ChildNodes().Last()->NodeName(), "nomina12:Percepciones");

    // The flag is back to true: loading binds the perceptions as usual.
    auto loaded = NominaV12::LoadNomina("<nomina12:Nomina xmlns:nomina12=\"" + N12 +
                                        "\"><nomina12:Percepciones TotalSueldos=\"1.00\"><nomina12:Percepcion "
                                        "Clave=\"A\"/></nomina12:Percepciones></nomina12:Nomina>");
    EXPECT_EQ(loaded->Get_Percepciones()->Get_TotalSueldos(), "1.00");
    EXPECT_EQ(loaded->Get_Percepciones()->Get_Percepcion()->Get_Item(0)->Get_Clave(), "A");
    EXPECT_NO_THROW(NominaV12::NewNomina(true)->Get_Percepciones());
}

TEST(BindingRules, TypesPerUnitAndPerPlace) {
    // These checks run at compile time, so a unit that came to share a type with another, or split
    // a shared one, would stop the build instead of failing a test.
    static_assert(!std::is_same_v<Cfdiv40::IXMLComprobante, cfdiv33::IXMLComprobante>);
    static_assert(!std::is_same_v<pagosv1::IXMLPago, Pagosv2::IXMLPago>);
    static_assert(std::is_same_v<decltype(std::declval<Cfdv32::IXMLEmisor&>().Get_ExpedidoEn()),
                                 decltype(std::declval<Cfdv32::IXMLReceptor&>().Get_Domicilio())>);
    static_assert(!std::is_same_v<Cfdv32::IXMLT_UbicacionFiscal, Cfdv32::IXMLT_Ubicacion>);
    static_assert(!std::is_same_v<Cfdiv40::IXMLImpuestos, Cfdiv40::IXMLImpuestosConceptos>);
    NodePtr root = Cfdiv40::NewComprobante();
    // The 4.0 and 3.3 roots have the same element name, but a node is bound to the type of the
    // unit that made it, and a cast to another unit's type throws instead of reinterpreting the
    // node.
    EXPECT_THROW(xml::Cast<cfdiv33::IXMLComprobante>(root), xml::EIntfCastError);
    EXPECT_TRUE(xml::Cast<Cfdiv40::IXMLComprobante>(root));

    // 3.2: the customs data of a concept and of a part share one type; the concept's
    // list holds only its own.
    auto c = Cfdv32::LoadComprobante(
        "<cfdi:Comprobante xmlns:cfdi=\"" + N3 +
        "\"><cfdi:Emisor><cfdi:RegimenFiscal Regimen=\"A\"/><cfdi:RegimenFiscal Regimen=\"B\"/>"
        "<cfdi:RegimenFiscal Regimen=\"C\"/></cfdi:Emisor><cfdi:Conceptos><cfdi:Concepto>"
        "<cfdi:InformacionAduanera numero=\"1\"/><cfdi:Parte><cfdi:InformacionAduanera numero=\"2\"/>"
        "<cfdi:InformacionAduanera numero=\"3\"/></cfdi:Parte></cfdi:Concepto></cfdi:Conceptos></cfdi:Comprobante>");
    auto regimenes = c->Get_Emisor()->Get_RegimenFiscal();
    ASSERT_EQ(regimenes->Count(), 3);
    EXPECT_EQ(regimenes->Get_Item(2)->Get_Regimen(), "C");
    auto concepto = c->Get_Conceptos()->Get_Concepto(0);
    // The concept holds one InformacionAduanera of its own and two deeper down, inside Parte. A
    // count of 3 would mean the list searched all descendants and not just direct children.
    EXPECT_EQ(concepto->Get_InformacionAduanera()->Count(), 1);
    auto parte = concepto->Get_Parte()->Get_Item(0);
    // Parte is itself the collection of its customs entries, so Count is asked of it directly.
    // Indexes start at 0, which makes index 1 the entry with numero 3.
    EXPECT_EQ(parte->Count(), 2);
    EXPECT_EQ(parte->Get_InformacionAduanera(1)->Get_numero(), "3");
    EXPECT_EQ(&parte->Get_InformacionAduanera(0)->Type(), &concepto->Get_InformacionAduanera()->Get_Item(0)->Type());

    // 3.0 reads a 3.3 text under its own names.
    auto v30 = cfdv3::LoadComprobante("<cfdi:Comprobante xmlns:cfdi=\"" + N3 + "\" Version=\"3.3\" Serie=\"A\"/>");
    // serie and Serie are different attributes, so the read gives "" even though the text carries
    // a series. The raw look-up below confirms that the original value is still there under its
    // own name.
    EXPECT_EQ(v30->Get_serie(), "");
    EXPECT_EQ(v30->GetAttribute("Serie").value_or("?"), "A");
}
