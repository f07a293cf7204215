#pragma once
// How the payroll model reads the company's payroll preferences: by name, flags
// compared with "S" exactly, numbers with the system's number format.
#include <string>

namespace brl {

class TbrlPreferEmpresa;
class TbrlCampoPrefer;

// The declared preference of that name; an undeclared name is a programming error.
const TbrlCampoPrefer& CampoPrefer(const TbrlPreferEmpresa& Prefer, const std::string& Nombre);
std::string PreferTexto(const TbrlPreferEmpresa& Prefer, const std::string& Nombre);
bool PreferEsS(const TbrlPreferEmpresa& Prefer, const std::string& Nombre);
double PreferReal(const TbrlPreferEmpresa& Prefer, const std::string& Nombre);
int PreferEntero(const TbrlPreferEmpresa& Prefer, const std::string& Nombre);

}  // namespace brl
