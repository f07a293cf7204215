#pragma once
// A transaction on one connection, built from an isolation level and option lines.
#include <string>
#include <vector>

namespace Firebird {
class ITransaction;
}

namespace brl::db {

class Command;
class Connection;

enum class IsolationLevel { Snapshot, ReadCommitted, ReadOnlyReadCommitted, TableStability, ReadOnlyTableStability, Custom };

// What happens to an active transaction when its connection closes.
enum class CloseAction { Commit, Rollback, CommitRetaining, RollbackRetaining };

// The transaction parameter block of a level and option lines ("read_committed",
// "rec_version", "no_rec_version", "nowait", "wait", "read", "write", "concurrency",
// "consistency", "lock_timeout=N", optionally with the prefix "isc_tpb_"). Lines that
// name an isolation, access or lock resolution replace what the level gives. An
// unknown line raises Error.
std::string BuildTpb(IsolationLevel level, const std::vector<std::string>& lines);

class Transaction {
public:
    Transaction();
    virtual ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void SetDefaultConnection(Connection* c);
    Connection* DefaultConnection() const { return defaultConnection_; }
    // The default connection, or else the first connection whose default transaction this is.
    Connection* MainConnection() const;

    IsolationLevel GetIsolationLevel() const { return isolation_; }
    void SetIsolationLevel(IsolationLevel level) { isolation_ = level; }
    std::vector<std::string>& Params() { return params_; }
    const std::vector<std::string>& Params() const { return params_; }
    CloseAction DefaultCloseAction() const { return closeAction_; }
    void SetDefaultCloseAction(CloseAction a) { closeAction_ = a; }

    void StartTransaction();
    // Starts on the given connection (when the transaction has none of its own).
    void StartOn(Connection& c);
    void Commit();
    void Rollback();
    void CommitRetaining();
    void RollbackRetaining();
    bool Active() const { return handle_ != nullptr; }
    // true starts; false ends the transaction with the default close action.
    void SetActive(bool value);

    void StartSavepoint(const std::string& name);
    void RollbackSavepoint(const std::string& name);
    void ReleaseSavepoint(const std::string& name);

    // Keeps what the datasets on this transaction have read and closes their cursors.
    void ReleaseCursors();

    Firebird::ITransaction* Handle() const { return handle_; }
    // The connection the running transaction was started on.
    Connection* ActiveConnection() const { return activeConnection_; }
    // For the layer: commands with an open cursor or unread blobs on the running
    // transaction; they are told before it ends.
    void AddUser(Command* c);
    void RemoveUser(Command* c);

private:
    friend class Command;
    friend class Connection;
    void AddCommand(Command* c);
    void RemoveCommand(Command* c);
    void NotifyEnding();
    void Ended();
    void End(bool commit);
    void Savepoint(const std::string& verb, const std::string& name);
    // The connection closes with the transaction running (close action), or goes away.
    void ConnectionClosing(Connection* c);
    void ConnectionDestroyed(Connection* c);

    Connection* defaultConnection_ = nullptr;
    std::vector<Connection*> attachedConnections_;
    IsolationLevel isolation_ = IsolationLevel::ReadCommitted;
    std::vector<std::string> params_;
    CloseAction closeAction_ = CloseAction::Rollback;
    Firebird::ITransaction* handle_ = nullptr;
    Connection* activeConnection_ = nullptr;
    std::vector<Command*> commands_;
    std::vector<Command*> users_;
};

}  // namespace brl::db
