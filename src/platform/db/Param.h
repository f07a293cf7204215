#pragma once
// Statement parameters by name.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Value.h"

namespace brl::db {

enum class ParamType { Unknown, Input, Output, InputOutput, Result };

class Param {
public:
    explicit Param(std::string name = {}, ParamType type = ParamType::Unknown, DataType dataType = DataType::Unknown)
        : name_(std::move(name)), paramType_(type), dataType_(dataType) {}

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    ParamType GetParamType() const { return paramType_; }
    void SetParamType(ParamType t) { paramType_ = t; }
    DataType GetDataType() const { return dataType_; }
    void SetDataType(DataType t) { dataType_ = t; }

    const Value& GetValue() const { return value_; }
    // Keeps the data type when one is set, else takes it from the value.
    void SetValue(Value v);
    bool IsNull() const { return value_.IsNull(); }
    // NULL, keeping the data type.
    void Clear() { value_ = Value(); }

    std::string AsString() const { return value_.ToString(); }
    std::int32_t AsInteger() const { return value_.ToInt32(); }
    std::int64_t AsLargeInt() const { return value_.ToInt64(); }
    double AsFloat() const { return value_.ToDouble(); }
    Decimal AsCurrency() const { return value_.ToDecimal(4); }
    Decimal AsBCD() const { return value_.ToDecimal(value_.kind() == Value::Kind::Decimal ? value_.RawScale() : 4); }
    TDateTime AsDateTime() const { return value_.ToDateTime(); }
    TDateTime AsDate() const { return value_.ToDateTime().DatePart(); }
    TDateTime AsTime() const { return value_.ToDateTime().TimePart(); }
    bool AsBoolean() const { return value_.ToBoolean(); }
    Bytes AsBytes() const { return value_.ToBytes(); }
    Bytes AsBlob() const { return value_.ToBytes(); }
    std::string AsMemo() const { return value_.ToString(); }

    void SetAsString(std::string_view v) { Set(Value(std::string(v)), DataType::String); }
    void SetAsInteger(std::int32_t v) { Set(Value(v), DataType::Integer); }
    void SetAsSmallInt(std::int16_t v) { Set(Value(static_cast<int>(v)), DataType::Smallint); }
    void SetAsLargeInt(std::int64_t v) { Set(Value(static_cast<long long>(v)), DataType::Largeint); }
    void SetAsFloat(double v) { Set(Value(v), DataType::Float); }
    void SetAsCurrency(const Decimal& v) { Set(Value(v.Rescale(4)), DataType::Currency); }
    void SetAsCurrency(double v) { SetAsCurrency(Decimal::FromDouble(v, 4)); }
    void SetAsBCD(const Decimal& v) { Set(Value(v), DataType::Bcd); }
    void SetAsDate(TDateTime v) { Set(Value::Date(v), DataType::Date); }
    void SetAsTime(TDateTime v) { Set(Value::Time(v), DataType::Time); }
    void SetAsDateTime(TDateTime v) { Set(Value(v), DataType::DateTime); }
    void SetAsBoolean(bool v) { Set(Value(v), DataType::Boolean); }
    // Stored bytes, never converted.
    void SetAsBytes(const Bytes& v) { Set(Value::FromBytes(v), DataType::Bytes); }
    void SetAsBytes(std::string_view raw) { Set(Value::FromBytes(std::string(raw)), DataType::Bytes); }
    void SetAsBlob(const Bytes& v) { Set(Value::FromBytes(v), DataType::Blob); }
    void SetAsBlob(std::string_view raw) { Set(Value::FromBytes(std::string(raw)), DataType::Blob); }
    void SetAsMemo(std::string_view text) { Set(Value(std::string(text)), DataType::Memo); }
    // NULL with a data type.
    void SetNull(DataType t = DataType::Unknown);

    // The whole stream becomes the blob value; SaveToStream writes the value's bytes.
    void LoadFromStream(std::istream& in);
    void SaveToStream(std::ostream& out) const;

private:
    void Set(Value v, DataType t) {
        value_ = std::move(v);
        dataType_ = t;
    }
    std::string name_;
    ParamType paramType_;
    DataType dataType_;
    Value value_;
};

// An ordered list of parameters; names are matched without regard to case.
class Params {
public:
    Params() = default;
    Params(const Params& other) { Assign(other); }
    Params& operator=(const Params& other) {
        if (this != &other) Assign(other);
        return *this;
    }

    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    Param& operator[](std::size_t i);
    const Param& operator[](std::size_t i) const;
    Param& Items(std::size_t i) { return (*this)[i]; }
    // Raises Error naming the parameter when there is none of that name.
    Param& ParamByName(std::string_view name);
    const Param& ParamByName(std::string_view name) const;
    Param* FindParam(std::string_view name);
    const Param* FindParam(std::string_view name) const;
    int IndexOf(std::string_view name) const;

    Param& Add(std::string name, ParamType type = ParamType::Unknown, DataType dataType = DataType::Unknown);
    void Clear() { items_.clear(); }
    // Copies the other list's parameters (names, kinds, values) into this one.
    void Assign(const Params& other);
    // Makes the list hold exactly these names, in order, keeping the values of the
    // names that stay.
    void Rebuild(const std::vector<std::string>& names);
    // Values of the other list's parameters with the same names.
    void AssignValues(const Params& other);

private:
    std::vector<std::unique_ptr<Param>> items_;
};

}  // namespace brl::db
