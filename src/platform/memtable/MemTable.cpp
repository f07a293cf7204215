/*
 * Keeps typed records in memory and moves a cursor over them, with editing, unique keys, sorting,
 * filtering, snapshots and CSV loading. rows_ holds the records, view_ the positions in rows_ that
 * pass the filter, in the active order, and cur_ is a position in view_. Changes go through a
 * copy, editBuf_: Append, Insert or Edit fills it, a Field writes to it through Normalize, and
 * Post checks it and stores it in rows_. A change to rows_, the filter or the order of an open
 * table must be followed by RebuildView, since view_ holds bare positions.
 */
#include "platform/memtable/MemTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "platform/os/Encoding.h"

namespace brl::memtable {

namespace {

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3", not
// "0.30000000000000004".
std::string FloatText(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

// from_chars takes no leading plus sign, so it is removed first. The whole trimmed text must be
// consumed: "12a" fails, and so does a number beyond 64 bits.
bool ParseInt(std::string_view s, std::int64_t& out) {
    std::string t = os::Trim(s);
    std::string_view v = t;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

bool ParseFloat(std::string_view s, double& out) {
    std::string t = os::Trim(s);
    std::string_view v = t;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    // from_chars also accepts "inf" and "nan"; isfinite refuses them.
    return r.ec == std::errc() && r.ptr == v.data() + v.size() && std::isfinite(out);
}

// Takes English and Spanish words in either case, and 1 or 0. On other text it returns false and
// leaves out unchanged, so that callers can raise their own error.
bool ParseBool(std::string_view s, bool& out) {
    std::string t = os::ToUpperAscii(os::Trim(s));
    if (t == "TRUE" || t == "T" || t == "1" || t == "S" || t == "Y" || t == "YES" || t == "SI") {
        out = true;
        return true;
    }
    if (t == "FALSE" || t == "F" || t == "0" || t == "N" || t == "NO") {
        out = false;
        return true;
    }
    return false;
}

std::string DateTimeValueText(TDateTime d, FieldType t) {
    switch (t) {
        case FieldType::Date:
            return d.DateText();
        case FieldType::Time:
            return d.TimeText();
        default:
            // A date-time whose time part is zero is written as a date alone.
            return d.TimePart().Serial() == 0.0 ? d.DateText() : d.DateTimeText();
    }
}

void RangeFor(FieldType t, std::int64_t& lo, std::int64_t& hi) {
    switch (t) {
        case FieldType::SmallInt:
            lo = -32768, hi = 32767;
            break;
        case FieldType::Word:
            lo = 0, hi = 65535;
            break;
        case FieldType::Integer:
            lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
            break;
        default:
            lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    }
}

// The size counts UTF-16 units, not UTF-8 bytes: "años" cut to 3 gives "año", although that takes
// 4 bytes. A size of 0 or less means no limit.
std::string Truncate(std::string s, int size) {
    if (size <= 0) return s;
    std::u16string u = os::Utf8ToUtf16(s);
    if (u.size() <= static_cast<std::size_t>(size)) return s;
    u.resize(static_cast<std::size_t>(size));
    return os::Utf16ToUtf8(u);
}

std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : names) {
        if (c == ';') {
            out.push_back(os::Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // An empty list gives no names at all, but once a semicolon was seen the last piece counts
    // even when blank: "A;" gives "A" and "".
    if (!os::Trim(cur).empty() || !out.empty()) out.push_back(os::Trim(cur));
    return out;
}

}  // namespace

bool IsIntegerType(FieldType t) {
    return t == FieldType::SmallInt || t == FieldType::Word || t == FieldType::Integer;
}
bool IsFloatType(FieldType t) {
    return t == FieldType::Float || t == FieldType::Currency || t == FieldType::BCD;
}
bool IsTextType(FieldType t) { return t == FieldType::String || t == FieldType::Memo; }

// ---------------------------------------------------------------- Field

bool Field::IsNull() const { return table_->ReadValue(index_).IsNull(); }

Value Field::GetValue() const { return table_->ReadValue(index_); }

// The text follows the type of the stored value, and null reads as an empty string. "True" and
// "False" are words that ParseBool reads back.
std::string Field::AsString() const {
    Value v = GetValue();
    const auto& s = v.Get();
    if (std::holds_alternative<std::monostate>(s)) return {};
    if (auto b = std::get_if<bool>(&s)) return *b ? "True" : "False";
    if (auto i = std::get_if<std::int64_t>(&s)) return std::to_string(*i);
    if (auto d = std::get_if<double>(&s)) return FloatText(*d);
    if (auto t = std::get_if<std::string>(&s)) return *t;
    return DateTimeValueText(std::get<TDateTime>(s), def_.Type);
}

std::int64_t Field::AsLargeInt() const {
    Value v = GetValue();
    const auto& s = v.Get();
    if (std::holds_alternative<std::monostate>(s)) return 0;
    if (auto b = std::get_if<bool>(&s)) return *b ? 1 : 0;
    if (auto i = std::get_if<std::int64_t>(&s)) return *i;
    // Rounds to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3. A date,
    // below, is cut to its whole serial instead.
    if (auto d = std::get_if<double>(&s)) return std::llround(*d);
    if (auto t = std::get_if<std::string>(&s)) {
        std::int64_t r = 0;
        if (!ParseInt(*t, r)) throw ConversionError("'" + *t + "' no es un valor entero válido");
        return r;
    }
    return static_cast<std::int64_t>(std::trunc(std::get<TDateTime>(s).Serial()));
}

int Field::AsInteger() const { return static_cast<int>(AsLargeInt()); }

double Field::AsFloat() const {
    Value v = GetValue();
    const auto& s = v.Get();
    if (std::holds_alternative<std::monostate>(s)) return 0;
    if (auto b = std::get_if<bool>(&s)) return *b ? 1 : 0;
    if (auto i = std::get_if<std::int64_t>(&s)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&s)) return *d;
    if (auto t = std::get_if<std::string>(&s)) {
        double r = 0;
        if (!ParseFloat(*t, r)) throw ConversionError("'" + *t + "' no es un valor numérico válido");
        return r;
    }
    return std::get<TDateTime>(s).Serial();
}

bool Field::AsBoolean() const {
    Value v = GetValue();
    const auto& s = v.Get();
    if (std::holds_alternative<std::monostate>(s)) return false;
    if (auto b = std::get_if<bool>(&s)) return *b;
    if (auto i = std::get_if<std::int64_t>(&s)) return *i != 0;
    if (auto d = std::get_if<double>(&s)) return *d != 0;
    if (auto t = std::get_if<std::string>(&s)) {
        bool r = false;
        if (!ParseBool(*t, r)) throw ConversionError("'" + *t + "' no es un valor lógico válido");
        return r;
    }
    // What is left here is a date, which has no logical reading.
    throw TypeCastError("El campo " + def_.Name + " no puede leerse como valor lógico");
}

// Numbers are taken as date serials. Text is tried first as a date with or without time as
// ParseDateTime allows, then as a time alone; a logical value is refused.
TDateTime Field::AsDateTime() const {
    Value v = GetValue();
    const auto& s = v.Get();
    if (std::holds_alternative<std::monostate>(s)) return TDateTime();
    if (auto d = std::get_if<TDateTime>(&s)) return *d;
    if (auto i = std::get_if<std::int64_t>(&s)) return TDateTime(static_cast<double>(*i));
    if (auto f = std::get_if<double>(&s)) return TDateTime(*f);
    if (auto t = std::get_if<std::string>(&s)) {
        if (auto p = TDateTime::ParseDateTime(*t)) return *p;
        if (auto p = TDateTime::ParseTime(*t)) return *p;
        throw ConversionError("'" + *t + "' no es una fecha válida");
    }
    throw TypeCastError("El campo " + def_.Name + " no puede leerse como fecha");
}

// Reaches the edit buffer only: WriteValue throws outside Edit and Insert, and the stored row
// changes at Post.
void Field::SetValue(const Value& v) { table_->WriteValue(index_, v); }

void Field::SetAsString(std::string_view v) { SetValue(Value(v)); }

// The flag tells the handler whether the text is for editing (false) or for display (true). A
// handler that needs the raw value must use AsString, as Text and DisplayText would call it again.
std::string Field::Text() const { return OnGetText ? OnGetText(*this, false) : AsString(); }

std::string Field::DisplayText() const { return OnGetText ? OnGetText(*this, true) : AsString(); }

// A handler replaces the assignment altogether, so it must store the value itself, through
// SetAsString or SetValue; calling SetText from it would recurse.
void Field::SetText(std::string_view text) {
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetAsString(text);
}

// ---------------------------------------------------------------- MemTable

MemTable::MemTable() = default;
MemTable::~MemTable() = default;

// Names are unique without regard to ASCII case. A new definition gets its Field when CreateTable
// runs; Open calls that by itself only while there are no fields.
void MemTable::AddFieldDef(const std::string& name, FieldType type, int size, bool required) {
    if (Active()) throw MemTableError("No es posible cambiar la estructura de una tabla abierta");
    for (const auto& d : fieldDefs_)
        if (os::EqualsNoCaseAscii(d.Name, name)) throw MemTableError("El campo " + name + " ya existe");
    fieldDefs_.push_back(FieldDef{name, type, size, required});
}

// Index definitions stay. CreateTable later looks their field names up again and throws if one is
// no longer defined.
void MemTable::ClearFieldDefs() {
    if (Active()) throw MemTableError("No es posible cambiar la estructura de una tabla abierta");
    fieldDefs_.clear();
    fields_.clear();
}

// Destroys the previous Field objects, so pointers and references to them, and handlers set on
// them, end here. A field's index is its position in fieldDefs_ and also in the values of each
// row.
void MemTable::CreateTable() {
    Close();
    fields_.clear();
    for (std::size_t i = 0; i < fieldDefs_.size(); ++i)
        fields_.push_back(std::unique_ptr<Field>(new Field(this, fieldDefs_[i], static_cast<int>(i))));
    // Indexes follow their fields by name.
    for (auto& idx : indexes_) idx.fields = ResolveFields(idx.fieldNames);
    if (sortOrder_) sortOrder_->fields = ResolveFields(sortOrder_->fieldNames);
}

Field& MemTable::GetField(int index) {
    if (index < 0 || index >= FieldCount()) throw MemTableError("Índice de campo fuera de rango");
    return *fields_[static_cast<std::size_t>(index)];
}

// Returns nullptr for an unknown name, where FieldByName throws. The pointer stays owned by the
// table.
Field* MemTable::FindField(std::string_view name) {
    for (auto& f : fields_)
        if (os::EqualsNoCaseAscii(f->FieldName(), name)) return f.get();
    return nullptr;
}

Field& MemTable::FieldByName(std::string_view name) {
    Field* f = FindField(name);
    if (!f) throw MemTableError("No se encontró el campo " + std::string(name));
    return *f;
}

// Turns "A;B" into field indexes in the order given, which makes A the major key of a sort. It
// searches fieldDefs_, not fields_, so indexes can be defined before CreateTable. An unknown name
// or an empty list throws.
std::vector<int> MemTable::ResolveFields(const std::string& names) {
    std::vector<int> out;
    for (const auto& n : SplitNames(names)) {
        int found = -1;
        for (std::size_t i = 0; i < fieldDefs_.size(); ++i)
            if (os::EqualsNoCaseAscii(fieldDefs_[i].Name, n)) found = static_cast<int>(i);
        if (found < 0) throw MemTableError("No se encontró el campo " + n);
        out.push_back(found);
    }
    if (out.empty()) throw MemTableError("No se indicaron campos");
    return out;
}

// Existing rows are checked for duplicates only when the table is open and indexes are enabled.
// The view needs no rebuild, as an index orders it only once SetIndexName selects it.
void MemTable::AddIndex(const std::string& name, const std::string& fields, IndexOptions options) {
    for (const auto& i : indexes_)
        if (os::EqualsNoCaseAscii(i.name, name)) throw MemTableError("El índice " + name + " ya existe");
    IndexDef idx{name, fields, ResolveFields(fields), options};
    if (Active() && indexesEnabled_ && options.Unique) {
        // CheckUniqueAll reads indexes_, so the new index must already be there; it is taken out
        // again if the rows break it.
        indexes_.push_back(idx);
        try {
            CheckUniqueAll();
        } catch (...) {
            indexes_.pop_back();
            throw;
        }
        return;
    }
    indexes_.push_back(std::move(idx));
}

void MemTable::DeleteIndex(const std::string& name) {
    auto it = std::find_if(indexes_.begin(), indexes_.end(),
                           [&](const IndexDef& i) { return os::EqualsNoCaseAscii(i.name, name); });
    if (it == indexes_.end()) throw MemTableError("No existe el índice " + name);
    // Without the active index the view falls back to the order of rows_, unless a SortOn order is
    // set.
    if (os::EqualsNoCaseAscii(indexName_, name)) indexName_.clear();
    indexes_.erase(it);
    if (Active()) RebuildView(CurrentId());
}

// An empty name selects no index. The name is checked before CheckBrowse, so an unknown one throws
// without posting a pending edit.
void MemTable::SetIndexName(const std::string& name) {
    if (!name.empty()) {
        bool found = std::any_of(indexes_.begin(), indexes_.end(),
                                 [&](const IndexDef& i) { return os::EqualsNoCaseAscii(i.name, name); });
        if (!found) throw MemTableError("No existe el índice " + name);
    }
    if (Active()) CheckBrowse();
    indexName_ = name;
    // A SortOn order outranks the named index in ActiveOrder, so it must go for the index to take
    // effect.
    sortOrder_.reset();
    if (Active()) RebuildView(CurrentId());
}

// Sorts without a named index, until SetIndexName or another SortOn replaces the order. Uniqueness
// is dropped because this order lives outside indexes_, where the unique checks look.
void MemTable::SortOn(const std::string& fields, IndexOptions options) {
    if (Active()) CheckBrowse();
    options.Unique = false;
    sortOrder_ = std::make_unique<IndexDef>(IndexDef{"", fields, ResolveFields(fields), options});
    if (Active()) RebuildView(CurrentId());
}

// Switches the unique checks of Post and AddIndex; the active order still applies. Enabling checks
// nothing by itself: after loading rows with the checks off, UpdateIndexes finds the duplicates.
void MemTable::EnableIndexes(bool enable) { indexesEnabled_ = enable; }

void MemTable::UpdateIndexes() {
    CheckUniqueAll();
    if (Active()) RebuildView(CurrentId());
}

// The pointer leads into sortOrder_ or indexes_, so it must not be kept across a change of either.
// nullptr means the order of rows_.
const MemTable::IndexDef* MemTable::ActiveOrder() const {
    if (sortOrder_) return sortOrder_.get();
    if (indexName_.empty()) return nullptr;
    for (const auto& i : indexes_)
        if (os::EqualsNoCaseAscii(i.name, indexName_)) return &i;
    return nullptr;
}

// Starts with no rows. Existing Field objects are reused, so handlers set on them before a Close
// still work.
void MemTable::Open() {
    if (Active()) return;
    if (fields_.empty()) {
        if (fieldDefs_.empty()) throw MemTableError("La tabla no tiene campos definidos");
        CreateTable();
    }
    rows_.clear();
    snapshots_.clear();
    // The state must change before the view is built: a filter reads fields, and ReadValue refuses
    // a closed table.
    state_ = DataSetState::Browse;
    RebuildView(0);
    First();
    try {
        DoAfterOpen();
    } catch (...) {
        Close();
        throw;
    }
}

// Discards the rows, the snapshots and an edit still pending after the hook. DoBeforeClose runs
// while the records can still be read, DoAfterClose when they are gone.
void MemTable::Close() {
    if (!Active()) return;
    DoBeforeClose();
    state_ = DataSetState::Inactive;
    rows_.clear();
    view_.clear();
    snapshots_.clear();
    editBuf_ = Row();
    cur_ = -1;
    eof_ = bof_ = true;
    DoAfterClose();
}

void MemTable::CheckActive() const {
    if (!Active()) throw MemTableError("No es posible realizar la operación con la tabla cerrada");
}

// Leaving a record being edited posts it. If Post throws, the caller stops before moving and the
// edit stays pending, so the values can be corrected or cancelled.
void MemTable::CheckBrowse() {
    CheckActive();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) Post();
}

// Decides which row the fields read: the one being filtered, else the edit buffer, else the one
// under the cursor. The filter comes first because RebuildView can run while an edit is open.
const MemTable::Row* MemTable::CurrentRow() const {
    if (probe_) return probe_;
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return &editBuf_;
    if (cur_ < 0 || cur_ >= static_cast<int>(view_.size())) return nullptr;
    return &rows_[view_[static_cast<std::size_t>(cur_)]];
}

// The id of the row under the cursor, or 0 for none. During an insert it is still the row the
// cursor stood on, not the new record.
std::uint64_t MemTable::CurrentId() const {
    if (state_ == DataSetState::Inactive || cur_ < 0 || cur_ >= static_cast<int>(view_.size())) return 0;
    return rows_[view_[static_cast<std::size_t>(cur_)]].id;
}

Value MemTable::ReadValue(int field) const {
    CheckActive();
    const Row* r = CurrentRow();
    // Without a current row each field reads as null, so an empty table can be read without an
    // error.
    if (!r) return Value();
    return r->values[static_cast<std::size_t>(field)];
}

void MemTable::WriteValue(int field, const Value& v) {
    CheckActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        throw MemTableError("La tabla no está en modo de edición o inserción");
    // Normalize runs before the assignment, so a refused value leaves the previous one in the
    // buffer.
    editBuf_.values[static_cast<std::size_t>(field)] = Normalize(*fields_[static_cast<std::size_t>(field)], v);
}

// Converts a value to the one type its field stores, or to null. Comparisons rely on this:
// CompareValues and Locate compare contents only between values of the same type.
Value MemTable::Normalize(const Field& f, const Value& v) const {
    const auto& s = v.Get();
    FieldType t = f.DataType();
    if (std::holds_alternative<std::monostate>(s)) return Value();
    auto asText = [&]() -> std::string {
        if (auto b = std::get_if<bool>(&s)) return *b ? "True" : "False";
        if (auto i = std::get_if<std::int64_t>(&s)) return std::to_string(*i);
        if (auto d = std::get_if<double>(&s)) return FloatText(*d);
        if (auto x = std::get_if<std::string>(&s)) return *x;
        return DateTimeValueText(std::get<TDateTime>(s), FieldType::DateTime);
    };
    // Only String fields are cut to their size; a Memo passes 0, which means no limit.
    if (IsTextType(t)) return Value(Truncate(asText(), t == FieldType::String ? f.Size() : 0));
    if (t == FieldType::Blob) return Value(asText());

    // Blank text means null for non-text fields. Text fields returned above, so in them an empty
    // string stays distinct from null.
    if (auto x = std::get_if<std::string>(&s))
        if (os::Trim(*x).empty()) return Value();

    if (t == FieldType::Boolean) {
        if (auto b = std::get_if<bool>(&s)) return Value(*b);
        if (auto i = std::get_if<std::int64_t>(&s)) return Value(*i != 0);
        if (auto d = std::get_if<double>(&s)) return Value(*d != 0);
        if (auto x = std::get_if<std::string>(&s)) {
            bool r = false;
            if (!ParseBool(*x, r)) throw ConversionError("'" + *x + "' no es un valor lógico válido");
            return Value(r);
        }
        throw TypeCastError("Una fecha no puede asignarse al campo lógico " + f.FieldName());
    }
    if (IsIntegerType(t) || t == FieldType::LargeInt) {
        std::int64_t r = 0;
        if (auto b = std::get_if<bool>(&s))
            r = *b ? 1 : 0;
        else if (auto i = std::get_if<std::int64_t>(&s))
            r = *i;
        else if (auto d = std::get_if<double>(&s)) {
            // llround has no defined result beyond 64 bits, and 9.2e18 lies just below 2^63 (about
            // 9.22e18). NaN needs isfinite, since no comparison with it is true.
            if (!std::isfinite(*d) || std::fabs(*d) > 9.2e18)
                throw ConversionError("El valor " + FloatText(*d) + " está fuera de rango para el campo " +
                                      f.FieldName());
            r = std::llround(*d);
        } else if (auto x = std::get_if<std::string>(&s)) {
            if (!ParseInt(*x, r)) throw ConversionError("'" + *x + "' no es un valor entero válido");
        } else {
            throw TypeCastError("Una fecha no puede asignarse al campo entero " + f.FieldName());
        }
        std::int64_t lo, hi;
        RangeFor(t, lo, hi);
        // The range applies after rounding: for a SmallInt 32767.4 becomes 32767 and fits, while
        // 32767.5 becomes 32768 and is refused.
        if (r < lo || r > hi)
            throw ConversionError("El valor " + std::to_string(r) + " está fuera de rango para el campo " +
                                  f.FieldName());
        return Value(static_cast<long long>(r));
    }
    if (IsFloatType(t)) {
        if (auto b = std::get_if<bool>(&s)) return Value(*b ? 1.0 : 0.0);
        if (auto i = std::get_if<std::int64_t>(&s)) return Value(static_cast<double>(*i));
        // Stored as a double without rounding, for Currency and BCD fields too.
        if (auto d = std::get_if<double>(&s)) return Value(*d);
        if (auto x = std::get_if<std::string>(&s)) {
            double r = 0;
            if (!ParseFloat(*x, r)) throw ConversionError("'" + *x + "' no es un valor numérico válido");
            return Value(r);
        }
        return Value(std::get<TDateTime>(s).Serial());
    }
    // Date, time and date-time fields.
    TDateTime d;
    if (auto x = std::get_if<TDateTime>(&s))
        d = *x;
    else if (auto f2 = std::get_if<double>(&s))
        d = TDateTime(*f2);
    else if (auto i = std::get_if<std::int64_t>(&s))
        d = TDateTime(static_cast<double>(*i));
    else if (auto x2 = std::get_if<std::string>(&s)) {
        // The full form goes first; text that holds only a time is the fallback.
        if (auto p = TDateTime::ParseDateTime(*x2))
            d = *p;
        else if (auto q = TDateTime::ParseTime(*x2))
            d = *q;
        else
            throw ConversionError("'" + *x2 + "' no es una fecha válida");
    } else {
        throw TypeCastError("Un valor lógico no puede asignarse al campo " + f.FieldName());
    }
    // The unused part is removed before storing, so two Date values of the same day compare equal
    // whatever time they came with.
    if (t == FieldType::Date) d = d.DatePart();
    if (t == FieldType::Time) d = d.TimePart();
    return Value(d);
}

// Returns -1, 0 or 1. Two nulls are equal, so a unique index allows a null key once; null and a
// value always differ. Text compares by its bytes, not by a language's sorting rules.
int MemTable::CompareValues(const Value& a, const Value& b, bool caseInsensitive) const {
    const auto& x = a.Get();
    const auto& y = b.Get();
    if (x.index() != y.index()) return x.index() < y.index() ? -1 : 1;
    if (auto s = std::get_if<std::string>(&x)) {
        const std::string& t = std::get<std::string>(y);
        int c = caseInsensitive ? os::ToUpperText(*s).compare(os::ToUpperText(t)) : s->compare(t);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (x < y) return -1;
    if (y < x) return 1;
    return 0;
}

// The first field that differs decides. Descending reverses the whole key, nulls included.
int MemTable::CompareRows(const std::vector<Value>& a, const std::vector<Value>& b, const IndexDef& idx) const {
    for (int f : idx.fields) {
        int c = CompareValues(a[static_cast<std::size_t>(f)], b[static_cast<std::size_t>(f)],
                              idx.options.CaseInsensitive);
        if (c != 0) return idx.options.Descending ? -c : c;
    }
    return 0;
}

// Both a predicate and filtered_ are needed to reject a row. The predicate receives the table
// itself, so probe_ makes its fields read the candidate instead of the current record.
bool MemTable::Accepts(const Row& r) {
    if (!filtered_ || !filter_) return true;
    // Clears probe_ even when the predicate throws; otherwise later reads would keep returning the
    // candidate row.
    struct Guard {
        const Row*& p;
        ~Guard() { p = nullptr; }
    } g{probe_};
    probe_ = &r;
    return filter_(*this);
}

// Filters and sorts from scratch, then places the cursor on the row keepId, or near its old
// position when keepId is 0 or not in the view.
void MemTable::RebuildView(std::uint64_t keepId) {
    view_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (Accepts(rows_[i])) view_.push_back(i);
    if (const IndexDef* order = ActiveOrder()) {
        // A stable sort keeps rows with equal keys in the order of rows_.
        std::stable_sort(view_.begin(), view_.end(), [&](std::size_t a, std::size_t b) {
            return CompareRows(rows_[a].values, rows_[b].values, *order) < 0;
        });
    }
    if (view_.empty()) {
        cur_ = -1;
        eof_ = bof_ = true;
        return;
    }
    eof_ = bof_ = false;
    if (keepId != 0) {
        for (std::size_t i = 0; i < view_.size(); ++i)
            if (rows_[view_[i]].id == keepId) {
                cur_ = static_cast<int>(i);
                return;
            }
    }
    // The position is kept and clamped: after the last of 5 rows is deleted, cur_ 4 becomes 3.
    if (cur_ < 0) cur_ = 0;
    if (cur_ >= static_cast<int>(view_.size())) cur_ = static_cast<int>(view_.size()) - 1;
}

// Bof is set while the cursor stands on a real row. Eof stays false even with a single row, so a
// loop until Eof visits it.
void MemTable::First() {
    CheckBrowse();
    if (view_.empty()) {
        cur_ = -1;
        eof_ = bof_ = true;
        return;
    }
    cur_ = 0;
    bof_ = true;
    eof_ = false;
}

// Eof is set although the cursor stands on the last row, so a loop that tests Eof first won't run
// from here.
void MemTable::Last() {
    CheckBrowse();
    if (view_.empty()) {
        cur_ = -1;
        eof_ = bof_ = true;
        return;
    }
    cur_ = static_cast<int>(view_.size()) - 1;
    eof_ = true;
    bof_ = false;
}

void MemTable::Next() {
    CheckBrowse();
    if (view_.empty()) {
        eof_ = bof_ = true;
        return;
    }
    bof_ = false;
    if (cur_ < static_cast<int>(view_.size()) - 1)
        ++cur_;
    else
        eof_ = true;
}

void MemTable::Prior() {
    CheckBrowse();
    if (view_.empty()) {
        eof_ = bof_ = true;
        return;
    }
    eof_ = false;
    if (cur_ > 0)
        --cur_;
    else
        bof_ = true;
}

// Returns the rows really moved, negative backwards. From row 2 of 5, MoveBy(10) moves 3 rows, the
// next step sets Eof and ends the loop, and the result is 3.
int MemTable::MoveBy(int distance) {
    int moved = 0;
    while (distance > 0 && !eof_) {
        int before = cur_;
        Next();
        if (cur_ != before) ++moved;
        --distance;
    }
    while (distance < 0 && !bof_) {
        int before = cur_;
        Prior();
        if (cur_ != before) --moved;
        ++distance;
    }
    return moved;
}

// Counts the view, not rows_: a table whose rows are all filtered out is empty.
bool MemTable::IsEmpty() const { return !Active() || view_.empty(); }

int MemTable::RecordCount() const { return Active() ? static_cast<int>(view_.size()) : 0; }

int MemTable::RecNo() const {
    if (!Active() || cur_ < 0 || cur_ >= static_cast<int>(view_.size())) return 0;
    return cur_ + 1;
}

void MemTable::SetRecNo(int recNo) {
    CheckBrowse();
    if (view_.empty()) return;
    // Numbers start at 1 and are clamped to the view: with 5 rows, 0 goes to the first and 99 to
    // the last.
    cur_ = std::clamp(recNo, 1, static_cast<int>(view_.size())) - 1;
    eof_ = bof_ = false;
}

// A bookmark is the row's id, so it survives sorting and filtering, unlike RecNo. It is 0 without
// a current row.
MemTable::Bookmark MemTable::GetBookmark() const { return CurrentId(); }

bool MemTable::GotoBookmark(Bookmark b) {
    CheckBrowse();
    for (std::size_t i = 0; i < view_.size(); ++i)
        if (rows_[view_[i]].id == b) {
            cur_ = static_cast<int>(i);
            eof_ = bof_ = false;
            return true;
        }
    // The row was deleted or is filtered out; the search itself moves nothing.
    return false;
}

// The new record exists only in the buffer until Post, with all values null. Its id is taken now,
// so a cancelled insert leaves a gap in the ids.
void MemTable::Append() {
    CheckBrowse();
    editBuf_ = Row{nextId_++, std::vector<Value>(fields_.size())};
    insertAt_ = rows_.size();
    state_ = DataSetState::Insert;
}

// Places the new row before the current one in rows_, at the end if there is none. cur_ counts in
// the view, so view_ translates it. An active order decides where the row is then shown.
void MemTable::Insert() {
    CheckBrowse();
    std::size_t at = rows_.size();
    if (cur_ >= 0 && cur_ < static_cast<int>(view_.size())) at = view_[static_cast<std::size_t>(cur_)];
    editBuf_ = Row{nextId_++, std::vector<Value>(fields_.size())};
    insertAt_ = at;
    state_ = DataSetState::Insert;
}

void MemTable::Edit() {
    CheckActive();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
    const Row* r = CurrentRow();
    // With nothing to edit, a new record is started instead, so callers must expect the Insert
    // state.
    if (!r) {
        Append();
        return;
    }
    editBuf_ = *r;
    state_ = DataSetState::Edit;
}

// Compares with the stored rows, filtered-out ones included. ignoreId leaves out the edited row's
// own stored version, which would otherwise collide with itself when its key is unchanged.
void MemTable::CheckUnique(const Row& candidate, std::uint64_t ignoreId) const {
    for (const auto& idx : indexes_) {
        if (!idx.options.Unique) continue;
        for (const auto& r : rows_) {
            if (r.id == ignoreId) continue;
            if (CompareRows(r.values, candidate.values, idx) == 0)
                throw KeyViolation("Llave duplicada en el índice único " + idx.name);
        }
    }
}

// Sorting pointers puts equal keys next to each other, so neighbours are enough to compare; rows_
// keeps its order.
void MemTable::CheckUniqueAll() const {
    for (const auto& idx : indexes_) {
        if (!idx.options.Unique) continue;
        std::vector<const Row*> sorted;
        for (const auto& r : rows_) sorted.push_back(&r);
        std::sort(sorted.begin(), sorted.end(),
                  [&](const Row* a, const Row* b) { return CompareRows(a->values, b->values, idx) < 0; });
        for (std::size_t i = 1; i < sorted.size(); ++i)
            if (CompareRows(sorted[i - 1]->values, sorted[i]->values, idx) == 0)
                throw KeyViolation("Llave duplicada en el índice único " + idx.name);
    }
}

// The checks come before rows_ is touched, so a missing value or a duplicate key leaves the record
// in editing with its values.
void MemTable::Post() {
    CheckActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    for (const auto& f : fields_)
        if (f->Required() && editBuf_.values[static_cast<std::size_t>(f->Index())].IsNull())
            throw RequiredFieldError("Se requiere un valor para el campo " + f->FieldName());
    // An insert passes 0, the id that stands for no row.
    if (indexesEnabled_) CheckUnique(editBuf_, state_ == DataSetState::Edit ? editBuf_.id : 0);
    if (state_ == DataSetState::Edit) {
        for (auto& r : rows_)
            if (r.id == editBuf_.id) r.values = editBuf_.values;
    } else {
        std::size_t at = std::min(insertAt_, rows_.size());
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), editBuf_);
    }
    std::uint64_t id = editBuf_.id;
    // The state and buffer must be settled before the rebuild, which takes the id to stay on the
    // posted row. If the filter rejects that row, the cursor keeps its position instead.
    state_ = DataSetState::Browse;
    editBuf_ = Row();
    RebuildView(id);
}

// Append, Insert and Edit don't move cur_, so the cursor returns to the row it was on.
void MemTable::Cancel() {
    CheckActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    state_ = DataSetState::Browse;
    editBuf_ = Row();
    RebuildView(CurrentId());
}

// During an insert it only drops the new record. An edit is cancelled first, then its stored row
// is deleted.
void MemTable::Delete() {
    CheckActive();
    if (state_ == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (state_ == DataSetState::Edit) Cancel();
    std::uint64_t id = CurrentId();
    if (id == 0) throw MemTableError("No es posible realizar la operación en una tabla vacía");
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.id == id; }),
                rows_.end());
    // With no id to keep, the position stays, so the row after the deleted one becomes current, or
    // the new last row at the end.
    RebuildView(0);
}

// Drops a pending edit without posting it. Snapshots stay, so Rollback can bring the rows back.
void MemTable::EmptyTable() {
    CheckActive();
    state_ = DataSetState::Browse;
    editBuf_ = Row();
    rows_.clear();
    RebuildView(0);
}

// Missing values stay null and surplus ones are ignored. Append is outside the try: if it fails
// while posting an earlier record, that edit stays pending; a failure of the new record cancels
// it.
void MemTable::AppendRecord(const std::vector<Value>& values) {
    Append();
    try {
        for (std::size_t i = 0; i < values.size() && i < fields_.size(); ++i) fields_[i]->SetValue(values[i]);
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

// Searches the view from its first row, whatever the cursor's position. If nothing matches, the
// search leaves the cursor alone.
bool MemTable::Locate(const std::string& fields, const std::vector<Value>& values, LocateOptions options) {
    CheckBrowse();
    std::vector<int> ids = ResolveFields(fields);
    if (ids.size() != values.size())
        throw MemTableError("El número de valores no corresponde al número de campos");
    std::vector<Value> wanted;
    for (std::size_t k = 0; k < ids.size(); ++k)
        wanted.push_back(Normalize(*fields_[static_cast<std::size_t>(ids[k])], values[k]));
    auto matches = [&](const Value& stored, const Value& want) {
        // Null matches null only, and PartialKey below applies to text alone: "Gar" then finds
        // "García".
        if (want.IsNull() || stored.IsNull()) return want.IsNull() && stored.IsNull();
        if (want.Is<std::string>() && stored.Is<std::string>()) {
            std::string a = stored.As<std::string>(), b = want.As<std::string>();
            if (options.CaseInsensitive) {
                a = os::ToUpperText(a);
                b = os::ToUpperText(b);
            }
            return options.PartialKey ? a.compare(0, b.size(), b) == 0 : a == b;
        }
        return stored == want;
    };
    for (std::size_t i = 0; i < view_.size(); ++i) {
        const Row& r = rows_[view_[i]];
        bool ok = true;
        for (std::size_t k = 0; k < ids.size() && ok; ++k)
            ok = matches(r.values[static_cast<std::size_t>(ids[k])], wanted[k]);
        if (ok) {
            cur_ = static_cast<int>(i);
            eof_ = bof_ = false;
            return true;
        }
    }
    return false;
}

void MemTable::SetOnFilterRecord(FilterPredicate p) {
    filter_ = std::move(p);
    // While filtering is off the predicate is only stored; SetFiltered applies it.
    if (Active() && filtered_) {
        CheckBrowse();
        RebuildView(CurrentId());
    }
}

void MemTable::SetFiltered(bool v) {
    if (Active()) CheckBrowse();
    filtered_ = v;
    if (Active()) {
        RebuildView(CurrentId());
        // Goes to the first row, unlike the other rebuilds, which try to stay on the current one.
        if (!view_.empty()) {
            cur_ = 0;
            bof_ = true;
        }
    }
}

void MemTable::StartTransaction() {
    if (Active()) CheckBrowse();
    // Copies all the rows, so the cost grows with the table. Calls nest, as each adds a snapshot.
    snapshots_.push_back(rows_);
}

void MemTable::Commit() {
    if (snapshots_.empty()) return;
    if (Active()) CheckBrowse();
    // Drops the innermost snapshot only; an outer transaction can still undo these changes. A
    // pending record is posted first, and if that fails the snapshot stays.
    snapshots_.pop_back();
}

void MemTable::Rollback() {
    if (snapshots_.empty()) return;
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) Cancel();
    // The id must be read before rows_ is replaced, as view_ still holds positions in the old
    // rows. Snapshots keep the ids, so the rebuild finds the row again if it existed then.
    std::uint64_t id = CurrentId();
    rows_ = std::move(snapshots_.back());
    snapshots_.pop_back();
    if (Active()) RebuildView(id);
}

// ---------------------------------------------------------------- CSV

void MemTable::LoadFromCsvText(std::string_view text, const CsvFormat& format, bool append) {
    if (!Active()) Open();
    CheckBrowse();
    if (!append) EmptyTable();

    std::vector<std::vector<std::string>> records;
    std::vector<std::string> rec;
    std::string field;
    // quoted: inside quotes. fieldStarted: the field has text or an opening quote, so a later
    // quote is plain text, as in 5"x. any: the record has content, which tells a blank line from a
    // record of empty fields.
    bool quoted = false, fieldStarted = false, any = false;
    // An empty delimiter means CR LF. The conditional yields a temporary string, which the
    // reference keeps alive to the end of the function.
    const std::string& rd = format.RecordDelimiter.empty() ? std::string("\r\n") : format.RecordDelimiter;
    auto endField = [&]() {
        // Conversion to UTF-8 comes after splitting, so the delimiters are compared with the bytes
        // of the original text.
        rec.push_back(format.AnsiText ? os::AnsiToUtf8(field) : field);
        field.clear();
        fieldStarted = false;
    };
    auto endRecord = [&]() {
        // Blank lines give no record, but a line holding only an empty quoted field does.
        if (any || !rec.empty() || !field.empty()) {
            endField();
            records.push_back(std::move(rec));
        }
        rec.clear();
        field.clear();
        any = false;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (quoted) {
            if (c == format.Quote) {
                // A doubled quote inside quotes stands for one: "a""b" gives a"b. Delimiters in
                // quotes are kept as text, because this branch never looks for them.
                if (i + 1 < text.size() && text[i + 1] == format.Quote) {
                    field += c;
                    i += 2;
                    continue;
                }
                quoted = false;
                ++i;
                continue;
            }
            field += c;
            ++i;
            continue;
        }
        // A quote of '\0' turns quoting off.
        if (format.Quote != '\0' && c == format.Quote && !fieldStarted) {
            quoted = fieldStarted = any = true;
            ++i;
            continue;
        }
        if (text.compare(i, rd.size(), rd) == 0) {
            i += rd.size();
            // With a bare CR as delimiter, a following LF is skipped too, or it would begin the
            // next record.
            if (rd == "\r" && i < text.size() && text[i] == '\n') ++i;
            endRecord();
            continue;
        }
        if (c == format.FieldDelimiter) {
            endField();
            // Marks the record as present, so a line with just one delimiter gives two empty
            // fields.
            any = true;
            ++i;
            continue;
        }
        field += c;
        fieldStarted = any = true;
        ++i;
    }
    // Closes a last record that has no delimiter after it, or whose quote was left open.
    endRecord();

    // From column to field index, -1 for a header name without a field; such columns are skipped.
    std::vector<int> map;
    std::size_t first = 0;
    if (format.FirstLineNames && !records.empty()) {
        for (const auto& n : records[0]) {
            Field* f = FindField(os::Trim(n));
            map.push_back(f ? f->Index() : -1);
        }
        first = 1;
    }
    for (std::size_t r = first; r < records.size(); ++r) {
        Append();
        try {
            for (std::size_t k = 0; k < records[r].size(); ++k) {
                // Without a header, columns go to fields by position. Columns beyond the header or
                // the fields are ignored.
                int fi = format.FirstLineNames ? (k < map.size() ? map[k] : -1) : static_cast<int>(k);
                if (fi < 0 || fi >= FieldCount()) continue;
                // An empty column stays null, in text fields too, so Post refuses it if the field
                // is required.
                if (!records[r][k].empty()) fields_[static_cast<std::size_t>(fi)]->SetAsString(records[r][k]);
            }
            Post();
        } catch (...) {
            // Only the failing record is dropped; the ones posted before it stay in the table.
            Cancel();
            throw;
        }
    }
    First();
}

void MemTable::LoadFromCsvFile(const std::filesystem::path& file, const CsvFormat& format, bool append) {
    // Binary mode keeps the line ends as they are, since the parser compares them with the record
    // delimiter.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw MemTableError("No es posible leer el archivo " + file.string());
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LoadFromCsvText(data, format, append);
}

}  // namespace brl::memtable
