#pragma once
// A company database per test suite, a connection to it, and look-ups made on a
// second attachment (what another program sees).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/BitacoraRegistryBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/RegistryBrl.h"
#include "support/FbFixture.h"

namespace brl::settingstest {

inline std::filesystem::path PruebaRegistry() {
    return test::SourceDir() / "tests" / "common" / "settings" / "sql" / "registry_prueba.sql";
}

inline void Conecta(TbrlDADatabase& db, const std::filesystem::path& archivo) {
    db.SetDatabase(archivo.string());
    db.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    db.Open();
}

class EmpresaSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dbs_ = std::make_unique<test::FbDatabases>(std::vector{PruebaRegistry()}); }
    static void TearDownTestSuite() { dbs_.reset(); }

    void SetUp() override {
        SetRegistryErrorSink([this](const std::string& m) { FBitacora.push_back(m); });
        Conecta(FDb, dbs_->Company());
        Conecta(FOtra, dbs_->Company());
        FOtra.ExecSQL("DELETE FROM REGISTRY");
        FOtra.ExecSQL("UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = NULL");
    }
    void TearDown() override { SetRegistryErrorSink(nullptr); }

    // A value seen from the second attachment (committed data only).
    int Cuenta(const std::string& where = "1=1") {
        return FOtra.ExecSQL("SELECT COUNT(*) FROM REGISTRY WHERE " + where).ToInt32();
    }
    void FijaFechaServidor(TDateTime t) { FOtra.ExecSQL("UPDATE FECHA_SERVIDOR_FIJA SET FECHA_HORA = ?", {db::Value(t)}); }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    TbrlDADatabase FDb;
    TbrlDADatabase FOtra;
    std::vector<std::string> FBitacora;
};

// With a settings registry on the first attachment.
class RegistrySuite : public EmpresaSuite {
protected:
    void SetUp() override {
        EmpresaSuite::SetUp();
        FReg = std::make_unique<TbrlRegistry>();
        FReg->SetDataBase(&FDb);
    }
    void TearDown() override {
        FReg.reset();
        EmpresaSuite::TearDown();
    }
    std::unique_ptr<TbrlRegistry> FReg;
};

}  // namespace brl::settingstest
