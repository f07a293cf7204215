// A request's transaction reads past another request's uncommitted rows.
#include <gtest/gtest.h>

#include "appsserver/rest/RestModuleBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "support/FbFixture.h"

using namespace brl;

namespace {

void Connect(TbrlDADatabase& d, const std::filesystem::path& file) {
    d.SetDBName(file.string());
    d.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    d.Options().Charset = "ISO8859_1";
    d.Open();
}

// Runs one statement inside the caller's transaction, which must already be active; committing is
// left to the caller, so a change can stay pending.
void Exec(TbrlDADatabase& d, TbrlDATransaction& t, const std::string& sql) {
    TbrlDAQuery q;
    q.SetDatabase(&d);
    q.SetTransaction(&t);
    q.SQL().Add(sql);
    q.ExecQuery();
}

}  // namespace

TEST(RequestTransaction, ReadsPastAnotherRequestsUncommittedRow) {
    test::FbDatabases dbs;
    // Two connections to the same file stand for two requests served at once.
    TbrlDADatabase a, b;
    Connect(a, dbs.Company());
    Connect(b, dbs.Company());
    {
        TbrlDATransaction ddl;
        ddl.SetDefaultDatabase(&a);
        ddl.SetActive(true);
        Exec(a, ddl, "CREATE TABLE T_REQ (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10))");
        // Firebird makes a new table usable only once its DDL is committed, so the INSERT needs a
        // second transaction.
        ddl.Commit();
        ddl.SetActive(true);
        Exec(a, ddl, "INSERT INTO T_REQ VALUES (1, 'uno')");
        ddl.Commit();
    }
    auto writer = TRestModuleForm::CrearTransaccion();
    writer->SetDefaultDatabase(&a);
    writer->SetActive(true);
    // Left uncommitted on purpose: 'dos' is pending while 'uno' remains the last committed value.
    Exec(a, *writer, "UPDATE T_REQ SET V = 'dos' WHERE ID = 1");

    auto reader = TRestModuleForm::CrearTransaccion();
    reader->SetDefaultDatabase(&b);
    reader->SetActive(true);
    TbrlDAQuery q;
    q.SetDatabase(&b);
    q.SetTransaction(reader.get());
    q.SQL().Add("SELECT V FROM T_REQ WHERE ID = 1");
    // A transaction that did not read past pending versions would wait or fail with a lock
    // conflict here.
    ASSERT_NO_THROW(q.Open());
    EXPECT_EQ(q.FieldByName("V").AsString(), "uno");
    q.Close();
    reader->Commit();
    // The writer ends last, so its update was still pending throughout the read.
    writer->Rollback();
}
