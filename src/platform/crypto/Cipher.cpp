#include "platform/crypto/Cipher.h"

#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace brl::crypto {

namespace {

using CipherPtr = std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)>;
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherPtr FetchCipher(const CipherSpec& spec, std::size_t keySize) {
    std::string name;
    if (spec.Alg == CipherAlg::Blowfish) {
        if (keySize < 1 || keySize > 72) throw CryptoError("Blowfish key must be 1 to 72 bytes long");
        if (!EnsureProviders()) throw CryptoError("Blowfish is not available: the OpenSSL legacy provider did not load");
        name = "BF";
    } else {
        if (keySize != 16 && keySize != 24 && keySize != 32)
            throw CryptoError("AES key must be 16, 24 or 32 bytes long");
        EnsureProviders();
        name = "AES-" + std::to_string(keySize * 8);
    }
    name += spec.Mode == CipherMode::CBC ? "-CBC" : "-ECB";
    CipherPtr c(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr), EVP_CIPHER_free);
    if (!c) ThrowOpenSsl("Cipher " + name + " not available");
    return c;
}

Bytes Run(const CipherSpec& spec, ByteView key, ByteView iv, ByteView data, bool encrypt) {
    CipherPtr cipher = FetchCipher(spec, key.size());
    std::size_t block = BlockSize(spec.Alg);
    if (spec.Mode == CipherMode::CBC && iv.size() != block)
        throw CryptoError("Initialisation vector must be " + std::to_string(block) + " bytes long");
    if ((!encrypt || !spec.Padding) && data.size() % block != 0)
        throw CryptoError("Data length is not a multiple of the block size");
    if (!encrypt && spec.Padding && data.empty()) throw CryptoError("No cipher text to decipher");

    CtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) ThrowOpenSsl("Cipher context");
    // Blowfish's key length is variable: set it before the key is given.
    std::size_t keyLen = key.size();
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_KEYLEN, &keyLen), OSSL_PARAM_END};
    if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, encrypt ? 1 : 0, params) != 1)
        ThrowOpenSsl("Cipher set-up failed");
    if (EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(),
                           spec.Mode == CipherMode::CBC ? iv.data() : nullptr, encrypt ? 1 : 0, nullptr) != 1)
        ThrowOpenSsl("Cipher key set-up failed");
    EVP_CIPHER_CTX_set_padding(ctx.get(), spec.Padding ? 1 : 0);

    Bytes out(data.size() + block);
    int n1 = 0, n2 = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1)
        ThrowOpenSsl(encrypt ? "Encipherment failed" : "Decipherment failed");
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
        if (!encrypt) {
            TakeOpenSslErrors();
            throw CryptoError("Invalid padding (wrong key or damaged cipher text)");
        }
        ThrowOpenSsl("Encipherment failed");
    }
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

}  // namespace

std::size_t BlockSize(CipherAlg alg) { return alg == CipherAlg::Blowfish ? 8 : 16; }

Bytes Encrypt(const CipherSpec& spec, ByteView key, ByteView iv, ByteView data) {
    return Run(spec, key, iv, data, true);
}

Bytes Decrypt(const CipherSpec& spec, ByteView key, ByteView iv, ByteView data) {
    return Run(spec, key, iv, data, false);
}

}  // namespace brl::crypto
