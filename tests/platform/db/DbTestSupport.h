/*
 * Builds one set of databases for a whole suite from the prueba.sql script and lets tests attach
 * connections to its company database. The set is held in a static pointer until the suite ends,
 * so whatever a test commits is still there for the tests after it.
 */
#pragma once
// Shared set-up of the data-access tests: a company database with the test tables.
#include <gtest/gtest.h>

#include <memory>

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "support/FbFixture.h"

namespace brl::dbtest {

inline std::filesystem::path PruebaScript() { return test::SourceDir() / "tests" / "platform" / "db" / "sql" / "prueba.sql"; }

class DbSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dbs_ = std::make_unique<test::FbDatabases>(std::vector{PruebaScript()}); }
    static void TearDownTestSuite() { dbs_.reset(); }

    static void Attach(db::Connection& c, const std::string& user = "SYSDBA") {
        c.SetDatabase(dbs_->Company().string());
        c.Params() = {"user_name=" + user, "password=masterkey"};
        c.Open();
    }
    // Leaves the transaction unstarted; with the default lines, nowait makes a lock conflict fail
    // at once instead of waiting.
    static void Bind(db::Transaction& t, db::Connection& c, std::vector<std::string> lines = {"read_committed", "rec_version", "nowait"}) {
        t.SetDefaultConnection(&c);
        t.SetIsolationLevel(db::IsolationLevel::Custom);
        t.Params() = std::move(lines);
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
};

}  // namespace brl::dbtest
