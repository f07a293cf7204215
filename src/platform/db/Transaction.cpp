/*
 * Keeps one Firebird transaction together with the commands and connections that point at it.
 * StartOn turns the isolation level and option lines into a parameter block through BuildTpb and
 * starts the handle on a connection, opening that connection if needed. Commit, Rollback and
 * SetActive(false) run through End, which first tells the commands in users_ to close their
 * cursors and clears the handle only after the engine has agreed. The retaining calls and
 * savepoints leave the handle running. commands_ lists attached commands, users_ those with work
 * open on the running transaction.
 */
#include "platform/db/Transaction.h"

#include <algorithm>
#include <cstring>

#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/FbApi.h"
#include "platform/db/SqlText.h"
#include "platform/os/Encoding.h"

namespace brl::db {

namespace {

template <class T>
void Erase(std::vector<T*>& v, T* x) {
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

}  // namespace

// The level sets the starting choices and the lines are then applied in order, so the last one
// wins. ReadCommitted with the line "nowait" gives version, read_committed, rec_version, nowait.
std::string BuildTpb(IsolationLevel level, const std::vector<std::string>& lines) {
    enum class Iso { None, Concurrency, Consistency, ReadCommitted };
    Iso iso = Iso::None;
    int recVersion = 0;  // 0 not given, 1 rec_version, 2 no_rec_version
    int access = 0;      // 1 read, 2 write
    int wait = 0;        // 1 wait, 2 nowait
    bool hasTimeout = false;
    std::int32_t timeout = 0;
    std::vector<unsigned char> flags;
    switch (level) {
        case IsolationLevel::Snapshot: iso = Iso::Concurrency; break;
        case IsolationLevel::ReadCommitted: iso = Iso::ReadCommitted, recVersion = 1; break;
        case IsolationLevel::ReadOnlyReadCommitted: iso = Iso::ReadCommitted, recVersion = 1, access = 1; break;
        case IsolationLevel::TableStability: iso = Iso::Consistency; break;
        case IsolationLevel::ReadOnlyTableStability: iso = Iso::Consistency, access = 1; break;
        case IsolationLevel::Custom: break;
    }
    for (const auto& raw : lines) {
        std::string line = os::ToLowerAscii(os::Trim(raw));
        if (line.empty()) continue;
        if (line.rfind("isc_tpb_", 0) == 0) line.erase(0, 8);
        std::string value;
        if (auto eq = line.find('='); eq != std::string::npos) {
            value = os::Trim(line.substr(eq + 1));
            line = os::Trim(line.substr(0, eq));
        }
        // The record version belongs to read committed alone; the two other levels reset a choice
        // made by an earlier line.
        if (line == "read_committed") iso = Iso::ReadCommitted;
        else if (line == "concurrency") iso = Iso::Concurrency, recVersion = 0;
        else if (line == "consistency") iso = Iso::Consistency, recVersion = 0;
        else if (line == "rec_version") recVersion = 1;
        else if (line == "no_rec_version") recVersion = 2;
        else if (line == "read") access = 1;
        else if (line == "write") access = 2;
        else if (line == "wait") wait = 1;
        else if (line == "nowait") wait = 2;
        else if (line == "lock_timeout") {
            auto n = ParseInt64(value);
            // The value is written as a signed number of four bytes, so larger or negative ones
            // are refused.
            if (!n || *n < 0 || *n > INT32_MAX) throw Error("Invalid transaction parameter: " + raw);
            hasTimeout = true;
            timeout = static_cast<std::int32_t>(*n);
        } else if (line == "no_auto_undo") flags.push_back(isc_tpb_no_auto_undo);
        else if (line == "ignore_limbo") flags.push_back(isc_tpb_ignore_limbo);
        else if (line == "autocommit") flags.push_back(isc_tpb_autocommit);
        else if (line == "restart_requests") flags.push_back(isc_tpb_restart_requests);
        else throw Error("Unknown transaction parameter: " + raw);
    }
    std::string tpb(1, static_cast<char>(isc_tpb_version3));
    switch (iso) {
        case Iso::Concurrency: tpb += static_cast<char>(isc_tpb_concurrency); break;
        case Iso::Consistency: tpb += static_cast<char>(isc_tpb_consistency); break;
        case Iso::ReadCommitted:
            tpb += static_cast<char>(isc_tpb_read_committed);
            // Without a choice, rec_version is written.
            tpb += static_cast<char>(recVersion == 2 ? isc_tpb_no_rec_version : isc_tpb_rec_version);
            break;
        case Iso::None:
            if (recVersion) {
                // Record version lines alone imply read committed.
                tpb += static_cast<char>(isc_tpb_read_committed);
                tpb += static_cast<char>(recVersion == 2 ? isc_tpb_no_rec_version : isc_tpb_rec_version);
            }
            break;
    }
    if (access) tpb += static_cast<char>(access == 1 ? isc_tpb_read : isc_tpb_write);
    if (wait) tpb += static_cast<char>(wait == 1 ? isc_tpb_wait : isc_tpb_nowait);
    if (hasTimeout) {
        tpb += static_cast<char>(isc_tpb_lock_timeout);
        // Length byte, then the number with its lowest byte first: 300 becomes 2C 01 00 00.
        tpb += static_cast<char>(4);
        for (int i = 0; i < 4; ++i) tpb += static_cast<char>((timeout >> (8 * i)) & 0xFF);
    }
    for (unsigned char f : flags) tpb += static_cast<char>(f);
    return tpb;
}

Transaction::Transaction() = default;

Transaction::~Transaction() {
    if (handle_) {
        try {
            // Rollback throws when the engine refuses, leaving handle_ set; a destructor must not
            // let that out, so the handle is released and the connection told here.
            Rollback();
        } catch (...) {
            if (handle_) handle_->release();
            handle_ = nullptr;
            if (activeConnection_) activeConnection_->TransactionEnded(this);
            activeConnection_ = nullptr;
        }
    }
    // Clears the back pointers of the listed commands, which would otherwise point at a destroyed
    // object.
    for (Command* c : std::vector<Command*>(commands_)) c->transaction_ = nullptr;
    for (Connection* c : std::vector<Connection*>(attachedConnections_))
        if (c->defaultTransaction_ == this) c->defaultTransaction_ = nullptr;
    if (defaultConnection_) defaultConnection_->DetachTransaction(this);
}

void Transaction::SetDefaultConnection(Connection* c) {
    if (c == defaultConnection_) return;
    if (defaultConnection_) defaultConnection_->DetachTransaction(this);
    defaultConnection_ = c;
    if (c) c->AttachTransaction(this);
}

Connection* Transaction::MainConnection() const {
    if (defaultConnection_) return defaultConnection_;
    for (Connection* c : attachedConnections_)
        if (c->DefaultTransaction() == this) return c;
    return nullptr;
}

void Transaction::StartTransaction() {
    Connection* c = MainConnection();
    if (!c) throw Error("No database is assigned to the transaction");
    StartOn(*c);
}

void Transaction::StartOn(Connection& c) {
    if (handle_) throw Error("The transaction is already active");
    if (!c.Connected()) c.Open();
    std::string tpb = BuildTpb(isolation_, params_);
    fb::Status st;
    handle_ = c.Handle()->startTransaction(st.get(), static_cast<unsigned>(tpb.size()),
                                           reinterpret_cast<const unsigned char*>(tpb.data()));
    if (st.Failed()) {
        // Active is judged by handle_, so a failed start must leave it null.
        handle_ = nullptr;
        st.Raise();
    }
    activeConnection_ = &c;
    c.TransactionStarted(this);
}

void Transaction::NotifyEnding() {
    // Walks a copy, because TransactionEnding may call RemoveUser and change users_ during the
    // loop, as StoredProc does.
    for (Command* c : std::vector<Command*>(users_)) c->TransactionEnding();
    users_.clear();
}

void Transaction::Ended() {
    // Cleared before the connection is told, so Active is already false during that call.
    handle_ = nullptr;
    if (activeConnection_) activeConnection_->TransactionEnded(this);
    activeConnection_ = nullptr;
}

void Transaction::End(bool commit) {
    if (!handle_) throw Error("The transaction is not active");
    // Open cursors must close before the engine ends the transaction. They stay closed if the
    // commit then fails.
    NotifyEnding();
    fb::Status st;
    if (commit) handle_->commit(st.get());
    else handle_->rollback(st.get());
    st.Check();  // on failure the transaction stays active
    Ended();
}

void Transaction::Commit() { End(true); }
void Transaction::Rollback() { End(false); }

void Transaction::CommitRetaining() {
    if (!handle_) throw Error("The transaction is not active");
    fb::Status st;
    // The same handle goes on afterwards, so commands are not notified and their cursors are not
    // closed here.
    handle_->commitRetaining(st.get());
    st.Check();
}

void Transaction::RollbackRetaining() {
    if (!handle_) throw Error("The transaction is not active");
    fb::Status st;
    handle_->rollbackRetaining(st.get());
    st.Check();
}

void Transaction::SetActive(bool value) {
    if (value == Active()) return;
    if (value) {
        StartTransaction();
        return;
    }
    // Both retaining actions end the transaction here like their plain forms, since false asks for
    // an inactive transaction.
    End(closeAction_ == CloseAction::Commit || closeAction_ == CloseAction::CommitRetaining);
}

void Transaction::Savepoint(const std::string& verb, const std::string& name) {
    if (!handle_) throw Error("The transaction is not active");
    // Normalized and then quoted, so the name is matched the same way in all three verbs.
    std::string n = NormalizeIdentifier(name);
    if (n.empty()) throw Error("A savepoint needs a name");
    std::string sql = activeConnection_->Codec().ToDb(verb + " " + QuoteIdentifier(n));
    fb::Status st;
    // Length 0 tells the engine that the text ends at its null character; 3 is the SQL dialect.
    activeConnection_->Handle()->execute(st.get(), handle_, 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
    st.Check();
}

void Transaction::StartSavepoint(const std::string& name) { Savepoint("SAVEPOINT", name); }
void Transaction::RollbackSavepoint(const std::string& name) { Savepoint("ROLLBACK TO SAVEPOINT", name); }
void Transaction::ReleaseSavepoint(const std::string& name) { Savepoint("RELEASE SAVEPOINT", name); }

// Same notice as at the end, but handle_ is untouched and the transaction runs on.
void Transaction::ReleaseCursors() { NotifyEnding(); }

void Transaction::AddCommand(Command* c) {
    if (std::find(commands_.begin(), commands_.end(), c) == commands_.end()) commands_.push_back(c);
}

void Transaction::RemoveCommand(Command* c) {
    // Both lists must drop it, or NotifyEnding and the destructor would reach a command that is
    // gone.
    Erase(commands_, c);
    Erase(users_, c);
}

void Transaction::AddUser(Command* c) {
    if (std::find(users_.begin(), users_.end(), c) == users_.end()) users_.push_back(c);
}

void Transaction::RemoveUser(Command* c) { Erase(users_, c); }

void Transaction::ConnectionClosing(Connection* c) {
    if (activeConnection_ != c || !handle_) return;
    bool commit = closeAction_ == CloseAction::Commit || closeAction_ == CloseAction::CommitRetaining;
    try {
        End(commit);
    } catch (...) {
        // A refused commit or rollback cannot leave the transaction active, because its connection
        // is going away. The handle is released and the error is not passed on.
        if (handle_) handle_->release();
        users_.clear();
        Ended();
    }
}

void Transaction::ConnectionDestroyed(Connection* c) {
    // Three members may point at the connection and each is cleared. TransactionEnded is not
    // called, as its receiver is being destroyed.
    if (defaultConnection_ == c) defaultConnection_ = nullptr;
    Erase(attachedConnections_, c);
    if (activeConnection_ == c) {
        handle_ = nullptr;
        activeConnection_ = nullptr;
    }
}

}  // namespace brl::db
