#pragma once
// The document filler of a system key ("NO" payroll payments, "NOV" payroll travel
// expenses) and a CFDI version ("3.2", "3.3", "4.0"), both compared exactly.
#include <string>

#include "cfdi/fillers/CfdFillerIntfBrl.h"

namespace brl {

class TbrlCfdFillerFactory {
public:
    // A new filler; an empty reference for a pair without one.
    static IbrlCfdFillerPtr CreateInstance(const std::string& Sistema, const std::string& VersionCfdi);
    // Version "3.2".
    static IbrlCfdFillerPtr CreateInstance(const std::string& Sistema) { return CreateInstance(Sistema, "3.2"); }
};

}  // namespace brl
