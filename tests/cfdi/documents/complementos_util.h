#pragma once
// Shared pieces of the complement tests: the authority's stylesheet run on one
// complement element, a mapper's own contribution, and a schema check of an element.
#include <filesystem>
#include <string>

#include "cfdi/documents/ComplSatMapperBrl.h"

namespace brl::cfditest {

// The authority's stylesheet of a complement (a path under www.sat.gob.mx).
std::filesystem::path HojaComplemento(const std::string& ruta);
// What the stylesheet gives for a document whose root is the complement element.
std::string OraculoComplemento(const std::filesystem::path& hoja, const std::string& xml);
// What the mapper adds to an original string for its Nodo, without start or end.
std::string Aporta(TbrlComplSatMapper& m);
// The element's text checked with xmllint against a schema under www.sat.gob.mx;
// empty when it validates, xmllint's messages otherwise.
std::string ErroresEsquema(const std::string& xml, const std::string& ruta);

}  // namespace brl::cfditest
