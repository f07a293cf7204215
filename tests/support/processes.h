#pragma once
// The processes running now, as /proc shows them.
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace brl::test {

// How many processes have a command line that names `program` and holds `part`.
inline int CountProcesses(const std::string& program, const std::string& part = "") {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string cmd;
        try {
            cmd = ReadFile(e.path() / "cmdline");
        } catch (...) {
            continue;
        }
        n += cmd.find(program) != std::string::npos && cmd.find(part) != std::string::npos;
    }
    return n;
}

}  // namespace brl::test
