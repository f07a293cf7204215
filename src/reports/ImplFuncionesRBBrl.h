#pragma once
// The work of the report functions by registered name, gathered from the families.
#include <map>
#include <string>

#include "platform/report/Functions.h"

namespace brl::reports {

// Names compare without regard to case, as the engine's do.
struct SinMayusculas {
    bool operator()(const std::string& a, const std::string& b) const;
};
using MapaFuncionesRB = std::map<std::string, report::ReportFunctionImpl, SinMayusculas>;

void AgregaFuncionesCfd(MapaFuncionesRB& Mapa);
void AgregaFuncionesStrings(MapaFuncionesRB& Mapa);
void AgregaFuncionesQuery(MapaFuncionesRB& Mapa);

// Null when the name has no work built.
report::ReportFunctionImpl ImplFuncionRB(const std::string& Nombre);

}  // namespace brl::reports
