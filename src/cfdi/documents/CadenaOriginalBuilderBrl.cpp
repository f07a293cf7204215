#include "cfdi/documents/CadenaOriginalBuilderBrl.h"

namespace brl {

namespace {

// Appends S trimmed of every byte up to U+0020 at both ends, with line feeds, tabs and
// carriage returns inside as blanks and runs of blanks as one. Bytes of UTF-8
// sequences are all above 0x7F, so the text can be walked byte by byte.
void AgregaLimpio(std::string& Destino, std::string_view S) {
    size_t inicio = 0, fin = S.size();
    while (inicio < fin && static_cast<unsigned char>(S[inicio]) <= 0x20) ++inicio;
    while (fin > inicio && static_cast<unsigned char>(S[fin - 1]) <= 0x20) --fin;
    bool blanco = false;
    for (size_t i = inicio; i < fin; ++i) {
        char c = S[i];
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
        if (c == ' ') {
            if (blanco) continue;
            blanco = true;
        } else {
            blanco = false;
        }
        Destino.push_back(c);
    }
}

}  // namespace

std::string LimpiaValorCadena(std::string_view S) {
    std::string r;
    AgregaLimpio(r, S);
    return r;
}

void TbrlCadenaOriginalBuilder::IniciaCadena() { FCadena.assign(1, '|'); }

void TbrlCadenaOriginalBuilder::AgregaACadena(std::string_view S) {
    if (S.empty()) return;
    AgregaRequerido(S);
}

void TbrlCadenaOriginalBuilder::AgregaRequerido(std::string_view S) {
    FCadena.push_back('|');
    AgregaLimpio(FCadena, S);
}

void TbrlCadenaOriginalBuilder::FinalizaCadena() { FCadena.append("||"); }

}  // namespace brl
