#pragma once
// Where the Windows folders the programs expect live on this system. Every path is
// UTF-8 text with '/' as separator and without a trailing separator, except
// TempFolder(), which ends in '/'. A folder that cannot be determined is empty.
#include <exception>
#include <stdexcept>
#include <string>

namespace brl::os {

// "$SystemDrive" (or "$SYSTEMDRIVE"), else /var/lib/brelanto.
std::string SystemDriveFolder();
// Common application data: SystemDriveFolder() + "/ProgramData".
std::string CommonAppDataFolder();
// The user's local application data: $XDG_DATA_HOME when it is an absolute path,
// else $HOME/.local/share (HOME from the user database when unset).
std::string LocalAppDataFolder();
// $TEMP, else $TMPDIR, else /tmp; always ending in '/'.
std::string TempFolder();
// Login name of the user running the process (user database, then $USER, $LOGNAME).
std::string LoginName();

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
