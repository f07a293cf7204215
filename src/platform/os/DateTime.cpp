/*
 * Converts between a day count held in a double and calendar dates, clock times and text. Whole
 * days pass through a pair of integer calendar conversions; the fraction becomes milliseconds in
 * TotalMilliseconds, on which decoding, splitting and adding seconds all rest, so that the date
 * and the time read from one value agree. The factories that take calendar fields check them and
 * throw, while the parsers check first and answer nullopt for text that does not fit. Days are
 * split with floor, so before 1899-12-30 the time of day still runs forward from midnight.
 */
#include "platform/os/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace brl {

namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days from 1899-12-30 for a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of its year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March; (153 * mp + 2) / 5 gives the days before month mp, with March as 0. For
    // 10 April mp is 1: 155 / 5 = 31, then + 10 - 1 = 40.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, 146097 days. 2000-03-01 is the first day of era 5: 730485 - 719468 +
    // 25569 = 36586.
    return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;  // 1970-01-01 is 25569
}

// Inverse of DaysFromCivil, with the same March-based eras; the two sets of constants must change
// together. 36586 gives z = 730485, era 5, day 0 of the era, and so 2000-03-01.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z -= 25569;
    z += 719468;
    // Division truncates toward zero, so a negative z is shifted first to get the floor; doe then
    // stays within 0..146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. On the last day of an era, doe = 146096,
    // this is (146096 - 100 + 4 - 1) / 365 = 399; a plain division would give 400, a year too
    // many.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

const char* const kMeses[] = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                              "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
const char* const kMesesCortos[] = {"ene", "feb", "mar", "abr", "may", "jun",
                                    "jul", "ago", "sep", "oct", "nov", "dic"};
// Starts on Sunday, to match the numbering of DayOfWeek.
const char* const kDias[] = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};

std::string Two(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// Reads at most maxDigits digits from i and leaves i after them; with no digit it returns false
// and moves nothing. Further digits stay in the text, so "123/" read with a limit of 2 gives 12
// and the caller then finds "3" where it wants a separator. The callers' limits of 2 and 4 keep v
// far from overflow.
bool ParseInt(std::string_view s, size_t& i, int maxDigits, int& out) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && i - start < static_cast<size_t>(maxDigits) && s[i] >= '0' && s[i] <= '9')
        v = v * 10 + (s[i++] - '0');
    if (i == start) return false;
    out = v;
    return true;
}

// Returns a view into the caller's text, without a copy. Only spaces and tabs go; a line break
// stays and makes the parsers refuse the text.
std::string_view TrimView(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool TDateTime::IsLeapYear(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int TDateTime::DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month out of range has 0 days, so no day can be valid in it; AddMonths also relies on this
    // answer instead of an exception.
    if (m < 1 || m > 12) return 0;
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

bool TDateTime::IsValidDate(int y, int m, int d) {
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

TDateTime TDateTime::FromDate(int y, int m, int d) {
    if (!IsValidDate(y, m, d)) throw std::invalid_argument("Fecha inválida");
    return TDateTime(static_cast<double>(DaysFromCivil(y, m, d)));
}

TDateTime TDateTime::FromTime(int h, int n, int s, int ms) {
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        throw std::invalid_argument("Hora inválida");
    // The largest sum, 86399999, fits an int, and the result stays below 1. 06:00 is 21600000 /
    // 86400000 = 0.25.
    return TDateTime(static_cast<double>(((h * 60 + n) * 60 + s) * 1000 + ms) / kMsPerDay);
}

TDateTime TDateTime::FromDateTime(int y, int m, int d, int h, int n, int s, int ms) {
    // Adding the fraction is right for negative days too, because TotalMilliseconds takes the day
    // with floor.
    return TDateTime(FromDate(y, m, d).serial_ + FromTime(h, n, s, ms).serial_);
}

TDateTime TDateTime::Now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    // The fields of tm count years from 1900 and months from 0. A leap second, 60, is held at 59
    // because FromTime would throw on it.
    return FromDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec > 59 ? 59 : tm.tm_sec, ms);
}

TDateTime TDateTime::NowUtc() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return FromTotalMilliseconds(25569LL * 86400000LL + ms);  // 25569: 1970-01-01
}

TDateTime TDateTime::Today() { return Now().DatePart(); }

// The whole part is floored, so the fraction is never negative: -0.25 is day -1 plus 0.75, or
// -21600000 ms. A fraction that rounds up to 86400000 carries into the next day here, so
// DecodeTime never has to show an hour 24.
int64_t TDateTime::TotalMilliseconds() const {
    // Round to the millisecond as the engine stores times (1/10 ms kept to the nearest ms).
    double days = std::floor(serial_);
    double frac = std::fabs(serial_ - days);
    int64_t ms = static_cast<int64_t>(std::llround(frac * kMsPerDay));
    return static_cast<int64_t>(days) * kMsPerDay + ms;
}

TDateTime TDateTime::FromTotalMilliseconds(int64_t ms) {
    // Floor division, written out for negatives: -1 ms gives day -1 with a rest of 86399999, not
    // day 0 with a negative rest.
    int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    int64_t rest = ms - days * kMsPerDay;
    return TDateTime(static_cast<double>(days) + static_cast<double>(rest) / kMsPerDay);
}

void TDateTime::DecodeDate(int& y, int& m, int& d) const {
    // Negative totals are shifted so that the truncating division floors: -21600000 gives day -1,
    // 1899-12-29. DatePart does the same.
    CivilFromDays(TotalMilliseconds() >= 0 ? TotalMilliseconds() / kMsPerDay
                                           : (TotalMilliseconds() - kMsPerDay + 1) / kMsPerDay,
                  y, m, d);
}

void TDateTime::DecodeTime(int& h, int& n, int& s, int& ms) const {
    int64_t t = TotalMilliseconds() % kMsPerDay;
    // The remainder of a negative total is negative; adding a day gives the time since that day's
    // midnight. -21600000 becomes 64800000, 18:00.
    if (t < 0) t += kMsPerDay;
    ms = static_cast<int>(t % 1000);
    t /= 1000;
    s = static_cast<int>(t % 60);
    t /= 60;
    n = static_cast<int>(t % 60);
    h = static_cast<int>(t / 60);
}

int TDateTime::Year() const {
    int y, m, d;
    DecodeDate(y, m, d);
    return y;
}
int TDateTime::Month() const {
    int y, m, d;
    DecodeDate(y, m, d);
    return m;
}
int TDateTime::Day() const {
    int y, m, d;
    DecodeDate(y, m, d);
    return d;
}
int TDateTime::Hour() const {
    int h, n, s, ms;
    DecodeTime(h, n, s, ms);
    return h;
}
int TDateTime::Minute() const {
    int h, n, s, ms;
    DecodeTime(h, n, s, ms);
    return n;
}
int TDateTime::Second() const {
    int h, n, s, ms;
    DecodeTime(h, n, s, ms);
    return s;
}

// Works on the rounded milliseconds, not on floor(serial_), so a value within half a millisecond
// of midnight falls on the same day as in DecodeDate.
TDateTime TDateTime::DatePart() const {
    int64_t ms = TotalMilliseconds();
    int64_t days = ms >= 0 ? ms / kMsPerDay : (ms - kMsPerDay + 1) / kMsPerDay;
    return TDateTime(static_cast<double>(days));
}

TDateTime TDateTime::TimePart() const {
    int64_t t = TotalMilliseconds() % kMsPerDay;
    if (t < 0) t += kMsPerDay;
    return TDateTime(static_cast<double>(t) / kMsPerDay);
}

int TDateTime::DayOfWeek() const {
    // 1899-12-30 was a Saturday (7).
    int64_t days = static_cast<int64_t>(DatePart().serial_);
    // The second % keeps days before the epoch within 0..6: day -1 gives 6, a Friday.
    int64_t r = ((days % 7) + 7) % 7;  // 0 = Saturday
    return static_cast<int>(r == 0 ? 7 : r);
}

int TDateTime::DayOfTheWeek() const {
    int d = DayOfWeek();
    // Moves Sunday from first to last: 1 becomes 7, Monday's 2 becomes 1.
    return d == 1 ? 7 : d - 1;
}

int TDateTime::DayOfYear() const {
    int y, m, d;
    DecodeDate(y, m, d);
    return static_cast<int>(DatePart().serial_ - FromDate(y, 1, 1).serial_) + 1;
}

// Counts months from year 0 so that a change of year needs no special case: March 2024 is 24290,
// less 3 is 24287, which is year 2023 and month 12. 31 January 2023 plus one month gives 28
// February. A result outside years 1 to 9999 makes FromDate throw. The time of day is kept.
TDateTime TDateTime::AddMonths(int months) const {
    int y, m, d;
    DecodeDate(y, m, d);
    int total = y * 12 + (m - 1) + months;
    int ny = total / 12, nm = total % 12 + 1;
    int nd = d > DaysInMonth(ny, nm) ? DaysInMonth(ny, nm) : d;
    return TDateTime(FromDate(ny, nm, nd).serial_ + TimePart().serial_);
}

TDateTime TDateTime::AddSeconds(double seconds) const {
    return FromTotalMilliseconds(TotalMilliseconds() + static_cast<int64_t>(std::llround(seconds * 1000)));
}

std::string TDateTime::DateText() const { return Format("dd/mm/yyyy"); }
std::string TDateTime::TimeText(bool seconds) const { return Format(seconds ? "hh:nn:ss" : "hh:nn"); }
std::string TDateTime::DateTimeText() const { return Format("dd/mm/yyyy hh:nn:ss"); }

std::string TDateTime::IsoText(bool withTime) const {
    return Format(withTime ? "yyyy-mm-dd'T'hh:nn:ss" : "yyyy-mm-dd");
}

// Walks the pattern once. A run of one letter, in either case, is one field and its length picks
// the form; "m" is always the month and "n" the minutes, hours run 0 to 23, and names come out in
// lower case.
std::string TDateTime::Format(std::string_view p) const {
    int y, m, d, h, n, s, ms;
    DecodeDate(y, m, d);
    DecodeTime(h, n, s, ms);
    std::string out;
    size_t i = 0;
    auto run = [&](char c) {
        size_t k = i;
        while (k < p.size() && (p[k] == c || p[k] == c - 32)) ++k;
        return k - i;
    };
    while (i < p.size()) {
        char c = p[i];
        char lc = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        if (c == '\'' || c == '"') {
            size_t k = p.find(c, i + 1);
            // An unclosed quote takes the rest of the pattern; i then passes the end and the loop
            // stops.
            if (k == std::string_view::npos) k = p.size();
            out.append(p.substr(i + 1, k - i - 1));
            i = k + 1;
            continue;
        }
        size_t len = (lc == 'd' || lc == 'm' || lc == 'y' || lc == 'h' || lc == 'n' || lc == 's' || lc == 'z')
                         ? run(lc)
                         : 0;
        // The whole run is consumed even when it is longer than the longest form, so "ddd" still
        // gives two digits, not a weekday name.
        switch (lc) {
            case 'd':
                out += len >= 2 ? Two(d) : std::to_string(d);
                break;
            case 'm':
                if (len >= 4)
                    out += NombreMes(m);
                else if (len == 3)
                    out += NombreMesCorto(m);
                else
                    out += len == 2 ? Two(m) : std::to_string(m);
                break;
            case 'y':
                if (len >= 3) {
                    char b[8];
                    std::snprintf(b, sizeof b, "%04d", y);
                    out += b;
                } else {
                    out += Two(y % 100);
                }
                break;
            case 'h':
                out += len >= 2 ? Two(h) : std::to_string(h);
                break;
            case 'n':
                out += len >= 2 ? Two(n) : std::to_string(n);
                break;
            case 's':
                out += len >= 2 ? Two(s) : std::to_string(s);
                break;
            case 'z': {
                char b[8];
                std::snprintf(b, sizeof b, "%03d", ms);
                out += len >= 3 ? std::string(b) : std::to_string(ms);
                break;
            }
            default:
                out.push_back(c);
                // A literal has no run, so its length is set here; with 0 the loop would never
                // advance.
                len = 1;
        }
        i += len;
    }
    return out;
}

std::optional<TDateTime> TDateTime::ParseDate(std::string_view text) {
    std::string_view t = TrimView(text);
    size_t i = 0;
    int d, m, y;
    if (!ParseInt(t, i, 2, d) || i >= t.size() || (t[i] != '/' && t[i] != '-')) return std::nullopt;
    // The second separator must equal the first: "1/2-2024" is refused.
    char sep = t[i++];
    if (!ParseInt(t, i, 2, m) || i >= t.size() || t[i] != sep) return std::nullopt;
    ++i;
    size_t ys = i;
    if (!ParseInt(t, i, 4, y)) return std::nullopt;
    // Two digits mean 2000 to 2099, so "24" is 2024; years of one or three digits are refused.
    if (i - ys == 2) y += 2000;
    else if (i - ys != 4) return std::nullopt;
    // Checked before FromDate, which would throw where a parser must answer nullopt.
    if (!IsValidDate(y, m, d)) return std::nullopt;
    TDateTime date = FromDate(y, m, d);
    std::string_view rest = TrimView(t.substr(i));
    if (rest.empty()) return date;
    auto tm = ParseTime(rest);
    if (!tm) return std::nullopt;
    return TDateTime(date.serial_ + tm->serial_);
}

// The time stays optional here as well: a date alone gives its midnight.
std::optional<TDateTime> TDateTime::ParseDateTime(std::string_view text) { return ParseDate(text); }

std::optional<TDateTime> TDateTime::ParseTime(std::string_view text) {
    std::string_view t = TrimView(text);
    size_t i = 0;
    int h, n, s = 0;
    if (!ParseInt(t, i, 2, h) || i >= t.size() || t[i] != ':') return std::nullopt;
    ++i;
    if (!ParseInt(t, i, 2, n)) return std::nullopt;
    if (i < t.size() && t[i] == ':') {
        ++i;
        if (!ParseInt(t, i, 2, s)) return std::nullopt;
    }
    // Nothing may follow the last field, so "10:30:15.5" is refused. The ranges are checked here
    // so that FromTime cannot throw.
    if (i != t.size() || h > 23 || n > 59 || s > 59) return std::nullopt;
    return FromTime(h, n, s);
}

std::optional<TDateTime> TDateTime::ParseIso(std::string_view text) {
    std::string_view t = TrimView(text);
    size_t i = 0;
    int y, m, d;
    // i started at 0, so i != 4 demands a year of exactly four digits; month and day may have one.
    if (!ParseInt(t, i, 4, y) || i != 4 || i >= t.size() || t[i] != '-') return std::nullopt;
    ++i;
    if (!ParseInt(t, i, 2, m) || i >= t.size() || t[i] != '-') return std::nullopt;
    ++i;
    if (!ParseInt(t, i, 2, d) || !IsValidDate(y, m, d)) return std::nullopt;
    TDateTime date = FromDate(y, m, d);
    if (i == t.size()) return date;
    if (t[i] != 'T' && t[i] != ' ') return std::nullopt;
    // ParseTime accepts no suffix, so a fraction of a second or a zone such as "Z" makes the whole
    // text fail.
    auto tm = ParseTime(t.substr(i + 1));
    if (!tm) return std::nullopt;
    return TDateTime(date.serial_ + tm->serial_);
}

std::string NombreMes(int month) { return month >= 1 && month <= 12 ? kMeses[month - 1] : std::string(); }
std::string NombreMesCorto(int month) {
    return month >= 1 && month <= 12 ? kMesesCortos[month - 1] : std::string();
}
// Takes DayOfWeek's numbers, not DayOfTheWeek's; outside 1..7 the name is empty.
std::string NombreDia(int dow) { return dow >= 1 && dow <= 7 ? kDias[dow - 1] : std::string(); }

}  // namespace brl
