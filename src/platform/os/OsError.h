#pragma once
// Failures of the system's that keep their error number, and the test for no room left.
#include <exception>
#include <stdexcept>
#include <string>

namespace brl::os {

// A failure of the system's that keeps its error number (errno) beside the text its layer
// gives.
class OsError : public std::runtime_error {
public:
    OsError(const std::string& AText, int AError) : std::runtime_error(AText), error_(AError) {}
    int Error() const { return error_; }

private:
    int error_;
};
// ENOSPC or EDQUOT: no room left on the disk, or in the user's quota.
bool IsNoSpace(int error);
// The error number of no room left that a failure carries (an OsError or a std::system_error,
// also nested in another), 0 when it carries none.
int NoSpaceIn(std::exception_ptr failure);

}  // namespace brl::os
