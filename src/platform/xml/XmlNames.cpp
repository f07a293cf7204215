// Names, namespaces, lookup and linking of libxml2 nodes.
#include <libxml/xmlsave.h>

#include <cstring>
#include <strings.h>

#include "platform/xml/XmlPrivate.h"

namespace brl::xml::detail {

// The view points into the node's own strings, so it lasts only until the node is renamed or
// freed. With a bound namespace the name is taken as local and is not searched for a colon;
// without one, "p:x" gives "p" and "x" gives an empty view.
std::string_view PrefixOf(const xmlNode* n) {
    if (n->ns) return SV(n->ns->prefix);
    std::string_view name = SV(n->name);
    auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::string_view LocalOf(const xmlNode* n) {
    std::string_view name = SV(n->name);
    if (n->ns) return name;
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string QNameOf(const xmlNode* n) {
    if (n->ns && n->ns->prefix) return std::string(C(n->ns->prefix)) + ":" + C(n->name);
    // The bare name is enough here: an undeclared "p:x" already carries its prefix, and a default
    // namespace has none to add.
    return n->name ? C(n->name) : "";
}

const char* NsOf(const xmlNode* n) { return n->ns && n->ns->href ? C(n->ns->href) : ""; }

std::string_view LocalPart(std::string_view tag) {
    auto colon = tag.find(':');
    return colon == std::string_view::npos ? tag : tag.substr(colon + 1);
}

bool QNameIs(const xmlNode* n, std::string_view tag) {
    std::string_view prefix = PrefixOf(n), local = LocalOf(n);
    if (prefix.empty()) return local == tag;
    // The size test comes first so that the indexing after it stays in range: for "p:x" the sizes
    // are 1 + 1 + 1 = 3.
    return tag.size() == prefix.size() + 1 + local.size() && tag.substr(0, prefix.size()) == prefix &&
           tag[prefix.size()] == ':' && tag.substr(prefix.size() + 1) == local;
}

bool NsMatches(const char* want, const xmlNode* n) {
    // An empty Want therefore cannot ask for nodes without a namespace.
    if (!want || !*want) return true;
    const char* have = NsOf(n);
    return strcmp(want, have) == 0 || strcasecmp(want, have) == 0;
}

xmlNode* FindChildElement(xmlNode* parent, std::string_view tag, const char* ns) {
    for (xmlNode* c = parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && NsMatches(ns, c) && NameIs(c, tag)) return c;
    return nullptr;
}

// A prefix is looked up from the parent upwards. When nothing declares it, the full "p:x" stays as
// the name with no namespace, the form that PrefixOf and LocalOf can split again.
xmlNode* NewElementFor(xmlNode* parent, std::string_view name) {
    std::string n(name);
    auto colon = n.find(':');
    xmlDoc* doc = parent->doc;
    if (colon != std::string::npos) {
        std::string prefix = n.substr(0, colon);
        xmlNs* ns = parent->type == XML_ELEMENT_NODE ? xmlSearchNs(doc, parent, X(prefix.c_str())) : nullptr;
        if (ns) return xmlNewDocNode(doc, ns, X(n.c_str() + colon + 1), nullptr);
        return xmlNewDocNode(doc, nullptr, X(n.c_str()), nullptr);
    }
    if (parent->type == XML_ELEMENT_NODE) {
        if (parent->ns) return xmlNewDocNode(doc, parent->ns, X(n.c_str()), nullptr);
        std::string_view prefix = PrefixOf(parent);
        // Under an undeclared "p:a", a child "b" is retried as "p:b". That name has a colon, so
        // the second call cannot recurse again.
        if (!prefix.empty()) return NewElementFor(parent, std::string(prefix) + ":" + n);
    }
    return xmlNewDocNode(doc, nullptr, X(n.c_str()), nullptr);
}

// Linking by hand: libxml2's own functions merge adjacent text nodes, which
// would free nodes that node objects still refer to.
void LinkLast(xmlNode* parent, xmlNode* child) {
    // The child must already be out of its old list, since its former neighbours are not updated
    // here.
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

void LinkBefore(xmlNode* ref, xmlNode* child) {
    xmlNode* parent = ref->parent;
    child->parent = parent;
    child->next = ref;
    child->prev = ref->prev;
    // parent->last needs no change, because ref stays behind the child.
    if (ref->prev)
        ref->prev->next = child;
    else
        parent->children = child;
    ref->prev = child;
}

int ChildCount(const xmlNode* parent) {
    int n = 0;
    for (const xmlNode* c = parent->children; c; c = c->next) ++n;
    return n;
}

// An index at or past the child count runs off the list and gives null, as a negative one does.
xmlNode* ChildAt(xmlNode* parent, int index) {
    if (index < 0) return nullptr;
    xmlNode* c = parent->children;
    while (c && index-- > 0) c = c->next;
    return c;
}

xmlAttr* FindAttr(xmlNode* element, std::string_view name) {
    if (!element || element->type != XML_ELEMENT_NODE) return nullptr;
    for (xmlAttr* a = element->properties; a; a = a->next) {
        std::string_view an = SV(a->name);
        // libxml2 stores the local name of an attribute that has a namespace, so "x" finds "p:x"
        // here, and the first match in document order wins.
        if (an == name) return a;
        // The cast works because NameIs reads just name and ns, which xmlAttr and xmlNode keep at
        // the same place.
        if ((a->ns || an.find(':') != std::string_view::npos) && NameIs(reinterpret_cast<const xmlNode*>(a), name))
            return a;
    }
    return nullptr;
}

void AddEmptyAttr(xmlNode* element, std::string_view name) {
    // No text child: the value is empty.
    auto colon = name.find(':');
    // xmlNewProp adds without looking for the same name, so the caller must know that the
    // attribute is not there yet.
    if (colon == std::string_view::npos) {
        xmlNewProp(element, X(std::string(name).c_str()), nullptr);
        return;
    }
    SetAttrValue(element, nullptr, name, "");
}

std::string AttrValue(const xmlAttr* attr) {
    const xmlNode* t = attr->children;
    if (!t) return {};
    // A single text child is read in place; a longer list is joined by libxml2 into a new string
    // that must go back through xmlFree.
    if (!t->next && t->type == XML_TEXT_NODE) return t->content ? C(t->content) : "";
    xmlChar* v = xmlNodeListGetString(attr->doc, attr->children, 1);
    std::string s = v ? C(v) : "";
    xmlFree(v);
    return s;
}

void SetAttrValue(xmlNode* element, xmlAttr* attr, std::string_view name, const std::string& value) {
    if (attr) {
        // The attribute keeps its own namespace and stored name, however Name spells them.
        xmlSetNsProp(element, attr->ns, attr->name, X(value.c_str()));
        return;
    }
    std::string n(name);
    auto colon = n.find(':');
    if (colon != std::string::npos) {
        std::string prefix = n.substr(0, colon);
        if (xmlNs* ns = xmlSearchNs(element->doc, element, X(prefix.c_str()))) {
            xmlNewNsProp(element, ns, X(n.c_str() + colon + 1), X(value.c_str()));
            return;
        }
    }
    // A prefix that nothing declares ends up here too, and "p:x" becomes the whole attribute name.
    xmlNewProp(element, X(n.c_str()), X(value.c_str()));
}

namespace {
// Takes ownership of the buffer: the text is copied out before the buffer is freed.
std::string Take(xmlBufferPtr buf) {
    std::string s(C(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
    xmlBufferFree(buf);
    return s;
}
}  // namespace

std::string NodeXml(xmlNode* node) {
    xmlBufferPtr buf = xmlBufferCreate();
    if (node->type == XML_ELEMENT_NODE) {
        // A copy at the top of a scratch document declares every namespace it uses.
        xmlDocPtr scratch = xmlNewDoc(X("1.0"));
        xmlNode* copy = xmlDocCopyNode(node, scratch, 1);
        xmlDocSetRootElement(scratch, copy);
        xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL);
        xmlSaveTree(save, copy);
        // Closing flushes the output into buf, so it has to come before Take.
        xmlSaveClose(save);
        // The copy is the root of the scratch document and is freed with it.
        xmlFreeDoc(scratch);
    } else if (node->type == XML_ATTRIBUTE_NODE) {
        std::string s = QNameOf(node) + "=\"";
        // Escaping keeps a quote or ampersand in the value from breaking the quoted form built
        // here.
        xmlChar* esc = xmlEncodeSpecialChars(node->doc, X(AttrValue(reinterpret_cast<xmlAttr*>(node)).c_str()));
        s += C(esc);
        xmlFree(esc);
        // This branch returns without Take, so it frees the unused buffer itself.
        xmlBufferFree(buf);
        return s + "\"";
    } else {
        xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL);
        xmlSaveTree(save, node);
        xmlSaveClose(save);
    }
    return Take(buf);
}

}  // namespace brl::xml::detail
