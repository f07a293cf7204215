#pragma once
// Where the Windows folders the programs expect live on this system. Every path is
// UTF-8 text with '/' as separator and without a trailing separator, except
// TempFolder(), which ends in '/'. A folder that cannot be determined is empty.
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

}  // namespace brl::os
