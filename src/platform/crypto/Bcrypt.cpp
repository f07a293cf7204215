/*
 * Computes and checks bcrypt hashes. A setting (variant letter, cost and salt) is read from, or
 * written as, the text in front of a digest. Hashing goes to libcrypt for the variants a, b and y,
 * and to the program's own Blowfish core for the plain variant and for passwords libcrypt cannot
 * take. Verifying parses the setting out of the stored hash, hashes the password again with it and
 * compares the digests.
 */
#include "platform/crypto/Bcrypt.h"

#include <cstring>
#include <memory>

#include <crypt.h>

#include "platform/crypto/BlowfishCore.h"

namespace brl::crypto {

namespace {

constexpr std::string_view kAlphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Six bits per character: 22 characters hold 132 bits for a salt of 128, and 31 hold 186 for a
// digest of 184.
constexpr std::size_t kSaltChars = 22;
constexpr std::size_t kDigestChars = 31;

// libcrypt takes a C string of fewer than 512 bytes.
constexpr std::size_t kLibcryptMaxPassword = 511;

std::string DigestWithOwnCore(std::string_view password, const BcryptSetting& s) {
    // The plain variant keys with the password's bytes alone; the lettered variants add
    // a terminating zero byte. Only the first 72 bytes count.
    std::string key(password.substr(0, 72));
    // A password that already fills 72 bytes gets no zero byte, as it would lie beyond the part
    // that counts.
    if (!s.Variant.empty() && key.size() < 72) key.push_back('\0');
    Bytes digest = EksBlowfishDigest(ByteView(key), s.Salt, s.Cost);
    // bcrypt text keeps only 23 digest bytes, which encode to the 31 characters of kDigestChars.
    digest.resize(23);
    return FormatBcryptSetting(s) + BcryptBase64Encode(digest);
}

std::string DigestWithLibcrypt(std::string_view password, const BcryptSetting& s) {
    std::string pw(password);
    std::string setting = FormatBcryptSetting(s);
    // Kept on the heap because crypt_data is a large structure.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* out = crypt_r(pw.c_str(), setting.c_str(), data.get());
    // Copied before the memset below, because out points into data.
    std::string result = out ? out : "";
    std::memset(data.get(), 0, sizeof(crypt_data));
    // crypt_r reports failure by null or by a short text starting with '*', so both length and
    // first character are tested.
    if (result.size() != setting.size() + kDigestChars || result[0] != '$')
        throw CryptoError("bcrypt failed for this setting");
    return result;
}

}  // namespace

std::string BcryptBase64Encode(ByteView data) { return Base64EncodeUnpadded(data, kAlphabet); }

Bytes BcryptBase64Decode(std::string_view text) {
    try {
        return Base64DecodeUnpadded(text, kAlphabet);
    } catch (const CryptoError&) {
        throw CryptoError("Invalid bcrypt Base64 text");
    }
}

BcryptSetting ParseBcryptSetting(std::string_view t) {
    BcryptSetting s;
    if (t.size() < 4 || t[0] != '$' || t[1] != '2') throw CryptoError("Not a bcrypt text");
    std::size_t p = 2;
    if (t[p] != '$') {
        if (t[p] != 'a' && t[p] != 'b' && t[p] != 'y') throw CryptoError("Unknown bcrypt variant");
        s.Variant = std::string(1, t[p]);
        ++p;
    }
    // For "$2a$10$" p is 3 here: the digits at 4 and 5 give cost 10, and the salt starts at 7.
    if (p + 4 > t.size() || t[p] != '$' || t[p + 3] != '$' || t[p + 1] < '0' || t[p + 1] > '9' ||
        t[p + 2] < '0' || t[p + 2] > '9')
        throw CryptoError("Malformed bcrypt cost");
    s.Cost = static_cast<unsigned>((t[p + 1] - '0') * 10 + (t[p + 2] - '0'));
    if (s.Cost < 4 || s.Cost > 31) throw CryptoError("bcrypt cost out of range");
    p += 4;
    if (t.size() < p + kSaltChars) throw CryptoError("bcrypt salt too short");
    s.Salt = BcryptBase64Decode(t.substr(p, kSaltChars));
    s.Salt.resize(16);
    return s;
}

std::string FormatBcryptSetting(const BcryptSetting& s) {
    if (s.Salt.size() != 16) throw CryptoError("bcrypt salt must be 16 bytes long");
    if (s.Cost < 4 || s.Cost > 31) throw CryptoError("bcrypt cost out of range");
    std::string out = "$2" + s.Variant + "$";
    // The cost always takes two digits, so 4 is written as "04", the form the parser requires.
    out += static_cast<char>('0' + s.Cost / 10);
    out += static_cast<char>('0' + s.Cost % 10);
    out += '$';
    return out + BcryptBase64Encode(s.Salt);
}

std::string BcryptHash(std::string_view password, const BcryptSetting& setting) {
    if (setting.Variant.empty()) return DigestWithOwnCore(password, setting);
    if (setting.Variant == "a" || setting.Variant == "b" || setting.Variant == "y") {
        // Passwords libcrypt cannot take (a zero byte inside, too long) go to the own core.
        if (password.find('\0') != std::string_view::npos || password.size() > kLibcryptMaxPassword)
            return DigestWithOwnCore(password, setting);
        return DigestWithLibcrypt(password, setting);
    }
    throw CryptoError("Unknown bcrypt variant");
}

std::string BcryptHashWithOwnCore(std::string_view password, const BcryptSetting& setting) {
    if (!setting.Variant.empty() && setting.Variant != "a" && setting.Variant != "b" && setting.Variant != "y")
        throw CryptoError("Unknown bcrypt variant");
    return DigestWithOwnCore(password, setting);
}

std::string BcryptHashNew(std::string_view password, const std::string& variant, unsigned cost) {
    BcryptSetting s;
    s.Variant = variant;
    s.Cost = cost;
    s.Salt = RandomBytes(16);
    return BcryptHash(password, s);
}

// A malformed hash or a failure inside hashing counts as no match; no exception leaves.
bool BcryptVerify(std::string_view password, std::string_view hash) {
    try {
        BcryptSetting s = ParseBcryptSetting(hash);
        // With a letter this is 4 + 1 + 2 + 22 = 29, so the whole hash must have 60 characters;
        // the plain variant has 59.
        std::size_t settingLen = 4 + (s.Variant.empty() ? 0 : 1) + 2 + kSaltChars;
        if (hash.size() != settingLen + kDigestChars) return false;
        std::string again = BcryptHash(password, s);
        if (again.size() != hash.size()) return false;
        // The digest alone decides: a salt's last character carries unused bits.
        return ConstantTimeEquals(std::string_view(again).substr(settingLen), hash.substr(settingLen));
    } catch (...) {
        return false;
    }
}

}  // namespace brl::crypto
