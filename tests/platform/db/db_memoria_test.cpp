// What requests leave on a connection that serves one after another: the engine's own
// memory figure of the attachment stays flat in the number of requests.
#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "platform/db/Query.h"

using namespace brl;
using namespace brl::db;
using brl::dbtest::DbSuite;

namespace {

class DbMemoria : public DbSuite {
protected:
    // The memory the engine counts for this attachment (its transactions and statements
    // included), read in a transaction of its own.
    std::int64_t MemoriaAdjunto() {
        Transaction t;
        Bind(t, conn);
        Query q;
        q.SetConnection(&conn);
        q.SetTransaction(&t);
        q.SQL().SetText(
            "SELECT M.MON$MEMORY_USED FROM MON$ATTACHMENTS A "
            "JOIN MON$MEMORY_USAGE M ON M.MON$STAT_ID = A.MON$STAT_ID "
            "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        q.Open();
        std::int64_t v = q.Fields(0).AsLargeInt();
        q.Close();
        t.Commit();
        return v;
    }

    // One request as the routes make them: a transaction, a dataset opened (its
    // columns' default expressions read from the catalogue), the transaction ended.
    void Peticion() {
        Transaction t;
        Bind(t, conn);
        Query q;
        q.SetConnection(&conn);
        q.SetTransaction(&t);
        q.Options().DefaultValues = true;
        q.SQL().SetText("SELECT * FROM PRUEBA WHERE ID = :ID");
        q.ParamByName("ID").SetAsInteger(-1);
        q.Open();
        ASSERT_TRUE(q.Eof());
        ASSERT_EQ(q.FieldByName("ACTIVO").DefaultExpression(), "'S'");
        q.Close();
        t.Rollback();
    }

    Connection conn;
};

}  // namespace

TEST_F(DbMemoria, RequestsOnOneConnectionLeaveNothingBehind) {
    Attach(conn);
    for (int i = 0; i < 100; ++i) Peticion();
    const std::int64_t antes = MemoriaAdjunto();
    for (int i = 0; i < 3000; ++i) Peticion();
    const std::int64_t despues = MemoriaAdjunto();
    // Each request's catalogue look-up fetches two blob ids per column; kept by the
    // connection, 3000 requests would add well over a megabyte.
    EXPECT_LT(despues - antes, 64 * 1024) << "antes " << antes << ", después " << despues;
}
