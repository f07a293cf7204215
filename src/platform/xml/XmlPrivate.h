#pragma once
// libxml2 helpers shared by the DOM and the binding runtime (not for other folders).
#include <libxml/tree.h>

#include <string>
#include <string_view>

#include "platform/xml/XmlDom.h"

namespace brl::xml {

DocumentPtr AdoptParsed(_xmlDoc* doc, bool hasDeclaration);

namespace detail {

inline const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
inline std::string_view SV(const xmlChar* s) { return s ? std::string_view(C(s)) : std::string_view(); }

// Names of elements and attributes. A node made under a prefix that nothing
// declared keeps the prefix in its name ("p:x") and has no namespace.
std::string_view PrefixOf(const xmlNode* n);
std::string_view LocalOf(const xmlNode* n);
std::string QNameOf(const xmlNode* n);
const char* NsOf(const xmlNode* n);  // "" when none
std::string_view LocalPart(std::string_view tag);
bool QNameIs(const xmlNode* n, std::string_view tag);
// Qualified or local name equals Tag.
inline bool NameIs(const xmlNode* n, std::string_view tag) { return LocalOf(n) == tag || QNameIs(n, tag); }
// Want empty or null matches any namespace; URIs compare without regard to case.
bool NsMatches(const char* want, const xmlNode* n);

xmlNode* FindChildElement(xmlNode* parent, std::string_view tag, const char* ns);
// A new unattached element named Name for a place under Parent.
xmlNode* NewElementFor(xmlNode* parent, std::string_view name);
void LinkLast(xmlNode* parent, xmlNode* child);
void LinkBefore(xmlNode* ref, xmlNode* child);
int ChildCount(const xmlNode* parent);
xmlNode* ChildAt(xmlNode* parent, int index);

xmlAttr* FindAttr(xmlNode* element, std::string_view name);
std::string AttrValue(const xmlAttr* attr);
void AddEmptyAttr(xmlNode* element, std::string_view name);
void SetAttrValue(xmlNode* element, xmlAttr* attr, std::string_view name, const std::string& value);

std::string NodeXml(xmlNode* node);

}  // namespace detail
}  // namespace brl::xml
