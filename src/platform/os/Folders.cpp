/*
 * Looks up base folders and the login name by trying several sources in turn until one gives a
 * non-empty text. An unset variable and one set to nothing count alike, because Env turns both
 * into an empty string. Nothing is cached or checked on disk: each call reads its sources again.
 */
#include "platform/os/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace brl::os {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The size test keeps the root: "/" stays "/", while "/srv//" becomes "/srv".
std::string SinSeparadorFinal(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// The passwd entry of the effective user: name or home folder.
std::string Passwd(bool home) {
    long tam = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system sets no limit, hence the fixed size. The strings of pw
    // lie inside buf, so they are copied out before it goes.
    std::vector<char> buf(tam > 0 ? static_cast<size_t>(tam) : 16384);
    struct passwd pw {};
    struct passwd* res = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res) != 0 || res == nullptr) return {};
    const char* v = home ? res->pw_dir : res->pw_name;
    return v ? std::string(v) : std::string();
}

}  // namespace

std::string SystemDriveFolder() {
    std::string d = Env("SystemDrive");
    if (d.empty()) d = Env("SYSTEMDRIVE");
    if (d.empty()) d = "/var/lib/brelanto";
    return SinSeparadorFinal(d);
}

std::string CommonAppDataFolder() { return SystemDriveFolder() + "/ProgramData"; }

std::string LocalAppDataFolder() {
    std::string xdg = Env("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/') return SinSeparadorFinal(xdg);
    std::string home = Env("HOME");
    if (home.empty()) home = Passwd(true);
    if (home.empty()) return {};
    return SinSeparadorFinal(home) + "/.local/share";
}

std::string TempFolder() {
    std::string t = Env("TEMP");
    if (t.empty()) t = Env("TMPDIR");
    if (t.empty()) t = "/tmp";
    if (t.back() != '/') t.push_back('/');
    return t;
}

std::string LoginName() {
    std::string n = Passwd(false);
    if (n.empty()) n = Env("USER");
    if (n.empty()) n = Env("LOGNAME");
    return n;
}

}  // namespace brl::os
