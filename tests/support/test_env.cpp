/*
 * Prepares the environment during static initialization, before main runs, then serves the tests
 * with folder paths, temporary folders and whole-file reads and writes. The paths come from
 * build-time macros, so a FIREBIRD value set by the caller changes the environment but not what
 * FirebirdRoot() returns.
 */
#include "support/test_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace brl::test {

namespace {
// Every test process (and every child it starts) uses the project's Firebird root.
struct EnvInit {
    EnvInit() {
        // The final 0 keeps a value that is already set, here and in the calls below.
        setenv("FIREBIRD", BRL_FIREBIRD_ROOT, 0);
        // Lock files of this root only: a process that dies under another root can't wedge these.
        std::filesystem::create_directories(BRL_FIREBIRD_ROOT "/lock");
        setenv("FIREBIRD_LOCK", BRL_FIREBIRD_ROOT "/lock", 0);
        setenv("BRL_SOURCE_DIR", BRL_SOURCE_DIR, 0);
        setenv("BRL_BINARY_DIR", BRL_BINARY_DIR, 0);
    }
} envInit;
}  // namespace

std::filesystem::path SourceDir() { return BRL_SOURCE_DIR; }
std::filesystem::path BinaryDir() { return BRL_BINARY_DIR; }
std::filesystem::path FirebirdRoot() { return BRL_FIREBIRD_ROOT; }

std::filesystem::path SatDir() { return SourceDir() / "third_party" / "sat"; }
std::filesystem::path TestDataDir() { return SourceDir() / "tests" / "data"; }

TempDir::TempDir(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place, so tmpl must be a writable buffer and afterwards holds
    // the real name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports file errors in ec instead of throwing from a destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::filesystem::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out << content;
}

}  // namespace brl::test
