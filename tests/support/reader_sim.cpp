// reader-sim: a biometric attendance reader on loopback for tests and the demo.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/biometric/ReaderSimulator.h"

namespace {

// Runs the simulated reader as a standalone process driven by signals and text commands. main
// reads the options, blocks the stop signals, builds the simulator, loads its users and announces
// the port, and then waits in sigwait. Meanwhile a detached thread turns lines from standard input
// or the named pipe into calls on the same simulator. Every stop after that, "quit" included,
// arrives as a signal to main, so shutdown has a single path.
const char* const kUsage =
    "uso: reader-sim [--port N] [--key K] [--serial S] [--users FILE] [--templates K --template-size S]\n"
    "                [--fifo PATH]\n"
    "  Runs a biometric attendance reader speaking the readers' network protocol on\n"
    "  127.0.0.1:N (4370 by default; 0 takes a free port, named by the first output line),\n"
    "  communication key K (0: none), reporting serial number S (BRLSIM and the port by\n"
    "  default), until SIGINT or SIGTERM or until the process that started it ends.\n"
    "  FILE holds the reader's users, one a line, fields separated by tabs: enrol number,\n"
    "  name, password, card [, privilege [, enabled 1/0]]; lines starting with # are skipped.\n"
    "  --templates K: every user holds K fingerprint templates of S bytes (--template-size,\n"
    "  1024 by default).\n"
    "  Commands, one a line, on the standard input or, with --fifo, on the named pipe PATH\n"
    "  (created when missing; write to it with: echo 1 > PATH):\n"
    "    <enrol number>   the user of that enrol number identifies at the reader\n"
    "    invalid          a verification that recognises nobody\n"
    "    users            lists the reader's users\n"
    "    stats            commands received, bytes received and sent\n"
    "    quit             stops the reader\n";

// Returns false only when the file can't be opened; an empty file or one holding only comments
// counts as loaded. A trailing carriage return is dropped, so files with Windows line ends don't
// leave one in the last field.
bool LoadUsers(const std::string& path, brl::biometric::ReaderSimulator& sim) {
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
        // A line that starts with a tab has no enrol number and is skipped.
        if (f.empty() || f[0].empty()) continue;
        // Pads short lines so that the six reads below stay in range. With "7, Ana" split by a
        // tab, the other fields become empty: privilege is 0, and the user is enabled because ""
        // differs from "0".
        f.resize(6);
        brl::biometric::SimulatedUser u{f[0], f[1], f[2], f[3], std::atoi(f[4].c_str()), f[5] != "0"};
        sim.AddUser(u);
    }
    return true;
}

// Returns at the end of its input without stopping the reader, which then runs on until a signal
// comes.
void Commands(std::FILE* in, brl::biometric::ReaderSimulator& sim) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, in)) {
        std::string cmd(buf);
        while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r' || cmd.back() == ' ')) cmd.pop_back();
        if (cmd.empty()) continue;
        // The signal is blocked in every thread, so it stays pending until main's sigwait takes
        // it.
        if (cmd == "quit") {
            ::kill(::getpid(), SIGTERM);
            return;
        }
        if (cmd == "stats") {
            std::printf("reader-sim: %zu commands, %llu bytes received, %llu bytes sent\n", sim.Commands().size(),
                        static_cast<unsigned long long>(sim.BytesReceived()),
                        static_cast<unsigned long long>(sim.BytesSent()));
        } else if (cmd == "users") {
            for (const auto& u : sim.Users())
                std::printf("%s\t%s\t%s\t%s\n", u.EnrollNumber.c_str(), u.Name.c_str(), u.Card.c_str(),
                            u.Enabled ? "enabled" : "disabled");
        } else {
            // Any word that is not a command counts as an enrol number: "12" calls Identify("12",
            // false), while "invalid" calls Identify("", true).
            bool invalid = cmd == "invalid";
            bool sent = sim.Identify(invalid ? "" : cmd, invalid);
            if (sent)
                std::printf("reader-sim: %s sent\n", invalid ? "failed verification" : ("identification of " + cmd).c_str());
            else
                std::printf("reader-sim: no connection is waiting for events\n");
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int port = 4370, key = 0, templates = 0;
    long templateSize = 1024;
    std::string users, fifo, serial;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option given last, without its value, matches no branch and ends in the usage text
        // with exit code 2.
        bool more = i + 1 < argc;
        if (a == "--port" && more)
            port = std::atoi(argv[++i]);
        else if (a == "--key" && more)
            key = std::atoi(argv[++i]);
        else if (a == "--serial" && more)
            serial = argv[++i];
        else if (a == "--users" && more)
            users = argv[++i];
        else if (a == "--templates" && more)
            templates = std::atoi(argv[++i]);
        else if (a == "--template-size" && more)
            templateSize = std::atol(argv[++i]);
        else if (a == "--fifo" && more)
            fifo = argv[++i];
        else {
            std::fputs(kUsage, a == "--help" ? stdout : stderr);
            return a == "--help" ? 0 : 2;
        }
    }
    // Negative sizes must be refused here, before templateSize is cast to an unsigned type.
    if (port < 0 || port > 65535 || templates < 0 || templates > 10 || templateSize < 0 || templateSize > 65000) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The signals that stop the reader are taken by the main thread only (a shell's
    // background job starts with SIGINT ignored).
    signal(SIGINT, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // New threads inherit this mask, so it has to be set before the simulator and the command
    // thread exist. A thread without it could take SIGTERM by its default action and end the
    // process before Stop runs.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that ended before the prctl call sends no signal. This check comes after it to
    // catch that case, where process 1 has become the parent.
    if (getppid() == 1) return 0;

    std::unique_ptr<brl::biometric::ReaderSimulator> sim;
    try {
        sim = std::make_unique<brl::biometric::ReaderSimulator>(port, key);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reader-sim: %s\n", e.what());
        return 1;
    }
    sim->SetTemplates(templates, static_cast<std::size_t>(templateSize));
    if (!serial.empty()) sim->SetSerialNumber(serial);
    if (!users.empty() && !LoadUsers(users, *sim)) {
        std::fprintf(stderr, "reader-sim: cannot read %s\n", users.c_str());
        return 1;
    }
    std::FILE* in = stdin;
    // Opening with "r+" also keeps fopen from waiting for a writer, so the listening line appears
    // at once. A path that already exists is reused.
    if (!fifo.empty()) {
        if (::mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "reader-sim: cannot create %s: %s\n", fifo.c_str(), std::strerror(errno));
            return 1;
        }
        in = std::fopen(fifo.c_str(), "r+");  // also written by us: never at its end
        if (!in) {
            std::fprintf(stderr, "reader-sim: cannot open %s\n", fifo.c_str());
            return 1;
        }
    }
    // Prints the simulator's own port, since with --port 0 the option doesn't tell it. The flush
    // lets a program reading through a pipe see the line immediately.
    std::printf("reader-sim: listening on 127.0.0.1:%d with %zu users, serial number %s\n", sim->Port(),
                sim->Users().size(), sim->SerialNumber().c_str());
    std::fflush(stdout);
    std::thread([in, &sim] { Commands(in, *sim); }).detach();
    int sig = 0;
    sigwait(&stop, &sig);
    // Its threads end and are joined; the object stays for the command thread, which may
    // still be reading it.
    sim->Stop();
    std::fflush(stdout);
    // Skips destructors and stdio flushing, hence the explicit flush before it.
    _exit(0);  // the system closes the reader's sockets
}
