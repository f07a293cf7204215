#pragma once
// Values that cross the data-access layer: exact decimals and a small variant.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/DateTime.h"

namespace brl::db {

using Bytes = std::vector<std::uint8_t>;

// An exact decimal number: Unscaled() / 10^Scale(), 0 <= Scale() <= 18.
class Decimal {
public:
    constexpr Decimal() = default;
    constexpr Decimal(std::int64_t unscaled, int scale) : unscaled_(unscaled), scale_(scale) {}

    // Rounded half away from zero to the given number of decimals.
    static Decimal FromDouble(double value, int scale = 4);
    // "-123.4500", "12", "+.5"; nullopt when the text is not a plain decimal number.
    static std::optional<Decimal> Parse(std::string_view text);

    constexpr std::int64_t Unscaled() const { return unscaled_; }
    constexpr int Scale() const { return scale_; }
    double ToDouble() const;
    // Rescaled, rounding half away from zero when decimals are dropped.
    Decimal Rescale(int scale) const;
    // All decimals of the scale ("12.50").
    std::string ToString() const;
    // Without trailing zeros in the fraction ("12.5", "3").
    std::string ToShortString() const;

    friend bool operator==(const Decimal& a, const Decimal& b) { return Compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
        int c = Compare(a, b);
        return c < 0 ? std::strong_ordering::less
                     : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
    }

private:
    static int Compare(const Decimal& a, const Decimal& b);
    std::int64_t unscaled_ = 0;
    int scale_ = 0;
};

// Field and parameter types, as the dataset classes name them.
enum class DataType {
    Unknown,
    String,    // CHAR, VARCHAR
    Bytes,     // CHAR/VARCHAR of character set OCTETS
    Smallint,
    Integer,
    Largeint,
    Float,     // FLOAT, DOUBLE PRECISION
    Bcd,       // NUMERIC, DECIMAL
    Currency,  // exact decimal with 4 decimals (parameters only)
    Date,
    Time,
    DateTime,
    Boolean,
    Memo,  // text blob
    Blob,  // binary blob
};

const char* DataTypeName(DataType t);

// A nullable value of one kind. Text is UTF-8; Bytes are stored bytes, never converted.
class Value {
public:
    enum class Kind { Null, Boolean, Integer, Float, Decimal, Text, Bytes, Date, Time, DateTime };

    Value() = default;
    Value(bool v) : kind_(Kind::Boolean), int_(v ? 1 : 0) {}
    Value(int v) : kind_(Kind::Integer), int_(v) {}
    Value(long v) : kind_(Kind::Integer), int_(v) {}
    Value(long long v) : kind_(Kind::Integer), int_(v) {}
    Value(double v) : kind_(Kind::Float), float_(v) {}
    Value(const Decimal& v) : kind_(Kind::Decimal), int_(v.Unscaled()), scale_(v.Scale()) {}
    Value(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
    Value(std::string_view text) : kind_(Kind::Text), text_(text) {}
    Value(const char* text) : kind_(Kind::Text), text_(text ? text : "") {}
    Value(TDateTime v) : kind_(Kind::DateTime), float_(v.Serial()) {}

    static Value Null() { return Value(); }
    static Value Date(TDateTime v);
    static Value Time(TDateTime v);
    static Value DateTime(TDateTime v) { return Value(v); }
    static Value FromBytes(std::string bytes);
    static Value FromBytes(const Bytes& bytes);

    Kind kind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsText() const { return kind_ == Kind::Text; }
    bool IsBytes() const { return kind_ == Kind::Bytes; }

    // Conversions; NULL gives "", 0, false, TDateTime(0). A value that cannot be
    // converted raises ConversionError.
    std::string ToString() const&;
    std::string ToString() &&;
    std::int64_t ToInt64() const;
    std::int32_t ToInt32() const;
    double ToDouble() const;
    Decimal ToDecimal(int scale = 4) const;
    TDateTime ToDateTime() const;
    bool ToBoolean() const;
    // Stored bytes; text gives its UTF-8 bytes.
    std::string ToByteString() const;
    Bytes ToBytes() const;

    // Direct access for the layer (valid for the matching kinds).
    const std::string& TextOrBytes() const { return text_; }
    std::int64_t RawInt() const { return int_; }
    double RawFloat() const { return float_; }
    int RawScale() const { return scale_; }

    friend bool operator==(const Value& a, const Value& b);

private:
    Kind kind_ = Kind::Null;
    std::int64_t int_ = 0;
    double float_ = 0.0;
    int scale_ = 0;
    std::string text_;
};

// Text forms used by the conversions (fixed formats, decimal point ".").
std::string FloatToText(double v);
std::optional<std::int64_t> ParseInt64(std::string_view text);
std::optional<double> ParseDouble(std::string_view text);
std::optional<TDateTime> ParseDateTimeText(std::string_view text);

}  // namespace brl::db
