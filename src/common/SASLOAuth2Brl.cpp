/*
 * Builds the login's one opening message, its fields separated by byte 0x01, and answers any later
 * challenge with empty text.
 */
#include "common/SASLOAuth2Brl.h"

namespace brl {

std::string TbrlSASLOAuth2::StartAuthenticate() const {
    const std::string sep(1, '\x01');
    return "n,a=" + FUser + "," + sep + "host=" + FHost + sep + "port=" + std::to_string(FPort) + sep +
           "auth=Bearer " + FToken + sep + sep;
}

std::string TbrlSASLOAuth2::ContinueAuthenticate(const std::string&) const { return std::string(); }

}  // namespace brl
