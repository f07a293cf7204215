#pragma once
// Default e-mail bodies, one per kind of document, kept under "\CuerposEmails" of a
// settings tree as stream values (ANSI text, CR LF line breaks).
#include <cstdint>
#include <string>
#include <vector>

namespace brl {

class TbrlRegistry;

class TbrlCuerposEmails {
public:
    TbrlCuerposEmails() = default;

    TbrlRegistry* Registry() const { return FRegistry; }
    void SetRegistry(TbrlRegistry* Value) { FRegistry = Value; }

    // Memo is emptied; a missing key or value leaves it empty.
    void LeeCuerpo(const std::string& Clave, std::vector<std::string>& Memo);
    void EscribeCuerpo(const std::string& Clave, const std::vector<std::string>& Memo);

private:
    void RevisaRegistry() const;

    TbrlRegistry* FRegistry = nullptr;
    std::vector<std::uint8_t> FStream;
};

}  // namespace brl
