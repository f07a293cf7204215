#pragma once
// A prepared statement of one attachment, lent by the connection's cache.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/FbApi.h"

namespace brl::db {

struct PreparedStatement {
    PreparedStatement() = default;
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    bool IsSelect() const { return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd; }
    bool IsDdl() const { return type == isc_info_sql_stmt_ddl; }
    bool HasOutput() const { return !outSlots.empty(); }

    Firebird::IStatement* stmt = nullptr;
    unsigned type = 0;
    std::string sql;
    std::uint64_t generation = 0;  // attachment the statement belongs to
    Firebird::IMessageMetadata* inMeta = nullptr;
    Firebird::IMessageMetadata* outMeta = nullptr;
    std::vector<fb::Slot> inSlots;
    std::vector<fb::Slot> outSlots;
    unsigned outLength = 0;
    fb::InputMessage input;
};

using StatementPtr = std::unique_ptr<PreparedStatement>;

}  // namespace brl::db

namespace brl::db {

class Connection;

// Rows of a small catalogue query run on the given transaction (blobs read in full).
std::vector<std::vector<Value>> QueryRows(Connection& c, Firebird::ITransaction* tra, const std::string& sql,
                                          const std::vector<Value>& args = {});

}  // namespace brl::db
