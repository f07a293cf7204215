#pragma once
// Report queries with typed named parameters: ":F_FECHA_INICIAL" (F date, N number,
// S yes/no, C or no prefix text). The parser lists one question per parameter with
// a label and a default answer, and, once answered, writes the answers into the
// query as literals.
#include <string>
#include <vector>

namespace brl {

class TbrlFechaServidor;

class TbrlSQLParser {
public:
    // fechaServidor gives the default of date parameters (today's date when null).
    explicit TbrlSQLParser(TbrlFechaServidor* fechaServidor = nullptr);

    const std::string& QueryString() const { return FQueryString; }
    // Stores the template and parses it; a parameter of two types raises.
    void SetQueryString(const std::string& Value);
    // "NAME=T" lines.
    const std::vector<std::string>& Params() const { return FListaParams; }
    // "Label=answer" lines, in the order of Params; answers may be edited.
    std::vector<std::string>& Preguntas() { return FListaPreguntas; }
    const std::vector<std::string>& PreguntasDislayAux() const { return FPreguntasDislayAux; }
    std::string BuildQuery() const;

private:
    TbrlFechaServidor* FFechaServidor;
    std::string FQueryString;
    std::vector<std::string> FListaParams;
    std::vector<std::string> FListaPreguntas;
    std::vector<std::string> FPreguntasDislayAux;
};

}  // namespace brl
