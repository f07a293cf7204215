/*
 * Null-tolerant lookups over XML nodes plus a strict text-to-integer conversion. TextoEnteroXml
 * joins the two: it reads the attribute, lets EnteroDeTexto validate it and returns the original
 * text.
 */
#include "cfdi/documents/LecturaXmlBrl.h"

#include <cstdint>

namespace brl {

std::string AtributoXml(const xml::NodePtr& Nodo, const std::string& Nombre) {
    if (!Nodo) return std::string();
    std::optional<std::string> v = Nodo->GetAttribute(Nombre);
    return v ? std::move(*v) : std::string();
}

xml::NodePtr HijoXml(const xml::NodePtr& Nodo, std::string_view Nombre) {
    if (!Nodo) return nullptr;
    for (xml::NodePtr n = Nodo->ChildNodes().First(); n; n = n->NextSibling())
        if (n->NodeType() == xml::TNodeType::Element && n->NodeName() == Nombre) return n;
    return nullptr;
}

std::vector<xml::NodePtr> HijosXml(const xml::NodePtr& Nodo, std::string_view Nombre) {
    std::vector<xml::NodePtr> r;
    if (!Nodo) return r;
    for (xml::NodePtr n = Nodo->ChildNodes().First(); n; n = n->NextSibling())
        if (n->NodeType() == xml::TNodeType::Element && n->NodeName() == Nombre) r.push_back(n);
    return r;
}

std::int32_t EnteroDeTexto(const std::string& s) {
    // AtributoXml gives an empty string for an absent attribute, so absence ends up here as the
    // "Null" error.
    if (s.empty()) throw xml::EVariantTypeCastError("Null", "Integer");
    size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    bool negativo = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negativo = s[i++] == '-';
    size_t digitos = i;
    std::int64_t v = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Stopping past 2^31 keeps v far from 64-bit overflow, and the value left in v still fails
        // the range check below.
        if (v > 2147483648LL) break;
    }
    // 2147483648 passes only with a minus sign. "- 5" fails because no digit follows the sign
    // directly.
    bool valido = i > digitos && v <= (negativo ? 2147483648LL : 2147483647LL);
    while (valido && i < n && s[i] == ' ') ++i;
    // Leftover characters reject the text, as in "12a" or "1.5".
    if (!valido || i != n) throw xml::EVariantTypeCastError("OleStr", "Integer");
    return static_cast<std::int32_t>(negativo ? -v : v);
}

std::string TextoEnteroXml(const xml::NodePtr& Nodo, const std::string& Nombre) {
    std::string s = AtributoXml(Nodo, Nombre);
    EnteroDeTexto(s);
    return s;
}

}  // namespace brl
