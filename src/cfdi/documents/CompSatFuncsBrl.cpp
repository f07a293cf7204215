/*
 * Stateless helpers that check, lay out or derive single values; only the pipe check raises, while
 * a malformed customs number is reported through a flag.
 */
#include "cfdi/documents/CompSatFuncsBrl.h"

#include <stdexcept>

namespace brl {

std::string TbrlCompSatFuncs::EditaString(const std::string& aValor, const std::string& aNombreAtributo) {
    if (aValor.find('|') != std::string::npos)
        throw std::runtime_error("No es posible crear el comprobante fiscal digital.\r\nEl campo \"" + aNombreAtributo +
                                 "\" contiene los caracteres inválidos \"|\".\r\nValor del campo: " + aValor);
    return aValor;
}

std::string TbrlCompSatFuncs::EditaPedimento(const std::string& aValor, bool& PatronCorrecto) {
    PatronCorrecto = false;
    std::string d;
    for (char c : aValor)
        if (c >= '0' && c <= '9') d.push_back(c);
    // Only the digit count is tested. "15-48-3009-0001234" has 15 digits and becomes "15  48  3009
    // 0001234".
    if (d.size() != 15) return aValor;
    PatronCorrecto = true;
    return d.substr(0, 2) + "  " + d.substr(2, 2) + "  " + d.substr(4, 4) + "  " + d.substr(8, 7);
}

TDateTime TbrlCompSatFuncs::GetFechaHoraComp(TDateTime aFechaDocto, TDateTime aFechaHoraCreacion,
                                             TDateTime aFechaHoraModif) {
    TDateTime hora =
        aFechaDocto.Serial() > aFechaHoraCreacion.DatePart().Serial() ? aFechaHoraModif : aFechaHoraCreacion;
    // Joins the day of one value with the time of another, so a time of day inside aFechaDocto is
    // dropped.
    return TDateTime(aFechaDocto.DatePart().Serial() + hora.TimePart().Serial());
}

std::string TbrlCompSatFuncs::ObtieneNumMesCad(TDateTime AFecha) {
    int mes = AFecha.Month();
    return (mes < 10 ? "0" : "") + std::to_string(mes);
}

std::string TbrlCompSatFuncs::ObtieneNumBimestreCad(TDateTime AFecha) {
    // Integer division pairs the months: March gives 13 + 2 / 2 = 14 and December 13 + 11 / 2 =
    // 18.
    return std::to_string(13 + (AFecha.Month() - 1) / 2);
}

}  // namespace brl
