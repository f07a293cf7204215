#include "platform/crypto/CryptoBase.h"

#include <cstdlib>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

namespace brl::crypto {

namespace {
std::once_flag providersOnce;
OSSL_PROVIDER* defaultProvider = nullptr;
OSSL_PROVIDER* legacyProvider = nullptr;

// OpenSSL's own clean-up at exit frees the library context but not a provider the
// program still holds; this runs just before it (registered after it).
void UnloadProviders() {
    if (legacyProvider) OSSL_PROVIDER_unload(legacyProvider);
    if (defaultProvider) OSSL_PROVIDER_unload(defaultProvider);
    legacyProvider = defaultProvider = nullptr;
}

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

bool EnsureProviders() {
    std::call_once(providersOnce, [] {
        // Loading any provider explicitly turns off the implicit default one, so both
        // are loaded. They stay loaded until the process exits.
        OPENSSL_init_crypto(0, nullptr);
        defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
        std::atexit(UnloadProviders);
        ERR_clear_error();
    });
    return legacyProvider != nullptr;
}

std::string TakeOpenSslErrors() {
    std::string text;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return text;
}

void ThrowOpenSsl(const std::string& what) {
    std::string detail = TakeOpenSslErrors();
    throw CryptoError(detail.empty() ? what : what + ": " + detail);
}

Bytes RandomBytes(std::size_t count) {
    EnsureProviders();
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        ThrowOpenSsl("Random generator failed");
    return out;
}

std::string Base64EncodeUnpadded(ByteView data, std::string_view alphabet) {
    std::string out;
    out.reserve((data.size() * 4 + 2) / 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::uint8_t b : data) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(acc >> bits) & 63];
        }
    }
    if (bits > 0) out += alphabet[(acc << (6 - bits)) & 63];
    return out;
}

Bytes Base64DecodeUnpadded(std::string_view text, std::string_view alphabet) {
    if (text.size() % 4 == 1) throw CryptoError("Invalid Base64 text: wrong length");
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        auto v = alphabet.find(c);
        if (v == std::string_view::npos) throw CryptoError("Invalid Base64 text: unexpected character");
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string Base64Encode(ByteView data) {
    std::string out = Base64EncodeUnpadded(data, kAlphabet);
    out.append((4 - out.size() % 4) % 4, '=');
    return out;
}

Bytes Base64Decode(std::string_view text) {
    std::size_t len = text.size();
    std::size_t pad = 0;
    while (pad < 2 && len > 0 && text[len - 1] == '=') {
        --len;
        ++pad;
    }
    if (pad > 0 && (len + pad) % 4 != 0) throw CryptoError("Invalid Base64 text: wrong padding");
    return Base64DecodeUnpadded(text.substr(0, len), kAlphabet);
}

std::string HexUpper(ByteView data) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

bool ConstantTimeEquals(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace brl::crypto
