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

// The writer's exit code (128: ended by a signal); its output is shown when it is not AExpected.
int RunWriter(const std::string& database, int id, const std::string& name, const std::string& AThen = "",
              int AExpected = 0) {
    test::TempDir dir("fbwriter");
    std::vector<std::string> args{FB_WRITER, database, std::to_string(id), name};
    if (!AThen.empty()) args.push_back(AThen);
    int rc = test::WaitProgram(test::StartProgram(args, WriterEnvironment(), dir / "out.txt"));
    if (rc != AExpected) ADD_FAILURE() << test::ReadFile(dir / "out.txt");
    return rc;
}

class DbProcesses : public DbSuite {
protected:
    // This process's query of PRUEBA's row :ID.
    void PreparaConsulta(Connection& conn, Transaction& tra, Query& q) {
        Attach(conn);
        Bind(tra, conn);
        q.SetConnection(&conn);
        q.SetTransaction(&tra);
        q.SQL().SetText("SELECT NOMBRE FROM PRUEBA WHERE ID = :ID");
    }
};

}  // namespace

TEST_F(DbProcesses, SecondProcessWritesWhileTheFirstHoldsTheDatabase) {
    Connection conn;
    Transaction tra;
    Query q;
    PreparaConsulta(conn, tra, q);
    q.ParamByName("ID").SetAsInteger(1);
    q.Open();  // the database is open in this process
    ASSERT_EQ(RunWriter(dbs_->Company().string(), 500, "de otro proceso"), 0);
    q.Close();
    q.ParamByName("ID").SetAsInteger(500);
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("NOMBRE").AsString(), "de otro proceso");
}

// The client library's attachments leave SIGTERM's default action to the program: the
// writer ends by the signal it sends itself after two attachments, its commit kept.
TEST_F(DbProcesses, SigtermStillEndsAProgramThatAttached) {
    EXPECT_EQ(RunWriter(dbs_->Company().string(), 600, "antes de SIGTERM", "sigterm", 128), 128);
    Connection conn;
    Transaction tra;
    Query q;
    PreparaConsulta(conn, tra, q);
    q.ParamByName("ID").SetAsInteger(600);
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("NOMBRE").AsString(), "antes de SIGTERM");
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
