#pragma once
// Statements on a test database as SYSDBA: one in its own committed transaction, or one
// whose transaction stays open.
#include <filesystem>
#include <string>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"

namespace brl::test {

// Opens the test database as SYSDBA.
inline void OpenAsSysdba(TbrlDADatabase& d, const std::filesystem::path& database) {
    d.SetDBName(database.string());
    d.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    d.Options().Charset = "ISO8859_1";
    d.Open();
}

// Runs the statement in the transaction; the query is left open on its first row.
inline void Execute(TbrlDADatabase& d, TbrlDATransaction& t, TbrlDAQuery& q, const std::string& sql) {
    q.SetDatabase(&d);
    q.SetTransaction(&t);
    q.SQL().SetText(sql);
    q.ExecQuery();
}

// The first column of the statement's first row ("" when it gives none), on an open
// connection.
inline std::string SqlValue(TbrlDADatabase& d, const std::string& sql) {
    TbrlDATransaction t;
    t.SetDefaultDatabase(&d);
    t.StartTransaction();
    TbrlDAQuery q;
    Execute(d, t, q, sql);
    std::string v = q.IsOpen() && !q.Eof() ? q.Fields(0).AsString() : "";
    q.Close();
    t.Commit();
    return v;
}

// The same on a connection of its own.
inline std::string SqlValue(const std::filesystem::path& database, const std::string& sql) {
    TbrlDADatabase d;
    OpenAsSysdba(d, database);
    return SqlValue(d, sql);
}

// A text as an SQL string literal: its quotes doubled, its control characters by ASCII_CHAR.
inline std::string SqlLiteral(const std::string& texto) {
    std::string r = "'";
    for (char c : texto) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) r += "' || ASCII_CHAR(" + std::to_string(b) + ") || '";
        else if (c == '\'') r += "''";
        else r += c;
    }
    return r + "'";
}

// Lists a company in the EMPRESAS table of a configuration database (the next id after
// the highest): olvindra serves only the companies listed there.
inline void ListCompany(const std::filesystem::path& config, const std::string& name) {
    std::string quoted;
    for (char c : name) quoted += c == '\'' ? "''" : std::string(1, c);
    SqlValue(config, "INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO) SELECT COALESCE(MAX(EMPRESA_ID), 0) + 1, '" +
                         quoted + "' FROM EMPRESAS");
}

// Another transaction ("nowait") that runs a statement and keeps its changes, and the
// row locks they take, until destroyed (then rolled back): an open isql, another
// instance's stalled statement.
class OpenTransaction {
public:
    OpenTransaction(const std::filesystem::path& database, const std::string& sql) {
        OpenAsSysdba(d_, database);
        t_.SetDefaultDatabase(&d_);
        t_.Params() = {"read_committed", "rec_version", "nowait"};
        t_.StartTransaction();
        TbrlDAQuery q;
        Execute(d_, t_, q, sql);
    }
    ~OpenTransaction() { t_.Rollback(); }
    OpenTransaction(const OpenTransaction&) = delete;
    OpenTransaction& operator=(const OpenTransaction&) = delete;

private:
    TbrlDADatabase d_;
    TbrlDATransaction t_;
};

}  // namespace brl::test
