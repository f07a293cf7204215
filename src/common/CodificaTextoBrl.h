#pragma once
// Character shift of stored passwords. Every 16-bit character moves by one odd
// amount: odd codes down, even codes up (wrapping at 16 bits). An odd amount flips
// the parity, so the shift is its own inverse: CodificaTexto and DecodificaTexto do
// the same thing.
//
// The amount must equal the one the back office stores the company's private-key
// password with. It is a process setting: DesplazamientoCodificaTexto() gives it;
// the default is kDesplazamientoCodificaTextoPredet, and the environment variable
// BRL_DESPLAZAMIENTO_CODIFICA (decimal, odd, 1..65535) or
// SetDesplazamientoCodificaTexto() replaces it. Even or out-of-range amounts are
// refused with TbrlException.
#include <cstdint>
#include <string>
#include <string_view>

namespace brl {

inline constexpr std::uint16_t kDesplazamientoCodificaTextoPredet = 3;
inline constexpr const char* kVariableDesplazamientoCodifica = "BRL_DESPLAZAMIENTO_CODIFICA";

// The amount in use. Raises when the environment variable holds an invalid amount.
std::uint16_t DesplazamientoCodificaTexto();
// Sets the amount for the process (start-up); raises for an even amount or one
// outside 1..65535.
void SetDesplazamientoCodificaTexto(int AValor);
// The amount written as a setting text (decimal digits only); raises when invalid.
std::uint16_t DesplazamientoDeTexto(std::string_view ATexto);

char16_t CodificaCaracter(char16_t C, std::uint16_t ADesplazamiento);

// On 16-bit characters.
std::u16string CodificaTexto(std::u16string_view ATexto, std::uint16_t ADesplazamiento);
std::u16string CodificaTexto(std::u16string_view ATexto);
std::u16string DecodificaTexto(std::u16string_view ATexto);

// On UTF-8 text: each UTF-16 code unit is shifted. When the shifted units do not
// form valid UTF-16 (an unpaired surrogate), the result could not be kept as text,
// so a TbrlException is raised instead.
std::string CodificaTexto(std::string_view ATexto);
std::string DecodificaTexto(std::string_view ATexto);

}  // namespace brl
