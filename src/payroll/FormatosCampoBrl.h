#pragma once
// The field-format language: how a field's stored value shows and how typed text is
// stored. A format is the text after "name=" of a format line:
//   "{" code=description ";" ... "}"   value list
//   "[" width ";" decimals ";" min-decimals ";" letters "]"   number
//   "F" folio, "P" folio or free text, "D" date, "T" time
//   "S" separator digit digit ...      digit groups (each digit a group width)
// These routines work on values only; each dataset binds them to its own fields.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/DateTime.h"

namespace brl {

enum class TbrlClaseFormato { Ninguno, ListaValores, Numero, Folio, FolioLibre, Fecha, Hora, GruposDigitos };

struct TbrlFormatoCampo {
    TbrlClaseFormato Clase = TbrlClaseFormato::Ninguno;
    // Number: width, decimals, minimum decimals and the formatter's letters.
    int Ancho = 0;
    int Decimales = 0;
    int MinDecimales = 0;
    std::string Especificacion;
    // Digit groups: separator and widths.
    std::u16string Separador;
    std::vector<int> Grupos;
};

// Recognises a format; an unknown text gives Ninguno. A malformed number or group
// format raises std::invalid_argument.
TbrlFormatoCampo AnalizaFormato(const std::string& Formato);

// Entries "code=description" of a value-list format (the text between its first and
// last character, split at ";").
std::vector<std::string> EntradasListaValores(const std::string& Formato);
// The description of a code; empty when the code is not listed.
std::string DescripcionListaValores(const std::vector<std::string>& Entradas, const std::string& Codigo);
// The code of the first entry with that description.
std::optional<std::string> CodigoListaValores(const std::vector<std::string>& Entradas,
                                              const std::string& Descripcion);

// Numbers typed into a field: rounded to the decimals; text that does not convert is 0.
long double CapturaNumeroReal(const std::string& Texto, int Decimales);
// Integers typed into a field; small integers are clamped to -32768 .. 32767.
std::int64_t CapturaNumeroEntero(const std::string& Texto, bool Corto, bool Largo);

// Folios ("F"): display and stored forms; nullopt stores NULL.
std::string MuestraFolio(const std::string& Valor);
std::optional<std::string> CapturaFolio(const std::string& Texto);
// Folio or free text ("P").
std::string MuestraFolioLibre(const std::string& Valor);
std::optional<std::string> CapturaFolioLibre(const std::string& Texto);

// "dd/mmm/yyyy" and "hh:mm:ss AM/PM".
std::string MuestraFecha(TDateTime Valor);
std::string MuestraHora(TDateTime Valor);

// Digit groups ("S"): the stored digits cut into groups joined by the separator, and
// typed text back to the stored digits (nullopt stores NULL).
std::string MuestraGruposDigitos(const std::string& Valor, const TbrlFormatoCampo& Formato);
std::optional<std::string> CapturaGruposDigitos(const std::string& Texto, const TbrlFormatoCampo& Formato);

}  // namespace brl
