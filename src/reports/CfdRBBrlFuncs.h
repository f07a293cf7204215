#pragma once
// The state the CFDI report functions share between calls: the document the layout
// loaded last (a CFDI or a withholding certificate) and the SAT date-time texts.
#include <optional>
#include <string>

#include "platform/os/DateTime.h"

namespace brl::reports {

// "yyyy-mm-ddThh:nn:ss" (any separators); none when a part is missing, not a
// number, or the date or time does not exist.
std::optional<TDateTime> FechaSatToDateTime(const std::string& FechaSat);
// True for the versions whose payment method, form and use are catalogue keys.
bool AplicaVersion(const std::string& Version);

}  // namespace brl::reports
