#include "platform/crypto/X509.h"

#include <cctype>
#include <ctime>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace brl::crypto {

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

BioPtr MemBio(ByteView data) {
    BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())), BIO_free);
    if (!bio) ThrowOpenSsl("Memory buffer");
    return bio;
}

std::string BioText(BIO* bio) {
    char* p = nullptr;
    long n = BIO_get_mem_data(bio, &p);
    return n > 0 ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

bool LooksLikePem(ByteView data) {
    std::size_t i = 0;
    while (i < data.size() && std::isspace(data[i])) ++i;
    static constexpr std::string_view kBegin = "-----BEGIN";
    return data.size() - i >= kBegin.size() &&
           std::string_view(reinterpret_cast<const char*>(data.data() + i), kBegin.size()) == kBegin;
}

X509* X(const std::shared_ptr<void>& p) { return static_cast<X509*>(p.get()); }
EVP_PKEY* K(const std::shared_ptr<void>& p) { return static_cast<EVP_PKEY*>(p.get()); }

const EVP_MD* DigestMd(DigestAlg alg) {
    switch (alg) {
        case DigestAlg::MD5: return EVP_md5();
        case DigestAlg::SHA1: return EVP_sha1();
        case DigestAlg::SHA256: return EVP_sha256();
    }
    return EVP_sha256();
}

std::string NameAttribute(const X509_NAME* name, const std::string& shortName) {
    int nid = OBJ_txt2nid(shortName.c_str());
    if (nid == NID_undef || !name) return {};
    int idx = X509_NAME_get_index_by_NID(name, nid, -1);
    if (idx < 0) return {};
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx));
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, value);
    if (n < 0) {
        TakeOpenSslErrors();
        return {};
    }
    std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
    return out;
}

std::string NameText(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    return BioText(bio.get());
}

UtcTime ToUtc(const ASN1_TIME* t) {
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) ThrowOpenSsl("Invalid certificate time");
    return UtcTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string Reason() {
    std::string r = TakeOpenSslErrors();
    return r.empty() ? "unknown reason" : r;
}

}  // namespace

// ---- PKey

PKey PKey::FromNative(void* evpPkey) {
    PKey k;
    if (evpPkey) k.key_ = std::shared_ptr<void>(evpPkey, [](void* p) { EVP_PKEY_free(static_cast<EVP_PKEY*>(p)); });
    return k;
}

bool PKey::HasPrivate() const {
    if (!key_) return false;
    // A key pair can derive its public part; trying to export the private part tells.
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(K(key_));
    TakeOpenSslErrors();
    if (!p8) return false;
    PKCS8_PRIV_KEY_INFO_free(p8);
    return true;
}

Bytes PKey::PrivateKeyDer() const {
    if (!key_) throw CryptoError("No key");
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(K(key_));
    if (!p8) ThrowOpenSsl("The key has no private part");
    unsigned char* der = nullptr;
    int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (n <= 0) ThrowOpenSsl("Private key encoding failed");
    Bytes out(der, der + n);
    OPENSSL_clear_free(der, static_cast<std::size_t>(n));
    return out;
}

PKey PKey::FromPrivateKey(ByteView data) {
    EnsureProviders();
    EVP_PKEY* key = nullptr;
    if (LooksLikePem(data)) {
        BioPtr bio = MemBio(data);
        key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(""));
    } else {
        const unsigned char* p = data.data();
        key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(data.size()));
    }
    if (!key) ThrowOpenSsl("Invalid private key");
    return FromNative(key);
}

Pkcs8Result ReadEncryptedPkcs8(ByteView data, const std::string& password) {
    EnsureProviders();
    Pkcs8Result r;
    X509_SIG* sig = nullptr;
    if (LooksLikePem(data)) {
        BioPtr bio = MemBio(data);
        sig = PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr);
    } else {
        const unsigned char* p = data.data();
        sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(data.size()));
    }
    if (!sig) {
        r.Code = kPkcs8Malformed;
        r.Detail = "Not an encrypted PKCS#8 key: " + Reason();
        return r;
    }
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_decrypt(sig, password.c_str(), static_cast<int>(password.size()));
    X509_SIG_free(sig);
    if (!p8) {
        r.Code = kPkcs8WrongPassword;
        r.Detail = "The key could not be deciphered with the password: " + Reason();
        return r;
    }
    EVP_PKEY* key = EVP_PKCS82PKEY(p8);
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (!key) {
        r.Code = kPkcs8Malformed;
        r.Detail = "Invalid private key: " + Reason();
        return r;
    }
    r.Key = PKey::FromNative(key);
    return r;
}

// ---- X509Cert

X509Cert X509Cert::FromNative(void* x509) {
    X509Cert c;
    if (x509) c.cert_ = std::shared_ptr<void>(x509, [](void* p) { X509_free(static_cast<X509*>(p)); });
    return c;
}

X509Cert X509Cert::FromDer(ByteView der) {
    EnsureProviders();
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x) ThrowOpenSsl("Invalid certificate");
    if (p != der.data() + der.size()) {
        X509_free(x);
        throw CryptoError("Invalid certificate: data after the certificate");
    }
    return FromNative(x);
}

X509Cert X509Cert::Parse(ByteView data) {
    EnsureProviders();
    if (LooksLikePem(data)) {
        BioPtr bio = MemBio(data);
        X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (!x) ThrowOpenSsl("Invalid certificate");
        return FromNative(x);
    }
    if (!data.empty() && data[0] == 0x30) return FromDer(data);
    std::string text;
    for (std::uint8_t c : data)
        if (!std::isspace(c)) text += static_cast<char>(c);
    if (text.empty()) throw CryptoError("Invalid certificate: no data");
    return FromDer(Base64Decode(text));
}

Bytes X509Cert::Der() const {
    if (!cert_) throw CryptoError("No certificate");
    unsigned char* der = nullptr;
    int n = i2d_X509(X(cert_), &der);
    if (n <= 0) ThrowOpenSsl("Certificate encoding failed");
    Bytes out(der, der + n);
    OPENSSL_free(der);
    return out;
}

Bytes X509Cert::SerialBytes() const {
    if (!cert_) throw CryptoError("No certificate");
    const ASN1_INTEGER* serial = X509_get0_serialNumber(X(cert_));
    const unsigned char* d = ASN1_STRING_get0_data(serial);
    return Bytes(d, d + ASN1_STRING_length(serial));
}

std::string X509Cert::SubjectAttribute(const std::string& shortName) const {
    if (!cert_) throw CryptoError("No certificate");
    return NameAttribute(X509_get_subject_name(X(cert_)), shortName);
}

std::string X509Cert::IssuerAttribute(const std::string& shortName) const {
    if (!cert_) throw CryptoError("No certificate");
    return NameAttribute(X509_get_issuer_name(X(cert_)), shortName);
}

std::string X509Cert::SubjectText() const {
    if (!cert_) throw CryptoError("No certificate");
    return NameText(X509_get_subject_name(X(cert_)));
}

std::string X509Cert::IssuerText() const {
    if (!cert_) throw CryptoError("No certificate");
    return NameText(X509_get_issuer_name(X(cert_)));
}

UtcTime X509Cert::NotBefore() const {
    if (!cert_) throw CryptoError("No certificate");
    return ToUtc(X509_get0_notBefore(X(cert_)));
}

UtcTime X509Cert::NotAfter() const {
    if (!cert_) throw CryptoError("No certificate");
    return ToUtc(X509_get0_notAfter(X(cert_)));
}

PKey X509Cert::PublicKey() const {
    if (!cert_) throw CryptoError("No certificate");
    EVP_PKEY* k = X509_get_pubkey(X(cert_));
    if (!k) ThrowOpenSsl("The certificate's public key cannot be read");
    return PKey::FromNative(k);
}

// ---- PKCS#12

Pkcs12Contents ReadPkcs12(ByteView der, const std::string& password) {
    EnsureProviders();
    Pkcs12Contents r;
    const unsigned char* p = der.data();
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
    if (!p12) {
        r.Code = kPkcs12InvalidFormat;
        r.Detail = "Not a PKCS#12 file: " + Reason();
        return r;
    }
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> guard(p12, PKCS12_free);
    const char* pass = password.c_str();
    bool macChecked = false;
    if (PKCS12_mac_present(p12)) {
        if (PKCS12_verify_mac(p12, pass, -1) != 1) {
            if (password.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1) {
                pass = nullptr;
            } else {
                TakeOpenSslErrors();
                r.Code = kPkcs12WrongPassword;
                r.Detail = "The PKCS#12 password is wrong (integrity check failed)";
                return r;
            }
        }
        macChecked = true;
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    if (PKCS12_parse(p12, pass, &key, &cert, &ca) != 1) {
        r.Code = macChecked ? kPkcs12InvalidFormat : kPkcs12WrongPassword;
        r.Detail = "The PKCS#12 contents cannot be read: " + Reason();
        return r;
    }
    r.Key = PKey::FromNative(key);
    r.Cert = X509Cert::FromNative(cert);
    if (ca) {
        while (sk_X509_num(ca) > 0) r.Chain.push_back(X509Cert::FromNative(sk_X509_shift(ca)));
        sk_X509_free(ca);
    }
    if (r.Cert.IsNull()) {
        if (!r.Chain.empty()) {
            r.Cert = r.Chain.front();
            r.Chain.erase(r.Chain.begin());
        } else {
            r.Code = kPkcs12InvalidFormat;
            r.Detail = "The PKCS#12 file holds no certificate";
            r.Key = PKey();
        }
    }
    return r;
}

Bytes WritePkcs12(const X509Cert& cert, const PKey& key, const std::vector<X509Cert>& chain,
                  const std::string& password, const std::string& friendlyName) {
    EnsureProviders();
    if (cert.IsNull()) throw CryptoError("No certificate");
    STACK_OF(X509)* ca = sk_X509_new_null();
    for (const auto& c : chain) {
        X509_up_ref(static_cast<X509*>(c.Native()));
        sk_X509_push(ca, static_cast<X509*>(c.Native()));
    }
    PKCS12* p12 = PKCS12_create(password.c_str(), friendlyName.empty() ? nullptr : friendlyName.c_str(),
                                key.IsNull() ? nullptr : static_cast<EVP_PKEY*>(key.Native()),
                                static_cast<X509*>(cert.Native()), ca, NID_aes_256_cbc, NID_aes_256_cbc,
                                PKCS12_DEFAULT_ITER, PKCS12_DEFAULT_ITER, 0);
    sk_X509_pop_free(ca, X509_free);
    if (!p12) ThrowOpenSsl("PKCS#12 export failed");
    unsigned char* der = nullptr;
    int n = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    if (n <= 0) ThrowOpenSsl("PKCS#12 encoding failed");
    Bytes out(der, der + n);
    OPENSSL_free(der);
    return out;
}

// ---- RSA signatures

Bytes RsaSign(const PKey& privateKey, DigestAlg alg, ByteView data) {
    EnsureProviders();
    if (privateKey.IsNull()) throw CryptoError("No private key to sign with");
    auto* pkey = static_cast<EVP_PKEY*>(privateKey.Native());
    if (!EVP_PKEY_is_a(pkey, "RSA")) throw CryptoError("The key is not an RSA key");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    if (EVP_DigestSignInit(ctx.get(), &pctx, DigestMd(alg), nullptr, pkey) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
        ThrowOpenSsl("Signature set-up failed");
    std::size_t len = 0;
    if (EVP_DigestSign(ctx.get(), nullptr, &len, data.data(), data.size()) != 1) ThrowOpenSsl("Signature failed");
    Bytes sig(len);
    if (EVP_DigestSign(ctx.get(), sig.data(), &len, data.data(), data.size()) != 1) ThrowOpenSsl("Signature failed");
    sig.resize(len);
    return sig;
}

bool RsaVerify(const PKey& publicKey, DigestAlg alg, ByteView data, ByteView signature) {
    EnsureProviders();
    if (publicKey.IsNull()) throw CryptoError("No key to verify with");
    auto* pkey = static_cast<EVP_PKEY*>(publicKey.Native());
    if (!EVP_PKEY_is_a(pkey, "RSA")) throw CryptoError("The key is not an RSA key");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    if (EVP_DigestVerifyInit(ctx.get(), &pctx, DigestMd(alg), nullptr, pkey) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
        ThrowOpenSsl("Verification set-up failed");
    int rc = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size());
    TakeOpenSslErrors();
    return rc == 1;
}

}  // namespace brl::crypto
