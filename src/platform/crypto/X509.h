#pragma once
// X.509 certificates, private keys (PKCS#8, plain and password-protected), PKCS#12
// (PFX) files and RSA signatures of the PKCS#1 v1.5 form.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/CryptoBase.h"
#include "platform/crypto/Digest.h"

namespace brl::crypto {

// A calendar date and time in UTC.
struct UtcTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// A public or private key (shared, immutable once made).
class PKey {
public:
    PKey() = default;
    bool IsNull() const { return !key_; }
    bool HasPrivate() const;
    // The key as an unencrypted PKCS#8 (private) structure in DER.
    Bytes PrivateKeyDer() const;
    // OpenSSL's EVP_PKEY*, for the TLS layer.
    void* Native() const { return key_.get(); }

    static PKey FromNative(void* evpPkey);  // takes ownership
    // An unencrypted private key in DER (PKCS#8 or the traditional RSA form) or PEM.
    static PKey FromPrivateKey(ByteView data);

private:
    std::shared_ptr<void> key_;
};

// Result codes of the password-protected PKCS#8 reader.
inline constexpr int kPkcs8Ok = 0;
inline constexpr int kPkcs8Malformed = 8961;
inline constexpr int kPkcs8WrongPassword = 8964;

struct Pkcs8Result {
    int Code = kPkcs8Ok;
    std::string Detail;  // the library's reason when Code is not kPkcs8Ok
    PKey Key;
};

// Reads an encrypted PKCS#8 private key (DER, or PEM "ENCRYPTED PRIVATE KEY").
Pkcs8Result ReadEncryptedPkcs8(ByteView data, const std::string& password);

class X509Cert {
public:
    X509Cert() = default;
    bool IsNull() const { return !cert_; }

    // DER, PEM, or the Base64 text of the DER form (blanks and line breaks allowed).
    // Throws CryptoError.
    static X509Cert Parse(ByteView data);
    static X509Cert FromDer(ByteView der);
    static X509Cert FromNative(void* x509);  // takes ownership

    Bytes Der() const;
    // The serial number's magnitude bytes, most significant first.
    Bytes SerialBytes() const;
    // Attribute of the subject or issuer name as UTF-8; empty when absent.
    std::string SubjectAttribute(const std::string& shortName) const;  // "CN", "O", ...
    std::string IssuerAttribute(const std::string& shortName) const;
    std::string SubjectText() const;  // one line, RFC 2253 order
    std::string IssuerText() const;
    UtcTime NotBefore() const;
    UtcTime NotAfter() const;
    PKey PublicKey() const;
    // OpenSSL's X509*, for the TLS layer.
    void* Native() const { return cert_.get(); }

private:
    std::shared_ptr<void> cert_;
};

// Result codes of the PKCS#12 reader.
inline constexpr int kPkcs12Ok = 0;
inline constexpr int kPkcs12InvalidFormat = 7937;
inline constexpr int kPkcs12WrongPassword = 7955;

struct Pkcs12Contents {
    int Code = kPkcs12Ok;
    std::string Detail;  // the library's reason when Code is not kPkcs12Ok
    X509Cert Cert;       // the certificate (the one matching the key when there is one)
    PKey Key;            // may be null
    std::vector<X509Cert> Chain;
};

Pkcs12Contents ReadPkcs12(ByteView der, const std::string& password);
// A PKCS#12 file (AES-256 and PBKDF2, SHA-256 MAC) with the certificate, its key when
// given, and the chain. Throws CryptoError.
Bytes WritePkcs12(const X509Cert& cert, const PKey& key, const std::vector<X509Cert>& chain,
                  const std::string& password, const std::string& friendlyName = "");

// RSA PKCS#1 v1.5 signature of the data with the given digest. Throws CryptoError.
Bytes RsaSign(const PKey& privateKey, DigestAlg alg, ByteView data);
// True when the signature is valid; false when it is not. Throws CryptoError only when
// the key cannot verify at all.
bool RsaVerify(const PKey& publicKey, DigestAlg alg, ByteView data, ByteView signature);

}  // namespace brl::crypto
