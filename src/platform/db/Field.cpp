/*
 * Gives typed access to one column of a query without holding any value itself. Reads and writes
 * go to the owning Query by column index, and the typed getters convert what comes back. The slot
 * supplies the column's type and length, and the query's codec turns stored bytes into UTF-8. The
 * OnGetText and OnSetText handlers, when set, replace the standard text conversion.
 */
#include "platform/db/Field.h"

#include <istream>
#include <iterator>
#include <ostream>

#include "platform/db/Error.h"
#include "platform/db/Query.h"

namespace brl::db {

Field::Field(Query& owner, std::size_t index, std::string name, const fb::Slot& slot)
    : owner_(owner), index_(index), name_(std::move(name)), slot_(slot), dataType_(fb::SlotDataType(slot)) {}

// Slot and data type change together, since the type is derived from the slot; name and index
// stay.
void Field::Rebind(const fb::Slot& slot) {
    slot_ = slot;
    dataType_ = fb::SlotDataType(slot);
}

// The slot's length is in bytes, so for text it is divided by the widest character of the set: 4
// bytes in UTF8, 3 in UNICODE_FSS (id 3), 1 otherwise. A UTF8 column of length 80 holds 20
// characters.
int Field::Size() const {
    if (dataType_ == DataType::String) {
        int perChar = owner_.Codec().kind == fb::TextCodec::Kind::Utf8 ? (owner_.Codec().charsetId == 3 ? 3 : 4) : 1;
        return static_cast<int>(slot_.length) / perChar;
    }
    return static_cast<int>(slot_.length);
}

bool Field::IsNull() const { return owner_.FieldIsNull(index_); }

Value Field::AsVariant() const {
    Value v = owner_.FieldValue(index_, false);
    // A text column may hold Bytes; they are decoded here so that callers get text.
    if (v.IsBytes() && IsText()) return Value(owner_.Codec().FromDb(v.TextOrBytes()));
    return v;
}

std::string Field::AsString() const {
    Value v = owner_.FieldValue(index_, false);
    if (v.IsBytes() && IsText()) return owner_.Codec().FromDb(v.TextOrBytes());
    return std::move(v).ToString();
}

std::int32_t Field::AsInteger() const { return AsVariant().ToInt32(); }
std::int64_t Field::AsLargeInt() const { return AsVariant().ToInt64(); }
double Field::AsFloat() const { return AsVariant().ToDouble(); }
// Currency is fixed at four decimals, while AsBCD uses the column's own scale.
Decimal Field::AsCurrency() const { return AsVariant().ToDecimal(4); }
Decimal Field::AsBCD() const { return AsVariant().ToDecimal(Scale()); }
TDateTime Field::AsDateTime() const { return AsVariant().ToDateTime(); }
bool Field::AsBoolean() const { return AsVariant().ToBoolean(); }

std::string Field::RawBytes() const {
    if (!IsText() && !IsBlob() && dataType_ != DataType::Bytes)
        throw ConversionError("Field '" + name_ + "' is not a text or blob field");
    // The true asks for the stored bytes, with no character set conversion.
    Value v = owner_.FieldValue(index_, true);
    return v.IsText() || v.IsBytes() ? v.TextOrBytes() : v.ToByteString();
}

Bytes Field::AsBytes() const {
    // Tested here because RawBytes throws for such types; a number or date is converted from its
    // value instead.
    if (!IsText() && !IsBlob() && dataType_ != DataType::Bytes) return AsVariant().ToBytes();
    std::string raw = RawBytes();
    return Bytes(raw.begin(), raw.end());
}

void Field::SaveToStream(std::ostream& out) const {
    std::string raw = RawBytes();
    out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
}

void Field::SetValue(const Value& v) { owner_.SetFieldValue(index_, v); }

// A negative row means the current record.
Value Field::ValueAt(int row) const { return row < 0 ? AsVariant() : owner_.RecordValue(row, index_); }

std::string Field::TextAt(int row, bool Display) const {
    // The handler comes before the null test, so it can supply a text for a null field as well.
    if (OnGetText) return OnGetText(*this, row, Display);
    if (row < 0) return IsNull() ? std::string() : AsString();
    const Value v = ValueAt(row);
    return v.IsNull() ? std::string() : v.ToString();
}

void Field::SetText(std::string_view text) {
    if (OnSetText) return OnSetText(*this, std::string(text));
    // An empty text clears the field instead of storing an empty string.
    if (text.empty()) Clear();
    else SetAsString(text);
}

void Field::LoadFromStream(std::istream& in) {
    // Reads to the end of the stream. The content is set as Bytes, so no encoding is applied to it
    // here.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SetValue(Value::FromBytes(std::move(bytes)));
}

// Brings a value to the kind this column holds. Null passes through, text columns accept Bytes
// unchanged, the three integer types share one 64-bit form, and decimals take the column's scale.
// A value that cannot be converted is left to the Value conversion to deal with.
Value Field::Coerce(const Value& v) const {
    if (v.IsNull()) return v;
    switch (dataType_) {
        case DataType::String:
        case DataType::Memo: return v.IsBytes() || v.IsText() ? v : Value(v.ToString());
        case DataType::Bytes:
        case DataType::Blob: return v.IsBytes() ? v : Value::FromBytes(v.ToByteString());
        case DataType::Smallint:
        case DataType::Integer:
        case DataType::Largeint: return Value(static_cast<long long>(v.ToInt64()));
        case DataType::Float: return Value(v.ToDouble());
        case DataType::Bcd:
        case DataType::Currency: return Value(v.ToDecimal(Scale()));
        case DataType::Date: return Value::Date(v.ToDateTime());
        case DataType::Time: return Value::Time(v.ToDateTime());
        case DataType::DateTime: return Value(v.ToDateTime());
        case DataType::Boolean: return Value(v.ToBoolean());
        case DataType::Unknown: return v;
    }
    return v;
}

}  // namespace brl::db
