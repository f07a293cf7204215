#pragma once
// Checks and conversions of field values while a document is filled.
#include <string>

#include "platform/os/DateTime.h"

namespace brl {

class TbrlCompSatFuncs {
public:
    // aValor unchanged; a value holding a pipe (which would break the original string)
    // raises std::runtime_error naming the field (aNombreAtributo) and the value.
    static std::string EditaString(const std::string& aValor, const std::string& aNombreAtributo);
    // A customs number of exactly 15 digits (other characters dropped) laid out as
    // "dd  dd  dddd  ddddddd" with PatronCorrecto true; anything else is given back as it
    // came, with PatronCorrecto false.
    static std::string EditaPedimento(const std::string& aValor, bool& PatronCorrecto);
    // The document date with the time of day of its modification when it is dated after
    // the day it was created, else with the time of day of its creation.
    static TDateTime GetFechaHoraComp(TDateTime aFechaDocto, TDateTime aFechaHoraCreacion,
                                      TDateTime aFechaHoraModif);
    // "01" to "12".
    static std::string ObtieneNumMesCad(TDateTime AFecha);
    // The two-month period as the tax authority numbers them: "13" (January, February)
    // to "18" (November, December).
    static std::string ObtieneNumBimestreCad(TDateTime AFecha);
};

}  // namespace brl
