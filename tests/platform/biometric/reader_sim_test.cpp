// The reader-sim program: users from a file, identifications written to its named pipe,
// stopped by SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/biometric/ReaderControl.h"
#include "platform/biometric/ReaderProtocol.h"
#include "support/test_env.h"

using namespace brl::biometric;
using namespace std::chrono_literals;

// The test forks and the child becomes the simulator, with its standard output going into a pipe
// the parent reads. The first line printed gives the port; the parent then connects as a client,
// checks the users loaded from the file, writes an identification and a request for figures to the
// named pipe, and ends with a raw protocol session and SIGTERM. The order matters, because the
// port must be known before connecting and the event handler must be set before the identification
// is written.
TEST(ReaderSimProgram, UsersFromAFileAndEventsFromItsPipe) {
    brl::test::TempDir dir("readersim");
    std::ofstream(dir / "usuarios.txt") << "# enrol, name, password, card, privilege, enabled\n"
                                           "1\tJuana Gómez\t1234\t1001\n"
                                           "2\tPedro\t\t\t14\t0\n";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::string program = (brl::test::BinaryDir() / "tests/support/reader-sim").string();
    std::string users = (dir / "usuarios.txt").string(), fifo = (dir / "lector").string();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        execl(program.c_str(), program.c_str(), "--port", "0", "--users", users.c_str(), "--templates", "2",
              "--template-size", "512", "--fifo", fifo.c_str(), static_cast<char*>(nullptr));
        // This line is reached only when execl fails; _exit leaves the child without running the
        // test process's exit handlers or flushing its copied buffers.
        _exit(127);
    }
    // The parent gives up its copy of the write end, or the reads below would wait forever instead
    // of seeing end of file when the child dies early.
    close(out[1]);
    std::FILE* lines = fdopen(out[0], "r");
    char first[200] = {};
    ASSERT_TRUE(std::fgets(first, sizeof first, lines));
    int port = 0;
    ASSERT_EQ(std::sscanf(first, "reader-sim: listening on 127.0.0.1:%d with 2 users", &port), 1) << first;

    auto c = CreateNetReaderControl();
    ASSERT_TRUE(c->ConnectNet("127.0.0.1", port));
    std::string name, password, card;
    int privilege = 0;
    bool enabled = true;
    ASSERT_TRUE(c->GetUserInfo(1, "2", name, password, privilege, enabled));
    EXPECT_EQ(privilege, 14);
    EXPECT_FALSE(enabled);
    // GetStrCardNumber takes no user, so user 1 is read immediately before it.
    ASSERT_TRUE(c->GetUserInfo(1, "1", name, password, privilege, enabled));
    c->GetStrCardNumber(card);
    EXPECT_EQ(name + "|" + password + "|" + card, "Juana Gómez|1234|1001");

    std::vector<std::string> got;
    c->OnAttTransaction = [&](const AttendanceEvent& e) { got.push_back(e.EnrollNumber); };
    ASSERT_TRUE(c->RegEvent(1, 65535));
    std::ofstream(fifo) << "1\n";
    // The loop stops at the first event and gives up after 100 rounds of 50 ms, about 5 seconds if
    // each one waits its full time.
    for (int i = 0; i < 100 && got.empty(); ++i) c->ProcessEvents(50ms);
    EXPECT_EQ(got, std::vector<std::string>{"1"});
    c->Disconnect();

    // The figures of the session, and a template table of 2 users x 2 templates.
    std::ofstream(fifo) << "stats\n";
    char line[200] = {};
    // Other output may come before the figures, so up to five lines are read until one contains
    // "commands"; the sscanf below then judges whatever line was read last.
    for (int i = 0; i < 5 && std::fgets(line, sizeof line, lines) && std::string(line).find("commands") == std::string::npos;
         ++i) {
    }
    unsigned long commands = 0, received = 0, sent = 0;
    ASSERT_EQ(std::sscanf(line, "reader-sim: %lu commands, %lu bytes received, %lu bytes sent", &commands, &received, &sent), 3)
        << line;
    EXPECT_GT(commands, 5u);
    EXPECT_GT(sent, 0u);
    wire::FrameSocket raw;
    ASSERT_TRUE(raw.Connect("127.0.0.1", port, 2s));
    wire::Packet p;
    raw.Send(wire::Frame(wire::kCmdConnect, 0, 0));
    ASSERT_EQ(raw.Next(p, 2s), wire::FrameSocket::Read::Packet);
    raw.Send(wire::Frame(wire::kCmdDataWrrq, p.Session, 1, wire::TableRequest(wire::kReadTemplates)));
    ASSERT_EQ(raw.Next(p, 2s), wire::FrameSocket::Read::Packet);
    EXPECT_EQ(p.Command, wire::kAckOk);
    // The size follows the status byte: 4 bytes of header plus 4 records of 512 + 6 bytes, 2076 in
    // all.
    EXPECT_EQ(wire::GetU32(p.Data, 1), 4u + 4 * (512 + 6));
    raw.Close();

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFEXITED is false for a process killed by the signal itself, so the program has to handle
    // SIGTERM and leave with code 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::fclose(lines);
}
