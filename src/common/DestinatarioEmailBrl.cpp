/*
 * Splits a recipient text at its first "|" into name and address, and marks it as loaded once the
 * address passes the validator.
 */
#include "common/DestinatarioEmailBrl.h"

#include "common/ValidadorEmailBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

bool TbrlDestinatarioEmail::LoadFromString(const std::string& ADestinatarioStr, std::string& DescError) {
    FLoaded = false;
    const std::string texto = os::Trim(ADestinatarioStr);
    std::string nombre, direccion;
    const auto p = texto.find('|');
    if (p == std::string::npos) {
        direccion = texto;
    } else {
        nombre = os::Trim(texto.substr(0, p));
        direccion = os::Trim(texto.substr(p + 1));
    }
    // Set even when the address is then refused, so callers must look at Loaded() or the result
    // before using the fields.
    FNombre = nombre;
    if (direccion.empty()) {
        DescError = "La dirección no cumple con el formato nombre@dominio.";
        return false;
    }
    FEmail = direccion;
    if (!TbrlValidadorEmail::ValidarEmail(FEmail, DescError)) return false;
    FLoaded = true;
    return true;
}

}  // namespace brl
