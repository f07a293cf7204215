/*
 * Converts database values between their stored kinds and the types callers ask for. A Value keeps
 * its content in int_, float_ or text_ as kind_ says: a decimal is int_ with scale_, dates and
 * times are day serials in float_, and text and bytes share text_. The To methods switch on the
 * kind; NULL gives zero, false or an empty result, and text runs through the Parse functions,
 * whose empty optional the caller turns into ConversionError. Decimal calculates with an integer
 * and a scale from 0 to 18, so 12.34 is 1234 with scale 2.
 */
#include "platform/db/Value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>

#include "platform/db/Error.h"
#include "platform/os/Encoding.h"

namespace brl::db {

namespace {

// kPow10[n] is 10 to the power n. 10^18 is the largest power that fits 64 signed bits, hence the
// highest scale of 18.
constexpr std::int64_t kPow10[19] = {1LL,
                                     10LL,
                                     100LL,
                                     1000LL,
                                     10000LL,
                                     100000LL,
                                     1000000LL,
                                     10000000LL,
                                     100000000LL,
                                     1000000000LL,
                                     10000000000LL,
                                     100000000000LL,
                                     1000000000000LL,
                                     10000000000000LL,
                                     100000000000000LL,
                                     1000000000000000LL,
                                     10000000000000000LL,
                                     100000000000000000LL,
                                     1000000000000000000LL};

int ClampScale(int s) { return s < 0 ? 0 : (s > 18 ? 18 : s); }

// Because it never returns, the branches that end in it need no value.
[[noreturn]] void Invalid(const std::string& text, const char* what) {
    throw ConversionError("'" + text + "' is not a valid " + what);
}

// Rounds a double to the nearest integer, halves to even, as the platform's Round.
std::int64_t RoundHalfEven(double v) {
    // The limit lies just below 2^63, about 9.223e18, because casting a larger double to int64 is
    // undefined. NaN and infinities are refused here too.
    if (!std::isfinite(v) || v > 9.2e18 || v < -9.2e18) throw ConversionError("Value out of range");
    // 2.5 gives 2 and 3.5 gives 4 in the default rounding mode.
    return static_cast<std::int64_t>(std::nearbyint(v));
}

}  // namespace

// --- Decimal -----------------------------------------------------------------------------

Decimal Decimal::FromDouble(double value, int scale) {
    scale = ClampScale(scale);
    // 1.005 at scale 2 comes out as 100.49999999999999, which round alone would take to 100; the
    // nudge lifts it over 100.5 and gives 1.01.
    double scaled = value * static_cast<double>(kPow10[scale]);
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18) throw ConversionError("Value out of range");
    // Guard against representation error (2.675 is 2.67499999...): nudge by a few units in
    // the last place, never by anything a kept digit could see.
    double r = std::round(scaled);
    // An exact half was already rounded away from zero by round and needs no nudge.
    if (std::fabs(scaled - r) != 0.5) {
        double nudged = scaled + (scaled >= 0 ? 8 : -8) * std::numeric_limits<double>::epsilon() *
                                     std::max(1.0, std::fabs(scaled));
        r = std::round(nudged);
    }
    return Decimal(static_cast<std::int64_t>(r), scale);
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
    // "-12.50" gives -1250 with scale 2; ".5" and "5." are accepted too. An exponent, a second
    // point or a text without digits gives an empty result, so callers can try another parser.
    std::string t = os::Trim(text);
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    std::int64_t v = 0;
    int scale = 0;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        digits = true;
        if (point) {
            if (scale == 18) continue;  // further decimals are dropped
            ++scale;
        }
        // Tested before the multiplication, since signed overflow is undefined. Numbers too large
        // for int64 give an empty result.
        if (v > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (!digits) return std::nullopt;
    return Decimal(neg ? -v : v, scale);
}

double Decimal::ToDouble() const { return static_cast<double>(unscaled_) / static_cast<double>(kPow10[ClampScale(scale_)]); }

Decimal Decimal::Rescale(int scale) const {
    scale = ClampScale(scale);
    if (scale == scale_) return *this;
    if (scale > scale_) {
        std::int64_t f = kPow10[scale - scale_];
        // Dividing the limits instead of multiplying first finds the overflow without causing it.
        if (unscaled_ > INT64_MAX / f || unscaled_ < INT64_MIN / f) throw ConversionError("Value out of range");
        return Decimal(unscaled_ * f, scale);
    }
    std::int64_t f = kPow10[scale_ - scale];
    // 1.25 to one decimal: 125 / 10 leaves q 12 and r 5, and 5 * 2 reaches 10, so the result is
    // 1.3. The remainder has the sign of the value, so -1.25 gives -1.3. Halves go away from zero.
    std::int64_t q = unscaled_ / f, r = unscaled_ % f;
    if (r * 2 >= f) ++q;
    else if (r * 2 <= -f) --q;
    return Decimal(q, scale);
}

std::string Decimal::ToString() const {
    int s = ClampScale(scale_);
    // Negated as unsigned, because the smallest int64 has no positive counterpart.
    std::uint64_t mag = unscaled_ < 0 ? 0 - static_cast<std::uint64_t>(unscaled_) : static_cast<std::uint64_t>(unscaled_);
    std::string digits = std::to_string(mag);
    // At least one digit must stand before the point: 5 with scale 2 is padded to 005 and becomes
    // 0.05.
    if (static_cast<int>(digits.size()) <= s) digits.insert(0, static_cast<std::size_t>(s) - digits.size() + 1, '0');
    std::string out = unscaled_ < 0 ? "-" : "";
    out += digits.substr(0, digits.size() - s);
    if (s > 0) out += "." + digits.substr(digits.size() - s);
    return out;
}

std::string Decimal::ToShortString() const {
    std::string s = ToString();
    // Without a point the zeros are part of the number, so 100 stays 100, while 1.50 becomes 1.5.
    if (s.find('.') == std::string::npos) return s;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

int Decimal::Compare(const Decimal& a, const Decimal& b) {
    // Both sides are brought to the larger scale, so 1.5 and 1.50 compare as 150 and 150.
    int s = std::max(a.scale_, b.scale_);
    // Compare in long double when rescaling would overflow.
    auto widen = [s](const Decimal& d) -> long double {
        return static_cast<long double>(d.unscaled_) * static_cast<long double>(kPow10[s - ClampScale(d.scale_)]);
    };
    long double x = widen(a), y = widen(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// --- DataType ----------------------------------------------------------------------------

const char* DataTypeName(DataType t) {
    switch (t) {
        case DataType::Unknown: return "Unknown";
        case DataType::String: return "String";
        case DataType::Bytes: return "Bytes";
        case DataType::Smallint: return "Smallint";
        case DataType::Integer: return "Integer";
        case DataType::Largeint: return "Largeint";
        case DataType::Float: return "Float";
        case DataType::Bcd: return "BCD";
        case DataType::Currency: return "Currency";
        case DataType::Date: return "Date";
        case DataType::Time: return "Time";
        case DataType::DateTime: return "DateTime";
        case DataType::Boolean: return "Boolean";
        case DataType::Memo: return "Memo";
        case DataType::Blob: return "Blob";
    }
    return "Unknown";
}

// --- text forms --------------------------------------------------------------------------

std::string FloatToText(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    // Fifteen digits hide binary noise: 0.1 + 0.2 prints as 0.3.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    // Exponent in the platform's form: 1E20, 1.5E-5.
    auto e = s.find('e');
    if (e != std::string::npos) {
        std::string mant = s.substr(0, e);
        std::string ex = s.substr(e + 1);
        bool neg = !ex.empty() && ex[0] == '-';
        // printf writes the exponent with a sign and at least two digits; the plus sign and
        // leading zeros are removed.
        if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.erase(0, 1);
        while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
        s = mant + "E" + (neg ? "-" : "") + ex;
    }
    return s;
}

std::optional<std::int64_t> ParseInt64(std::string_view text) {
    std::string t = os::Trim(text);
    const char* b = t.data();
    const char* e = b + t.size();
    // from_chars does not accept a leading plus sign.
    if (b != e && *b == '+') ++b;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    // The whole text must be used, so "12a" fails, as does a number beyond 64 bits.
    if (ec != std::errc() || p != e || b == e) return std::nullopt;
    return v;
}

std::optional<double> ParseDouble(std::string_view text) {
    std::string t = os::Trim(text);
    if (t.empty()) return std::nullopt;
    // strtod would also take "inf", "nan" and hexadecimal text; this filter keeps them out.
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return std::nullopt;
    return v;
}

std::optional<TDateTime> ParseDateTimeText(std::string_view text) {
    std::string t = os::Trim(text);
    // The first form that matches wins; a time alone is tried last.
    if (auto d = TDateTime::ParseDateTime(t)) return d;
    if (auto d = TDateTime::ParseIso(t)) return d;
    if (t.size() > 10 && t[10] == ' ') {
        // "yyyy-mm-dd hh:nn:ss" as the engine writes timestamps.
        std::string iso = t;
        // "2024-03-05 10:20:30.1234" is tried as "2024-03-05T10:20:30"; the fraction is dropped.
        iso[10] = 'T';
        auto dot = iso.find('.');
        if (dot != std::string::npos) iso.erase(dot);
        if (auto d = TDateTime::ParseIso(iso)) return d;
    }
    if (auto d = TDateTime::ParseTime(t)) return d;
    return std::nullopt;
}

// --- Value -------------------------------------------------------------------------------

Value Value::Date(TDateTime v) {
    // Only the date part is stored, and == on two Dates then compares nothing else.
    Value r(v.DatePart());
    r.kind_ = Kind::Date;
    return r;
}

Value Value::Time(TDateTime v) {
    Value r(v.TimePart());
    r.kind_ = Kind::Time;
    return r;
}

Value Value::FromBytes(std::string bytes) {
    Value r;
    r.kind_ = Kind::Bytes;
    r.text_ = std::move(bytes);
    return r;
}

Value Value::FromBytes(const Bytes& bytes) { return FromBytes(std::string(bytes.begin(), bytes.end())); }

std::string Value::ToString() && {
    // On a temporary the text is moved out instead of copied; other kinds use the const overload.
    if (kind_ == Kind::Text) return std::move(text_);
    return static_cast<const Value&>(*this).ToString();
}

std::string Value::ToString() const& {
    switch (kind_) {
        case Kind::Null: return {};
        case Kind::Boolean: return int_ ? "True" : "False";
        case Kind::Integer: return std::to_string(int_);
        case Kind::Float: return FloatToText(float_);
        case Kind::Decimal: return Decimal(int_, scale_).ToShortString();
        case Kind::Text: return text_;
        case Kind::Bytes: return os::BytesToRawText(text_);
        case Kind::Date: return TDateTime(float_).DateText();
        case Kind::Time: return TDateTime(float_).TimeText();
        case Kind::DateTime: {
            TDateTime d(float_);
            // A timestamp whose time part is zero is written as a date alone.
            return d.TimePart().Serial() == 0.0 ? d.DateText() : d.DateTimeText();
        }
    }
    return {};
}

std::int64_t Value::ToInt64() const {
    switch (kind_) {
        case Kind::Null: return 0;
        case Kind::Boolean:
        case Kind::Integer: return int_;
        // Halves go to the even neighbour: 2.5 gives 2, whereas Decimal::Rescale would give 3.
        case Kind::Float: return RoundHalfEven(float_);
        case Kind::Decimal: return RoundHalfEven(Decimal(int_, scale_).ToDouble());
        case Kind::Text: {
            if (auto v = ParseInt64(text_)) return *v;
            Invalid(text_, "integer value");
        }
        case Kind::Bytes: Invalid(os::BytesToRawText(text_), "integer value");
        case Kind::Date:
        case Kind::Time:
        // Whole days of the serial; the time of day is cut.
        case Kind::DateTime: return static_cast<std::int64_t>(std::trunc(float_));
    }
    return 0;
}

std::int32_t Value::ToInt32() const {
    std::int64_t v = ToInt64();
    // Checked in 64 bits, because the cast alone would silently change a larger number.
    if (v < INT32_MIN || v > INT32_MAX) throw ConversionError("'" + ToString() + "' is not a valid integer value");
    return static_cast<std::int32_t>(v);
}

double Value::ToDouble() const {
    switch (kind_) {
        case Kind::Null: return 0.0;
        case Kind::Boolean:
        case Kind::Integer: return static_cast<double>(int_);
        case Kind::Float:
        case Kind::Date:
        case Kind::Time:
        case Kind::DateTime: return float_;
        case Kind::Decimal: return Decimal(int_, scale_).ToDouble();
        case Kind::Text: {
            if (auto v = ParseDouble(text_)) return *v;
            Invalid(text_, "floating point value");
        }
        case Kind::Bytes: Invalid(os::BytesToRawText(text_), "floating point value");
    }
    return 0.0;
}

Decimal Value::ToDecimal(int scale) const {
    switch (kind_) {
        case Kind::Null: return Decimal(0, scale);
        case Kind::Boolean:
        case Kind::Integer: return Decimal(int_, 0).Rescale(scale);
        case Kind::Decimal: return Decimal(int_, scale_).Rescale(scale);
        case Kind::Text: {
            // Plain decimals are parsed exactly. A text with an exponent such as "1E3" fails there
            // and goes through double, with FromDouble rounding to the scale.
            if (auto d = Decimal::Parse(text_)) return d->Rescale(scale);
            if (auto v = ParseDouble(text_)) return Decimal::FromDouble(*v, scale);
            Invalid(text_, "decimal value");
        }
        case Kind::Bytes: Invalid(os::BytesToRawText(text_), "decimal value");
        default: return Decimal::FromDouble(ToDouble(), scale);
    }
}

TDateTime Value::ToDateTime() const {
    switch (kind_) {
        case Kind::Null: return TDateTime(0.0);
        case Kind::Boolean: Invalid(ToString(), "date and time");
        // A number is taken as a day serial.
        case Kind::Integer: return TDateTime(static_cast<double>(int_));
        case Kind::Decimal: return TDateTime(Decimal(int_, scale_).ToDouble());
        case Kind::Float:
        case Kind::Date:
        case Kind::Time:
        case Kind::DateTime: return TDateTime(float_);
        case Kind::Text: {
            if (auto d = ParseDateTimeText(text_)) return *d;
            Invalid(text_, "date and time");
        }
        case Kind::Bytes: Invalid(os::BytesToRawText(text_), "date and time");
    }
    return TDateTime(0.0);
}

bool Value::ToBoolean() const {
    switch (kind_) {
        case Kind::Null: return false;
        case Kind::Boolean:
        case Kind::Integer:
        // The unscaled integer is enough for a decimal: 0.01 is stored as 1 and is true, 0.00 as 0
        // and false.
        case Kind::Decimal: return int_ != 0;
        case Kind::Float: return float_ != 0.0;
        case Kind::Text:
        case Kind::Bytes: {
            // First letter T, Y or S (the 'S'/'N' flags) is true.
            std::string t = os::Trim(text_);
            if (t.empty()) return false;
            char c = t[0];
            // The digit 1 counts only as the whole text, so "10" is false.
            return c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == 'S' || c == 's' || t == "1";
        }
        default: Invalid(ToString(), "boolean value");
    }
}

std::string Value::ToByteString() const {
    switch (kind_) {
        case Kind::Null: return {};
        case Kind::Text:
        // Bytes come back unchanged here, while ToString passes them through BytesToRawText.
        case Kind::Bytes: return text_;
        default: return ToString();
    }
}

Bytes Value::ToBytes() const {
    std::string s = ToByteString();
    return Bytes(s.begin(), s.end());
}

bool operator==(const Value& a, const Value& b) {
    // No conversion takes place: Integer 1 differs from Decimal 1.00. Two NULLs are equal, unlike
    // in SQL.
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Value::Kind::Null: return true;
        case Value::Kind::Boolean:
        case Value::Kind::Integer: return a.int_ == b.int_;
        case Value::Kind::Decimal: return Decimal(a.int_, a.scale_) == Decimal(b.int_, b.scale_);
        case Value::Kind::Text:
        case Value::Kind::Bytes: return a.text_ == b.text_;
        default: return a.float_ == b.float_;
    }
}

}  // namespace brl::db
