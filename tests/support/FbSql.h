#pragma once
// One statement on a test database, in its own committed transaction, as SYSDBA.
#include <filesystem>
#include <string>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"

namespace brl::test {

// The first column of the statement's first row ("" when it gives none), on an open
// connection.
inline std::string SqlValue(TbrlDADatabase& d, const std::string& sql) {
    TbrlDATransaction t;
    t.SetDefaultDatabase(&d);
    t.StartTransaction();
    TbrlDAQuery q;
    q.SetDatabase(&d);
    q.SetTransaction(&t);
    q.SQL().SetText(sql);
    q.ExecQuery();
    std::string v = q.IsOpen() && !q.Eof() ? q.Fields(0).AsString() : "";
    q.Close();
    t.Commit();
    return v;
}

// The same on a connection of its own.
inline std::string SqlValue(const std::filesystem::path& database, const std::string& sql) {
    TbrlDADatabase d;
    d.SetDBName(database.string());
    d.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    d.Options().Charset = "ISO8859_1";
    d.Open();
    return SqlValue(d, sql);
}

}  // namespace brl::test
