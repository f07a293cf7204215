/*
 * Keeps the link between a command and its connection and transaction the same on both sides: each
 * setter leaves the old partner's list before it joins the new one's. UsedConnection and
 * UsedTransaction turn these links into an open connection and a running transaction when a
 * statement needs them, each falling back on the other partner.
 */
#include "platform/db/Command.h"

#include <algorithm>

#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Transaction.h"

namespace brl::db {

Command::~Command() {
    if (connection_) connection_->RemoveCommand(this);
    if (transaction_) transaction_->RemoveCommand(this);
}

void Command::SetConnection(Connection* c) {
    if (c == connection_) return;
    // Called while the old binding still stands, so an override can still let go of what it holds
    // there.
    BindingChanging();
    if (connection_) connection_->RemoveCommand(this);
    connection_ = c;
    if (c) c->AddCommand(this);
}

void Command::SetTransaction(Transaction* t) {
    if (t == transaction_) return;
    BindingChanging();
    if (transaction_) transaction_->RemoveCommand(this);
    transaction_ = t;
    if (t) t->AddCommand(this);
}

Connection& Command::UsedConnection() {
    Connection* c = connection_ ? connection_ : (transaction_ ? transaction_->MainConnection() : nullptr);
    if (!c) throw Error("No database is assigned");
    if (!c->Connected()) c->Open();
    return *c;
}

Transaction& Command::UsedTransaction() {
    Transaction* t = transaction_ ? transaction_ : (connection_ ? connection_->DefaultTransaction() : nullptr);
    if (!t) throw Error("No transaction is assigned");
    Connection& c = UsedConnection();
    if (!t->Active()) {
        Connection* own = t->MainConnection();
        if (own && own != &c) throw Error("The transaction belongs to another database");
        t->StartOn(c);
    } else if (t->ActiveConnection() != &c) {
        throw Error("The transaction is running on another database");
    }
    return *t;
}

}  // namespace brl::db
