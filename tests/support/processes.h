#pragma once
// The processes running now, as /proc shows them.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/test_env.h"

namespace brl::test {

// How many processes have a command line that names `program` and holds `part`. A
// child of one of them with its command line is not counted: the leak checker's
// tracer, which shares the memory (and so the command line) of the process it checks.
inline int CountProcesses(const std::string& program, const std::string& part = "") {
    std::map<std::string, std::string> padres;  // process id -> its parent's
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string cmd, stat;
        try {
            cmd = ReadFile(e.path() / "cmdline");
            stat = ReadFile(e.path() / "stat");
        } catch (...) {
            continue;
        }
        if (cmd.find(program) == std::string::npos || cmd.find(part) == std::string::npos) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        std::istringstream resto(stat.substr(stat.rfind(')') + 1));
        std::string estado, padre;
        resto >> estado >> padre;
        padres[e.path().filename().string()] = padre;
    }
    int n = 0;
    for (const auto& [pid, padre] : padres) n += !padres.count(padre);
    return n;
}

}  // namespace brl::test
