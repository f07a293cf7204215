#pragma once
// Form check and normalisation of a Mexican tax id (RFC). It checks the letters,
// the date and the character sets of the homoclave; it computes no check digit.
#include <string>
#include <string_view>

namespace brl {

class TbrlValidadorRfc {
public:
    TbrlValidadorRfc() = default;

    // Stores the text and validates it at once.
    void SetRfc(std::string_view Value);
    const std::string& Rfc() const { return FRfc; }

    const std::string& RfcEstandarizado() const { return FRfcEstandarizado; }
    bool RfcValido() const { return FRfcValido; }
    // 0 none (also for an empty RFC), 2 length, 3 letters, 4 date digits,
    // 5 impossible date, 6 homoclave character.
    int ErrorCode() const { return FErrorCode; }

    bool HomoClaveOpcional() const { return FHomoClaveOpcional; }
    void SetHomoClaveOpcional(bool Value) { FHomoClaveOpcional = Value; }

private:
    std::string FRfc;
    bool FHomoClaveOpcional = false;
    std::string FRfcEstandarizado;
    bool FRfcValido = false;
    int FErrorCode = 0;
};

}  // namespace brl
