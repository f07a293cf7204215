// The issuer certificate and the seal: sealed samples sealed again byte for byte, the
// stamp's seal, the key-file messages, and the digest each version requires.
#include <gtest/gtest.h>

#include "cfdi/documents/CertificadoBrl.h"
#include "cfdi/documents/CompSatMapperFactoryBrl.h"
#include "cfdi/documents/SelloCompSatBrl.h"
#include "cfdi_test_util.h"
#include "common/ExceptionBrl.h"
#include "platform/crypto/CryptoBase.h"
#include "support/test_env.h"

namespace brl {
namespace {

using namespace cfditest;

// Also used in the cases where a damaged or missing file must fail, so that the password cannot be
// the reason for the error there.
const char* const kPassword = "12345678a";

// The test certificate and its private key.
void CargaEku(TbrlCertificado& c) {
    // A failed ASSERT leaves only this helper, not the test that called it. The calling test goes
    // on with an incomplete certificate and will report further failures.
    ASSERT_TRUE(c.ImportCert(Csd("EKU9003173C9.cer").string()));
    // Starts with a text, so the empty message expected at the end shows that a successful import
    // clears it.
    std::string msg = "sin tocar";
    ASSERT_TRUE(c.ImportPrivateKey(Csd("EKU9003173C9.key").string(), kPassword, msg)) << msg;
    EXPECT_EQ(msg, "");
}

std::unique_ptr<TbrlCompSat> LeeMuestra(const std::string& archivo, const std::string& version) {
    return TbrlCompSatMapperFactory::CreateInstance(version)->XmlToCompSat(Lee(Muestra(archivo)));
}

// Takes samples that already carry a seal, removes it and seals them again with the same key.
// Getting the same text proves the original string, the digest and the signature at once, because
// a single different byte in the string would change the whole seal.
TEST(Certificado, SealedSamplesSealedAgainGiveTheirOwnSeal) {
    TbrlCertificado c;
    CargaEku(c);
    EXPECT_EQ(c.SerialNumber(), "30001000000500003416");
    // The first entry spells out std::pair so that the type of the list can be deduced; the braces
    // after it rely on that.
    for (auto [archivo, version] : {std::pair{"cfdi40-valid.xml", "4.0"}, {"created-with-discounts-33.xml", "3.3"},
                                    {"created-with-discounts-40.xml", "4.0"}, {"created-cfdi40-pago20-valid.xml", "4.0"},
                                    {"created-pago-with-ns-at-root-33.xml", "3.3"}}) {
        SCOPED_TRACE(archivo);
        auto m = LeeMuestra(archivo, version);
        // A copy, needed because the model's own value is cleared before sealing.
        const std::string sello = m->Sello();
        EXPECT_EQ(m->NoCertificado(), c.SerialNumber());
        // A new certificate object keeps SHA-1; sealing sets the version's digest.
        EXPECT_EQ(c.MetodoDigestion(), "SHA1");
        // Cleared so that the comparison below can only succeed with a newly computed seal.
        m->SetSello("");
        auto mapper = TbrlCompSatMapperFactory::CreateInstance(version);
        // The mapper supplies the original string for the model, and the certificate signs it. The
        // call changes both the model, which receives the seal, and the certificate, whose digest
        // method is set.
        SellaCompSat(*mapper, *m, c);
        EXPECT_EQ(c.MetodoDigestion(), "SHA256");
        EXPECT_EQ(m->Sello(), sello);
        // The result is a code and not a truth value: 0 means that the seal matches and 1 that it
        // does not.
        EXPECT_EQ(VerificaSelloCompSat(*m), 0);
        // A changed value no longer matches the seal.
        m->SetTotal(m->Total() + "1");
        // Needed because changing the total does not renew the stored string, which would still be
        // the one that was sealed.
        mapper->SetCadenaOriginal(*m);
        EXPECT_EQ(VerificaSelloCompSat(*m), 1);
        // Puts back the starting method, since the certificate is shared by all rounds and the
        // next one expects SHA1 before it seals.
        c.SetMetodoDigestion("SHA1");
    }
}

TEST(Certificado, StampOfTheValidSampleVerifiesWithTheStampCertificate) {
    auto m = LeeMuestra("cfdi40-valid.xml", "4.0");
    const TbrlTimbreFiscalDigitalCompSat& t = m->Complemento().TimbreFiscalDigital();
    TbrlCertificado sat;
    ASSERT_TRUE(sat.ImportCert(Csd("30001000000500003456.cer").string()));
    // The stamp names the certificate that signed it. If the serial numbers differed, the
    // verification below would fail for that reason alone.
    EXPECT_EQ(sat.SerialNumber(), t.NoCertificadoSat());
    // Verification uses the method set in the object. No SellaCompSat call takes part here to
    // choose it, so it must be set by hand.
    sat.SetMetodoDigestion("SHA256");
    EXPECT_EQ(sat.VerificaSello(t.GetCadenaOriginal(), t.SelloSat()), 0);
    // One added space is enough to get 1, so the string must be passed exactly as built.
    EXPECT_EQ(sat.VerificaSello(t.GetCadenaOriginal() + " ", t.SelloSat()), 1);
    // The stamp seals the document's seal.
    EXPECT_EQ(t.SelloCfd(), m->Sello());
}

TEST(Certificado, KnownSignatureAndEncodings) {
    TbrlCertificado c;
    CargaEku(c);
    c.SetMetodoDigestion("SHA256");
    std::string datos = Lee(Csd("data-to-sign.txt"));
    // The expected file holds the raw signature, while GeneraSello returns Base64 text, so the
    // file is encoded before comparing.
    EXPECT_EQ(c.GeneraSello(datos), crypto::Base64Encode(crypto::ToBytes(Lee(Csd("data-sha256.bin")))));
    EXPECT_TRUE(c.LlavesConcuerdan());
    // The encoding decides which bytes are signed, so the same text gives two different seals.
    // UTF-8 is the default, and a seal verifies only when the same encoding is named again.
    std::string utf8 = c.GeneraSello("cadena ñ"), utf16 = c.GeneraSello("cadena ñ", TbrlCodificacionSello::UTF16);
    EXPECT_NE(utf8, utf16);
    EXPECT_EQ(c.VerificaSello("cadena ñ", utf8), 0);
    EXPECT_EQ(c.VerificaSello("cadena ñ", utf16), 1);
    EXPECT_EQ(c.VerificaSello("cadena ñ", utf16, TbrlCodificacionSello::UTF16), 0);
    EXPECT_EQ(c.VerificaSello("otra", utf8), 1);
    // A seal that is not Base64 raises an error instead of returning 1, so callers must handle
    // both outcomes.
    EXPECT_THROW(c.VerificaSello("cadena", "no es base64!"), crypto::CryptoError);
    // The well-known SHA-256 test value for abc, in upper-case hexadecimal.
    EXPECT_EQ(c.GeneraDigestion("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(c.ValidFrom().Serial(), TDateTime::FromDate(2023, 5, 18).Serial());
    EXPECT_EQ(c.ValidTo().Serial(), TDateTime::FromDate(2027, 5, 18).Serial());
    EXPECT_NE(c.SubjectName().find("ESCUELA KEMPER URGATE"), std::string::npos);
    std::vector<std::uint8_t> der;
    c.SaveCertToStream(der);
    EXPECT_EQ(crypto::Base64Encode(der).substr(0, 20), "MIIFsDCCA5igAwIBAgIU");
    c.ClearPrivateKey();
    c.SaveCertToStream(der);
    // The vector still held the certificate from the earlier call. Its being empty shows that
    // ClearPrivateKey discards the certificate too, and that saving replaces the old content.
    EXPECT_TRUE(der.empty());
}

TEST(Certificado, DigestAndCertificateTextRules) {
    TbrlCertificado c;
    EXPECT_EQ(c.MetodoDigestion(), "SHA1");
    // Names are compared exactly: case and hyphen matter, and a stronger digest is refused like
    // any unknown name.
    for (const char* malo : {"sha1", "SHA-256", "", "SHA512"})
        EXPECT_THROW(
            {
                try {
                    c.SetMetodoDigestion(malo);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "Error en TbrlCertificado: Método de digestión incorrecto.");
                    // Thrown again so that the outer EXPECT_THROW sees it. That way both the
                    // message and the type are checked, and a missing exception also fails.
                    throw;
                }
            },
            std::runtime_error);
    // A refused name leaves the previous method in place.
    EXPECT_EQ(c.MetodoDigestion(), "SHA1");
    c.SetMetodoDigestion("SHA256");
    c.SetMetodoDigestion("SHA256");
    EXPECT_EQ(c.MetodoDigestion(), "SHA256");
    // No private key: no seal.
    EXPECT_THROW(c.GeneraSello("x"), crypto::CryptoError);
    // The certificate text only after LoadKeys, not after ImportCert.
    ASSERT_TRUE(c.ImportCert(Csd("EKU9003173C9.cer").string()));
    try {
        c.GetAsString();
        // Reached only if no exception came. Without it the test would pass silently in that case.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error en TbrlCertificado: No se ha cargado aún el certificado.");
    }
    // A damaged or missing certificate file is reported by the result, without an exception.
    EXPECT_FALSE(c.ImportCert(Csd("certificate-with-error.pem").string()));
    EXPECT_FALSE(c.ImportCert(Csd("no-existe.cer").string()));
}

TEST(Certificado, KeyFileMessages) {
    test::TempDir dir("llaves");
    std::string llave = Lee(Csd("EKU9003173C9.key"));
    // The padding below subtracts this size from 3000 in unsigned arithmetic. A larger key would
    // wrap round to a huge length, so the test stops here first.
    ASSERT_LT(llave.size(), 3000u);
    test::WriteFile(dir / "truncada.key", llave.substr(0, llave.size() / 2));
    // The reader takes the key at the start of the file: padded to the limit it is read,
    // one byte more and the file is refused before it is read.
    test::WriteFile(dir / "3000.key", llave + std::string(3000 - llave.size(), '\0'));
    test::WriteFile(dir / "3001.key", llave + std::string(3001 - llave.size(), '\0'));
    // Holds one key file with the expected result and message. A wrong password has its own text,
    // a file that cannot be opened another, and a cut, oversized or unrelated file shares the
    // format message.
    struct Caso {
        std::filesystem::path archivo;
        const char* password;
        bool ok;
        const char* mensaje;
    } casos[] = {
        {Csd("EKU9003173C9.key"), "otra", false, "La contraseña de la llave privada está incorrecta."},
        {dir / "truncada.key", kPassword, false, "El formato de la llave privada está incorrecto."},
        {dir / "3001.key", kPassword, false, "El formato de la llave privada está incorrecto."},
        {dir / "no-existe.key", kPassword, false, "No se pudo leer el archivo de la llave privada."},
        {Csd("EKU9003173C9.cer"), kPassword, false, "El formato de la llave privada está incorrecto."},
        {dir / "3000.key", kPassword, true, ""},
    };
    for (const Caso& c : casos) {
        TbrlCertificado cert;
        // A leftover text from before, which must be replaced on failure and emptied on success.
        std::string msg = "anterior";
        EXPECT_EQ(cert.ImportPrivateKey(c.archivo.string(), c.password, msg), c.ok) << c.archivo;
        EXPECT_EQ(msg, c.mensaje) << c.archivo;
        // After a failed import no key may remain in the object, and after a good one it must be
        // there.
        EXPECT_EQ(cert.PrivateKey().empty(), !c.ok);
    }
}

TEST(SelloCompSat, DigestPerVersionAndDate) {
    struct Caso {
        const char* version;
        const char* fecha;
        const char* metodo;
    } casos[] = {
        {"4.0", "2022-01-01T00:00:00", "SHA256"}, {"3.3", "2017-07-01T00:00:00", "SHA256"},
        {"3.2", "2012-01-01T00:00:00", "SHA1"},   {"3.0", "2011-05-20T09:15:00", "SHA1"},
        {"2.2", "2012-01-01T00:00:00", "SHA1"},   {"2.0", "2011-01-01T00:00:00", "SHA1"},
        {"2.0", "2010-12-31T23:59:59", "MD5"},
    };
    // Only 2.0 is tested with two dates, because its digest depends on them: the last second of
    // 2010 gives MD5 and the first of 2011 gives SHA1.
    for (const Caso& c : casos) EXPECT_EQ(MetodoDigestionCfdi(c.version, c.fecha), c.metodo) << c.version << c.fecha;
    EXPECT_THROW(MetodoDigestionCfdi("1.0", "2020-01-01"), TbrlException);
}

// SHA-1 and MD5 seals cannot be checked against sealed samples here: openssl checks them.
TEST(SelloCompSat, OlderVersionsSealedWithTheirDigestVerifyWithOpenssl) {
    test::TempDir dir("openssl");
    test::WriteFile(dir / "pub.pem", "");
    // Extracts the public key from the certificate, because openssl dgst -verify takes a public
    // key file and not a certificate.
    Resultado pub = Ejecuta({"openssl", "x509", "-in", Csd("EKU9003173C9.cer.pem").string(), "-pubkey", "-noout"});
    ASSERT_EQ(pub.Codigo, 0) << pub.Errores;
    test::WriteFile(dir / "pub.pem", pub.Salida);
    TbrlCertificado c;
    CargaEku(c);
    struct Caso {
        const char* archivo;
        const char* version;
        // The digest that openssl is told to use. It is given separately from the code under test,
        // so a wrong choice by SellaCompSat makes the verification fail.
        const char* opcion;
    } casos[] = {{"cfdi32-completo.xml", "3.2", "-sha1"}, {"cfd22-completo.xml", "2.2", "-sha1"},
                 {"cfd20-completo.xml", "2.0", "-md5"}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.archivo);
        auto mapper = TbrlCompSatMapperFactory::CreateInstance(k.version);
        auto m = mapper->XmlToCompSat(Lee(Datos(k.archivo)));
        // The certificate is reused without resetting its method: each call sets the one its
        // version needs, changing from SHA1 to MD5 for the last document.
        SellaCompSat(*mapper, *m, c);
        // The file must hold exactly the bytes that were signed. Even a line break added at the
        // end would make openssl reject the seal.
        test::WriteFile(dir / "cadena.txt", m->CadenaOriginal());
        // The model keeps the seal as Base64, but openssl expects the raw signature, so it is
        // decoded first.
        test::WriteFile(dir / "sello.bin", crypto::ToString(crypto::Base64Decode(m->Sello())));
        Resultado r = Ejecuta({"openssl", "dgst", k.opcion, "-verify", (dir / "pub.pem").string(), "-signature",
                               (dir / "sello.bin").string(), (dir / "cadena.txt").string()});
        EXPECT_EQ(r.Codigo, 0) << r.Salida << r.Errores;
        EXPECT_NE(r.Salida.find("Verified OK"), std::string::npos);
    }
}

TEST(SelloCompSat, DocumentWithUnsupportedComplementIsNotSealed) {
    TbrlCertificado c;
    CargaEku(c);
    auto mapper = TbrlCompSatMapperFactory::CreateInstance("4.0");
    auto m = mapper->XmlToCompSat(Lee(Muestra("samples40/cfdv40-aerolineas.xml")));
    try {
        // Sealing has to stop before signing: an empty original string could be signed too, and
        // that seal would say nothing about the document.
        SellaCompSat(*mapper, *m, c);
        ADD_FAILURE();
    } catch (const TbrlException& e) {
        // The message names the complement, so the user learns which part of the document prevents
        // the seal.
        EXPECT_EQ(e.Message(),
                  "No es posible obtener la cadena original del comprobante: el complemento aerolineas:AerolineasV1.0 no "
                  "está soportado.");
    }
    EXPECT_EQ(m->Sello(), "");
    // Verification raises as well, rather than returning 1, which would wrongly suggest that a
    // seal was compared and did not match.
    EXPECT_THROW(VerificaSelloCompSat(*m), TbrlException);
}

}  // namespace
}  // namespace brl
