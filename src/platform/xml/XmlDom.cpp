/*
 * Wraps a libxml2 tree in node objects that the document owns, and offers reading, editing and
 * saving through them. Wrap is the way in: it returns the object kept in a node's _private or has
 * Adopt create one, with a type chosen from the parent, so a node keeps one object and one type
 * for the document's life. Nodes taken out of the tree while an object may refer to them go to
 * Detached and are freed by the document's destructor. Node lists cache nothing and walk the live
 * tree on each call.
 */
#include "platform/xml/XmlDom.h"

#include <libxml/xmlsave.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <strings.h>

#include "platform/xml/XmlBinding.h"
#include "platform/xml/XmlPrivate.h"

namespace brl::xml {

using namespace detail;

// The position is put into the message only when the line is above 0; line_ and column_ keep the
// given values either way.
EDOMParseError::EDOMParseError(const std::string& reason, int line, int column)
    : EXmlError(line > 0 ? "XML parse error (line " + std::to_string(line) + ", column " + std::to_string(column) +
                               "): " + reason
                         : "XML parse error: " + reason),
      reason_(reason),
      line_(line),
      column_(column) {}

EIntfCastError::EIntfCastError() : EXmlError("Interface not supported") {}

EListError::EListError(long index) : EXmlError("List index out of bounds (" + std::to_string(index) + ")") {}

EVariantTypeCastError::EVariantTypeCastError(const std::string& from, const std::string& to)
    : EXmlError("Could not convert variant of type (" + from + ") into type (" + to + ")") {}

namespace {

bool IsUtf8Name(const char* enc) { return strcasecmp(enc, "UTF-8") == 0 || strcasecmp(enc, "UTF8") == 0; }

bool IsTextLike(const xmlNode* n) { return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE; }

[[noreturn]] void NotSingleText(const xmlNode* n) {
    throw EXMLDocError("Element \"" + QNameOf(n) + "\" does not contain a single text node");
}

xmlNode* RequireElement(xmlNode* n, const char* what) {
    if (n->type != XML_ELEMENT_NODE) throw EXMLDocError(std::string(what) + " needs an element node");
    return n;
}

xmlNode* FirstElementChild(xmlNode* n) {
    for (xmlNode* c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

xmlNode* NextElementSibling(xmlNode* n) {
    for (xmlNode* s = n->next; s; s = s->next)
        if (s->type == XML_ELEMENT_NODE) return s;
    return nullptr;
}

// Looks at the element's own declarations only, not at inherited ones. An empty prefix stands for
// the default namespace.
bool Declares(const xmlNode* n, std::string_view prefix) {
    for (xmlNs* d = n->nsDef; d; d = d->next)
        if (SV(d->prefix) == prefix) return true;
    return false;
}

// Once a prefix is declared on Top, names under it that carried the prefix
// literally (made while it was undeclared) move into its namespace.
void AdoptLiteralPrefix(xmlNode* top, xmlNs* ns) {
    std::string_view prefix = SV(ns->prefix);
    auto fix = [&](xmlNode* n) {
        // A name that already has a namespace is left alone, which also makes a second run
        // harmless.
        if (n->ns) return;
        std::string_view name = SV(n->name);
        if (prefix.empty()) {
            // A default namespace covers elements only; an attribute without a prefix belongs to
            // no namespace, so it is skipped.
            if (n->type == XML_ELEMENT_NODE && name.find(':') == std::string_view::npos) n->ns = ns;
            return;
        }
        // For prefix "p", "p:item" becomes "item" in the namespace, while "pq:item" fails the
        // colon test. The size test keeps the index inside the name.
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix && name[prefix.size()] == ':') {
            // Copied out first, as name views the very string that the rename replaces.
            std::string local(name.substr(prefix.size() + 1));
            xmlNodeSetName(n, X(local.c_str()));
            n->ns = ns;
        }
    };
    xmlNode* n = top;
    while (true) {
        // An element below top that declares the same prefix again hides this declaration, so it
        // and its whole subtree are passed over.
        bool inScope = n == top || !Declares(n, prefix);
        if (inScope) {
            fix(n);
            for (xmlAttr* a = n->properties; a; a = a->next) fix(reinterpret_cast<xmlNode*>(a));
        }
        xmlNode* next = inScope ? FirstElementChild(n) : nullptr;
        // Walks the tree without recursion: with no child to enter, it climbs until an ancestor
        // has a next sibling. Coming back to top ends the walk, so siblings of top are never
        // touched.
        while (!next) {
            if (n == top) return;
            next = NextElementSibling(n);
            if (!next) n = n->parent;
        }
        n = next;
    }
}

}  // namespace

// ---------------------------------------------------------------- document

TXMLDocument::TXMLDocument(_xmlDoc* doc, bool hasDeclaration) : doc_(doc), hasDeclaration_(hasDeclaration) {
    // Intern needs a dictionary, and a document may come without one.
    if (!doc_->dict) doc_->dict = xmlDictCreate();
    owned_.reserve(32);
}

TXMLDocument::~TXMLDocument() {
    // The node objects go first, as they hold raw pointers into the trees freed below.
    owned_.clear();
    // Free the nodes that are still out of the tree; look at all of them first, as
    // freeing one frees the nodes that were put back under it.
    std::sort(detached_.begin(), detached_.end());
    // A node that was taken out more than once is listed more than once; without this it would be
    // freed twice.
    detached_.erase(std::unique(detached_.begin(), detached_.end()), detached_.end());
    std::vector<xmlNode*> loose;
    for (xmlNode* n : detached_)
        if (!n->parent) loose.push_back(n);
    for (xmlNode* n : loose) {
        if (n->type == XML_ATTRIBUTE_NODE)
            xmlFreeProp(reinterpret_cast<xmlAttr*>(n));
        else
            xmlFreeNode(n);
    }
    // The document goes last: freeing a loose node consults the document's dictionary to tell
    // which strings it owns.
    xmlFreeDoc(doc_);
}

// The result takes ownership of doc. It must live in a shared_ptr because OwnerDocument calls
// shared_from_this.
DocumentPtr AdoptParsed(_xmlDoc* doc, bool hasDeclaration) {
    return DocumentPtr(new TXMLDocument(doc, hasDeclaration));
}

// Gives a copy of the text that lives as long as the document's dictionary. Null and empty text
// both become nullptr, so "no namespace" has one form.
const char* TXMLDocument::Intern(const char* text) {
    if (!text || !*text) return nullptr;
    // Nodes mostly share one declaration.
    if (lastInterned_ && (text == lastText_ || strcmp(text, lastInterned_) == 0)) return lastInterned_;
    lastText_ = text;
    lastInterned_ = C(xmlDictLookup(doc_->dict, X(text), -1));
    return lastInterned_;
}

NodePtr TXMLDocument::DocumentElement() { return Share(Wrap(xmlDocGetRootElement(doc_))); }

NodePtr TXMLDocument::AddChild(const std::string& name, const std::string& namespaceURI) {
    if (xmlDocGetRootElement(doc_)) throw EXMLDocError("The document has a document element already");
    xmlNode* root;
    auto colon = name.find(':');
    // "p:root" with a namespace becomes element "root" with p declared on it. With no namespace
    // the name is stored whole and the prefix stays literal until DeclareNamespace resolves it.
    if (!namespaceURI.empty()) {
        std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon);
        std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
        root = xmlNewDocNode(doc_, nullptr, X(local.c_str()), nullptr);
        root->ns = xmlNewNs(root, X(namespaceURI.c_str()), prefix.empty() ? nullptr : X(prefix.c_str()));
    } else {
        root = xmlNewDocNode(doc_, nullptr, X(name.c_str()), nullptr);
    }
    // Linked before wrapping, so that TypeFor sees the document as parent and can apply the root
    // binding.
    LinkLast(reinterpret_cast<xmlNode*>(doc_), root);
    return Share(Wrap(root));
}

TXMLNodeList TXMLDocument::ChildNodes() { return TXMLNodeList(this, reinterpret_cast<xmlNode*>(doc_), false); }

std::string TXMLDocument::XML(bool format) const {
    std::string out;
    if (hasDeclaration_) {
        out = "<?xml version=\"";
        out += doc_->version ? C(doc_->version) : "1.0";
        out += "\"";
        if (doc_->encoding) {
            out += " encoding=\"";
            // The text is always produced as UTF-8, so any other encoding name is replaced; the
            // document's own spelling of UTF-8 is kept. A document without an encoding gets no
            // encoding attribute.
            out += IsUtf8Name(C(doc_->encoding)) ? C(doc_->encoding) : "UTF-8";
            out += "\"";
        }
        // Other values of standalone mean that it was not stated, and then nothing is written.
        if (doc_->standalone == 1) out += " standalone=\"yes\"";
        if (doc_->standalone == 0) out += " standalone=\"no\"";
        out += "?>\n";
    }
    xmlBufferPtr buf = xmlBufferCreate();
    // The declaration was written by hand above, so libxml2 is told to leave its own out.
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | (format ? XML_SAVE_FORMAT : 0));
    xmlSaveDoc(save, doc_);
    // Closing flushes the pending output into buf, so it has to come before the buffer is read.
    xmlSaveClose(save);
    out.append(C(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
    xmlBufferFree(buf);
    return out;
}

void TXMLDocument::SaveToFile(const std::string& path, bool format) const {
    // The text is built before the file is opened, so an exception while building it leaves an
    // existing file as it was.
    std::string text = XML(format);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the check, since a write error may show up only when the buffered data is
    // flushed.
    out.close();
    if (!out) throw EXmlError("cannot write " + path);
}

std::string TXMLDocument::Version() const { return doc_->version ? C(doc_->version) : ""; }

// Returns null for null and for the document node, which has no node object.
TXMLNode* TXMLDocument::Wrap(_xmlNode* node) {
    if (!node) return nullptr;
    // An existing object is returned as it is, with no new look at its type, even if the node has
    // since moved or been renamed.
    if (node->_private) return static_cast<TXMLNode*>(node->_private);
    if (node->type == XML_DOCUMENT_NODE) return nullptr;
    // Attributes, text and comments are plain; only elements can have a bound type.
    const TypeInfo* type = node->type == XML_ELEMENT_NODE ? TypeFor(node) : &kPlainNode;
    return Adopt(node, *type);
}

const TypeInfo* TXMLDocument::TypeFor(_xmlNode* element) {
    xmlNode* parent = element->parent;
    // A detached element has no parent to ask, so it is plain, and stays plain after it is
    // inserted.
    if (!parent) return &kPlainNode;
    if (parent->type == XML_DOCUMENT_NODE) {
        if (rootType_ && NsMatches(rootNs_.c_str(), element) && NameIs(element, rootTag_)) return rootType_;
        return &kPlainNode;
    }
    if (parent->type != XML_ELEMENT_NODE) return &kPlainNode;
    // Wrapping the parent first may wrap its ancestors in turn, up to the nearest one that has an
    // object or to the root. This gives the same types whichever node is reached first.
    return BindingAccess::RegisteredType(*Wrap(parent), element);
}

TXMLNode* TXMLDocument::Adopt(_xmlNode* node, const TypeInfo& type) {
    TXMLNode* obj = type.create();
    owned_.emplace_back(obj);
    obj->node_ = node;
    obj->doc_ = this;
    obj->type_ = &type;
    // The fields and the link back from the node are in place before AfterConstruction, which
    // reads them.
    node->_private = obj;
    BindingAccess::AfterConstruction(*obj);
    return obj;
}

// ---------------------------------------------------------------- node

TXMLNode::~TXMLNode() = default;

TNodeType TXMLNode::NodeType() const {
    switch (node_->type) {
        case XML_ELEMENT_NODE: return TNodeType::Element;
        case XML_ATTRIBUTE_NODE: return TNodeType::Attribute;
        case XML_TEXT_NODE: return TNodeType::Text;
        case XML_CDATA_SECTION_NODE: return TNodeType::CData;
        case XML_COMMENT_NODE: return TNodeType::Comment;
        case XML_PI_NODE: return TNodeType::ProcessingInstruction;
        default: return TNodeType::Other;
    }
}

std::string TXMLNode::NodeName() const {
    switch (node_->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE: return QNameOf(node_);
        case XML_TEXT_NODE: return "#text";
        case XML_CDATA_SECTION_NODE: return "#cdata-section";
        case XML_COMMENT_NODE: return "#comment";
        default: return node_->name ? C(node_->name) : "";
    }
}

std::string TXMLNode::LocalName() const {
    if (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE) return NodeName();
    return std::string(LocalOf(node_));
}

std::string TXMLNode::Prefix() const {
    if (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE) return "";
    return std::string(PrefixOf(node_));
}

std::string TXMLNode::NamespaceURI() const {
    if (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE) return "";
    return NsOf(node_);
}

std::string TXMLNode::Text() const {
    switch (node_->type) {
        case XML_ELEMENT_NODE: {
            xmlNode* c = node_->children;
            if (!c) return {};
            // Mixed content, a child element or a lone comment throws rather than giving partial
            // text: "a<b/>" fails, while a single text or CDATA section is read.
            if (c->next || !IsTextLike(c)) NotSingleText(node_);
            return c->content ? C(c->content) : "";
        }
        case XML_ATTRIBUTE_NODE: return AttrValue(reinterpret_cast<xmlAttr*>(node_));
        default: return node_->content ? C(node_->content) : "";
    }
}

void TXMLNode::SetText(const std::string& value) {
    switch (node_->type) {
        case XML_ELEMENT_NODE: {
            xmlNode* c = node_->children;
            if (!c) {
                // An empty value on an empty element adds no text node, so the element stays
                // without children.
                if (!value.empty()) LinkLast(node_, xmlNewDocText(node_->doc, X(value.c_str())));
                return;
            }
            if (c->next || !IsTextLike(c)) NotSingleText(node_);
            // The content is set on the text node, not on the element. That keeps the node and its
            // object, and stores the value literally, where xmlNodeSetContent on an element would
            // interpret entity references.
            xmlNodeSetContent(c, X(value.c_str()));
            return;
        }
        case XML_ATTRIBUTE_NODE: {
            xmlAttr* a = reinterpret_cast<xmlAttr*>(node_);
            SetAttrValue(a->parent, a, "", value);
            return;
        }
        default: xmlNodeSetContent(node_, X(value.c_str()));
    }
}

// Empty text and no text both give nullopt. Mixed content still throws, through Text.
std::optional<std::string> TXMLNode::NodeValue() const {
    std::string t = Text();
    if (t.empty()) return std::nullopt;
    return t;
}

bool TXMLNode::IsTextElement() const {
    xmlNode* c = node_->children;
    return node_->type == XML_ELEMENT_NODE && c && !c->next && IsTextLike(c);
}

// The type test matters because libxml2 keeps an attribute's value as child nodes too.
bool TXMLNode::HasChildNodes() const { return node_->type == XML_ELEMENT_NODE && node_->children; }

bool TXMLNode::HasAttribute(const std::string& name) const { return FindAttr(node_, name) != nullptr; }

std::optional<std::string> TXMLNode::GetAttribute(const std::string& name) const {
    xmlAttr* a = FindAttr(node_, name);
    if (!a) return std::nullopt;
    return AttrValue(a);
}

void TXMLNode::SetAttribute(const std::string& name, const std::string& value) {
    RequireElement(node_, "SetAttribute");
    // libxml2 keeps namespace declarations apart from attributes, so these names are sent to
    // DeclareNamespace. "xmlns:" is 6 characters long, which leaves "p" from "xmlns:p".
    if (name == "xmlns") return DeclareNamespace("", value);
    if (name.compare(0, 6, "xmlns:") == 0) return DeclareNamespace(name.substr(6), value);
    SetAttrValue(node_, FindAttr(node_, name), name, value);
}

void TXMLNode::RemoveAttribute(const std::string& name) {
    xmlAttr* a = FindAttr(node_, name);
    if (!a) return;
    // An attribute with a node object is only unlinked and handed to the document, so the object
    // stays usable. One that was never wrapped has no such object and is freed at once.
    if (a->_private) {
        xmlUnlinkNode(reinterpret_cast<xmlNode*>(a));
        doc_->Detached(reinterpret_cast<xmlNode*>(a));
    } else {
        xmlRemoveProp(a);
    }
}

TXMLNodeList TXMLNode::AttributeNodes() { return TXMLNodeList(doc_, node_, true); }

TXMLNodeList TXMLNode::ChildNodes() { return TXMLNodeList(doc_, node_, false); }

NodePtr TXMLNode::AddChild(const std::string& name) {
    RequireElement(node_, "AddChild");
    xmlNode* c = NewElementFor(node_, name);
    LinkLast(node_, c);
    return doc_->Share(doc_->Wrap(c));
}

NodePtr TXMLNode::AddChild(const std::string& name, const std::string& namespaceURI) {
    RequireElement(node_, "AddChild");
    auto colon = name.find(':');
    std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon);
    std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
    xmlNode* c;
    if (namespaceURI.empty()) {
        // Without a namespace the name is kept whole, colon included, and the element joins no
        // namespace, not even the parent's.
        c = xmlNewDocNode(node_->doc, nullptr, X(name.c_str()), nullptr);
    } else {
        c = xmlNewDocNode(node_->doc, nullptr, X(local.c_str()), nullptr);
        // A declaration in scope at the parent is reused only if it binds the prefix to the same
        // URI. If p already means something else there, p is declared again on the new element and
        // the parent's binding is untouched.
        xmlNs* ns = xmlSearchNs(node_->doc, node_, prefix.empty() ? nullptr : X(prefix.c_str()));
        if (!ns || SV(ns->href) != namespaceURI)
            ns = xmlNewNs(c, X(namespaceURI.c_str()), prefix.empty() ? nullptr : X(prefix.c_str()));
        c->ns = ns;
    }
    LinkLast(node_, c);
    return doc_->Share(doc_->Wrap(c));
}

void TXMLNode::DeclareNamespace(const std::string& prefix, const std::string& namespaceURI) {
    RequireElement(node_, "DeclareNamespace");
    for (xmlNs* d = node_->nsDef; d; d = d->next) {
        if (SV(d->prefix) == prefix) {
            if (SV(d->href) != namespaceURI) {
                // Changing the URI inside the existing declaration moves every node that points at
                // it into the new namespace without visiting them.
                xmlFree(const_cast<xmlChar*>(d->href));
                d->href = xmlStrdup(X(namespaceURI.c_str()));
            }
            // Runs even when the URI is unchanged, to pick up names that still carry the prefix
            // literally.
            AdoptLiteralPrefix(node_, d);
            return;
        }
    }
    xmlNs* ns = xmlNewNs(node_, X(namespaceURI.c_str()), prefix.empty() ? nullptr : X(prefix.c_str()));
    // xmlNewNs returns null when it cannot make the declaration; the names below are then left as
    // they are.
    if (ns) AdoptLiteralPrefix(node_, ns);
}

NodePtr TXMLNode::CloneNode(bool deep) {
    if (node_->type == XML_ATTRIBUTE_NODE) throw EXMLDocError("CloneNode needs an element or text node");
    // Mode 1 copies the whole subtree. Mode 2 copies the element with its attributes and namespace
    // declarations but without its children.
    xmlNode* copy = xmlDocCopyNode(node_, node_->doc, deep ? 1 : 2);
    if (!copy) throw EXmlError("out of memory");
    // The copy has no parent, so the document must know of it to free it if it is never inserted.
    doc_->Detached(copy);
    return doc_->Share(doc_->Wrap(copy));
}

NodePtr TXMLNode::ParentNode() const {
    xmlNode* p = node_->parent;
    // The root element reports no parent, as the document is not exposed as a node.
    if (!p || p->type == XML_DOCUMENT_NODE) return nullptr;
    return doc_->Share(doc_->Wrap(p));
}

NodePtr TXMLNode::NextSibling() const {
    // For an attribute, next points to the next attribute, which is not a sibling in the DOM
    // sense.
    if (node_->type == XML_ATTRIBUTE_NODE) return nullptr;
    return doc_->Share(doc_->Wrap(node_->next));
}

NodePtr TXMLNode::PreviousSibling() const {
    if (node_->type == XML_ATTRIBUTE_NODE) return nullptr;
    return doc_->Share(doc_->Wrap(node_->prev));
}

DocumentPtr TXMLNode::OwnerDocument() const { return doc_->shared_from_this(); }

std::string TXMLNode::XML() const { return NodeXml(node_); }

// ---------------------------------------------------------------- node lists

_xmlNode* TXMLNodeList::At(int index) const {
    // Gives null for an index out of range on either side and leaves it to the caller to throw.
    if (index < 0) return nullptr;
    if (attributes_) {
        xmlAttr* a = owner_->type == XML_ELEMENT_NODE ? owner_->properties : nullptr;
        while (a && index-- > 0) a = a->next;
        // The cast relies on libxml2 giving attributes and nodes the same leading fields.
        return reinterpret_cast<xmlNode*>(a);
    }
    return ChildAt(owner_, index);
}

int TXMLNodeList::Count() const {
    if (!attributes_) return ChildCount(owner_);
    int n = 0;
    if (owner_->type == XML_ELEMENT_NODE)
        for (xmlAttr* a = owner_->properties; a; a = a->next) ++n;
    return n;
}

NodePtr TXMLNodeList::Get(int index) const {
    xmlNode* n = At(index);
    if (!n) throw EListError(index);
    return doc_->Share(doc_->Wrap(n));
}

// Goes through At and not Get, so an empty list does not raise EListError.
NodePtr TXMLNodeList::First() const { return doc_->Share(doc_->Wrap(At(0))); }

NodePtr TXMLNodeList::Last() const {
    int n = Count();
    return n ? Get(n - 1) : nullptr;
}

// Returns the first match in document order. The null from At past the end stops the loop, so no
// count is needed up front.
NodePtr TXMLNodeList::FindNode(const std::string& name) const {
    for (int i = 0;; ++i) {
        xmlNode* n = At(i);
        if (!n) return nullptr;
        if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && NameIs(n, name))
            return doc_->Share(doc_->Wrap(n));
    }
}

NodePtr TXMLNodeList::FindNode(const std::string& name, const std::string& namespaceURI) const {
    for (int i = 0;; ++i) {
        xmlNode* n = At(i);
        if (!n) return nullptr;
        if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && NameIs(n, name) &&
            strcasecmp(NsOf(n), namespaceURI.c_str()) == 0)
            return doc_->Share(doc_->Wrap(n));
    }
}

int TXMLNodeList::IndexOf(const NodePtr& node) const {
    if (!node) return -1;
    for (int i = 0;; ++i) {
        xmlNode* n = At(i);
        if (!n) return -1;
        // Compares the underlying nodes, so a node of another document, or one deeper in the tree,
        // gives -1.
        if (n == node->node_) return i;
    }
}

NodePtr TXMLNodeList::Add(const NodePtr& node) { return Insert(Count(), node); }

NodePtr TXMLNodeList::Insert(int index, const NodePtr& node) {
    if (attributes_) throw EXMLDocError("Attributes are set through SetAttribute");
    if (!node) throw EXMLDocError("No node to insert");
    int count = Count();
    // An index equal to the count is allowed and appends. It is checked against the list as it
    // stands before a node of the same parent is taken out.
    if (index < 0 || index > count) throw EListError(index);
    xmlNode* src = node->node_;
    if (src->type == XML_ATTRIBUTE_NODE) throw EXMLDocError("An attribute cannot be a child node");
    bool toDocument = owner_->type == XML_DOCUMENT_NODE;
    // This holds for the present root too: it cannot be moved within its own document's list.
    if (toDocument && src->type == XML_ELEMENT_NODE && xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(owner_)))
        throw EXMLDocError("The document has a document element already");
    xmlNode* child;
    if (node->doc_ != doc_) {
        // A node from another document is copied in depth and stays where it was. The returned
        // node is the copy, with a new object typed by its new parent.
        child = xmlDocCopyNode(src, reinterpret_cast<xmlDoc*>(doc_->doc_), 1);
        if (!child) throw EXmlError("out of memory");
    } else {
        // Starts at the owner itself, so inserting a node into its own child list is refused as
        // well as into a deeper one.
        for (xmlNode* a = owner_; a; a = a->parent)
            if (a == src) throw EXMLDocError("A node cannot become its own descendant");
        child = src;
        // Unlinked before the target is looked up, so the index refers to the list without the
        // node. Moving A in A, B, C to index 1 gives B, A, C; index 2 or 3 puts it last.
        xmlUnlinkNode(child);
    }
    xmlNode* ref = ChildAt(owner_, index);
    if (ref)
        LinkBefore(ref, child);
    else
        LinkLast(owner_, child);
    // A moved element may still point at namespace declarations on its old ancestors. This ties it
    // and its subtree to declarations reachable from the new place.
    if (node->doc_ == doc_ && child->type == XML_ELEMENT_NODE)
        xmlReconciliateNs(reinterpret_cast<xmlDoc*>(doc_->doc_), child);
    return doc_->Share(doc_->Wrap(child));
}

void TXMLNodeList::Delete(int index) {
    xmlNode* n = At(index);
    if (!n) throw EListError(index);
    // Unlinked but not freed, as node objects may still refer to it; this serves attribute lists
    // as well.
    xmlUnlinkNode(n);
    doc_->Detached(n);
}

// Returns the index the node had, or -1 with the list unchanged when it is not there.
int TXMLNodeList::Remove(const NodePtr& node) {
    int i = IndexOf(node);
    if (i >= 0) Delete(i);
    return i;
}

void TXMLNodeList::Clear() {
    while (Count() > 0) Delete(0);
}

}  // namespace brl::xml
