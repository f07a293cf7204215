#pragma once
// Where the payroll calculations send the warnings they would show the user. Until
// the message dialogs exist warnings are logged; a sink never waits for an answer.
#include <memory>
#include <string>

namespace brl {

class IbrlAvisosNo {
public:
    virtual ~IbrlAvisosNo() = default;
    virtual void MensajeAdvertencia(const std::string& Texto) = 0;
};

// Writes "Advertencia: " and the text as one line to standard error.
class TbrlAvisosNoLog : public IbrlAvisosNo {
public:
    void MensajeAdvertencia(const std::string& Texto) override;
};

}  // namespace brl
