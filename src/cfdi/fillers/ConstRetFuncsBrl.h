#pragma once
// Helpers shared by the withholding-certificate document and its fillers.
#include <algorithm>
#include <string>

#include "common/UtilBrl.h"

namespace brl {

// The tax authority's generic RFCs (general public, foreigners, the test one).
inline bool EsRfcGenericoConstRet(const std::string& Rfc) {
    return Rfc == "AAA010101AAA" || Rfc == "XAXX010101000" || Rfc == "XEXX010101000";
}

// An amount rounded to the step (unless 0) with that many decimals ("." whatever the
// locale), at least MinDecimales; at most four when the first form overflows.
inline std::string TextoImporteConstRet(double Valor, double Paso, int Decimales, int MinDecimales) {
    long double v = Paso != 0 ? Redondea(Valor, Paso) : Valor;
    std::string t = FormateaNumero(false, 18, Decimales, v, MinDecimales, "F");
    return t == "Error" ? FormateaNumero(false, 18, std::min(Decimales, 4), v, MinDecimales, "F") : t;
}

}  // namespace brl
