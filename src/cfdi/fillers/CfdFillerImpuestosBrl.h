#pragma once
// Helpers of the sales and point-of-sale fillers: money read as ten-thousandths, the
// key text of a tax group, and the name=value lists of tax differences and bases.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Field.h"

namespace brl {

// A money column as an integer of ten-thousandths (0 for NULL).
std::int64_t DiezMilesimos(const db::Field& Campo);
inline double DeDiezMilesimos(std::int64_t Valor) { return static_cast<double>(Valor) / 10000.0; }
// A real as the shortest text that reads back the same, with "." whatever the locale
// (16 and 16.000000 give "16").
std::string TextoReal(double Valor);
// ID_INTERNO,TIPO_CALC,TASA,IMPORTE_UNITARIO_IMPUESTO,TIPO_IVA of a tax row.
std::string ClaveGrupoImpuesto(const std::string& IdInterno, const std::string& TipoCalc, double Tasa,
                               double ImporteUnitario, const std::string& TipoIva);

// Ordered name=value list.
class TbrlListaValores {
public:
    bool Busca(const std::string& Nombre, double& Valor) const;
    void Suma(const std::string& Nombre, double Valor);
    void Agrega(const std::string& Nombre, double Valor) { FItems.emplace_back(Nombre, Valor); }
    void Quita(const std::string& Nombre);
    void Clear() { FItems.clear(); }
    bool Empty() const { return FItems.empty(); }

private:
    std::vector<std::pair<std::string, double>> FItems;
};

}  // namespace brl
