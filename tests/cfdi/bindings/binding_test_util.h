#pragma once
// Small helpers of the complement binding tests.
#include <exception>
#include <functional>
#include <string>

#include "platform/xml/XmlDom.h"

namespace brl::test {

// The message of what F throws, or "no error".
inline std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// The whole document of a node as text.
inline std::string Xml(const xml::NodePtr& n) { return n->OwnerDocument()->XML(); }

}  // namespace brl::test
