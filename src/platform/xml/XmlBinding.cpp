/*
 * Turns static TypeInfo tables into typed nodes over a libxml2 tree and does the work behind the
 * generated accessors. DocBinding stores the root tag, namespace and type on the document, then
 * wraps the root; an element below it gets its type from RegisteredType of its parent when it is
 * first wrapped. AfterConstruction runs on a new node object and fixes the namespace, prefix and
 * switched-off registrations that later type choices and item matching use. The attribute and
 * child getters add what they do not find, so a read can change the document.
 */
#include "platform/xml/XmlBinding.h"

#include "platform/xml/XmlPrivate.h"

namespace brl::xml {

using namespace detail;

namespace {

class TPlainNode final : public TXMLNode {};

[[noreturn]] void NoConversion(const char* from, const char* to) { throw EVariantTypeCastError(from, to); }

// A node value as a 32-bit integer: optional blanks around an optional sign and digits.
std::int32_t ToInt32(const std::optional<std::string>& value) {
    // An absent value raises the same error type as bad text, but names Null as the source type.
    if (!value) NoConversion("Null", "Integer");
    const std::string& s = *value;
    std::size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::size_t digits = i;
    std::int64_t v = 0;
    // The test inside the loop stops at the first digit that passes 2147483648, so the 64-bit v
    // cannot overflow however long the digit run is. That one value is let through here because
    // "-2147483648" is valid; without the minus sign it is turned down after the loop.
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > 2147483648LL) NoConversion("OleStr", "Integer");
    }
    // Catches empty text, blanks alone and a lone sign, as i has not moved past the start of the
    // digits.
    if (i == digits) NoConversion("OleStr", "Integer");
    while (i < n && s[i] == ' ') ++i;
    // Anything left after the closing blanks fails: " -12 " gives -12, while "12a" and "1 2"
    // throw.
    if (i != n) NoConversion("OleStr", "Integer");
    if (negative) v = -v;
    if (v > 2147483647LL) NoConversion("OleStr", "Integer");
    return static_cast<std::int32_t>(v);
}

}  // namespace

// The element-name prefix in force for a node of a unit with run-time prefixed names:
// its document's, or the unit's current one; nullptr for other units.
const std::string* BindingAccess::NamePrefix(const TXMLNode& n) {
    const BindingInfo* b = n.type_->binding;
    if (!b) return nullptr;
    // documentPrefix is tested first, so such a unit never calls its prefix function, which may
    // then be null.
    if (b->documentPrefix) return &n.doc_->namePrefix_;
    return b->prefix ? &b->prefix() : nullptr;
}

// The name a child getter asks for: the registered tag, its local part, or the
// tag under the prefix in force (Scratch holds a built name).
std::string_view BindingAccess::LookupName(TXMLNode& n, const char* tag, std::string& scratch) {
    // The result may point into scratch, so the caller must keep scratch alive and unchanged while
    // it uses the name.
    const BindingInfo* b = n.type_->binding;
    std::string_view name = tag;
    if (const std::string* prefix = NamePrefix(n)) {
        // The prefix is joined as it stands, so it must bring its own colon: "a:" and "item" give
        // "a:item". A unit with Local lookup then cuts this back to "item".
        scratch = *prefix + tag;
        name = scratch;
    }
    if (b && b->lookup == BindingInfo::Lookup::Local) name = LocalPart(name);
    return name;
}

// With no binding and no registrations, AfterConstruction leaves such a node alone and
// RegisteredType gives this type again for its children, so everything first wrapped below a plain
// node is plain too.
const TypeInfo kPlainNode = {"TXMLNode", nullptr, TKind::Node, &MakeNode<TPlainNode>, nullptr, 0, nullptr, 0,
                             nullptr, nullptr};

// ---------------------------------------------------------------- collections

bool TXMLNodeCollection::IsItem(_xmlNode* child) const {
    if (child->type != XML_ELEMENT_NODE || !NsMatches(itemNs_, child)) return false;
    if (qualified_) {
        if (!QNameIs(child, itemTag_)) return false;
    } else if (LocalOf(child) != LocalPart(itemTag_)) {
        return false;
    }
    // Tested last because Wrap may have to create the child's node object to learn its type. Types
    // are compared by address, and a null itemType_ accepts any element that passed the name
    // tests.
    return !itemType_ || doc_->Wrap(child)->type_ == itemType_;
}

// The index counts matching children only, since index-- runs just when IsItem holds. With
// children item, note, item, index 1 gives the third child. Returns null for a negative index or
// one past the last item.
_xmlNode* TXMLNodeCollection::ItemAt(int index) const {
    if (index < 0) return nullptr;
    for (xmlNode* c = node_->children; c; c = c->next)
        if (IsItem(c) && index-- == 0) return c;
    return nullptr;
}

int TXMLNodeCollection::Count() const {
    int n = 0;
    for (xmlNode* c = node_->children; c; c = c->next)
        if (IsItem(c)) ++n;
    return n;
}

NodePtr TXMLNodeCollection::GetNode(int index) {
    xmlNode* c = ItemAt(index);
    if (!c) throw EListError(index);
    return doc_->Share(doc_->Wrap(c));
}

// The element leaves the tree but is not freed here: node objects handed out earlier still point
// at it, so the document takes it over.
void TXMLNodeCollection::Delete(int index) {
    xmlNode* c = ItemAt(index);
    if (!c) throw EListError(index);
    xmlUnlinkNode(c);
    doc_->Detached(c);
}

// Removes matching items only; other children of the element stay. Each pass deletes the first
// item left, so no index goes stale.
void TXMLNodeCollection::Clear() {
    while (Count() > 0) Delete(0);
}

// ---------------------------------------------------------------- construction

void BindingAccess::AfterConstruction(TXMLNode& n) {
    // Needs node_, doc_ and type_ to be set already; Adopt calls this last for that reason. List
    // objects return early because the element that holds them fills them in below.
    const TypeInfo& t = *n.type_;
    if (!t.binding || t.kind == TKind::List || t.kind == TKind::TextList) return;
    TXMLDocument& doc = *n.doc_;
    // Interned so that the pointer outlives the declaration it was read from; the lists of this
    // element share it.
    n.regNs_ = doc.Intern(NsOf(n.node_));
    if (const std::string* prefix = NamePrefix(n)) n.regPrefix_ = *prefix;
    // Bit i marks registration i as off: with 0 and 2 disabled the mask is 5. The enabled
    // functions are asked once, here, so a later change of their answer does not affect this node.
    // Registrations from 64 on cannot be switched off.
    for (int i = 0; i < t.nregs && i < 64; ++i)
        if (t.regs[i].enabled && !t.regs[i].enabled()) n.regOff_ |= std::uint64_t{1} << i;
    for (int i = 0; i < t.nlists; ++i) {
        const TListDef& def = t.lists[i];
        // A list has no element of its own. It borrows the holder's node and is not stored in that
        // node's _private, so Wrap still returns the holder.
        auto* list = static_cast<TXMLNodeCollection*>(def.list->create());
        doc.owned_.emplace_back(list);
        list->node_ = n.node_;
        list->doc_ = &doc;
        list->type_ = def.list;
        list->itemNs_ = n.regNs_;
        list->itemType_ = def.item;
        // Here the item tag takes the prefix the parent has in the document, not the registered
        // one: under "p:order" a registered "x:item" becomes "p:item". Items must then match by
        // qualified name.
        if (t.binding->listItems == BindingInfo::ListItems::ParentPrefix && def.list->kind == TKind::List) {
            std::string_view prefix = PrefixOf(n.node_);
            std::string_view local = LocalPart(def.itemTag);
            list->itemTag_ = prefix.empty() ? std::string(local) : std::string(prefix) + ":" + std::string(local);
            list->qualified_ = true;
        } else {
            list->itemTag_ = n.regPrefix_ + def.itemTag;
        }
        // Lists are added in the order of t.lists, which is the index that ListField expects.
        n.lists_.push_back(list);
    }
    // A collection element lists its own children, so it gets the item settings itself.
    if (t.kind == TKind::Collection) {
        auto& c = static_cast<TXMLNodeCollection&>(n);
        c.itemTag_ = n.regPrefix_ + t.itemTag;
        c.itemNs_ = n.regNs_;
        c.itemType_ = t.itemType;
    }
}

// Picks the type for a child from what its parent froze at construction. The first enabled
// registration with a matching name wins, so the order of regs matters; a child in another
// namespace is plain whatever its name.
const TypeInfo* BindingAccess::RegisteredType(TXMLNode& parent, _xmlNode* child) {
    const TypeInfo& t = *parent.type_;
    if (t.nregs == 0 || !NsMatches(parent.regNs_, child)) return &kPlainNode;
    for (int i = 0; i < t.nregs; ++i) {
        if (i < 64 && (parent.regOff_ >> i & 1)) continue;
        const TChildReg& reg = t.regs[i];
        bool match = parent.regPrefix_.empty() ? NameIs(child, reg.tag) : NameIs(child, parent.regPrefix_ + reg.tag);
        if (match) return reg.type;
    }
    return &kPlainNode;
}

// ---------------------------------------------------------------- accessors

std::string BindingAccess::AttrText(TXMLNode& n, const char* name) {
    // Reading a missing attribute creates it empty, so the getter leaves a trace in the saved XML.
    if (xmlAttr* a = FindAttr(n.node_, name)) return AttrValue(a);
    AddEmptyAttr(n.node_, name);
    return {};
}

void BindingAccess::SetAttrText(TXMLNode& n, const char* name, const std::string& value) {
    SetAttrValue(n.node_, FindAttr(n.node_, name), name, value);
}

std::int32_t BindingAccess::AttrInt(TXMLNode& n, const char* name) {
    std::string v = AttrText(n, name);
    // An empty attribute counts as Null and throws; there is no default of 0.
    return ToInt32(v.empty() ? std::nullopt : std::optional<std::string>(v));
}

std::int16_t BindingAccess::AttrInt16(TXMLNode& n, const char* name) {
    // Keeps the low 16 bits instead of checking the range: 40000 comes back as -25536 and 70000 as
    // 4464. A value outside 32 bits has already thrown in AttrInt.
    auto v = static_cast<std::uint32_t>(AttrInt(n, name));
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFFu));
}

void BindingAccess::SetAttrInt(TXMLNode& n, const char* name, std::int64_t value) {
    SetAttrText(n, name, std::to_string(value));
}

std::string BindingAccess::AttrValueText(TXMLNode& n, const char* name) {
    std::string v = AttrText(n, name);
    // Unlike AttrText, an empty or missing value is an error here.
    if (v.empty()) NoConversion("Null", "UnicodeString");
    return v;
}

// Never returns null: a missing child is created and linked at the end. It is linked before any
// caller wraps it, because TypeFor reads the parent to choose the type.
static xmlNode* FindOrAddChild(xmlNode* element, std::string_view name) {
    xmlNode* c = FindChildElement(element, name, NsOf(element));
    if (!c) {
        c = NewElementFor(element, name);
        LinkLast(element, c);
    }
    return c;
}

TXMLNode* BindingAccess::ChildNode(TXMLNode& n, const char* tag, const TypeInfo& expected) {
    std::string scratch;
    xmlNode* c = FindOrAddChild(n.node_, LookupName(n, tag, scratch));
    TXMLNode* w = n.doc_->Wrap(c);
    // The type was settled when the child was first wrapped, so a child wrapped while its
    // registration was off, or while detached, fails here even if its name fits.
    if (w->type_ != &expected) throw EIntfCastError();
    return w;
}

// The at call throws std::out_of_range for an index with no list definition.
TXMLNodeCollection* BindingAccess::ListField(TXMLNode& n, int index) { return n.lists_.at(index); }

// Adds the child when it is missing, and throws when the child holds more than a single text node.
std::string BindingAccess::ChildText(TXMLNode& n, const char* tag) {
    std::string scratch;
    return n.doc_->Wrap(FindOrAddChild(n.node_, LookupName(n, tag, scratch)))->Text();
}

void BindingAccess::SetChildText(TXMLNode& n, const char* tag, const std::string& value) {
    std::string scratch;
    n.doc_->Wrap(FindOrAddChild(n.node_, LookupName(n, tag, scratch)))->SetText(value);
}

TXMLNode* BindingAccess::Item(TXMLNodeCollection& c, int index, const TypeInfo* expected) {
    xmlNode* x = c.ItemAt(index);
    if (!x) throw EListError(index);
    TXMLNode* w = c.doc_->Wrap(x);
    if (expected && w->type_ != expected) throw EIntfCastError();
    return w;
}

TXMLNode* BindingAccess::NewItem(TXMLNodeCollection& c, _xmlNode* before, const TypeInfo* expected) {
    std::string_view tag = c.qualified_ ? LocalPart(c.itemTag_) : std::string_view(c.itemTag_);
    xmlNode* e = NewElementFor(c.node_, tag);
    // Linking has to come before Wrap: an element without a parent would be typed as plain for
    // good.
    if (before)
        LinkBefore(before, e);
    else
        LinkLast(c.node_, e);
    TXMLNode* w = c.doc_->Wrap(e);
    if (expected && w->type_ != expected) throw EIntfCastError();
    return w;
}

TXMLNode* BindingAccess::AddItem(TXMLNodeCollection& c, const TypeInfo* expected) {
    return NewItem(c, nullptr, expected);
}

TXMLNode* BindingAccess::InsertItem(TXMLNodeCollection& c, int index, const TypeInfo* expected) {
    if (index < 0) throw EListError(index);
    // ChildAt knows nothing of the item tag, so the index is a position among the element's
    // children, not among its matching items.
    xmlNode* before = ChildAt(c.node_, index);
    // An index equal to the child count appends in every unit. With 3 children, 3 appends, while 4
    // throws under Insert::Error and appends otherwise.
    if (!before && index > ChildCount(c.node_) && c.type_->binding &&
        c.type_->binding->insert == BindingInfo::Insert::Error)
        throw EListError(index);
    return NewItem(c, before, expected);
}

std::string BindingAccess::TextItem(TXMLNodeCollection& c, int index) {
    // NodeValue reports empty text as no value, so an empty item throws instead of giving "".
    std::optional<std::string> v = Item(c, index, nullptr)->NodeValue();
    if (!v) NoConversion("Null", "UnicodeString");
    return *v;
}

NodePtr BindingAccess::AddTextItem(TXMLNodeCollection& c, const std::string& text) {
    TXMLNode* w = AddItem(c, nullptr);
    w->SetText(text);
    return c.doc_->Share(w);
}

NodePtr BindingAccess::InsertTextItem(TXMLNodeCollection& c, int index, const std::string& text) {
    TXMLNode* w = InsertItem(c, index, nullptr);
    w->SetText(text);
    return c.doc_->Share(w);
}

// ---------------------------------------------------------------- documents

NodePtr BindingAccess::DocBinding(const DocumentPtr& doc, const std::string& tag, const TypeInfo& type,
                                  const std::string& ns) {
    TXMLDocument& d = *doc;
    // The root binding must be stored before Wrap below, as TypeFor reads these three fields. A
    // root that was wrapped earlier keeps the type it has.
    d.rootTag_ = tag;
    d.rootNs_ = ns;
    d.rootType_ = &type;
    // An existing root is kept and returned even if its name or namespace differs from the
    // binding; it is then a plain node, and Cast to the bound type throws.
    xmlNode* root = xmlDocGetRootElement(d.doc_);
    if (!root) {
        auto colon = tag.find(':');
        // With a namespace, "p:root" is split into local name "root" and a declaration for prefix
        // p; a tag without a colon gets a default declaration. Without a namespace the tag is used
        // whole, colon included.
        if (!ns.empty()) {
            std::string prefix = colon == std::string::npos ? "" : tag.substr(0, colon);
            std::string local = colon == std::string::npos ? tag : tag.substr(colon + 1);
            root = xmlNewDocNode(d.doc_, nullptr, X(local.c_str()), nullptr);
            root->ns = xmlNewNs(root, X(ns.c_str()), prefix.empty() ? nullptr : X(prefix.c_str()));
        } else {
            root = xmlNewDocNode(d.doc_, nullptr, X(tag.c_str()), nullptr);
        }
        LinkLast(reinterpret_cast<xmlNode*>(d.doc_), root);
    }
    return d.Share(d.Wrap(root));
}

NodePtr GetDocBinding(const DocumentPtr& doc, const std::string& tag, const TypeInfo& type, const std::string& ns) {
    return BindingAccess::DocBinding(doc, tag, type, ns);
}

NodePtr BindingAccess::Load(const std::string& text, const RootBinding& root, const std::string& namePrefix) {
    DocumentPtr doc;
    // Units with EmptyText::Error send empty text on to the parser like any other.
    if (text.empty() && root.type->binding->emptyText == BindingInfo::EmptyText::NewRoot) {
        doc = NewXMLDocument("1.0");
        doc->hasDeclaration_ = false;
    } else {
        doc = LoadXMLData(text);
    }
    // Must be set before DocBinding, because wrapping the root copies the prefix into the node.
    doc->namePrefix_ = namePrefix;
    return DocBinding(doc, root.tag, *root.type, root.ns);
}

NodePtr BindingAccess::New(const RootBinding& root) {
    return DocBinding(NewXMLDocument("1.0"), root.tag, *root.type, root.ns);
}

}  // namespace brl::xml
