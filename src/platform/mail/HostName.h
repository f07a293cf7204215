#pragma once
// This machine's names as mail says them (EHLO, msg-id domains).
#include <string>

namespace brl::mail {

// The fully qualified name: the host name when it has a dot, else the canonical name it
// resolves to when that has one; "" when neither has.
const std::string& QualifiedHostName();

}  // namespace brl::mail
