#pragma once
// The role by which attendance readers and the incidence persistor join a request's
// transaction: their queries are bound to it and to its default database.
namespace brl {

class TbrlDATransaction;

class IbrlTransactionInterface {
public:
    virtual ~IbrlTransactionInterface() = default;
    virtual void SetTransaction(TbrlDATransaction* aTransaction) = 0;
};

}  // namespace brl
