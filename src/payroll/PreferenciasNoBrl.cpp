/*
 * Reads company preferences by name as text, flag, real or integer. Every reader goes through
 * CampoPrefer, so a misspelled name raises an error and does not pass for an empty value.
 */
#include "payroll/PreferenciasNoBrl.h"

#include <stdexcept>

#include "common/PreferEmpresaBrl.h"

namespace brl {

const TbrlCampoPrefer& CampoPrefer(const TbrlPreferEmpresa& Prefer, const std::string& Nombre) {
    const TbrlCampoPrefer* c = Prefer.FieldByName(Nombre);
    if (!c) throw std::logic_error("La preferencia " + Nombre + " no está declarada.");
    return *c;
}

std::string PreferTexto(const TbrlPreferEmpresa& Prefer, const std::string& Nombre) {
    return CampoPrefer(Prefer, Nombre).GetAsString();
}

// Anything but a capital "S" is false, including "s" and an empty text.
bool PreferEsS(const TbrlPreferEmpresa& Prefer, const std::string& Nombre) {
    return PreferTexto(Prefer, Nombre) == "S";
}

double PreferReal(const TbrlPreferEmpresa& Prefer, const std::string& Nombre) {
    return CampoPrefer(Prefer, Nombre).GetAsFloat();
}

int PreferEntero(const TbrlPreferEmpresa& Prefer, const std::string& Nombre) {
    return CampoPrefer(Prefer, Nombre).GetAsInteger();
}

}  // namespace brl
