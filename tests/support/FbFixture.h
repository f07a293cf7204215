#pragma once
// Firebird databases for tests, built from the SQL scripts of db/ with the embedded
// engine (the project's Firebird root). Each script set is built once per build tree
// into a template that tests copy.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace brl::test {

// The scripts of db/<kind>/ ("company", "config", "metadatos") in name order.
std::vector<std::filesystem::path> FbScripts(const std::string& kind);

// Creates the database file target from db/<kind>/ and then the extra scripts
// (isql syntax, applied in the given order).
void CreateFbDatabase(const std::filesystem::path& target, const std::string& kind,
                      const std::vector<std::filesystem::path>& extraScripts = {});

// Runs isql on a script against an existing database with the embedded engine;
// throws with isql's output when it fails.
void RunIsqlScript(const std::filesystem::path& database, const std::filesystem::path& script);

// Starts a program with an argument vector (no shell) and the given environment (the
// current one when empty; the sanitizers' settings of this process go along in any
// case), its output and errors into a file.
pid_t StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::filesystem::path& output);
// Waits for it; the exit code, or 128 when it did not exit by itself. A sanitizer report
// in its output fails the running test, and so does a crash (SIGSEGV, SIGABRT, ...). It is
// reaped the moment it ends, whatever the test does meanwhile (WatchChild).
int WaitProgram(pid_t pid);

// The three databases of a connection in a temporary folder:
// <root>/<company>.fdb, <root>/System/Config.fdb and <root>/System/Metadatos.fdb.
// Create one per test suite (SetUpTestSuite) and share it among its tests.
class FbDatabases {
public:
    explicit FbDatabases(const std::vector<std::filesystem::path>& extraCompanyScripts = {},
                         const std::string& companyName = "EMPRESA");
    const std::filesystem::path& Root() const { return dir_.path(); }
    const std::filesystem::path& Company() const { return company_; }
    std::filesystem::path Config() const { return dir_.path() / "System" / "Config.fdb"; }
    std::filesystem::path Metadatos() const { return dir_.path() / "System" / "Metadatos.fdb"; }
    // Another copy of the company database (same scripts) beside the first one.
    std::filesystem::path CompanyCopy(const std::string& name) const;

private:
    TempDir dir_;
    std::vector<std::filesystem::path> extra_;
    std::filesystem::path company_;
};

}  // namespace brl::test
