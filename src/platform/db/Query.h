#pragma once
// A query dataset: a select with its rows read on demand and kept, fields by name,
// cursor moves, and changes written through separate insert, update, delete and
// refresh statements. Also runs statements that return no rows.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/Command.h"
#include "platform/db/Field.h"
#include "platform/db/Param.h"
#include "platform/db/SqlText.h"
#include "platform/db/Statement.h"

namespace brl::db {

enum class DatasetState { Inactive, Browse, Edit, Insert };

struct DatasetOptions {
    virtual ~DatasetOptions() = default;
    bool SetEmptyStrToNull = false;  // an empty text written to a field stores NULL
    bool SetFieldsReadOnly = true;   // carried
    bool RequiredFields = true;      // carried; fields report Required() from NOT NULL
    bool DefaultValues = false;      // read the columns' default expressions on open
    bool StrictUpdate = true;        // an update or delete must touch exactly one row
    bool AutoPrepare = false;        // carried: statements are always prepared once per connection
    bool QueryRowsAffected = true;   // carried
    bool CacheBlobs = true;          // carried: blobs are read when asked for
    bool CacheArrays = true;         // carried
    bool DeferredBlobRead = false;   // carried
    bool TrimFixedChar = true;       // CHAR values lose their trailing blanks
};

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;
};

class Query : public Command {
public:
    Query();
    ~Query() override;

    // Statement texts. Changing the select text closes the dataset.
    SqlLines& SQL() { return sql_; }
    SqlLines& SQLInsert() { return sqlInsert_; }
    SqlLines& SQLUpdate() { return sqlUpdate_; }
    SqlLines& SQLDelete() { return sqlDelete_; }
    SqlLines& SQLRefresh() { return sqlRefresh_; }
    // With false, the select text is sent as it is (no :NAME parameters).
    bool ParamCheck() const { return paramCheck_; }
    void SetParamCheck(bool v);

    // Parameters of the select text, by name (case ignored).
    Params& GetParams();
    Param& ParamByName(std::string_view name) { return GetParams().ParamByName(name); }
    Param* FindParam(std::string_view name) { return GetParams().FindParam(name); }
    // Copies the given parameters into the dataset's own list.
    void AssignParams(const Params& other);

    // Statements of changes run here when set, else in the dataset's transaction.
    void SetUpdateTransaction(Transaction* t) { updateTransaction_ = t; }
    Transaction* GetUpdateTransaction() const { return updateTransaction_; }
    DatasetOptions& Options();

    void Prepare();
    void UnPrepare();
    bool Prepared() const { return stmt_ != nullptr; }
    // Opens a statement that returns rows (Error for one that does not).
    void Open();
    void Close();
    bool Active() const { return active_; }
    void SetActive(bool v) { v ? Open() : Close(); }
    // Runs the statement: one that returns rows leaves them open.
    void Execute();
    // Rows touched by the last statement run (insert, update, delete).
    std::int64_t RowsAffected();

    // Cursor. Eof and Bof are true on a closed or empty dataset.
    void First();
    void Next();
    void Prior();
    void Last();
    int MoveBy(int distance);
    bool Eof() const { return !active_ || eof_; }
    bool Bof() const { return !active_ || bof_; }
    bool IsEmpty();
    // Reads every remaining row.
    int RecordCount();
    // 1-based number of the current record, 0 when none.
    int RecNo() const { return active_ && cur_ >= 0 ? cur_ + 1 : 0; }
    void FetchAll();
    // Moves to the first record whose fields (names separated by ";") hold the values.
    bool Locate(std::string_view fieldNames, const std::vector<Value>& values, LocateOptions options = {});
    bool Locate(std::string_view fieldName, const Value& value, LocateOptions options = {});

    // Fields of the open result, by position or name (case ignored). A name the
    // result does not have raises Error naming it.
    std::size_t FieldCount() const { return fields_.size(); }
    Field& Fields(std::size_t index);
    Field& FieldByName(std::string_view name);
    Field* FindField(std::string_view name);

    // Changes.
    DatasetState State() const { return state_; }
    bool Modified() const { return modified_; }
    void SetModified(bool v) { modified_ = v; }
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Reads the current record again through the refresh statement.
    void RefreshRecord();
    // Posts a modified record or cancels an unmodified one.
    void CheckBrowseMode();

    // Events, each called after the dataset's own work of that step.
    std::function<void(Query&)> BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforePost, AfterPost, AfterScroll,
        OnNewRecord;

    // For the layer (fields and the system's classes).
    Value FieldValue(std::size_t index, bool raw) const;
    // A field of a record already read (0-based), without moving the cursor or ending
    // a pending change; the current record shows its pending values. Texts decoded.
    Value RecordValue(int row, std::size_t index) const;
    int FetchedCount() const { return static_cast<int>(rows_.size()); }
    bool FieldIsNull(std::size_t index) const;
    void SetFieldValue(std::size_t index, const Value& v);
    const fb::TextCodec& Codec() const;

protected:
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoAfterScroll();
    virtual void DoOnNewRecord();
    virtual std::unique_ptr<DatasetOptions> CreateOptions();

    void ConnectionClosing() override;
    void TransactionEnding() override;
    bool IsDataset() const override { return true; }
    void CloseDataset() override { Close(); }
    void BindingChanging() override;

private:
    struct Row {
        const std::uint8_t* data = nullptr;
        std::unique_ptr<std::vector<std::optional<Value>>> values;  // values written or refreshed
    };
    struct NoCaseHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const;
    };
    struct NoCaseEq {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    void SqlChanged();
    void EnsureParsed();
    std::vector<const Value*> InputValues(const PreparedStatement& s, const std::vector<std::string>& names,
                                          std::vector<Value>& scratch, bool fromFields);
    void OpenCursor(bool requireRows);
    void RunStatement();
    void CloseCursor();
    bool FetchOne();
    void CreateFields();
    void ReadDefaultExpressions();
    void ApplyDefaultExpressions();
    void CheckActive() const;
    void CheckCurrent() const;
    std::uint8_t* AllocateRow();
    void ResetRows();
    Value RowValue(std::size_t row, std::size_t index, bool raw, bool withPending) const;
    Value RowSqlValue(std::size_t index, bool old) const;
    std::int64_t RunRowStatement(const std::string& text, Transaction& t, bool wantsCount);
    Transaction& ChangeTransaction();
    void MaterializeBlobs();
    bool FieldMatches(std::size_t row, std::size_t index, const Value& v, LocateOptions o) const;

    SqlLines sql_, sqlInsert_, sqlUpdate_, sqlDelete_, sqlRefresh_;
    bool paramCheck_ = true;
    bool parsedValid_ = false;
    ParsedSql parsed_;
    Params params_;
    Transaction* updateTransaction_ = nullptr;
    std::unique_ptr<DatasetOptions> options_;
    StatementPtr stmt_;
    Connection* stmtConnection_ = nullptr;

    // open result
    bool active_ = false;
    Firebird::IResultSet* cursor_ = nullptr;
    Transaction* cursorTransaction_ = nullptr;
    bool fetchedAll_ = true;
    std::vector<std::unique_ptr<Field>> fields_;
    std::unordered_map<std::string, std::size_t, NoCaseHash, NoCaseEq> fieldIndex_;
    bool hasBlobs_ = false;
    std::size_t stride_ = 0;
    std::size_t rowsPerChunk_ = 0;
    std::size_t usedInChunk_ = 0;
    std::vector<std::uint8_t*> chunks_;
    std::vector<std::uint8_t> nullRow_;
    std::vector<Row> rows_;
    int cur_ = -1;
    bool eof_ = true, bof_ = true;
    DatasetState state_ = DatasetState::Inactive;
    bool modified_ = false;
    std::vector<std::optional<Value>> pending_;
    std::optional<std::int64_t> rowsAffected_;
    fb::Status status_;
};

}  // namespace brl::db
