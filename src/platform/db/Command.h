#pragma once
// Base of the objects that run statements on a connection inside a transaction
// (datasets, stored procedures). The connection and the transaction tell them when
// they close or end, and forget them when destroyed.
namespace brl::db {

class Connection;
class Transaction;

class Command {
public:
    Command() = default;
    virtual ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    void SetConnection(Connection* c);
    Connection* GetConnection() const { return connection_; }
    void SetTransaction(Transaction* t);
    Transaction* GetTransaction() const { return transaction_; }

    // The connection is about to close: let go of cursors and statements.
    virtual void ConnectionClosing() = 0;
    // The transaction is about to end: keep what was read, close cursors.
    virtual void TransactionEnding() = 0;
    // Datasets close in CloseDataSets; other commands ignore it.
    virtual bool IsDataset() const { return false; }
    virtual void CloseDataset() {}

protected:
    // Called before the connection or transaction changes.
    virtual void BindingChanging() {}
    // The connection to use (own, or the transaction's), connected on demand.
    Connection& UsedConnection();
    // The transaction to use (own, or the connection's default), started on demand.
    Transaction& UsedTransaction();

private:
    friend class Connection;
    friend class Transaction;
    Connection* connection_ = nullptr;
    Transaction* transaction_ = nullptr;
};

}  // namespace brl::db
