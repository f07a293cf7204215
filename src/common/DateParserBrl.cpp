/*
 * Converts dates to and from text by a declared format made of D, M and A runs. SetFormatoFecha
 * must come first: it finds where each part lies and, for two-digit years, fixes the century
 * window. DateToStr and StrToDate then work from those positions and raise an exception if the
 * format was not valid.
 */
#include "common/DateParserBrl.h"

#include <optional>

#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

constexpr std::string_view kMesesTexto = "EneFebMarAbrMayJunJulAgoSepOctNovDic";
// Entries are four characters apart, commas included, so a match at position 12 is month 12 / 4 +
// 1 = 4 in either language.
constexpr std::string_view kMesesEsp = "ENE,FEB,MAR,ABR,MAY,JUN,JUL,AGO,SEP,OCT,NOV,DIC";
constexpr std::string_view kMesesIng = "JAN,FEB,MAR,APR,MAY,JUN,JUL,AUG,SEP,OCT,NOV,DEC";

// Longest run of letter c in s (the first of equal ones): 1-based start and length.
void Corrida(std::string_view s, char c, int& inicio, int& largo) {
    inicio = 0;
    largo = 0;
    for (size_t i = 0; i < s.size();) {
        if (s[i] != c) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && s[j] == c) ++j;
        // The strict comparison keeps the first of equal runs. "DD/MM/AAAA" gives start 7 and
        // length 4 for 'A'; a letter that is absent leaves 0 and 0.
        if (static_cast<int>(j - i) > largo) {
            inicio = static_cast<int>(i) + 1;
            largo = static_cast<int>(j - i);
        }
        i = j;
    }
}

// Optional leading blanks, then decimal digits only.
std::optional<int> Entero(std::string_view s) {
    // " 5" gives 5, but "5 " and all blanks give no value. The parts passed in have at most four
    // characters, so the sum cannot overflow.
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return std::nullopt;
    int n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

void Escribe(std::string& destino, int inicio, int largo, int valor) {
    // Fills exactly largo characters, so the text keeps its length: 5 in two places becomes "05",
    // and 2024 becomes "24".
    std::string digitos = std::to_string(valor);
    if (static_cast<int>(digitos.size()) < largo) digitos.insert(0, largo - digitos.size(), '0');
    destino.replace(inicio - 1, largo, digitos.substr(digitos.size() - largo));
}

}  // namespace

int TbrlDateParser::AnoActual() const { return TDateTime::Now().Year(); }

void TbrlDateParser::SetFormatoFecha(std::string_view Value) {
    FFormatoFecha = std::string(Value);
    FLongFecha = static_cast<int>(FFormatoFecha.size());
    FFormatoValido = false;
    // Only the mask is upper-cased; the format keeps its own letters, since DateToStr copies its
    // separators from it.
    std::string mascara = os::ToUpperAscii(FFormatoFecha);
    Corrida(mascara, 'D', FPosIniDia, FLongDia);
    Corrida(mascara, 'M', FPosIniMes, FLongMes);
    Corrida(mascara, 'A', FPosIniAno, FLongAno);
    FFormatoValido = FLongDia == 2 && (FLongMes == 2 || FLongMes == 3) &&
                     (FLongAno == 0 || FLongAno == 2 || FLongAno == 4);
    if (FFormatoValido && FLongAno == 2) {
        // Set in 2024, base is 1974, the pivot 74 and the centuries 1900 and 2000: 75 reads as
        // 1975 and 74 as 2074. The window stays as it is until the format is set again.
        int base = AnoActual() - 50;
        FPivote = static_cast<std::uint16_t>(base % 100);
        FSigloPivote = static_cast<std::uint16_t>(base - FPivote);
        FSigloSig = static_cast<std::uint16_t>(FSigloPivote + 100);
    }
}

void TbrlDateParser::ValidaFormato() const {
    if (!FFormatoValido)
        throw TbrlException("Error en brlDateParser: formato declarado no válido", 0, "TbrlDateParser",
                            "ValidaFormato", FFormatoFecha);
}

std::string TbrlDateParser::DateToStr(TDateTime AFecha) const {
    ValidaFormato();
    int ano = 0, mes = 0, dia = 0;
    AFecha.DecodeDate(ano, mes, dia);
    std::string texto = FFormatoFecha;
    Escribe(texto, FPosIniDia, FLongDia, dia);
    if (FLongMes == 2)
        Escribe(texto, FPosIniMes, FLongMes, mes);
    else
        texto.replace(FPosIniMes - 1, 3, kMesesTexto.substr((mes - 1) * 3, 3));
    if (FLongAno > 0) Escribe(texto, FPosIniAno, FLongAno, ano);
    return texto;
}

bool TbrlDateParser::StrToDate(std::string_view ATexto, TDateTime& AFecha) const {
    ValidaFormato();
    // The exact length keeps every substr below within the text. Separators are not compared with
    // those of the format.
    if (static_cast<int>(ATexto.size()) != FLongFecha) return false;
    auto parte = [&](int inicio, int largo) { return ATexto.substr(inicio - 1, largo); };

    std::optional<int> dia = Entero(parte(FPosIniDia, FLongDia));
    std::optional<int> mes;
    if (FLongMes == 2) {
        mes = Entero(parte(FPosIniMes, FLongMes));
    } else {
        std::string nombre = os::ToUpperAscii(parte(FPosIniMes, FLongMes));
        size_t p = kMesesEsp.find(nombre);
        if (p == std::string_view::npos) p = kMesesIng.find(nombre);
        // Only whole entries count: a match must start an entry.
        if (p == std::string_view::npos || p % 4 != 0 || nombre.find(',') != std::string::npos) return false;
        mes = static_cast<int>(p / 4) + 1;
    }
    std::optional<int> ano;
    if (FLongAno == 4) {
        ano = Entero(parte(FPosIniAno, FLongAno));
    } else if (FLongAno == 2) {
        std::optional<int> yy = Entero(parte(FPosIniAno, FLongAno));
        if (yy) ano = *yy > FPivote ? *yy + FSigloPivote : *yy + FSigloSig;
    } else {
        // A format without a year takes the current one, so 29 February is accepted only in a leap
        // year.
        ano = AnoActual();
    }
    // AFecha is written only after every part has passed, so a false result leaves the caller's
    // value untouched.
    if (!dia || !mes || !ano || !TDateTime::IsValidDate(*ano, *mes, *dia)) return false;
    AFecha = TDateTime::FromDate(*ano, *mes, *dia);
    return true;
}

}  // namespace brl
