#pragma once
// A child program run to its end: started from an argument vector (no shell), with the
// process's environment and current folder and no descriptors but the three standard
// ones; a text written to its standard input, which is then closed; waited for
// without a time limit.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brl::os {

// What is kept of a child's standard errors; the rest is read and dropped.
inline constexpr std::size_t kChildErrorsKept = 16 << 10;

struct ChildOutcome {
    bool started = false;
    // Started: the exit status, or 128 + the signal that ended it. Not started: the
    // system's error number (2 for a missing program).
    int code = 0;
    // The child wrote more standard errors than AStderr kept.
    bool errorsCut = false;
};

// AArgs are the arguments after the program (argv[0] is the program path). Standard
// output is the caller's; so are errors, unless AStderr is given: then the first
// kChildErrorsKept bytes of the child's standard errors are appended to it, while its
// input is written, so that the child never waits on a full pipe. A child that ends
// before reading its input does not disturb the caller.
ChildOutcome RunChild(const std::string& AProgram, const std::vector<std::string>& AArgs, std::string_view AStdin = {},
                      std::string* AStderr = nullptr);

}  // namespace brl::os
