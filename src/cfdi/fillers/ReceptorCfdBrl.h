#pragma once
// What one receiver of CFDIs asks of the documents issued to it: the addenda and the
// complement keys ("NINGUNA" or empty for none), extra namespace declarations and
// schema locations for the root element, and the schema version in use.
#include <string>
#include <vector>

namespace brl {

class TbrlReceptorCfd {
public:
    std::string ClaveReceptor;
    std::string ClaveAddenda;
    std::string ClaveComplemento;
    // "xmlns:prefix=\"uri\"" per entry.
    std::vector<std::string> NameSpaces;
    // "uri address" per entry.
    std::vector<std::string> SchemaLocations;

    const std::string& VersionEsquema() const { return FVersionEsquema; }
    void SetVersionEsquema(const std::string& Value) { FVersionEsquema = Value; }

    // Appends one declaration and its location; duplicates are kept.
    void AddNameSpace(const std::string& Prefijo, const std::string& Uri, const std::string& Url) {
        NameSpaces.push_back("xmlns:" + Prefijo + "=\"" + Uri + "\"");
        SchemaLocations.push_back(Uri + " " + Url);
    }
    void ClearNamespace() {
        NameSpaces.clear();
        SchemaLocations.clear();
    }

private:
    std::string FVersionEsquema;
};

}  // namespace brl
