#pragma once
// The vacation fixture company, a connection to it, and committed changes between
// tests (the actions commit, so each test sets what it relies on).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "support/FbFixture.h"

namespace brl::test {

inline TDateTime F(int d, int m, int y) { return TDateTime::FromDate(y, m, d); }

class VacacionesDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<FbDatabases>(std::vector<std::filesystem::path>{
            SourceDir() / "tests" / "appsserver" / "vacaciones" / "fixture" / "empresa_vacaciones.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }

    void SetUp() override {
        bd.SetDBName(dbs_->Company().string());
        bd.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        bd.Options().Charset = "ISO8859_1";
        bd.Open();
        tra.SetDefaultDatabase(&bd);
        tra.SetTPBMode(tpbDefault);
        tra.TRParams() = {"read_committed", "nowait"};
    }
    void TearDown() override {
        if (tra.InTransaction()) tra.Rollback();
    }

    // Runs a statement in a transaction of its own, committed.
    void Ejecuta(const std::string& sql) {
        TbrlDATransaction t;
        t.SetDefaultDatabase(&bd);
        t.StartTransaction();
        TbrlDAQuery q;
        q.SetDatabase(&bd);
        q.SetTransaction(&t);
        q.SQL().SetText(sql);
        q.ExecQuery();
        q.Close();
        t.Commit();
    }
    // The first column of the first row, as text ("" without rows), as committed.
    std::string Valor(const std::string& sql) {
        TbrlDATransaction t;
        t.SetDefaultDatabase(&bd);
        t.StartTransaction();
        TbrlDAQuery q;
        q.SetDatabase(&bd);
        q.SetTransaction(&t);
        q.SQL().SetText(sql);
        q.Open();
        std::string v = q.Eof() ? "" : q.Fields(0).AsString();
        q.Close();
        t.Commit();
        return v;
    }
    // A company preference (an empty value removes it).
    void Preferencia(const std::string& nombre, const std::string& valor) {
        Ejecuta("DELETE FROM REGISTRY WHERE NOMBRE = '" + nombre + "'");
        if (!valor.empty())
            Ejecuta("INSERT INTO REGISTRY (ELEMENTO_ID, NOMBRE, TIPO, PADRE_ID, VALOR) SELECT -1, '" + nombre +
                    "', 'V', ELEMENTO_ID, '" + valor + "' FROM REGISTRY WHERE NOMBRE = 'PreferenciasEmpresa'");
    }

    TbrlDADatabase bd;
    TbrlDATransaction tra;
    static inline std::unique_ptr<FbDatabases> dbs_;
};

}  // namespace brl::test
