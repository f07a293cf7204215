#pragma once
// A connection to one Firebird database over the OO API.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Param.h"
#include "platform/db/Statement.h"
#include "platform/db/Value.h"

namespace Firebird {
class IAttachment;
class ITransaction;
}  // namespace Firebird

namespace brl::db {

class Command;
class Transaction;

struct ConnectionOptions {
    virtual ~ConnectionOptions() = default;
    std::string Charset = "ISO8859_1";  // the connection character set (lc_ctype)
    std::string Role;                    // used when the parameters name none
    bool EnableBCD = true;               // scaled numerics are exact decimals
    bool KeepDesignConnected = false;    // carried, no meaning here
    // A statement other than a query whose text parameter holds a character the
    // character set cannot hold raises UnstorableText, instead of sending '?' for it.
    bool RefuseUnstorableText = false;
};

// The name handed to the client library for a location: "xnet://" (a local database)
// is removed; "inet://host[:port]/path", "host:path" and plain paths pass unchanged.
std::string ClientDatabaseName(std::string_view location);

// Whether the client library sends a database name to a server rather than to this
// process's own engine: a protocol ("inet://", "inet4://", "inet6://", "wnet://") or a
// "host:" before the path, as the client reads it on this platform.
bool IsServerLocation(std::string_view clientName);

// Ends the client library for a process about to exit: the engine rolls back and
// detaches whatever is still open, stops its threads and removes this process's lock
// and trace files. No connection may be used afterwards. A process that never opened a
// database with its own engine has nothing of it to end and returns at once (the
// client's remote side would sleep 50 ms on its way out).
void ShutdownClient();

// Splits "3.0.11.33703" at every "." and converts piece index to an integer
// (ConversionError when the piece is missing or not a number).
int VersionPart(const std::string& version, std::size_t index);

class Connection {
public:
    Connection();
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Database path or connection string (see ClientDatabaseName).
    void SetDatabase(std::string database);
    const std::string& Database() const { return database_; }
    // Parameter lines "user_name=...", "password=...", "sql_role_name=...", "lc_ctype=...",
    // "num_buffers=...", "connect_timeout=...".
    std::vector<std::string>& Params() { return params_; }
    const std::vector<std::string>& Params() const { return params_; }
    ConnectionOptions& Options();

    void Open();
    void Close();
    bool Connected() const { return attachment_ != nullptr; }
    void SetConnected(bool value) { value ? Open() : Close(); }

    void SetDefaultTransaction(Transaction* t);
    Transaction* DefaultTransaction() const { return defaultTransaction_; }

    // Closes every open dataset on the connection, from the last attached to the first.
    void CloseDataSets();

    // Information items.
    std::string FirebirdVersion();    // item 103, first text ("LI-V3.0.11.33703 Firebird 3.0")
    std::string ServerVersionFull();  // the implementation item ("LI-V6.3.11.33703 Firebird 3.0")
    std::string ServerVersion();      // its numbers: "3.0.11.33703"
    int ServerMajorVersion();
    int ServerMinorVersion();
    int ODSMajorVersion();
    int ODSMinorVersion();
    // Users attached to the database as the engine reports them (in SuperClassic mode
    // each attachment sees its own user only).
    std::vector<std::string> UserNames();
    static std::string ClientVersion();
    // Connected, and its server no longer answers the connection (lost with the network,
    // a server stopped or restarted): a ping fails as a database out of reach.
    bool Lost();

    // Runs one statement with positional values (for :NAME or ? in order). Uses the
    // default transaction (started when needed, left open) or, without one, a
    // transaction of its own that is committed. Returns the first output value, if any;
    // ParamByName then gives the inputs and the outputs by name.
    Value ExecSQL(const std::string& sql, const std::vector<Value>& values = {});
    Param& ParamByName(const std::string& name) { return execParams_.ParamByName(name); }

    // For the layer: the attachment, the text codec, prepared statements and a
    // read-only transaction for catalogue look-ups.
    Firebird::IAttachment* Handle() const { return attachment_; }
    const fb::TextCodec& Codec() const { return codec_; }
    StatementPtr AcquireStatement(const std::string& sql, Firebird::ITransaction* tra);
    void ReleaseStatement(StatementPtr stmt);
    void FlushStatementCache();
    std::size_t StatementCacheCapacity() const { return cacheCapacity_; }
    void SetStatementCacheCapacity(std::size_t n);
    std::size_t CachedStatementCount() const { return idle_.size(); }
    Firebird::ITransaction* MetaTransaction();

protected:
    virtual std::unique_ptr<ConnectionOptions> CreateOptions();

private:
    friend class Command;
    friend class Transaction;
    void AddCommand(Command* c);
    void RemoveCommand(Command* c);
    void AttachTransaction(Transaction* t);
    void DetachTransaction(Transaction* t);
    void TransactionStarted(Transaction* t);
    void TransactionEnded(Transaction* t);
    std::string InfoItem(unsigned char item);

    std::string database_;
    std::vector<std::string> params_;
    std::unique_ptr<ConnectionOptions> options_;
    Transaction* defaultTransaction_ = nullptr;
    Firebird::IAttachment* attachment_ = nullptr;
    fb::TextCodec codec_;
    std::uint64_t generation_ = 0;
    std::vector<Command*> commands_;
    std::vector<Transaction*> attachedTransactions_;  // whose default connection this is
    std::vector<Transaction*> activeTransactions_;    // started on this attachment
    std::list<StatementPtr> idle_;                    // most recently used first
    std::size_t cacheCapacity_ = 64;
    Firebird::ITransaction* metaTransaction_ = nullptr;
    db::Params execParams_;
};

}  // namespace brl::db
