// Two processes on one database (the embedded engine in SuperClassic mode), a login
// checked by the real server, and connections lost with the server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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

// A connection that the server's stop, its kill -9 or a cut of its TCP connections takes
// away is lost: its next statement fails as out of reach, Lost() says so (after that
// failure too), every attach refused while the server goes and comes back on its port is
// out of reach, and then a new connection works.
TEST(FbServerLoss, ConnectionsLostWithTheServerAreOutOfReach) {
    if (!test::FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
    test::FbServer server;
    auto file = server.DataDir() / "empresa.fdb";
    test::CreateFbDatabase(file, "company");
    auto conecta = [&](Connection& c) {
        c.SetDatabase(server.Location(file));
        c.Params() = {"user_name=SYSDBA", "password=" + server.SysdbaPassword()};
        c.Open();
    };
    struct Caso {
        const char* nombre;
        std::function<bool()> falla;  // false: not possible here
    } casos[] = {
        {"clean stop", [&] { return server.Stop(test::FbServer::End::Clean), true; }},
        {"kill -9", [&] { return server.Stop(test::FbServer::End::Kill), true; }},
        {"connections cut, the server up", [&] { return server.CutConnections(); }},
    };
    for (auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Connection c;
        conecta(c);
        EXPECT_FALSE(c.Lost());
        // Attaches all along the fault and the start: what refuses one is out of reach.
        std::atomic<bool> fin{false};
        std::mutex m;
        std::vector<std::string> otras;
        std::thread intentos([&] {
            while (!fin) {
                try {
                    Connection d;
                    conecta(d);
                } catch (const DatabaseError& e) {
                    if (!e.Unreachable()) {
                        std::lock_guard<std::mutex> l(m);
                        otras.push_back(std::to_string(e.Number()) + " " + e.what());
                    }
                }
            }
        });
        const bool hecha = caso.falla();
        if (hecha) {
            try {
                c.ExecSQL("SELECT 1 FROM RDB$DATABASE");
                ADD_FAILURE() << "the statement went through";
            } catch (const DatabaseError& e) {
                EXPECT_TRUE(e.Unreachable()) << e.Number() << " " << e.what();
            }
            EXPECT_TRUE(c.Lost());
        }
        server.Start();
        fin = true;
        intentos.join();
        if (!hecha) GTEST_SKIP() << "ss -K cannot cut connections here";
        for (const auto& o : otras) ADD_FAILURE() << "an attach refused otherwise: " << o;
        EXPECT_TRUE(c.Lost());
        Connection nueva;
        conecta(nueva);
        EXPECT_FALSE(nueva.Lost());
    }
}

// A server that answers the connection with a rejection, as one does while it starts or
// stops: the attach fails as out of reach.
TEST(FbServerLoss, ARejectedConnectionIsOutOfReach) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 1), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    // Reads the client's connect packet and answers op_reject.
    std::thread servidor([s] {
        const int c = ::accept(s, nullptr, nullptr);
        if (c < 0) return;
        char paquete[4096];
        if (::read(c, paquete, sizeof paquete) > 0) {
            const unsigned char rechazo[4] = {0, 0, 0, 4};
            if (::write(c, rechazo, sizeof rechazo) != sizeof rechazo) ADD_FAILURE() << "no answer written";
        }
        ::close(c);
    });
    Connection c;
    c.SetDatabase("inet://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "//tmp/rechazada.fdb");
    c.Params() = {"user_name=SYSDBA", "password=x"};
    try {
        c.Open();
        ADD_FAILURE() << "the attach went through";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Number(), 335544421) << e.what();
        EXPECT_TRUE(e.Unreachable()) << e.what();
    }
    servidor.join();
    ::close(s);
}
