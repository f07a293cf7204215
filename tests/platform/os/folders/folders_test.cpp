/*
 * Checks how the system folders are derived from environment variables, their order of precedence
 * and their fallbacks. Each test that changes the environment does so through a local guard
 * object, whose destructor puts the old values back even when an assertion leaves the test early.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/os/Folders.h"

using namespace brl::os;

namespace {

// Sets variables for one test and restores them afterwards.
class Ambiente {
public:
    // A null value removes the variable. Only the first call for a name records the previous
    // value, so setting it twice still restores what was there before the test.
    void Set(const std::string& nombre, const char* valor) {
        if (!FPrevio.count(nombre)) {
            const char* v = std::getenv(nombre.c_str());
            FPrevio[nombre] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        if (valor)
            setenv(nombre.c_str(), valor, 1);
        else
            unsetenv(nombre.c_str());
    }
    ~Ambiente() {
        for (auto& [n, v] : FPrevio) {
            if (v)
                setenv(n.c_str(), v->c_str(), 1);
            else
                unsetenv(n.c_str());
        }
    }

private:
    // An empty optional means the variable was not set, which is restored by unsetting it, not by
    // giving it an empty value.
    std::map<std::string, std::optional<std::string>> FPrevio;
};

}  // namespace

TEST(Folders, SystemDriveAndCommonAppData) {
    Ambiente a;
    a.Set("SystemDrive", nullptr);
    a.Set("SYSTEMDRIVE", nullptr);
    EXPECT_EQ(SystemDriveFolder(), "/var/lib/brelanto");
    EXPECT_EQ(CommonAppDataFolder(), "/var/lib/brelanto/ProgramData");
    a.Set("SYSTEMDRIVE", "/srv/b");
    EXPECT_EQ(SystemDriveFolder(), "/srv/b");
    // SystemDrive wins over SYSTEMDRIVE, which is still set here, and the trailing slash is
    // dropped.
    a.Set("SystemDrive", "/tmp/x/");
    EXPECT_EQ(SystemDriveFolder(), "/tmp/x");
    EXPECT_EQ(CommonAppDataFolder(), "/tmp/x/ProgramData");
}

TEST(Folders, LocalAppData) {
    Ambiente a;
    a.Set("XDG_DATA_HOME", "/d/share/");
    EXPECT_EQ(LocalAppDataFolder(), "/d/share");
    // A relative XDG_DATA_HOME is ignored.
    a.Set("XDG_DATA_HOME", "rel/share");
    a.Set("HOME", "/home/u");
    EXPECT_EQ(LocalAppDataFolder(), "/home/u/.local/share");
    a.Set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(LocalAppDataFolder(), "/home/u/.local/share");
    // Without HOME the user database gives the home folder.
    a.Set("HOME", nullptr);
    // The result depends on the account that runs the test, so both an empty path and one under a
    // home folder are accepted.
    std::string sinHome = LocalAppDataFolder();
    EXPECT_TRUE(sinHome.empty() || sinHome.ends_with("/.local/share")) << sinHome;
}

TEST(Folders, TempFolderEndsInSeparator) {
    Ambiente a;
    a.Set("TEMP", "/t1");
    a.Set("TMPDIR", "/t2/");
    // TEMP goes before TMPDIR, and the separator is added only where it is lacking: "/t1" gains
    // one, "/t2/" stays as it is.
    EXPECT_EQ(TempFolder(), "/t1/");
    a.Set("TEMP", nullptr);
    EXPECT_EQ(TempFolder(), "/t2/");
    a.Set("TMPDIR", nullptr);
    EXPECT_EQ(TempFolder(), "/tmp/");
}

TEST(Folders, LoginNameIsTheProcessUser) {
    std::string n = LoginName();
    EXPECT_FALSE(n.empty());
    EXPECT_EQ(n.find('/'), std::string::npos);
}
