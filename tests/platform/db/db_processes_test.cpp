// Two processes on one database (the embedded engine in SuperClassic mode), and a
// login checked by the real server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "support/FbServer.h"

using namespace brl;
using namespace brl::db;
using brl::dbtest::DbSuite;

namespace {

// This process's environment; under AddressSanitizer the writer runs without leak
// detection, whose tracer crashes stopping the embedded engine's threads as a short
// process exits (this process checks the same code for leaks).
std::vector<std::string> WriterEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("ASAN_OPTIONS=", 0) == 0) v += ":detect_leaks=0";
        env.push_back(v);
    }
    return env;
}

int RunWriter(const std::string& database, int id, const std::string& name) {
    test::TempDir dir("fbwriter");
    int rc = test::WaitProgram(
        test::StartProgram({FB_WRITER, database, std::to_string(id), name}, WriterEnvironment(), dir / "out.txt"));
    if (rc != 0) ADD_FAILURE() << test::ReadFile(dir / "out.txt");
    return rc;
}

class DbProcesses : public DbSuite {};

}  // namespace

TEST_F(DbProcesses, SecondProcessWritesWhileTheFirstHoldsTheDatabase) {
    Connection conn;
    Attach(conn);
    Transaction tra;
    Bind(tra, conn);
    Query q;
    q.SetConnection(&conn);
    q.SetTransaction(&tra);
    q.SQL().SetText("SELECT NOMBRE FROM PRUEBA WHERE ID = :ID");
    q.ParamByName("ID").SetAsInteger(1);
    q.Open();  // the database is open in this process
    ASSERT_EQ(RunWriter(dbs_->Company().string(), 500, "de otro proceso"), 0);
    q.Close();
    q.ParamByName("ID").SetAsInteger(500);
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("NOMBRE").AsString(), "de otro proceso");
}

TEST(FbServerLogin, WrongPasswordFailsOnTheRealServer) {
    if (!test::FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
    test::FbServer server;
    auto file = server.DataDir() / "empresa.fdb";
    test::CreateFbDatabase(file, "company");
    Connection c;
    c.SetDatabase(server.Location(file));
    c.Params() = {"user_name=SYSDBA", "password=no-es-la-clave"};
    try {
        c.Open();
        FAIL() << "the login was accepted";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Number(), 335544472) << e.what();
    }
    c.Params() = {"user_name=SYSDBA", "password=" + server.SysdbaPassword()};
    c.Open();
    EXPECT_NE(c.FirebirdVersion().find("Firebird"), std::string::npos);
    Transaction t;
    t.SetDefaultConnection(&c);
    Query q;
    q.SetConnection(&c);
    q.SetTransaction(&t);
    q.SQL().SetText("SELECT COUNT(*) AS N FROM RDB$RELATIONS");
    q.Open();
    EXPECT_GT(q.FieldByName("N").AsInteger(), 0);
}
