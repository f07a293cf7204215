/*
 * Normalises a tax id and then checks it part by part, from length to letters, date and homoclave,
 * stopping at the first failure with its error code. The normalised text is stored only after the
 * checks pass, so it stays empty beside an error.
 */
#include "common/ValidadorRfcBrl.h"

#include "platform/os/DateTime.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

constexpr char32_t kEnie = 0xD1;

char32_t Mayuscula(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    switch (c) {
        case 0xF1: return kEnie;  // ñ
        case 0x17F: return 'S';   // long s
        case 0x131: return 'I';   // dotless i
        default: return c;
    }
}

bool EsLetra(char32_t c) { return c == '&' || (c >= 'A' && c <= 'Z') || c == kEnie; }
bool EsDigito(char32_t c) { return c >= '0' && c <= '9'; }
bool EsHomoclave(char32_t c) { return EsDigito(c) || (c >= 'A' && c <= 'Z'); }
bool EsVerificador(char32_t c) { return EsDigito(c) || c == 'A'; }

// Expects digits only; SetRfc checks them before calling.
int Numero(std::u32string_view s) {
    int n = 0;
    for (char32_t c : s) n = n * 10 + static_cast<int>(c - '0');
    return n;
}

}  // namespace

void TbrlValidadorRfc::SetRfc(std::string_view Value) {
    FRfc = std::string(Value);
    FErrorCode = 0;
    FRfcValido = false;
    FRfcEstandarizado.clear();
    if (FRfc.empty()) return;

    std::u32string rfc;
    for (char32_t c : os::Utf8ToCodePoints(FRfc)) {
        c = Mayuscula(c);
        // Hyphens, spaces and other separators are dropped, so the length is judged without them.
        if (EsLetra(c) || EsDigito(c)) rfc.push_back(c);
    }

    const size_t n = rfc.size();
    const bool conHomoclave = n == 12 || n == 13;
    // The option takes effect only here; changing it later does not revalidate the stored text.
    if (!conHomoclave && !(FHomoClaveOpcional && (n == 9 || n == 10))) {
        FErrorCode = 2;
        return;
    }
    const size_t letras = (n == 12 || n == 9) ? 3 : 4;
    for (size_t i = 0; i < letras; ++i)
        if (!EsLetra(rfc[i])) {
            FErrorCode = 3;
            return;
        }
    std::u32string_view fecha = std::u32string_view(rfc).substr(letras, 6);
    for (char32_t c : fecha)
        if (!EsDigito(c)) {
            FErrorCode = 4;
            return;
        }
    // The year is read as 20yy, so 000229 passes because 2000 was a leap year.
    if (!TDateTime::IsValidDate(2000 + Numero(fecha.substr(0, 2)), Numero(fecha.substr(2, 2)),
                                Numero(fecha.substr(4, 2)))) {
        FErrorCode = 5;
        return;
    }
    // With 13 characters these are positions 10, 11 and 12; Ñ and & are refused here.
    if (conHomoclave && !(EsHomoclave(rfc[n - 3]) && EsHomoclave(rfc[n - 2]) && EsVerificador(rfc[n - 1]))) {
        FErrorCode = 6;
        return;
    }
    FRfcEstandarizado = os::CodePointsToUtf8(rfc);
    FRfcValido = true;
}

}  // namespace brl
