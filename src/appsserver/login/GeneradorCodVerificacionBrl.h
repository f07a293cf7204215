#pragma once
// Verification codes of the password reset.
#include <string>

namespace brl {

class TbrlGeneradorCodVerificacion {
public:
    static constexpr int Minimo = 1000;
    static constexpr int Maximo = 9998;
    // The decimal text of a random integer from 1000 to 9998, drawn from the
    // operating system's random source.
    std::string GeneraCodigo() const;
};

}  // namespace brl
