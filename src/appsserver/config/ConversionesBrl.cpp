/*
 * Turns received text into dates and integers, and checks error numbers and texts bound for the
 * database. For dates, FechaApp calls StrToFechaApp, which tries StrToFechaFormato under several
 * orders; that function moves a Scanner along the text through ScanDate and ScanTime. A mismatch
 * changes form on the way up: an empty optional from the scans, std::invalid_argument from
 * StrToFechaFormato, serial 0 from StrToFechaApp and a TbrlException from FechaApp.
 */
#include "appsserver/config/ConversionesBrl.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

void ValidaErrorCompatibilidad(std::int64_t ANumeroError) {
    if (ANumeroError == 335544569 || ANumeroError == 335544578 || ANumeroError == 335544580)
        throw TbrlException("Problema de compatibilidad en el servidor.", 440, "");
}

namespace {

enum class Orden { DMY, MDY, YMD };

// The first d, m or y met settles the order and the rest is ignored: "yyyy-MM-dd" gives YMD. A
// format with none of them counts as DMY.
Orden OrdenDeFormato(std::string_view formato) {
    for (char c : formato) {
        switch (c) {
            case 'd': case 'D': return Orden::DMY;
            case 'm': case 'M': return Orden::MDY;
            case 'y': case 'Y': return Orden::YMD;
            default: break;
        }
    }
    return Orden::DMY;
}

// A cursor over text it doesn't own, which must outlive it. A failed scan doesn't put the position
// back, so a second reading needs a new Scanner or SetPos.
class Scanner {
public:
    explicit Scanner(std::string_view t) : t_(t) {}
    void SkipBlanks() {
        while (p_ < t_.size() && t_[p_] == ' ') ++p_;
    }
    bool AtEnd() const { return p_ >= t_.size(); }
    bool Take(char c) {
        if (p_ < t_.size() && t_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }
    // Digits (at most six); the count of digits read in `digits`.
    std::optional<int> Number(int* digits = nullptr) {
        std::size_t start = p_;
        int v = 0;
        while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9' && p_ - start < 6) v = v * 10 + (t_[p_++] - '0');
        if (p_ == start) return std::nullopt;
        // A seventh digit refuses the number instead of splitting it in two; six digits reach
        // 999999 at most, so the int can't overflow.
        if (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') return std::nullopt;
        if (digits) *digits = static_cast<int>(p_ - start);
        return v;
    }
    std::size_t Pos() const { return p_; }
    void SetPos(std::size_t p) { p_ = p; }

private:
    std::string_view t_;
    std::size_t p_ = 0;
};

std::optional<TDateTime> ScanDate(Scanner& s, Orden orden) {
    s.SkipBlanks();
    int d1 = 0, d2 = 0, d3 = 0;
    auto n1 = s.Number(&d1);
    if (!n1 || !s.Take('/')) return std::nullopt;
    auto n2 = s.Number(&d2);
    if (!n2) return std::nullopt;
    std::optional<int> n3;
    if (s.Take('/')) {
        n3 = s.Number(&d3);
        if (!n3) return std::nullopt;
    }
    int actual = TDateTime::Now().Year();
    int y, m, d, ydigits;
    // Without a year, "5/3" is 5 March under DMY and May 3 under the other two orders.
    if (!n3) {
        y = actual;
        ydigits = 4;
        if (orden == Orden::DMY) {
            d = *n1;
            m = *n2;
        } else {
            m = *n1;
            d = *n2;
        }
    } else if (orden == Orden::DMY) {
        d = *n1, m = *n2, y = *n3, ydigits = d3;
    } else if (orden == Orden::MDY) {
        m = *n1, d = *n2, y = *n3, ydigits = d3;
    } else {
        y = *n1, m = *n2, d = *n3, ydigits = d1;
    }
    // With 2025 as the current year, 2025 / 100 * 100 is 2000, so "24" becomes 2024. The digits
    // typed decide, not the value: "024" stays year 24.
    if (ydigits <= 2) y += actual / 100 * 100;
    // A refusal here is what lets StrToFechaApp go on: "12/25/2024" has no month 25 under DMY and
    // then converts under MDY.
    if (!TDateTime::IsValidDate(y, m, d)) return std::nullopt;
    return TDateTime::FromDate(y, m, d);
}

std::optional<TDateTime> ScanTime(Scanner& s) {
    s.SkipBlanks();
    auto h = s.Number();
    if (!h || !s.Take(':')) return std::nullopt;
    auto mi = s.Number();
    if (!mi) return std::nullopt;
    int sec = 0;
    if (s.Take(':')) {
        auto se = s.Number();
        if (!se) return std::nullopt;
        sec = *se;
    }
    // Number takes no sign, so only the upper bounds need a test; "24:00" is refused.
    if (*h > 23 || *mi > 59 || sec > 59) return std::nullopt;
    return TDateTime::FromTime(*h, *mi, sec);
}

}  // namespace

TDateTime StrToFechaFormato(std::string_view ATexto, std::string_view AFormato) {
    Scanner s(ATexto);
    if (auto date = ScanDate(s, OrdenDeFormato(AFormato))) {
        s.SkipBlanks();
        if (s.AtEnd()) return *date;
        if (auto time = ScanTime(s)) {
            s.SkipBlanks();
            // The serial counts days, with the time of day as the fraction, so the sum is that day
            // at that time.
            if (s.AtEnd()) return TDateTime(date->Serial() + time->Serial());
        }
    } else {
        // Starts again from the beginning because the failed date scan has already moved s: in
        // "10:30" it consumed the 10 before missing the "/".
        Scanner t(ATexto);
        if (auto time = ScanTime(t)) {
            t.SkipBlanks();
            if (t.AtEnd()) return *time;
        }
    }
    throw std::invalid_argument("'" + std::string(ATexto) + "' no es una fecha y hora válida");
}

int StrToInt(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    std::size_t digits = i;
    long long v = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        v = v * 10 + (t[i++] - '0');
        // Stops before the long long could overflow on a long run of digits; the value is already
        // past both limits and the test below refuses it.
        if (v > 2147483648LL) break;
    }
    // The negative side reaches one further: "-2147483648" converts and "2147483648" doesn't. The
    // other two conditions refuse a text without digits and anything left after them, trailing
    // blanks included.
    if (i == digits || i != t.size() || v > (negative ? 2147483648LL : 2147483647LL))
        throw std::invalid_argument("'" + std::string(t) + "' no es un valor entero válido");
    return static_cast<int>(negative ? -v : v);
}

// The first order that fits wins, so an ambiguous "03/04/2024" is 3 April, day first.
TDateTime StrToFechaApp(std::string_view ATexto) {
    static const char* const formatos[] = {"dd-MM-yyyy", "MM-dd-yyyy", "yyyy-MM-dd", "dd-m-yyyy", "m-d-yyyy"};
    for (const char* f : formatos) {
        try {
            return StrToFechaFormato(ATexto, f);
        } catch (const std::invalid_argument&) {
        }
    }
    return TDateTime(0.0);
}

TDateTime FechaApp(std::string_view ATexto) {
    const TDateTime f = StrToFechaApp(ATexto);
    // Serials from 0 up to 1 cover both the 0 of a failed conversion and a text with only a time,
    // which is a fraction of day 0.
    if (f.Serial() >= 0.0 && f.Serial() < 1.0)
        throw TbrlException("La fecha indicada no es válida.", 400, std::string(ATexto));
    return f;
}

// Counts the bytes that begin a character, skipping UTF-8 continuation bytes (10xxxxxx): "ñ" is
// two bytes but one character. It stops at the first character over the limit.
bool CabeEnColumna(std::string_view ATexto, std::size_t ALongitud) {
    std::size_t caracteres = 0;
    for (unsigned char c : ATexto)
        if ((c & 0xC0) != 0x80 && ++caracteres > ALongitud) return false;
    return true;
}

// "ñ" (U+00F1) fits, "€" (U+20AC) doesn't.
bool GuardableEnColumna(std::string_view ATexto) {
    for (char32_t c : os::Utf8ToCodePoints(ATexto))
        if (c > 0xFF) return false;
    return true;
}

}  // namespace brl
