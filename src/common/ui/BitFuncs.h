#pragma once
// The two 16-bit halves of a 32-bit value.
#include <cstdint>

namespace brl {

inline std::uint16_t HiWordBrl(std::uint32_t v) { return static_cast<std::uint16_t>(v >> 16); }
inline std::uint16_t LoWordBrl(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFFu); }
inline void SeparaWords(std::uint32_t v, std::uint16_t& Hi, std::uint16_t& Lo) {
    Hi = HiWordBrl(v);
    Lo = LoWordBrl(v);
}
inline std::uint32_t UneWords(std::uint16_t Hi, std::uint16_t Lo) { return (static_cast<std::uint32_t>(Hi) << 16) + Lo; }

}  // namespace brl
