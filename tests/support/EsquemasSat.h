#pragma once
// Validates a CFDI text against the tax authority's schemas of every namespace it uses
// (invoice, stamp, complements), read from the copy in third_party/sat: addresses under
// http://www.sat.gob.mx/ are served from that copy, nothing is fetched. A root with
// version="3.2" is checked against the 3.2 invoice schema.
#include <string>

namespace brl::test {

// Empty when the document validates; otherwise libxml2's messages, one per line.
std::string ValidaEsquemasSat(const std::string& xml);

}  // namespace brl::test
