/*
 * Checks XML lookups on parsed documents and the list iterators that walk vectors. The XmlData
 * tests parse a text, take its root element and pass nodes of that tree to one TbrlXmlData object.
 * That object carries the strict or loose namespace setting, so the strict assertions have to run
 * before SetNamespaceEstricto(false) changes the lookups that follow. The iterator test changes
 * its first vector while the iterator is alive, which works because the iterator refers to the
 * caller's list.
 */
#include <gtest/gtest.h>

#include "common/IteratorBrl.h"
#include "common/XmlDataBrl.h"
#include "support/test_env.h"

using namespace brl;

namespace {

// The pieces join with no blanks between tags. Otro sits among the Concepto elements so that a
// detail search has something to skip, Nota has outer blanks and two kinds of reference, and
// Version and total differ in the case of their first letter for the attribute test.
const char* kCfdi =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" Version=\"4.0\" total=\"10.00\">"
    "<cfdi:Emisor Rfc=\"AAA010101AAA\"/>"
    "<cfdi:Conceptos>"
    "<cfdi:Concepto Importe=\"1\"/><Otro/><cfdi:Concepto Importe=\"2\"/><cfdi:Concepto Importe=\"3\"/>"
    "</cfdi:Conceptos>"
    "<Nota>  texto &amp; m&#225;s </Nota>"
    "</cfdi:Comprobante>";

}  // namespace

TEST(XmlData, StrictAndLooseChildMatching) {
    TbrlXmlData x;
    xml::DocumentPtr doc = x.StrToXmlDoc(kCfdi);
    xml::NodePtr raiz = doc->DocumentElement();
    ASSERT_TRUE(x.NamespaceEstricto());
    EXPECT_EQ(x.FindChildNode(raiz, "Emisor"), nullptr);
    ASSERT_NE(x.FindChildNode(raiz, "cfdi:Emisor"), nullptr);
    EXPECT_EQ(x.FindChildNode(raiz, "cfdi:emisor"), nullptr);  // case-sensitive
    x.SetNamespaceEstricto(false);
    xml::NodePtr emisor = x.FindChildNode(raiz, "Emisor");
    ASSERT_NE(emisor, nullptr);
    EXPECT_EQ(emisor->NodeName(), "cfdi:Emisor");
    // Loose matching lets a bare name find a prefixed element, but a request that carries its own
    // prefix must still agree with it: "otro:Emisor" does not find "cfdi:Emisor".
    EXPECT_EQ(x.FindChildNode(raiz, "otro:Emisor"), nullptr);
    EXPECT_EQ(x.FindChildNode(nullptr, "Emisor"), nullptr);
}

TEST(XmlData, PathsAndValues) {
    TbrlXmlData x;
    xml::DocumentPtr doc = x.StrToXmlDoc(kCfdi);
    xml::NodePtr raiz = doc->DocumentElement();
    xml::NodePtr c = x.GetNodeAtPath(raiz, "cfdi:Conceptos|cfdi:Concepto");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(*c->GetAttribute("Importe"), "1");
    // The strict rule holds for the first step too: "Conceptos" lacks its prefix, so the path
    // fails although its last step is spelled correctly.
    EXPECT_EQ(x.GetNodeAtPath(raiz, "Conceptos|cfdi:Concepto"), nullptr);
    EXPECT_EQ(x.GetNodeAtPath(raiz, "cfdi:Conceptos|Nada"), nullptr);
    // An empty path gives null, not the starting node.
    EXPECT_EQ(x.GetNodeAtPath(raiz, ""), nullptr);
    std::string v = "previo";
    ASSERT_TRUE(x.GetNodeValueAtPath(raiz, "Nota", v));
    // Outer blanks are kept and both references arrive decoded.
    EXPECT_EQ(v, "  texto & más ");
    // A failed lookup also empties v, so a default placed there beforehand does not survive the
    // call.
    EXPECT_FALSE(x.GetNodeValueAtPath(raiz, "Falta", v));
    EXPECT_EQ(v, "");
}

TEST(XmlData, DetailNodes) {
    TbrlXmlData x;
    xml::DocumentPtr doc = x.StrToXmlDoc("<r><B/><A n='1'/><B/><A n='2'/><A n='3'/></r>");
    // The null entry shows that GetDetailNodes replaces the list instead of adding to it: the size
    // below is 3, not 4.
    std::vector<xml::NodePtr> lista{nullptr};
    x.GetDetailNodes(doc->DocumentElement(), "A", lista);
    ASSERT_EQ(lista.size(), 3u);
    EXPECT_EQ(*lista[2]->GetAttribute("n"), "3");
    x.GetDetailNodes(doc->DocumentElement(), "C", lista);
    EXPECT_TRUE(lista.empty());

    // Prefixed details: strict needs the prefix; loose collects them by local name.
    xml::DocumentPtr cfdi = x.StrToXmlDoc(kCfdi);
    xml::NodePtr conceptos = x.GetNodeAtPath(cfdi->DocumentElement(), "cfdi:Conceptos");
    x.GetDetailNodes(conceptos, "Concepto", lista);
    EXPECT_TRUE(lista.empty());
    x.GetDetailNodes(conceptos, "cfdi:Concepto", lista);
    EXPECT_EQ(lista.size(), 3u);
    x.SetNamespaceEstricto(false);
    x.GetDetailNodes(conceptos, "Concepto", lista);
    EXPECT_EQ(lista.size(), 3u);
}

TEST(XmlData, AttributesWithCapitalFirstLetter) {
    TbrlXmlData x;
    xml::DocumentPtr doc = x.StrToXmlDoc(kCfdi);
    xml::NodePtr raiz = doc->DocumentElement();
    std::string v;
    // The document has "Version" but no "version"; a lower-case name is also tried with its first
    // letter in upper case. The reverse is not done, as "Total" shows below.
    EXPECT_TRUE(x.GetAttrValue(raiz, "version", v));
    EXPECT_EQ(v, "4.0");
    EXPECT_TRUE(x.GetAttrValue(raiz, "Version", v));
    EXPECT_TRUE(x.GetAttrValue(raiz, "total", v));
    EXPECT_EQ(v, "10.00");
    // An upper-case name finds only itself.
    EXPECT_FALSE(x.GetAttrValue(raiz, "Total", v));
    // v held "10.00" from the previous call, so the failed search cleared it.
    EXPECT_EQ(v, "");
    EXPECT_EQ(x.FindAttrNode(nullptr, "x"), nullptr);
}

TEST(XmlData, TextsAndFilesToDocuments) {
    TbrlXmlData x;
    xml::NodePtr nodo = x.StrToXmlNode("<a x='1'><b>t</b></a>");
    ASSERT_NE(nodo, nullptr);
    EXPECT_EQ(nodo->NodeName(), "a");
    // No document pointer is held here, yet the node and its children must stay readable.
    EXPECT_EQ(x.FindChildNode(nodo, "b")->Text(), "t");
    EXPECT_THROW(x.StrToXmlNode("<a><b></a>"), xml::EDOMParseError);
    // No entity expansion, no DTD.
    EXPECT_THROW(x.StrToXmlDoc("<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>"), xml::EDOMParseError);
    test::TempDir dir;
    test::WriteFile(dir / "d.xml", "<?xml version=\"1.0\"?><raiz><h>ñ</h></raiz>");
    xml::DocumentPtr doc = x.FileToXmlDoc((dir / "d.xml").string());
    EXPECT_EQ(x.FindChildNode(doc->DocumentElement(), "h")->Text(), "ñ");
    EXPECT_ANY_THROW(x.FileToXmlDoc((dir / "falta.xml").string()));
}

TEST(Iterators, WalkResetAndEmptyLists) {
    std::vector<std::shared_ptr<int>> interfaces;
    TbrlInterfaceListIterator<int> vacio(interfaces);
    EXPECT_FALSE(vacio.HasNext());
    EXPECT_EQ(vacio.Next(), nullptr);
    // Filled after the iterator was built: an iterator working on a copy would still see an empty
    // list.
    interfaces = {std::make_shared<int>(1), std::make_shared<int>(2)};
    // The count is looked at on each call.
    EXPECT_TRUE(vacio.HasNext());
    EXPECT_EQ(*vacio.Next(), 1);
    EXPECT_EQ(*vacio.Next(), 2);
    // Past the end Next keeps to null; Reset is what starts the walk again.
    EXPECT_EQ(vacio.Next(), nullptr);
    vacio.Reset();
    EXPECT_EQ(*vacio.Next(), 1);

    // The vector owns the strings and Next merely lends them, so the second walk after Reset still
    // finds "a".
    std::vector<std::unique_ptr<std::string>> objetos;
    objetos.push_back(std::make_unique<std::string>("a"));
    objetos.push_back(std::make_unique<std::string>("b"));
    TbrlObjectListIterator<std::string> it(objetos);
    std::string visto;
    while (it.HasNext()) visto += *it.Next();
    EXPECT_EQ(visto, "ab");
    EXPECT_EQ(it.Next(), nullptr);
    it.Reset();
    EXPECT_EQ(*it.Next(), "a");

    // The same iterator type must also accept a list of plain pointers.
    std::vector<std::string*> planos;
    TbrlObjectListIterator<std::string> p(planos);
    EXPECT_FALSE(p.HasNext());
    EXPECT_EQ(p.Next(), nullptr);
}
