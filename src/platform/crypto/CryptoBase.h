#pragma once
// Bytes, errors, random numbers and Base64 shared by the crypto layer (OpenSSL 3).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brl::crypto {

using Bytes = std::vector<std::uint8_t>;

// A read-only view of bytes held either in a Bytes vector or in a std::string.
class ByteView {
public:
    ByteView() = default;
    ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    ByteView(const Bytes& b) : data_(b.data()), size_(b.size()) {}
    ByteView(std::string_view s)
        : data_(reinterpret_cast<const std::uint8_t*>(s.data())), size_(s.size()) {}
    ByteView(const std::string& s) : ByteView(std::string_view(s)) {}
    ByteView(const char* s) : ByteView(std::string_view(s)) {}

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }
    Bytes ToBytes() const { return Bytes(begin(), end()); }
    std::string ToString() const { return std::string(reinterpret_cast<const char*>(data_), size_); }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

inline std::string ToString(const Bytes& b) { return ByteView(b).ToString(); }
inline Bytes ToBytes(std::string_view s) { return ByteView(s).ToBytes(); }

// Every failure of the layer. The message never holds key material.
class CryptoError : public std::runtime_error {
public:
    explicit CryptoError(const std::string& message) : std::runtime_error(message) {}
};

// Loads the OpenSSL providers the layer needs (default, and legacy for Blowfish and
// old PKCS#12 files) into the default library context. Called by every operation;
// cheap after the first call. Returns false when the legacy provider is missing.
bool EnsureProviders();

// Text of the OpenSSL error queue (emptied), or the empty text.
std::string TakeOpenSslErrors();
// Throws CryptoError(what + ": " + queued OpenSSL errors).
[[noreturn]] void ThrowOpenSsl(const std::string& what);

// Bytes from the cryptographic random generator.
Bytes RandomBytes(std::size_t count);

// Standard alphabet, "=" padding, one line.
std::string Base64Encode(ByteView data);
// Strict decoding: only the standard alphabet, padding at the end only. Text
// without padding is accepted when its length allows it. Throws CryptoError.
Bytes Base64Decode(std::string_view text);

// Base64 over any 64-character alphabet, without padding (bcrypt's texts use one).
std::string Base64EncodeUnpadded(ByteView data, std::string_view alphabet);
Bytes Base64DecodeUnpadded(std::string_view text, std::string_view alphabet);

// Upper-case hexadecimal, two digits per byte.
std::string HexUpper(ByteView data);

// Compares in time independent of where the texts differ.
bool ConstantTimeEquals(ByteView a, ByteView b);

}  // namespace brl::crypto
