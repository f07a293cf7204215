#pragma once
// Dates in a fixed-width text described by a mask of Spanish letters: D day (2),
// M month (2 digits, or 3 for the month's abbreviation), A year (none, 2 or 4).
// Every other character of the mask is written as it is.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/DateTime.h"

namespace brl {

class TbrlDateParser {
public:
    TbrlDateParser() = default;
    explicit TbrlDateParser(std::string_view AFormato) { SetFormatoFecha(AFormato); }
    virtual ~TbrlDateParser() = default;

    void SetFormatoFecha(std::string_view Value);
    const std::string& FormatoFecha() const { return FFormatoFecha; }
    bool FormatoValido() const { return FFormatoValido; }

    // Both raise TbrlException "Error en brlDateParser: formato declarado no válido"
    // when the mask is not usable.
    std::string DateToStr(TDateTime AFecha) const;
    // False (and AFecha untouched) when the text does not fit the mask.
    bool StrToDate(std::string_view ATexto, TDateTime& AFecha) const;

protected:
    // The machine's current year; the reference of two-digit years.
    virtual int AnoActual() const;

private:
    bool FFormatoValido = false;
    int FPosIniDia = 0, FLongDia = 0;
    int FPosIniMes = 0, FLongMes = 0;
    int FPosIniAno = 0, FLongAno = 0;
    int FLongFecha = 0;
    std::uint16_t FPivote = 0;
    std::uint16_t FSigloPivote = 0;
    std::uint16_t FSigloSig = 0;
    std::string FFormatoFecha;

    void ValidaFormato() const;
};

}  // namespace brl
