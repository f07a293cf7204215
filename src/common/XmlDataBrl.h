#pragma once
// The XML look-ups shared by the document mappers and report functions: a child by
// name (with or without namespace prefix), a path of names joined by "|", repeated
// detail elements, attributes whose first letter may be upper case, and texts or
// files parsed into documents (safe parsing: no network, no DTD, no entities).
#include <string>
#include <vector>

#include "platform/xml/XmlDom.h"

namespace brl {

class TbrlXmlData {
public:
    TbrlXmlData() = default;

    // True: names must match exactly, prefix included. False: an unprefixed name
    // also matches the local part of a prefixed child.
    bool NamespaceEstricto() const { return FNamespaceEstricto; }
    void SetNamespaceEstricto(bool Value) { FNamespaceEstricto = Value; }

    xml::NodePtr FindChildNode(const xml::NodePtr& RootNode, const std::string& NodeName) const;
    xml::NodePtr GetNodeAtPath(const xml::NodePtr& RootNode, const std::string& NodePath) const;
    bool GetNodeValueAtPath(const xml::NodePtr& RootNode, const std::string& NodePath, std::string& Valor) const;
    // From the first child of that name on, every following sibling of that name.
    void GetDetailNodes(const xml::NodePtr& RootNode, const std::string& DetailNodeName,
                        std::vector<xml::NodePtr>& NodeList) const;
    // "version" also finds "Version"; "Version" finds only "Version".
    xml::NodePtr FindAttrNode(const xml::NodePtr& Node, const std::string& AttrName) const;
    bool GetAttrValue(const xml::NodePtr& Node, const std::string& AttrName, std::string& Valor) const;

    // A copy of the text's document element (it keeps its own document alive).
    // A text that does not parse raises xml::EDOMParseError.
    xml::NodePtr StrToXmlNode(const std::string& XmlString);
    xml::DocumentPtr StrToXmlDoc(const std::string& XmlString) const;
    xml::DocumentPtr FileToXmlDoc(const std::string& FileName) const;

private:
    bool FNamespaceEstricto = true;
    xml::DocumentPtr FXmlDoc;

    bool Coincide(const std::string& Nombre, const std::string& Buscado) const;
};

}  // namespace brl
