// TbrlCertX509 over the tax authority's test certificate and PKCS#12 files made with
// openssl at test time.
#include <gtest/gtest.h>

#include "common/CertX509Brl.h"
#include "common/ExceptionBrl.h"
#include "platform/crypto/CryptoBase.h"
#include "support/SmtpSink.h"
#include "support/TestCa.h"
#include "support/test_env.h"

namespace brl {
namespace {

std::string Csd(const std::string& name) { return (test::TestDataDir() / "csd" / name).string(); }

class CertX509Test : public ::testing::Test {
protected:
    // Made once for all tests of the suite. The order matters: the authority needs the folder, and
    // the client files need the authority.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("certx509");
        ca_ = new test::TestCa(dir_->path() / "ca");
        client_ = new test::TestCertFiles(ca_->MakeClientCert("cliente", "Cliente Ñandú", "pfx-clave"));
        // The last argument asks for a file with the old encryption, used at the end of the PFX
        // test.
        legacy_ = new test::TestCertFiles(ca_->MakeClientCert("viejo", "Cliente Viejo", "vieja", true));
    }
    // Deleted in the reverse order of creation, so nothing outlives what it was made from.
    static void TearDownTestSuite() {
        delete legacy_;
        delete client_;
        delete ca_;
        delete dir_;
    }
    // Both texts start filled, and each test gets a fresh pair. A successful load must therefore
    // empty them itself for the checks to pass.
    std::string desc = "previo", texto = "previo";
    static test::TempDir* dir_;
    static test::TestCa* ca_;
    static test::TestCertFiles* client_;
    static test::TestCertFiles* legacy_;
};
// These pointers are null until SetUpTestSuite runs.
test::TempDir* CertX509Test::dir_;
test::TestCa* CertX509Test::ca_;
test::TestCertFiles* CertX509Test::client_;
test::TestCertFiles* CertX509Test::legacy_;

TEST_F(CertX509Test, TaxAuthorityCertificateFromDerAndPem) {
    for (const char* file : {"EKU9003173C9.cer", "EKU9003173C9.cer.pem"}) {
        TbrlCertX509 c;
        ASSERT_TRUE(c.LoadFromCer(Csd(file), desc, texto)) << desc << " " << texto;
        EXPECT_TRUE(c.Loaded());
        EXPECT_TRUE(desc.empty());
        EXPECT_TRUE(texto.empty());
        EXPECT_EQ(c.GetSerialNumber(), "30001000000500003416");
        EXPECT_EQ(c.GetSubjectName(), "ESCUELA KEMPER URGATE SA DE CV");
        EXPECT_EQ(c.GetIssuerName(), "AC UAT");
        EXPECT_EQ(c.GetIssuerOrg(), "SERVICIO DE ADMINISTRACION TRIBUTARIA");
        // Valid from 11:43:51 on 18 May 2023 to the same time in 2027: days only.
        EXPECT_EQ(c.GetValidFrom(), TDateTime::FromDate(2023, 5, 18));
        EXPECT_EQ(c.GetValidTo(), TDateTime::FromDate(2027, 5, 18));
        // CertToBase64 gives the DER bytes whichever form was loaded, so the PEM file too is
        // compared with the .cer file.
        EXPECT_EQ(crypto::Base64Decode(c.CertToBase64()), crypto::ToBytes(test::ReadFile(Csd("EKU9003173C9.cer"))));
    }
}

TEST_F(CertX509Test, Base64SplitByBlanksLoadsAndExportsTheSameBytes) {
    std::string b64 = crypto::Base64Encode(crypto::ToBytes(test::ReadFile(Csd("EKU9003173C9.cer"))));
    std::string split;
    // Pieces of 64 characters are followed in turn by blanks with a tab and by CR LF: blanks after
    // offset 0, CR LF after 64, blanks after 128.
    for (std::size_t i = 0; i < b64.size(); i += 64) split += b64.substr(i, 64) + (i % 128 ? "\r\n" : " \t ");
    TbrlCertX509 c;
    ASSERT_TRUE(c.LoadFromBase64(split, desc, texto)) << texto;
    // The export has no separators, so it equals the text before it was split.
    EXPECT_EQ(c.CertToBase64(), b64);
    EXPECT_EQ(c.GetSerialNumber(), "30001000000500003416");
}

TEST_F(CertX509Test, LoaderFailuresHaveTheirTexts) {
    TbrlCertX509 c;
    // A certificate is loaded first so that the failures below prove something: a failed load must
    // also drop the earlier one.
    ASSERT_TRUE(c.LoadFromCer(Csd("EKU9003173C9.cer"), desc, texto));

    EXPECT_FALSE(c.LoadFromCer((dir_->path() / "no-existe.cer").string(), desc, texto));
    EXPECT_EQ(desc, "No fue posible importar el certificado.\r\nNo se encontró el archivo del certificado.");
    EXPECT_FALSE(texto.empty());
    EXPECT_FALSE(c.Loaded());

    // Here the file exists but cannot be read as a certificate, so the description lacks the
    // second line about a missing file.
    EXPECT_FALSE(c.LoadFromCer(Csd("certificate-with-error.pem"), desc, texto));
    EXPECT_EQ(desc, "No fue posible importar el certificado.");
    EXPECT_FALSE(texto.empty());

    // Text outside the Base64 alphabet and valid Base64 that holds no certificate get the same
    // description.
    for (const std::string bad : {"esto no es base64!", "QUJD", ""}) {
        EXPECT_FALSE(c.LoadFromBase64(bad, desc, texto)) << bad;
        EXPECT_EQ(desc, "Se presentó un error al cargar el certificado desde Base64.");
        EXPECT_FALSE(texto.empty());
    }
    EXPECT_FALSE(c.Loaded());
    // A try block is used because the message is checked as well as the type. FAIL is reached only
    // when nothing was thrown.
    try {
        c.GetValidTo();
        FAIL() << "no exception";
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Error en TbrlCertX509: El certificado no está cargado aún.");
    }
}

TEST_F(CertX509Test, EveryGetterNeedsALoadedCertificate) {
    // Nothing was ever loaded here, unlike the test above, where a load had failed.
    TbrlCertX509 c;
    EXPECT_FALSE(c.Loaded());
    EXPECT_THROW(c.GetSerialNumber(), TbrlException);
    EXPECT_THROW(c.GetSubjectName(), TbrlException);
    EXPECT_THROW(c.GetIssuerName(), TbrlException);
    EXPECT_THROW(c.GetIssuerOrg(), TbrlException);
    EXPECT_THROW(c.GetValidFrom(), TbrlException);
    EXPECT_THROW(c.GetValidTo(), TbrlException);
    EXPECT_THROW(c.CertToBase64(), TbrlException);
    EXPECT_THROW(c.CertToBase64Pfx(), TbrlException);
}

TEST_F(CertX509Test, PfxFilesWithRightAndWrongPasswords) {
    TbrlCertX509 c;
    // The password belongs to the object and has to be set before the load that uses it.
    c.SetPassword("pfx-clave");
    ASSERT_TRUE(c.LoadFromPfx(client_->pfx.string(), desc, texto)) << desc << " " << texto;
    EXPECT_EQ(c.GetSubjectName(), "Cliente Ñandú");
    EXPECT_EQ(c.GetIssuerName(), "Brl Test CA");
    EXPECT_FALSE(c.PrivateKey().IsNull());

    c.SetPassword("otra");
    // Tried on an object that holds a good certificate: after the wrong password the earlier one
    // is gone as well, and the getters throw.
    EXPECT_FALSE(c.LoadFromPfx(client_->pfx.string(), desc, texto));
    EXPECT_EQ(desc, "No fue posible importar el certificado.\r\nLa contraseña está incorrecta.");
    EXPECT_EQ(texto, "Error: 7955");
    EXPECT_FALSE(c.Loaded());
    EXPECT_THROW(c.GetSubjectName(), TbrlException);

    // A plain certificate in place of a PKCS#12 file is told apart from a wrong password by its
    // description and its code, 7937 against 7955.
    EXPECT_FALSE(c.LoadFromPfx(Csd("EKU9003173C9.cer"), desc, texto));
    EXPECT_EQ(desc, "No fue posible importar el certificado.\r\nEl archivo del certificado tiene un formato incorrecto.");
    EXPECT_EQ(texto, "Error: 7937");

    EXPECT_FALSE(c.LoadFromPfx((dir_->path() / "falta.pfx").string(), desc, texto));
    EXPECT_EQ(desc, "No fue posible importar el certificado.\r\nNo se encontró el archivo del certificado.");

    // Files with the old RC2/3DES encryption.
    c.SetPassword("vieja");
    ASSERT_TRUE(c.LoadFromPfx(legacy_->pfx.string(), desc, texto)) << texto;
    EXPECT_EQ(c.GetSubjectName(), "Cliente Viejo");
}

TEST_F(CertX509Test, PfxBase64RoundTripKeepsCertificateAndKey) {
    TbrlCertX509 c;
    c.SetPassword("pfx-clave");
    ASSERT_TRUE(c.LoadFromBase64Pfx(crypto::Base64Encode(crypto::ToBytes(test::ReadFile(client_->pfx))), desc, texto))
        << desc << " " << texto;
    // The password set at the time of the export protects the new file, so it can differ from the
    // one used for loading.
    c.SetPassword("nueva clave");
    std::string exported = c.CertToBase64Pfx();

    test::WriteFile(dir_->path() / "exportado.pfx", crypto::ToString(crypto::Base64Decode(exported)));
    std::string out;
    // A separate program opens the export, so an error shared by this class's own reading and
    // writing would show. With -nodes the key comes out unencrypted, which gives the plain PRIVATE
    // KEY heading searched for below.
    EXPECT_EQ(test::RunProgram({"/usr/bin/openssl", "pkcs12", "-in", (dir_->path() / "exportado.pfx").string(),
                                "-passin", "pass:nueva clave", "-nodes"}, &out), 0);
    EXPECT_NE(out.find("BEGIN PRIVATE KEY"), std::string::npos);

    TbrlCertX509 again;
    again.SetPassword("nueva clave");
    ASSERT_TRUE(again.LoadFromBase64Pfx(exported, desc, texto)) << texto;
    // The certificate must come back byte for byte; for the key only its presence is checked.
    EXPECT_EQ(again.CertToBase64(), c.CertToBase64());
    EXPECT_FALSE(again.PrivateKey().IsNull());

    // Text that is not Base64 has its own description, while a wrong password gives the same code
    // as it does for a file.
    EXPECT_FALSE(again.LoadFromBase64Pfx("%%%", desc, texto));
    EXPECT_EQ(desc, "Se presentó un error al cargar el certificado desde Base64.");
    again.SetPassword("mala");
    EXPECT_FALSE(again.LoadFromBase64Pfx(exported, desc, texto));
    EXPECT_EQ(texto, "Error: 7955");
}

}  // namespace
}  // namespace brl
