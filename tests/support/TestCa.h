#pragma once
// A certificate authority made with openssl at test time, and the certificates it
// signs (EC P-256 keys, valid for two days). Each object writes its files into the
// folder it is given; the folder's owner removes them.
//
//   brl::test::TempDir dir;
//   brl::test::TestCa ca(dir.path() / "ca");
//   auto server = ca.MakeServerCert("server");                  // localhost and 127.0.0.1
//   auto client = ca.MakeClientCert("client", "Cliente Prueba", "secreto");
//   // ca.CertFile(): the PEM to trust; server.cert/server.key: PEM; client.pfx: PKCS#12
#include <filesystem>
#include <string>

namespace brl::test {

struct TestCertFiles {
    std::filesystem::path cert;  // PEM certificate
    std::filesystem::path key;   // PEM private key, unencrypted
    std::filesystem::path pfx;   // PKCS#12 with certificate, key and CA (client certificates)
    std::string pfxPassword;
};

class TestCa {
public:
    explicit TestCa(const std::filesystem::path& folder, const std::string& commonName = "Brl Test CA");

    const std::filesystem::path& CertFile() const { return cert_; }
    const std::filesystem::path& KeyFile() const { return key_; }
    const std::filesystem::path& Folder() const { return folder_; }

    // san: subjectAltName entries, as openssl writes them.
    TestCertFiles MakeServerCert(const std::string& name, const std::string& commonName = "localhost",
                                 const std::string& san = "DNS:localhost,IP:127.0.0.1");
    // legacyPfx: the PKCS#12 file uses the old RC2/3DES encryption instead of AES.
    TestCertFiles MakeClientCert(const std::string& name, const std::string& commonName,
                                 const std::string& pfxPassword, bool legacyPfx = false);

private:
    TestCertFiles Sign(const std::string& name, const std::string& commonName, const std::string& extensions);

    std::filesystem::path folder_;
    std::filesystem::path cert_;
    std::filesystem::path key_;
    int serial_ = 1;
};

}  // namespace brl::test
