/*
 * Finds elements, texts and attributes in an XML tree and turns strings or files into documents.
 * The element searches share one name rule, Coincide, which can ignore a namespace prefix; paths
 * are walked by repeated child searches. A missing node comes back as null and is accepted as a
 * starting point, so lookups can be chained without checks in between.
 */
#include "common/XmlDataBrl.h"

namespace brl {

bool TbrlXmlData::Coincide(const std::string& Nombre, const std::string& Buscado) const {
    if (Nombre == Buscado) return true;
    // A prefix in the searched name, or strict mode, demands an exact match. Otherwise "x:Total"
    // matches "Total", but "Total" never matches "x:Total".
    if (FNamespaceEstricto || Buscado.find(':') != std::string::npos) return false;
    size_t p = Nombre.find(':');
    return p != std::string::npos && Nombre.compare(p + 1, std::string::npos, Buscado) == 0;
}

xml::NodePtr TbrlXmlData::FindChildNode(const xml::NodePtr& RootNode, const std::string& NodeName) const {
    if (!RootNode) return nullptr;
    for (xml::NodePtr n = RootNode->ChildNodes().First(); n; n = n->NextSibling())
        if (n->NodeType() == xml::TNodeType::Element && Coincide(n->NodeName(), NodeName)) return n;
    return nullptr;
}

// Names are separated by '|' and start at the children of RootNode, not at RootNode itself. For
// "A|BC" the first pass takes "A" and moves inicio to 2, and the second takes "BC". Each step
// keeps the first match and does not go back: if the first A has no BC, a second A is not tried.
xml::NodePtr TbrlXmlData::GetNodeAtPath(const xml::NodePtr& RootNode, const std::string& NodePath) const {
    if (NodePath.empty()) return nullptr;
    xml::NodePtr nodo = RootNode;
    size_t inicio = 0;
    while (nodo) {
        size_t fin = NodePath.find('|', inicio);
        nodo = FindChildNode(nodo, NodePath.substr(inicio, fin == std::string::npos ? fin : fin - inicio));
        if (fin == std::string::npos) break;
        inicio = fin + 1;
    }
    return nodo;
}

// The result tells a missing node from an empty one, since Valor is empty in both cases.
bool TbrlXmlData::GetNodeValueAtPath(const xml::NodePtr& RootNode, const std::string& NodePath,
                                     std::string& Valor) const {
    xml::NodePtr n = GetNodeAtPath(RootNode, NodePath);
    Valor = n ? n->Text() : std::string();
    return n != nullptr;
}

void TbrlXmlData::GetDetailNodes(const xml::NodePtr& RootNode, const std::string& DetailNodeName,
                                 std::vector<xml::NodePtr>& NodeList) const {
    NodeList.clear();
    // Siblings are matched by the same rule as the first one, so a loose search for
    // an unprefixed name also collects the prefixed details.
    for (xml::NodePtr n = FindChildNode(RootNode, DetailNodeName); n; n = n->NextSibling())
        if (n->NodeType() == xml::TNodeType::Element && Coincide(n->NodeName(), DetailNodeName))
            NodeList.push_back(n);
}

// Tries the name as given and with its first ASCII letter in upper case: "total" also finds
// "Total", but not the reverse. Prefixes are not ignored here.
xml::NodePtr TbrlXmlData::FindAttrNode(const xml::NodePtr& Node, const std::string& AttrName) const {
    if (!Node || Node->NodeType() != xml::TNodeType::Element) return nullptr;
    std::string mayuscula = AttrName;
    if (!mayuscula.empty() && mayuscula[0] >= 'a' && mayuscula[0] <= 'z') mayuscula[0] -= 32;
    xml::TXMLNodeList attrs = Node->AttributeNodes();
    for (int i = 0; i < attrs.Count(); ++i) {
        xml::NodePtr a = attrs.Get(i);
        std::string nombre = a->NodeName();
        if (nombre == AttrName || nombre == mayuscula) return a;
    }
    return nullptr;
}

bool TbrlXmlData::GetAttrValue(const xml::NodePtr& Node, const std::string& AttrName, std::string& Valor) const {
    xml::NodePtr a = FindAttrNode(Node, AttrName);
    Valor = a ? a->Text() : std::string();
    return a != nullptr;
}

xml::NodePtr TbrlXmlData::StrToXmlNode(const std::string& XmlString) {
    FXmlDoc = xml::LoadXMLData(XmlString);
    xml::NodePtr raiz = FXmlDoc->DocumentElement();
    // A deep copy is taken before the member document is released, so the caller gets the whole
    // subtree; a document without a root gives null.
    xml::NodePtr copia = raiz ? raiz->CloneNode(true) : nullptr;
    FXmlDoc.reset();
    return copia;
}

xml::DocumentPtr TbrlXmlData::StrToXmlDoc(const std::string& XmlString) const { return xml::LoadXMLData(XmlString); }

xml::DocumentPtr TbrlXmlData::FileToXmlDoc(const std::string& FileName) const {
    return xml::LoadXMLDocument(FileName);
}

}  // namespace brl
