#pragma once
// A company database with the payroll fixture company, one connection and a
// transaction per test (rolled back at its end), and payroll preferences at their
// defaults.
#include <gtest/gtest.h>

#include <memory>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/PreferEmpresaBrl.h"
#include "support/FbFixture.h"

namespace brl::test {

inline std::filesystem::path EmpresaNominaScript() {
    return SourceDir() / "tests" / "payroll" / "fixture" / "empresa_nomina.sql";
}

inline TDateTime F(int d, int m, int y) { return TDateTime::FromDate(y, m, d); }

class NominaDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dbs_ = std::make_unique<FbDatabases>(std::vector{EmpresaNominaScript()}); }
    static void TearDownTestSuite() { dbs_.reset(); }

    void SetUp() override {
        bd.SetDBName(dbs_->Company().string());
        bd.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        bd.Options().Charset = "ISO8859_1";
        bd.Open();
        tra.SetDefaultDatabase(&bd);
        tra.SetTPBMode(tpbDefault);
        tra.TRParams() = {"read_committed", "rec_version", "nowait"};
        // Every payroll preference at its default, as a company that stored none.
        for (int i = 0; i < prefer.FieldCount(); ++i) {
            TbrlCampoPrefer& c = prefer.GetFields(i);
            c.SetAsString(c.DefaultValue().ToString());
        }
    }
    void TearDown() override {
        if (tra.InTransaction()) tra.Rollback();
    }
    void Pon(const char* nombre, const std::string& valor) { prefer.FieldByName(nombre)->SetAsString(valor); }
    void Ejecuta(const std::string& sql) {
        TbrlDAQuery q;
        q.SetDatabase(&bd);
        q.SetTransaction(&tra);
        q.SQL().SetText(sql);
        if (!tra.InTransaction()) tra.StartTransaction();
        q.ExecQuery();
    }
    int Cuenta(const std::string& sql) {
        TbrlDAQuery q;
        q.SetDatabase(&bd);
        q.SetTransaction(&tra);
        q.SQL().SetText(sql);
        if (!tra.InTransaction()) tra.StartTransaction();
        q.Open();
        return q.Fields(0).AsInteger();
    }

    TbrlDADatabase bd;
    TbrlDATransaction tra;
    TbrlDATransaction sinBD;  // a transaction without default database
    TbrlPreferEmpresaNO prefer{F(1, 7, 2024)};
    static inline std::unique_ptr<FbDatabases> dbs_;
};

}  // namespace brl::test
