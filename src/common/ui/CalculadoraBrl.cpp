#include "common/ui/CalculadoraBrl.h"

#include <cfenv>
#include <cmath>

#include "common/UtilBrl.h"

namespace brl {

double TbrlCalculadora::Redondea(double v) const {
    const std::string entero = TextoReal(std::trunc(v));
    const int pos = static_cast<int>(entero.size()) - FPrecision;  // 10^pos is the step
    if (pos >= 0) return v;
    const long double escala = std::pow(10.0L, -pos);
    const int modo = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double r = std::nearbyint(static_cast<long double>(v) * escala) / escala;
    std::fesetround(modo);
    return static_cast<double>(r);
}

double TbrlCalculadora::GetResultado(double b) {
    const double a = FNumOperacion;
    double r = 0;
    switch (FOperacion) {
        case opSuma: r = a + b; break;
        case opResta: r = a - b; break;
        case opMult: r = a * b; break;
        case opDiv:
            if (b == 0) {
                FOperacion = opError;
                return 0;
            }
            r = a / b;
            break;
        default: return b;
    }
    if (!std::isfinite(r) || r - kMaximoCalculadora > 1e-6) {
        FOperacion = opError;
        return 0;
    }
    return Redondea(r);
}

std::string SeparaMilesCalc(const std::string& Numero) {
    if (Numero.empty() || Numero == "-") return "0";
    std::string signo, resto = Numero;
    if (resto[0] == '-') {
        signo = "-";
        resto.erase(0, 1);
    }
    size_t fin = resto.find_first_of(".E");
    if (fin == std::string::npos) fin = resto.size();
    std::string entero = resto.substr(0, fin), out;
    const int n = static_cast<int>(entero.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += entero[i];
    }
    return signo + out + resto.substr(fin);
}

}  // namespace brl
