#pragma once
// bcrypt password hashes: "$2" + variant letter + "$" + two-digit cost + "$" + 22
// characters of salt + 31 characters of digest, in bcrypt's own Base64 alphabet.
// The variants "a", "b" and "y" go through the system's libcrypt; the plain variant
// "$2$" (no variant letter, 59 characters), which libcrypt refuses, and passwords that
// libcrypt cannot take (a zero byte inside, more than 511 bytes) are computed by the
// layer's own Blowfish core. The plain variant differs only in leaving out the key's
// terminating zero byte.
#include <string>
#include <string_view>

#include "platform/crypto/CryptoBase.h"

namespace brl::crypto {

struct BcryptSetting {
    std::string Variant;  // "", "a", "b" or "y"
    unsigned Cost = 10;
    Bytes Salt;           // 16 bytes
};

// Parses the leading "$2?$cc$" + 22 salt characters of a setting or a whole hash.
// Throws CryptoError when the text has no such form.
BcryptSetting ParseBcryptSetting(std::string_view text);
std::string FormatBcryptSetting(const BcryptSetting& setting);

// The whole hash text for the password (its bytes as given) and the setting.
std::string BcryptHash(std::string_view password, const BcryptSetting& setting);
// The same text computed by the own core whatever the variant.
std::string BcryptHashWithOwnCore(std::string_view password, const BcryptSetting& setting);
// A fresh 16-byte random salt with the given variant and cost.
std::string BcryptHashNew(std::string_view password, const std::string& variant, unsigned cost);
// True when the hash has one of the forms above and the password gives the same
// digest. Never throws.
bool BcryptVerify(std::string_view password, std::string_view hash);

// bcrypt's Base64 alphabet "./A-Za-z0-9", no padding.
std::string BcryptBase64Encode(ByteView data);
Bytes BcryptBase64Decode(std::string_view text);

}  // namespace brl::crypto
