#pragma once
// Typed-node runtime under the generated schema bindings (tools/bindgen).
// A binding unit describes each element type with a TypeInfo; node objects of
// those types are made when an element is first reached, by the registrations
// of its parent (or the document-level binding for the root).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/xml/XmlDom.h"

namespace brl::xml {

// How a unit looks children up; the points where the binding families differ.
struct BindingInfo {
    enum class Lookup : std::uint8_t {
        Registered,  // a child getter asks for the registered tag
        Local,       // ... for the local part of the registered tag
    };
    enum class ListItems : std::uint8_t {
        ParentPrefix,  // item tag is the parent's prefix + local name, matched by qualified name
        Registered,    // item tag as registered, matched by local name and item type
    };
    enum class Insert : std::uint8_t {
        AppendPastEnd,  // an index at or past the end appends
        Error,          // an index past the end raises EListError
    };
    enum class EmptyText : std::uint8_t {
        NewRoot,  // loading "" gives a new root without XML declaration
        Error,    // loading "" is a parse error
    };
    const char* unit;
    Lookup lookup;
    ListItems listItems;
    Insert insert;
    EmptyText emptyText;
    // Units whose element names carry a prefix chosen at load time: the prefix in force.
    const std::string& (*prefix)();
    // Units whose element names carry the prefix that their document was loaded with.
    bool documentPrefix = false;
};

enum class TKind : std::uint8_t { Node, Collection, List, TextList };

struct TChildReg {
    const char* tag;
    const TypeInfo* type;
    bool (*enabled)();  // nullptr: always registered
};

struct TListDef {
    const TypeInfo* list;
    const TypeInfo* item;  // nullptr for a text list (plain items)
    const char* itemTag;
};

struct TypeInfo {
    const char* name;
    const BindingInfo* binding;  // nullptr for the plain node type
    TKind kind;
    TXMLNode* (*create)();
    const TChildReg* regs;
    int nregs;
    const TListDef* lists;
    int nlists;
    const char* itemTag;         // collections
    const TypeInfo* itemType;
};

template <class T>
TXMLNode* MakeNode() {
    return new T();
}

// The type of every node that no registration binds.
extern const TypeInfo kPlainNode;

// A node that is a list of items: either its own child elements (a collection
// element) or those of the element that holds the list.
class TXMLNodeCollection : public TXMLNode {
public:
    int Count() const;
    NodePtr GetNode(int index);
    void Delete(int index);
    void Clear();
    const std::string& ItemTag() const { return itemTag_; }

protected:
    TXMLNodeCollection() = default;

private:
    friend class TXMLDocument;
    friend struct BindingAccess;
    bool IsItem(_xmlNode* child) const;
    _xmlNode* ItemAt(int index) const;
    std::string itemTag_;
    const char* itemNs_ = nullptr;
    const TypeInfo* itemType_ = nullptr;
    bool qualified_ = false;  // items matched by qualified name
};
using IXMLNodeCollection = TXMLNodeCollection;

// The node as type T, or EIntfCastError ("Interface not supported").
template <class T>
std::shared_ptr<T> Cast(const NodePtr& node) {
    if (!node || &node->Type() != &T::kType) throw EIntfCastError();
    return std::shared_ptr<T>(node, static_cast<T*>(node.get()));
}
// The node as type T, or nullptr.
template <class T>
std::shared_ptr<T> Supports(const NodePtr& node) {
    if (!node || &node->Type() != &T::kType) return nullptr;
    return std::shared_ptr<T>(node, static_cast<T*>(node.get()));
}

// Document-level binding of a unit: the root tag, its type and its namespace.
struct RootBinding {
    const char* tag;
    const TypeInfo* type;
    const char* ns;  // "" binds the tag in any namespace
};

// Registers the root binding with the document and returns its document element,
// created when the document has none (named Tag, in Ns declared under the tag's prefix).
NodePtr GetDocBinding(const DocumentPtr& doc, const std::string& tag, const TypeInfo& type,
                      const std::string& ns);

// The accessors that generated code calls.
struct BindingAccess {
    static std::string AttrText(TXMLNode& n, const char* name);
    static void SetAttrText(TXMLNode& n, const char* name, const std::string& value);
    static std::int32_t AttrInt(TXMLNode& n, const char* name);
    static std::int16_t AttrInt16(TXMLNode& n, const char* name);
    static void SetAttrInt(TXMLNode& n, const char* name, std::int64_t value);
    static std::string AttrValueText(TXMLNode& n, const char* name);
    static TXMLNode* ChildNode(TXMLNode& n, const char* tag, const TypeInfo& expected);
    static TXMLNodeCollection* ListField(TXMLNode& n, int index);
    static std::string ChildText(TXMLNode& n, const char* tag);
    static void SetChildText(TXMLNode& n, const char* tag, const std::string& value);
    static TXMLNode* Item(TXMLNodeCollection& c, int index, const TypeInfo* expected);
    static TXMLNode* AddItem(TXMLNodeCollection& c, const TypeInfo* expected);
    static TXMLNode* InsertItem(TXMLNodeCollection& c, int index, const TypeInfo* expected);
    static std::string TextItem(TXMLNodeCollection& c, int index);
    static NodePtr AddTextItem(TXMLNodeCollection& c, const std::string& text);
    static NodePtr InsertTextItem(TXMLNodeCollection& c, int index, const std::string& text);

    // Load and New of a unit.
    // NamePrefix: the element-name prefix that the document keeps (documentPrefix units).
    static NodePtr Load(const std::string& text, const RootBinding& root, const std::string& namePrefix = "");
    static NodePtr New(const RootBinding& root);

    // Runtime internals.
    static void AfterConstruction(TXMLNode& n);
    static TXMLNode* NewItem(TXMLNodeCollection& c, _xmlNode* before, const TypeInfo* expected);
    static const TypeInfo* RegisteredType(TXMLNode& parent, _xmlNode* child);
    static const std::string* NamePrefix(const TXMLNode& n);
    static std::string_view LookupName(TXMLNode& n, const char* tag, std::string& scratch);
    static NodePtr DocBinding(const DocumentPtr& doc, const std::string& tag, const TypeInfo& type,
                              const std::string& ns);

    template <class T>
    static std::shared_ptr<T> Share(TXMLNode* n) {
        return n->doc_->Share(static_cast<T*>(n));
    }
    template <class T>
    static std::shared_ptr<T> Child(TXMLNode& n, const char* tag) {
        return Share<T>(ChildNode(n, tag, T::kType));
    }
    template <class T>
    static std::shared_ptr<T> List(TXMLNode& n, int index) {
        return Share<T>(ListField(n, index));
    }
    template <class T>
    static std::shared_ptr<T> Get(TXMLNodeCollection& c, int index) {
        return Share<T>(Item(c, index, &T::kType));
    }
    template <class T>
    static std::shared_ptr<T> Add(TXMLNodeCollection& c) {
        return Share<T>(AddItem(c, &T::kType));
    }
    template <class T>
    static std::shared_ptr<T> Insert(TXMLNodeCollection& c, int index) {
        return Share<T>(InsertItem(c, index, &T::kType));
    }
};

// Sets a flag of a unit for the time of a call and puts it back to true after.
class TFlagScope {
public:
    TFlagScope(bool& flag, bool value) : flag_(flag) { flag_ = value; }
    ~TFlagScope() { flag_ = true; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace brl::xml
