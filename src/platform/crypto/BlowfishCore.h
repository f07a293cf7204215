#pragma once
// Blowfish with its key schedule open, as bcrypt's expensive key set-up needs it.
// The plain cipher for data is in Cipher.h (OpenSSL); this one serves bcrypt.
#include <array>
#include <cstdint>

#include "platform/crypto/CryptoBase.h"

namespace brl::crypto {

class BlowfishState {
public:
    // The initial state: the hexadecimal digits of the fractional part of pi.
    BlowfishState();

    void Encrypt(std::uint32_t& l, std::uint32_t& r) const;

    // The standard key schedule: the key (repeated as needed, no bytes at all counting
    // as zeros) is folded into the P-array, then P and S are replaced by chained
    // encipherments. With a salt, its words (repeated) are folded into each block
    // before it is enciphered, as bcrypt's set-up does.
    void ExpandKey(ByteView key);
    void ExpandKey(ByteView key, ByteView salt);

private:
    std::uint32_t F(std::uint32_t x) const;

    std::array<std::uint32_t, 18> P_;
    std::array<std::array<std::uint32_t, 256>, 4> S_;
};

// bcrypt's digest: the expensive set-up with 2^cost rounds over the key and the
// 16-byte salt, then 64 encipherments of "OrpheanBeholderScryDoubt". Returns the 24
// cipher bytes (bcrypt texts keep the first 23). The key is used as given: callers add
// the terminating zero byte where the variant wants it.
Bytes EksBlowfishDigest(ByteView key, ByteView salt16, unsigned cost);

}  // namespace brl::crypto
