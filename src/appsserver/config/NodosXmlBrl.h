#pragma once
// Child look-ups shared by the readers of the settings file and the connection list.
#include <string>
#include <vector>

#include "platform/xml/XmlDom.h"

namespace brl::config {

// The first child element of that exact name, or nullptr.
inline xml::NodePtr ChildElement(const xml::NodePtr& parent, const std::string& name) {
    if (!parent) return nullptr;
    xml::TXMLNodeList children = parent->ChildNodes();
    for (int i = 0; i < children.Count(); ++i) {
        xml::NodePtr n = children[i];
        if (n->NodeType() == xml::TNodeType::Element && n->NodeName() == name) return n;
    }
    return nullptr;
}

// The text of that child ("" when it is missing); raises when it holds elements.
inline std::string ChildText(const xml::NodePtr& parent, const std::string& name) {
    xml::NodePtr n = ChildElement(parent, name);
    return n ? n->Text() : std::string();
}

inline std::vector<xml::NodePtr> ChildElements(const xml::NodePtr& parent) {
    std::vector<xml::NodePtr> out;
    if (!parent) return out;
    xml::TXMLNodeList children = parent->ChildNodes();
    for (int i = 0; i < children.Count(); ++i)
        if (children[i]->NodeType() == xml::TNodeType::Element) out.push_back(children[i]);
    return out;
}

}  // namespace brl::config
