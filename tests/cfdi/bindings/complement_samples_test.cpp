// The complement bindings against the shared sample documents: every sample complement
// loads through its binding, and values read through the typed accessors.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cfdi/bindings/CartaPorte20.h"
#include "cfdi/bindings/ComercioExteriorV11.h"
#include "cfdi/bindings/Detallistaajustado.h"
#include "cfdi/bindings/DividendosV1.h"
#include "cfdi/bindings/donatV11.h"
#include "cfdi/bindings/ieduV1.h"
#include "cfdi/bindings/inev11.h"
#include "cfdi/bindings/leyendasfiscV1.h"
#include "cfdi/bindings/notariospublicosV1.h"
#include "cfdi/bindings/servicioparcialconstruccionv1.h"
#include "support/test_env.h"

using namespace brl;
using xml::NodePtr;
namespace fs = std::filesystem;

namespace {

// The sample names used below are appended to this path with operator/, so they must stay
// relative: std::filesystem drops the left side when the right side is an absolute path.
fs::path Cfdi() { return brl::test::TestDataDir() / "cfdi"; }

// Every element of that qualified name, in document order.
void FindAll(const NodePtr& node, const std::string& name, std::vector<NodePtr>& out) {
    // Testing the node before its children is what gives document order. The comparison is exact
    // and covers the prefix, so "iedu:instEducativas" does not match the same local name under
    // another prefix. A match does not end the descent, and out is only appended to, so a caller
    // that wants the hits for one name must pass an empty vector.
    if (node->NodeName() == name) out.push_back(node);
    // The list is fetched once, so that the count and the indexing in the loop refer to the same
    // children.
    auto children = node->ChildNodes();
    // Only element children are descended into, since text and other node kinds cannot contain a
    // match. A node without children ends the recursion because the loop body never runs, and the
    // call depth equals the nesting depth of the document.
    for (int i = 0; i < children.Count(); ++i)
        if (children[i]->NodeType() == xml::TNodeType::Element) FindAll(children[i], name, out);
}

// The XML text of the first element of that name anywhere in a document (complements
// of the document or of a concept), as the mappers hand it to a binding.
std::string ComplementXml(const std::string& document, const std::string& name) {
    // Starts empty on each call, because FindAll appends and the code below takes the first entry
    // as the first match of this document.
    std::vector<NodePtr> found;
    // The search begins at the root element and walks the whole tree, so the caller need not know
    // whether the complement hangs from the document or from a concept. The pointer to the
    // document is a temporary that ends with this statement; after it only the collected nodes are
    // held.
    FindAll(xml::LoadXMLData(document)->DocumentElement(), name, found);
    // Matches are in document order, so front() is the earliest one; where several concepts carry
    // the same complement, the later ones are ignored here. Without a match the result is an empty
    // string rather than an error, and that string is then handed to the binding's loader like
    // other text.
    return found.empty() ? "" : found.front()->XML();
}

using Load = std::function<NodePtr(const std::string&)>;

// The complement roots of the bindings that samples exist for.
const std::map<std::string, Load> kLoaders = {
    {"detallista:detallista", [](const std::string& t) { return NodePtr(Detallistaajustado::LoadDetallista(t, "")); }},
    {"donat:Donatarias", [](const std::string& t) { return NodePtr(donatV11::LoadDonatarias(t)); }},
    {"iedu:instEducativas", [](const std::string& t) { return NodePtr(ieduV1::LoadInstEducativas(t)); }},
    {"notariospublicos:NotariosPublicos",
     [](const std::string& t) { return NodePtr(notariospublicosV1::LoadNotariosPublicos(t)); }},
    {"servicioparcial:parcialesconstruccion",
     [](const std::string& t) { return NodePtr(servicioparcialconstruccionv1::LoadParcialesconstruccion(t)); }},
    {"ine:INE", [](const std::string& t) { return NodePtr(inev11::LoadINE(t)); }},
    {"cce11:ComercioExterior", [](const std::string& t) { return NodePtr(ComercioExteriorV11::LoadComercioExterior(t)); }},
    {"leyendasFisc:LeyendasFiscales", [](const std::string& t) { return NodePtr(leyendasfiscV1::LoadLeyendasFiscales(t)); }},
    {"cartaporte20:CartaPorte", [](const std::string& t) { return NodePtr(CartaPorte20::LoadCartaPorte(t)); }},
    {"dividendos:Dividendos", [](const std::string& t) { return NodePtr(DividendosV1::LoadDividendos(t)); }},
};

using Read = std::function<std::string(const std::string&)>;

// Rows of one binding: Reader(f) loads the complement of a document and applies f to its root.
template <class Root>
auto Reader(const char* tag, std::function<std::shared_ptr<Root>(const std::string&)> load) {
    // Works in two stages: Reader fixes the tag and the loader, and the returned lambda turns an
    // accessor into a Read. Everything is captured by value because the Reads are stored in the
    // rows and run long after these calls have returned. The tag is copied only as a pointer, so
    // it must point to storage that lasts, such as a string literal. Callers write an accessor
    // with an auto& parameter, and the std::function type makes it take a Root.
    return [=](std::function<std::string(Root&)> f) -> Read {
        // Works from the inside out: cut the complement's text from the document, load it,
        // dereference the root and apply f. The pointer returned by load is a temporary that lives
        // until the end of the full expression, so the root exists while f runs, and the result
        // leaves as a std::string of its own. Nothing is cached, so each read parses afresh and
        // cannot affect another one.
        return [=](const std::string& document) { return f(*load(ComplementXml(document, tag))); };
    };
}

// Needed for accessors and counts that yield integers: a number does not convert to std::string
// implicitly, so such a lambda would not fit Reader's function type. Leading zeros cannot survive
// this route, which is why values such as the gtin "00636398" are compared directly as text.
std::string Str(long v) { return std::to_string(v); }

}  // namespace

// Combines two checks: each complement found must come back from its loader as a typed root of the
// same name, and the number found per tag must match a fixed table. The second check keeps the
// first from passing merely because no complement was found.
TEST(ComplementSamples, EverySampleComplementLoadsThroughItsBinding) {
    // Entries come into being at the first increment. A tag that is never found therefore has no
    // key at all, rather than a zero, and this makes the map differ from the expected one.
    std::map<std::string, int> loaded;
    // The directory iterator does not descend into subdirectories, so each sample folder has to be
    // named here. A new folder stays untested until it is added to this list.
    for (const char* dir : {"", "samples40", "samples33"}) {
        // The iteration order of a directory is unspecified, which does no harm because the totals
        // are kept per tag. A folder that does not exist makes the iterator throw, so it cannot
        // pass as an empty one.
        for (const auto& entry : fs::directory_iterator(Cfdi() / dir)) {
            // Also passes over subdirectories such as samples40, whose name has no extension. The
            // comparison is case sensitive, so a file ending in ".XML" would be skipped and
            // missing from the totals.
            if (entry.path().extension() != ".xml") continue;
            // Adds the file's path to each failure reported in this loop pass; the expectations
            // below would otherwise show only the tag.
            SCOPED_TRACE(entry.path().string());
            // The file is parsed once, and the same root then serves the searches for all tags.
            auto root = xml::LoadXMLData(brl::test::ReadFile(entry.path()))->DocumentElement();
            // Each file is searched for all tags instead of being matched by its file name, since
            // one document can carry several complements.
            for (const auto& [tag, load] : kLoaders) {
                // Must be declared inside the tag loop. FindAll appends, so a vector shared
                // between tags would hand the nodes of an earlier tag to the wrong loader.
                std::vector<NodePtr> found;
                // Collects all occurrences, unlike ComplementXml, which keeps only the first.
                // Repeated complements in several concepts are thus each loaded and counted.
                FindAll(root, tag, found);
                for (const auto& node : found) {
                    // The node is turned back into text because the loaders take text, the same
                    // route the value test uses. The typed root is held as a general NodePtr,
                    // which lets one loop body serve all bindings. If a loader throws, the test
                    // ends here and the remaining files are not visited.
                    NodePtr bound = load(node->XML());
                    // The expected name includes the prefix, so the loaded root has to keep the
                    // qualified name under which it was found.
                    EXPECT_EQ(bound->NodeName(), tag);
                    // Compares addresses, not contents: the question is whether the root's type is
                    // the kPlainNode object itself. The name check alone could not tell, since an
                    // untyped node can carry the same name.
                    EXPECT_NE(&bound->Type(), &xml::kPlainNode);
                    // The expectations above are not fatal, so a complement that fails them is
                    // still counted. A wrong total therefore points to the set of samples, not to
                    // a root of the wrong type.
                    ++loaded[tag];
                }
            }
        }
    }
    // The numbers count elements over all listed folders, not files. The table has to be updated
    // whenever a sample with one of these complements is added or removed. For example, the value
    // test below names four detallista documents, two under samples40 and two under samples33,
    // each with at least one such root, which accounts for the 4 in the first entry.
    const std::map<std::string, int> expected = {
        {"detallista:detallista", 4}, {"donat:Donatarias", 1},
        {"iedu:instEducativas", 3},   {"notariospublicos:NotariosPublicos", 1},
        {"servicioparcial:parcialesconstruccion", 1},
        {"ine:INE", 1},               {"cce11:ComercioExterior", 3},
        {"leyendasFisc:LeyendasFiscales", 1},
        {"cartaporte20:CartaPorte", 2},
        {"dividendos:Dividendos", 2},
    };
    // Map equality covers both keys and counts, so a missing tag, a surplus one and a wrong number
    // all fail in this one check.
    EXPECT_EQ(loaded, expected);
}

// Table driven: one reader factory per binding is set up first, then the rows pair a document and
// an accessor chain with the expected text, and a single loop at the end runs them. To cover
// another value, add a row that uses the factory of its complement.
TEST(ComplementSamples, ValuesReadThroughTheTypedAccessors) {
    // The root type is spelled out because it cannot be deduced from a lambda. The lambda is
    // needed because this loader takes a second argument, while Reader calls its loader with the
    // text alone.
    auto detallista = Reader<Detallistaajustado::IXMLDetallista>(
        "detallista:detallista", [](const std::string& t) { return Detallistaajustado::LoadDetallista(t, ""); });
    // The same documents read under their own prefix, names matched qualified.
    auto detallistaQ = Reader<Detallistaajustado::IXMLDetallista>(
        "detallista:detallista", [](const std::string& t) { return Detallistaajustado::LoadDetallista(t, "detallista:"); });
    // This loader can be called with the text alone, so its address is passed without a lambda, as
    // for the bindings that follow. The template argument has to agree with the pointer type the
    // loader returns.
    auto donat = Reader<donatV11::IXMLDonatarias>("donat:Donatarias", &donatV11::LoadDonatarias);
    // This complement belongs to concepts, so a document may hold several; the reader sees only
    // the first in document order.
    auto iedu = Reader<ieduV1::IXMLInstEducativas>("iedu:instEducativas", &ieduV1::LoadInstEducativas);
    auto notarios = Reader<notariospublicosV1::IXMLNotariosPublicos>(
        "notariospublicos:NotariosPublicos", &notariospublicosV1::LoadNotariosPublicos);
    auto parcial = Reader<servicioparcialconstruccionv1::IXMLParcialesconstruccion>(
        "servicioparcial:parcialesconstruccion", &servicioparcialconstruccionv1::LoadParcialesconstruccion);
    auto ine = Reader<inev11::IXMLINE>("ine:INE", &inev11::LoadINE);
    // The version is part of the prefix in this tag. Since the search compares qualified names, a
    // complement written under a different prefix would not be found by this reader.
    auto cce = Reader<ComercioExteriorV11::IXMLComercioExterior>("cce11:ComercioExterior",
                                                                 &ComercioExteriorV11::LoadComercioExterior);
    auto leyendas = Reader<leyendasfiscV1::IXMLLeyendasFiscales>("leyendasFisc:LeyendasFiscales",
                                                                 &leyendasfiscV1::LoadLeyendasFiscales);
    auto carta = Reader<CartaPorte20::IXMLCartaPorte>("cartaporte20:CartaPorte", &CartaPorte20::LoadCartaPorte);
    // The documents read with this factory are withholding certificates with a root of their own.
    // The search still works because it starts from whatever the root element is.
    auto dividendos = Reader<DividendosV1::IXMLDividendos>("dividendos:Dividendos", &DividendosV1::LoadDividendos);

    // Rows are copied out of the initializer list into the vector, so each member has to be
    // copyable; this holds for the std::function in read too.
    struct Row {
        // Relative to Cfdi(), with the subfolder included where there is one.
        const char* file;
        // Only a label for failure messages; nothing evaluates it. "@" marks an attribute, "[n]" a
        // zero-based index and "#" a count. A wrong label does not fail the test but misleads
        // whoever reads a failure, so keep it in step with the row's accessor chain.
        const char* path;
        // Values are compared as text, character by character: "3.00" and "3.0" are different, and
        // spaces and leading zeros count.
        std::string expected;
        // A self-contained closure from document text to value, which lets rows of different
        // bindings share one vector although their root types differ.
        Read read;
    };
    // The rows read the samples40 retail documents through detallista and the samples33 ones
    // through detallistaQ, so both ways of matching names are exercised. Keep that pairing when
    // adding rows.
    const char* det40 = "samples40/cfdv40-detallista.xml";
    const char* det33 = "samples33/cfdv33-detallista.xml";
    // In this sample the first order reference is preceded by a line break and eight spaces. The
    // expected value keeps them, which pins down that Text() does not trim.
    const char* detMin40 = "samples40/cfdv40-detallista-min.xml";
    const char* detMin33 = "samples33/cfdv33-detallista-min.xml";
    const char* cce40 = "samples40/cfdv40-cce11.xml";
    // One document supplies rows for road, sea, air and rail transport alike, so the accessors of
    // all four branches are checked against the same complement.
    const char* cp20 = "samples40/cfdv40-cartaporte20.xml";
    const char* notaria = "samples40/cfdv40-notariospublicos.xml";
    // Building the table loads no documents; it only stores closures. Indexes are zero-based, so
    // lineItem[9] is the tenth line, whose number attribute is "10". Expected texts with accented
    // letters are compared byte by byte, so this source must stay in the encoding in which the
    // accessors deliver their text.
    const std::vector<Row> rows = {
        // retail
        {det40, "@type", "SimpleInvoiceType", detallista([](auto& d) { return d.Get_Type(); })},
        {det40, "@contentVersion", "1.3.1", detallista([](auto& d) { return d.Get_ContentVersion(); })},
        {det40, "@documentStructureVersion", "AMC8.1", detallista([](auto& d) { return d.Get_DocumentStructureVersion(); })},
        {det40, "@documentStatus", "ORIGINAL", detallista([](auto& d) { return d.Get_DocumentStatus(); })},
        {det40, "requestForPaymentIdentification/entityType", "INVOICE",
         detallista([](auto& d) { return d.Get_RequestForPaymentIdentification()->Get_EntityType(); })},
        {det40, "specialInstruction[0]/@code", "ZZZ",
         detallista([](auto& d) { return d.Get_SpecialInstruction()->Get_Item(0)->Get_Code(); })},
        {det40, "specialInstruction[0]/text", "TRES MIL TRESCIENTOS NOVENTA Y TRES PESOS 04/100 M.N.",
         detallista([](auto& d) { return d.Get_SpecialInstruction()->Get_Item(0)->Get_Text(); })},
        {det40, "orderIdentification/referenceIdentification[0]", "15749759",
         detallista([](auto& d) { return d.Get_OrderIdentification()->Get_ReferenceIdentification()->Get_Item(0)->Text(); })},
        {det40, "orderIdentification/referenceIdentification[0]/@type", "ON",
         detallista([](auto& d) { return d.Get_OrderIdentification()->Get_ReferenceIdentification()->Get_Item(0)->Get_Type(); })},
        {det40, "orderIdentification/ReferenceDate", "2017-04-30",
         detallista([](auto& d) { return d.Get_OrderIdentification()->Get_ReferenceDate(); })},
        {det40, "AdditionalInformation/#", "2", detallista([](auto& d) { return Str(d.Get_AdditionalInformation()->Count()); })},
        {det40, "AdditionalInformation/referenceIdentification[1]/@type", "ATZ",
         detallista([](auto& d) { return d.Get_AdditionalInformation()->Get_ReferenceIdentification(1)->Get_Type(); })},
        {det40, "AdditionalInformation/referenceIdentification[1]", "27534",
         detallista([](auto& d) { return d.Get_AdditionalInformation()->Get_ReferenceIdentification(1)->Text(); })},
        {det40, "DeliveryNote/referenceIdentification[0]", "97276954",
         detallista([](auto& d) { return d.Get_DeliveryNote()->Get_ReferenceIdentification()->Get_Item(0); })},
        {det40, "DeliveryNote/ReferenceDate", "2017-05-01",
         detallista([](auto& d) { return d.Get_DeliveryNote()->Get_ReferenceDate(); })},
        {det40, "buyer/gln", "7504000107903", detallista([](auto& d) { return d.Get_Buyer()->Get_Gln(); })},
        {det40, "buyer/contactInformation/personOrDepartmentName/text", "0390   ",
         detallista([](auto& d) {
             // The three trailing spaces in the expected "0390   " belong to the value. The row
             // fails if the accessor, or an editor tidying this file, strips them.
             return d.Get_Buyer()->Get_ContactInformation()->Get_PersonOrDepartmentName()->Get_Text();
         })},
        {det40, "seller/alternatePartyIdentification/@type", "SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY",
         detallista([](auto& d) { return d.Get_Seller()->Get_AlternatePartyIdentification()->Get_Type(); })},
        {det40, "seller/alternatePartyIdentification", "109",
         detallista([](auto& d) { return d.Get_Seller()->Get_AlternatePartyIdentification()->Text(); })},
        {det40, "allowanceCharge[0]/@settlementType", "BILL_BACK",
         detallista([](auto& d) { return d.Get_AllowanceCharge()->Get_Item(0)->Get_SettlementType(); })},
        {det40, "allowanceCharge[0]/specialServicesType", "AJ",
         detallista([](auto& d) { return d.Get_AllowanceCharge()->Get_Item(0)->Get_SpecialServicesType(); })},
        {det40, "allowanceCharge[0]/monetaryAmountOrPercentage/rate/@base", "INVOICE_VALUE",
         detallista([](auto& d) {
             // The base is an attribute of the rate element, two levels below the charge, so the
             // chain has to pass through both wrappers before it reads the value.
             return d.Get_AllowanceCharge()->Get_Item(0)->Get_MonetaryAmountOrPercentage()->Get_Rate()->Get_Base();
         })},
        {det40, "allowanceCharge[0]/monetaryAmountOrPercentage/rate/percentage", "3.00",
         detallista([](auto& d) {
             // Read as text from the same rate element as the row above. Converting a double with
             // std::to_string would give "3.000000" and lose the two decimals of the document.
             return d.Get_AllowanceCharge()->Get_Item(0)->Get_MonetaryAmountOrPercentage()->Get_Rate()->Get_Percentage();
         })},
        {det40, "lineItem/#", "10", detallista([](auto& d) { return Str(d.Get_LineItem()->Count()); })},
        {det40, "lineItem[9]/@number", "10", detallista([](auto& d) { return Str(d.Get_LineItem()->Get_Item(9)->Get_Number()); })},
        {det40, "lineItem[0]/tradeItemIdentification/gtin", "00636398",
         detallista([](auto& d) { return d.Get_LineItem()->Get_Item(0)->Get_TradeItemIdentification()->Get_Gtin(); })},
        {det40, "lineItem[4]/alternateTradeItemIdentification[0]", "636711",
         detallista([](auto& d) {
             // The items of this list are nodes that have both text and an attribute, so the value
             // needs Text(). Compare the DeliveryNote references above, where Get_Item already
             // yields the string.
             return d.Get_LineItem()->Get_Item(4)->Get_AlternateTradeItemIdentification()->Get_Item(0)->Text();
         })},
        {det40, "lineItem[4]/alternateTradeItemIdentification[0]/@type", "SUPPLIER_ASSIGNED",
         detallista([](auto& d) {
             // Reads the attribute of the same node whose text the previous row checks, so the
             // pair shows that content and attribute are kept apart.
             return d.Get_LineItem()->Get_Item(4)->Get_AlternateTradeItemIdentification()->Get_Item(0)->Get_Type();
         })},
        {det40, "lineItem[1]/tradeItemDescriptionInformation/longText", "cacahuate salado",
         detallista([](auto& d) { return d.Get_LineItem()->Get_Item(1)->Get_TradeItemDescriptionInformation()->Get_LongText(); })},
        {det40, "lineItem[1]/tradeItemDescriptionInformation/@language", "ES",
         detallista([](auto& d) { return d.Get_LineItem()->Get_Item(1)->Get_TradeItemDescriptionInformation()->Get_Language(); })},
        {det40, "lineItem[5]/invoicedQuantity", "10.00",
         detallista([](auto& d) { return d.Get_LineItem()->Get_Item(5)->Get_InvoicedQuantity()->Text(); })},
        {det40, "lineItem[5]/invoicedQuantity/@unitOfMeasure", "PCE",
         detallista([](auto& d) { return d.Get_LineItem()->Get_Item(5)->Get_InvoicedQuantity()->Get_UnitOfMeasure(); })},
        {det40, "lineItem[7]/grossPrice/Amount", "110.00",
         detallista([](auto& d) { return d.Get_LineItem()->Get_Item(7)->Get_GrossPrice()->Get_Amount(); })},
        {det40, "lineItem[7]/netPrice/Amount", "94.37",
         detallista([](auto& d) { return d.Get_LineItem()->Get_Item(7)->Get_NetPrice()->Get_Amount(); })},
        {det40, "lineItem[9]/totalLineAmount/grossAmount/Amount", "500.00",
         detallista([](auto& d) {
             return d.Get_LineItem()->Get_Item(9)->Get_TotalLineAmount()->Get_GrossAmount()->Get_Amount();
         })},
        {det40, "lineItem[9]/totalLineAmount/netAmount/Amount", "428.93",
         detallista([](auto& d) {
             // The net counterpart of the row above. The Amount is looked up below netAmount, so
             // the result depends on the parent from which the chain arrives.
             return d.Get_LineItem()->Get_Item(9)->Get_TotalLineAmount()->Get_NetAmount()->Get_Amount();
         })},
        {det40, "totalAmount/Amount", "3955.00", detallista([](auto& d) { return d.Get_TotalAmount()->Get_Amount(); })},
        {det40, "TotalAllowanceCharge[0]/@allowanceOrChargeType", "ALLOWANCE",
         detallista([](auto& d) { return d.Get_TotalAllowanceCharge()->Get_Item(0)->Get_AllowanceOrChargeType(); })},
        {det40, "TotalAllowanceCharge[0]/specialServicesType", "AJ",
         detallista([](auto& d) { return d.Get_TotalAllowanceCharge()->Get_Item(0)->Get_SpecialServicesType(); })},
        {det40, "TotalAllowanceCharge[0]/Amount", "561.96",
         detallista([](auto& d) { return d.Get_TotalAllowanceCharge()->Get_Item(0)->Get_Amount(); })},
        {det33, "lineItem[2]/tradeItemDescriptionInformation/longText", "cacahuate enchilado",
         detallistaQ([](auto& d) { return d.Get_LineItem()->Get_Item(2)->Get_TradeItemDescriptionInformation()->Get_LongText(); })},
        {det33, "DeliveryNote/referenceIdentification/#", "1",
         detallistaQ([](auto& d) { return Str(d.Get_DeliveryNote()->Get_ReferenceIdentification()->Count()); })},
        {det33, "TotalAllowanceCharge[0]/Amount", "561.96",
         detallistaQ([](auto& d) { return d.Get_TotalAllowanceCharge()->Get_Item(0)->Get_Amount(); })},
        {detMin40, "orderIdentification/referenceIdentification[0]", "\n        4500536101",
         detallista([](auto& d) { return d.Get_OrderIdentification()->Get_ReferenceIdentification()->Get_Item(0)->Text(); })},
        {detMin40, "AdditionalInformation/referenceIdentification[0]/@type", "ATZ",
         detallista([](auto& d) { return d.Get_AdditionalInformation()->Get_ReferenceIdentification(0)->Get_Type(); })},
        {detMin40, "specialInstruction[0]/text", "Monto de la venta",
         detallista([](auto& d) { return d.Get_SpecialInstruction()->Get_Item(0)->Get_Text(); })},
        {detMin40, "currency/#", "2", detallista([](auto& d) { return Str(d.Get_Currency()->Count()); })},
        {detMin40, "currency[1]/@currencyISOCode", "USD",
         detallista([](auto& d) { return d.Get_Currency()->Get_Item(1)->Get_CurrencyISOCode(); })},
        {detMin40, "currency[1]/currencyFunction[0]", "PAYMENT_CURRENCY",
         detallista([](auto& d) { return d.Get_Currency()->Get_Item(1)->Get_CurrencyFunction()->Get_Item(0); })},
        {detMin40, "currency[1]/rateOfChange", "1.000000",
         detallista([](auto& d) { return d.Get_Currency()->Get_Item(1)->Get_RateOfChange(); })},
        {detMin33, "currency[0]/currencyFunction[0]", "BILLING_CURRENCY",
         detallistaQ([](auto& d) { return d.Get_Currency()->Get_Item(0)->Get_CurrencyFunction()->Get_Item(0); })},
        {detMin33, "buyer/gln", "0000000000000", detallistaQ([](auto& d) { return d.Get_Buyer()->Get_Gln(); })},
        // donations
        {"samples40/cfdv40-donat11.xml", "@version", "1.1", donat([](auto& d) { return d.Get_Version(); })},
        {"samples40/cfdv40-donat11.xml", "@noAutorizacion", "123456ABC", donat([](auto& d) { return d.Get_NoAutorizacion(); })},
        {"samples40/cfdv40-donat11.xml", "@fechaAutorizacion", "1973-04-04",
         donat([](auto& d) { return d.Get_FechaAutorizacion(); })},
        {"samples40/cfdv40-donat11.xml", "@leyenda",
         "Este comprobante ampara un donativo, el cual será destinado por la donataria a los fines propios de su objeto "
         "social. En el caso de que los bienes donados hayan sido deducidos previamente para los efectos del impuesto "
         "sobre la renta, este donativo no es deducible. La reproducción no autorizada de este comprobante constituye un "
         "delito en los términos de las disposiciones fiscales.",
         donat([](auto& d) { return d.Get_Leyenda(); })},
        // private schools (concept complements)
        {"samples40/cfdv40-iedu.xml", "@nombreAlumno", "Juanito Pérez Niño", iedu([](auto& i) { return i.Get_NombreAlumno(); })},
        {"samples40/cfdv40-iedu.xml", "@CURP", "JUAN010101MAZBCÑ90", iedu([](auto& i) { return i.Get_CURP(); })},
        {"samples40/cfdv40-iedu.xml", "@nivelEducativo", "Preescolar", iedu([](auto& i) { return i.Get_NivelEducativo(); })},
        {"samples40/cfdv40-iedu.xml", "@autRVOE", "1234", iedu([](auto& i) { return i.Get_AutRVOE(); })},
        {"samples33/cfdv33-iedu.xml", "@rfcPago", "ABC010101AAA", iedu([](auto& i) { return i.Get_RfcPago(); })},
        {"samples33/cfdv33-base.xml", "@version", "1.0", iedu([](auto& i) { return i.Get_Version(); })},
        // notaries
        {notaria, "@Version", "1.0", notarios([](auto& n) { return n.Get_Version(); })},
        {notaria, "DescInmuebles/#", "1", notarios([](auto& n) { return Str(n.Get_DescInmuebles()->Count()); })},
        {notaria, "DescInmuebles/DescInmueble[0]/@Referencia", "2do. piso",
         notarios([](auto& n) { return n.Get_DescInmuebles()->Get_DescInmueble(0)->Get_Referencia(); })},
        {notaria, "DescInmuebles/DescInmueble[0]/@CodigoPostal", "45781",
         notarios([](auto& n) { return n.Get_DescInmuebles()->Get_DescInmueble(0)->Get_CodigoPostal(); })},
        {notaria, "DatosOperacion/@NumInstrumentoNotarial", "999999",
         notarios([](auto& n) { return Str(n.Get_DatosOperacion()->Get_NumInstrumentoNotarial()); })},
        {notaria, "DatosOperacion/@FechaInstNotarial", "2014-05-02",
         notarios([](auto& n) { return n.Get_DatosOperacion()->Get_FechaInstNotarial(); })},
        {notaria, "DatosOperacion/@IVA", "10", notarios([](auto& n) { return n.Get_DatosOperacion()->Get_IVA(); })},
        {notaria, "DatosNotario/@NumNotaria", "777", notarios([](auto& n) { return Str(n.Get_DatosNotario()->Get_NumNotaria()); })},
        {notaria, "DatosNotario/@Adscripcion", "Prueba", notarios([](auto& n) { return n.Get_DatosNotario()->Get_Adscripcion(); })},
        {notaria, "DatosEnajenante/@CoproSocConyugalE", "No",
         notarios([](auto& n) { return n.Get_DatosEnajenante()->Get_CoproSocConyugalE(); })},
        {notaria, "DatosEnajenante/DatosUnEnajenante/@ApellidoPaterno", "Limón",
         notarios([](auto& n) { return n.Get_DatosEnajenante()->Get_DatosUnEnajenante()->Get_ApellidoPaterno(); })},
        {notaria, "DatosAdquiriente/DatosUnAdquiriente/@Nombre", "Benjamín",
         notarios([](auto& n) { return n.Get_DatosAdquiriente()->Get_DatosUnAdquiriente()->Get_Nombre(); })},
        // partial construction services
        {"samples40/cfdv40-servicioparcial.xml", "@NumPerLicoAut", "1234567",
         parcial([](auto& p) { return p.Get_NumPerLicoAut(); })},
        {"samples40/cfdv40-servicioparcial.xml", "Inmueble/@Calle", " AV. RIO MIXCOAC ",
         parcial([](auto& p) { return p.Get_Inmueble()->Get_Calle(); })},
        {"samples40/cfdv40-servicioparcial.xml", "Inmueble/@NoExterior", "No. 140",
         parcial([](auto& p) { return p.Get_Inmueble()->Get_NoExterior(); })},
        {"samples40/cfdv40-servicioparcial.xml", "Inmueble/@CodigoPostal", "03240",
         parcial([](auto& p) { return p.Get_Inmueble()->Get_CodigoPostal(); })},
        // electoral process 1.1
        {"samples40/cfdv40-ine11.xml", "@TipoProceso", "Campaña", ine([](auto& i) { return i.Get_TipoProceso(); })},
        {"samples40/cfdv40-ine11.xml", "@TipoComite", "Directivo Estatal", ine([](auto& i) { return i.Get_TipoComite(); })},
        {"samples40/cfdv40-ine11.xml", "@IdContabilidad", "123456", ine([](auto& i) { return Str(i.Get_IdContabilidad()); })},
        {"samples40/cfdv40-ine11.xml", "Entidad[0]/@ClaveEntidad", "ZAC",
         ine([](auto& i) { return i.Get_Entidad(0)->Get_ClaveEntidad(); })},
        {"samples40/cfdv40-ine11.xml", "Entidad[0]/@Ambito", "Federal", ine([](auto& i) { return i.Get_Entidad(0)->Get_Ambito(); })},
        {"samples40/cfdv40-ine11.xml", "Entidad[0]/Contabilidad[0]/@IdContabilidad", "123456",
         ine([](auto& i) { return Str(i.Get_Entidad(0)->Get_Contabilidad(0)->Get_IdContabilidad()); })},
        // foreign trade 1.1
        {cce40, "@MotivoTraslado", "99", cce([](auto& c) { return c.Get_MotivoTraslado(); })},
        {cce40, "@CertificadoOrigen", "1", cce([](auto& c) { return Str(c.Get_CertificadoOrigen()); })},
        {cce40, "@Subdivision", "1", cce([](auto& c) { return Str(c.Get_Subdivision()); })},
        {cce40, "@NumCertificadoOrigen", "DEADBEEF-CAFE-BABE-1234-DECADE012345",
         cce([](auto& c) { return c.Get_NumCertificadoOrigen(); })},
        {cce40, "@TipoCambioUSD", "234.5678", cce([](auto& c) { return c.Get_TipoCambioUSD(); })},
        {cce40, "Emisor/@Curp", "PEPJ800101HDFBCDQ8", cce([](auto& c) { return c.Get_Emisor()->Get_Curp(); })},
        {cce40, "Emisor/Domicilio/@Colonia", "0001", cce([](auto& c) { return c.Get_Emisor()->Get_Domicilio()->Get_Colonia(); })},
        {cce40, "Emisor/Domicilio/@NumeroExterior", "123X",
         cce([](auto& c) { return c.Get_Emisor()->Get_Domicilio()->Get_NumeroExterior(); })},
        {cce40, "Propietario[0]/@NumRegIdTrib", "1234567",
         cce([](auto& c) { return c.Get_Propietario()->Get_Item(0)->Get_NumRegIdTrib(); })},
        {cce40, "Receptor/Domicilio/@CodigoPostal", "01010",
         cce([](auto& c) { return c.Get_Receptor()->Get_Domicilio()->Get_CodigoPostal(); })},
        {cce40, "Destinatario[0]/@Nombre", "Nombre", cce([](auto& c) { return c.Get_Destinatario()->Get_Item(0)->Get_Nombre(); })},
        {cce40, "Destinatario[0]/Domicilio[0]/@Estado", "BCN",
         cce([](auto& c) { return c.Get_Destinatario()->Get_Item(0)->Get_Domicilio(0)->Get_Estado(); })},
        {cce40, "Mercancias/#", "2", cce([](auto& c) { return Str(c.Get_Mercancias()->Count()); })},
        {cce40, "Mercancias/Mercancia[1]/@NoIdentificacion", "n101",
         cce([](auto& c) { return c.Get_Mercancias()->Get_Mercancia(1)->Get_NoIdentificacion(); })},
        {cce40, "Mercancias/Mercancia[0]/@CantidadAduana", "0.001",
         cce([](auto& c) { return c.Get_Mercancias()->Get_Mercancia(0)->Get_CantidadAduana(); })},
        {cce40, "Mercancias/Mercancia[0]/DescripcionesEspecificas[0]/@SubModelo", "SubModelo",
         cce([](auto& c) { return c.Get_Mercancias()->Get_Mercancia(0)->Get_DescripcionesEspecificas(0)->Get_SubModelo(); })},
        {"samples33/cfdv33-cce11.xml", "Emisor/Domicilio/@Colonia", "0750",
         cce([](auto& c) { return c.Get_Emisor()->Get_Domicilio()->Get_Colonia(); })},
        {"samples33/cfdv33-cce11.xml", "Destinatario[0]/Domicilio[0]/@CodigoPostal", "64290",
         cce([](auto& c) { return c.Get_Destinatario()->Get_Item(0)->Get_Domicilio(0)->Get_CodigoPostal(); })},
        {"samples33/cfdv33-cce11-codigos-ivalidos.xml", "Emisor/Domicilio/@Localidad", "105",
         cce([](auto& c) { return c.Get_Emisor()->Get_Domicilio()->Get_Localidad(); })},
        {"samples33/cfdv33-cce11-codigos-ivalidos.xml", "Receptor/Domicilio/@Localidad", "007",
         cce([](auto& c) { return c.Get_Receptor()->Get_Domicilio()->Get_Localidad(); })},
        // fiscal legends
        {"samples40/cfdv40-leyendasfisc.xml", "@version", "1.0", leyendas([](auto& l) { return l.Get_Version(); })},
        {"samples40/cfdv40-leyendasfisc.xml", "#", "2", leyendas([](auto& l) { return Str(l.Count()); })},
        {"samples40/cfdv40-leyendasfisc.xml", "Leyenda[0]/@norma", "norma",
         leyendas([](auto& l) { return l.Get_Leyenda(0)->Get_Norma(); })},
        {"samples40/cfdv40-leyendasfisc.xml", "Leyenda[0]/@disposicionFiscal", "disposicionFiscal",
         leyendas([](auto& l) { return l.Get_Leyenda(0)->Get_DisposicionFiscal(); })},
        {"samples40/cfdv40-leyendasfisc.xml", "Leyenda[1]/@textoLeyenda", "textoLeyendaRequerido",
         leyendas([](auto& l) { return l.Get_Leyenda(1)->Get_TextoLeyenda(); })},
        // bill of lading 2.0
        {cp20, "@TranspInternac", "Sí", carta([](auto& c) { return c.Get_TranspInternac(); })},
        {cp20, "@PaisOrigenDestino", "ZZZ", carta([](auto& c) { return c.Get_PaisOrigenDestino(); })},
        {cp20, "@TotalDistRec", "123.9", carta([](auto& c) { return c.Get_TotalDistRec(); })},
        {cp20, "Ubicaciones/#", "2", carta([](auto& c) { return Str(c.Get_Ubicaciones()->Count()); })},
        {cp20, "Ubicaciones/Ubicacion[0]/@IDUbicacion", "OR123456",
         carta([](auto& c) { return c.Get_Ubicaciones()->Get_Ubicacion(0)->Get_IDUbicacion(); })},
        {cp20, "Ubicaciones/Ubicacion[1]/@NumRegIdTrib", "012345",
         carta([](auto& c) { return c.Get_Ubicaciones()->Get_Ubicacion(1)->Get_NumRegIdTrib(); })},
        {cp20, "Ubicaciones/Ubicacion[1]/Domicilio/@CodigoPostal", "123456",
         carta([](auto& c) { return c.Get_Ubicaciones()->Get_Ubicacion(1)->Get_Domicilio()->Get_CodigoPostal(); })},
        {cp20, "Mercancias/@NumTotalMercancias", "1", carta([](auto& c) { return Str(c.Get_Mercancias()->Get_NumTotalMercancias()); })},
        {cp20, "Mercancias/@CargoPorTasacion", "10.123456", carta([](auto& c) { return c.Get_Mercancias()->Get_CargoPorTasacion(); })},
        {cp20, "Mercancias/Mercancia[0]/@Dimensiones", "30/40/30cm",
         carta([](auto& c) { return c.Get_Mercancias()->Get_Mercancia()->Get_Item(0)->Get_Dimensiones(); })},
        {cp20, "Mercancias/Mercancia[0]/Pedimentos[0]/@Pedimento", "12  34  5678  1234567",
         carta([](auto& c) {
             // The double spaces between the groups are part of the value and must not be
             // collapsed. In this binding Get_Mercancia() gives a list that is then indexed with
             // Get_Item, whereas the foreign trade rows pass the index to Get_Mercancia itself.
             return c.Get_Mercancias()->Get_Mercancia()->Get_Item(0)->Get_Pedimentos()->Get_Item(0)->Get_Pedimento();
         })},
        {cp20, "Mercancias/Mercancia[0]/GuiasIdentificacion[0]/@PesoGuiaIdentificacion", "1.234",
         carta([](auto& c) {
             // Two lists are nested here, the goods and the guides of one of them, and each needs
             // an index of its own.
             return c.Get_Mercancias()->Get_Mercancia()->Get_Item(0)->Get_GuiasIdentificacion()->Get_Item(0)
                 ->Get_PesoGuiaIdentificacion();
         })},
        {cp20, "Mercancias/Mercancia[0]/CantidadTransporta[0]/@IDDestino", "DE654321",
         carta([](auto& c) {
             // The destination identifier "DE654321" differs from the "OR123456" expected for the
             // first location, so the row cannot pass on the origin's value.
             return c.Get_Mercancias()->Get_Mercancia()->Get_Item(0)->Get_CantidadTransporta()->Get_Item(0)->Get_IDDestino();
         })},
        {cp20, "Mercancias/Mercancia[0]/DetalleMercancia/@UnidadPesoMerc", "SM3",
         carta([](auto& c) { return c.Get_Mercancias()->Get_Mercancia()->Get_Item(0)->Get_DetalleMercancia()->Get_UnidadPesoMerc(); })},
        {cp20, "Mercancias/Mercancia[0]/DetalleMercancia/@NumPiezas", "42",
         carta([](auto& c) {
             // The accessor yields a number, hence Str. The unit in the row above comes from the
             // same DetalleMercancia element but is read as text.
             return Str(c.Get_Mercancias()->Get_Mercancia()->Get_Item(0)->Get_DetalleMercancia()->Get_NumPiezas());
         })},
        {cp20, "Mercancias/Autotransporte/IdentificacionVehicular/@AnioModeloVM", "2021",
         carta([](auto& c) {
             // The model year is numeric in the binding, so it goes through Str and is compared as
             // "2021".
             return Str(c.Get_Mercancias()->Get_Autotransporte()->Get_IdentificacionVehicular()->Get_AnioModeloVM());
         })},
        {cp20, "Mercancias/Autotransporte/Seguros/@PrimaSeguro", "12.123456",
         carta([](auto& c) { return c.Get_Mercancias()->Get_Autotransporte()->Get_Seguros()->Get_PrimaSeguro(); })},
        {cp20, "Mercancias/Autotransporte/Remolques/Remolque[0]/@SubTipoRem", "CTR032",
         carta([](auto& c) { return c.Get_Mercancias()->Get_Autotransporte()->Get_Remolques()->Get_Remolque(0)->Get_SubTipoRem(); })},
        {cp20, "Mercancias/TransporteMaritimo/@AnioEmbarcacion", "2021",
         carta([](auto& c) { return Str(c.Get_Mercancias()->Get_TransporteMaritimo()->Get_AnioEmbarcacion()); })},
        {cp20, "Mercancias/TransporteMaritimo/@NumAutorizacionNaviero", "SCT418/021/2021",
         carta([](auto& c) { return c.Get_Mercancias()->Get_TransporteMaritimo()->Get_NumAutorizacionNaviero(); })},
        {cp20, "Mercancias/TransporteMaritimo/Contenedor[0]/@MatriculaContenedor", "ABC45678901",
         carta([](auto& c) { return c.Get_Mercancias()->Get_TransporteMaritimo()->Get_Contenedor(0)->Get_MatriculaContenedor(); })},
        {cp20, "Mercancias/TransporteAereo/@CodigoTransportista", "CA156",
         carta([](auto& c) { return c.Get_Mercancias()->Get_TransporteAereo()->Get_CodigoTransportista(); })},
        {cp20, "Mercancias/TransporteFerroviario/@TipoDeTrafico", "TT04",
         carta([](auto& c) { return c.Get_Mercancias()->Get_TransporteFerroviario()->Get_TipoDeTrafico(); })},
        {cp20, "Mercancias/TransporteFerroviario/DerechosDePaso[0]/@KilometrajePagado", "12.3",
         carta([](auto& c) {
             // The list of rights of way is indexed with Get_Item, while the paid distance stays
             // text, so "12.3" is compared exactly as written in the document.
             return c.Get_Mercancias()->Get_TransporteFerroviario()->Get_DerechosDePaso()->Get_Item(0)->Get_KilometrajePagado();
         })},
        {cp20, "Mercancias/TransporteFerroviario/Carro[0]/Contenedor[0]/@PesoContenedorVacio", "9.998",
         carta([](auto& c) {
             // Both index styles meet in this chain: the wagons come as a list that needs
             // Get_Item, while a wagon takes the container's index directly. This container is the
             // one below a rail wagon, reached separately from the Contenedor of the sea
             // transport.
             return c.Get_Mercancias()->Get_TransporteFerroviario()->Get_Carro()->Get_Item(0)->Get_Contenedor(0)
                 ->Get_PesoContenedorVacio();
         })},
        {cp20, "FiguraTransporte/TiposFigura[0]/@NombreFigura", "3456",
         carta([](auto& c) { return c.Get_FiguraTransporte()->Get_TiposFigura(0)->Get_NombreFigura(); })},
        {cp20, "FiguraTransporte/TiposFigura[0]/PartesTransporte[0]/@ParteTransporte", "PT12",
         carta([](auto& c) { return c.Get_FiguraTransporte()->Get_TiposFigura(0)->Get_PartesTransporte(0)->Get_ParteTransporte(); })},
        {cp20, "FiguraTransporte/TiposFigura[0]/Domicilio/@NumeroExterior", "2",
         carta([](auto& c) { return c.Get_FiguraTransporte()->Get_TiposFigura(0)->Get_Domicilio()->Get_NumeroExterior(); })},
        {"samples40/cfdv40-cartaporte20-min.xml", "Ubicaciones/Ubicacion[1]/@RFCRemitenteDestinatario", "BASJ600902KL9",
         carta([](auto& c) { return c.Get_Ubicaciones()->Get_Ubicacion(1)->Get_RFCRemitenteDestinatario(); })},
        {"samples40/cfdv40-cartaporte20-min.xml", "Mercancias/Mercancia[0]/@Cantidad", "1.000001",
         carta([](auto& c) { return c.Get_Mercancias()->Get_Mercancia()->Get_Item(0)->Get_Cantidad(); })},
        // dividends (withholding certificates)
        {"retenciones10.xml", "DividOUtil/@CveTipDivOUtil", "06",
         dividendos([](auto& d) { return d.Get_DividOUtil()->Get_CveTipDivOUtil(); })},
        {"retenciones20.xml", "DividOUtil/@TipoSocDistrDiv", "Sociedad Nacional",
         dividendos([](auto& d) { return d.Get_DividOUtil()->Get_TipoSocDistrDiv(); })},
        {"retenciones20.xml", "DividOUtil/@MontISRAcredRetMexico", "0",
         dividendos([](auto& d) { return d.Get_DividOUtil()->Get_MontISRAcredRetMexico(); })},
    };
    // Rows share no state, so their order does not matter, and a row whose value differs does not
    // stop the ones after it.
    for (const auto& row : rows) {
        // Names the document and the label in a failure, for example
        // "samples40/cfdv40-detallista.xml @type". The first operand has to be made a std::string,
        // because two character pointers cannot be added.
        SCOPED_TRACE(std::string(row.file) + " " + row.path);
        // The file is read again for each row and its whole text goes to read, which extracts,
        // loads and queries the complement. For the first row that means cutting out
        // detallista:detallista, loading it and comparing Get_Type() with "SimpleInvoiceType". A
        // thrown exception, unlike a differing value, ends the test and leaves the later rows
        // unchecked.
        EXPECT_EQ(row.read(brl::test::ReadFile(Cfdi() / row.file)), row.expected);
    }
}
