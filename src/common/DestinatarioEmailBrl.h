/*
 * Holds the name and address of the last text parsed.
 */
#pragma once
// One recipient parsed from "name|address" or "address".
#include <string>

namespace brl {

class TbrlDestinatarioEmail {
public:
    TbrlDestinatarioEmail() = default;
    bool LoadFromString(const std::string& ADestinatarioStr, std::string& DescError);

    const std::string& Nombre() const { return FNombre; }
    const std::string& Email() const { return FEmail; }
    bool Loaded() const { return FLoaded; }

private:
    std::string FNombre;
    std::string FEmail;
    // True only after a successful LoadFromString; each new call clears it first.
    bool FLoaded = false;
};

}  // namespace brl
