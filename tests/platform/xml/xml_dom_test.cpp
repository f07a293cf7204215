/*
 * Checks the XML document classes from parsing, through changes to the tree, to the text written
 * back. Trees come from LoadXMLData or NewXMLDocument; the tests reach nodes through the root's
 * child lists and compare names, values or the exact result of XML(). Node objects share ownership
 * of their document, so several tests hold nodes while they are moved, removed or outlive the
 * document variable, and there the order of steps is the point. Refusals are told apart by
 * exception type: EDOMParseError for text that does not parse, EXMLDocError for operations a node
 * does not allow, EListError for positions outside a list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xml/XmlDom.h"
#include "support/test_env.h"

using namespace brl::xml;

namespace {

// Each part serves a check: the declaration of "unused" must vanish from the text of a:c, a:e and
// a:p differ only in how their blanks are treated, and b:t is an attribute with a prefix that can
// be looked up without it.
const char* kDoc =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<a:r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xmlns:unused=\"urn:u\" v=\"1\">\n"
    "  <a:c b:t=\"x\"><b:d>text &amp; more</b:d></a:c>\n"
    "  <a:e>   </a:e>\n"
    "  <a:p xml:space=\"preserve\"> <a:q/> </a:p>\n"
    "  <!-- note -->\n"
    "</a:r>\n";

// Gives the node names in list order, so that one comparison covers the count, the order and the
// prefixes.
std::vector<std::string> Names(TXMLNodeList list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]->NodeName());
    return out;
}

}  // namespace

TEST(XmlDom, ParsedDocumentGivesNamesNamespacesAndText) {
    auto doc = LoadXMLData(kDoc);
    auto root = doc->DocumentElement();
    EXPECT_EQ(root->NodeName(), "a:r");
    EXPECT_EQ(root->LocalName(), "r");
    EXPECT_EQ(root->Prefix(), "a");
    EXPECT_EQ(root->NamespaceURI(), "urn:a");
    EXPECT_EQ(root->GetAttribute("v").value_or("?"), "1");
    // A missing attribute is an empty optional, not an empty string, which is why the tests read
    // values with value_or("?").
    EXPECT_FALSE(root->GetAttribute("w").has_value());
    // Blank text between elements is dropped; the comment stays.
    EXPECT_EQ(Names(root->ChildNodes()), (std::vector<std::string>{"a:c", "a:e", "a:p", "#comment"}));
    auto d = root->ChildNodes().FindNode("c")->ChildNodes().FindNode("b:d");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Text(), "text & more");
    EXPECT_TRUE(d->IsTextElement());
    EXPECT_EQ(root->ChildNodes().FindNode("c")->GetAttribute("t").value_or("?"), "x");
    // An element of white space only has no text; xml:space="preserve" keeps it.
    auto e = root->ChildNodes().FindNode("a:e");
    // The three blanks in a:e leave no text node at all, so Text gives an empty string while
    // NodeValue has no value.
    EXPECT_FALSE(e->HasChildNodes());
    EXPECT_EQ(e->Text(), "");
    EXPECT_FALSE(e->NodeValue().has_value());
    // The three children are the blank, a:q and the blank after it.
    EXPECT_EQ(root->ChildNodes().FindNode("a:p")->ChildNodes().Count(), 3);
    // With a namespace given, the local name and the URI must both match. The URI is compared
    // without regard to case, and a mismatch gives a null node instead of an exception.
    EXPECT_EQ(root->ChildNodes().FindNode("c", "URN:A")->NodeName(), "a:c");
    EXPECT_FALSE(root->ChildNodes().FindNode("c", "urn:b"));
}

TEST(XmlDom, WhitespaceIsKeptOnRequest) {
    ParseOptions keep;
    keep.preserveWhitespace = true;
    auto doc = LoadXMLData(kDoc, keep);
    // The line break and indentation before a:c now come first, where the default options would
    // give a:c itself.
    EXPECT_EQ(doc->DocumentElement()->ChildNodes().Get(0)->NodeType(), TNodeType::Text);
}

TEST(XmlDom, TextOfAnElementWithElementsIsAnError) {
    auto doc = LoadXMLData("<r><x>1</x><y/></r>");
    try {
        doc->DocumentElement()->Text();
        FAIL() << "no error";
    } catch (const EXMLDocError& e) {
        EXPECT_STREQ(e.what(), "Element \"r\" does not contain a single text node");
    }
    // Writing is refused as reading is, so SetText cannot silently discard the child elements.
    EXPECT_THROW(doc->DocumentElement()->SetText("z"), EXMLDocError);
}

TEST(XmlDom, MalformedAndHostileInputIsAParseError) {
    const std::string secret = brl::test::SourceDir().string() + "/CMakeLists.txt";
    // Each entity holds ten references to the one before it: lol1 is ten times "lol", lol2 a
    // hundred times, and lol9 would be 10^9 copies, about 3 GB, from an input of well under 1 KB.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        laughs += "\">";
    }
    laughs += "]><lolz>&lol9;</lolz>";
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"unclosed", "<r><a></r>"},
        {"garbage", "not xml at all"},
        {"two roots", "<a/><b/>"},
        {"undeclared prefix", "<cfdi:Comprobante Version=\"4.0\"/>"},
        {"truncated", "<?xml version=\"1.0\"?><r a=\"1"},
        {"bad character reference", "<r>&#0;</r>"},
        {"undefined entity", "<r>&nbsp;</r>"},
        {"only blanks", "   "},
        {"billion laughs", laughs},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret +
                                "\">]><r>&x;</r>"},
        {"external DTD", "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"http://127.0.0.1:1/x.dtd\"><r/>"},
        {"parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><r/>"},
        {"nesting too deep", deep},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(LoadXMLData(text), EDOMParseError);
    }
    // Hands back a copy of the exception so that its fields can be checked after the catch. If the
    // text parses after all, the runtime_error fails the test instead of letting it go on with a
    // made-up error.
    auto error = [](const std::string& text) {
        try {
            LoadXMLData(text);
        } catch (const EDOMParseError& e) {
            return e;
        }
        throw std::runtime_error("parsed");
    };
    // The reason names the declaration itself, so the text is refused for having a DOCTYPE and not
    // for what its entities would expand to.
    EXPECT_EQ(error(laughs).Reason(), "document type declarations are not allowed");
    EDOMParseError atLine = error("<r>\n<a></r>");
    // The closing tag that does not match stands on the second line, and the position must appear
    // in the message as well as in Line().
    EXPECT_EQ(atLine.Line(), 2);
    EXPECT_NE(std::string(atLine.what()).find("line 2"), std::string::npos);
}

TEST(XmlDom, TooLargeInputIsRefusedBeforeParsing) {
    // One byte over the limit is the smallest size that must be refused.
    std::string big(kMaxXmlBytes + 1, ' ');
    EXPECT_THROW(LoadXMLData(big), EDOMParseError);
}

TEST(XmlDom, NodeTextCarriesTheNamespacesItsSubtreeUses) {
    auto doc = LoadXMLData(kDoc);
    auto c = doc->DocumentElement()->ChildNodes().FindNode("a:c");
    std::string xml = c->XML();
    // Only the prefixes that a:c and what lies under it use are declared, although all three
    // declarations stand on the root.
    EXPECT_EQ(xml.find("xmlns:unused"), std::string::npos);
    EXPECT_NE(xml.find("xmlns:a=\"urn:a\""), std::string::npos);
    EXPECT_NE(xml.find("xmlns:b=\"urn:b\""), std::string::npos);
    // The text parses on its own and means the same.
    auto again = LoadXMLData(xml)->DocumentElement();
    EXPECT_EQ(again->NamespaceURI(), "urn:a");
    EXPECT_EQ(again->ChildNodes()[0]->NamespaceURI(), "urn:b");
    EXPECT_EQ(again->GetAttribute("b:t").value_or("?"), "x");
    // A node's text leaves its document as it was.
    EXPECT_EQ(c->ParentNode()->NodeName(), "a:r");
    EXPECT_EQ(doc->DocumentElement()->ChildNodes().Count(), 4);
}

TEST(XmlDom, DocumentTextKeepsItsDeclaration) {
    // A new document has a declaration without an encoding and no root element yet.
    EXPECT_EQ(NewXMLDocument()->XML(), "<?xml version=\"1.0\"?>\n");
    auto doc = LoadXMLData("<?xml version=\"1.0\" encoding=\"utf-8\"?><r a=\"ñ\">é</r>");
    // The encoding keeps the spelling of the source, "utf-8", and a line break follows both the
    // declaration and the root.
    EXPECT_EQ(doc->XML(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r a=\"ñ\">é</r>\n");
    EXPECT_EQ(LoadXMLData("<r/>")->XML(), "<r/>\n");
    // A document in another encoding is written as UTF-8 and says so.
    auto latin = LoadXMLData("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xF1\"/>");
    // The byte F1 is ñ in ISO-8859-1. It comes out as the two bytes of UTF-8, so the old encoding
    // name could not stay.
    EXPECT_EQ(latin->XML(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"ñ\"/>\n");
    auto fresh = NewXMLDocument();
    auto r = fresh->AddChild("r");
    r->SetAttribute("q", "a&b<\"c\"\n");
    r->SetText("x < y & z");
    // The line break in the attribute is written as &#10; because a parser turns a literal one
    // into a blank. The next check reads the value back to prove that nothing was lost.
    EXPECT_EQ(fresh->XML(), "<?xml version=\"1.0\"?>\n<r q=\"a&amp;b&lt;&quot;c&quot;&#10;\">x &lt; y &amp; z</r>\n");
    EXPECT_EQ(LoadXMLData(fresh->XML())->DocumentElement()->GetAttribute("q").value(), "a&b<\"c\"\n");
    // A document has a single root, so a second AddChild on the document is refused.
    EXPECT_THROW(fresh->AddChild("s"), EXMLDocError);
}

TEST(XmlDom, AttributesKeepTheirPlaceWhenReplaced) {
    auto doc = LoadXMLData("<r a=\"1\" b=\"2\" c=\"3\"/>");
    auto r = doc->DocumentElement();
    r->SetAttribute("b", "two");
    r->SetAttribute("d", "");
    // The replaced b stays between a and c, and the new d goes to the end. An empty value is still
    // written out.
    EXPECT_EQ(r->XML(), "<r a=\"1\" b=\"two\" c=\"3\" d=\"\"/>");
    r->RemoveAttribute("a");
    EXPECT_EQ(Names(r->AttributeNodes()), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(r->AttributeNodes().FindNode("c")->Text(), "3");
    // The attribute exists but its node has no value, the same distinction as for elements without
    // text.
    EXPECT_FALSE(r->AttributeNodes().FindNode("d")->NodeValue().has_value());
}

TEST(XmlDom, PrefixDeclaredAfterwardsTakesInTheNodesMadeUnderIt) {
    auto doc = NewXMLDocument();
    auto root = doc->AddChild("p:Root");
    auto child = root->AddChild("Kid");  // parent's prefix, no namespace yet
    child->SetAttribute("p:at", "1");
    EXPECT_EQ(child->NodeName(), "p:Kid");
    EXPECT_EQ(child->NamespaceURI(), "");
    // The declaration comes after root, child and the p:at attribute were made with p. It must
    // reach the whole subtree, not just the element that carries it.
    root->SetAttribute("xmlns:p", "urn:p");
    EXPECT_EQ(root->NamespaceURI(), "urn:p");
    EXPECT_EQ(child->NamespaceURI(), "urn:p");
    EXPECT_EQ(child->LocalName(), "Kid");
    EXPECT_EQ(doc->XML(), "<?xml version=\"1.0\"?>\n<p:Root xmlns:p=\"urn:p\"><p:Kid p:at=\"1\"/></p:Root>\n");
    // Its text alone declares the prefix it uses.
    EXPECT_EQ(child->XML(), "<p:Kid xmlns:p=\"urn:p\" p:at=\"1\"/>");
    // Given a URI, AddChild declares the prefix on the new element itself, so no separate
    // SetAttribute is needed.
    auto other = root->AddChild("q:Other", "urn:q");
    EXPECT_EQ(other->XML(), "<q:Other xmlns:q=\"urn:q\"/>");
}

TEST(XmlDom, ChildListsAddInsertMoveCopyAndDelete) {
    auto doc = LoadXMLData("<r xmlns:x=\"urn:x\"><a/><x:b>t</x:b><c/></r>");
    auto r = doc->DocumentElement();
    auto list = r->ChildNodes();
    EXPECT_EQ(list.IndexOf(list.FindNode("c")), 2);
    // Moving within the document.
    list.Insert(0, list.FindNode("c"));
    EXPECT_EQ(Names(r->ChildNodes()), (std::vector<std::string>{"c", "a", "x:b"}));
    // The root cannot go under its own descendant: that would close a cycle in the tree.
    EXPECT_THROW(list.FindNode("c")->ChildNodes().Add(r), EXMLDocError);
    // The list has three nodes, so position 9 is out of range.
    EXPECT_THROW(list.Insert(9, list.FindNode("a")), EListError);
    // A deep copy stands alone and declares its namespace.
    auto copy = list.FindNode("x:b")->CloneNode(true);
    EXPECT_FALSE(copy->ParentNode());
    EXPECT_EQ(copy->XML(), "<x:b xmlns:x=\"urn:x\">t</x:b>");
    // A node of another document is copied in; the source stays where it was.
    auto other = LoadXMLData("<o xmlns:y=\"urn:y\"><y:n k=\"v\"/></o>");
    auto added = list.Add(other->DocumentElement()->ChildNodes()[0]);
    // The copy keeps its namespace although the target document knows no prefix y. The declaration
    // travels with it, as the text checked below shows.
    EXPECT_EQ(added->NamespaceURI(), "urn:y");
    EXPECT_EQ(other->DocumentElement()->ChildNodes().Count(), 1);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_NE(doc->XML().find("<y:n xmlns:y=\"urn:y\" k=\"v\"/>"), std::string::npos);
    // Remove returns the position the node had: in c, a, x:b, y:n that is 1. Delete(0) then takes
    // c.
    EXPECT_EQ(list.Remove(list.FindNode("a")), 1);
    list.Delete(0);
    EXPECT_EQ(Names(r->ChildNodes()), (std::vector<std::string>{"x:b", "y:n"}));
    EXPECT_THROW(list.Delete(5), EListError);
    // Nodes taken out stay usable while the document lives.
    EXPECT_EQ(copy->Text(), "t");
    list.Clear();
    // Clear takes the children only; the namespace declaration on the element stays.
    EXPECT_EQ(r->XML(), "<r xmlns:x=\"urn:x\"/>");
}

TEST(XmlDom, SameNodeGivesTheSameObject) {
    auto doc = LoadXMLData("<r><a/></r>");
    auto a1 = doc->DocumentElement()->ChildNodes()[0];
    auto a2 = doc->DocumentElement()->ChildNodes().FindNode("a");
    // The node found by position and the one found by name are one object, so a change made
    // through either is seen through both.
    EXPECT_EQ(a1.get(), a2.get());
    a1->SetAttribute("k", "v");
    EXPECT_EQ(a2->GetAttribute("k").value_or(""), "v");
    // A node keeps its document alive.
    std::weak_ptr<TXMLDocument> weak = doc;
    doc.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(a1->OwnerDocument()->DocumentElement()->NodeName(), "r");
    // Both variables hold the node, so the document can go only once both are released.
    a1.reset();
    a2.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(XmlDom, FilesLoadAndSave) {
    brl::test::TempDir dir;
    auto doc = NewXMLDocument();
    doc->AddChild("Settings")->AddChild("Puerto")->SetText("53279");
    // With true the file is indented by two blanks a level, while an element that holds only text
    // stays on one line.
    doc->SaveToFile(dir / "s.xml", true);
    EXPECT_EQ(brl::test::ReadFile(dir / "s.xml"),
              "<?xml version=\"1.0\"?>\n<Settings>\n  <Puerto>53279</Puerto>\n</Settings>\n");
    auto back = LoadXMLDocument(dir / "s.xml");
    EXPECT_EQ(back->DocumentElement()->ChildNodes().FindNode("Puerto")->Text(), "53279");
    EXPECT_THROW(LoadXMLDocument(dir / "missing.xml"), EXmlError);
}

TEST(XmlDom, NodesTakenOutAndPutBackAreFreedOnce) {
    auto doc = LoadXMLData("<r><a/><b/><c/></r>");
    auto r = doc->DocumentElement();
    auto a = r->ChildNodes().FindNode("a");
    auto b = r->ChildNodes().FindNode("b");
    r->ChildNodes().Remove(a);
    b->ChildNodes().Add(a);     // back in, under b
    r->ChildNodes().Remove(b);  // out again, with a inside
    // The parent of a is b, which already left r, so there is nothing to take out. The call must
    // neither throw nor disturb b and the a inside it.
    r->ChildNodes().Remove(a->ParentNode());
    auto copy = b->CloneNode(true);
    r->ChildNodes().Insert(0, copy);
    // Set after the copy was made, so the copied a has no k. The original carries it into c, and b
    // is left empty.
    a->SetAttribute("k", "v");
    r->ChildNodes().FindNode("c")->ChildNodes().Add(a);  // moved out of the loose b
    EXPECT_EQ(r->XML(), "<r><b><a/></b><c><a k=\"v\"/></c></r>");
    EXPECT_EQ(b->XML(), "<b/>");
}
