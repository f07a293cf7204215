// Runtime shapes that the invoice bindings do not use, through the generated unit
// bindtest: names under a prefix given at load time, text elements, text lists.
#include <gtest/gtest.h>

#include <functional>

#include "bindtest.h"
#include "platform/xml/XmlBinding.h"

using namespace brl;
using namespace brl::xml;

namespace {

// The name referenceIdentification occurs under three parents: with a type attribute in
// orderIdentification and AdditionalInformation, and as plain text in DeliveryNote. The tests use
// it to check that the parent decides which binding an element gets. The attributes carry no
// prefix, so they are read alike whatever prefix is given at load time.
const char* kPrefixed =
    "<detallista:detallista xmlns:detallista=\"http://www.sat.gob.mx/detallista\" type=\"SimpleInvoiceType\">"
    "<detallista:orderIdentification>"
    "<detallista:referenceIdentification type=\"ON\">PO-1</detallista:referenceIdentification>"
    "<detallista:referenceIdentification type=\"ON\">PO-2</detallista:referenceIdentification>"
    "<detallista:ReferenceDate>2024-01-02</detallista:ReferenceDate>"
    "</detallista:orderIdentification>"
    "<detallista:AdditionalInformation>"
    "<detallista:referenceIdentification type=\"ATZ\">A1</detallista:referenceIdentification>"
    "</detallista:AdditionalInformation>"
    "<detallista:DeliveryNote>"
    "<detallista:referenceIdentification>DN-1</detallista:referenceIdentification>"
    "<detallista:referenceIdentification>DN-2</detallista:referenceIdentification>"
    "<detallista:ReferenceDate>2024-01-03</detallista:ReferenceDate>"
    "</detallista:DeliveryNote>"
    "<detallista:lineItem type=\"SimpleInvoiceLineItemType\" number=\"3\"/>"
    "</detallista:detallista>";

// Turns the outcome of a call into text, so that one EXPECT_EQ checks both that it threw and what
// it said. A call that does not throw gives "no error", which then shows up as a mismatch.
// Exceptions not derived from std::exception pass through.
std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(XmlBinding, EmptyPrefixReadsEveryElementByItsLocalName) {
    auto d = bindtest::LoadDetallista(kPrefixed, "");
    EXPECT_EQ(d->Get_Type(), "SimpleInvoiceType");
    auto order = d->Get_OrderIdentification();
    ASSERT_EQ(order->Get_ReferenceIdentification()->Count(), 2);
    // Items of this list are nodes with text and attributes, while the DeliveryNote list of the
    // same element name gives plain strings.
    EXPECT_EQ(order->Get_ReferenceIdentification()->Get_Item(1)->Text(), "PO-2");
    EXPECT_EQ(order->Get_ReferenceIdentification()->Get_Item(1)->Get_Type(), "ON");
    EXPECT_EQ(order->Get_ReferenceDate(), "2024-01-02");
    EXPECT_EQ(d->Get_AdditionalInformation()->Get_ReferenceIdentification(0)->Get_Type(), "ATZ");
    auto note = d->Get_DeliveryNote();
    EXPECT_EQ(note->Get_ReferenceIdentification()->Count(), 2);
    EXPECT_EQ(note->Get_ReferenceIdentification()->Get_Item(0), "DN-1");
    EXPECT_EQ(note->Get_ReferenceDate(), "2024-01-03");
    EXPECT_EQ(d->Get_LineItem()->Get_Item(0)->Get_Number(), 3);
}

TEST(XmlBinding, PrefixWithColonMatchesQualifiedNamesOnly) {
    auto d = bindtest::LoadDetallista(kPrefixed, "detallista:");
    EXPECT_EQ(d->Get_DeliveryNote()->Get_ReferenceIdentification()->Get_Item(1), "DN-2");
    EXPECT_EQ(d->Get_OrderIdentification()->Get_ReferenceDate(), "2024-01-02");
    // Taken while the prefix "detallista:" is in force and kept across the failed load below, to
    // show that an element already bound looks up its children under the new prefix.
    auto note = d->Get_DeliveryNote();
    // A prefix without its colon is glued to the root's name, which nothing matches,
    // and it stays the unit's prefix after the failure.
    EXPECT_EQ(Message([] { bindtest::LoadDetallista(kPrefixed, "detallista"); }), "Interface not supported");
    auto fresh = d->Get_LineItem()->Add();  // list tag fixed when the root was made
    EXPECT_EQ(fresh->NodeName(), "detallista:lineItem");
    // Look-up names follow the prefix in force: the glued name is not there, so it is made.
    EXPECT_EQ(note->Get_ReferenceDate(), "");
    // The read above added the element. Its name joins the parent's prefix "detallista:", the
    // prefix now in force "detallista" and the local name "ReferenceDate".
    EXPECT_NE(note->XML().find("<detallista:detallistaReferenceDate/>"), std::string::npos);
}

TEST(XmlBinding, RootMustLieInTheBoundNamespace) {
    // A root with the right local name is still refused when it has no namespace or another one,
    // with the same message as a wrong name.
    EXPECT_EQ(Message([] { bindtest::LoadDetallista("<detallista/>", ""); }), "Interface not supported");
    EXPECT_EQ(Message([] { bindtest::LoadDetallista("<detallista xmlns=\"urn:other\"/>", ""); }),
              "Interface not supported");
    // The namespace is compared without regard to case, and the prefix the document chose, here x,
    // plays no part.
    EXPECT_NO_THROW(bindtest::LoadDetallista("<x:detallista xmlns:x=\"HTTP://WWW.SAT.GOB.MX/DETALLISTA\"/>", ""));
    // Empty text fails earlier, in the parser, hence the different exception type.
    EXPECT_THROW(bindtest::LoadDetallista("", ""), EDOMParseError);
}

TEST(XmlBinding, TextElementsAndTextLists) {
    auto d = bindtest::LoadDetallista("<detallista xmlns=\"http://www.sat.gob.mx/detallista\"/>", "");
    auto note = d->Get_DeliveryNote();
    // Reading a missing text element adds it to the tree. That is why ReferenceDate already stands
    // in DeliveryNote before the first reference is added, and why it ends up between R0 and R1 in
    // the text expected below.
    EXPECT_EQ(note->Get_ReferenceDate(), "");  // created empty
    note->Set_ReferenceDate("2024-02-01");
    auto refs = note->Get_ReferenceIdentification();
    // Repeated calls hand out the same list object, so a list held by the caller and one fetched
    // later cannot differ.
    EXPECT_EQ(refs.get(), note->Get_ReferenceIdentification().get());
    EXPECT_EQ(refs->Count(), 0);
    refs->Add("R1");
    // An empty string still makes an element, which counts as an item. It has no text node, so
    // reading it back as item 2 is a conversion error from Null and not an empty string.
    refs->Add("");
    refs->Insert(0, "R0");  // before every child, ReferenceDate included
    EXPECT_EQ(refs->Count(), 3);
    EXPECT_EQ(refs->Get_Item(0), "R0");
    EXPECT_EQ(refs->Get_Item(1), "R1");
    EXPECT_EQ(Message([&] { refs->Get_Item(2); }), "Could not convert variant of type (Null) into type (UnicodeString)");
    EXPECT_EQ(Message([&] { refs->Get_Item(3); }), "List index out of bounds (3)");
    // With three items position 9 is refused, and the XML below shows that no "x" was left behind.
    EXPECT_EQ(Message([&] { refs->Insert(9, "x"); }), "List index out of bounds (9)");
    EXPECT_EQ(note->XML(),
              "<DeliveryNote xmlns=\"http://www.sat.gob.mx/detallista\"><referenceIdentification>R0</referenceIdentification>"
              "<ReferenceDate>2024-02-01</ReferenceDate><referenceIdentification>R1</referenceIdentification>"
              "<referenceIdentification/></DeliveryNote>");
    // A text element that holds elements cannot be read as text.
    auto bad = bindtest::LoadDetallista(
        "<detallista xmlns=\"http://www.sat.gob.mx/detallista\"><DeliveryNote><ReferenceDate><x/></ReferenceDate>"
        "</DeliveryNote></detallista>",
        "");
    EXPECT_EQ(Message([&] { bad->Get_DeliveryNote()->Get_ReferenceDate(); }),
              "Element \"ReferenceDate\" does not contain a single text node");
}

TEST(XmlBinding, SameNameDifferentTypesByParent) {
    auto d = bindtest::LoadDetallista(kPrefixed, "");
    auto atRoot = d->Get_AdditionalInformation();
    auto inLine = d->Get_LineItem()->Get_Item(0)->Get_AdditionalInformation();
    // The types are compared by address: kType is one object per class, so equal addresses mean
    // the same binding class.
    EXPECT_EQ(&atRoot->Type(), &bindtest::TXMLAdditionalInformation1::kType);
    EXPECT_EQ(&inLine->Type(), &bindtest::TXMLAdditionalInformation2::kType);
    EXPECT_TRUE(Supports<bindtest::IXMLAdditionalInformation1>(atRoot));
    // The two interfaces are told apart although both elements are named AdditionalInformation.
    // Supports answers false for the wrong one, where Cast throws.
    EXPECT_FALSE(Supports<bindtest::IXMLAdditionalInformation1>(inLine));
    EXPECT_THROW(Cast<bindtest::IXMLAdditionalInformation1>(inLine), EIntfCastError);
    // Items of the collection count only its own item elements.
    atRoot->Add()->Set_Type("X");
    // The document brought one item, ATZ, and Add appended the second, so X is found at index 1.
    EXPECT_EQ(atRoot->Count(), 2);
    EXPECT_EQ(atRoot->Get_ReferenceIdentification(1)->Get_Type(), "X");
}

TEST(XmlBinding, IntegerAttributes) {
    auto d = bindtest::LoadDetallista(
        "<detallista xmlns=\"http://www.sat.gob.mx/detallista\"><lineItem/><lineItem number=\"\"/>"
        "<lineItem number=\"x1\"/><lineItem number=\" -12 \"/><lineItem number=\"2147483648\"/></detallista>",
        "");
    // Items 0 to 4 are, in order: no attribute, an empty one, one that is not a number, one with
    // blanks around it, and 2147483648, one more than a 32-bit signed integer holds.
    auto items = d->Get_LineItem();
    EXPECT_EQ(Message([&] { items->Get_Item(0)->Get_Number(); }), "Could not convert variant of type (Null) into type (Integer)");
    // Reading the number had a side effect: an attribute still absent would give "?" here, but the
    // failed read left an empty one.
    EXPECT_EQ(items->Get_Item(0)->GetAttribute("number").value_or("?"), "");  // left on the element, empty
    EXPECT_EQ(Message([&] { items->Get_Item(1)->Get_Number(); }), "Could not convert variant of type (Null) into type (Integer)");
    // An attribute with text in it that is not a number is reported as a string that does not
    // convert, whereas a missing or empty one is reported as Null.
    EXPECT_EQ(Message([&] { items->Get_Item(2)->Get_Number(); }), "Could not convert variant of type (OleStr) into type (Integer)");
    // Blanks around the digits are accepted, and so is a sign.
    EXPECT_EQ(items->Get_Item(3)->Get_Number(), -12);
    EXPECT_THROW(items->Get_Item(4)->Get_Number(), EVariantTypeCastError);
    // Writing replaces the empty attribute left by the failed read.
    items->Get_Item(0)->Set_Number(12);
    EXPECT_EQ(items->Get_Item(0)->GetAttribute("number").value_or("?"), "12");
}
