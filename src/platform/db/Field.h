#pragma once
// A column of a dataset's current record.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/db/FbApi.h"
#include "platform/db/Value.h"

namespace brl::db {

class Query;

class Field {
public:
    Field(Query& owner, std::size_t index, std::string name, const fb::Slot& slot);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const std::string& FieldName() const { return name_; }
    std::size_t Index() const { return index_; }
    DataType GetDataType() const { return dataType_; }
    // Characters for text fields, bytes for others.
    int Size() const;
    // Decimals of a scaled numeric.
    int Scale() const { return slot_.scale < 0 ? -slot_.scale : 0; }
    bool IsBlob() const { return dataType_ == DataType::Memo || dataType_ == DataType::Blob; }
    // Text that is converted from and to the connection character set.
    bool IsText() const { return dataType_ == DataType::String || dataType_ == DataType::Memo; }
    bool Required() const { return !slot_.nullable; }
    // The table and column the field comes from (empty for expressions).
    const std::string& TableName() const { return slot_.relation; }
    const std::string& OriginName() const { return slot_.field; }

    // The column's default expression as the database states it ("'N'", "0").
    const std::string& DefaultExpression() const { return defaultExpression_; }
    void SetDefaultExpression(std::string e) { defaultExpression_ = std::move(e); }

    // Reads of the current record. NULL (and an empty dataset) gives "", 0, false,
    // TDateTime(0); a closed dataset raises Error.
    bool IsNull() const;
    Value AsVariant() const;
    std::string AsString() const;
    std::int32_t AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    Decimal AsCurrency() const;  // 4 decimals
    Decimal AsBCD() const;       // the column's own decimals
    TDateTime AsDateTime() const;
    TDateTime AsDate() const { return AsDateTime().DatePart(); }
    TDateTime AsTime() const { return AsDateTime().TimePart(); }
    bool AsBoolean() const;
    Bytes AsBytes() const;
    // The stored bytes of a text, bytes or blob field, never converted.
    std::string RawBytes() const;
    void SaveToStream(std::ostream& out) const;

    // Writes, while the dataset edits or inserts a record. The value is converted to
    // the field's type (texts of dates in dd/mm/yyyy); a text, bytes or blob field
    // given bytes stores them unconverted.
    void SetValue(const Value& v);
    void SetAsString(std::string_view v) { SetValue(Value(std::string(v))); }
    void SetAsInteger(std::int32_t v) { SetValue(Value(v)); }
    void SetAsLargeInt(std::int64_t v) { SetValue(Value(static_cast<long long>(v))); }
    void SetAsFloat(double v) { SetValue(Value(v)); }
    void SetAsCurrency(const Decimal& v) { SetValue(Value(v)); }
    void SetAsCurrency(double v) { SetValue(Value(Decimal::FromDouble(v, 4))); }
    void SetAsDateTime(TDateTime v) { SetValue(Value(v)); }
    void SetAsDate(TDateTime v) { SetValue(Value::Date(v)); }
    void SetAsTime(TDateTime v) { SetValue(Value::Time(v)); }
    void SetAsBoolean(bool v) { SetValue(Value(v)); }
    void SetAsBytes(const Bytes& v) { SetValue(Value::FromBytes(v)); }
    void SetRawBytes(std::string_view bytes) { SetValue(Value::FromBytes(std::string(bytes))); }
    void LoadFromStream(std::istream& in);
    void Clear() { SetValue(Value()); }

    // The value of a record already read (0-based; -1: the current record, with its
    // pending values).
    Value ValueAt(int row) const;
    // Display and capture handlers. OnGetText gives the text of a record (0-based, -1 the
    // current one), in display form (Display) or edit form; OnSetText stores a typed text.
    using GetTextHandler = std::function<std::string(const Field&, int row, bool Display)>;
    using SetTextHandler = std::function<void(Field&, const std::string& text)>;
    GetTextHandler OnGetText;
    SetTextHandler OnSetText;
    // Texts through OnGetText when set; otherwise the value as text ("" for NULL).
    std::string Text() const { return TextAt(-1, false); }
    std::string DisplayText() const { return TextAt(-1, true); }
    std::string TextAt(int row, bool Display) const;
    // A typed text through OnSetText when set; otherwise an empty text stores NULL and
    // any other is converted as by SetAsString.
    void SetText(std::string_view text);

    // For the layer.
    const fb::Slot& Slot() const { return slot_; }
    void Rebind(const fb::Slot& slot);
    // A value converted to this field's type.
    Value Coerce(const Value& v) const;

private:
    Query& owner_;
    std::size_t index_;
    std::string name_;
    fb::Slot slot_;
    DataType dataType_;
    std::string defaultExpression_;
};

}  // namespace brl::db
