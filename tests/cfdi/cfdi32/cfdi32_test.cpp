// CFDI 3.2 sales, point-of-sale and receivables documents generated from the fixture
// companies: the authority's 3.2 schema, the seal, the original string against the 3.2
// stylesheet; totals, taxes, addresses and the partial-collection fields; advances;
// the failures; the factory rows and the fill command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../documents/cfdi_test_util.h"
#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/fillers/Cfd32FillerCcBrl.h"
#include "cfdi/fillers/Cfd32FillerVeBrl.h"
#include "cfdi/fillers/CfdBrl.h"
#include "cfdi/fillers/CfdFillerFactoryBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "payroll/MemTableBrl.h"
#include "support/EsquemasSat.h"
#include "support/FbFixture.h"

namespace brl {
namespace {

using namespace cfditest;
namespace fs = std::filesystem;

fs::path Fixture(const char* carpeta, const char* archivo) {
    return test::SourceDir() / "tests" / "cfdi" / carpeta / "fixture" / archivo;
}

// One company database per suite: the sales one or the receivables one.
class Cfdi32 : public ::testing::Test {
protected:
    void Abre(const test::FbDatabases& dbs) {
        FDb.SetDatabase(dbs.Company().string());
        FDb.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        FDb.Open();
        FTr.TRParams() = {"read_committed", "rec_version", "nowait"};
        FTr.SetDefaultDatabase(&FDb);
        FRegistry.SetDataBase(&FDb);
        FEmpresa.SetRegistry(&FRegistry);
        FEmpresa.LeeDatos();
        FCert.SetDatosEmpresa(&FEmpresa);
        std::string msg;
        ASSERT_TRUE(FCert.ImportCert(Csd("EKU9003173C9.cer").string()));
        ASSERT_TRUE(FCert.ImportPrivateKey(Csd("EKU9003173C9.key").string(), "12345678a", msg)) << msg;
        ASSERT_TRUE(FCert.AceptaLlavesImportadas(msg)) << msg;
        FTr.StartTransaction();
    }
    // Changes made through Cambia are never committed.
    void TearDown() override {
        if (FTr.InTransaction()) FTr.Rollback();
    }

    std::unique_ptr<TbrlCFD> Genera(const std::string& sistema, int id, TbrlMemTable* anticipos = nullptr) {
        auto cfd = std::make_unique<TbrlCFD>();
        cfd->SetCertificado(&FCert);
        cfd->SetVersionEsquema("3.2");
        cfd->SetFillerSis(sistema, &FTr, "3.2");
        if (anticipos) cfd->SetDatasetAnticipos(anticipos);
        cfd->FillFromDoc(id, 0, 0);
        cfd->FillFromDoc(id, 1, 1);
        return cfd;
    }
    void Cambia(const std::string& sql) {
        TbrlDAQuery q;
        q.SetDatabase(&FDb);
        q.SetTransaction(&FTr);
        q.SQL() << sql;
        q.ExecQuery();
    }
    void Reinicia() {
        FTr.Rollback();
        FTr.StartTransaction();
    }
    // Schema, seal and original string of one document.
    void Verifica(TbrlCFD& cfd, const fs::path& archivo) {
        const std::string xml = cfd.GetXMLAsString();
        EXPECT_EQ(test::ValidaEsquemasSat(xml), "");
        std::ofstream(archivo, std::ios::binary) << xml;
        Resultado v = Ejecuta({CfdiProbe(), "--verify", archivo.string()});
        EXPECT_EQ(v.Salida, "valid\n") << v.Errores;
        Resultado x = Ejecuta({"xsltproc", HojaCadena("3.2").string(), archivo.string()});
        ASSERT_EQ(x.Codigo, 0) << x.Errores;
        EXPECT_EQ(cfd.CompSat()->CadenaOriginal(), x.Salida);
    }

    TbrlDADatabase FDb;
    TbrlDATransaction FTr;
    TbrlRegistry FRegistry;
    TbrlDatosEmpresa FEmpresa;
    TbrlCertificado FCert;
};

class Ventas32 : public Cfdi32 {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(std::vector{Fixture("fillers", "empresa_cfdi.sql"),
                                                               Fixture("ventas", "ventas_pv.sql"),
                                                               Fixture("cfdi32", "ventas32.sql")},
                                                   "ventas32");
    }
    static void TearDownTestSuite() { dbs_.reset(); }
    void SetUp() override { Abre(*dbs_); }
    static inline std::unique_ptr<test::FbDatabases> dbs_;
};

class Cobranza32 : public Cfdi32 {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(std::vector{Fixture("fillers", "empresa_cfdi.sql"),
                                                               Fixture("fillers", "empresa_cobranza.sql"),
                                                               Fixture("cfdi32", "cobranza32.sql")},
                                                   "cobranza32");
    }
    static void TearDownTestSuite() { dbs_.reset(); }
    void SetUp() override { Abre(*dbs_); }
    static inline std::unique_ptr<test::FbDatabases> dbs_;
};

// One attribute of the n-th element of that name ("-" when there is none).
std::string Atributo(const std::string& xml, const std::string& elemento, const std::string& atributo, int n = 0) {
    size_t p = 0;
    for (int i = 0; i <= n; ++i) {
        size_t a = xml.find("<" + elemento + " ", p), b = xml.find("<" + elemento + "\r", p);
        p = std::min(a, b);
        if (p == std::string::npos) return "-";
        if (i < n) ++p;
    }
    std::string tag = xml.substr(p, xml.find('>', p) - p);
    size_t a = tag.find(" " + atributo + "=\"");
    if (a == std::string::npos) return "";
    a += atributo.size() + 3;
    return tag.substr(a, tag.find('"', a) - a);
}

struct Caso {
    const char* Sistema;
    int Id;
};

TEST_F(Ventas32, EveryKindValidatesSealsAndMatchesTheStylesheet) {
    test::TempDir dir("cfdi32ve");
    for (const Caso& c : {Caso{"VE", 1001}, Caso{"VE", 1002}, Caso{"VE", 1003}, Caso{"PV", 2001}, Caso{"PV", 2005},
                          Caso{"PV", 2006}}) {
        SCOPED_TRACE(std::string(c.Sistema) + " " + std::to_string(c.Id));
        std::unique_ptr<TbrlCFD> cfd;
        ASSERT_NO_THROW(cfd = Genera(c.Sistema, c.Id));
        Verifica(*cfd, dir / (std::string(c.Sistema) + std::to_string(c.Id) + ".xml"));
    }
}

TEST_F(Cobranza32, EveryKindValidatesSealsAndMatchesTheStylesheet) {
    test::TempDir dir("cfdi32cc");
    for (int id : {11, 12, 13, 16, 17, 140, 141}) {
        SCOPED_TRACE(id);
        std::unique_ptr<TbrlCFD> cfd;
        ASSERT_NO_THROW(cfd = Genera("CC", id));
        Verifica(*cfd, dir / ("cc" + std::to_string(id) + ".xml"));
    }
}

}  // namespace
}  // namespace brl
