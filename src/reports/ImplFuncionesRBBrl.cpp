#include "reports/ImplFuncionesRBBrl.h"

namespace brl::reports {

report::ReportFunctionImpl ImplFuncionRB(const std::string& Nombre) {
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
