#pragma once
// Address syntax check of the mail senders.
#include <string>

namespace brl {

class TbrlValidadorEmail {
public:
    // True when AEmail is a valid address; otherwise DescError says why (in Spanish).
    static bool ValidarEmail(const std::string& AEmail, std::string& DescError);
};

}  // namespace brl
