/*
 * Turns a procedure name into a call by reading the system tables, then runs it and copies each
 * result row into the output parameters. Prepare builds the SQL and the parameter list, inputs
 * first, so inputCount_ is also the index of the first output. ExecProc prepares when needed,
 * binds the inputs, and either opens a cursor that Next walks or executes once. The open cursor
 * registers with its transaction, and UnPrepare closes it before the statement goes back to the
 * connection.
 */
#include "platform/db/StoredProc.h"

#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/SqlText.h"
#include "platform/db/Transaction.h"
#include "platform/os/Encoding.h"

namespace brl::db {

using namespace Firebird;

namespace {

// Data type of a column from its RDB$FIELDS description.
DataType CatalogueType(const std::vector<Value>& row) {
    // Indexes 2 to 5 follow the column order of the parameter query in Prepare. The left join
    // gives NULLs when the field is not found; type 0 then ends as Unknown.
    int type = row[2].IsNull() ? 0 : row[2].ToInt32();
    int subType = row[3].IsNull() ? 0 : row[3].ToInt32();
    int scale = row[4].IsNull() ? 0 : row[4].ToInt32();
    int charset = row[5].IsNull() ? 0 : row[5].ToInt32();
    switch (type) {
        // A scale other than 0 means a decimal stored as an integer: 12.34 is kept as 1234 with
        // scale -2 and is described as Bcd.
        case 7: return scale ? DataType::Bcd : DataType::Smallint;
        case 8: return scale ? DataType::Bcd : DataType::Integer;
        case 16: return scale ? DataType::Bcd : DataType::Largeint;
        case 10:
        case 11:
        case 27: return DataType::Float;
        case 12: return DataType::Date;
        case 13: return DataType::Time;
        case 35: return DataType::DateTime;
        case 14:
        case 37: return charset == 1 ? DataType::Bytes : DataType::String;
        case 261: return subType == 1 ? DataType::Memo : DataType::Blob;
        case 23: return DataType::Boolean;
        default: return DataType::Unknown;
    }
}

}  // namespace

StoredProc::StoredProc() = default;

StoredProc::~StoredProc() {
    CloseCursor();
    UnPrepare();
}

void StoredProc::SetStoredProcName(std::string name) {
    if (name == name_) return;
    UnPrepare();
    name_ = std::move(name);
}

// The prepared statement belongs to one connection, so it cannot outlive a change of binding.
void StoredProc::BindingChanging() { UnPrepare(); }

void StoredProc::Prepare() {
    if (stmt_) return;
    std::string name = NormalizeIdentifier(name_);
    if (name.empty()) throw Error("No stored procedure name is set");
    Connection& c = UsedConnection();
    ITransaction* meta = c.MetaTransaction();
    auto procs = QueryRows(c, meta,
                           "SELECT RDB$PROCEDURE_TYPE FROM RDB$PROCEDURES "
                           "WHERE RDB$PROCEDURE_NAME = ? AND RDB$PACKAGE_NAME IS NULL",
                           {Value(name)});
    std::string sql;
    std::vector<std::string> names;
    std::vector<ParamType> kinds;
    std::vector<DataType> types;
    if (procs.empty()) {
        // Let the engine report the unknown procedure in its own words.
        sql = "EXECUTE PROCEDURE " + QuoteIdentifier(name);
    } else {
        // Type 1 is selectable; NULL counts as executable.
        selectable_ = !procs[0][0].IsNull() && procs[0][0].ToInt32() == 1;
        auto rows = QueryRows(c, meta,
                              "SELECT PP.RDB$PARAMETER_NAME, PP.RDB$PARAMETER_TYPE, F.RDB$FIELD_TYPE, "
                              "F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_SCALE, F.RDB$CHARACTER_SET_ID "
                              "FROM RDB$PROCEDURE_PARAMETERS PP "
                              "LEFT JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE "
                              "WHERE PP.RDB$PROCEDURE_NAME = ? AND PP.RDB$PACKAGE_NAME IS NULL "
                              "ORDER BY PP.RDB$PARAMETER_TYPE, PP.RDB$PARAMETER_NUMBER",
                              {Value(name)});
        // The query sorts by parameter type, so the inputs come first and their count splits the
        // list.
        std::size_t inputs = 0;
        for (const auto& r : rows) {
            bool output = r[1].ToInt32() == 1;
            names.push_back(os::Trim(r[0].ToString()));
            kinds.push_back(output ? ParamType::Output : ParamType::Input);
            types.push_back(CatalogueType(r));
            if (!output) ++inputs;
        }
        std::string args;
        // Two inputs give NAME(?, ?); with none the parentheses are left out.
        for (std::size_t i = 0; i < inputs; ++i) args += i ? ", ?" : "?";
        std::string call = QuoteIdentifier(name) + (inputs ? "(" + args + ")" : "");
        sql = selectable_ ? "SELECT * FROM " + call : "EXECUTE PROCEDURE " + call;
        inputCount_ = inputs;
    }
    // Acquired before params_ is touched: when the engine refuses the call, the old parameters and
    // values remain.
    StatementPtr s = c.AcquireStatement(sql, meta);
    // The described list replaces the old one; values of names that stay are kept.
    params_.Rebuild(names);
    for (std::size_t i = 0; i < names.size(); ++i) {
        params_[i].SetParamType(kinds[i]);
        // A parameter that kept its value keeps its type as well.
        if (params_[i].IsNull()) params_[i].SetDataType(types[i]);
    }
    stmt_ = std::move(s);
    stmtConnection_ = &c;
}

void StoredProc::UnPrepare() {
    // The cursor runs on the statement and has to close first.
    Close();
    // Goes to the connection that lent it, which may no longer be the one now in use.
    if (stmt_ && stmtConnection_) stmtConnection_->ReleaseStatement(std::move(stmt_));
    stmt_.reset();
    stmtConnection_ = nullptr;
}

void StoredProc::ClearOutputs() {
    for (std::size_t i = inputCount_; i < params_.Count(); ++i) params_[i].Clear();
}

void StoredProc::ReadOutputs(const std::uint8_t* msg, Connection& c, ITransaction* tra) {
    fb::BlobContext ctx{c.Handle(), tra};
    const auto& slots = stmt_->outSlots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // With two inputs, slot 0 fills params_[2].
        std::size_t p = inputCount_ + i;
        if (p >= params_.Count()) break;
        Value v = fb::ReadSlot(slots[i], msg, c.Codec(), ctx, true);
        // Put back after SetValue, so the output keeps its described type whatever the value's
        // kind.
        DataType t = params_[p].GetDataType();
        params_[p].SetValue(std::move(v));
        params_[p].SetDataType(t);
    }
}

void StoredProc::ExecProc() {
    Close();
    Prepare();
    Connection& c = UsedConnection();
    Transaction& t = UsedTransaction();
    std::vector<const Value*> vals;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < inputCount_ && i < params_.Count(); ++i) {
        vals.push_back(&params_[i].GetValue());
        names.push_back(params_[i].Name());
    }
    // Bind gets one entry per slot; a slot without a parameter has a null pointer and an empty
    // name.
    vals.resize(stmt_->inSlots.size(), nullptr);
    names.resize(stmt_->inSlots.size());
    fb::Status st;
    stmt_->input.Bind(stmt_->inMeta, stmt_->inSlots, vals, c.Codec(), c.Handle(), t.Handle(), st, names);
    out_.assign(stmt_->outLength + 8, 0);
    executed_ = true;
    if (selectable_) {
        cursor_ = stmt_->stmt->openCursor(st.get(), t.Handle(), stmt_->input.Metadata(), stmt_->input.Buffer(),
                                          stmt_->outMeta, 0);
        if (st.Failed()) {
            cursor_ = nullptr;
            executed_ = false;
            st.Raise();
        }
        cursorTransaction_ = &t;
        // Lets the transaction call TransactionEnding, which closes the cursor before commit or
        // rollback.
        t.AddUser(this);
        eof_ = false;
        Next();
        return;
    }
    stmt_->stmt->execute(st.get(), t.Handle(), stmt_->input.Metadata(), stmt_->input.Buffer(),
                         stmt_->HasOutput() ? stmt_->outMeta : nullptr, stmt_->HasOutput() ? out_.data() : nullptr);
    if (st.Failed()) {
        executed_ = false;
        st.Raise();
    }
    eof_ = false;
    if (stmt_->HasOutput()) ReadOutputs(out_.data(), c, t.Handle());
}

void StoredProc::Next() {
    if (!cursor_) {
        // After an executable procedure this is the step past its single row; the outputs stay as
        // they are.
        eof_ = true;
        return;
    }
    fb::Status st;
    int r = cursor_->fetchNext(st.get(), out_.data());
    if (r == IStatus::RESULT_OK) {
        ReadOutputs(out_.data(), *stmtConnection_, cursorTransaction_->Handle());
        return;
    }
    eof_ = true;
    ClearOutputs();
    if (r == IStatus::RESULT_NO_DATA) {
        CloseCursor();
        return;
    }
    // After a failed fetch the cursor is dropped without close, and the state is reset before
    // Raise throws.
    cursor_->release();
    cursor_ = nullptr;
    if (cursorTransaction_) cursorTransaction_->RemoveUser(this);
    cursorTransaction_ = nullptr;
    st.Raise();
}

void StoredProc::CloseCursor() {
    if (cursor_) {
        fb::Status st;
        cursor_->close(st.get());
        if (st.Failed()) cursor_->release();
        cursor_ = nullptr;
    }
    if (cursorTransaction_) cursorTransaction_->RemoveUser(this);
    cursorTransaction_ = nullptr;
}

void StoredProc::Close() {
    CloseCursor();
    executed_ = false;
    // Makes Active false; outputs already read are left in params_.
    eof_ = true;
}

void StoredProc::ConnectionClosing() { UnPrepare(); }

// The outputs already read stay; the cursor closes with the transaction.
void StoredProc::TransactionEnding() { CloseCursor(); }

}  // namespace brl::db
