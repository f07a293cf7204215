#pragma once
// The original string of a document: "|" to start, "|" and each non-empty value (line
// breaks and tabs as blanks, trimmed, runs of blanks as one) per value, "||" to finish.
#include <string>
#include <string_view>
#include <utility>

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
    // The schema version of the document whose string this is ("4.0", "3.0", ...;
    // empty when the string is not a document's): a complement whose stylesheet
    // differs by the document's version reads it.
    const std::string& VersionComprobante() const { return FVersionComprobante; }
    void SetVersionComprobante(std::string Value) { FVersionComprobante = std::move(Value); }

private:
    std::string FCadena;
    std::string FVersionComprobante;
};

// The value as the builder appends it, without the delimiter.
std::string LimpiaValorCadena(std::string_view S);

}  // namespace brl
