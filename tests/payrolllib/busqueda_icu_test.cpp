// The program's own dlopen (src/payrolllib/programa/BusquedaIcu.cpp), linked into this
// test as into pelvaro: a versioned ICU name with no file fails at once and says why,
// the installed ICU and any other name load as before, and the embedded engine still
// finds its ICU (an upper-case conversion of non-ASCII text needs it).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unicode/uvernum.h>

#include <string>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "support/FbFixture.h"

namespace {

TEST(BusquedaIcu, BareIcuNamesWithoutAFileFailAndOthersLoad) {
    const std::string instalada = "libicuuc.so." + std::to_string(U_ICU_VERSION_MAJOR_NUM);
    struct Caso {
        std::string nombre;
        bool carga;
    } casos[] = {
        {instalada, true},
        {"libicui18n.so." + std::to_string(U_ICU_VERSION_MAJOR_NUM), true},
        {"libicuuc.so.4_19", false},
        {"libicuuc.so.419", false},
        {"libicui18n.so.5", false},
        {"libz.so.1", true},                   // not an ICU name: the loader's own search
        {"libno-existe-brl.so.1", false},
    };
    for (const auto& c : casos) {
        dlerror();
        void* h = dlopen(c.nombre.c_str(), RTLD_LAZY);
        EXPECT_EQ(h != nullptr, c.carga) << c.nombre;
        if (h) {
            dlclose(h);
        } else {
            const char* e = dlerror();
            ASSERT_NE(e, nullptr) << c.nombre;
            EXPECT_NE(std::string(e).find(c.nombre), std::string::npos) << e;
            // An ICU name fails on a path in one step, not after the loader's search.
            if (c.nombre.rfind("libicu", 0) == 0) {
                EXPECT_NE(std::string(e).find("/" + c.nombre), std::string::npos) << e;
            }
        }
    }
}

TEST(BusquedaIcu, TheEmbeddedEngineStillFindsItsIcu) {
    brl::test::FbDatabases dbs;
    brl::TbrlDADatabase d;
    d.SetDatabase(dbs.Company().string());
    d.Params() = {"user_name=SYSDBA"};
    d.Options().Charset = "UTF8";
    d.Open();
    brl::TbrlDATransaction t;
    t.SetDefaultDatabase(&d);
    brl::TbrlDAQuery q;
    q.SetTransaction(&t);
    q.SQL().SetText("SELECT UPPER(CAST('ñandú' AS VARCHAR(10) CHARACTER SET UTF8)) AS U FROM RDB$DATABASE");
    q.Open();
    EXPECT_EQ(q.FieldByName("U").AsString(), "ÑANDÚ");
    q.Close();
    t.Commit();
    d.Close();
}

}  // namespace
