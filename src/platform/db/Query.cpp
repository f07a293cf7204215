/*
 * Runs a statement and presents its result as a dataset that is read forward from the server, kept
 * in memory and edited through separate insert, update, delete and refresh statements. The SQL
 * text is parsed, prepared and bound, then FetchOne appends one fixed-size row buffer at a time as
 * navigation asks for it. Edits gather in pending_ and reach the row's values overlay once Post
 * has run its SQL, while the fetched buffer stays as read. RowValue looks through these layers in
 * that order. A text change closes and unprepares the statement, and the end of the transaction
 * first pulls in whatever is still unread.
 */
#include "platform/db/Query.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Transaction.h"
#include "platform/os/Encoding.h"

namespace brl::db {

using namespace Firebird;

namespace {

// Stands in for the connection's codec while no statement is prepared.
const fb::TextCodec kDefaultCodec{};

// Row memory comes in chunks of one size, kept for reuse by the next result of any
// dataset in the process: fresh pages cost a fault each on first touch.
constexpr std::size_t kChunkBytes = 256 * 1024;
// Caps the idle memory: 128 chunks of 256 KB are 32 MB, and chunks given back beyond that are
// freed.
constexpr std::size_t kPooledChunks = 128;

// A last-in, first-out free list shared by the datasets of all threads, hence the mutex. Chunks
// come back with their old contents, so a row must be filled before it is read. Allocation and
// freeing happen outside the lock to keep it short.
class ChunkPool {
public:
    std::uint8_t* Take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                std::uint8_t* p = free_.back();
                free_.pop_back();
                return p;
            }
        }
        return new std::uint8_t[kChunkBytes];
    }
    void Give(std::uint8_t* p) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (free_.size() < kPooledChunks) {
                free_.push_back(p);
                return;
            }
        }
        delete[] p;
    }
private:
    std::mutex mutex_;
    std::vector<std::uint8_t*> free_;
};

ChunkPool& Pool() {
    // Never destroyed: datasets may outlive static destruction.
    static ChunkPool* pool = new ChunkPool;
    return *pool;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && os::EqualsNoCaseAscii(s.substr(0, prefix.size()), prefix);
}

// "DEFAULT 'N'" -> "'N'"
std::string StripDefaultKeyword(const std::string& source) {
    std::string t = os::Trim(source);
    // The keyword counts only when it stands alone or is followed by white space, so a longer word
    // that merely starts with it is left whole.
    if (StartsWithNoCase(t, "DEFAULT") && (t.size() == 7 || std::isspace(static_cast<unsigned char>(t[7]))))
        t = os::Trim(t.substr(7));
    return t;
}

// The value of a literal default expression; nullopt for anything else.
std::optional<Value> LiteralValue(const std::string& expr) {
    std::string t = os::Trim(expr);
    if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') {
        std::string v;
        for (std::size_t i = 1; i + 1 < t.size(); ++i) {
            v += t[i];
            // A doubled quote stands for one: 'it''s' yields it's. The bound i + 2 keeps the
            // closing quote from being taken as the second half of a pair.
            if (t[i] == '\'' && i + 2 < t.size() && t[i + 1] == '\'') ++i;
        }
        return Value(v);
    }
    if (auto d = Decimal::Parse(t)) {
        // A number without decimals becomes an integer value; one with decimals keeps its scale.
        if (d->Scale() == 0) return Value(static_cast<long long>(d->Unscaled()));
        return Value(*d);
    }
    std::string u = os::ToUpperAscii(t);
    if (u == "TRUE") return Value(true);
    if (u == "FALSE") return Value(false);
    return std::nullopt;
}

}  // namespace

// Must agree with NoCaseEq: names that compare equal need equal hashes. Folding a-z to upper case
// before mixing does this, so "id" and "ID" both mix the codes 73 and 68.
std::size_t Query::NoCaseHash::operator()(std::string_view s) const {
    std::size_t h = 1469598103934665603ULL;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 32);
        h = (h ^ u) * 1099511628211ULL;
    }
    return h;
}

bool Query::NoCaseEq::operator()(std::string_view a, std::string_view b) const { return os::EqualsNoCaseAscii(a, b); }

// The callback captures this, so the object must stay at its address as long as sql_ can call it.
Query::Query() : sql_([this] { SqlChanged(); }) {}

Query::~Query() {
    try {
        Close();
    } catch (...) {
    }
    UnPrepare();
    CloseCursor();
    ResetRows();
}

DatasetOptions& Query::Options() {
    if (!options_) options_ = CreateOptions();
    return *options_;
}

std::unique_ptr<DatasetOptions> Query::CreateOptions() { return std::make_unique<DatasetOptions>(); }

// The codec follows the connection the statement was prepared on, the one its row buffers came
// from.
const fb::TextCodec& Query::Codec() const { return stmtConnection_ ? stmtConnection_->Codec() : kDefaultCodec; }

void Query::SetParamCheck(bool v) {
    paramCheck_ = v;
    SqlChanged();
}

// Parsing waits for the next EnsureParsed, so a text built line by line is parsed once. The
// statement has to go first, because it belongs to the old text.
void Query::SqlChanged() {
    if (active_) Close();
    UnPrepare();
    parsedValid_ = false;
}

void Query::EnsureParsed() {
    if (parsedValid_) return;
    if (paramCheck_) parsed_ = ParseNamedParams(sql_.Text());
    else parsed_ = ParsedSql{sql_.Text(), {}};
    // parsed_.names keeps one entry per occurrence, in order, while params_ gets each name once:
    // X, x, Y become the parameters X and Y. Empty names are never merged. With paramCheck_ off
    // there are no names, so the list is emptied here and Prepare sizes it from the statement.
    std::vector<std::string> unique;
    for (const auto& n : parsed_.names) {
        bool seen = false;
        if (!n.empty())
            for (const auto& u : unique)
                if (os::EqualsNoCaseAscii(u, n)) seen = true;
        if (!seen) unique.push_back(n);
    }
    params_.Rebuild(unique);
    parsedValid_ = true;
}

Params& Query::GetParams() {
    EnsureParsed();
    return params_;
}

void Query::AssignParams(const Params& other) {
    EnsureParsed();
    params_.Assign(other);
}

// To be called before the connection or transaction is replaced: the rows and the statement belong
// to the old one.
void Query::BindingChanging() {
    Close();
    UnPrepare();
}

void Query::Prepare() {
    EnsureParsed();
    if (stmt_) return;
    Connection& c = UsedConnection();
    Transaction* t = GetTransaction() ? GetTransaction() : c.DefaultTransaction();
    // The transaction's handle is passed on only when it is active on this very connection;
    // otherwise the statement is acquired with a null handle.
    ITransaction* h = (t && t->Active() && t->ActiveConnection() == &c) ? t->Handle() : nullptr;
    StatementPtr s = c.AcquireStatement(parsed_.sql, h);
    // Slots and names are paired by position in InputValues, so a differing count would bind
    // values to the wrong slots. The statement goes back to the connection before the error is
    // raised.
    if (paramCheck_ && s->inSlots.size() != parsed_.names.size()) {
        std::size_t n = s->inSlots.size();
        c.ReleaseStatement(std::move(s));
        throw Error("The statement has " + std::to_string(n) + " input parameters but its text names " +
                    std::to_string(parsed_.names.size()));
    }
    if (!paramCheck_) {
        // Positional parameters without names; values already given stay.
        std::vector<std::string> names(s->inSlots.size());
        // Rebuild never keeps unnamed parameters, so it runs only when the counts differ. Two
        // values given for two slots stay; with three slots all three parameters start as NULL.
        if (params_.Count() != names.size()) params_.Rebuild(names);
        parsed_.names = names;
    }
    stmt_ = std::move(s);
    stmtConnection_ = &c;
}

// Open rows go first, as the fields and the cursor depend on the statement. It is handed back to
// the connection that supplied it, even if the dataset has since been bound to another. The
// affected count is forgotten because it can only be asked of that statement.
void Query::UnPrepare() {
    if (active_) Close();
    if (stmt_ && stmtConnection_) stmtConnection_->ReleaseStatement(std::move(stmt_));
    stmt_.reset();
    stmtConnection_ = nullptr;
    rowsAffected_.reset();
}

// Pairs each input slot with a value by position. The result points into scratch and params_, so
// neither may change or go away until Bind is done. With fromFields a name is looked up among the
// fields first and then among the parameters. A slot for which nothing is found keeps a null
// pointer.
std::vector<const Value*> Query::InputValues(const PreparedStatement& s, const std::vector<std::string>& names,
                                             std::vector<Value>& scratch, bool fromFields) {
    std::vector<const Value*> vals(s.inSlots.size(), nullptr);
    // Sized once up front, since growing it later would invalidate the pointers already taken.
    scratch.assign(names.size(), Value());
    std::size_t unnamed = 0;
    for (std::size_t i = 0; i < names.size() && i < vals.size(); ++i) {
        const std::string& n = names[i];
        if (fromFields) {
            // OLD_ID asks for the field ID without its pending edit, which lets an update find a
            // record whose key is being changed. If there is no field ID, the full name is tried
            // as a field and then as a parameter.
            if (StartsWithNoCase(n, "OLD_")) {
                if (Field* f = FindField(n.substr(4))) {
                    scratch[i] = RowSqlValue(f->Index(), true);
                    vals[i] = &scratch[i];
                    continue;
                }
            }
            if (Field* f = FindField(n)) {
                scratch[i] = RowSqlValue(f->Index(), false);
                vals[i] = &scratch[i];
                continue;
            }
        }
        const Param* p = nullptr;
        if (n.empty()) {
            // The nth empty name takes the nth unnamed parameter; k counts the unnamed ones passed
            // over and named ones are skipped.
            std::size_t k = 0;
            for (std::size_t j = 0; j < params_.Count(); ++j)
                if (params_[j].Name().empty() && k++ == unnamed) {
                    p = &params_[j];
                    break;
                }
            ++unnamed;
        } else {
            p = params_.FindParam(n);
        }
        if (p) vals[i] = &p->GetValue();
    }
    return vals;
}

// --- opening and running -----------------------------------------------------------------

void Query::Open() {
    // Opening an open dataset does nothing, not even raise events. AfterOpen and AfterScroll run
    // once the first record is current, so their handlers can read fields.
    if (active_) return;
    DoBeforeOpen();
    OpenCursor(true);
    DoAfterOpen();
    DoAfterScroll();
}

void Query::Execute() {
    // Old rows are dropped first, so running again gives a fresh result. A statement with output
    // columns opens as a dataset; any other is just executed.
    if (active_) Close();
    Prepare();
    if (stmt_->HasOutput()) {
        DoBeforeOpen();
        OpenCursor(true);
        DoAfterOpen();
        DoAfterScroll();
    } else {
        RunStatement();
    }
}

// Binds the parameters, lays out the fields and row memory, and gets the first row. CreateFields
// must come before any AllocateRow because it sets the stride. The transaction is obtained before
// Prepare, which looks for an active one.
void Query::OpenCursor(bool requireRows) {
    Connection& c = UsedConnection();
    Transaction& t = UsedTransaction();
    Prepare();
    if (!stmt_->HasOutput()) {
        if (requireRows) throw Error("The statement returns no rows, it can not be opened");
        return;
    }
    std::vector<Value> scratch;
    auto vals = InputValues(*stmt_, parsed_.names, scratch, false);
    stmt_->input.Bind(stmt_->inMeta, stmt_->inSlots, vals, c.Codec(), c.Handle(), t.Handle(), status_, parsed_.names);
    CreateFields();
    ResetRows();
    rowsAffected_.reset();
    if (stmt_->IsSelect()) {
        cursor_ = stmt_->stmt->openCursor(status_.get(), t.Handle(), stmt_->input.Metadata(), stmt_->input.Buffer(),
                                          stmt_->outMeta, 0);
        if (status_.Failed()) {
            cursor_ = nullptr;
            status_.Raise();
        }
        fetchedAll_ = false;
    } else {
        // A statement with output that is no select returns a single row straight from execute.
        // There is no cursor, so the result counts as fully fetched.
        std::uint8_t* row = AllocateRow();
        stmt_->stmt->execute(status_.get(), t.Handle(), stmt_->input.Metadata(), stmt_->input.Buffer(), stmt_->outMeta,
                             row);
        if (status_.Failed()) {
            ResetRows();
            status_.Raise();
        }
        rows_.push_back({row, nullptr});
        fetchedAll_ = true;
    }
    cursorTransaction_ = &t;
    // The dataset stays a registered user of the transaction while a cursor is open or blobs may
    // still have to be read through it; CloseCursor ends this.
    if (cursor_ || hasBlobs_) t.AddUser(this);
    else cursorTransaction_ = nullptr;
    active_ = true;
    state_ = DatasetState::Browse;
    modified_ = false;
    pending_.clear();
    // One row is fetched ahead so that emptiness is known at once. If this or the reading of
    // defaults fails, the dataset goes back to inactive and no half-open state remains.
    try {
        FetchOne();
        if (Options().DefaultValues) ReadDefaultExpressions();
    } catch (...) {
        CloseCursor();
        ResetRows();
        active_ = false;
        state_ = DatasetState::Inactive;
        throw;
    }
    cur_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
}

void Query::RunStatement() {
    Connection& c = UsedConnection();
    Transaction& t = UsedTransaction();
    Prepare();
    std::vector<Value> scratch;
    auto vals = InputValues(*stmt_, parsed_.names, scratch, false);
    stmt_->input.Bind(stmt_->inMeta, stmt_->inSlots, vals, c.Codec(), c.Handle(), t.Handle(), status_, parsed_.names);
    // The old count is dropped here; RowsAffected asks the engine for the new one only when
    // somebody wants it.
    rowsAffected_.reset();
    stmt_->stmt->execute(status_.get(), t.Handle(), stmt_->input.Metadata(), stmt_->input.Buffer(), nullptr, nullptr);
    status_.Check();
    // Cached statements may have been prepared against definitions that the DDL has just changed.
    if (stmt_->IsDdl()) c.FlushStatementCache();
}

// Returns -1 when no statement is prepared. The count is remembered until the statement is run
// again or unprepared.
std::int64_t Query::RowsAffected() {
    if (rowsAffected_) return *rowsAffected_;
    if (!stmt_) return -1;
    std::uint64_t n = stmt_->stmt->getAffectedRecords(status_.get());
    status_.Check();
    rowsAffected_ = static_cast<std::int64_t>(n);
    return *rowsAffected_;
}

void Query::CloseCursor() {
    if (cursor_) {
        cursor_->close(status_.get());
        // A successful close also releases the cursor interface; after a failed one the reference
        // is still ours and has to be released by hand. The error is dropped, as the cursor is
        // being given up anyway.
        if (status_.Failed()) {
            cursor_->release();
            status_.Clear();
        }
        cursor_ = nullptr;
    }
    if (cursorTransaction_) cursorTransaction_->RemoveUser(this);
    cursorTransaction_ = nullptr;
    // Makes FetchOne return false from now on; rows already read stay usable.
    fetchedAll_ = true;
}

// Pending edits are discarded, not posted. BeforeClose still sees the open rows, while AfterClose
// runs on a closed dataset. The statement stays prepared, so a reopening can reuse it.
void Query::Close() {
    if (!active_) return;
    DoBeforeClose();
    pending_.clear();
    modified_ = false;
    CloseCursor();
    ResetRows();
    active_ = false;
    state_ = DatasetState::Inactive;
    DoAfterClose();
}

void Query::ConnectionClosing() {
    try {
        Close();
    } catch (...) {
        // An exception from an event handler must not keep the statement on a closing connection.
        // active_ is cleared by hand here, which also stops UnPrepare from calling Close and its
        // handlers again.
        CloseCursor();
        ResetRows();
        active_ = false;
        state_ = DatasetState::Inactive;
    }
    UnPrepare();
}

void Query::TransactionEnding() {
    // What was not read yet is read now: the rows stay readable after the transaction.
    FetchAll();
    // Has to happen before CloseCursor, which forgets the transaction the blobs are read through.
    if (hasBlobs_) MaterializeBlobs();
    CloseCursor();
}

// Copies blobs not yet held in memory into the rows' overlays, since a blob id is of use only
// while its transaction lives. They are read raw, so a memo is kept as stored bytes and
// RecordValue and FieldMatches decode it when needed.
void Query::MaterializeBlobs() {
    if (!cursorTransaction_ || !cursorTransaction_->Active()) return;
    fb::BlobContext ctx{cursorTransaction_->ActiveConnection()->Handle(), cursorTransaction_->Handle()};
    bool trim = Options().TrimFixedChar;
    for (auto& r : rows_) {
        // Rows added by Insert or Append share nullRow_ and have nothing on the server to read.
        if (r.data == nullRow_.data()) continue;
        for (const auto& f : fields_) {
            if (!f->IsBlob()) continue;
            std::size_t i = f->Index();
            // A posted, refreshed or already copied value is newer than the buffer and must not be
            // overwritten.
            if (r.values && (*r.values)[i]) continue;
            if (fb::SlotIsNull(f->Slot(), r.data)) continue;
            if (!r.values) r.values = std::make_unique<std::vector<std::optional<Value>>>(fields_.size());
            (*r.values)[i] = fb::ReadSlot(f->Slot(), r.data, Codec(), ctx, trim, true);
        }
    }
}

// --- rows --------------------------------------------------------------------------------

std::uint8_t* Query::AllocateRow() {
    // Chunks never move, so row pointers hold until ResetRows even while chunks_ grows. A row
    // longer than a chunk gets an allocation of its own.
    if (chunks_.empty() || usedInChunk_ == rowsPerChunk_) {
        chunks_.push_back(stride_ <= kChunkBytes ? Pool().Take() : new std::uint8_t[stride_]);
        usedInChunk_ = 0;
    }
    return chunks_.back() + (usedInChunk_++) * stride_;
}

void Query::ResetRows() {
    rows_.clear();
    for (std::uint8_t* c : chunks_) {
        // The same test as in AllocateRow and with the same stride_, so each block goes back to
        // where it came from. Hence stride_ may change only while there are no chunks.
        if (stride_ <= kChunkBytes) Pool().Give(c);
        else delete[] c;
    }
    chunks_.clear();
    usedInChunk_ = 0;
    cur_ = -1;
    eof_ = bof_ = true;
}

// Appends the next row from the server, or returns false when there is none. The buffer is
// allocated before the fetch, because the engine writes straight into it.
bool Query::FetchOne() {
    if (fetchedAll_ || !cursor_) return false;
    std::uint8_t* row = AllocateRow();
    int r = cursor_->fetchNext(status_.get(), row);
    if (r == IStatus::RESULT_OK) {
        rows_.push_back({row, nullptr});
        return true;
    }
    // No row arrived, so the buffer slot is returned for the next AllocateRow.
    --usedInChunk_;
    fetchedAll_ = true;
    if (r == IStatus::RESULT_NO_DATA) {
        cursor_->close(status_.get());
        if (status_.Failed()) {
            cursor_->release();
            status_.Clear();
        }
        cursor_ = nullptr;
        // Blobs are read through the transaction until it ends.
        if (!hasBlobs_ && cursorTransaction_) {
            cursorTransaction_->RemoveUser(this);
            cursorTransaction_ = nullptr;
        }
        return false;
    }
    // A failed fetch ends the cursor for good: fetchedAll_ is already set, so later calls return
    // false instead of raising again.
    cursor_->release();
    cursor_ = nullptr;
    status_.Raise();
}

void Query::FetchAll() {
    while (FetchOne()) {
    }
}

void Query::CreateFields() {
    const auto& slots = stmt_->outSlots;
    // When names and types match the previous result, the Field objects are kept and only rebound
    // to the new slots. Pointers held by callers and handlers set on the fields thus survive a
    // reopening.
    bool same = fields_.size() == slots.size();
    for (std::size_t i = 0; same && i < slots.size(); ++i)
        if (fields_[i]->Slot().name != slots[i].name || fields_[i]->GetDataType() != fb::SlotDataType(slots[i]))
            same = false;
    if (same) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            fields_[i]->Rebind(slots[i]);
            fields_[i]->SetDefaultExpression({});
        }
    } else {
        fields_.clear();
        fieldIndex_.clear();
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // Every field needs a distinct name: an unnamed third column becomes F_3, and two
            // columns ID become ID and ID_1.
            std::string base = slots[i].name.empty() ? "F_" + std::to_string(i + 1) : slots[i].name;
            std::string name = base;
            for (int k = 1; fieldIndex_.count(name); ++k) name = base + "_" + std::to_string(k);
            fields_.push_back(std::make_unique<Field>(*this, i, name, slots[i]));
            fieldIndex_.emplace(name, i);
        }
    }
    hasBlobs_ = false;
    for (const auto& f : fields_)
        if (f->IsBlob()) hasBlobs_ = true;
    ResetRows();  // the chunks are cut for the old stride
    // Rounded up to a multiple of 8 so that each row in a chunk starts aligned: 21 bytes take 24,
    // and a length of 0 takes 8. With a stride of 24 a chunk holds 10922 rows.
    stride_ = (std::max<std::size_t>(stmt_->outLength, 1) + 7) & ~static_cast<std::size_t>(7);
    rowsPerChunk_ = stride_ <= kChunkBytes ? kChunkBytes / stride_ : 1;
    // A template row whose null indicators are all -1, which marks NULL. New records point at it
    // instead of owning a buffer, so it must never be written through a row.
    nullRow_.assign(stride_, 0);
    std::int16_t minus1 = -1;
    for (const auto& s : slots) std::memcpy(nullRow_.data() + s.nullOffset, &minus1, 2);
}

// The newest layer wins: a pending edit of the current record, then the row's overlay, then the
// fetched buffer. Leaving withPending off gives the value before the edit. The caller checks row
// and index. With raw set, text held in memory is encoded to the connection's character set, to
// match the stored bytes of a buffer read.
Value Query::RowValue(std::size_t row, std::size_t index, bool raw, bool withPending) const {
    const Field& f = *fields_[index];
    auto convert = [&](const Value& v) -> Value {
        if (raw && v.IsText() && f.IsText()) return Value::FromBytes(Codec().ToDb(v.TextOrBytes()));
        return v;
    };
    if (withPending && static_cast<int>(row) == cur_ && state_ != DatasetState::Browse && index < pending_.size() &&
        pending_[index])
        return convert(*pending_[index]);
    const Row& r = rows_[row];
    if (r.values && (*r.values)[index]) return convert(*(*r.values)[index]);
    // The context stays empty once the transaction is gone; blobs that MaterializeBlobs copied
    // were already returned from the overlay above.
    fb::BlobContext ctx;
    if (f.IsBlob() && cursorTransaction_ && cursorTransaction_->Active())
        ctx = {cursorTransaction_->ActiveConnection()->Handle(), cursorTransaction_->Handle()};
    // Fixed-length text is trimmed as long as no options object has been made.
    return fb::ReadSlot(f.Slot(), r.data, Codec(), ctx, options_ ? options_->TrimFixedChar : true, raw);
}

Value Query::FieldValue(std::size_t index, bool raw) const {
    CheckActive();
    if (cur_ < 0 || static_cast<std::size_t>(cur_) >= rows_.size()) return Value();
    return RowValue(static_cast<std::size_t>(cur_), index, raw, true);
}

Value Query::RecordValue(int row, std::size_t index) const {
    CheckActive();
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || index >= fields_.size()) return Value();
    Value v = RowValue(static_cast<std::size_t>(row), index, false, true);
    // A memo copied by MaterializeBlobs is held as stored bytes and is decoded only here.
    if (v.IsBytes() && fields_[index]->IsText()) return Value(Codec().FromDb(v.TextOrBytes()));
    return v;
}

// Goes through the same layers as RowValue but looks only at the null state, so no blob is read
// and no text converted.
bool Query::FieldIsNull(std::size_t index) const {
    CheckActive();
    if (cur_ < 0 || static_cast<std::size_t>(cur_) >= rows_.size()) return true;
    if (state_ != DatasetState::Browse && index < pending_.size() && pending_[index]) return pending_[index]->IsNull();
    const Row& r = rows_[static_cast<std::size_t>(cur_)];
    if (r.values && (*r.values)[index]) return (*r.values)[index]->IsNull();
    return fb::SlotIsNull(fields_[index]->Slot(), r.data);
}

// Supplies statement input from the current record, which must exist. Text, blobs and bytes are
// taken raw, so an unchanged value goes back byte for byte without a round trip through the codec.
Value Query::RowSqlValue(std::size_t index, bool old) const {
    const Field& f = *fields_[index];
    bool raw = f.IsText() || f.IsBlob() || f.GetDataType() == DataType::Bytes;
    return RowValue(static_cast<std::size_t>(cur_), index, raw, !old);
}

void Query::CheckActive() const {
    if (!active_) throw Error("Cannot perform this operation on a closed dataset");
}

void Query::CheckCurrent() const {
    CheckActive();
    if (cur_ < 0 || static_cast<std::size_t>(cur_) >= rows_.size())
        throw Error("Cannot perform this operation on an empty dataset");
}

// --- default expressions -----------------------------------------------------------------

void Query::ReadDefaultExpressions() {
    // Grouping by table means one catalogue query per table, however many of its columns are
    // selected. Expression columns have no table or origin and are left out.
    std::map<std::string, std::vector<Field*>> byTable;
    for (const auto& f : fields_)
        if (!f->TableName().empty() && !f->OriginName().empty()) byTable[f->TableName()].push_back(f.get());
    if (byTable.empty()) return;
    Connection& c = *stmtConnection_;
    // On the dataset's own transaction: the engine keeps every blob id a transaction has
    // fetched until it ends, and the connection's catalogue transaction lasts as long as
    // the connection (a pooled one serves many requests).
    ITransaction* tra = UsedTransaction().Handle();
    for (auto& [table, fields] : byTable) {
        auto rows = QueryRows(c, tra,
                              "SELECT RF.RDB$FIELD_NAME, RF.RDB$DEFAULT_SOURCE, F.RDB$DEFAULT_SOURCE "
                              "FROM RDB$RELATION_FIELDS RF LEFT JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                              "WHERE RF.RDB$RELATION_NAME = ?",
                              {Value(table)});
        for (const auto& row : rows) {
            // The catalogue pads names with blanks, so they are trimmed before being compared with
            // the field's origin.
            std::string column = os::Trim(row[0].ToString());
            // A default of the column itself wins over the one of its domain, which serves only
            // when the column has none.
            std::string source = !row[1].IsNull() ? row[1].ToString() : row[2].ToString();
            std::string expr = StripDefaultKeyword(source);
            if (expr.empty()) continue;
            for (Field* f : fields)
                if (f->OriginName() == column) f->SetDefaultExpression(expr);
        }
    }
}

void Query::ApplyDefaultExpressions() {
    for (const auto& f : fields_) {
        if (f->DefaultExpression().empty()) continue;
        auto lit = LiteralValue(f->DefaultExpression());
        // Expressions that are not literals, such as CURRENT_TIMESTAMP, are not evaluated here and
        // the field stays unset.
        if (!lit) continue;
        try {
            // Written straight into pending_, not through SetFieldValue, so that modified_ stays
            // false. A new record holding nothing but defaults is then cancelled, not posted, when
            // the user moves away.
            pending_[f->Index()] = f->Coerce(*lit);
        } catch (const ConversionError&) {
            // A default the field can not hold is left to the database.
        }
    }
}

// --- cursor ------------------------------------------------------------------------------

void Query::First() {
    CheckActive();
    CheckBrowseMode();
    // Only an empty list needs a fetch; rows already read are kept, so going back to the start
    // does not run the statement again.
    if (rows_.empty() && !FetchOne()) {
        cur_ = -1;
        eof_ = bof_ = true;
    } else {
        cur_ = 0;
        bof_ = true;
        eof_ = false;
    }
    DoAfterScroll();
}

void Query::Next() {
    CheckActive();
    CheckBrowseMode();
    // A row is fetched only when the cursor steps past those in memory. At the end the cursor
    // stays on the last record and just eof_ is set, which is what ends a reading loop.
    if (cur_ + 1 < static_cast<int>(rows_.size()) || FetchOne()) {
        ++cur_;
        bof_ = false;
        eof_ = false;
        DoAfterScroll();
    } else {
        eof_ = true;
    }
}

void Query::Prior() {
    CheckActive();
    CheckBrowseMode();
    // On the first record nothing moves; bof_ is set and AfterScroll is not raised.
    if (cur_ > 0) {
        --cur_;
        eof_ = false;
        bof_ = false;
        DoAfterScroll();
    } else {
        bof_ = true;
    }
}

void Query::Last() {
    CheckActive();
    CheckBrowseMode();
    // Reads the whole remaining result into memory, as the last row is not known before.
    FetchAll();
    if (rows_.empty()) {
        cur_ = -1;
        eof_ = bof_ = true;
    } else {
        cur_ = static_cast<int>(rows_.size()) - 1;
        eof_ = true;
        bof_ = false;
    }
    DoAfterScroll();
}

// Returns the signed number of records really moved, which is less than asked for at either end.
// From the first of three records, MoveBy(5) steps twice, returns 2 and sets eof_ because 3 steps
// are left over. AfterScroll is raised once, not per step.
int Query::MoveBy(int distance) {
    CheckActive();
    CheckBrowseMode();
    int moved = 0;
    while (distance > 0 && (cur_ + 1 < static_cast<int>(rows_.size()) || FetchOne())) {
        ++cur_, ++moved, --distance;
    }
    while (distance < 0 && cur_ > 0) {
        --cur_, --moved, ++distance;
    }
    if (distance > 0) eof_ = true;
    else if (moved != 0) eof_ = false;
    if (distance < 0) bof_ = true;
    else if (moved != 0) bof_ = false;
    if (moved != 0) DoAfterScroll();
    return moved;
}

// May fetch a row to find out. A closed dataset counts as empty.
bool Query::IsEmpty() {
    if (!active_) return true;
    if (!rows_.empty()) return false;
    return !FetchOne();
}

// Fetches everything first, so it can be costly on a large result. A record being inserted is
// counted too.
int Query::RecordCount() {
    if (!active_) return 0;
    FetchAll();
    return static_cast<int>(rows_.size());
}

// The kind of the target decides how the two values are compared. NULL matches NULL only, and a
// field value that can not be converted counts as no match instead of raising an error.
bool Query::FieldMatches(std::size_t row, std::size_t index, const Value& target, LocateOptions o) const {
    const Field& f = *fields_[index];
    Value v = RowValue(row, index, false, true);
    if (target.IsNull()) return v.IsNull();
    if (v.IsNull()) return false;
    try {
        switch (target.kind()) {
            case Value::Kind::Text: {
                std::string a = (v.IsBytes() && f.IsText()) ? Codec().FromDb(v.TextOrBytes()) : std::move(v).ToString();
                const std::string& b = target.TextOrBytes();
                // Both sides are folded to upper case before comparing; partialKey then asks only
                // that the field's text begins with the target.
                if (o.caseInsensitive) {
                    a = os::ToUpperText(a);
                    std::string ub = os::ToUpperText(b);
                    return o.partialKey ? a.rfind(ub, 0) == 0 : a == ub;
                }
                return o.partialKey ? a.rfind(b, 0) == 0 : a == b;
            }
            case Value::Kind::Bytes: return v.ToByteString() == target.TextOrBytes();
            case Value::Kind::Boolean: return v.ToBoolean() == target.ToBoolean();
            case Value::Kind::Integer:
                if (v.kind() == Value::Kind::Integer) return v.RawInt() == target.RawInt();
                [[fallthrough]];
            case Value::Kind::Decimal:
                if (v.kind() != Value::Kind::Float) {
                    // Both sides are brought to the larger scale and compared exactly: 1.5 and
                    // 1.50 meet at scale 2. Only a floating-point field or target is compared as
                    // double.
                    int scale = std::max(v.kind() == Value::Kind::Decimal ? v.RawScale() : 0,
                                         target.kind() == Value::Kind::Decimal ? target.RawScale() : 0);
                    return v.ToDecimal(scale) == target.ToDecimal(scale);
                }
                [[fallthrough]];
            case Value::Kind::Float: return v.ToDouble() == target.ToDouble();
            case Value::Kind::Date:
            case Value::Kind::Time:
            case Value::Kind::DateTime:
                return v.ToDateTime().TotalMilliseconds() == target.ToDateTime().TotalMilliseconds();
            case Value::Kind::Null: return false;
        }
    } catch (const ConversionError&) {
        return false;
    }
    return false;
}

// Takes field names separated by semicolons, with one value for each, and all must match. The
// search starts at the first record wherever the cursor stands and fetches as it goes, so a miss
// reads the whole result. The cursor then stays where it was.
bool Query::Locate(std::string_view fieldNames, const std::vector<Value>& values, LocateOptions options) {
    CheckActive();
    CheckBrowseMode();
    std::vector<std::size_t> idx;
    std::size_t start = 0;
    while (start <= fieldNames.size()) {
        std::size_t semi = fieldNames.find(';', start);
        // Names are trimmed and empty ones skipped, so "A; B;" gives two fields.
        std::string name = os::Trim(fieldNames.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (!name.empty()) idx.push_back(FieldByName(name).Index());
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    if (idx.size() != values.size())
        throw Error("Locate: " + std::to_string(idx.size()) + " fields and " + std::to_string(values.size()) + " values");
    for (std::size_t r = 0;; ++r) {
        if (r >= rows_.size() && !FetchOne()) break;
        bool all = true;
        for (std::size_t k = 0; k < idx.size() && all; ++k) all = FieldMatches(r, idx[k], values[k], options);
        if (all) {
            cur_ = static_cast<int>(r);
            eof_ = bof_ = false;
            DoAfterScroll();
            return true;
        }
    }
    return false;
}

bool Query::Locate(std::string_view fieldName, const Value& value, LocateOptions options) {
    return Locate(fieldName, std::vector<Value>{value}, options);
}

// --- fields ------------------------------------------------------------------------------

Field& Query::Fields(std::size_t index) {
    CheckActive();
    if (index >= fields_.size()) throw Error("Field index " + std::to_string(index) + " out of range");
    return *fields_[index];
}

Field* Query::FindField(std::string_view name) {
    // Field objects outlive Close so they can be reused, but they can not be looked up by name
    // until the dataset is open again.
    if (!active_) return nullptr;
    auto it = fieldIndex_.find(name);
    return it == fieldIndex_.end() ? nullptr : fields_[it->second].get();
}

Field& Query::FieldByName(std::string_view name) {
    if (Field* f = FindField(name)) return *f;
    throw Error("Field '" + std::string(name) + "' not found" + (active_ ? "" : " (the dataset is closed)"));
}

void Query::SetFieldValue(std::size_t index, const Value& v) {
    CheckActive();
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert)
        throw Error("Dataset not in edit or insert mode");
    // Converted before anything is stored, so a value the field can not take leaves the pending
    // record as it was.
    Value c = fields_.at(index)->Coerce(v);
    // Tested after the conversion, so it applies to whatever ends up as an empty text in this
    // field.
    if (Options().SetEmptyStrToNull && c.IsText() && c.TextOrBytes().empty()) c = Value();
    pending_.resize(fields_.size());
    pending_[index] = std::move(c);
    modified_ = true;
}

// --- changes -----------------------------------------------------------------------------

void Query::CheckBrowseMode() {
    // Leaving a record ends its editing: changes are posted, an untouched record is cancelled. If
    // Post raises an error, the caller's move does not take place and the record is still being
    // edited.
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) {
        if (modified_) Post();
        else Cancel();
    }
}

void Query::Insert() {
    CheckActive();
    CheckBrowseMode();
    std::size_t pos = cur_ < 0 ? 0 : static_cast<std::size_t>(cur_);
    if (pos > rows_.size()) pos = rows_.size();
    // The new record goes in front of the current one and reads as NULL until it is given values.
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(pos), Row{nullRow_.data(), nullptr});
    cur_ = static_cast<int>(pos);
    state_ = DatasetState::Insert;
    pending_.assign(fields_.size(), std::nullopt);
    modified_ = false;
    eof_ = bof_ = false;
    // Defaults come before OnNewRecord, so a handler sees them and can replace them. Values the
    // handler sets mark the record as modified, which the defaults do not.
    ApplyDefaultExpressions();
    DoOnNewRecord();
    DoAfterScroll();
}

void Query::Append() {
    CheckActive();
    CheckBrowseMode();
    // The rest is fetched first; otherwise rows read later would end up behind the new record.
    FetchAll();
    rows_.push_back(Row{nullRow_.data(), nullptr});
    cur_ = static_cast<int>(rows_.size()) - 1;
    state_ = DatasetState::Insert;
    pending_.assign(fields_.size(), std::nullopt);
    modified_ = false;
    eof_ = bof_ = false;
    ApplyDefaultExpressions();
    DoOnNewRecord();
    DoAfterScroll();
}

void Query::Edit() {
    CheckActive();
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) return;
    // With no record to edit, an insert is started instead.
    if (IsEmpty()) {
        Insert();
        return;
    }
    state_ = DatasetState::Edit;
    // An empty entry means the field is untouched, as distinct from an entry holding NULL, which
    // clears it.
    pending_.assign(fields_.size(), std::nullopt);
    modified_ = false;
}

void Query::Cancel() {
    if (state_ == DatasetState::Insert) {
        // Removing the new row lets the record it was placed in front of move back to cur_. After
        // an Append nothing follows, so the cursor falls back to the last remaining row below.
        rows_.erase(rows_.begin() + cur_);
        pending_.clear();
        state_ = DatasetState::Browse;
        modified_ = false;
        if (rows_.empty() && !FetchOne()) {
            cur_ = -1;
            eof_ = bof_ = true;
        } else if (cur_ >= static_cast<int>(rows_.size())) {
            cur_ = static_cast<int>(rows_.size()) - 1;
        }
        DoAfterScroll();
    } else if (state_ == DatasetState::Edit) {
        pending_.clear();
        state_ = DatasetState::Browse;
        modified_ = false;
    }
}

// Changes run in the update transaction when one is set, started here on demand, and otherwise in
// the transaction used for reading.
Transaction& Query::ChangeTransaction() {
    if (!updateTransaction_) return UsedTransaction();
    Connection& c = UsedConnection();
    if (!updateTransaction_->Active()) updateTransaction_->StartOn(c);
    return *updateTransaction_;
}

// Runs one of the change statements for the current record, with fields as input before
// parameters. It uses a status of its own and leaves the dataset's statement and cursor alone.
// Returns -1 when no count is wanted, which saves the extra call to the engine.
std::int64_t Query::RunRowStatement(const std::string& text, Transaction& t, bool wantsCount) {
    ParsedSql p = ParseNamedParams(text);
    Connection& c = UsedConnection();
    StatementPtr s = c.AcquireStatement(p.sql, t.Handle());
    if (s->inSlots.size() != p.names.size()) throw Error("The parameters of the statement do not match its text: " + text);
    std::vector<Value> scratch;
    auto vals = InputValues(*s, p.names, scratch, true);
    fb::Status st;
    s->input.Bind(s->inMeta, s->inSlots, vals, c.Codec(), c.Handle(), t.Handle(), st, p.names);
    if (s->HasOutput()) {
        // INSERT ... RETURNING: the returned columns go to the fields of the same name.
        std::vector<std::uint8_t> out(s->outLength + 8);
        s->stmt->execute(st.get(), t.Handle(), s->input.Metadata(), s->input.Buffer(), s->outMeta, out.data());
        st.Check();
        fb::BlobContext ctx{c.Handle(), t.Handle()};
        for (const auto& slot : s->outSlots)
            if (Field* f = FindField(slot.name)) {
                pending_.resize(fields_.size());
                // Returned values, such as a generated key, join the pending ones, so Post carries
                // them into the row along with the edits.
                pending_[f->Index()] = fb::ReadSlot(slot, out.data(), c.Codec(), ctx, Options().TrimFixedChar, false);
            }
    } else {
        s->stmt->execute(st.get(), t.Handle(), s->input.Metadata(), s->input.Buffer(), nullptr, nullptr);
        st.Check();
    }
    std::int64_t n = -1;
    if (wantsCount) {
        n = static_cast<std::int64_t>(s->stmt->getAffectedRecords(st.get()));
        st.Check();
    }
    c.ReleaseStatement(std::move(s));
    return n;
}

// An error from BeforePost or the statement leaves the state and the pending values in place, so
// the record can be corrected and posted again or cancelled.
void Query::Post() {
    CheckActive();
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert)
        throw Error("Dataset not in edit or insert mode");
    DoBeforePost();
    bool inserting = state_ == DatasetState::Insert;
    SqlLines& text = inserting ? sqlInsert_ : sqlUpdate_;
    if (text.IsBlank()) throw Error(inserting ? "The dataset has no insert SQL" : "The dataset has no update SQL");
    bool strict = Options().StrictUpdate && !inserting;
    std::int64_t n = RunRowStatement(text.Text(), ChangeTransaction(), strict);
    // The count is known only after the update has run, so what it changed is already part of the
    // transaction when this is raised.
    if (strict && n != 1) throw Error("Update failed. Found " + std::to_string(n) + " records");
    Row& r = rows_[static_cast<std::size_t>(cur_)];
    // The posted values are laid over the fetched buffer and nothing is read back. What triggers
    // changed on the server shows only after RefreshRecord, unless the statement returned it.
    if (!r.values) r.values = std::make_unique<std::vector<std::optional<Value>>>(fields_.size());
    for (std::size_t i = 0; i < pending_.size() && i < fields_.size(); ++i)
        if (pending_[i]) (*r.values)[i] = std::move(*pending_[i]);
    pending_.clear();
    // Back in browse state before AfterPost, so its handler can move or start another edit.
    state_ = DatasetState::Browse;
    modified_ = false;
    DoAfterPost();
}

void Query::Delete() {
    CheckActive();
    // A record not yet posted exists only in memory, so cancelling the insert is all there is to
    // do.
    if (state_ == DatasetState::Insert) {
        Cancel();
        return;
    }
    // Drops the edits first, so the delete finds the record by its stored values.
    if (state_ == DatasetState::Edit) Cancel();
    CheckCurrent();
    if (sqlDelete_.IsBlank()) throw Error("The dataset has no delete SQL");
    bool strict = Options().StrictUpdate;
    std::int64_t n = RunRowStatement(sqlDelete_.Text(), ChangeTransaction(), strict);
    if (strict && n != 1) throw Error("Delete failed. Found " + std::to_string(n) + " records");
    rows_.erase(rows_.begin() + cur_);
    // When the last row in memory is removed, the next one is fetched to take its place at the
    // same index. Only if there is none does the cursor step back to the previous record, with
    // eof_ set.
    if (cur_ >= static_cast<int>(rows_.size())) FetchOne();
    if (rows_.empty()) {
        cur_ = -1;
        eof_ = bof_ = true;
    } else if (cur_ >= static_cast<int>(rows_.size())) {
        cur_ = static_cast<int>(rows_.size()) - 1;
        eof_ = true;
        bof_ = false;
    } else {
        eof_ = false;
        bof_ = cur_ == 0;
    }
    DoAfterScroll();
}

// Rereads the current record through its own SQL and lays the returned columns over the row.
// Columns the SQL does not return keep their value, and pending edits still take precedence.
void Query::RefreshRecord() {
    CheckCurrent();
    if (sqlRefresh_.IsBlank()) throw Error("The dataset has no refresh SQL");
    ParsedSql p = ParseNamedParams(sqlRefresh_.Text());
    Connection& c = UsedConnection();
    Transaction& t = UsedTransaction();
    StatementPtr s = c.AcquireStatement(p.sql, t.Handle());
    if (s->inSlots.size() != p.names.size()) throw Error("The parameters of the refresh SQL do not match its text");
    if (!s->HasOutput()) throw Error("The refresh SQL returns no rows");
    std::vector<Value> scratch;
    auto vals = InputValues(*s, p.names, scratch, true);
    fb::Status st;
    s->input.Bind(s->inMeta, s->inSlots, vals, c.Codec(), c.Handle(), t.Handle(), st, p.names);
    std::vector<std::uint8_t> out(s->outLength + 8);
    bool found = false;
    if (s->IsSelect()) {
        IResultSet* rs = s->stmt->openCursor(st.get(), t.Handle(), s->input.Metadata(), s->input.Buffer(), s->outMeta, 0);
        st.Check();
        // One row is enough; any further rows of the refresh SQL are ignored.
        int r = rs->fetchNext(st.get(), out.data());
        if (r == IStatus::RESULT_ERROR || st.Failed()) {
            rs->release();
            st.Raise();
        }
        found = r == IStatus::RESULT_OK;
        rs->close(st.get());
        if (st.Failed()) {
            rs->release();
            st.Clear();
        }
    } else {
        s->stmt->execute(st.get(), t.Handle(), s->input.Metadata(), s->input.Buffer(), s->outMeta, out.data());
        st.Check();
        found = true;
    }
    // The record is gone or not visible to this transaction. It is raised before the row is
    // touched, so the old values remain.
    if (!found) throw Error("Refresh failed. Found 0 records");
    Row& row = rows_[static_cast<std::size_t>(cur_)];
    if (!row.values) row.values = std::make_unique<std::vector<std::optional<Value>>>(fields_.size());
    fb::BlobContext ctx{c.Handle(), t.Handle()};
    for (const auto& slot : s->outSlots)
        if (Field* f = FindField(slot.name))
            (*row.values)[f->Index()] = fb::ReadSlot(slot, out.data(), c.Codec(), ctx, Options().TrimFixedChar, false);
    c.ReleaseStatement(std::move(s));
}

// --- events ------------------------------------------------------------------------------

void Query::DoBeforeOpen() {
    // An unset handler is skipped. Handlers run unguarded, so an exception thrown in BeforeOpen
    // stops the opening before a cursor exists.
    if (BeforeOpen) BeforeOpen(*this);
}
void Query::DoAfterOpen() {
    if (AfterOpen) AfterOpen(*this);
}
void Query::DoBeforeClose() {
    if (BeforeClose) BeforeClose(*this);
}
void Query::DoAfterClose() {
    if (AfterClose) AfterClose(*this);
}
void Query::DoBeforePost() {
    // Runs while the record is still being edited, so the handler can set last values, and an
    // exception from it prevents the SQL from running.
    if (BeforePost) BeforePost(*this);
}
void Query::DoAfterPost() {
    if (AfterPost) AfterPost(*this);
}
void Query::DoAfterScroll() {
    // Callers raise this after cur_, bof_ and eof_ are settled, so the handler reads the new
    // record.
    if (AfterScroll) AfterScroll(*this);
}
void Query::DoOnNewRecord() {
    if (OnNewRecord) OnNewRecord(*this);
}

}  // namespace brl::db
