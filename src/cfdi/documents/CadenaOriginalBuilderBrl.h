#pragma once
// The original string of a document: "|" to start, "|" and each non-empty value (line
// breaks and tabs as blanks, trimmed, runs of blanks as one) per value, "||" to finish.
#include <string>
#include <string_view>

namespace brl {

class TbrlCadenaOriginalBuilder {
public:
    // Starts a new string: "|".
    void IniciaCadena();
    // An empty value adds nothing; any other adds "|" and the cleaned value.
    void AgregaACadena(std::string_view S);
    // Always adds "|" and the cleaned value, also for an empty one.
    void AgregaRequerido(std::string_view S);
    void FinalizaCadena();
    const std::string& CadenaOriginal() const { return FCadena; }
    std::string GetCadenaOriginal() const { return FCadena; }

private:
    std::string FCadena;
};

// The value as the builder appends it, without the delimiter.
std::string LimpiaValorCadena(std::string_view S);

}  // namespace brl
