/*
 * Looks up a report function's implementation by name, ignoring case, in one map filled by the
 * three families.
 */
#include "reports/ImplFuncionesRBBrl.h"

#include <strings.h>

namespace brl::reports {

bool SinMayusculas::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

report::ReportFunctionImpl ImplFuncionRB(const std::string& Nombre) {
    // Built once, on the first call, and only read afterwards.
    static const MapaFuncionesRB mapa = [] {
        MapaFuncionesRB m;
        AgregaFuncionesCfd(m);
        AgregaFuncionesStrings(m);
        AgregaFuncionesQuery(m);
        return m;
    }();
    auto it = mapa.find(Nombre);
    return it == mapa.end() ? nullptr : it->second;
}

}  // namespace brl::reports
