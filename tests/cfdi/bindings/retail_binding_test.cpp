// The retail binding: element names under the prefix that each document was loaded
// with, text elements and text lists, same-named elements of different types.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "binding_test_util.h"
#include "cfdi/bindings/Detallistaajustado.h"

using namespace brl;
using namespace brl::Detallistaajustado;
using xml::NodePtr;
using brl::test::Message;
using brl::test::Xml;

namespace {

const std::string NS = "http://www.sat.gob.mx/detallista";

// A root in the detallista namespace, written with the prefix "detallista", holding Inner.
std::string Doc(const std::string& inner, const std::string& extra = "") {
    // The extra text goes straight into the start tag after the namespace declaration, so it has
    // to begin with its own space, as " xmlns:d=..." does. The inner text is inserted unescaped
    // and must use prefixes declared here.
    return "<detallista:detallista xmlns:detallista=\"" + NS + "\"" + extra + ">" + inner + "</detallista:detallista>";
}

}  // namespace

// Binding needs two matches: the namespace, compared without regard to letter case, and the root's
// name, compared exactly. An empty prefix compares the local name, so a root under any prefix
// binds; otherwise prefix plus "detallista" must equal the name as written in the text.
TEST(RetailBinding, RootBindsUnderThePrefixGivenInTheDetallistaNamespace) {
    struct Row {
        std::string text;
        // Put directly in front of the element name, so it carries its own colon: "detallista:"
        // gives "detallista:detallista", which is the root that Doc writes.
        const char* prefix;
        // False means that the load throws "Interface not supported"; it doesn't return a null
        // root.
        bool binds;
    };
    const Row rows[] = {
        {Doc(""), "", true},
        {"<detallista xmlns=\"" + NS + "\"/>", "", true},
        {"<x:detallista xmlns:x=\"HTTP://WWW.SAT.GOB.MX/DETALLISTA\"/>", "", true},
        {Doc(""), "detallista:", true},
        {"<detallista xmlns=\"" + NS + "\"/>", "detallista:", false},        // not under that prefix
        {"<x:detallista xmlns:x=\"" + NS + "\"/>", "detallista:", false},
        {Doc(""), "detallista", false},                                        // glued: "detallistadetallista"
        {"<detallista/>", "", false},                                          // no namespace
        {"<detallista xmlns=\"http://www.sat.gob.mx/cfd/4\"/>", "", false},   // another namespace
        {"<Detallista xmlns=\"" + NS + "\"/>", "", false},                     // letter case
        {"<detallista:Detallista xmlns:detallista=\"" + NS + "\"/>", "detallista:", false},
    };
    for (const auto& row : rows) {
        // All rows share the same two assertions, so the trace is what tells which text and prefix
        // failed.
        SCOPED_TRACE(row.text + " [" + row.prefix + "]");
        if (row.binds)
            EXPECT_EQ(LoadDetallista(row.text, row.prefix)->LocalName(), "detallista");
        else
            EXPECT_EQ(Message([&] { LoadDetallista(row.text, row.prefix); }), "Interface not supported");
    }
    // Text that isn't well-formed ends in a parse error, not in the binding message above. Empty
    // text has no root element, and the next case leaves buyer unclosed.
    EXPECT_THROW(LoadDetallista("", ""), xml::EDOMParseError);
    EXPECT_THROW(LoadDetallista(Doc("<detallista:buyer>"), ""), xml::EDOMParseError);
}

TEST(RetailBinding, EachDocumentKeepsThePrefixItWasLoadedWith) {
    // "d:" is a second prefix for the same namespace.
    const std::string text =
        Doc("<d:buyer><d:gln>7504000107903</d:gln></d:buyer><detallista:seller><detallista:gln>109</detallista:gln>"
            "</detallista:seller>",
            " xmlns:d=\"" + NS + "\"");
    // The same text is loaded twice into separate documents, so any difference between them below
    // comes from the prefix alone.
    auto qualified = LoadDetallista(text, "detallista:");
    auto local = LoadDetallista(text, "");
    // Loads that fail, or that give another prefix, leave both documents as they were.
    EXPECT_THROW(LoadDetallista("<broken", "x:"), xml::EDOMParseError);
    EXPECT_EQ(Message([&] { LoadDetallista(text, "detallista"); }), "Interface not supported");
    // This third load succeeds with yet another prefix while the first two documents are still in
    // use. If the prefix were shared state, their lookups below would search for "x:" names.
    auto other = LoadDetallista("<x:detallista xmlns:x=\"" + NS + "\"><x:seller><x:gln>1</x:gln></x:seller></x:detallista>", "x:");

    // By local name the buyer under "d:" is found; by qualified name it is not, and one is made.
    EXPECT_EQ(local->Get_Buyer()->Get_Gln(), "7504000107903");
    EXPECT_EQ(qualified->Get_Seller()->Get_Gln(), "109");
    // The read has a side effect: no "detallista:buyer" exists, so the getter adds one, then an
    // empty gln inside it, and returns the empty text. The check on the serialized document below
    // depends on this read having run first.
    EXPECT_EQ(qualified->Get_Buyer()->Get_Gln(), "");
    EXPECT_EQ(other->Get_Seller()->Get_Gln(), "1");
    EXPECT_EQ(local->Get_Seller()->Get_Gln(), "109");
    // The local-name lookup was satisfied by "d:buyer", so reading it added no second buyer. This
    // must come after the Get_Buyer call on this document to mean anything.
    EXPECT_EQ(Xml(local).find("detallista:buyer"), std::string::npos);
    std::string q = Xml(qualified);
    // Both elements made by the earlier read are really in the document, under its own prefix. The
    // streamed text shows the whole document if the search fails.
    EXPECT_NE(q.find("<detallista:buyer><detallista:gln/></detallista:buyer>"), std::string::npos) << q;
    EXPECT_EQ(q.find("x:"), std::string::npos);
    // New list items and children take the document's own prefix.
    EXPECT_EQ(other->Get_LineItem()->Add()->NodeName(), "x:lineItem");
    EXPECT_EQ(qualified->Get_LineItem()->Add()->NodeName(), "detallista:lineItem");
    // Neither text has a totalAmount, so this getter makes the element and names it with the
    // prefix "x:" of its own document.
    EXPECT_EQ(other->Get_TotalAmount()->NodeName(), "x:totalAmount");
}

// A text property maps to a child element that holds only text. An empty or absent child reads as
// an empty string, while a child that holds an element can be neither read nor written.
TEST(RetailBinding, TextElementsReadAndWriteTheirChildText) {
    auto d = LoadDetallista(Doc("<detallista:totalAmount/><detallista:paymentTerms><detallista:discountPayment>"
                                "<detallista:percentage><x/></detallista:percentage></detallista:discountPayment>"
                                "</detallista:paymentTerms>"),
                            "");
    auto total = d->Get_TotalAmount();
    EXPECT_EQ(total->Get_Amount(), "");  // made empty, under the parent's prefix
    // XML() on an inner node repeats the namespace declaration inherited from the root, so
    // expected fragments in these tests carry xmlns:detallista even though the source text
    // declares it only once.
    EXPECT_EQ(total->XML(), "<detallista:totalAmount xmlns:detallista=\"" + NS + "\"><detallista:Amount/></detallista:totalAmount>");
    total->Set_Amount("3955.00");
    EXPECT_EQ(total->Get_Amount(), "3955.00");
    auto pallet = d->Get_LineItem()->Add()->Get_PalletInformation();
    // The property is a string, so leading zeros survive; a conversion to a number and back would
    // turn "0007" into "7".
    pallet->Set_PalletQuantity("0007");  // made on write, kept as written
    EXPECT_EQ(pallet->Get_PalletQuantity(), "0007");
    EXPECT_EQ(pallet->ChildNodes()[0]->NodeName(), "detallista:palletQuantity");
    // Percentage holds the element x instead of text. The getter reports this with the element's
    // qualified name and does not fall back to an empty string.
    EXPECT_EQ(Message([&] { d->Get_PaymentTerms()->Get_DiscountPayment()->Get_Percentage(); }),
              "Element \"detallista:percentage\" does not contain a single text node");
    // The setter throws for the same content, whereas the empty Amount above accepted a write.
    EXPECT_THROW(d->Get_PaymentTerms()->Get_DiscountPayment()->Set_Percentage("3"), xml::EXMLDocError);
}

TEST(RetailBinding, TextPropertyBesideTheNodesOwnText) {
    // Get_Text/Set_Text are the child element "text"; Text/SetText stay the node's own.
    static_assert(std::is_same_v<decltype(&IXMLSpecialInstruction::Text), std::string (xml::TXMLNode::*)() const>);
    // A pointer to an inherited member has the base class in its type. If the interface declared
    // its own Text, the type would name that interface and the assertion would stop the build, so
    // a clash with the "text" child is caught at compile time.
    static_assert(std::is_same_v<decltype(&IXMLPersonOrDepartmentName::Text), std::string (xml::TXMLNode::*)() const>);
    auto d = LoadDetallista(Doc("<detallista:specialInstruction code=\"ZZZ\"><detallista:text>Monto</detallista:text>"
                                "</detallista:specialInstruction><detallista:orderIdentification>"
                                "<detallista:referenceIdentification type=\"ON\">15749759</detallista:referenceIdentification>"
                                "</detallista:orderIdentification>"),
                            "");
    auto si = d->Get_SpecialInstruction()->Get_Item(0);
    EXPECT_EQ(si->Get_Text(), "Monto");
    si->Set_Text("Monto de la venta");
    // The write went to the child element: its own text is the new value, read here without the
    // binding's getter.
    EXPECT_EQ(si->ChildNodes()[0]->Text(), "Monto de la venta");
    auto fresh = d->Get_SpecialInstruction()->Add();
    fresh->SetText("own");
    EXPECT_EQ(fresh->Text(), "own");
    // SetText wrote directly into the new element, and neither it nor Text made a "text" child,
    // unlike Get_Text or Set_Text would.
    EXPECT_EQ(fresh->XML(), "<detallista:specialInstruction xmlns:detallista=\"" + NS + "\">own</detallista:specialInstruction>");
    // Elements whose value is their own text have only their attribute as member.
    auto ref = d->Get_OrderIdentification()->Get_ReferenceIdentification()->Get_Item(0);
    EXPECT_EQ(ref->Text(), "15749759");
    EXPECT_EQ(ref->Get_Type(), "ON");
    ref->SetText("1");
    ref->Set_Type("DQ");
    // Replacing the element's text leaves the attribute in place, and replacing the attribute
    // leaves the text, so the two writes can come in either order.
    EXPECT_EQ(ref->XML(), "<detallista:referenceIdentification xmlns:detallista=\"" + NS + "\" type=\"DQ\">1"
                          "</detallista:referenceIdentification>");
}

// A text list gathers the same-named children of one parent in document order, even with other
// elements between them. Reading uses an index among the list's own items, while Insert uses a
// position among all children of the parent.
TEST(RetailBinding, TextLists) {
    auto d = LoadDetallista(Doc("<detallista:shipTo><detallista:nameAndAddress><detallista:name>A</detallista:name>"
                                "<detallista:city>Monterrey</detallista:city><detallista:name>B</detallista:name>"
                                "</detallista:nameAndAddress></detallista:shipTo><detallista:DeliveryNote>"
                                "<detallista:ReferenceDate>2017-05-01</detallista:ReferenceDate></detallista:DeliveryNote>"
                                "<detallista:currency currencyISOCode=\"MXN\"/>"),
                            "");
    auto na = d->Get_ShipTo()->Get_NameAndAddress();
    // Repeated calls return the same list object, which is why the pointers are compared and not
    // the contents.
    EXPECT_EQ(na->Get_Name().get(), na->Get_Name().get());
    EXPECT_EQ(na->Get_Name()->Count(), 2);
    EXPECT_EQ(na->Get_Name()->Get_Item(1), "B");
    EXPECT_EQ(na->Get_City()->Get_Item(0), "Monterrey");
    // Asking for a list of absent elements makes nothing, unlike a single-element getter. The
    // child count of five below confirms it: three from the text, one from Add and one from
    // Insert.
    EXPECT_EQ(na->Get_StreetAddressOne()->Count(), 0);
    EXPECT_EQ(na->Get_PostalCode()->Add("64000")->NodeName(), "detallista:postalCode");  // after every child
    // Position 1 falls between name A and city, giving name A, streetAddressOne, city, name B,
    // postalCode.
    na->Get_StreetAddressOne()->Insert(1, "Humboldt 1119");  // position among all children
    auto kids = na->ChildNodes();
    // An assertion that ends the test, since the next lines index into the children.
    ASSERT_EQ(kids.Count(), 5);
    EXPECT_EQ(kids[1]->NodeName(), "detallista:streetAddressOne");
    EXPECT_EQ(kids[4]->NodeName(), "detallista:postalCode");
    // B is now the fourth child but is still item 1 of the names, so inserting other elements
    // doesn't shift list indexes.
    EXPECT_EQ(na->Get_Name()->Get_Item(1), "B");
    EXPECT_EQ(Message([&] { na->Get_Name()->Get_Item(2); }), "List index out of bounds (2)");
    // The parent has five children at this point, so position 6 is past the end, although the city
    // list itself holds just one item.
    EXPECT_EQ(Message([&] { na->Get_City()->Insert(6, "x"); }), "List index out of bounds (6)");
    EXPECT_EQ(Message([&] { na->Get_City()->Insert(-1, "x"); }), "List index out of bounds (-1)");
    na->Get_City()->Add("");
    // Adding an empty string does create an item, but reading it back throws because an empty list
    // item counts as Null. A single text element such as Amount returns an empty string in the
    // same state.
    EXPECT_EQ(Message([&] { na->Get_City()->Get_Item(1); }),
              "Could not convert variant of type (Null) into type (UnicodeString)");

    // The delivery note's references: Insert at 0 goes before "ReferenceDate" too.
    auto refs = d->Get_DeliveryNote()->Get_ReferenceIdentification();
    EXPECT_EQ(refs->Count(), 0);
    refs->Add("97276954");
    // ReferenceDate was the first child and the earlier Add went after it, so the final order is
    // "1", the date, "97276954". The list then reads as two items with the date between them in
    // the document.
    refs->Insert(0, "1");
    EXPECT_EQ(d->Get_DeliveryNote()->XML(),
              "<detallista:DeliveryNote xmlns:detallista=\"" + NS + "\"><detallista:referenceIdentification>1"
              "</detallista:referenceIdentification><detallista:ReferenceDate>2017-05-01</detallista:ReferenceDate>"
              "<detallista:referenceIdentification>97276954</detallista:referenceIdentification></detallista:DeliveryNote>");
    // The date is found by name, so it still reads correctly after an item has been inserted in
    // front of it.
    EXPECT_EQ(d->Get_DeliveryNote()->Get_ReferenceDate(), "2017-05-01");

    auto functions = d->Get_Currency()->Get_Item(0)->Get_CurrencyFunction();
    EXPECT_EQ(functions->Count(), 0);
    functions->Add("BILLING_CURRENCY");
    EXPECT_EQ(functions->Get_Item(0), "BILLING_CURRENCY");
    // Get_Item returns the text, while GetNode returns the node behind it. Type descriptors are
    // compared by address, so this checks for that very descriptor.
    EXPECT_EQ(&functions->GetNode(0)->Type(), &xml::kPlainNode);  // items are plain nodes
}

// The class bound to an element depends on its parent as well as its name. The text repeats names
// at root and line level with different values, so a lookup that strayed into the wrong level
// would give a wrong value or count.
TEST(RetailBinding, SameNamesDifferentTypesByParent) {
    auto d = LoadDetallista(
        Doc("<detallista:AdditionalInformation><detallista:referenceIdentification type=\"IV\">A</detallista:referenceIdentification>"
            "<detallista:referenceIdentification type=\"ATZ\">27534</detallista:referenceIdentification></detallista:AdditionalInformation>"
            "<detallista:InvoiceCreator><detallista:alternatePartyIdentification type=\"IA\">7</detallista:alternatePartyIdentification>"
            "<detallista:nameAndAddress><detallista:name>First</detallista:name><detallista:name>Second</detallista:name>"
            "</detallista:nameAndAddress></detallista:InvoiceCreator>"
            "<detallista:Customs><detallista:gln>1</detallista:gln></detallista:Customs>"
            "<detallista:allowanceCharge allowanceChargeType=\"ALLOWANCE_GLOBAL\"/>"
            "<detallista:lineItem number=\"3\"><detallista:AdditionalInformation>"
            "<detallista:referenceIdentification type=\"ON\">R1</detallista:referenceIdentification>"
            "<detallista:referenceIdentification type=\"ON\">R2</detallista:referenceIdentification></detallista:AdditionalInformation>"
            "<detallista:Customs><detallista:gln>2</detallista:gln><detallista:ReferenceDate>2017-05-01</detallista:ReferenceDate>"
            "</detallista:Customs><detallista:aditionalQuantity QuantityType=\"NUM_CONSUMER_UNITS\">2</detallista:aditionalQuantity>"
            "<detallista:additionalQuantity QuantityType=\"FREE_GOODS\">1</detallista:additionalQuantity>"
            "<detallista:allowanceCharge allowanceChargeType=\"ALLOWANCE_GLOBAL\" sequenceNumber=\"007\">"
            "<detallista:monetaryAmountOrPercentage><detallista:percentagePerUnit>3.500</detallista:percentagePerUnit>"
            "</detallista:monetaryAmountOrPercentage></detallista:allowanceCharge></detallista:lineItem>"
            "<detallista:TotalAllowanceCharge allowanceOrChargeType=\"ALLOWANCE\"/>"),
        "");
    auto info = d->Get_AdditionalInformation();
    // At root level the AdditionalInformation element acts as the list itself: Count, Add and the
    // indexed getter all work on its referenceIdentification children, here "A" and "27534".
    EXPECT_EQ(info->Count(), 2);
    EXPECT_EQ(&info->Get_ReferenceIdentification(1)->Type(), &TXMLReferenceIdentification2::kType);
    EXPECT_EQ(Message([&] { info->Get_ReferenceIdentification(2); }), "List index out of bounds (2)");
    EXPECT_EQ(info->Add()->NodeName(), "detallista:referenceIdentification");
    EXPECT_EQ(info->Count(), 3);

    auto creator = d->Get_InvoiceCreator();
    EXPECT_EQ(&creator->Get_AlternatePartyIdentification()->Type(), &TXMLAlternatePartyIdentification2::kType);
    EXPECT_EQ(creator->Get_AlternatePartyIdentification()->Get_Type(), "IA");
    EXPECT_EQ(creator->Get_NameAndAddress()->Get_Name(), "First");  // one text element: the first
    // The text has no seller, so both the seller and its identification are made on read, and the
    // new node still gets the type that belongs to this parent.
    EXPECT_EQ(&d->Get_Seller()->Get_AlternatePartyIdentification()->Type(), &TXMLAlternatePartyIdentification1::kType);

    auto line = d->Get_LineItem()->Get_Item(0);
    // At line level the same element name has a getter without an index, which gives the first of
    // the two references; R2 stays unreachable through it.
    EXPECT_EQ(line->Get_AdditionalInformation()->Get_ReferenceIdentification()->Text(), "R1");
    EXPECT_EQ(&line->Get_AdditionalInformation()->Get_ReferenceIdentification()->Type(), &TXMLReferenceIdentification4::kType);
    // Only direct children count: the text contains two Customs elements, but the root's list has
    // one and the line's list has the other.
    EXPECT_EQ(d->Get_Customs()->Count(), 1);
    EXPECT_EQ(d->Get_Customs()->Get_Item(0)->Get_Gln(), "1");
    EXPECT_EQ(line->Get_Customs()->Count(), 1);
    EXPECT_EQ(line->Get_Customs()->Get_Item(0)->Get_Gln(), "2");
    EXPECT_EQ(line->Get_Customs()->Get_Item(0)->Get_ReferenceDate(), "2017-05-01");
    // This Customs element holds no alternatePartyIdentification, so the node is made here and
    // bound to a third type, distinct from those under seller and InvoiceCreator.
    EXPECT_EQ(&line->Get_Customs()->Get_Item(0)->Get_AlternatePartyIdentification()->Type(),
              &TXMLAlternatePartyIdentification3::kType);
    EXPECT_EQ(&line->Get_Customs()->Get_Item(0)->Get_NameAndAddress()->Type(), &TXMLNameAndAddress3::kType);
    // One d: the element spelt with two is neither bound nor counted.
    EXPECT_EQ(line->Get_AditionalQuantity()->Count(), 1);
    EXPECT_EQ(line->Get_AditionalQuantity()->Get_Item(0)->Get_QuantityType(), "NUM_CONSUMER_UNITS");
    auto charge = line->Get_AllowanceCharge()->Get_Item(0);
    EXPECT_EQ(&charge->Type(), &TXMLAllowanceCharge2::kType);
    // The sequence number is kept as text, zeros included, unlike the line item's number
    // attribute, which converts to an integer.
    EXPECT_EQ(charge->Get_SequenceNumber(), "007");
    EXPECT_EQ(charge->Get_MonetaryAmountOrPercentage()->Get_PercentagePerUnit(), "3.500");
    EXPECT_EQ(&d->Get_AllowanceCharge()->Get_Item(0)->Get_MonetaryAmountOrPercentage()->Type(),
              &TXMLMonetaryAmountOrPercentage1::kType);
    // The root's allowances and its totals are separate lists.
    EXPECT_EQ(d->Get_AllowanceCharge()->Count(), 1);
    EXPECT_EQ(d->Get_TotalAllowanceCharge()->Count(), 1);
    EXPECT_EQ(d->Get_TotalAllowanceCharge()->Get_Item(0)->Get_AllowanceOrChargeType(), "ALLOWANCE");
    // The attribute names differ by one word: allowanceChargeType here, allowanceOrChargeType on
    // the totals. Swapping the getters would read a different attribute.
    EXPECT_EQ(d->Get_AllowanceCharge()->Get_Item(0)->Get_AllowanceChargeType(), "ALLOWANCE_GLOBAL");
}

TEST(RetailBinding, LineItemsNumbersAndChildrenMadeOnRead) {
    auto d = LoadDetallista(Doc("<detallista:buyer/><detallista:lineItem number=\"3\"/><detallista:lineItem/>"
                                "<detallista:lineItem number=\"x1\"/>"),
                            "");
    auto items = d->Get_LineItem();
    EXPECT_EQ(items.get(), d->Get_LineItem().get());
    ASSERT_EQ(items->Count(), 3);
    EXPECT_EQ(items->Get_Item(0)->Get_Number(), 3);
    items->Get_Item(0)->Set_Number(12);
    // The integer is written as plain decimal text. The "?" fallback makes a missing attribute
    // distinguishable from an empty one.
    EXPECT_EQ(items->Get_Item(0)->GetAttribute("number").value_or("?"), "12");
    // An integer has no empty value to fall back on, so a line item without a number throws on
    // read instead of returning 0.
    EXPECT_EQ(Message([&] { items->Get_Item(1)->Get_Number(); }),
              "Could not convert variant of type (Null) into type (Integer)");
    // After the failed read the attribute lookup yields an empty string, not an absent value,
    // which would have given "?".
    EXPECT_EQ(items->Get_Item(1)->GetAttribute("number").value_or("?"), "");
    // Here there is a value, "x1", but it isn't a number, so the message names a string as the
    // source type where the previous one names Null.
    EXPECT_EQ(Message([&] { items->Get_Item(2)->Get_Number(); }),
              "Could not convert variant of type (OleStr) into type (Integer)");
    // A buyer without contact information: both levels are made and bound.
    auto person = d->Get_Buyer()->Get_ContactInformation()->Get_PersonOrDepartmentName();
    EXPECT_EQ(&person->Type(), &TXMLPersonOrDepartmentName::kType);
    // Reading alone changed the document: the buyer was empty in the text and now holds the nested
    // pair.
    EXPECT_EQ(d->Get_Buyer()->XML(), "<detallista:buyer xmlns:detallista=\"" + NS + "\"><detallista:contactInformation>"
                                     "<detallista:personOrDepartmentName/></detallista:contactInformation></detallista:buyer>");
    // Add appends after the root's last child; an invoice without line items has an empty list.
    auto fresh = items->Add();
    EXPECT_EQ(d->ChildNodes().Last()->NodeName(), "detallista:lineItem");
    EXPECT_EQ(fresh->Get_Customs()->Count(), 0);
    EXPECT_EQ(fresh->Get_TradeItemTaxInformation()->Count(), 0);
    EXPECT_EQ(LoadDetallista(Doc(""), "")->Get_LineItem()->Count(), 0);
    auto tax = fresh->Get_TradeItemTaxInformation()->Add();
    // The amount element is made by this call and taxCategory by the next, each appended, so the
    // order of these two statements fixes the order in the expected text below.
    tax->Get_TradeItemTaxAmount()->Set_TaxPercentage("16.00");
    tax->Set_TaxCategory("TRANSFERIDO");
    EXPECT_EQ(tax->XML(), "<detallista:tradeItemTaxInformation xmlns:detallista=\"" + NS + "\"><detallista:tradeItemTaxAmount>"
                          "<detallista:taxPercentage>16.00</detallista:taxPercentage></detallista:tradeItemTaxAmount>"
                          "<detallista:taxCategory>TRANSFERIDO</detallista:taxCategory></detallista:tradeItemTaxInformation>");
    // A shipment detail keeps what it holds, with no member of its own.
    auto shipment = LoadDetallista(Doc("<detallista:shipmentDetail a=\"1\"><detallista:x/></detallista:shipmentDetail>"), "")
                        ->Get_ShipmentDetail();
    // The root handle was a temporary and is gone by now, so these reads also rely on the shipment
    // node staying usable without it.
    EXPECT_EQ(shipment->GetAttribute("a").value_or(""), "1");
    EXPECT_EQ(shipment->ChildNodes().Count(), 1);
}
