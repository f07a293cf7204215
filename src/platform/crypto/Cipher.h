#pragma once
// Block ciphers: Blowfish (OpenSSL legacy provider) and AES, in ECB or CBC mode,
// with PKCS#5 padding or none.
#include "platform/crypto/CryptoBase.h"

namespace brl::crypto {

enum class CipherAlg { Blowfish, AES };
enum class CipherMode { ECB, CBC };

struct CipherSpec {
    CipherAlg Alg = CipherAlg::AES;
    CipherMode Mode = CipherMode::CBC;
    bool Padding = true;  // PKCS#5
};

// Block size in bytes: 8 for Blowfish, 16 for AES.
std::size_t BlockSize(CipherAlg alg);

// Blowfish takes keys of 1 to 72 bytes (every byte counts); AES keys of 16, 24 or
// 32 bytes choose AES-128/192/256. The vector is one block long in CBC mode and
// ignored in ECB mode. Throws CryptoError (bad key or vector size, bad padding on
// deciphering, a length that is not whole blocks without padding).
Bytes Encrypt(const CipherSpec& spec, ByteView key, ByteView iv, ByteView data);
Bytes Decrypt(const CipherSpec& spec, ByteView key, ByteView iv, ByteView data);

}  // namespace brl::crypto
