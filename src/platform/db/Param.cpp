/*
 * Holds the parameter values of a statement and keeps the list in step with the names found in its
 * text. Rebuild sets which parameters exist, the setters give them values and types, and lookups
 * go through IndexOf. Each parameter is a separate heap object, so a reference from Add stays
 * valid while the list grows, but not after Clear, Assign or a Rebuild that drops the name.
 */
#include "platform/db/Param.h"

#include <istream>
#include <iterator>
#include <ostream>

#include "platform/db/Error.h"
#include "platform/os/Encoding.h"

namespace brl::db {

namespace {

// An integer is typed as Largeint whatever its size, and a decimal as Bcd. NULL gives Unknown, so
// the type stays open for a later value to decide.
DataType TypeOfValue(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Boolean: return DataType::Boolean;
        case Value::Kind::Integer: return DataType::Largeint;
        case Value::Kind::Float: return DataType::Float;
        case Value::Kind::Decimal: return DataType::Bcd;
        case Value::Kind::Text: return DataType::String;
        case Value::Kind::Bytes: return DataType::Bytes;
        case Value::Kind::Date: return DataType::Date;
        case Value::Kind::Time: return DataType::Time;
        case Value::Kind::DateTime: return DataType::DateTime;
        case Value::Kind::Null: return DataType::Unknown;
    }
    return DataType::Unknown;
}

}  // namespace

void Param::SetValue(Value v) {
    // The type has to be read before the next line moves the value away.
    if (dataType_ == DataType::Unknown) dataType_ = TypeOfValue(v);
    value_ = std::move(v);
}

void Param::SetNull(DataType t) {
    value_ = Value();
    if (t != DataType::Unknown) dataType_ = t;
}

void Param::LoadFromStream(std::istream& in) {
    // Reads from the stream's current position to its end; an empty stream gives an empty value,
    // not NULL.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Set(Value::FromBytes(std::move(bytes)), DataType::Blob);
}

void Param::SaveToStream(std::ostream& out) const {
    std::string bytes = value_.ToByteString();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Param& Params::operator[](std::size_t i) {
    if (i >= items_.size()) throw Error("Parameter index " + std::to_string(i) + " out of range");
    return *items_[i];
}

const Param& Params::operator[](std::size_t i) const {
    if (i >= items_.size()) throw Error("Parameter index " + std::to_string(i) + " out of range");
    return *items_[i];
}

int Params::IndexOf(std::string_view name) const {
    // The first match wins, so with duplicate names the later ones can be reached by index only.
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (os::EqualsNoCaseAscii(items_[i]->Name(), name)) return static_cast<int>(i);
    return -1;
}

Param* Params::FindParam(std::string_view name) {
    int i = IndexOf(name);
    return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

const Param* Params::FindParam(std::string_view name) const {
    int i = IndexOf(name);
    return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

Param& Params::ParamByName(std::string_view name) {
    if (Param* p = FindParam(name)) return *p;
    throw Error("Parameter '" + std::string(name) + "' not found");
}

const Param& Params::ParamByName(std::string_view name) const {
    if (const Param* p = FindParam(name)) return *p;
    throw Error("Parameter '" + std::string(name) + "' not found");
}

Param& Params::Add(std::string name, ParamType type, DataType dataType) {
    items_.push_back(std::make_unique<Param>(std::move(name), type, dataType));
    return *items_.back();
}

void Params::Assign(const Params& other) {
    // The copies are built aside and swapped in at the end, so an exception while copying leaves
    // the old list whole.
    std::vector<std::unique_ptr<Param>> copy;
    copy.reserve(other.items_.size());
    for (const auto& p : other.items_) copy.push_back(std::make_unique<Param>(*p));
    items_ = std::move(copy);
}

void Params::Rebuild(const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<Param>> next;
    next.reserve(names.size());
    for (const auto& n : names) {
        std::unique_ptr<Param> keep;
        // A kept parameter is moved out and leaves a null behind, hence the test of old. From A, B
        // to the names b, C the object B moves over with its value and its old spelling, C is new
        // and A is dropped. Empty names never match and give new parameters.
        for (auto& old : items_)
            if (old && !n.empty() && os::EqualsNoCaseAscii(old->Name(), n)) {
                keep = std::move(old);
                break;
            }
        if (!keep) keep = std::make_unique<Param>(n, ParamType::Input);
        next.push_back(std::move(keep));
    }
    items_ = std::move(next);
}

void Params::AssignValues(const Params& other) {
    for (auto& p : items_)
        if (const Param* o = other.FindParam(p->Name())) {
            // The type goes first: SetValue derives one from the value only while the type is
            // Unknown.
            p->SetDataType(o->GetDataType());
            p->SetValue(o->GetValue());
        }
}

}  // namespace brl::db
