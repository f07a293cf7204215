#pragma once
// Servers that tests start as child processes: started so that they end with the
// test process even when the test dies without stopping them.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brl::test {

// Starts the program (args[0], a full path) with the environment (the current one
// when empty), standard input from /dev/null and its output and errors appended to
// the file. The child gets SIGTERM when the test process ends.
pid_t StartChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::filesystem::path& output);

// Whether something accepts TCP connections on 127.0.0.1:port.
bool PortListening(int port);

}  // namespace brl::test
