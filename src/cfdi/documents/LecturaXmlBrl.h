#pragma once
// Reads of an element that change nothing in it: attributes by name and child elements
// by exact qualified name (prefix included).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/XmlDom.h"

namespace brl {

// The attribute's text; empty when the node or the attribute is absent.
std::string AtributoXml(const xml::NodePtr& Nodo, const std::string& Nombre);
// The first child element of exactly that name, or nullptr.
xml::NodePtr HijoXml(const xml::NodePtr& Nodo, std::string_view Nombre);
// Every child element of exactly that name, in document order.
std::vector<xml::NodePtr> HijosXml(const xml::NodePtr& Nodo, std::string_view Nombre);
// The text of a whole-number attribute as the document holds it. An absent attribute or
// a text that is not a 32-bit integer (blanks around an optional sign and digits)
// raises xml::EVariantTypeCastError, as the bindings' integer reads do.
std::string TextoEnteroXml(const xml::NodePtr& Nodo, const std::string& Nombre);
// The 32-bit integer of a text of that form; anything else raises xml::EVariantTypeCastError.
std::int32_t EnteroDeTexto(const std::string& Texto);

}  // namespace brl
