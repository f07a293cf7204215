#pragma once
// In-memory dataset: field definitions, records, a cursor, filters, indexes
// (sort orders and unique keys), Locate, nested transactions and CSV loading.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/os/DateTime.h"

namespace brl::memtable {

enum class FieldType {
    String,    // text of at most Size characters (0: no limit)
    Memo,      // text without limit
    Blob,      // bytes
    Boolean,
    SmallInt,  // 16-bit signed
    Word,      // 16-bit unsigned
    Integer,   // 32-bit signed
    LargeInt,  // 64-bit signed
    Float,
    Currency,
    BCD,
    Date,
    Time,
    DateTime,
};

bool IsIntegerType(FieldType t);  // SmallInt, Word, Integer (not LargeInt)
bool IsFloatType(FieldType t);    // Float, Currency, BCD
bool IsTextType(FieldType t);     // String, Memo

class MemTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A unique index would hold the same key twice.
class KeyViolation : public MemTableError {
public:
    using MemTableError::MemTableError;
};
// A required field is null when the record is posted.
class RequiredFieldError : public MemTableError {
public:
    using MemTableError::MemTableError;
};
// A field used as a kind it is not.
class TypeCastError : public MemTableError {
public:
    using MemTableError::MemTableError;
};
// A value that does not convert to the field's type.
class ConversionError : public MemTableError {
public:
    using MemTableError::MemTableError;
};

// A field value: null, Boolean, integer, real, text (UTF-8, or bytes for a blob) or date-time.
class Value {
public:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, TDateTime>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : v_(v) {}
    Value(int v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(double v) : v_(v) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(TDateTime v) : v_(v) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    const Storage& Get() const { return v_; }
    template <class T>
    bool Is() const { return std::holds_alternative<T>(v_); }
    template <class T>
    const T& As() const { return std::get<T>(v_); }

    friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

private:
    Storage v_;
};

struct FieldDef {
    std::string Name;
    FieldType Type = FieldType::String;
    int Size = 0;
    bool Required = false;
};

enum class DataSetState { Inactive, Browse, Edit, Insert };

struct IndexOptions {
    bool Unique = false;
    bool Descending = false;
    bool CaseInsensitive = false;
};

struct LocateOptions {
    bool CaseInsensitive = false;
    bool PartialKey = false;  // text fields: the stored text begins with the given one
};

// Records of a CSV text: fields split at FieldDelimiter, records at RecordDelimiter.
// A line feed right after a carriage-return delimiter belongs to the delimiter.
struct CsvFormat {
    char FieldDelimiter = ',';
    std::string RecordDelimiter = "\r\n";
    char Quote = '"';              // '\0': no quoting
    bool FirstLineNames = false;   // the first record names the fields (matched by name)
    bool AnsiText = true;          // the bytes are Windows-1252, converted to UTF-8
};

enum class VersioningMode { AllSinceCheckPoint, SinceLastChange };

class MemTable;

// One column of the table; reads and writes the current record.
class Field {
public:
    using GetTextHandler = std::function<std::string(const Field&, bool displayText)>;
    using SetTextHandler = std::function<void(Field&, std::string_view)>;

    const std::string& FieldName() const { return def_.Name; }
    FieldType DataType() const { return def_.Type; }
    int Size() const { return def_.Size; }
    bool Required() const { return def_.Required; }
    int Index() const { return index_; }
    MemTable& DataSet() const { return *table_; }

    bool IsNull() const;
    Value GetValue() const;
    std::string AsString() const;
    std::int64_t AsLargeInt() const;
    int AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;

    void SetValue(const Value& v);
    void SetAsString(std::string_view v);
    void SetAsLargeInt(std::int64_t v) { SetValue(Value(static_cast<long long>(v))); }
    void SetAsInteger(int v) { SetValue(Value(v)); }
    void SetAsFloat(double v) { SetValue(Value(v)); }
    void SetAsBoolean(bool v) { SetValue(Value(v)); }
    void SetAsDateTime(TDateTime v) { SetValue(Value(v)); }
    void Clear() { SetValue(Value()); }

    // Edit text and display text go through OnGetText when it is set.
    std::string Text() const;
    std::string DisplayText() const;
    // Typed text goes through OnSetText when it is set; otherwise as AsString.
    void SetText(std::string_view text);

    GetTextHandler OnGetText;
    SetTextHandler OnSetText;

private:
    friend class MemTable;
    Field(MemTable* table, FieldDef def, int index) : table_(table), def_(std::move(def)), index_(index) {}
    MemTable* table_;
    FieldDef def_;
    int index_;
};

class MemTable {
public:
    MemTable();
    virtual ~MemTable();
    MemTable(const MemTable&) = delete;
    MemTable& operator=(const MemTable&) = delete;

    // Structure (while inactive).
    std::vector<FieldDef>& FieldDefs() { return fieldDefs_; }
    void AddFieldDef(const std::string& name, FieldType type, int size = 0, bool required = false);
    void ClearFieldDefs();
    // Builds the fields from the definitions; the table stays closed and empty.
    void CreateTable();

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    Field& GetField(int index);
    Field* FindField(std::string_view name);  // letter case ignored
    Field& FieldByName(std::string_view name);

    // Indexes: named sort orders over fields separated by ';'.
    void AddIndex(const std::string& name, const std::string& fields, IndexOptions options = {});
    void DeleteIndex(const std::string& name);
    // The index that orders navigation; empty for the physical order.
    void SetIndexName(const std::string& name);
    const std::string& IndexName() const { return indexName_; }
    // Sorts navigation by the fields (the physical order is not changed).
    void SortOn(const std::string& fields, IndexOptions options = {});
    // With indexes disabled, posts do not check unique keys; UpdateIndexes checks them all.
    void EnableIndexes(bool enable);
    bool IndexesEnabled() const { return indexesEnabled_; }
    void UpdateIndexes();

    // Record versioning is kept as a setting; the table keeps no change log.
    void SetEnableVersioning(bool v) { versioning_ = v; }
    bool EnableVersioning() const { return versioning_; }
    void SetVersioningMode(VersioningMode m) { versioningMode_ = m; }
    VersioningMode GetVersioningMode() const { return versioningMode_; }

    // Opening keeps no earlier rows: a table is empty after Open; Close discards its rows.
    void Open();
    void Close();
    void SetActive(bool v) { v ? Open() : Close(); }
    bool Active() const { return state_ != DataSetState::Inactive; }
    DataSetState State() const { return state_; }

    // Cursor over the visible records (filtered, in the active order).
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const;
    int RecordCount() const;  // visible records
    int RecNo() const;        // 1-based; 0 when there is none
    void SetRecNo(int recNo);

    using Bookmark = std::uint64_t;
    Bookmark GetBookmark() const;  // 0 when there is no current record
    bool GotoBookmark(Bookmark b);

    // Editing.
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void EmptyTable();
    // Appends a record with the values given in field order and posts it.
    void AppendRecord(const std::vector<Value>& values);

    // Finds the first visible record whose fields (';'-separated) hold the values.
    bool Locate(const std::string& fields, const std::vector<Value>& values, LocateOptions options = {});
    bool Locate(const std::string& field, const Value& value, LocateOptions options = {}) {
        return Locate(field, std::vector<Value>{value}, options);
    }

    // Filtering: while Filtered, only records the predicate accepts are visible.
    // The predicate reads the candidate record through the table's fields.
    using FilterPredicate = std::function<bool(MemTable&)>;
    void SetOnFilterRecord(FilterPredicate p);
    void SetFiltered(bool v);
    bool Filtered() const { return filtered_; }

    // Transactions of the table's own rows; nested levels.
    void StartTransaction();
    void Commit();
    void Rollback();
    int TransactionLevel() const { return static_cast<int>(snapshots_.size()); }

    // CSV: fills the table from a text or file (replacing its rows unless append).
    void LoadFromCsvText(std::string_view text, const CsvFormat& format, bool append = false);
    void LoadFromCsvFile(const std::filesystem::path& file, const CsvFormat& format, bool append = false);

protected:
    virtual void DoAfterOpen() {}
    virtual void DoBeforeClose() {}
    virtual void DoAfterClose() {}

private:
    friend class Field;
    struct Row {
        std::uint64_t id = 0;
        std::vector<Value> values;
    };
    struct IndexDef {
        std::string name;
        std::string fieldNames;
        std::vector<int> fields;
        IndexOptions options;
    };

    const Row* CurrentRow() const;
    Value ReadValue(int field) const;
    void WriteValue(int field, const Value& v);
    Value Normalize(const Field& f, const Value& v) const;
    void CheckActive() const;
    void CheckBrowse();
    void RebuildView(std::uint64_t keepId);
    std::vector<int> ResolveFields(const std::string& names);
    int CompareRows(const std::vector<Value>& a, const std::vector<Value>& b, const IndexDef& idx) const;
    int CompareValues(const Value& a, const Value& b, bool caseInsensitive) const;
    bool Accepts(const Row& r);
    void CheckUnique(const Row& candidate, std::uint64_t ignoreId) const;
    void CheckUniqueAll() const;
    const IndexDef* ActiveOrder() const;
    std::uint64_t CurrentId() const;

    std::vector<FieldDef> fieldDefs_;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<IndexDef> indexes_;
    std::string indexName_;
    std::unique_ptr<IndexDef> sortOrder_;
    bool indexesEnabled_ = true;
    bool versioning_ = false;
    VersioningMode versioningMode_ = VersioningMode::AllSinceCheckPoint;

    DataSetState state_ = DataSetState::Inactive;
    std::vector<Row> rows_;          // physical order
    std::vector<std::size_t> view_;  // rows_ positions in navigation order
    int cur_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    std::uint64_t nextId_ = 1;
    Row editBuf_;
    std::size_t insertAt_ = 0;  // physical position of an inserted record
    const Row* probe_ = nullptr;  // record under test of the filter

    bool filtered_ = false;
    FilterPredicate filter_;

    std::vector<std::vector<Row>> snapshots_;
};

}  // namespace brl::memtable
