#include "appsserver/login/GeneradorCodVerificacionBrl.h"

#include <cstdint>

#include "platform/crypto/CryptoBase.h"

namespace brl {

std::string TbrlGeneradorCodVerificacion::GeneraCodigo() const {
    constexpr std::uint32_t rango = Maximo - Minimo + 1;
    // Values above the last whole multiple of the range are drawn again, so every code
    // is equally likely.
    constexpr std::uint32_t limite = UINT32_MAX - UINT32_MAX % rango;
    for (;;) {
        crypto::Bytes b = crypto::RandomBytes(4);
        std::uint32_t v = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
                          std::uint32_t(b[3]);
        if (v < limite) return std::to_string(Minimo + int(v % rango));
    }
}

}  // namespace brl
