#pragma once
// The printed text of a bill-of-lading complement (versions 1.0 and 2.0).
#include <string>

namespace brl::reports {

// One line per block of data, each followed by CR LF; empty for a blank text, another
// version or a 2.0 complement the print tables do not load. Raises on text that is not
// XML, a mapper error or a number that cannot be read (callers answer empty text).
std::string DatosComplementoCartaPorte(const std::string& aXmlString);

}  // namespace brl::reports
