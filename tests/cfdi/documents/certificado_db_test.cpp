// The company's private key kept enciphered in the company's settings registry.
#include <gtest/gtest.h>

#include <memory>

#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi_test_util.h"
#include "common/DADatabaseBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "platform/crypto/Cipher.h"
#include "support/FbFixture.h"

namespace brl {
namespace {

using namespace cfditest;

// Gives each test an open company database, a registry on top of it and a certificate object tied
// to both. The databases are shared by the whole suite, so SetUp empties REGISTRY to keep one
// test's stored key from reaching the next.
class CertificadoRegistry : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dbs_ = std::make_unique<test::FbDatabases>(); }
    static void TearDownTestSuite() { dbs_.reset(); }

    void SetUp() override {
        FDb.SetDatabase(dbs_->Company().string());
        FDb.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        FDb.Open();
        FDb.ExecSQL("DELETE FROM REGISTRY");
        FReg = std::make_unique<TbrlRegistry>();
        FReg->SetDataBase(&FDb);
        FCert.SetRegistryConfig(FReg.get());
        FCert.SetDatosEmpresa(&FDatos);
    }
    // The cipher key setting belongs to the process, not to an object. Restoring it here covers a
    // test that stops halfway, which would otherwise leave later tests with the wrong key.
    void TearDown() override {
        RestableceLlavePrvKeyConfig();
        FReg.reset();
    }

    void Importa() {
        std::string msg;
        ASSERT_TRUE(FCert.ImportCert(Csd("EKU9003173C9.cer").string()));
        ASSERT_TRUE(FCert.ImportPrivateKey(Csd("EKU9003173C9.key").string(), "12345678a", msg)) << msg;
    }
    // Gives an empty vector when the key does not open or holds no prvkey, so the tests read empty
    // as nothing stored.
    std::vector<std::uint8_t> Guardado(const std::string& llave) {
        std::vector<std::uint8_t> v;
        if (FReg->OpenKey(llave, false)) FReg->ReadStream("prvkey", v);
        return v;
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    TbrlDADatabase FDb;
    std::unique_ptr<TbrlRegistry> FReg;
    TbrlDatosEmpresa FDatos;
    TbrlCertificado FCert;
};

TEST_F(CertificadoRegistry, SavedKeyIsEncipheredAndLoadsWithTheCompanyCertificate) {
    Importa();
    // Saved as Empresa, looked up as EMPRESA and loaded as empresa: the company name does not
    // depend on case.
    FCert.SavePrivateKey("Empresa");
    std::vector<std::uint8_t> guardado = Guardado("\\DatosEmpresa\\EMPRESA");
    ASSERT_FALSE(guardado.empty());
    // Not in clear: the default Blowfish key and vector decipher it.
    EXPECT_NE(std::string(guardado.begin(), guardado.end()), FCert.PrivateKey());
    // Deciphers the stored bytes directly instead of through LoadKeys, so the stored form is
    // checked on its own.
    TbrlLlavePrvKeyConfig c = LlavePrvKeyPredeterminada();
    crypto::Bytes claro = crypto::Decrypt({crypto::CipherAlg::Blowfish, crypto::CipherMode::CBC, true}, c.Llave,
                                          c.Vector, guardado);
    EXPECT_EQ(crypto::ToString(claro), FCert.PrivateKey());

    // Nothing loads without the company's certificate.
    TbrlCertificado otro;
    otro.SetRegistryConfig(FReg.get());
    otro.SetDatosEmpresa(&FDatos);
    EXPECT_EQ(otro.LoadKeys("EMPRESA"), 1);
    EXPECT_FALSE(otro.KeysLoaded());
    // otro reads the same FDatos, so writing the certificate there is enough to turn the previous
    // result of 1 into 0.
    FCert.SaveCertToStream(FDatos.CertificadoSellos());
    EXPECT_EQ(otro.LoadKeys("empresa"), 0);
    EXPECT_TRUE(otro.KeysLoaded());
    EXPECT_EQ(otro.GetAsString().substr(0, 20), "MIIFsDCCA5igAwIBAgIU");
    EXPECT_EQ(otro.SerialNumber(), "30001000000500003416");
    // Both objects need the same digest for the seals to be comparable. Equal seals show that the
    // loaded key signs like the imported one.
    otro.SetMetodoDigestion("SHA256");
    FCert.SetMetodoDigestion("SHA256");
    EXPECT_EQ(otro.GeneraSello("texto"), FCert.GeneraSello("texto"));
}

// LoadKeys gives 0 when the pair is loaded, 1 when the key or the certificate is missing or the
// key cannot be read, and 2 when the two do not belong together.
TEST_F(CertificadoRegistry, LoadKeysTellsMissingAndMismatchedKeys) {
    EXPECT_EQ(FCert.LoadKeys("SINLLAVE"), 1);
    Importa();
    FCert.SavePrivateKey("EMPRESA");
    // The stamp's certificate does not belong to the company's key.
    TbrlCertificado sat;
    ASSERT_TRUE(sat.ImportCert(Csd("30001000000500003456.cer").string()));
    FDatos.CertificadoSellos() = std::vector<std::uint8_t>();
    {
        // Parses the file to get the certificate's DER bytes. The trip through base64 gives the
        // same bytes back, and assign copies them into the company data.
        std::string b64 = crypto::Base64Encode(crypto::X509Cert::Parse(Lee(Csd("30001000000500003456.cer"))).Der());
        crypto::Bytes der = crypto::Base64Decode(b64);
        FDatos.CertificadoSellos().assign(der.begin(), der.end());
    }
    TbrlCertificado otro;
    otro.SetRegistryConfig(FReg.get());
    otro.SetDatosEmpresa(&FDatos);
    EXPECT_EQ(otro.LoadKeys("EMPRESA"), 2);
    EXPECT_FALSE(otro.KeysLoaded());
    // A mismatch must leave nothing half loaded: even the certificate text is refused.
    EXPECT_THROW(otro.GetAsString(), std::runtime_error);
    // Another Blowfish key cannot read what the default one wrote.
    FCert.SaveCertToStream(FDatos.CertificadoSellos());
    // Blowfish works on blocks of 8 bytes, so the CBC vector has to be 8 bytes long.
    SetLlavePrvKeyConfig({crypto::Bytes(8, 1), crypto::Bytes(8, 2)});
    EXPECT_EQ(otro.LoadKeys("EMPRESA"), 1);
    RestableceLlavePrvKeyConfig();
    // With the default key back the same bytes load again, so the failed attempt did not alter
    // what was stored.
    EXPECT_EQ(otro.LoadKeys("EMPRESA"), 0);
}

TEST_F(CertificadoRegistry, SavingWithoutKeyDeletesTheStoredOne) {
    Importa();
    FCert.SavePrivateKey("EMPRESA");
    ASSERT_FALSE(Guardado("\\DatosEmpresa\\EMPRESA").empty());
    FCert.ClearPrivateKey();
    FCert.SavePrivateKey("EMPRESA");
    EXPECT_TRUE(Guardado("\\DatosEmpresa\\EMPRESA").empty());
    // After the deletion the result is the same as for a company that never had a key.
    EXPECT_EQ(FCert.LoadKeys("EMPRESA"), 1);
}

}  // namespace
}  // namespace brl
