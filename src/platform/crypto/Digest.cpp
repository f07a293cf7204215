#include "platform/crypto/Digest.h"

#include <memory>

#include <openssl/evp.h>

namespace brl::crypto {

namespace {
const char* DigestName(DigestAlg alg) {
    switch (alg) {
        case DigestAlg::MD5: return "MD5";
        case DigestAlg::SHA1: return "SHA1";
        case DigestAlg::SHA256: return "SHA256";
    }
    return "SHA256";
}
}  // namespace

Bytes Digest(DigestAlg alg, ByteView data) {
    EnsureProviders();
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, DigestName(alg), nullptr),
                                                       EVP_MD_free);
    if (!md) ThrowOpenSsl(std::string("Digest ") + DigestName(alg) + " not available");
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md.get())));
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, md.get(), nullptr) != 1)
        ThrowOpenSsl("Digest failed");
    out.resize(len);
    return out;
}

}  // namespace brl::crypto
