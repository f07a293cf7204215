#include "platform/crypto/BlowfishCore.h"

#include <memory>
#include <mutex>

#include <openssl/bn.h>

namespace brl::crypto {

namespace {

constexpr int kStateWords = 18 + 4 * 256;

// pi * 2^bits computed with Machin's formula pi = 16 atan(1/5) - 4 atan(1/239) in
// fixed point; the fractional part's first 33,344 bits are Blowfish's initial state.
struct PiDigits {
    std::array<std::uint32_t, kStateWords> words{};

    PiDigits() {
        constexpr int kFracBits = kStateWords * 32;
        constexpr int kGuard = 64;
        constexpr int kBits = kFracBits + kGuard;
        std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
        auto bn = [] { return std::unique_ptr<BIGNUM, decltype(&BN_free)>(BN_new(), BN_free); };
        auto pi = bn(), atan5 = bn(), atan239 = bn(), term = bn(), part = bn(), one = bn();
        auto arctanInverse = [&](BIGNUM* out, BN_ULONG x) {
            // atan(1/x) * 2^bits = sum (-1)^k * 2^bits / ((2k+1) x^(2k+1))
            BN_zero(out);
            BN_one(term.get());
            BN_lshift(term.get(), term.get(), kBits);
            BN_div_word(term.get(), x);
            const BN_ULONG x2 = x * x;
            for (BN_ULONG k = 0; !BN_is_zero(term.get()); ++k) {
                BN_copy(part.get(), term.get());
                BN_div_word(part.get(), 2 * k + 1);
                if (k % 2 == 0)
                    BN_add(out, out, part.get());
                else
                    BN_sub(out, out, part.get());
                BN_div_word(term.get(), x2);
            }
        };
        arctanInverse(atan5.get(), 5);
        arctanInverse(atan239.get(), 239);
        BN_mul_word(atan5.get(), 16);
        BN_mul_word(atan239.get(), 4);
        BN_sub(pi.get(), atan5.get(), atan239.get());
        BN_rshift(pi.get(), pi.get(), kGuard);
        BN_mask_bits(pi.get(), kFracBits);  // drop the integer part 3
        std::vector<unsigned char> bytes(kFracBits / 8);
        BN_bn2binpad(pi.get(), bytes.data(), static_cast<int>(bytes.size()));
        for (int i = 0; i < kStateWords; ++i)
            words[i] = (std::uint32_t(bytes[4 * i]) << 24) | (std::uint32_t(bytes[4 * i + 1]) << 16) |
                       (std::uint32_t(bytes[4 * i + 2]) << 8) | std::uint32_t(bytes[4 * i + 3]);
    }
};

const PiDigits& Pi() {
    static const PiDigits digits;
    return digits;
}

// The next 32-bit word of data, cycling over it; no data gives zero words.
std::uint32_t StreamWord(ByteView data, std::size_t& pos) {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t b = 0;
        if (!data.empty()) {
            b = data[pos];
            pos = (pos + 1) % data.size();
        }
        w = (w << 8) | b;
    }
    return w;
}

}  // namespace

BlowfishState::BlowfishState() {
    const auto& w = Pi().words;
    for (int i = 0; i < 18; ++i) P_[i] = w[i];
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 256; ++i) S_[s][i] = w[18 + s * 256 + i];
}

std::uint32_t BlowfishState::F(std::uint32_t x) const {
    return ((S_[0][x >> 24] + S_[1][(x >> 16) & 0xFF]) ^ S_[2][(x >> 8) & 0xFF]) + S_[3][x & 0xFF];
}

void BlowfishState::Encrypt(std::uint32_t& l, std::uint32_t& r) const {
    std::uint32_t L = l, R = r;
    for (int i = 0; i < 16; i += 2) {
        L ^= P_[i];
        R ^= F(L);
        R ^= P_[i + 1];
        L ^= F(R);
    }
    L ^= P_[16];
    R ^= P_[17];
    l = R;
    r = L;
}

void BlowfishState::ExpandKey(ByteView key) { ExpandKey(key, ByteView()); }

void BlowfishState::ExpandKey(ByteView key, ByteView salt) {
    std::size_t kpos = 0;
    for (auto& p : P_) p ^= StreamWord(key, kpos);
    std::size_t spos = 0;
    std::uint32_t l = 0, r = 0;
    auto next = [&](std::uint32_t& a, std::uint32_t& b) {
        if (!salt.empty()) {
            l ^= StreamWord(salt, spos);
            r ^= StreamWord(salt, spos);
        }
        Encrypt(l, r);
        a = l;
        b = r;
    };
    for (int i = 0; i < 18; i += 2) next(P_[i], P_[i + 1]);
    for (auto& box : S_)
        for (int i = 0; i < 256; i += 2) next(box[i], box[i + 1]);
}

Bytes EksBlowfishDigest(ByteView key, ByteView salt16, unsigned cost) {
    if (salt16.size() != 16) throw CryptoError("bcrypt salt must be 16 bytes long");
    if (cost < 4 || cost > 31) throw CryptoError("bcrypt cost must be between 4 and 31");
    BlowfishState state;
    state.ExpandKey(key, salt16);
    const std::uint64_t rounds = std::uint64_t(1) << cost;
    for (std::uint64_t i = 0; i < rounds; ++i) {
        state.ExpandKey(key);
        state.ExpandKey(salt16);
    }
    static constexpr char kText[] = "OrpheanBeholderScryDoubt";
    std::uint32_t c[6];
    std::size_t pos = 0;
    ByteView text(std::string_view(kText, 24));
    for (auto& w : c) w = StreamWord(text, pos);
    for (int n = 0; n < 64; ++n)
        for (int i = 0; i < 6; i += 2) state.Encrypt(c[i], c[i + 1]);
    Bytes out;
    out.reserve(24);
    for (std::uint32_t w : c)
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(w >> s));
    return out;
}

}  // namespace brl::crypto
