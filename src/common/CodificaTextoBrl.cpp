/*
 * Shifts every UTF-16 unit of a text by one odd, process-wide amount. The amount is worked out on
 * first use from the environment or the default and kept in one atomic, which the setter
 * overwrites at any time. The UTF-8 forms convert to UTF-16, run the same shift and convert back,
 * refusing input or results that could not survive the round trip.
 */
#include "common/CodificaTextoBrl.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

constexpr const char* kClase = "CodificaTextoBrl";

// 0 = not set yet (an odd amount is never 0).
std::atomic<std::uint32_t> gDesplazamiento{0};

[[noreturn]] void DesplazamientoInvalido(const std::string& valor) {
    throw TbrlException("El desplazamiento de CodificaTexto debe ser un número impar entre 1 y 65535: " + valor +
                            ".",
                        0, kClase, "DesplazamientoCodificaTexto", valor);
}

std::uint16_t Valida(long long valor, const std::string& texto) {
    if (valor < 1 || valor > 65535 || valor % 2 == 0) DesplazamientoInvalido(texto);
    return static_cast<std::uint16_t>(valor);
}

// An unset and an empty variable both mean the default. Any other text has to parse, so a bad
// setting raises instead of falling back.
std::uint16_t DesdeAmbiente() {
    const char* env = std::getenv(kVariableDesplazamientoCodifica);
    if (env == nullptr || *env == '\0') return kDesplazamientoCodificaTextoPredet;
    return DesplazamientoDeTexto(env);
}

bool EsAlto(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool EsBajo(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool Utf16Valido(std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (EsAlto(s[i])) {
            if (i + 1 >= s.size() || !EsBajo(s[i + 1])) return false;
            ++i;
        } else if (EsBajo(s[i])) {
            return false;
        }
    }
    return true;
}

std::string CodificaUtf8(std::string_view texto, const char* operacion) {
    // Input that is not valid UTF-8 would come back altered: refuse it.
    if (!os::IsValidUtf8(texto))
        throw TbrlException("El texto a codificar no es válido.", 0, kClase, operacion, "");
    std::u16string r = CodificaTexto(os::Utf8ToUtf16(texto));
    // Whole pairs normally stay pairs, but a unit next to the surrogate range can land in it: with
    // 3, U+D7FE is even and becomes 0xD801, a lone high surrogate.
    if (!Utf16Valido(r))
        throw TbrlException("El texto no se puede codificar: un carácter desplazado no es válido.", 0, kClase,
                            operacion, "");
    return os::Utf16ToUtf8(r);
}

}  // namespace

std::uint16_t DesplazamientoCodificaTexto() {
    std::uint32_t v = gDesplazamiento.load();
    if (v != 0) return static_cast<std::uint16_t>(v);
    std::uint16_t d = DesdeAmbiente();
    std::uint32_t esperado = 0;
    // Stores only while the value is still 0, so an amount set by another thread since the first
    // load wins; the second load returns whichever was kept.
    gDesplazamiento.compare_exchange_strong(esperado, d);
    return static_cast<std::uint16_t>(gDesplazamiento.load());
}

std::uint16_t DesplazamientoDeTexto(std::string_view ATexto) {
    std::string texto(ATexto);
    // Five digits at most keeps stoll far from overflow. Signs and spaces are refused, while
    // leading zeros pass: "00003" gives 3.
    if (texto.empty() || texto.size() > 5 || texto.find_first_not_of("0123456789") != std::string::npos)
        DesplazamientoInvalido(texto);
    return Valida(std::stoll(texto), texto);
}

void SetDesplazamientoCodificaTexto(int AValor) {
    gDesplazamiento.store(Valida(AValor, std::to_string(AValor)));
}

char16_t CodificaCaracter(char16_t C, std::uint16_t ADesplazamiento) {
    std::uint16_t c = C;
    // The casts cut the result to 16 bits. With 3, 'A' (65) becomes 62 and 62 returns to 65; code
    // 1 wraps to 65534, which is even and wraps back to 1.
    return static_cast<char16_t>((c & 1u) ? static_cast<std::uint16_t>(c - ADesplazamiento)
                                          : static_cast<std::uint16_t>(c + ADesplazamiento));
}

std::u16string CodificaTexto(std::u16string_view ATexto, std::uint16_t ADesplazamiento) {
    if (ADesplazamiento % 2 == 0) DesplazamientoInvalido(std::to_string(ADesplazamiento));
    std::u16string r(ATexto);
    for (char16_t& c : r) c = CodificaCaracter(c, ADesplazamiento);
    return r;
}

std::u16string CodificaTexto(std::u16string_view ATexto) {
    return CodificaTexto(ATexto, DesplazamientoCodificaTexto());
}

std::u16string DecodificaTexto(std::u16string_view ATexto) { return CodificaTexto(ATexto); }

std::string CodificaTexto(std::string_view ATexto) { return CodificaUtf8(ATexto, "CodificaTexto"); }

std::string DecodificaTexto(std::string_view ATexto) { return CodificaUtf8(ATexto, "DecodificaTexto"); }

}  // namespace brl
