/*
 * Turns money and reals into integers or stable text, so that tax rows can be grouped by key and
 * amounts summed per name in a small list searched from the front.
 */
#include "cfdi/fillers/CfdFillerImpuestosBrl.h"

#include <charconv>
#include <cmath>

namespace brl {

std::int64_t DiezMilesimos(const db::Field& Campo) {
    if (Campo.IsNull()) return 0;
    // An amount of 12.5 gives 125000.
    return Campo.AsCurrency().Rescale(4).Unscaled();
}

std::string TextoReal(double Valor) {
    // Also catches negative zero, which to_chars would write as "-0", giving a different group key
    // for the same value.
    if (Valor == 0) return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, Valor);
    return std::string(buf, r.ptr);
}

std::string ClaveGrupoImpuesto(const std::string& IdInterno, const std::string& TipoCalc, double Tasa,
                               double ImporteUnitario, const std::string& TipoIva) {
    return IdInterno + "," + TipoCalc + "," + TextoReal(Tasa) + "," + TextoReal(ImporteUnitario) + "," + TipoIva;
}

// Valor stays untouched when the name is not found.
bool TbrlListaValores::Busca(const std::string& Nombre, double& Valor) const {
    for (const auto& i : FItems)
        if (i.first == Nombre) {
            Valor = i.second;
            return true;
        }
    return false;
}

// Adds to the first entry of that name; a new name goes to the end with Valor as its start.
void TbrlListaValores::Suma(const std::string& Nombre, double Valor) {
    for (auto& i : FItems)
        if (i.first == Nombre) {
            i.second += Valor;
            return;
        }
    FItems.emplace_back(Nombre, Valor);
}

void TbrlListaValores::Quita(const std::string& Nombre) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->first == Nombre) {
            FItems.erase(it);
            return;
        }
}

}  // namespace brl
