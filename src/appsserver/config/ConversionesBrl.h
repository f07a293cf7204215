#pragma once
// Conversions the routes and components share: the schema-mismatch check of a
// Firebird error number and the dates sent by the mobile application.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/DateTime.h"

namespace brl {

// Raises TbrlException "Problema de compatibilidad en el servidor." (code 440, empty
// reference) for 335544569, 335544578 and 335544580; returns for any other number.
void ValidaErrorCompatibilidad(std::int64_t ANumeroError);

// The text as a date with date separator "/" and an optional time ("hh:mm" or
// "hh:mm:ss") after a blank; the order of day, month and year is the order of the
// first d, m and y in AFormato. Two parts take the current year; a year of one or
// two digits is taken in the current century. A text made only of a time gives
// that time on day 0. Raises std::invalid_argument when the text does not convert.
TDateTime StrToFechaFormato(std::string_view ATexto, std::string_view AFormato);

// A decimal integer (optional blanks before, optional sign); raises
// std::invalid_argument "'<text>' no es un valor entero válido" otherwise.
int StrToInt(std::string_view ATexto);

// Tries the orders day-month-year, month-day-year and year-month-day; 0 when none
// converts.
TDateTime StrToFechaApp(std::string_view ATexto);

// The rule of every date the mobile application sends: StrToFechaApp, refused with
// TbrlException 400 "La fecha indicada no es válida." (the text as its reference) when
// the text gives no day: no form fits, the day does not exist, or it is only a time.
TDateTime FechaApp(std::string_view ATexto);

// True when the UTF-8 text has at most ALongitud characters: a longer text can't
// equal a value of a column that long, so a lookup by it finds nothing without
// asking the database (which refuses it as a truncation).
bool CabeEnColumna(std::string_view ATexto, std::size_t ALongitud);

// The character set of every text column of the company and configuration databases
// (ISO8859_1, their default): U+0000 to U+00FF. True when the UTF-8 text holds no other
// character, so that a column stores it as it is.
bool GuardableEnColumna(std::string_view ATexto);

}  // namespace brl
