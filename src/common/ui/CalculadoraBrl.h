#pragma once
// The four-function arithmetic of the calculator: at most 12 significant digits.
#include <string>

namespace brl {

enum TEnumOp { opSinOperacion, opIgual, opSuma, opResta, opMult, opDiv, opError };

class TbrlCalculadora {
public:
    TEnumOp FOperacion = opSinOperacion;
    double FNumOperacion = 0;
    int FPrecision = 12;

    // FNumOperacion (operation) b; opError on a failure or more than 12 integer digits.
    double GetResultado(double b);
    // Rounded so that integer and decimal digits number FPrecision.
    double Redondea(double v) const;
};

constexpr double kMaximoCalculadora = 999999999999.0;

// The display form of a number: "," every three digits left of the point (or "E").
std::string SeparaMilesCalc(const std::string& Numero);

}  // namespace brl
