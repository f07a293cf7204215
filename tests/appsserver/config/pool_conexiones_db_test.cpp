// The connection pool against real databases: the embedded engine and, for the
// login that must fail, the real server on loopback.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "appsserver/config/PoolConexionesBrl.h"
#include "common/DADatasetBrl.h"
#include "support/FbFixture.h"
#include "support/FbServer.h"

using brl::TBrlDatosConexionBD;
using brl::TbrlPoolConexiones;

namespace {

// One set of databases serves the whole suite, while each test builds its own pool, so the counts
// a test reads start from zero. The login test further down stands outside this fixture because it
// needs a server instead.
class PoolDbTest : public ::testing::Test {
protected:
    // The suite owns this raw pointer: it is set before the first test and freed after the last,
    // so Company() may only be called while a test runs.
    static void SetUpTestSuite() { dbs = new brl::test::FbDatabases(); }
    static void TearDownTestSuite() {
        delete dbs;
        dbs = nullptr;
    }
    static inline brl::test::FbDatabases* dbs = nullptr;

    static TBrlDatosConexionBD Company(const std::string& user = "SYSDBA") {
        return TBrlDatosConexionBD("xnet://" + dbs->Company().string(), user, "masterkey");
    }

    // Passes only if NuevaConexion throws with exactly this text, so a message that added the path
    // or the engine's own reason would fail here.
    static void ExpectRefused(TbrlPoolConexiones& pool, const TBrlDatosConexionBD& target) {
        try {
            auto c = pool.NuevaConexion(target);
            ADD_FAILURE() << "connected to " << target.DatabasePath();
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "No fue posible conectarse a la base de datos.");
        }
    }
};

// RDB$RELATIONS lists the system tables too, so the count is above zero even in a database without
// tables of its own. A positive result therefore shows that the connection really runs queries.
int CountRelations(brl::TbrlDADatabase& db) {
    brl::TbrlDATransaction t;
    t.SetDefaultDatabase(&db);
    brl::TbrlDAQuery q;
    q.SetDatabase(&db);
    q.SetTransaction(&t);
    q.SQL().SetText("SELECT COUNT(*) AS N FROM RDB$RELATIONS");
    q.Open();
    int n = q.FieldByName("N").AsInteger();
    q.Close();
    return n;
}

}  // namespace

// The handle gives its connection back when its block ends, which is why each count is read after
// the closing brace. The raw pointer kept from the first block is only compared, never followed.
TEST_F(PoolDbTest, ConnectionComesBackAndIsHandedOutAgain) {
    TbrlPoolConexiones pool;
    brl::TbrlDADatabase* first;
    {
        auto c = pool.NuevaConexion(Company());
        ASSERT_TRUE(c->Connected());
        EXPECT_EQ(c->Options().Charset, "ISO8859_1");
        EXPECT_GT(CountRelations(*c), 0);
        first = c.get();
    }
    EXPECT_EQ(pool.Cuenta(Company()), (std::pair<int, int>{1, 1}));
    {
        auto again = pool.NuevaConexion(Company());
        EXPECT_EQ(again.get(), first);  // no new physical connection
        EXPECT_GT(CountRelations(*again), 0);
        again->Close();  // disconnected by its user: not kept
    }
    EXPECT_EQ(pool.Cuenta(Company()), (std::pair<int, int>{0, 0}));
}

// Nothing is connected here, only the parameter lines are built. The lower-case "sysdba" shows
// that the exemption ignores case while the name is passed on as typed.
TEST_F(PoolDbTest, RoleOnlyForUsersOtherThanSysdba) {
    auto lines = [](const std::string& user) {
        return TbrlPoolConexiones::ParametrosConexion(TBrlDatosConexionBD("x", user, "pw"));
    };
    EXPECT_EQ(lines("sysdba"), (std::vector<std::string>{"user_name=sysdba", "password=pw"}));
    EXPECT_EQ(lines("NOMINA"),
              (std::vector<std::string>{"user_name=NOMINA", "password=pw", "sql_role_name=HPAYPTA_LSLOTLOC"}));
}

TEST_F(PoolDbTest, MissingFileAndUnreachableServerGiveTheConnectionMessage) {
    TbrlPoolConexiones pool;
    ExpectRefused(pool, TBrlDatosConexionBD("xnet://" + (dbs->Root() / "NOEXISTE.fdb").string(), "SYSDBA", "x"));
    ExpectRefused(pool, TBrlDatosConexionBD("inet://127.0.0.1:1/" + dbs->Company().string(), "SYSDBA", "x"));
    // A refused connection must not leave a new, empty database behind at the path it was asked
    // for.
    EXPECT_FALSE(std::filesystem::exists(dbs->Root() / "NOEXISTE.fdb"));
}

TEST_F(PoolDbTest, ThirtyTwoThreadsShareAtMostThirtyTwoConnections) {
    TbrlPoolConexiones pool;
    std::mutex m;
    std::set<brl::TbrlDADatabase*> seen;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 32; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                try {
                    auto c = pool.NuevaConexion(Company());
                    if (CountRelations(*c) <= 0) ++failures;
                    std::lock_guard lock(m);
                    seen.insert(c.get());
                } catch (...) {
                    // An exception that left a thread's function would end the whole test program,
                    // so it is counted here and checked after the join.
                    ++failures;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(pool.Cuenta(Company()).second, 32);
    // With every thread joined, all handles are back and the two figures must agree; a connection
    // still counted as handed out would make them differ.
    EXPECT_EQ(pool.Cuenta(Company()).first, pool.Cuenta(Company()).second);
    pool.CierraInactivas();
    EXPECT_EQ(pool.Cuenta(Company()).second, 0);
}

// The embedded engine does not check passwords, so only a server can refuse this login.
TEST(PoolServerTest, WrongPasswordOnTheRealServerGivesTheConnectionMessage) {
    if (!brl::test::FbServer::Available()) GTEST_SKIP() << "the Firebird server is not installed";
    brl::test::FbServer server;
    auto file = server.DataDir() / "EMPRESA.fdb";
    brl::test::CreateFbDatabase(file, "company");
    TbrlPoolConexiones pool;
    try {
        auto c = pool.NuevaConexion(TBrlDatosConexionBD(server.Location(file), "SYSDBA", "no-es-la-clave"));
        FAIL() << "the login was accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No fue posible conectarse a la base de datos.");
    }
    // The right password on the same file and pool succeeds, which shows that the refusal came
    // from the password and that a failed login does not block later ones.
    auto ok = pool.NuevaConexion(TBrlDatosConexionBD(server.Location(file), "SYSDBA", server.SysdbaPassword()));
    EXPECT_GT(CountRelations(*ok), 0);
}
