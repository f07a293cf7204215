/*
 * Number, text, folio and date helpers that keep no state of their own apart from the text
 * accumulator. Reals are written through ToDecimal, which turns a value into rounded decimal
 * digits; GeneralText and TextoRealFijo lay those digits out, and FormateaNumero applies the
 * format letters on top. Rounding and comparison go through Redondea with its tolerance. Text
 * positions and widths in the helpers that convert to UTF-16 count UTF-16 units, not bytes. Folios
 * are checked by ValidaFolio before JustificaFolio pads them to nine characters.
 */
#include "common/UtilBrl.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>

#include "platform/os/Encoding.h"

namespace brl {

namespace {

using os::Utf16ToUtf8;
using os::Utf8ToUtf16;

// 10^n, exact for the exponents used here.
long double Pow10(int n) {
    long double r = 1.0L;
    for (int i = 0; i < (n < 0 ? -n : n); ++i) r *= 10.0L;
    return n < 0 ? 1.0L / r : r;
}

// Decimal digits of a real: value = 0.digits x 10^exponent, digits without trailing
// zeros, rounded half up to at most `precision` significant digits and `decimals`
// digits after the point.
struct Decimal {
    bool nan = false;
    bool inf = false;
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// The digits asked of printf and the ceiling for any precision: about as many as an 80-bit long
// double holds reliably.
constexpr int kMaxDigits = 18;

Decimal ToDecimal(long double v, int precision, int decimals) {
    Decimal d;
    if (std::isnan(v)) {
        d.nan = true;
        return d;
    }
    d.negative = std::signbit(v);
    if (std::isinf(v)) {
        d.inf = true;
        return d;
    }
    long double a = std::fabs(v);
    // Zero keeps its digits empty and loses its sign, so "-0" is never written.
    if (a == 0.0L) {
        d.negative = false;
        return d;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*Le", kMaxDigits - 1, a);
    // Only the digits count: the decimal point printf writes follows the C locale.
    std::string s(buf);
    size_t e = s.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (s[i] >= '0' && s[i] <= '9') digits += s[i];
    // printf writes d.ddd x 10^x while Decimal means 0.dddd x 10^x, hence the + 1: 123.45 is
    // printed as 1.2345e+02 and gives digits "12345" (after trailing zeros go) and exponent 3.
    int exponent = std::stoi(s.substr(e + 1)) + 1;

    if (precision > kMaxDigits) precision = kMaxDigits;
    // The digits that survive both limits. For 123.45 with one decimal it is 3 + 1 = 4, so the
    // fifth digit, '5', rounds "1234" up to "1235".
    long keep = std::min<long>(precision, static_cast<long>(exponent) + decimals);
    // A negative count means the value is below a tenth of the last place kept, so it can't round
    // up to it: 0.004 with one decimal has exponent -2, keeps -1 and becomes zero.
    if (keep < 0) {
        digits.clear();
    } else if (keep < static_cast<long>(digits.size())) {
        bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (up) {
            long i = keep - 1;
            while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
            if (i >= 0) {
                ++digits[static_cast<size_t>(i)];
            } else {
                // The carry ran past the first digit. 9.96 with one decimal keeps "99", which
                // turns to "00"; the '1' in front and the raised exponent make it 10. With nothing
                // kept, 0.6 at no decimals becomes 1 the same way.
                digits.insert(digits.begin(), '1');
                ++exponent;
            }
        }
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // A value rounded away to nothing is plain zero, without the sign it had.
    if (digits.empty()) {
        d.negative = false;
        return d;
    }
    d.digits = digits;
    d.exponent = exponent;
    return d;
}

std::string SpecialText(const Decimal& d) {
    if (d.nan) return "NAN";
    return d.negative ? "-INF" : "INF";
}

// Plain notation within the precision, scientific outside it. 0.00001 has exponent -4 and is
// written in full, while 0.000001 has -5 and becomes "1E-6". The - 1 turns the 0.ddd exponent back
// into the d.dd one.
std::string GeneralText(const Decimal& d, int precision) {
    if (d.nan || d.inf) return SpecialText(d);
    if (d.digits.empty()) return "0";
    std::string out = d.negative ? "-" : "";
    if (d.exponent > precision || d.exponent < -4) {
        out += d.digits[0];
        if (d.digits.size() > 1) out += "." + d.digits.substr(1);
        out += "E" + std::to_string(d.exponent - 1);
    } else if (d.exponent <= 0) {
        out += "0." + std::string(static_cast<size_t>(-d.exponent), '0') + d.digits;
    } else {
        std::string digits = d.digits;
        if (digits.size() < static_cast<size_t>(d.exponent)) digits.resize(static_cast<size_t>(d.exponent), '0');
        out += digits.substr(0, static_cast<size_t>(d.exponent));
        if (digits.size() > static_cast<size_t>(d.exponent)) out += "." + digits.substr(static_cast<size_t>(d.exponent));
    }
    return out;
}

// Expects bare digits, because a sign would be counted as one. A comma goes in wherever the digits
// left are a multiple of three: "1234567" gives "1,234,567".
std::string GroupThousands(const std::string& integer) {
    std::string out;
    size_t n = integer.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += integer[i];
    }
    return out;
}

// Integer part padded to at least `width` digits.
std::string IntegerDigits(const Decimal& d, size_t width = 1) {
    std::string integer;
    // Trailing zeros were stripped, so they are put back up to the exponent: digits "12" with
    // exponent 4 give "1200". Values below 1 have no integer digits and get their "0" from the
    // width.
    if (d.exponent > 0) {
        integer = d.digits.substr(0, std::min(d.digits.size(), static_cast<size_t>(d.exponent)));
        integer.resize(static_cast<size_t>(d.exponent), '0');
    }
    if (integer.size() < width) integer.insert(0, width - integer.size(), '0');
    return integer;
}

// Decimal integer with an optional sign, nothing else, within 32 bits.
std::optional<int> ParseInt(std::u16string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    if (i == s.size()) return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9') return std::nullopt;
        v = v * 10 + (s[i] - u'0');
        // Stopping here keeps v from overflowing on long input. One more than the int maximum
        // passes, because with a minus sign it is the valid minimum -2147483648; the check after
        // the sign refuses it when positive.
        if (v > 2147483648LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<int> ParseInt(const std::string& s) { return ParseInt(Utf8ToUtf16(s)); }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsUpperLetter(char16_t c) { return c >= u'A' && c <= u'Z'; }
// Letter set A: 'A'-'Z', '_', 'a'-'z'; set B: the same without 'z'.
bool InSetA(char16_t c) { return IsUpperLetter(c) || c == u'_' || (c >= u'a' && c <= u'z'); }
bool InSetB(char16_t c) { return InSetA(c) && c != u'z'; }
bool InSet(char16_t c, bool conjunto) { return conjunto ? InSetA(c) : InSetB(c); }

bool IntegerInRange(std::u16string_view s, int lo, int hi) {
    std::optional<int> v = ParseInt(s);
    return v && *v >= lo && *v <= hi;
}

std::u16string Upper(std::u16string_view s) { return Utf8ToUtf16(os::ToUpperText(Utf16ToUtf8(s))); }

}  // namespace

// ---- Numbers ----

long double Signo(long double X) {
    if (X > 0) return 1.0L;
    if (X < 0) return -1.0L;
    return 0.0L;
}

long double Redondea(long double Valor, long double Paso) {
    if (Paso == 0.0L) throw std::invalid_argument("Error en Redondea: el paso no puede ser cero.");
    // The threshold is a little under one half, so a value stored just below the midpoint still
    // goes up: 1.005 by 0.01 gives a quotient near 100.4999999999 and rounds to 1.01. Smaller
    // steps give larger quotients with more error, so their margin is wider.
    long double d = Paso >= 0.0001L ? 0.499999L : (Paso >= 0.00001L ? 0.4999L : 0.499L);
    long double q = std::fabs(Valor) / Paso;
    long double n = std::trunc(q);
    long double f = q - n;
    if (f >= d) n += 1.0L;
    // The work is done on the absolute value, so halves move away from zero: -2.5 by 1 gives -3.
    return Signo(Valor) * Paso * n;
}

// Cuts toward zero, so -2.7 by 1 gives -2. It has no tolerance like Redondea's: a quotient a hair
// under a whole number loses a full step.
long double Trunca(long double Valor, long double Paso) {
    if (Paso == 0.0L) throw std::invalid_argument("Error en Trunca: el paso no puede ser cero.");
    return Signo(Valor) * Paso * std::trunc(std::fabs(Valor) / Paso);
}

// Rounds the difference rather than each value, so two numbers closer than about half of Paso are
// equal: 1.0000004 and 1 with step 1e-6 give 0.
int ComparaReales(long double X, long double Y, long double Paso) {
    return static_cast<int>(Signo(Redondea(X - Y, Paso)));
}

// The largest number with those digits: 3 and 2 give 1000 - 0.01 = 999.99.
long double MaximoNumero(int Enteros, int Decimales) { return Pow10(Enteros) - Pow10(-Decimales); }

int MinEntero(int A, int B) { return A < B ? A : B; }
long double MaxReal(long double A, long double B) { return A > B ? A : B; }
long double MinReal(long double A, long double B) { return A < B ? A : B; }

long double DivideSeguro(long double Numerador, long double Divisor) {
    // A divisor that rounds to zero at six decimals counts as zero, so a tiny one gives 0 instead
    // of a huge quotient.
    if (ComparaReales(Divisor, 0.0L, 1e-6L) == 0) return 0.0L;
    return Numerador / Divisor;
}

void TbrlAcumuladorTexto::AcumulaTexto(const std::string& Texto) {
    // Once full, further texts are ignored until TomaTextoAcumulado empties the buffer.
    if (FTexto.size() >= kMaximo) return;
    FTexto += Utf8ToUtf16(Texto);
    if (FTexto.size() > kMaximo) {
        FTexto.resize(kMaximo);
        // Never keep half of a surrogate pair.
        if (FTexto.back() >= 0xD800 && FTexto.back() <= 0xDBFF) FTexto.pop_back();
    }
}

std::string TbrlAcumuladorTexto::TomaTextoAcumulado() {
    std::string r = Utf16ToUtf8(FTexto);
    FTexto.clear();
    return r;
}

// ---- Texts ----

void SobreescribeTexto(std::string& S, int Posicion, int Cuantos, const std::string& Fuente) {
    std::u16string s = Utf8ToUtf16(S);
    std::u16string f = Utf8ToUtf16(Fuente);
    int len = static_cast<int>(s.size());
    // Posicion counts from 1. Anything outside the text, or nothing to write, leaves S untouched.
    if (Posicion < 1 || Posicion > len || Cuantos == 0 || f.empty()) return;
    // Overwrites in place, so the length never changes: "ABCDEF" at 3 for 2 with "xyz" gives
    // "ABxyEF". A negative Cuantos means up to the end, and a short Fuente limits it further.
    int room = len - Posicion + 1;
    int n = (Cuantos < 0 || Cuantos > room) ? room : Cuantos;
    if (n > static_cast<int>(f.size())) n = static_cast<int>(f.size());
    s.replace(static_cast<size_t>(Posicion - 1), static_cast<size_t>(n), f, 0, static_cast<size_t>(n));
    S = Utf16ToUtf8(s);
}

std::string CopiaDerecha(const std::string& Texto, int N) {
    if (N <= 0 || Texto.empty()) return std::string();
    std::u16string t = Utf8ToUtf16(Texto);
    if (static_cast<size_t>(N) >= t.size()) return Texto;
    return Utf16ToUtf8(std::u16string_view(t).substr(t.size() - static_cast<size_t>(N)));
}

std::string Rellena(const std::string& Texto, char16_t Caracter, int Ancho) {
    std::u16string t = Utf8ToUtf16(Texto);
    // The sign of Ancho picks the side. Padding is added in full and then cut, so longer texts are
    // cut too: "AB" at 5 with '*' gives "AB***", and "1234" at -3 keeps its last three, "234".
    if (Ancho >= 0) {
        t.append(static_cast<size_t>(Ancho), Caracter);
        t.resize(static_cast<size_t>(Ancho));
        return Utf16ToUtf8(t);
    }
    size_t w = static_cast<size_t>(-static_cast<long>(Ancho));
    t.insert(0, w, Caracter);
    return Utf16ToUtf8(std::u16string_view(t).substr(t.size() - w));
}

std::string CerosIzquierda(int Ancho, long double Valor) {
    // The minus sign takes one place of the width: -5 at 4 gives "-005". A number wider than the
    // field loses its leading digits in Rellena.
    if (Valor < 0) return "-" + CerosIzquierda(Ancho - 1, -Valor);
    if (Ancho <= 0) return std::string();
    return Rellena(TextoReal(Valor), u'0', -Ancho);
}

// An empty text passes, so callers that need at least one digit must check for that themselves.
bool SoloDigitos(const std::string& Texto) {
    for (char c : Texto)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string SiguienteToken(const std::string& Texto, const std::string& Delimitador, int& Posicion) {
    // Posicion starts at 1 and is moved past each delimiter; -1 marks the end, and calls after
    // that return empty. A text ending in the delimiter gives one last empty token.
    if (Posicion <= 0) return std::string();
    std::u16string t = Utf8ToUtf16(Texto);
    if (static_cast<size_t>(Posicion) > t.size()) {
        Posicion = -1;
        return std::string();
    }
    std::u16string r = t.substr(static_cast<size_t>(Posicion - 1));
    std::u16string d = Utf8ToUtf16(Delimitador);
    size_t p = std::u16string::npos;
    size_t searched = 0;
    if (d.size() == 1) {
        p = r.find(d);
        searched = 1;
    } else if (!d.empty()) {
        // Longer delimiters match as whole words between spaces, in any case. "A or B" with "OR"
        // returns "A" and moves Posicion from 1 to 6, the 'B'.
        std::u16string word = u" " + Upper(d) + u" ";
        std::u16string upper = Upper(r);
        // The index found in the upper-case copy is used on r, so the search runs only when both
        // have the same length; otherwise the rest is returned whole.
        if (upper.size() == r.size()) p = upper.find(word);
        searched = word.size();
    }
    if (p == std::u16string::npos) {
        Posicion = -1;
        return Utf16ToUtf8(r);
    }
    Posicion += static_cast<int>(p + searched);
    return Utf16ToUtf8(std::u16string_view(r).substr(0, p));
}

void Separa(const std::string& Texto, const std::string& Separador, std::vector<std::string>& Lista) {
    Lista.clear();
    // An empty text gives an empty list, not one empty entry, while "a,b," gives three entries,
    // the last one empty.
    if (Texto.empty()) return;
    if (Separador.empty()) {
        Lista.push_back(Texto);
        return;
    }
    size_t pos = 0;
    for (;;) {
        size_t hit = Texto.find(Separador, pos);
        if (hit == std::string::npos) {
            Lista.push_back(Texto.substr(pos));
            return;
        }
        Lista.push_back(Texto.substr(pos, hit - pos));
        pos = hit + Separador.size();
        if (pos == Texto.size()) {
            Lista.emplace_back();
            return;
        }
    }
}

// Fifteen significant digits hide the noise of binary fractions, so a double 0.1 reads "0.1"; 9999
// leaves the decimals unlimited in practice.
std::string TextoReal(long double Valor) { return GeneralText(ToDecimal(Valor, 15, 9999), 15); }

std::string TextoRealFijo(long double Valor, int Precision, int Decimales, bool Miles) {
    if (Precision < 1) Precision = 1;
    if (Precision > kMaxDigits) Precision = kMaxDigits;
    if (Decimales < 0) Decimales = 0;
    if (Decimales > kMaxDigits) Decimales = kMaxDigits;
    Decimal d = ToDecimal(Valor, Precision, Decimales);
    if (d.nan || d.inf) return SpecialText(d);
    // An integer part longer than the precision can't be written truthfully in fixed form, so it
    // goes scientific: 1234567 at precision 5 gives "1.2346E6". FormateaNumero looks for that 'E'.
    if (d.exponent > Precision) return GeneralText(ToDecimal(Valor, Precision, 9999), Precision);
    std::string integer = IntegerDigits(d);
    std::string out = d.negative ? "-" : "";
    out += Miles ? GroupThousands(integer) : integer;
    if (Decimales > 0) {
        out += '.';
        for (int i = 0; i < Decimales; ++i) {
            // Maps each decimal place to its digit. 0.05 has digits "5" and exponent -1, so the
            // first place falls at -1 and is '0', and the second at 0 is '5'.
            long idx = static_cast<long>(d.exponent) + i;
            out += (idx >= 0 && idx < static_cast<long>(d.digits.size())) ? d.digits[static_cast<size_t>(idx)] : '0';
        }
    }
    return out;
}

std::string FormateaNumero(bool Mostrar, int Ancho, int Decimales, long double Valor, int MinDecimales,
                           const std::string& Formato) {
    // Rounding first lets the zero test and the range test below see the value that will be shown.
    Valor = Redondea(Valor, 1.0L / Pow10(Decimales));
    std::string formato = os::ToUpperText(Formato);
    // A format without upper-case letters switches to the plain branch, whatever Mostrar said. The
    // letters themselves are looked up in the upper-case copy.
    if (Formato == os::ToLowerText(Formato)) Mostrar = false;
    auto has = [&](char c) { return formato.find(c) != std::string::npos; };
    bool cero = ComparaReales(Valor, 0.0L, 1e-6L) == 0;

    if (!Mostrar) {
        std::string f = TextoRealFijo(Valor, Decimales == 0 ? 18 : Ancho, Decimales);
        if (f.find("NAN") != std::string::npos || f.find("INF") != std::string::npos) return std::string();
        if (f.find_first_of("Ee") != std::string::npos) return f;
        if (!f.empty() && f.back() == '.') f.pop_back();
        if (has('C') && cero) return std::string();
        return f;
    }

    // The largest value that fits: with Ancho 5 and Decimales 2 anything above 999.99 gives
    // "Error".
    if (ComparaReales(Valor, MaximoNumero(Ancho - Decimales, Decimales), 1e-6L) == 1) return "Error";
    std::string f = TextoRealFijo(Valor, Ancho, Decimales);
    if (f.find_first_of("Ee") != std::string::npos || f.find("NAN") != std::string::npos ||
        f.find("INF") != std::string::npos)
        return "Error";
    // 'J' writes the whole number with leading zeros: 42 at Ancho 6 gives "000042". A minus sign
    // is added outside that width.
    if (has('J')) {
        Decimal d = ToDecimal(Valor, kMaxDigits, 0);
        if (d.exponent > kMaxDigits) return GeneralText(d, kMaxDigits);
        return (d.negative ? "-" : "") + IntegerDigits(d, static_cast<size_t>(std::max(Ancho, 1)));
    }
    // Decimals the value needs, at least MinDecimales, at most Decimales.
    int k = 0;
    size_t point = f.find('.');
    if (point != std::string::npos) {
        // The last digit that isn't zero tells how many decimals count: "12.50" gives 1, and
        // "12.00" stops at the point and gives 0.
        size_t last = f.find_last_not_of('0');
        k = last > point ? static_cast<int>(last - point) : 0;
    }
    if (k < MinDecimales) k = MinDecimales;
    if (k > Decimales) k = Decimales;
    if (has('C') && cero) return std::string();
    return TextoRealFijo(Valor, Ancho, k, !has('F'));
}

// The result is 16 characters: the last N of the text with Caracter filling the left, so
// "1234567890123456" with '*' and 4 shows twelve asterisks and "3456".
std::string EnmascaraTarjeta(const std::string& Texto, char16_t Caracter, int N) {
    return Rellena(CopiaDerecha(Texto, N), Caracter, -16);
}

// ---- Validation and folios ----

bool ValidaEntero(const std::string& Texto, bool Limitar, int Minimo, int Maximo) {
    std::optional<int> v = ParseInt(Texto);
    if (!v) return false;
    return !Limitar || (*v >= Minimo && *v <= Maximo);
}

bool ValidaReal(const std::string& Texto, bool Limitar, long double Minimo, long double Maximo) {
    // [sign] digits [. digits] [e|E [sign] digits], at least one digit in the mantissa.
    size_t i = 0, n = Texto.size();
    // The form is checked by hand because from_chars alone would also take "inf" and "nan" and
    // would stop quietly at trailing text.
    auto digits = [&] {
        size_t start = i;
        while (i < n && Texto[i] >= '0' && Texto[i] <= '9') ++i;
        return i - start;
    };
    if (i < n && (Texto[i] == '+' || Texto[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < n && Texto[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < n && (Texto[i] == 'e' || Texto[i] == 'E')) {
        ++i;
        if (i < n && (Texto[i] == '+' || Texto[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    if (i != n) return false;
    // from_chars reads "." whatever the locale; it takes no leading '+'.
    const char* first = Texto.data() + (Texto[0] == '+' ? 1 : 0);
    long double v = 0;
    auto [end, ec] = std::from_chars(first, Texto.data() + n, v);
    if (ec == std::errc::result_out_of_range) {
        // Too large is no real; too small (negative exponent) reads as 0.
        size_t epos = Texto.find_first_of("eE");
        if (epos == std::string::npos || Texto.find('-', epos) == std::string::npos) return false;
        v = 0;
    } else if (ec != std::errc() || end != Texto.data() + n) {
        return false;
    }
    if (!Limitar) return true;
    // Both limits are inclusive, with the tolerance of ComparaReales.
    return ComparaReales(v, Minimo, 1e-6L) >= 0 && ComparaReales(v, Maximo, 1e-6L) <= 0;
}

bool ValidaFolio(const std::string& Folio, bool Conjunto) {
    std::u16string f = Utf8ToUtf16(Folio);
    size_t len = f.size();
    if (len < 1 || len > 9 || f.find(u' ') != std::u16string::npos) return false;
    // A folio that starts with a digit has no series and must be a number throughout.
    if (IsDigit(f[0])) return ParseInt(f).has_value();
    if (!InSet(f[0], Conjunto) || len < 2) return false;
    // Handled apart because the tests below look at a third character.
    if (len == 2) return f[1] >= u'1' && f[1] <= u'9';
    std::u16string_view v(f);
    bool result = false;
    // One to three letters, then a number from 1 up to what fills nine characters: eight, seven or
    // six digits.
    if (IsDigit(f[1])) result = IntegerInRange(v.substr(1), 1, 99999999);
    if (InSet(f[1], Conjunto) && IsDigit(f[2])) result = IntegerInRange(v.substr(2), 1, 9999999);
    if (InSet(f[1], Conjunto) && InSet(f[2], Conjunto)) result = len > 3 && IntegerInRange(v.substr(3), 1, 999999);
    return result;
}

std::string JustificaFolio(const std::string& Folio, bool Conjunto) {
    if (!ValidaFolio(Folio, Conjunto)) return std::string();
    std::u16string f = Utf8ToUtf16(Folio);
    size_t letters = 0;
    while (letters < f.size() && !IsDigit(f[letters])) ++letters;
    std::string serie = os::ToUpperAscii(Utf16ToUtf8(std::u16string_view(f).substr(0, letters)));
    int numero = *ParseInt(std::u16string_view(f).substr(letters));
    // ValidaFolio has already assured a number after the letters, so the dereference above holds.
    // "a12" has one letter and gives "A" plus 12 in eight places, "A00000012".
    return serie + CerosIzquierda(static_cast<int>(9 - letters), numero);
}

std::string DesjustificaFolio(const std::string& Folio) {
    std::u16string f = Utf8ToUtf16(Folio);
    if (f.size() != 9) return Folio;
    std::u16string_view v(f);
    std::string serie, numero;
    // Looks for the longest series first, from the third character back. The trims allow a series
    // padded with spaces, so " AB000001" gives "AB1".
    if (InSetB(f[2])) {
        if (!InSetB(f[0]) && !InSetB(f[1])) return Folio;
        serie = os::Trim(Utf16ToUtf8(v.substr(0, 3)));
        numero = os::Trim(Utf16ToUtf8(v.substr(3)));
    } else if (InSetB(f[1])) {
        if (!InSetB(f[0])) return Folio;
        serie = Utf16ToUtf8(v.substr(0, 2));
        numero = Utf16ToUtf8(v.substr(2));
    } else if (InSetA(f[0])) {
        serie = Utf16ToUtf8(v.substr(0, 1));
        numero = Utf16ToUtf8(v.substr(1));
    } else {
        numero = Folio;
    }
    // The conversion drops the leading zeros: "A00000012" gives "A12". A rest that isn't a number
    // returns the folio unchanged.
    std::optional<int> n = ParseInt(numero);
    if (!n) return Folio;
    return serie + std::to_string(*n);
}

bool SerieFolio(const std::string& Folio, std::string& Serie) {
    size_t i = 0;
    while (i < Folio.size() && Folio[i] >= 'A' && Folio[i] <= 'Z') ++i;
    // A folio without leading capitals gets the series "@"; the answer is true either way.
    Serie = i == 0 ? "@" : Folio.substr(0, i);
    return true;
}

int NumeroFolio(const std::string& Folio) {
    size_t i = Folio.size();
    while (i > 0 && Folio[i - 1] >= '0' && Folio[i - 1] <= '9') --i;
    // Reads the digits at the end, so "A00000012" gives 12. No digits, or more than an int holds,
    // gives -1.
    if (i == Folio.size()) return -1;
    std::optional<int> n = ParseInt(Folio.substr(i));
    return n ? *n : -1;
}

// ---- Dates ----

TDateTime PrimerDiaMes(TDateTime Fecha) { return TDateTime::FromDate(Fecha.Year(), Fecha.Month(), 1); }

TDateTime UltimoDiaMes(TDateTime Fecha) {
    int y = Fecha.Year(), m = Fecha.Month();
    return TDateTime::FromDate(y, m, TDateTime::DaysInMonth(y, m));
}

TDateTime PrimerDiaAno(TDateTime Fecha) { return TDateTime::FromDate(Fecha.Year(), 1, 1); }

TDateTime UltimoDiaAno(TDateTime Fecha) { return TDateTime::FromDate(Fecha.Year(), 12, 31); }

TDateTime FechaAnoAnterior(TDateTime Fecha) {
    int y, m, d;
    Fecha.DecodeDate(y, m, d);
    // The end of February maps to the end of February: 28 February 2025 gives 29 February 2024,
    // where copying the day would give the 28th.
    if (m == 2 && Fecha == UltimoDiaMes(Fecha)) return TDateTime::FromDate(y - 1, 2, TDateTime::DaysInMonth(y - 1, 2));
    // February 29 with a time part has no same day a year earlier: the 28th.
    return TDateTime::FromDate(y - 1, m, std::min(d, TDateTime::DaysInMonth(y - 1, m)));
}

std::string DescPeriodoMeses(TDateTime FechaIni, TDateTime FechaFin) {
    auto nombre = [](int month) {
        std::string n = NombreMes(month);
        // Only an ASCII initial is raised, which changes a single byte and can't break a multibyte
        // character.
        if (!n.empty() && n[0] >= 'a' && n[0] <= 'z') n[0] = static_cast<char>(n[0] - 'a' + 'A');
        return n;
    };
    if (FechaIni.Month() == FechaFin.Month()) return nombre(FechaIni.Month()) + " del " + std::to_string(FechaIni.Year());
    return nombre(FechaIni.Month()) + " a " + nombre(FechaFin.Month()) + " del " + std::to_string(FechaFin.Year());
}

}  // namespace brl
