#pragma once
// The databases of the desktop tests: a company with the test elements, and the
// configuration database of the view states and saved options.
#include <gtest/gtest.h>

#include "common/DADatabaseBrl.h"
#include "support/FbFixture.h"

namespace brl::uitest {

inline void Conecta(TbrlDADatabase& db, const std::filesystem::path& archivo) {
    db.SetDatabase(archivo.string());
    db.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    db.Open();
}

class UiDbSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "common" / "ui" / "sql" / "ui_prueba.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }
    void SetUp() override {
        Conecta(empresa_, dbs_->Company());
        Conecta(otra_, dbs_->Company());
        Conecta(config_, dbs_->Config());
    }
    int Cuenta(const std::string& sql) { return otra_.ExecSQL(sql).ToInt32(); }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    TbrlDADatabase empresa_, otra_, config_;
};

}  // namespace brl::uitest
