/*
 * Makes a short-lived certificate authority and the certificates under it by running the openssl
 * program. The constructor writes the authority's certificate and key, which have to exist before
 * Sign can hand both files to openssl. The two Make methods choose the extensions for Sign, and
 * the client one then packs the result as PKCS#12. The steps pass their results on as files in
 * folder_, and a command that fails raises, so the steps after it do not run.
 */
#include "support/TestCa.h"

#include <stdexcept>

#include "support/SmtpSink.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace brl::test {

namespace {

// The program's output is kept in `out` and shows up only on failure, after the command line in
// the exception's text.
void Run(const std::vector<std::string>& argv) {
    std::string out;
    if (RunProgram(argv, &out) != 0) {
        std::string line;
        for (const auto& a : argv) line += a + " ";
        throw std::runtime_error("command failed: " + line + "\n" + out);
    }
}

// -nodes leaves the private key unencrypted, so the later commands that read it do not stop to ask
// for a passphrase.
const std::vector<std::string> kEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

}  // namespace

TestCa::TestCa(const fs::path& folder, const std::string& commonName) : folder_(folder) {
    fs::create_directories(folder_);
    cert_ = folder_ / "ca.pem";
    key_ = folder_ / "ca.key";
    std::vector<std::string> argv = {"/usr/bin/openssl", "req", "-utf8", "-x509"};
    argv.insert(argv.end(), kEcKey.begin(), kEcKey.end());
    argv.insert(argv.end(), {"-keyout", key_.string(), "-out", cert_.string(), "-days", "2", "-subj",
                             "/CN=" + commonName, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                             "keyUsage=critical,keyCertSign,cRLSign"});
    Run(argv);
}

TestCertFiles TestCa::Sign(const std::string& name, const std::string& commonName, const std::string& extensions) {
    TestCertFiles f;
    f.cert = folder_ / (name + ".pem");
    f.key = folder_ / (name + ".key");
    fs::path csr = folder_ / (name + ".csr");
    fs::path ext = folder_ / (name + ".ext");
    // x509 -req reads the extensions from the file given with -extfile, so the text has to be on
    // disk before the signing command runs.
    WriteFile(ext, extensions);
    std::vector<std::string> req = {"/usr/bin/openssl", "req", "-utf8"};
    req.insert(req.end(), kEcKey.begin(), kEcKey.end());
    req.insert(req.end(), {"-keyout", f.key.string(), "-out", csr.string(), "-subj", "/CN=" + commonName});
    Run(req);
    // The serial goes up before it is used: serial_ starts at 1, so the first certificate gets 2
    // and the second 3.
    Run({"/usr/bin/openssl", "x509", "-req", "-in", csr.string(), "-CA", cert_.string(), "-CAkey", key_.string(),
         "-set_serial", std::to_string(++serial_), "-out", f.cert.string(), "-days", "2", "-extfile", ext.string()});
    return f;
}

TestCertFiles TestCa::MakeServerCert(const std::string& name, const std::string& commonName, const std::string& san) {
    return Sign(name, commonName,
                "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
                "subjectAltName=" + san + "\n");
}

TestCertFiles TestCa::MakeClientCert(const std::string& name, const std::string& commonName,
                                     const std::string& pfxPassword, bool legacyPfx) {
    TestCertFiles f = Sign(name, commonName,
                           "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                           "extendedKeyUsage=clientAuth\n");
    f.pfx = folder_ / (name + ".pfx");
    f.pfxPassword = pfxPassword;
    std::vector<std::string> argv = {"/usr/bin/openssl", "pkcs12", "-export", "-in", f.cert.string(), "-inkey", f.key.string(),
                                     "-certfile", cert_.string(), "-name", commonName, "-out", f.pfx.string(),
                                     "-passout", "pass:" + pfxPassword};
    if (legacyPfx) argv.push_back("-legacy");
    Run(argv);
    return f;
}

}  // namespace brl::test
