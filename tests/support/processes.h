#pragma once
// The processes running now, as /proc shows them.
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace brl::test {

// A process as /proc shows it.
struct ProcessSeen {
    std::string pid, parent, state, cmdline;  // cmdline with spaces between the arguments
};

// The processes whose command line names `program` and holds `part`.
inline std::vector<ProcessSeen> FindProcesses(const std::string& program, const std::string& part = "") {
    std::vector<ProcessSeen> r;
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
        ProcessSeen p;
        p.pid = e.path().filename().string();
        std::istringstream resto(stat.substr(stat.rfind(')') + 1));
        resto >> p.state >> p.parent;
        for (char& c : cmd)
            if (c == '\0') c = ' ';
        p.cmdline = cmd;
        r.push_back(std::move(p));
    }
    return r;
}

// How many of them there are. A child of one of them with its command line is not
// counted: the leak checker's tracer, which shares the memory (and so the command
// line) of the process it checks.
inline int CountProcesses(const std::vector<ProcessSeen>& seen) {
    std::set<std::string> pids;
    for (const auto& p : seen) pids.insert(p.pid);
    int n = 0;
    for (const auto& p : seen) n += !pids.count(p.parent);
    return n;
}
inline int CountProcesses(const std::string& program, const std::string& part = "") {
    return CountProcesses(FindProcesses(program, part));
}

// The state letter of process `pid` as /proc shows it ('T' stopped), ' ' when it is gone.
inline char ProcessState(int pid) {
    try {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        return stat.at(stat.rfind(')') + 2);
    } catch (...) {
        return ' ';
    }
}

// One line per process: id, parent, state and command line.
inline std::string DescribeProcesses(const std::vector<ProcessSeen>& seen) {
    std::string r;
    for (const auto& p : seen) r += p.pid + " (parent " + p.parent + ", " + p.state + "): " + p.cmdline + "\n";
    return r;
}

}  // namespace brl::test
