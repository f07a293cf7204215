#pragma once
// Message digests.
#include "platform/crypto/CryptoBase.h"

namespace brl::crypto {

enum class DigestAlg { MD5, SHA1, SHA256 };

Bytes Digest(DigestAlg alg, ByteView data);
inline Bytes Sha256(ByteView data) { return Digest(DigestAlg::SHA256, data); }

}  // namespace brl::crypto
