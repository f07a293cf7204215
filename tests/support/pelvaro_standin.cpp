/*
 * Drives a fake payroll program through files in one temporary folder: settings go out in a .conf
 * file, and recorded runs come back from a log holding one JSON object per line.
 */
#include "support/pelvaro_standin.h"

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

namespace fs = std::filesystem;

namespace brl::test {

PelvaroStandIn::PelvaroStandIn() : dir_("pelvaro") {
    fs::copy_file(SourceDir() / "tests" / "support" / "pelvaro_standin.py", Program());
    // Replaces the copied mode with owner read, write and execute, so the script can be launched
    // whatever its source mode.
    fs::permissions(Program(), fs::perms::owner_all, fs::perm_options::replace);
}

void PelvaroStandIn::Configure(int exitCode, bool writeZip, const std::string& waitFor, std::size_t filler) {
    // The optional keys are left out when unset: Configure(2) yields just "codigo=2" and "zip=0".
    std::string conf = "codigo=" + std::to_string(exitCode) + "\nzip=" + (writeZip ? "1" : "0") + "\n";
    if (!waitFor.empty()) conf += "espera=" + waitFor + "\n";
    if (filler > 0) conf += "relleno=" + std::to_string(filler) + "\n";
    WriteFile(dir_.path() / "pelvaro_standin.conf", conf);
}

void PelvaroStandIn::ConfigureHang(const std::string& errors) {
    WriteFile(dir_.path() / "pelvaro_standin.conf", "cuelga=1\n" + (errors.empty() ? "" : "errores=" + errors + "\n"));
}

std::vector<PelvaroRun> PelvaroStandIn::Runs() const {
    std::vector<PelvaroRun> runs;
    // Before the first run there is no log; the stream then fails to open and the result is empty.
    std::ifstream in(dir_.path() / "pelvaro_standin.log");
    std::string line;
    while (std::getline(in, line)) {
        // The false turns off exceptions, so bad JSON gives a discarded value.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) continue;  // a line still being written
        PelvaroRun r;
        for (const auto& a : j["args"]) r.args.push_back(a.get<std::string>());
        r.stdinText = j["stdin"].get<std::string>();
        runs.push_back(std::move(r));
    }
    return runs;
}

bool PelvaroStandIn::WaitForRuns(std::size_t count, int timeoutMs) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Rereads the whole log each pass, and counts before checking the deadline, so runs already
    // recorded succeed even with a zero timeout.
    while (Runs().size() < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace brl::test
