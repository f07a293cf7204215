#pragma once
// One statement on a test database, in its own committed transaction, as SYSDBA.
#include <filesystem>
#include <string>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"

namespace brl::test {

// The first column of the statement's first row ("" when it gives none).
inline std::string SqlValue(const std::filesystem::path& database, const std::string& sql) {
    TbrlDADatabase d;
    d.SetDBName(database.string());
    d.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    d.Options().Charset = "ISO8859_1";
    d.Open();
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

// Another transaction ("nowait") that runs a statement and keeps its changes, and the
// row locks they take, until destroyed (then rolled back): an open isql, another
// instance's stalled statement.
class OpenTransaction {
public:
    OpenTransaction(const std::filesystem::path& database, const std::string& sql) {
        d_.SetDBName(database.string());
        d_.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        d_.Options().Charset = "ISO8859_1";
        d_.Open();
        t_.SetDefaultDatabase(&d_);
        t_.Params() = {"read_committed", "rec_version", "nowait"};
        t_.StartTransaction();
        TbrlDAQuery q;
        q.SetDatabase(&d_);
        q.SetTransaction(&t_);
        q.SQL().SetText(sql);
        q.ExecQuery();
    }
    ~OpenTransaction() { t_.Rollback(); }
    OpenTransaction(const OpenTransaction&) = delete;
    OpenTransaction& operator=(const OpenTransaction&) = delete;

private:
    TbrlDADatabase d_;
    TbrlDATransaction t_;
};

}  // namespace brl::test
