#pragma once
// A namespace-aware XML DOM over libxml2: documents, nodes, child and attribute
// lists, safe parsing and serialisation. Every node object belongs to its
// document; a std::shared_ptr to any node keeps the whole document alive.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct _xmlNode;
struct _xmlDoc;
struct _xmlDict;

namespace brl::xml {

// Failures of the XML layer.
class EXmlError : public std::runtime_error {
public:
    explicit EXmlError(const std::string& message) : std::runtime_error(message) {}
};

// Text that is not well-formed, or that the safe parser refuses (DTD, too large).
class EDOMParseError : public EXmlError {
public:
    EDOMParseError(const std::string& reason, int line, int column);
    const std::string& Reason() const { return reason_; }
    int Line() const { return line_; }
    int Column() const { return column_; }

private:
    std::string reason_;
    int line_;
    int column_;
};

// A node that does not have the type asked for: "Interface not supported".
class EIntfCastError : public EXmlError {
public:
    EIntfCastError();
};

// "List index out of bounds (%d)".
class EListError : public EXmlError {
public:
    explicit EListError(long index);
};

// "Could not convert variant of type (%s) into type (%s)".
class EVariantTypeCastError : public EXmlError {
public:
    EVariantTypeCastError(const std::string& from, const std::string& to);
};

// Misuse of a node, e.g. "Element "%s" does not contain a single text node".
class EXMLDocError : public EXmlError {
public:
    explicit EXMLDocError(const std::string& message) : EXmlError(message) {}
};

enum class TNodeType { Element, Attribute, Text, CData, Comment, ProcessingInstruction, Other };

class TXMLDocument;
class TXMLNode;
class TXMLNodeCollection;
struct TypeInfo;
struct BindingAccess;
using IXMLNode = TXMLNode;
using IXMLDocument = TXMLDocument;
using NodePtr = std::shared_ptr<TXMLNode>;
using DocumentPtr = std::shared_ptr<TXMLDocument>;

// The child nodes of a node (every kind, text included) or its attributes.
class TXMLNodeList {
public:
    int Count() const;
    NodePtr Get(int index) const;  // EListError outside 0..Count-1
    NodePtr operator[](int index) const { return Get(index); }
    NodePtr First() const;          // nullptr when empty
    NodePtr Last() const;
    // First element (or attribute) whose qualified or local name is Name; nullptr when none.
    NodePtr FindNode(const std::string& name) const;
    // The same, limited to the namespace given (compared without regard to case).
    NodePtr FindNode(const std::string& name, const std::string& namespaceURI) const;
    int IndexOf(const NodePtr& node) const;  // -1 when absent
    // Child lists only. A node of another document is copied in; a node of this
    // document is moved. Returns the node as it stands in this list.
    NodePtr Add(const NodePtr& node);
    NodePtr Insert(int index, const NodePtr& node);  // index Count appends
    void Delete(int index);
    int Remove(const NodePtr& node);  // index it had, -1 when absent
    void Clear();

private:
    friend class TXMLNode;
    friend class TXMLDocument;
    TXMLNodeList(TXMLDocument* doc, _xmlNode* owner, bool attributes)
        : doc_(doc), owner_(owner), attributes_(attributes) {}
    _xmlNode* At(int index) const;
    TXMLDocument* doc_;
    _xmlNode* owner_;  // the element, or the document node for top-level nodes
    bool attributes_;
};

class TXMLNode {
public:
    virtual ~TXMLNode();
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    TNodeType NodeType() const;
    std::string NodeName() const;  // qualified name
    std::string LocalName() const;
    std::string Prefix() const;
    std::string NamespaceURI() const;

    // Element: the text of its single text child, "" when it has no children,
    // EXMLDocError otherwise. Attribute: its value. Text, comment: the content.
    std::string Text() const;
    void SetText(const std::string& value);
    // As Text, but an empty value is null.
    std::optional<std::string> NodeValue() const;
    void SetNodeValue(const std::string& value) { SetText(value); }
    bool IsTextElement() const;
    bool HasChildNodes() const;

    // Attributes are found by qualified or local name, in any namespace.
    bool HasAttribute(const std::string& name) const;
    std::optional<std::string> GetAttribute(const std::string& name) const;
    // Creates or replaces; "xmlns" and "xmlns:p" declare a namespace instead.
    void SetAttribute(const std::string& name, const std::string& value);
    void RemoveAttribute(const std::string& name);
    TXMLNodeList AttributeNodes();
    TXMLNodeList ChildNodes();

    // New element appended as the last child. A prefixed name takes the namespace
    // declared for its prefix here or on an ancestor (none when undeclared); an
    // unprefixed name takes this element's prefix and namespace.
    NodePtr AddChild(const std::string& name);
    // New element in the namespace given, declared on it when not in scope.
    NodePtr AddChild(const std::string& name, const std::string& namespaceURI);
    // Declares a prefix ("" for the default namespace) on this element.
    void DeclareNamespace(const std::string& prefix, const std::string& namespaceURI);
    // An unattached copy in the same document that declares what it uses.
    NodePtr CloneNode(bool deep);

    NodePtr ParentNode() const;
    NodePtr NextSibling() const;
    NodePtr PreviousSibling() const;
    DocumentPtr OwnerDocument() const;

    // The node as text, with the namespace declarations in scope that its subtree uses.
    std::string XML() const;

    // Binding type of this node object (the plain type for unbound nodes).
    const TypeInfo& Type() const { return *type_; }

protected:
    TXMLNode() = default;

private:
    friend class TXMLDocument;
    friend class TXMLNodeList;
    friend class TXMLNodeCollection;
    friend struct BindingAccess;
    _xmlNode* node_ = nullptr;
    TXMLDocument* doc_ = nullptr;
    const TypeInfo* type_ = nullptr;
    // Binding state fixed when the node object is made.
    const char* regNs_ = nullptr;  // namespace of the element then (interned)
    std::string regPrefix_;        // name prefix in force then (run-time prefixed units)
    std::uint64_t regOff_ = 0;     // registrations left out by a unit flag
    std::vector<TXMLNodeCollection*> lists_;
};

class TXMLDocument : public std::enable_shared_from_this<TXMLDocument> {
public:
    ~TXMLDocument();
    TXMLDocument(const TXMLDocument&) = delete;
    TXMLDocument& operator=(const TXMLDocument&) = delete;

    NodePtr DocumentElement();  // nullptr when there is none
    // Creates the document element (EXMLDocError when there is one already).
    NodePtr AddChild(const std::string& name, const std::string& namespaceURI = "");
    TXMLNodeList ChildNodes();  // top-level nodes: comments, processing instructions, the root

    // The whole document as UTF-8 text, without indentation unless Format.
    std::string XML(bool format = false) const;
    void SaveToFile(const std::string& path, bool format = false) const;

    bool HasDeclaration() const { return hasDeclaration_; }
    std::string Version() const;

    // Node object of a libxml2 node of this document (made on first use).
    TXMLNode* Wrap(_xmlNode* node);
    NodePtr Share(TXMLNode* node) { return node ? NodePtr(shared_from_this(), node) : nullptr; }
    template <class T>
    std::shared_ptr<T> Share(T* node) {
        return node ? std::shared_ptr<T>(shared_from_this(), node) : nullptr;
    }

private:
    friend class TXMLNode;
    friend class TXMLNodeList;
    friend class TXMLNodeCollection;
    friend struct BindingAccess;
    friend DocumentPtr NewXMLDocument(const std::string& version);
    friend DocumentPtr AdoptParsed(_xmlDoc* doc, bool hasDeclaration);
    explicit TXMLDocument(_xmlDoc* doc, bool hasDeclaration);
    TXMLNode* Adopt(_xmlNode* node, const TypeInfo& type);
    void Detached(_xmlNode* node) { detached_.push_back(node); }
    const char* Intern(const char* text);
    const TypeInfo* TypeFor(_xmlNode* element);

    _xmlDoc* doc_;
    bool hasDeclaration_;
    std::vector<std::unique_ptr<TXMLNode>> owned_;
    std::vector<_xmlNode*> detached_;  // taken out of the tree; freed with the document
    const char* lastText_ = nullptr;
    const char* lastInterned_ = nullptr;
    // Document-level binding (GetDocBinding).
    std::string namePrefix_;  // element-name prefix of units that take it per document
    std::string rootTag_;
    std::string rootNs_;
    const TypeInfo* rootType_ = nullptr;
};

struct ParseOptions {
    // Keep text nodes that hold only white space (they are dropped by default,
    // outside xml:space="preserve").
    bool preserveWhitespace = false;
};

// Largest text or file that the parser accepts.
constexpr std::size_t kMaxXmlBytes = 64u * 1024u * 1024u;

// A new empty document whose text begins with the declaration of Version.
DocumentPtr NewXMLDocument(const std::string& version = "1.0");
// Parses a whole document. No network, no DTD, no entity declarations: a document
// type declaration is refused. EDOMParseError on anything that is not well-formed.
DocumentPtr LoadXMLData(const std::string& text, const ParseOptions& options = {});
DocumentPtr LoadXMLDocument(const std::string& path, const ParseOptions& options = {});

}  // namespace brl::xml
