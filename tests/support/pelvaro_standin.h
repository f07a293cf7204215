#pragma once
// The stand-in payroll library application (tests/support/pelvaro_standin.py) in a
// folder of its own, named "pelvaro" there: point APP_NOMINA_BRELANTO at Folder().
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace brl::test {

struct PelvaroRun {
    std::vector<std::string> args;
    std::string stdinText;
};

class PelvaroStandIn {
public:
    PelvaroStandIn();
    const std::filesystem::path& Folder() const { return dir_.path(); }
    std::filesystem::path Program() const { return dir_.path() / "pelvaro"; }
    // What the next runs do: exit code, whether the export writes its ZIP, a file whose
    // existence a run waits for before ending ("" for none), and random bytes the ZIP holds too.
    void Configure(int exitCode, bool writeZip = false, const std::string& waitFor = {}, std::size_t filler = 0);
    // The next runs write the text to standard error and never end by themselves.
    void ConfigureHang(const std::string& errors = {});
    // Every run so far, in order.
    std::vector<PelvaroRun> Runs() const;
    // Waits until at least `count` runs were recorded.
    bool WaitForRuns(std::size_t count, int timeoutMs = 20000) const;

private:
    TempDir dir_;
};

}  // namespace brl::test
